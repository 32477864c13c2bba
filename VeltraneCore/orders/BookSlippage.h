#pragma once

#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/venue/OrderBook.h"

#include <optional>

namespace veltrane {

// How far the average fill of a market order of `quantity` base units would lie from the middle of the
// book, in percent of the mid (1.5 means 1.5 %). A buy walks the asks, a sell the bids. A display
// estimate in floating point that decides nothing about the order; absent when the book cannot give a
// sound answer (empty, crossed, out of order or too thin, or an unreadable level).
std::optional<double> estimatedSlippagePercent(const OrderBook& book, OrderSide side, double quantity);

} // namespace veltrane

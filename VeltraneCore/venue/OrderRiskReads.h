#pragma once

#include "VeltraneCore/venue/AccountState.h"
#include "VeltraneCore/venue/MarginTable.h"

#include <string>

namespace veltrane {

// What an order's risk estimate is computed from, besides the trading limits and fee rates the caller
// already holds: the account, the market's margin table and the account's mode (its abstraction text,
// passed on uninterpreted).
struct OrderRiskReads {
    AccountState account;
    MarginTable table;
    std::string abstraction;
};

} // namespace veltrane

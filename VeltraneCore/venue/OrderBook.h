#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// One aggregated price level. Identity is the price text.
struct BookLevel {
    std::string px;
    std::string sz;
    std::int64_t n = 0;

    const std::string& id() const noexcept { return px; }
    double price() const noexcept;
    double size() const noexcept;

    static BookLevel fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const BookLevel&) const = default;
};

// A book snapshot: levels[0] the bids, levels[1] the asks, each from its best price outwards.
struct OrderBook {
    std::string coin;
    std::int64_t time = 0;
    std::vector<std::vector<BookLevel>> levels;

    std::span<const BookLevel> bids() const noexcept;
    std::span<const BookLevel> asks() const noexcept;
    // Best ask minus best bid; absent when a side is empty.
    std::optional<double> spread() const noexcept;

    static OrderBook fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    // The book of a whole "l2Book" socket message, {"channel": "l2Book", "data": book}, read straight
    // from its text in one pass, without a tree. Absent unless the text is such a message in its plain
    // form: a book that fromJSON takes as it stands, every member read named once in ASCII, the integers
    // written as integers, no fractional or unsigned-only number anywhere. For any other text the
    // caller reads the message the general way (JSONValue::parse, then fromJSON), which gives the same
    // book, or its refusal: whatever this reader takes, that way takes too, into an equal book.
    static std::optional<OrderBook> fromL2BookMessage(std::string_view text);

    bool operator==(const OrderBook&) const = default;
};

} // namespace veltrane

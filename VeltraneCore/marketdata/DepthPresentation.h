#pragma once

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/OrderBook.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veltrane {

// The display rows of one price-level book: per side at most `limit` rows, best price first, with
// cumulative sizes, depth-bar fractions and quote amounts, plus the spread and the price decimals.
// Building one is also the check of a book: a book whose numbers, counts or price order are unsound,
// or whose sides cross, is refused with APIError malformed carrying the catalog text of the fault.
class DepthPresentation {
public:
    struct Row {
        // Every member at its default, member by member: a row made in place (as the rows of a book
        // are) is then not cleared whole first.
        Row() noexcept {}

        std::int64_t id = 0;      // position within the side, 0 for the best price
        BookLevel level;          // as received
        Decimal total;            // size of this level and every better one of the side
        double fraction = 0;      // depth-bar width, 0...1, one scale for both sides
        std::optional<Decimal> quoteSize;  // price x size, absent when not exact
        std::optional<Decimal> quoteTotal; // running quote size; absent from the first failure down

        bool operator==(const Row&) const = default;
    };

    // Checks every level of both sides (beyond `limit` too) and keeps `limit` rows per side. Throws
    // APIError malformed: "Invalid order book" (negative time or limit, not exactly two sides),
    // "Invalid order book number" (a price or size that is not a positive plain decimal), "Invalid
    // order book level ordering" (a count below 1, where 0 passes only with allowsUnknownOrderCounts,
    // or prices not strictly falling for bids and rising for asks), "Order book total exceeds decimal
    // precision" (a running size total that cannot be added exactly) and "Crossed or invalid order
    // book" (best ask below best bid; equal best prices pass).
    DepthPresentation(const OrderBook& book, std::int64_t limit, bool quoteUnits, bool allowsUnknownOrderCounts);

    // What a level's price and size texts read as (Decimal::parse of each).
    struct LevelValues {
        Decimal price;
        Decimal size;

        bool operator==(const LevelValues&) const = default;
    };
    // The same rows for a book whose texts were read already: `values[side][i]` holds the numbers of
    // `book.levels[side][i]`, every one a positive plain decimal, so that nothing is parsed again.
    // Refuses everything else as the constructor above does.
    DepthPresentation(const OrderBook& book, const std::array<std::span<const LevelValues>, 2>& values,
                      std::int64_t limit, bool quoteUnits, bool allowsUnknownOrderCounts);

    // The first `limit` rows of each side (none for 0 or less) with fractions measured again over what
    // is kept; spread and price decimals unchanged. Never fails.
    DepthPresentation visible(std::int64_t limit, bool quoteUnits) const;

    const std::vector<Row>& bids() const noexcept { return bids_; }
    const std::vector<Row>& asks() const noexcept { return asks_; }
    const std::optional<Decimal>& spread() const noexcept { return spread_; }
    std::int64_t priceDecimals() const noexcept { return priceDecimals_; }

    bool operator==(const DepthPresentation&) const = default;

private:
    DepthPresentation() = default;
    struct Sides;
    void build(const OrderBook& book, const Sides& sides, bool quoteUnits);

    std::vector<Row> bids_;
    std::vector<Row> asks_;
    std::optional<Decimal> spread_;
    std::int64_t priceDecimals_ = 0;
};

} // namespace veltrane

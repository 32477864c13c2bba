#pragma once

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/Market.h"

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

namespace veltrane {

// The price aggregation of an L2 book: the venue's full-precision book, or levels aggregated to a
// number of significant figures, optionally in mantissa steps of 2 or 5. The case order is the order
// of the grouping menu.
enum class BookGrouping { full, five, fiveByTwo, fiveByFive, four, three, two };

inline constexpr std::array<BookGrouping, 7> kAllBookGroupings = {
    BookGrouping::full, BookGrouping::five, BookGrouping::fiveByTwo, BookGrouping::fiveByFive,
    BookGrouping::four, BookGrouping::three, BookGrouping::two};

constexpr const std::array<BookGrouping, 7>& allCases(std::type_identity<BookGrouping>) { return kAllBookGroupings; }

// The case name, which is also the grouping's identity and its JSON text.
std::string_view rawValue(BookGrouping grouping) noexcept;
// The case whose name is exactly the text (case-sensitive).
std::optional<BookGrouping> parseBookGrouping(std::string_view text) noexcept;

// Significant figures of the venue's aggregation; absent for `full`.
std::optional<int> significantFigures(BookGrouping grouping) noexcept;
// The mantissa step: 2 or 5 for the two mantissa groupings, absent otherwise.
std::optional<int> mantissa(BookGrouping grouping) noexcept;

// The body of the venue's `l2Book` request (and public book subscription) for the grouping:
// {"type":"l2Book","coin":coin} plus "nSigFigs" and "mantissa" where the grouping has them.
JSONValue snapshotRequest(BookGrouping grouping, std::string_view coin);

// The incremental book subscription: {"type":"l2","c":coin} plus "s" and "m" where the grouping has them.
JSONValue incrementalSubscription(BookGrouping grouping, std::string_view coin);

// The distance between adjacent price levels of the grouping around the price in the market, as an
// exact decimal (multiplier x 10^exponent); absent for a price that is not finite and above zero.
std::optional<Decimal> step(BookGrouping grouping, double price, const Market& market);

// In JSON the grouping is its case name; any other string is refused with JSONError dataCorrupted.
JSONValue toJSON(BookGrouping grouping);
BookGrouping fromJSON(const JSONValue& value, std::type_identity<BookGrouping>);

} // namespace veltrane

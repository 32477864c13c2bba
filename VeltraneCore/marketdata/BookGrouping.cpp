/*
 * Maps each book grouping to its name, its aggregation figures, two request bodies and the price
 * step of the book at a given price. `significantFigures` and `mantissa` are the base: the request
 * bodies and `step` both ask them, so what is requested and the step computed for it rest on the
 * same numbers. `rawValue` holds the names, which parsing and JSON reading search in reverse.
 */
#include "VeltraneCore/marketdata/BookGrouping.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace veltrane {

std::string_view rawValue(BookGrouping grouping) noexcept {
    switch (grouping) {
    case BookGrouping::full: return "full";
    case BookGrouping::five: return "five";
    case BookGrouping::fiveByTwo: return "fiveByTwo";
    case BookGrouping::fiveByFive: return "fiveByFive";
    case BookGrouping::four: return "four";
    case BookGrouping::three: return "three";
    case BookGrouping::two: return "two";
    }
    return "full";
}

std::optional<BookGrouping> parseBookGrouping(std::string_view text) noexcept {
    // Searching the names of `rawValue` leaves one list to maintain; a case absent from
    // `kAllBookGroupings` could be written but not read back.
    for (const BookGrouping grouping : kAllBookGroupings) {
        if (rawValue(grouping) == text) {
            return grouping;
        }
    }
    return std::nullopt;
}

std::optional<int> significantFigures(BookGrouping grouping) noexcept {
    switch (grouping) {
    case BookGrouping::full: return std::nullopt;
    case BookGrouping::five:
    case BookGrouping::fiveByTwo:
    case BookGrouping::fiveByFive: return 5;
    case BookGrouping::four: return 4;
    case BookGrouping::three: return 3;
    case BookGrouping::two: return 2;
    }
    return std::nullopt;
}

std::optional<int> mantissa(BookGrouping grouping) noexcept {
    switch (grouping) {
    case BookGrouping::fiveByTwo: return 2;
    case BookGrouping::fiveByFive: return 5;
    default: return std::nullopt;
    }
}

namespace {

// Both request forms share one member order and differ in their keys. A member the grouping lacks
// is left out rather than sent as null, so `full` yields type and coin alone.
JSONValue requestBody(BookGrouping grouping, std::string_view coin, const char* type, const char* coinKey,
                      const char* figuresKey, const char* mantissaKey) {
    JSONValue::Object members;
    members.emplace_back("type", JSONValue(type));
    members.emplace_back(coinKey, JSONValue(coin));
    if (const auto figures = significantFigures(grouping)) {
        members.emplace_back(figuresKey, JSONValue(*figures));
    }
    if (const auto step = mantissa(grouping)) {
        members.emplace_back(mantissaKey, JSONValue(*step));
    }
    return JSONValue(std::move(members));
}

} // namespace

JSONValue snapshotRequest(BookGrouping grouping, std::string_view coin) {
    return requestBody(grouping, coin, "l2Book", "coin", "nSigFigs", "mantissa");
}

JSONValue incrementalSubscription(BookGrouping grouping, std::string_view coin) {
    return requestBody(grouping, coin, "l2", "c", "s", "m");
}

std::optional<Decimal> step(BookGrouping grouping, double price, const Market& market) {
    if (!std::isfinite(price) || !(price > 0)) {
        return std::nullopt;
    }
    // The power of ten of the leading digit: 65432.1 gives 4 and 0.05 gives -2, where truncation
    // instead of floor would give -1.
    const auto magnitude = static_cast<std::int64_t>(std::floor(std::log10(price)));
    const std::int64_t maximumDecimals = market.kind == Market::Kind::spot ? 8 : 6;
    // Clamped so that the subtraction cannot overflow; beyond these bounds the minimum exponent no
    // longer decides any step (magnitudes of doubles lie within -324...308).
    const std::int64_t sizeDecimals = std::clamp<std::int64_t>(market.sizeDecimals, -10'000, 10'000);
    // The finest step the market allows: a non-spot market with 2 size decimals gives -(6 - 2), a
    // step of 0.0001. With more size decimals than the maximum it stays at 0, a step of 1.
    const std::int64_t minimumExponent = -std::max<std::int64_t>(0, maximumDecimals - sizeDecimals);
    std::int64_t exponent = 0;
    if (const auto figures = significantFigures(grouping)) {
        // At 65432.1 five figures give 4 - 5 + 1 = 0, a step of 1, and two figures give 3, a step
        // of 1000.
        exponent = std::max(minimumExponent, magnitude - *figures + 1);
    } else {
        // The full book also counts five figures but stops at a step of 1: at 123456 the magnitude
        // 5 gives 1, cut to 0.
        exponent = std::min<std::int64_t>(0, std::max(minimumExponent, magnitude - 4));
    }
    const int multiplier = mantissa(grouping).value_or(1);
    // Going through text such as "2e-1" avoids the binary rounding a double power of ten would
    // bring in.
    const std::string text = std::to_string(multiplier) + "e" + std::to_string(exponent);
    DecimalStatus status;
    const auto value = Decimal::parse(text, &status);
    // A step beyond the decimal range is no step: the grouping is not available at that price.
    if (!value || value->isNaN() || status.failed() || value->sign() <= 0) {
        return std::nullopt;
    }
    return value;
}

JSONValue toJSON(BookGrouping grouping) { return JSONValue(rawValue(grouping)); }

BookGrouping fromJSON(const JSONValue& value, std::type_identity<BookGrouping>) {
    const auto text = value.string();
    if (!text) {
        throw JSONError::typeMismatch("a book grouping string", value);
    }
    const auto grouping = parseBookGrouping(*text);
    if (!grouping) {
        throw JSONError::dataCorrupted("Unknown book grouping");
    }
    return *grouping;
}

} // namespace veltrane

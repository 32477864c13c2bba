/*
 * Converts between a trigger price and the gain or loss it brings, in both directions. The two
 * numeric methods are inverses that share one sign rule, and the two text methods wrap them for
 * input fields: parse, calculate, round, write. Missing or unusable input travels through as an
 * empty optional and ends as an empty text, so nothing is thrown for a bad entry.
 */
#include "VeltraneCore/design/EntryProtection.h"

#include <cmath>
#include <exception>

#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

std::string_view rawValue(EntryProtectionUnit unit) {
    return unit == EntryProtectionUnit::percent ? "%" : "$";
}

std::optional<EntryProtectionUnit> parseEntryProtectionUnit(std::string_view text) {
    if (text == "%") return EntryProtectionUnit::percent;
    if (text == "$") return EntryProtectionUnit::dollars;
    return std::nullopt;
}

std::optional<double> readLocaleFreeDouble(std::string_view text) { return parseDouble(text); }

namespace {

// Also false for a missing value and for NaN, so the callers may dereference and divide once it
// has passed.
bool positiveFinite(std::optional<double> value) { return value && std::isfinite(*value) && *value > 0; }

// The sign of the price move that counts as positive: +1 for a buy's take-profit and a sell's
// stop-loss, -1 for the other two.
double direction(bool takeProfit, bool isBuy) { return (takeProfit ? 1.0 : -1.0) * (isBuy ? 1.0 : -1.0); }

} // namespace

std::optional<double> EntryProtectionCalculation::value(double price, bool takeProfit, EntryProtectionUnit unit) const {
    if (!positiveFinite(entry) || !positiveFinite(price)) return std::nullopt;
    const double d = (price - *entry) * direction(takeProfit, isBuy);
    double result = 0;
    if (unit == EntryProtectionUnit::dollars) {
        if (!positiveFinite(quantity)) return std::nullopt;
        result = d * *quantity;
    } else {
        if (!positiveFinite(leverage)) return std::nullopt;
        // A buy at 100 with leverage 5 and a take-profit at 110 moves 10, which is 10 / 100 * 5 *
        // 100 = 50 percent of margin.
        result = d / *entry * leverage * 100;
    }
    if (!std::isfinite(result)) return std::nullopt;
    return result;
}

std::optional<double> EntryProtectionCalculation::price(double value, bool takeProfit, EntryProtectionUnit unit) const {
    if (!positiveFinite(entry) || !std::isfinite(value) || value < 0) return std::nullopt;
    double x = 0;
    if (unit == EntryProtectionUnit::dollars) {
        if (!positiveFinite(quantity)) return std::nullopt;
        x = value / *quantity;
    } else {
        if (!positiveFinite(leverage)) return std::nullopt;
        // Undoes the percent formula of `value`: 50 percent at leverage 5 and entry 100 is a move
        // of 10.
        x = value / 100 / leverage * *entry;
    }
    const double p = *entry + x * direction(takeProfit, isBuy);
    // A sell at leverage 1 cannot gain 100 percent: the move equals the entry and the price would
    // be 0.
    if (!std::isfinite(p) || p <= 0) return std::nullopt;
    return p;
}

std::string EntryProtectionCalculation::formattedGain(std::string_view priceText, bool takeProfit,
                                                      EntryProtectionUnit unit) const {
    const auto price = readLocaleFreeDouble(priceText);
    if (!price) return {};
    const auto gain = value(*price, takeProfit, unit);
    if (!gain) return {};
    const Decimal rounded = Decimal::fromDouble(*gain).rounded(2, Decimal::Rounding::halfEven);
    if (rounded.isNaN()) return {};
    // "-0" is no gain of its own.
    return rounded.isZero() ? std::string("0") : rounded.canonicalText();
}

std::string EntryProtectionCalculation::priceText(std::string_view gainText, bool takeProfit,
                                                  EntryProtectionUnit unit, const Market* market) const {
    const auto gain = readLocaleFreeDouble(gainText);
    if (!gain) return {};
    const auto trigger = price(*gain, takeProfit, unit);
    if (!trigger || market == nullptr) return {};
    const Decimal plain = Decimal::fromDouble(*trigger).rounded(16, Decimal::Rounding::halfEven);
    if (plain.isNaN()) return {};
    try {
        // The normaliser reports a refused price by throwing; the catch turns that into the same
        // empty text as any other unusable input.
        return OrderPlanner::normalizePrice(plain.canonicalText(), *market);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace veltrane

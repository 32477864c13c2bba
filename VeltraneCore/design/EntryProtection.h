#pragma once

// The arithmetic of the order ticket's entry take-profit and stop-loss: the gain (or loss) at a trigger
// price, in percent of margin or in dollars, and the trigger price for a typed gain. Gains and losses
// are both positive on their expected side of the entry: a take-profit gains when the price moves in
// the order's favour, a stop-loss's loss is positive when it moves against it. Numbers are read and
// written with a point whatever the process locale. Pure values, any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct Market;

// The unit of the gain and loss inputs ("%" and "$").
enum class EntryProtectionUnit { percent, dollars };

inline constexpr std::array<EntryProtectionUnit, 2> kEntryProtectionUnits{EntryProtectionUnit::percent,
                                                                          EntryProtectionUnit::dollars};

// "%" or "$", also the symbol shown.
std::string_view rawValue(EntryProtectionUnit unit);
// The unit of "%" or "$"; nothing for any other text.
std::optional<EntryProtectionUnit> parseEntryProtectionUnit(std::string_view text);

struct EntryProtectionCalculation {
    std::optional<double> entry;     // expected entry price
    std::optional<double> quantity;  // order quantity in base units
    double leverage = 1;
    bool isBuy = true;

    // The gain at the trigger `price`; may be negative (a take-profit on the wrong side). Nothing
    // without a positive entry, a positive price, or the unit's input (quantity for dollars, leverage
    // for percent).
    std::optional<double> value(double price, bool takeProfit, EntryProtectionUnit unit) const;
    // The trigger price of a gain (zero accepted); nothing for a negative or non-finite gain, a missing
    // input, or a price that would not be above zero.
    std::optional<double> price(double value, bool takeProfit, EntryProtectionUnit unit) const;

    // Whether a gain can be entered at all in `unit` (the gain field's enabled state).
    bool acceptsGain(bool takeProfit, EntryProtectionUnit unit) const {
        return price(0, takeProfit, unit).has_value();
    }

    // The gain at the trigger price text, 0 to 2 fraction digits (ties to even), no grouping, a point;
    // empty when the text is no number or there is no gain.
    std::string formattedGain(std::string_view priceText, bool takeProfit, EntryProtectionUnit unit) const;
    // The trigger price text for a typed gain, normalised for `market`; empty when the gain does not
    // read, gives no price, there is no market or the market refuses the price.
    std::string priceText(std::string_view gainText, bool takeProfit, EntryProtectionUnit unit,
                          const Market* market) const;

    bool operator==(const EntryProtectionCalculation&) const = default;
};

// A number text read as a double with a point, whatever the process locale; nothing when the whole
// text is not one number.
std::optional<double> readLocaleFreeDouble(std::string_view text);

} // namespace veltrane

#pragma once

// The short number texts that views across the application share: order-book and tape quantities,
// signed money, signed percentages, fees, compact magnitudes and numbers the venue sends as text.
//
// Each formatter reads the user's style from the preferences at the moment of the call (never cached,
// so a view drawn again after a style change shows the new separators), formats through NumberDisplay
// in en_US and adds its own signs and suffixes. A value that is absent or cannot be shown is "—"
// alone, without sign or suffix. No formatter holds state, throws or follows the process locale, so
// any thread may call them.

#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/Decimal.h"

#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct OrderFeeEstimate;

struct Format {
    Format() = delete;

    // A book or tape size with at least `decimals` fraction digits (clamped to 0...38) and never fewer
    // than the value's own significant fraction digits: 1.5 with 3 -> "1.500", 1234.5678 with 2 ->
    // "1,234.5678". With a locale name (ICU form, "de_DE") the value is formatted in that locale with
    // the same digits and the user's style is not applied.
    static std::string bookQuantity(const NumberFormattingPreferences& preferences, const std::optional<Decimal>& value,
                                    int decimals, std::optional<std::string_view> locale = std::nullopt);

    // Dollars with two fraction digits, "+" before a gain and "−" (U+2212) before a loss: "+$12.50",
    // "−$3.46", "$0.00".
    static std::string signedMoney(const NumberFormattingPreferences& preferences, const std::optional<Decimal>& value);

    // Every significant digit and no trailing zero: 0.000123 -> "0.000123", 1234567.5 -> "1,234,567.5".
    static std::string quantity(const NumberFormattingPreferences& preferences, const std::optional<Decimal>& value);

    // A number the venue sends as text ("." decimal mark, no grouping, read whole), shown as a price:
    // "1234.5678" -> "1,234.57". Empty text, leading white space or trailing rubbish give "—".
    static std::string number(const NumberFormattingPreferences& preferences, std::optional<std::string_view> text);

    // A fill's fee text, rounded toward negative infinity to cents: "1.239" -> "1.23".
    static std::string fee(const NumberFormattingPreferences& preferences, std::string_view text);

    // The estimated fee of an order: one amount, below a dollar with 2 to 6 fraction digits ("$0.0123"),
    // from a dollar on with cents ("$41,946.34"), or the range "$0.01 to $0.05" when the bounds differ.
    static std::string fee(const NumberFormattingPreferences& preferences, const OrderFeeEstimate& estimate);

    // Two fraction digits with an ASCII sign ("+" for zero, "-" for negative zero) and the suffix:
    // 2.3456 with "%" -> "+2.35%".
    static std::string signedNumber(const NumberFormattingPreferences& preferences, double value,
                                    std::string_view suffix);

    // A magnitude with "K", "M" or "B", the bucket chosen before rounding (999,999 -> "1,000.0K");
    // below 1,000 shown as a price.
    static std::string compact(const NumberFormattingPreferences& preferences, double value);
};

} // namespace veltrane

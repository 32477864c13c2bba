/*
 * Writes prices, quantities, fees and money as display text in the user's number style. Each
 * method first turns missing, unreadable or non-finite input into the unavailable figure where its
 * input allows such a case, then chooses the fraction digits and hands the number to a display
 * built from the current preferences. Only a book quantity with an explicit locale leaves that
 * path and is formatted by ICU directly. Signs and unit suffixes are joined on here, around the
 * formatted digits.
 */
#include "VeltraneCore/design/Format.h"

#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "VeltraneCore/text/l10n/Workspace.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace veltrane {

namespace {

constexpr std::string_view kMinusSign = "\u2212";
constexpr int kMostQuantityDigits = 38;

std::string unavailable() { return std::string(kUnavailableFigure); }

NumberDisplay displayFor(const NumberFormattingPreferences& preferences) { return NumberDisplay{preferences.selection()}; }

// The fraction digits the value really has: trailing zeros of the coefficient do not count, so a value
// read from "1.50000" has one.
int significantFractionDigits(const Decimal& value) {
    unsigned __int128 coefficient = value.coefficient();
    int exponent = value.exponent();
    // Zero divides by ten without remainder forever, so the loop below would not end without this
    // exit.
    if (coefficient == 0) return 0;
    while (coefficient % 10 == 0) {
        coefficient /= 10;
        ++exponent;
    }
    // 1.50000 shrinks from 150000 with exponent -5 to 15 with exponent -1, giving 1; 1200 ends
    // with a positive exponent and gives 0.
    return std::max(0, -exponent);
}

// A caller-chosen locale: formatted there as a plain number, with no style applied. Built per call,
// since the application itself always formats in its fixed locale.
std::string formatInLocale(const Decimal& value, std::string_view localeName, int lower, int upper) {
    namespace number = icu::number;
    const icu::Locale locale(std::string(localeName).c_str());
    if (locale.isBogus()) return unavailable();
    const auto formatter = number::NumberFormatter::withLocale(locale).precision(
        number::Precision::minMaxFraction(lower, upper));
    const std::string digits = value.canonicalText();
    UErrorCode status = U_ZERO_ERROR;
    // Fed as decimal text rather than as a double, so no digit is lost to binary rounding. The
    // status must be checked after this call and again after `toString`.
    auto formatted = formatter.formatDecimal(icu::StringPiece(digits.data(), static_cast<int32_t>(digits.size())), status);
    if (U_FAILURE(status)) return unavailable();
    const icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return unavailable();
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

// The "C" locale's number reader, whatever locale the process has switched to.
locale_t numericCLocale() {
    // Created once on first use and kept for the life of the process, as every read shares it.
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

std::optional<double> readWholeDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const unsigned char first = static_cast<unsigned char>(text.front());
    // strtod skips leading white space by itself, so " 5" would otherwise pass the whole-text
    // check below.
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    const std::string copy(text);  // strtod needs the terminator; an embedded NUL ends the read early
    char* end = nullptr;
    const double value = strtod_l(copy.c_str(), &end, numericCLocale());
    // Any unread rest refuses the text: "12abc" stops at "a", and an embedded NUL stops short of
    // the copy's full size.
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

} // namespace

std::string Format::bookQuantity(const NumberFormattingPreferences& preferences, const std::optional<Decimal>& value,
                                 int decimals, std::optional<std::string_view> locale) {
    if (!value || value->isNaN()) return unavailable();
    const int lower = std::clamp(decimals, 0, kMostQuantityDigits);
    // Never below `lower`, so the pair is always a valid range. With `decimals` 3, 1.5 gets 3 to 3
    // digits and 0.12345 gets 3 to 5, which shows the value unrounded.
    const int upper = std::max(lower, significantFractionDigits(*value));
    if (locale) return formatInLocale(*value, *locale, lower, upper);
    return displayFor(preferences).decimal(*value, {lower, upper});
}

std::string Format::signedMoney(const NumberFormattingPreferences& preferences, const std::optional<Decimal>& value) {
    if (!value || value->isNaN()) return unavailable();
    std::string text;
    if (value->sign() > 0) text = "+";
    if (value->sign() < 0) text = kMinusSign;
    // Formats the absolute value because the sign is already in `text`; passing the signed value
    // would show it twice. Zero gets no sign.
    return text + displayFor(preferences).money(value->abs(), {2, 2});
}

std::string Format::quantity(const NumberFormattingPreferences& preferences, const std::optional<Decimal>& value) {
    if (!value || value->isNaN()) return unavailable();
    return displayFor(preferences).significant(*value, {1, kMostQuantityDigits});
}

std::string Format::number(const NumberFormattingPreferences& preferences, std::optional<std::string_view> text) {
    if (!text) return unavailable();
    const auto value = readWholeDouble(*text);
    if (!value) return unavailable();
    return displayFor(preferences).price(*value);
}

std::string Format::fee(const NumberFormattingPreferences& preferences, std::string_view text) {
    const auto value = Decimal::parse(text);
    if (!value || value->isNaN()) return unavailable();
    // Rounded down before display, so 1.239 is shown as 1.23 and the display has nothing left to
    // round.
    const Decimal cents = value->rounded(2, Decimal::Rounding::floor);
    if (cents.isNaN()) return unavailable();
    return displayFor(preferences).decimal(cents, {2, 2});
}

std::string Format::fee(const NumberFormattingPreferences& preferences, const OrderFeeEstimate& estimate) {
    const NumberDisplay display = displayFor(preferences);
    // Fractions of a cent matter only while the fee is: from a dollar on, cents say it all.
    const auto amount = [&](const Decimal& value) {
        // Each end of a range decides for itself: from 0.5 to 1.2, the lower amount may use up to
        // six digits and the upper exactly two.
        return display.money(value, {2, value.abs() < Decimal(1) ? 6 : 2});
    };
    const std::string upper = amount(estimate.upper);
    if (estimate.lower == estimate.upper) return upper;
    return L10n::Workspace::to(amount(estimate.lower), upper);
}

std::string Format::signedNumber(const NumberFormattingPreferences& preferences, double value, std::string_view suffix) {
    if (!std::isfinite(value)) return unavailable();
    // Reads the sign bit, so zero carries a sign here, unlike in `signedMoney`. The magnitude is
    // formatted separately to avoid a second sign.
    std::string text = std::signbit(value) ? "-" : "+";
    text += displayFor(preferences).number(std::fabs(value), {2, 2});
    text += suffix;
    return text;
}

std::string Format::compact(const NumberFormattingPreferences& preferences, double value) {
    if (!std::isfinite(value)) return unavailable();
    struct Bucket {
        double divisor;
        int digits;
        const char* suffix;
    };
    // Ordered from the largest divisor down, because the first one reached wins.
    static constexpr Bucket kBuckets[] = {{1e9, 2, "B"}, {1e6, 2, "M"}, {1e3, 1, "K"}};
    const NumberDisplay display = displayFor(preferences);
    const double magnitude = std::fabs(value);
    for (const Bucket& bucket : kBuckets) {
        if (magnitude >= bucket.divisor) {
            // Divides the signed value, so a negative number keeps its sign: -2,500,000 becomes
            // -2.5 with two digits and "M". Magnitudes below 1,000 match no bucket and are shown
            // as a plain price.
            return display.number(value / bucket.divisor, {bucket.digits, bucket.digits}) + bucket.suffix;
        }
    }
    return display.price(value);
}

} // namespace veltrane

#include "VeltraneCore/design/NumberDisplay.h"

#include <unicode/currunit.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace veltrane {

namespace {

namespace number = icu::number;

enum class Format : std::uint64_t { plain, currency, scientific };
enum class Precision : std::uint64_t { fraction, significant };

// ICU accepts at most 999 digits in any precision setting.
constexpr int kMaxDigits = 999;

struct FormatKey {
    Format format;
    Precision precision;
    int lower;
    int upper;

    std::uint64_t packed() const noexcept {
        return static_cast<std::uint64_t>(format) | (static_cast<std::uint64_t>(precision) << 4) |
               (static_cast<std::uint64_t>(lower) << 8) | (static_cast<std::uint64_t>(upper) << 24);
    }
};

// Keeps every request within what the formatter accepts, so that a malformed range from a caller
// still gives a figure instead of an error: bounds within 0...999 (1...999 for significant digits)
// and the upper bound never below the lower one.
FormatKey makeKey(Format format, Precision precision, DigitRange range) noexcept {
    const int floor = precision == Precision::significant ? 1 : 0;
    const int lower = std::clamp(range.lower, floor, kMaxDigits);
    const int upper = std::clamp(range.upper, lower, kMaxDigits);
    return {format, precision, lower, upper};
}

const icu::Locale& englishLocale() {
    static const icu::Locale locale("en_US");
    return locale;
}

std::unique_ptr<number::LocalizedNumberFormatter> buildFormatter(const FormatKey& key) {
    UErrorCode status = U_ZERO_ERROR;
    number::UnlocalizedNumberFormatter formatter = number::NumberFormatter::with();
    switch (key.format) {
    case Format::plain: break;
    case Format::currency:
        formatter = std::move(formatter)
                        .unit(icu::CurrencyUnit(u"USD", status))
                        .unitWidth(UNumberUnitWidth::UNUM_UNIT_WIDTH_NARROW);
        break;
    case Format::scientific: formatter = std::move(formatter).notation(number::Notation::scientific()); break;
    }
    if (key.precision == Precision::fraction) {
        formatter = std::move(formatter).precision(number::Precision::minMaxFraction(key.lower, key.upper));
    } else {
        formatter = std::move(formatter).precision(number::Precision::minMaxSignificantDigits(key.lower, key.upper));
    }
    auto localized = std::make_unique<number::LocalizedNumberFormatter>(std::move(formatter).locale(englishLocale()));
    if (U_FAILURE(status)) return nullptr;
    return localized;
}

// Formatters live for the life of the process once built: a few dozen distinct precisions are in use.
// Each thread keeps its own look-up table in front of the shared one, so the hot path takes no lock;
// the formatters themselves are immutable and may be used by many threads at once.
const number::LocalizedNumberFormatter* formatterFor(const FormatKey& key) {
    const std::uint64_t packed = key.packed();
    thread_local std::unordered_map<std::uint64_t, const number::LocalizedNumberFormatter*> local;
    if (auto found = local.find(packed); found != local.end()) return found->second;

    static std::mutex mutex;
    static std::unordered_map<std::uint64_t, std::unique_ptr<number::LocalizedNumberFormatter>> shared;
    const number::LocalizedNumberFormatter* formatter = nullptr;
    {
        std::lock_guard lock(mutex);
        auto& slot = shared[packed];
        if (!slot) slot = buildFormatter(key);
        formatter = slot.get();
    }
    if (formatter) local.emplace(packed, formatter);
    return formatter;
}

std::string finish(const number::FormattedNumber& formatted, UErrorCode& status, NumberFormattingStyle style) {
    if (U_FAILURE(status)) return std::string(kUnavailableFigure);
    icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return std::string(kUnavailableFigure);
    std::string utf8;
    text.toUTF8String(utf8);
    if (style == NumberFormattingStyle::commaDot) return utf8;
    return render(style, utf8);
}

std::string formatDouble(double value, const FormatKey& key, NumberFormattingStyle style) {
    if (!std::isfinite(value)) return std::string(kUnavailableFigure);
    const auto* formatter = formatterFor(key);
    if (!formatter) return std::string(kUnavailableFigure);
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter->formatDouble(value, status);
    return finish(formatted, status, style);
}

// The decimal reaches the formatter as its exact plain text, so no binary rounding happens on the way.
std::string formatDecimal(const Decimal& value, const FormatKey& key, NumberFormattingStyle style) {
    if (value.isNaN()) return std::string(kUnavailableFigure);
    const auto* formatter = formatterFor(key);
    if (!formatter) return std::string(kUnavailableFigure);
    const std::string text = value.canonicalText();
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter->formatDecimal(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    return finish(formatted, status, style);
}

} // namespace

int NumberDisplay::priceFractionDigits(double value) noexcept {
    const double magnitude = std::fabs(value);
    if (magnitude >= 1000) return 2;
    if (magnitude >= 1) return 3;
    if (value == 0) return 6;
    if (!std::isfinite(magnitude)) return 6;
    const double k = std::ceil(-std::log10(magnitude));
    // k is at most 324 for the smallest subnormal, so the clamp below also bounds the conversion.
    const int digits = static_cast<int>(std::min(k, 400.0)) + 4;
    return std::min(324, std::max(6, digits));
}

std::string NumberDisplay::price(double value) const {
    if (!std::isfinite(value)) return std::string(kUnavailableFigure);
    return formatDouble(value, makeKey(Format::plain, Precision::fraction, {0, priceFractionDigits(value)}), style);
}

std::string NumberDisplay::money(double value) const {
    return formatDouble(value, makeKey(Format::currency, Precision::fraction, {2, 2}), style);
}

std::string NumberDisplay::money(const Decimal& value, DigitRange fractionLength) const {
    return formatDecimal(value, makeKey(Format::currency, Precision::fraction, fractionLength), style);
}

std::string NumberDisplay::number(double value, DigitRange fractionLength) const {
    return formatDouble(value, makeKey(Format::plain, Precision::fraction, fractionLength), style);
}

std::string NumberDisplay::decimal(const Decimal& value, DigitRange fractionLength) const {
    return formatDecimal(value, makeKey(Format::plain, Precision::fraction, fractionLength), style);
}

std::string NumberDisplay::significant(const Decimal& value, DigitRange digits) const {
    return formatDecimal(value, makeKey(Format::plain, Precision::significant, digits), style);
}

std::string NumberDisplay::percent(double value, int digits) const {
    if (!std::isfinite(value)) return std::string(kUnavailableFigure);
    const int places = std::max(std::min(digits, 324), 0);
    return number(value, {places, places}) + "%";
}

std::string NumberDisplay::scientific(double value) const {
    return formatDouble(value, makeKey(Format::scientific, Precision::significant, {1, 5}), style);
}

} // namespace veltrane

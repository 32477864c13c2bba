#include "VeltraneCore/design/NumberDisplay.h"

#include <unicode/currunit.h>
#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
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

// Plain numbers (prices, sizes, every book, tape and order row's cell) are written straight from
// the value's decimal digits: going through the ICU formatter costs several times the work of the text
// itself. ICU still decides the marks: the locale's minus sign, decimal mark, grouping mark and group
// sizes are read from it once; should any of them be more than one ASCII character, every number keeps
// going through the formatter.
struct DisplayDigits {
    // Significant digits, most significant first, with no leading zero; none for zero. The value is
    // digits x 10^exponent.
    std::array<char, 40> digits{};
    int count = 0;
    int exponent = 0;
    bool negative = false;
};

// One style's marks as the writer places them: each an ASCII character, or 0 for none.
struct DisplayMarks {
    char minus = '-';
    char decimal = '.';
    char grouping = ',';
};

struct DisplayGrouping {
    int primary = 3;
    int secondary = 3;
    // The fewest digits that must stand before the first group for any grouping to happen.
    int minimum = 1;
};

struct DisplayLocaleMarks {
    bool usable = false;
    DisplayGrouping grouping;
    std::array<DisplayMarks, 4> styles{};
};

void trimDisplayZeros(DisplayDigits& run) noexcept {
    while (run.count > 0 && run.digits[static_cast<std::size_t>(run.count - 1)] == '0') {
        --run.count;
        ++run.exponent;
    }
    if (run.count == 0) run.exponent = 0;
}

DisplayDigits digitsOfDecimal(const Decimal& value) noexcept {
    DisplayDigits run;
    run.negative = value.sign() < 0;
    run.exponent = value.exponent();
    const unsigned __int128 coefficient = value.coefficient();
    char* out = run.digits.data();
    if ((coefficient >> 64) == 0) {
        out = std::to_chars(out, out + 20, static_cast<std::uint64_t>(coefficient)).ptr;
    } else {
        // Below 10^38, so both halves have at most 19 digits.
        constexpr std::uint64_t kTen19 = 10000000000000000000ull;
        const auto high = static_cast<std::uint64_t>(coefficient / kTen19);
        auto low = static_cast<std::uint64_t>(coefficient % kTen19);
        out = std::to_chars(out, out + 20, high).ptr;
        for (int i = 18; i >= 0; --i) {
            out[i] = static_cast<char>('0' + low % 10);
            low /= 10;
        }
        out += 19;
    }
    run.count = static_cast<int>(out - run.digits.data());
    trimDisplayZeros(run);
    return run;
}

// The shortest digits that read back as the same double: the digits ICU itself rounds from.
DisplayDigits digitsOfDouble(double value) noexcept {
    DisplayDigits run;
    run.negative = std::signbit(value);
    char text[40];
    const auto written = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific);
    const char* p = text;
    const char* end = written.ptr;
    int count = 0;
    for (; p != end && *p != 'e'; ++p) {
        if (*p != '.') run.digits[static_cast<std::size_t>(count++)] = *p;
    }
    int exponent10 = 0;
    if (p != end) {
        ++p;
        if (p != end && *p == '+') ++p;
        std::from_chars(p, end, exponent10);
    }
    run.count = count;
    run.exponent = exponent10 - (count - 1);
    trimDisplayZeros(run);
    return run;
}

// Rounds to at most `places` fraction digits, to the nearest with ties to even.
void roundDisplayDigits(DisplayDigits& run, int places) noexcept {
    if (run.count == 0 || -run.exponent <= places) return;
    const int drop = -run.exponent - places;
    const int keep = run.count - drop;
    bool up = false;
    if (keep >= 0) {
        const char first = run.digits[static_cast<std::size_t>(keep)];
        // The digits after the first dropped one are never all zeros past the trimmed end, so any
        // digit beyond it makes the rest more than a half.
        const bool beyondHalf = keep + 1 < run.count;
        if (first > '5' || (first == '5' && beyondHalf)) {
            up = true;
        } else if (first == '5') {
            up = keep > 0 && ((run.digits[static_cast<std::size_t>(keep - 1)] - '0') & 1) != 0;
        }
    }
    run.count = std::max(keep, 0);
    run.exponent = -places;
    if (up) {
        int i = run.count - 1;
        while (i >= 0 && run.digits[static_cast<std::size_t>(i)] == '9') {
            run.digits[static_cast<std::size_t>(i)] = '0';
            --i;
        }
        if (i >= 0) {
            ++run.digits[static_cast<std::size_t>(i)];
        } else {
            // All nines (or nothing kept): the next power of ten.
            run.exponent += run.count;
            run.digits[0] = '1';
            run.count = 1;
        }
    }
    trimDisplayZeros(run);
}

std::string writeDisplayDigits(const DisplayDigits& run, int lower, const DisplayMarks& marks,
                               const DisplayGrouping& grouping) {
    const int wholeDigits = run.count == 0 ? 1 : std::max(run.count + run.exponent, 1);
    const bool wholeIsZero = run.count == 0 || run.count + run.exponent <= 0;
    const int fractionDigits = std::max(lower, std::max(0, -run.exponent));
    int separators = 0;
    if (marks.grouping != 0 && !wholeIsZero && wholeDigits >= grouping.primary + grouping.minimum) {
        separators = 1 + (wholeDigits - grouping.primary - 1) / grouping.secondary;
    }
    const std::size_t size = (run.negative ? 1u : 0u) + static_cast<std::size_t>(wholeDigits + separators) +
                             (fractionDigits > 0 ? 1u + static_cast<std::size_t>(fractionDigits) : 0u);
    std::string text(size, '0');
    char* out = text.data();
    if (run.negative) *out++ = marks.minus;
    // The whole part, written from its most significant digit; a digit's place counts from the decimal mark.
    if (!wholeIsZero) {
        for (int place = wholeDigits - 1; place >= 0; --place) {
            const int index = run.count + run.exponent - 1 - place;
            *out++ = index < run.count ? run.digits[static_cast<std::size_t>(index)] : '0';
            if (separators > 0 && place > 0 && place >= grouping.primary &&
                (place - grouping.primary) % grouping.secondary == 0) {
                *out++ = marks.grouping;
            }
        }
    } else {
        ++out;
    }
    if (fractionDigits > 0) {
        *out++ = marks.decimal;
        for (int place = 1; place <= fractionDigits; ++place) {
            const int index = run.count + run.exponent - 1 + place;
            if (index >= 0 && index < run.count) out[place - 1] = run.digits[static_cast<std::size_t>(index)];
        }
    }
    return text;
}

// The one ASCII character `mark` is in `style`, 0 for none; false when the mark is not a single ASCII
// character the writer can place.
bool styledDisplayMark(const icu::DecimalFormatSymbols& symbols, icu::DecimalFormatSymbols::ENumberFormatSymbol symbol,
                       NumberFormattingStyle style, char& mark) {
    std::string utf8;
    symbols.getConstSymbol(symbol).toUTF8String(utf8);
    if (utf8.size() != 1 || static_cast<unsigned char>(utf8[0]) >= 0x80) return false;
    const std::string styled = render(style, utf8);
    if (styled.size() > 1) return false;
    mark = styled.empty() ? '\0' : styled[0];
    return true;
}

DisplayLocaleMarks readDisplayLocaleMarks() {
    DisplayLocaleMarks marks;
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(englishLocale(), status);
    if (U_FAILURE(status)) return marks;
    std::unique_ptr<icu::NumberFormat> pattern(icu::NumberFormat::createInstance(englishLocale(), status));
    const auto* decimalFormat = dynamic_cast<const icu::DecimalFormat*>(pattern.get());
    if (U_FAILURE(status) || decimalFormat == nullptr) return marks;
    marks.grouping.primary = decimalFormat->getGroupingSize();
    marks.grouping.secondary = decimalFormat->getSecondaryGroupingSize();
    if (marks.grouping.secondary <= 0) marks.grouping.secondary = marks.grouping.primary;
    marks.grouping.minimum = std::max(1, decimalFormat->getMinimumGroupingDigits());
    if (marks.grouping.primary <= 0 || !decimalFormat->isGroupingUsed()) return marks;
    for (std::size_t i = 0; i < allNumberFormattingStyles.size(); ++i) {
        const NumberFormattingStyle style = allNumberFormattingStyles[i];
        DisplayMarks& styled = marks.styles[static_cast<std::size_t>(style)];
        if (!styledDisplayMark(symbols, icu::DecimalFormatSymbols::kMinusSignSymbol, style, styled.minus) ||
            !styledDisplayMark(symbols, icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, style, styled.decimal) ||
            !styledDisplayMark(symbols, icu::DecimalFormatSymbols::kGroupingSeparatorSymbol, style, styled.grouping) ||
            styled.minus == 0 || styled.decimal == 0) {
            return marks;
        }
    }
    marks.usable = true;
    return marks;
}

const DisplayLocaleMarks& displayLocaleMarks() {
    static const DisplayLocaleMarks marks = readDisplayLocaleMarks();
    return marks;
}

bool writesDigitsDirectly(const FormatKey& key) noexcept { return key.format == Format::plain; }

// The power of ten of the leading digit; zero counts as 10^0.
int leadingDisplayMagnitude(const DisplayDigits& run) noexcept {
    return run.count == 0 ? 0 : run.count + run.exponent - 1;
}

std::string writeDisplay(DisplayDigits run, const FormatKey& key, NumberFormattingStyle style) {
    const DisplayLocaleMarks& marks = displayLocaleMarks();
    int lowerPlaces = key.lower;
    if (key.precision == Precision::fraction) {
        roundDisplayDigits(run, key.upper);
    } else {
        // Significant digits count from the leading one, before rounding for the most and after it (a
        // carry may add a digit in front) for the fewest.
        roundDisplayDigits(run, key.upper - 1 - leadingDisplayMagnitude(run));
        lowerPlaces = std::max(0, key.lower - 1 - leadingDisplayMagnitude(run));
    }
    return writeDisplayDigits(run, lowerPlaces, marks.styles[static_cast<std::size_t>(style)], marks.grouping);
}

std::string formatDouble(double value, const FormatKey& key, NumberFormattingStyle style) {
    if (!std::isfinite(value)) return std::string(kUnavailableFigure);
    if (writesDigitsDirectly(key) && key.precision == Precision::fraction && displayLocaleMarks().usable) {
        return writeDisplay(digitsOfDouble(value), key, style);
    }
    const auto* formatter = formatterFor(key);
    if (!formatter) return std::string(kUnavailableFigure);
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter->formatDouble(value, status);
    return finish(formatted, status, style);
}

// The decimal reaches the formatter as its exact plain text, so no binary rounding happens on the way.
std::string formatDecimalWithICU(const Decimal& value, const FormatKey& key, NumberFormattingStyle style) {
    if (value.isNaN()) return std::string(kUnavailableFigure);
    const auto* formatter = formatterFor(key);
    if (!formatter) return std::string(kUnavailableFigure);
    const std::string text = value.canonicalText();
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter->formatDecimal(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    return finish(formatted, status, style);
}

std::string formatDecimal(const Decimal& value, const FormatKey& key, NumberFormattingStyle style) {
    if (value.isNaN()) return std::string(kUnavailableFigure);
    if (writesDigitsDirectly(key) && displayLocaleMarks().usable) {
        return writeDisplay(digitsOfDecimal(value), key, style);
    }
    return formatDecimalWithICU(value, key, style);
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

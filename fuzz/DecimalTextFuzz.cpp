// The decimal type's own text reader. A value it reads must print as canonical text that reads back to
// the same value and prints the same again. Shown on screen as a plain number (the text written from the
// value's digits), it must read exactly as the ICU formatter would have written it, in every style.

#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/support/Decimal.h"
#include "fuzz/FuzzSupport.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

// The formatter's text for a range of fraction (or significant) digits, in the style.
std::string decimalTextByFormatter(const veltrane::Decimal& value, veltrane::DigitRange range, bool significant,
                                   veltrane::NumberFormattingStyle style) {
    namespace number = icu::number;
    const auto precision = significant ? number::Precision::minMaxSignificantDigits(range.lower, range.upper)
                                       : number::Precision::minMaxFraction(range.lower, range.upper);
    const auto formatter = number::NumberFormatter::withLocale(icu::Locale("en_US")).precision(precision);
    const std::string text = value.canonicalText();
    UErrorCode status = U_ZERO_ERROR;
    auto formatted = formatter.formatDecimal(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    if (U_FAILURE(status)) return std::string(veltrane::kUnavailableFigure);
    const icu::UnicodeString shown = formatted.toString(status);
    if (U_FAILURE(status)) return std::string(veltrane::kUnavailableFigure);
    std::string utf8;
    shown.toUTF8String(utf8);
    return veltrane::render(style, utf8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    const std::optional<Decimal> value = Decimal::parse(fuzz::text(data, size));
    if (!value || value->isNaN()) return 0;
    const std::string canonical = value->canonicalText();
    const std::optional<Decimal> reread = Decimal::parse(canonical);
    fuzz::check(reread.has_value(), "canonical text does not read back");
    fuzz::check(*reread == *value, "canonical text reads back as another value");
    fuzz::check(reread->canonicalText() == canonical, "canonical text is not stable");

    // As a book column shows it (its own digits, exactly), rounded to cents, with a few digits at most;
    // as an order row shows it (every significant digit) and with three significant digits.
    const int places = std::clamp(-value->exponent(), 0, 200);
    for (const NumberFormattingStyle style : allNumberFormattingStyles) {
        const NumberDisplay display{style};
        for (const DigitRange range : {DigitRange{places, places}, DigitRange{2, 2}, DigitRange{0, 3}}) {
            fuzz::check(display.decimal(*value, range) == decimalTextByFormatter(*value, range, false, style),
                        "the shown text differs from the formatter's");
        }
        for (const DigitRange range : {DigitRange{1, 38}, DigitRange{3, 3}}) {
            fuzz::check(display.significant(*value, range) == decimalTextByFormatter(*value, range, true, style),
                        "the shown significant digits differ from the formatter's");
        }
    }
    return 0;
}

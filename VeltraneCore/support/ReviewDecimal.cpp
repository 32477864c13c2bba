#include "VeltraneCore/support/ReviewDecimal.h"

#include "VeltraneCore/support/OrderValidationError.h"

namespace veltrane {

namespace {

[[noreturn]] void refuse() {
    throw OrderValidationError::invalid("Account data contains an invalid decimal value");
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// -?[0-9]+(\.[0-9]+)? over the whole text. A byte outside ASCII (digits of other scripts, a line
// break, a blank) never matches.
bool isPlainDecimal(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && text[i] == '-') {
        ++i;
    }
    const std::size_t integerStart = i;
    while (i < n && isDigit(text[i])) {
        ++i;
    }
    if (i == integerStart) {
        return false;
    }
    if (i < n && text[i] == '.') {
        ++i;
        const std::size_t fractionStart = i;
        while (i < n && isDigit(text[i])) {
            ++i;
        }
        if (i == fractionStart) {
            return false;
        }
    }
    return i == n;
}

} // namespace

Decimal ReviewDecimal::parse(std::optional<std::string_view> text) {
    if (!text || !isPlainDecimal(*text)) {
        refuse();
    }
    DecimalStatus status;
    const std::optional<Decimal> value = Decimal::parse(*text, &status);
    // NaN here means the value lies beyond the decimal range. Every other decimal is below 10^165,
    // far inside the double range, so its double value is always finite. A value the type could
    // only hold rounded (more than 38 significant digits) is refused too: a rounded reading may lie
    // on the wrong side of what was written, so that a later "round down" rounds up.
    if (!value || value->isNaN() || status.inexact) {
        refuse();
    }
    return *value;
}

std::optional<Decimal> ReviewDecimal::parseIfValid(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    try {
        return parse(std::string_view(*text));
    } catch (const OrderValidationError&) {
        return std::nullopt;
    }
}

bool ReviewDecimal::isPlainAmount(std::string_view text, std::size_t maximumFraction) noexcept {
    std::size_t i = 0;
    while (i < text.size() && isDigit(text[i])) ++i;
    if (i == 0) return false;
    if (i == text.size()) return true;
    if (text[i] != '.') return false;
    const std::size_t fraction = text.size() - i - 1;
    if (fraction < 1 || fraction > maximumFraction) return false;
    for (std::size_t j = i + 1; j < text.size(); ++j) {
        if (!isDigit(text[j])) return false;
    }
    return true;
}

} // namespace veltrane

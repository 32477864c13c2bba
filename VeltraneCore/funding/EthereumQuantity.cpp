/*
 * Reads hexadecimal text digit by digit into an exact decimal, refusing malformed text at once and
 * lost precision at the end.
 */
#include "VeltraneCore/funding/EthereumQuantity.h"

#include "VeltraneCore/support/APIError.h"

namespace veltrane {

Decimal EthereumQuantity::parse(std::optional<std::string_view> text) {
    // 66 characters are the prefix and 64 digits, one 256-bit word. A bare "0x" is too short.
    if (!text || text->size() < 3 || text->size() > 66 || !text->starts_with("0x")) {
        throw APIError::malformed("Invalid chain quantity");
    }
    Decimal value;
    DecimalStatus status;
    for (const char c : text->substr(2)) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else throw APIError::malformed("Invalid chain quantity");
        // "0x1f4" runs through 1, 31 and 500.
        value = Decimal::add(Decimal::multiply(value, 16, &status), digit, &status);
    }
    if (status.failed()) throw APIError::malformed("Chain quantity exceeds exact decimal precision");
    return value;
}

} // namespace veltrane

/*
 * Tests the shape of an account address, length first, so that indexing and substr(2) never meet a
 * shorter text.
 */
#include "VeltraneCore/support/Address.h"

namespace veltrane {

bool Address::isValid(std::string_view text) noexcept {
    if (text.size() != 42 || text[0] != '0' || text[1] != 'x') return false;
    for (char c : text.substr(2)) {
        const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hexDigit) return false;
    }
    return true;
}

} // namespace veltrane

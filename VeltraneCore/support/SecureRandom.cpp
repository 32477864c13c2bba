/*
 * Fills a caller's buffer through OpenSSL, all or nothing.
 */
#include "VeltraneCore/support/SecureRandom.h"

#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace veltrane {

bool secureRandomBytes(std::span<std::uint8_t> out) noexcept {
    if (out.empty()) {
        return true;
    }
    // RAND_bytes takes an int, so a larger size is refused before the cast could change it.
    if (out.size() > static_cast<std::size_t>(INT_MAX) ||
        RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
        std::fill(out.begin(), out.end(), 0);
        return false;
    }
    return true;
}

} // namespace veltrane

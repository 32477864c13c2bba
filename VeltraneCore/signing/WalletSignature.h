#pragma once

#include "VeltraneCore/signing/WireValue.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace veltrane {

// A wallet's 65-byte recoverable signature: r and s as "0x" and 64 lower-case hex digits, v 27 or 28.
struct WalletSignature {
    std::string r;
    std::string s;
    std::uint64_t v = 27;

    // Parses the hex text a wallet returns (optional "0x", 130 digits). A final byte 0 or 1 becomes
    // 27 or 28. Throws APIError::malformed with "Wallet returned an invalid signature",
    // "Unsupported signature recovery value" or "Signature scalar must not be zero".
    static WalletSignature parse(std::string_view hexText);

    // The map {"r": r, "s": s, "v": v} of request bodies.
    WireValue wire() const;

    bool operator==(const WalletSignature&) const = default;
};

} // namespace veltrane

/*
 * Splits the signature text of a wallet into its two scalars and a normalised recovery value,
 * checking their form but not who signed, and packs them for a request.
 */
#include "VeltraneCore/signing/WalletSignature.h"

#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/APIError.h"

#include <algorithm>
#include <span>

namespace veltrane {

WalletSignature WalletSignature::parse(std::string_view hexText) {
    const std::optional<Bytes> bytes = bytesFromHex(hexText);
    // The size check makes the fixed offsets below valid: bytes 0 to 31 are r, 32 to 63 are s and
    // 64 is v.
    if (!bytes || bytes->size() != 65) {
        throw APIError::malformed("Wallet returned an invalid signature");
    }
    const std::span<const std::uint8_t> all(*bytes);
    WalletSignature signature;
    signature.r = hex(all.subspan(0, 32));
    signature.s = hex(all.subspan(32, 32));
    std::uint64_t v = all[64];
    // Wallets differ in how they write the recovery bit: 1 becomes 28 here, 28 stays, and 29 is
    // refused below.
    if (v == 0 || v == 1) {
        v += 27;
    }
    if (v != 27 && v != 28) {
        throw APIError::malformed("Unsupported signature recovery value");
    }
    signature.v = v;
    const auto isZero = [](std::span<const std::uint8_t> part) {
        return std::all_of(part.begin(), part.end(), [](std::uint8_t b) { return b == 0; });
    };
    if (isZero(all.subspan(0, 32)) || isZero(all.subspan(32, 32))) {
        throw APIError::malformed("Signature scalar must not be zero");
    }
    return signature;
}

WireValue WalletSignature::wire() const {
    return WireValue::map({{"r", WireValue::string(r)}, {"s", WireValue::string(s)}, {"v", WireValue::uint(v)}});
}

} // namespace veltrane

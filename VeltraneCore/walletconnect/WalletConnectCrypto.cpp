/*
 * Adapts the client's split signature to the 65-byte hex form that the wallet's own signature
 * parser takes, and recovers the signer's public key from it; hashing passes straight through to
 * Keccak256.
 */
#include "VeltraneCore/walletconnect/WalletConnectCrypto.h"

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane::WalletConnectCrypto {

std::array<std::uint8_t, 64> recoverPubKey(const WalletConnectSignature& signature,
                                           std::span<const std::uint8_t> message) {
    // v is unsigned, so this one upper bound leaves just 0 and 1.
    if (signature.v > 1 || signature.r.size() != 32 || signature.s.size() != 32) {
        throw WalletError::invalid(L10n::Common::invalidWalletconnectSignature());
    }
    Bytes joined;
    joined.reserve(65);
    joined.insert(joined.end(), signature.r.begin(), signature.r.end());
    joined.insert(joined.end(), signature.s.begin(), signature.s.end());
    // The recovery byte goes last, giving r, s, v: 0 is written as 27 and 1 as 28.
    joined.push_back(static_cast<std::uint8_t>(signature.v + 27));
    const WalletSignature parsed = WalletSignature::parse(hex(joined));
    if (message.size() != 32) {
        // The signing code's own refusal of a digest that is not 32 bytes.
        throw WalletError::invalid("Invalid signature digest");
    }
    // The fixed-size span requires exactly 32 bytes, which the test above has established.
    return EthereumSigning::recoverPublicKey(parsed, std::span<const std::uint8_t, 32>(message.data(), 32));
}

std::array<std::uint8_t, 32> keccak256(std::span<const std::uint8_t> data) { return Keccak256::hash(data); }

} // namespace veltrane::WalletConnectCrypto

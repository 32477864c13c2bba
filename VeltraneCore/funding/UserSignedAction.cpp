/*
 * Prepares a user-signed action from both ends: digest produces the hash to sign, and body wraps
 * the action, its nonce and the resulting signature for sending.
 */
#include "VeltraneCore/funding/UserSignedAction.h"

#include "VeltraneCore/signing/Keccak256.h"

#include <cstdio>
#include <vector>

namespace veltrane::UserSignedAction {

std::string_view chainName(NetworkEnvironment environment) noexcept {
    return environment == NetworkEnvironment::mainnet ? "Mainnet" : "Testnet";
}

std::string signatureChainID(std::uint64_t chainID) {
    // A 64-bit value needs at most 16 hex digits and a terminator, so nothing is cut off. Zero
    // gives "0x0".
    char text[19];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(chainID));
    return "0x" + std::string(text);
}

EthereumSigning::Word textHash(std::string_view text) {
    return Keccak256::hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

EthereumSigning::Word digest(std::string_view typeString, std::initializer_list<EthereumSigning::Word> members,
                             std::uint64_t chainID) {
    std::vector<std::uint8_t> encoded;
    encoded.reserve(32 * (members.size() + 1));
    const auto typeHash = textHash(typeString);
    // The type hash leads and the members follow in the caller's order, 32 bytes each. That order
    // must match the fields in typeString, or the digest describes another struct.
    encoded.insert(encoded.end(), typeHash.begin(), typeHash.end());
    for (const auto& member : members) encoded.insert(encoded.end(), member.begin(), member.end());
    return EthereumSigning::typedDataDigest(EthereumSigning::domain(kDomainName, chainID), Keccak256::hash(encoded));
}

std::string body(const WireValue& action, std::uint64_t nonce, const WalletSignature& signature) {
    return WireValue::map({{"action", action}, {"nonce", WireValue::uint(nonce)}, {"signature", signature.wire()}})
        .jsonData();
}

} // namespace veltrane::UserSignedAction

/*
 * Issues a short-lived challenge bound to one connection and environment, renders it as the
 * document a wallet signs and as that document's digest, and turns a matching signature into a
 * proof. Both public ways of construction meet in one private constructor, which fixes the nonce
 * and the times; no method changes them later. typedData and digest therefore describe the same
 * message, but each spells the fields out for itself. They must agree in names, types, order and
 * values, or verify recovers a different signer.
 */
#include "VeltraneCore/signing/WalletOwnershipChallenge.h"

#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/signing/TypedDataJSON.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Bytes.h"

#include <cstring>

namespace veltrane {

namespace {

constexpr std::uint64_t kChallengeLifetime = 120'000;
constexpr std::uint64_t kProofLifetime = 600'000;

// EIP-712 puts a string field into the hashed data as the Keccak-256 of its bytes, so texts of
// different length each fill one 32-byte word.
Keccak256::Digest keccakText(std::string_view text) {
    return Keccak256::hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

} // namespace

WalletOwnershipChallenge::WalletOwnershipChallenge(WalletConnection connection, NetworkEnvironment environment,
                                                   std::uint64_t now)
    : WalletOwnershipChallenge(std::move(connection), environment, now, nullptr) {}

WalletOwnershipChallenge WalletOwnershipChallenge::withNonce(WalletConnection connection,
                                                             NetworkEnvironment environment, std::uint64_t now,
                                                             const std::array<std::uint8_t, 32>& nonce) {
    return WalletOwnershipChallenge(std::move(connection), environment, now, &nonce);
}

WalletOwnershipChallenge::WalletOwnershipChallenge(WalletConnection connection, NetworkEnvironment environment,
                                                   std::uint64_t now, const std::array<std::uint8_t, 32>* nonce)
    : connection_(std::move(connection)), environment_(environment), issuedAt_(now), expiresAt_(0) {
    // The longer of the two lifetimes is tested, so neither the sum below nor the later one in
    // verify can wrap around to a small number.
    if (now > UINT64_MAX - kProofLifetime) {
        throw WalletError::invalid("Invalid authentication clock");
    }
    // A null pointer asks for a random nonce. A given one is copied, so the caller's array need
    // not outlive the constructor.
    if (nonce != nullptr) {
        nonce_ = *nonce;
    } else if (!secureRandomBytes(nonce_)) {
        throw WalletError::invalid("Unable to create a wallet ownership challenge");
    }
    expiresAt_ = now + kChallengeLifetime;
}

JSONValue WalletOwnershipChallenge::typedData() const {
    using typeddata::field;
    // The 64-bit numbers go out as decimal text, which stays exact in script engines, whose
    // numbers are exact only up to 2^53.
    return JSONValue(JSONValue::Object{
        {"types", JSONValue(JSONValue::Object{
                      {"EIP712Domain", typeddata::domainType()},
                      {"WalletOwnership", JSONValue(JSONValue::Array{
                                              field("wallet", "address"), field("appDomain", "string"),
                                              field("network", "string"), field("connectionID", "string"),
                                              field("nonce", "bytes32"), field("issuedAt", "uint64"),
                                              field("expiresAt", "uint64")})},
                  })},
        {"domain", typeddata::domain("VeltraneX", JSONValue(std::to_string(connection_.chainID())))},
        {"primaryType", JSONValue("WalletOwnership")},
        {"message", JSONValue(JSONValue::Object{
                        {"wallet", JSONValue(connection_.address())},
                        {"appDomain", JSONValue(appDomain)},
                        {"network", JSONValue(rawValue(environment_))},
                        {"connectionID", JSONValue(uuidText(connection_.id()))},
                        {"nonce", JSONValue(hex(nonce_))},
                        {"issuedAt", JSONValue(std::to_string(issuedAt_))},
                        {"expiresAt", JSONValue(std::to_string(expiresAt_))},
                    })},
    });
}

EthereumSigning::Word WalletOwnershipChallenge::digest() const {
    // Must repeat the WalletOwnership list of typedData in the same order, with no space after a
    // comma; one differing character changes the digest. It is hashed once, on the first call.
    static const Keccak256::Digest typeHash =
        keccakText("WalletOwnership(address wallet,string appDomain,string network,string connectionID,bytes32 "
                   "nonce,uint64 issuedAt,uint64 expiresAt)");
    // Eight 32-byte words: the type hash and seven fields, 8 * 32 = 256. The offsets follow the
    // order in the type text, and the nonce goes in unhashed because it is already a bytes32.
    std::uint8_t data[256];
    std::memcpy(data, typeHash.data(), 32);
    std::memcpy(data + 32, EthereumSigning::addressWord(connection_.address()).data(), 32);
    std::memcpy(data + 64, keccakText(appDomain).data(), 32);
    std::memcpy(data + 96, keccakText(rawValue(environment_)).data(), 32);
    std::memcpy(data + 128, keccakText(uuidText(connection_.id())).data(), 32);
    std::memcpy(data + 160, nonce_.data(), 32);
    std::memcpy(data + 192, EthereumSigning::word(issuedAt_).data(), 32);
    std::memcpy(data + 224, EthereumSigning::word(expiresAt_).data(), 32);
    return EthereumSigning::typedDataDigest(EthereumSigning::domain("VeltraneX", connection_.chainID()),
                                            Keccak256::hash(data));
}

WalletOwnershipProof WalletOwnershipChallenge::verify(const WalletSignature& signature,
                                                      const std::optional<WalletConnection>& current,
                                                      std::uint64_t now) const {
    connection_.requireCurrent(current);
    // The lower bound also refuses a clock that has moved back to before the issue time.
    if (issuedAt_ > now || expiresAt_ <= now) {
        throw WalletError::invalid("Wallet ownership challenge expired. Verify again.");
    }
    const EthereumSigning::Word d = digest();
    // A comparison of texts: it relies on the recovered address being spelled as make stores it,
    // in lower case.
    if (EthereumSigning::recover(signature, d) != connection_.address()) {
        throw WalletError::invalid("The signature does not prove ownership of the connected wallet.");
    }
    // Counted from issue, not from this call: issued at 1,000,000, a signature passes up to
    // 1,119,999 and the proof ends at 1,600,000 whenever it was checked.
    return WalletOwnershipProof{connection_, environment_, issuedAt_ + kProofLifetime};
}

} // namespace veltrane

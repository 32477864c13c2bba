/*
 * Turns a user's consent to a builder fee into a signed request. The factory checks and normalises
 * the values once; the venue action, the typed data shown to the wallet and the locally computed
 * digest are then all derived from the same fields and have to agree. The request is produced only
 * when the wallet's signature recovers to the owner over that digest. The coroutine at the end
 * joins these steps around the wallet's answer.
 */
#include "VeltraneCore/signing/BuilderFeeApproval.h"

#include "VeltraneCore/orders/BuilderFee.h"
#include "VeltraneCore/signing/BuilderFeeAction.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/TypedDataJSON.h"
#include "VeltraneCore/support/ASCII.h"

#include <cstring>

namespace veltrane {

namespace {

// An exclusive bound of 2^63, so accepted values also fit a signed 64-bit integer.
constexpr std::uint64_t signedLimit = 1ULL << 63;

[[noreturn]] void refuse(BuilderFeeError::Case c) { throw BuilderFeeError::make(c); }

const char* chainName(NetworkEnvironment environment) {
    return environment == NetworkEnvironment::mainnet ? "Mainnet" : "Testnet";
}

// Takes the lowest four bits first and inserts each digit at the front: 26 yields "a", then "1",
// giving "0x1a". The loop body runs at least once, so 0 gives "0x0", and there are no leading
// zeros.
std::string lowerHexNumber(std::uint64_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), digits[value & 0x0f]);
        value >>= 4;
    } while (value != 0);
    return "0x" + out;
}

Keccak256::Digest keccakText(std::string_view text) {
    return Keccak256::hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

} // namespace

BuilderFeeApproval BuilderFeeApproval::make(std::string_view owner, std::string_view builder, std::int64_t feeLimit,
                                            std::uint64_t chainID, std::uint64_t nonce,
                                            NetworkEnvironment environment) {
    if (!EthereumSigning::isAddressText(owner) || !EthereumSigning::isAddressText(builder)) {
        refuse(BuilderFeeError::Case::invalidAddress);
    }
    std::string loweredBuilder = asciiLowercased(builder);
    // Only the builder is compared with the zero address.
    if (loweredBuilder == typeddata::kZeroAddress) {
        refuse(BuilderFeeError::Case::invalidAddress);
    }
    // Both ends are accepted: 0 is signed as "0%" and 1000 as "1%".
    if (feeLimit < 0 || feeLimit > 1000) {
        refuse(BuilderFeeError::Case::invalidRate);
    }
    if (chainID == 0 || chainID >= signedLimit || nonce == 0 || nonce >= signedLimit) {
        refuse(BuilderFeeError::Case::invalidContext);
    }
    // The owner is stored lower-cased because later steps compare it as plain text with the
    // recovered address and the connected one.
    return BuilderFeeApproval{asciiLowercased(owner), std::move(loweredBuilder), feeLimit, chainID, nonce, environment};
}

std::string BuilderFeeApproval::maxFeeRate() const { return BuilderFeeAction::percentageText(feeLimit); }

// The chain id travels here as hexadecimal text, whereas the typed data's domain carries it as a
// number. The rate text comes from the same function that feeds the signed message, so the two
// cannot differ.
WireValue BuilderFeeApproval::action() const {
    return WireValue::map({
        {"type", WireValue::string("approveBuilderFee")},
        {"veltraneChain", WireValue::string(chainName(environment))},
        {"signatureChainId", WireValue::string(lowerHexNumber(chainID))},
        {"maxFeeRate", WireValue::string(maxFeeRate())},
        {"builder", WireValue::string(builder)},
        {"nonce", WireValue::uint(nonce)},
    });
}

// The field names, types and order listed here must stay equal to the type string in digest(). If
// they drift apart, the wallet signs another hash and request() refuses the signature.
JSONValue BuilderFeeApproval::typedData() const {
    using typeddata::field;
    // make() keeps chain id and nonce below 2^63, so both are exact JSON integers.
    return JSONValue(JSONValue::Object{
        {"domain", typeddata::domain("VeltraneSignTransaction", JSONValue(chainID))},
        {"types", JSONValue(JSONValue::Object{
                      {"EIP712Domain", typeddata::domainType()},
                      {"VeltraneTransaction:ApproveBuilderFee",
                       JSONValue(JSONValue::Array{field("veltraneChain", "string"), field("maxFeeRate", "string"),
                                                  field("builder", "address"), field("nonce", "uint64")})},
                  })},
        {"primaryType", JSONValue("VeltraneTransaction:ApproveBuilderFee")},
        {"message", JSONValue(JSONValue::Object{
                        {"veltraneChain", JSONValue(chainName(environment))},
                        {"maxFeeRate", JSONValue(maxFeeRate())},
                        {"builder", JSONValue(builder)},
                        {"nonce", JSONValue(nonce)},
                    })},
    });
}

EthereumSigning::Word BuilderFeeApproval::digest() const {
    // Hashed once, on the first call, since the type string is constant.
    static const Keccak256::Digest typeHash = keccakText(
        "VeltraneTransaction:ApproveBuilderFee(string veltraneChain,string maxFeeRate,address builder,uint64 nonce)");
    // Five 32-byte words in the order of the type string, with the type hash first. As EIP-712
    // prescribes, the two strings enter as their Keccak hashes, while the address and nonce are
    // placed directly as words.
    std::uint8_t data[160];
    std::memcpy(data, typeHash.data(), 32);
    std::memcpy(data + 32, keccakText(chainName(environment)).data(), 32);
    std::memcpy(data + 64, keccakText(maxFeeRate()).data(), 32);
    std::memcpy(data + 96, EthereumSigning::addressWord(builder).data(), 32);
    std::memcpy(data + 128, EthereumSigning::word(nonce).data(), 32);
    return EthereumSigning::typedDataDigest(EthereumSigning::domain("VeltraneSignTransaction", chainID),
                                            Keccak256::hash(data));
}

std::string BuilderFeeApproval::request(const WalletSignature& signature) const {
    const EthereumSigning::Word signed_ = digest();
    // A signature over different values, or from another account, recovers to a different address
    // and stops here, before a request is built.
    if (EthereumSigning::recover(signature, signed_) != owner) {
        refuse(BuilderFeeError::Case::signatureMismatch);
    }
    return WireValue::map({
                              {"action", action()},
                              {"nonce", WireValue::uint(nonce)},
                              {"signature", signature.wire()},
                          })
        .jsonData();
}

Task<std::string> approveBuilderFee(std::shared_ptr<TypedDataSigner> signer, BuilderFeeApproval approval,
                                    WalletConnection connection, std::string summary) {
    // The wallet must be the one the approval was prepared for, on the chain it names.
    if (connection.address() != approval.owner || connection.chainID() != approval.chainID) {
        refuse(BuilderFeeError::Case::invalidContext);
    }
    // The connection is moved away here, so the checks on its address and chain have to come
    // first.
    auto pending = signer->signTypedData(approval.typedData(), std::move(connection), std::move(summary));
    WalletSignature signature = co_await std::move(pending);
    // The approval is held by value, so it outlives the wait and the signature is checked against
    // the same fields the wallet was given.
    co_return approval.request(signature);
}

} // namespace veltrane

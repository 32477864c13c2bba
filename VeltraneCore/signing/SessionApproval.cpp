/*
 * Derives everything a session approval needs from one record: the venue action, the typed data
 * shown to the wallet, the digest of that data, the signed request body and the stored JSON form.
 * The typed data and the digest describe the same message separately, so they must be changed
 * together. A request is built only after the signer recovered from the digest equals the owner.
 * The helpers at the top read JSON members strictly and throw on a missing or mistyped one.
 */
#include "VeltraneCore/signing/SessionApproval.h"

#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/TypedDataJSON.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/WalletError.h"

#include <cstring>

namespace veltrane {

namespace {

// The first value that a signed 64-bit JSON integer cannot hold; the largest accepted number is
// one less.
constexpr std::uint64_t kSignedLimit = 1ULL << 63;

const char* chainName(NetworkEnvironment environment) {
    return environment == NetworkEnvironment::mainnet ? "Mainnet" : "Testnet";
}

std::string lowerHexNumber(std::uint64_t v) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // The body runs before the test so that zero gives "0x0" and not a bare "0x". Digits come out
    // lowest first and are put at the front: 42161 yields 1, b, 4, a and ends as "0xa4b1".
    do {
        out.insert(out.begin(), digits[v & 0x0f]);
        v >>= 4;
    } while (v != 0);
    return "0x" + out;
}

Keccak256::Digest keccakText(std::string_view text) {
    return Keccak256::hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Gives the first member with this name. The reference points into the object passed in, so that
// object must outlive its use.
const JSONValue& member(const JSONValue& object, std::string_view key) {
    if (object.kind() != JSONValue::Kind::object) {
        throw JSONError::typeMismatch("an object", object);
    }
    for (const auto& m : object.object()) {
        if (m.first == key) return m.second;
    }
    throw JSONError::keyNotFound(key);
}

std::string readString(const JSONValue& object, std::string_view key) {
    const JSONValue& v = member(object, key);
    const auto s = v.string();
    if (!s) throw JSONError::typeMismatch("a string", v);
    return std::string(*s);
}

std::uint64_t readUnsigned(const JSONValue& object, std::string_view key) {
    const JSONValue& v = member(object, key);
    // The kind is tested before int64() is dereferenced below.
    if (v.kind() != JSONValue::Kind::integer) throw JSONError::typeMismatch("an unsigned integer", v);
    const std::int64_t i = *v.int64();
    // The sign has to be tested before the cast, which would turn -1 into 18446744073709551615.
    if (i < 0) throw JSONError::dataCorrupted("The member " + std::string(key) + " must not be negative");
    return static_cast<std::uint64_t>(i);
}

} // namespace

std::string SessionApproval::agentName() const {
    // A revocation carries the bare name, so validUntil has no influence on what is signed for it.
    if (revoking) return std::string(name);
    // Appended to one string of known capacity: GCC 12 takes the temporaries of a chain of + on a
    // literal for overflows of their inline buffers (-Warray-bounds), which they are not.
    constexpr std::string_view separator = " valid_until ";
    const std::string until = std::to_string(validUntil);
    std::string text;
    text.reserve(name.size() + separator.size() + until.size());
    text.append(name).append(separator).append(until);
    return text;
}

WireValue SessionApproval::action() const {
    // The chain id travels here as hexadecimal text, while the typed data carries the same number
    // as an integer.
    return WireValue::map({
        {"type", WireValue::string("approveAgent")},
        {"veltraneChain", WireValue::string(chainName(environment))},
        {"signatureChainId", WireValue::string(lowerHexNumber(chainID))},
        {"agentAddress", WireValue::string(agentAddress)},
        {"agentName", WireValue::string(agentName())},
        {"nonce", WireValue::uint(nonce)},
    });
}

JSONValue SessionApproval::typedData() const {
    // Checked before the casts below, which would otherwise show the wallet a negative number for
    // 2^63 and above.
    if (chainID >= kSignedLimit || nonce >= kSignedLimit) {
        throw WalletError::invalid("Invalid session approval");
    }
    using typeddata::field;
    // The four fields under the primary type, their order and their types must agree with the type
    // string hashed in digest(); a difference on one side gives a signature that recovers to
    // another address.
    return JSONValue(JSONValue::Object{
        {"domain", typeddata::domain("VeltraneSignTransaction", JSONValue(static_cast<std::int64_t>(chainID)))},
        {"types", JSONValue(JSONValue::Object{
                      {"EIP712Domain", typeddata::domainType()},
                      {"VeltraneTransaction:ApproveAgent",
                       JSONValue(JSONValue::Array{field("veltraneChain", "string"), field("agentAddress", "address"),
                                                  field("agentName", "string"), field("nonce", "uint64")})},
                  })},
        {"primaryType", JSONValue("VeltraneTransaction:ApproveAgent")},
        {"message", JSONValue(JSONValue::Object{
                        {"veltraneChain", JSONValue(chainName(environment))},
                        {"agentAddress", JSONValue(agentAddress)},
                        {"agentName", JSONValue(agentName())},
                        {"nonce", JSONValue(static_cast<std::int64_t>(nonce))},
                    })},
    });
}

EthereumSigning::Word SessionApproval::digest() const {
    // The type text is constant, so it is hashed on the first call only and reused afterwards.
    static const Keccak256::Digest typeHash = keccakText(
        "VeltraneTransaction:ApproveAgent(string veltraneChain,address agentAddress,string agentName,uint64 nonce)");
    // Five words of 32 bytes: the type hash, then the four members in the order of the type
    // string. EIP-712 puts text in as its hash, and an address or a number as a padded word. The
    // array starts uninitialised and is hashed whole, so each word must be written.
    std::uint8_t data[160];
    std::memcpy(data, typeHash.data(), 32);
    // The temporary digest lives until the end of the full expression, so its pointer stays valid
    // for the copy.
    std::memcpy(data + 32, keccakText(chainName(environment)).data(), 32);
    std::memcpy(data + 64, EthereumSigning::addressWord(agentAddress).data(), 32);
    std::memcpy(data + 96, keccakText(agentName()).data(), 32);
    std::memcpy(data + 128, EthereumSigning::word(nonce).data(), 32);
    return EthereumSigning::typedDataDigest(EthereumSigning::domain("VeltraneSignTransaction", chainID),
                                            Keccak256::hash(data));
}

std::string SessionApproval::request(const WalletSignature& signature) const {
    const EthereumSigning::Word d = digest();
    // The comparison is exact, so owner must be held in the same text form that recover returns.
    if (EthereumSigning::recover(signature, d) != owner) {
        throw WalletError::invalid("Signature does not match the connected wallet");
    }
    // The nonce appears both inside the action and beside it; both come from the same field and
    // therefore agree.
    return WireValue::map({
                              {"action", action()},
                              {"nonce", WireValue::uint(nonce)},
                              {"signature", signature.wire()},
                          })
        .jsonData();
}

// The member names are the ones fromJSON looks up, so a name changed on one side alone makes
// reading fail with keyNotFound.
JSONValue SessionApproval::toJSON() const {
    return JSONValue(JSONValue::Object{
        {"id", JSONValue(uuidText(id))},
        {"owner", JSONValue(owner)},
        {"agentAddress", JSONValue(agentAddress)},
        {"validUntil", JSONValue(validUntil)},
        {"chainID", JSONValue(chainID)},
        {"nonce", JSONValue(nonce)},
        {"environment", veltrane::toJSON(environment)},
        {"createdAt", JSONValue(createdAt)},
        {"revoking", JSONValue(revoking)},
    });
}

// Members are looked up by name, so their order in the text does not matter and extra ones are
// ignored. Both addresses are taken as plain text here; their form is not examined.
SessionApproval SessionApproval::fromJSON(const JSONValue& value) {
    SessionApproval a;
    const std::string idText = readString(value, "id");
    const auto id = parseUUIDText(idText);
    if (!id) throw JSONError::dataCorrupted("The member id is not an identifier");
    a.id = *id;
    a.owner = readString(value, "owner");
    a.agentAddress = readString(value, "agentAddress");
    a.validUntil = readUnsigned(value, "validUntil");
    a.chainID = readUnsigned(value, "chainID");
    a.nonce = readUnsigned(value, "nonce");
    a.environment = member(value, "environment").decode<NetworkEnvironment>();
    a.createdAt = readUnsigned(value, "createdAt");
    const JSONValue& revoking = member(value, "revoking");
    // Tests for the presence of a boolean, so false is accepted as a value.
    if (!revoking.bool_()) throw JSONError::typeMismatch("a boolean", revoking);
    a.revoking = *revoking.bool_();
    return a;
}

} // namespace veltrane

/*
 * Hashes a venue action together with its nonce, optional vault and optional expiry, wraps the
 * hash in the document a wallet signs, and writes the request body that carries the signature. The
 * hash covers the MessagePack form of the action while the body carries its JSON form, so both
 * must come from the same action. Nonce and expiry must likewise be the same in the signing step
 * and in the body.
 */
#include "VeltraneCore/signing/SigningPayload.h"

#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/TypedDataJSON.h"
#include "VeltraneCore/support/APIError.h"

namespace veltrane::SigningPayload {

EthereumSigning::Word actionHash(const WireValue& action, std::uint64_t nonce,
                                 std::optional<std::string_view> vaultAddress,
                                 std::optional<std::uint64_t> expiresAfter) {
    return actionHashOfMessagePack(action.messagePack(), nonce, vaultAddress, expiresAfter);
}

EthereumSigning::Word actionHashOfMessagePack(std::span<const std::uint8_t> messagePack, std::uint64_t nonce,
                                              std::optional<std::string_view> vaultAddress,
                                              std::optional<std::uint64_t> expiresAfter) {
    Bytes data;
    // The tail is at most 38 bytes: 8 for the nonce, 1 + 20 for the vault and 1 + 8 for the
    // expiry.
    data.reserve(messagePack.size() + 38);
    data.insert(data.end(), messagePack.begin(), messagePack.end());
    // Writes the highest byte first, whatever the byte order of the machine: 258 becomes six zero
    // bytes, then 01 and 02.
    const auto appendBigEndian = [&data](std::uint64_t v) {
        for (int shift = 56; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    appendBigEndian(nonce);
    if (vaultAddress) {
        std::optional<Bytes> vault;
        // The text form is checked before decoding, so a wrong form and a failed decoding both end
        // in the same error below.
        if (EthereumSigning::isAddressText(*vaultAddress)) {
            vault = bytesFromHex(*vaultAddress);
        }
        if (!vault || vault->size() != 20) {
            throw APIError::malformed("Invalid vault address");
        }
        data.push_back(0x01);
        data.insert(data.end(), vault->begin(), vault->end());
    } else {
        data.push_back(0x00);
    }
    // Without an expiry nothing is appended, not even the marker. An expiry of 0 still adds nine
    // zero bytes and so gives a different hash.
    if (expiresAfter) {
        data.push_back(0x00);
        appendBigEndian(*expiresAfter);
    }
    return Keccak256::hash(data);
}

JSONValue typedData(const WireValue& action, std::uint64_t nonce, NetworkEnvironment environment,
                    std::optional<std::string_view> vaultAddress, std::optional<std::uint64_t> expiresAfter) {
    const EthereumSigning::Word hash = actionHash(action, nonce, vaultAddress, expiresAfter);
    using typeddata::field;
    // The domain is the same on both networks; only the source letter in the message tells them
    // apart, so a signature for one does not fit the other.
    return JSONValue(JSONValue::Object{
        {"domain", typeddata::domain("Exchange", JSONValue(1337))},
        {"types", JSONValue(JSONValue::Object{
                      {"EIP712Domain", typeddata::domainType()},
                      {"Agent", JSONValue(JSONValue::Array{field("source", "string"), field("connectionId", "bytes32")})},
                  })},
        {"primaryType", JSONValue("Agent")},
        {"message", JSONValue(JSONValue::Object{
                        {"source", JSONValue(environment == NetworkEnvironment::mainnet ? "a" : "b")},
                        {"connectionId", JSONValue(hex(hash))},
                    })},
    });
}

std::string request(const WireValue& action, const WalletSignature& signature, std::uint64_t nonce,
                    std::uint64_t expiresAfter) {
    return requestWithActionJSON(action.jsonData(), signature, nonce, expiresAfter);
}

// The action text is copied in without being parsed, so the caller must pass one complete JSON
// value that matches the action that was hashed.
std::string requestWithActionJSON(std::string_view actionJSON, const WalletSignature& signature, std::uint64_t nonce,
                                  std::uint64_t expiresAfter) {
    // The same text as the jsonData() of the four-entry map, written without copying the action tree.
    std::string body;
    body.reserve(actionJSON.size() + 240);
    body += "{\"action\":";
    body += actionJSON;
    body += ",\"nonce\":";
    body += std::to_string(nonce);
    body += ",\"signature\":";
    body += signature.wire().jsonData();
    body += ",\"expiresAfter\":";
    body += std::to_string(expiresAfter);
    body += '}';
    return body;
}

} // namespace veltrane::SigningPayload

/*
 * Turns a 32-byte seed into a signed three-part token and checks such tokens without any stored
 * key. `token` derives the public key from the seed, names it as issuer through `didKey`, and
 * signs the two encoded parts. `verify` goes the other way: it splits and decodes the text,
 * recovers the key from the issuer with `publicKeyOfDidKey` and tests the signature against it. No
 * state is kept between calls, and unusable input to the decoders gives nothing.
 */
#include "VeltraneCore/walletconnect/RelayAuth.h"

#include <algorithm>

#include "VeltraneCore/support/Base58.h"
#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane::RelayAuth {

namespace {

// The closing "z" is the multibase mark for Base58, not a digit, so it is cut off with the prefix
// before decoding.
constexpr std::string_view kDidPrefix = "did:key:z";
constexpr std::uint8_t kEd25519Codec[2] = {0xed, 0x01};
constexpr std::size_t kMaximumTokenText = 4096;

// Shares the text's memory, so the text must outlive the span; a temporary lasts to the end of the
// full expression.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view textOf(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Base58 (Bitcoin alphabet) to bytes; the inputs here are short, so the quadratic method is fine.
std::optional<Bytes> base58Bytes(std::string_view text) {
    // The 34 bytes of a key with its prefix take at most 47 digits, so 64 leaves room while
    // bounding the quadratic loop.
    if (text.empty() || text.size() > 64) return std::nullopt;
    Bytes number;  // big-endian
    for (const char c : text) {
        const auto at = Base58::kAlphabet.find(c);
        if (at == std::string_view::npos) return std::nullopt;
        unsigned carry = static_cast<unsigned>(at);
        // Multiplies the number by 58 and adds the digit, lowest byte first. For "21" the digits
        // are 1 and 0: the number becomes 1, then 1 * 58 + 0 = 58, the single byte 0x3a.
        for (auto it = number.rbegin(); it != number.rend(); ++it) {
            carry += 58u * *it;
            *it = static_cast<std::uint8_t>(carry & 0xff);
            carry >>= 8;
        }
        while (carry > 0) {
            number.insert(number.begin(), static_cast<std::uint8_t>(carry & 0xff));
            carry >>= 8;
        }
    }
    // Leading "1" digits are zeros and add nothing in the loop above, yet each stands for one zero
    // byte: "121" gives 00 3a.
    const auto zeros = static_cast<std::size_t>(std::find_if(text.begin(), text.end(), [](char c) { return c != '1'; }) -
                                                text.begin());
    number.insert(number.begin(), zeros, 0);
    return number;
}

} // namespace

std::string didKey(std::span<const std::uint8_t, 32> publicKey) {
    Bytes prefixed(2 + publicKey.size());
    prefixed[0] = kEd25519Codec[0];
    prefixed[1] = kEd25519Codec[1];
    std::copy(publicKey.begin(), publicKey.end(), prefixed.begin() + 2);
    return std::string(kDidPrefix) + Base58::encode(prefixed);
}

std::optional<WalletConnectKeys::PublicKey> publicKeyOfDidKey(std::string_view text) {
    if (!text.starts_with(kDidPrefix)) return std::nullopt;
    const std::optional<Bytes> bytes = base58Bytes(text.substr(kDidPrefix.size()));
    // The length is tested first, which makes the two index reads and the 32-byte copy below
    // valid.
    if (!bytes || bytes->size() != 34 || (*bytes)[0] != kEd25519Codec[0] || (*bytes)[1] != kEd25519Codec[1]) {
        return std::nullopt;
    }
    WalletConnectKeys::PublicKey key{};
    std::copy(bytes->begin() + 2, bytes->end(), key.begin());
    return key;
}

std::string base64URL(std::span<const std::uint8_t> bytes) {
    std::string text = base64(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

std::optional<Bytes> bytesFromBase64URL(std::string_view text) {
    // Four characters carry three bytes, so one left over holds only 6 bits, less than a byte.
    // Remainders of 2 and 3 get two and one "=" below.
    if (text.size() % 4 == 1) return std::nullopt;
    std::string standard;
    standard.reserve(text.size() + 2);
    for (const char c : text) {
        if (c == '+' || c == '/' || c == '=') return std::nullopt;
        standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
    }
    while (standard.size() % 4 != 0) standard.push_back('=');
    return bytesFromBase64(standard);
}

std::string token(const LockedBytes& seed, std::string_view subject, std::string_view audience,
                  std::int64_t issuedAtSeconds, std::int64_t ttlSeconds) {
    const auto publicKey = WalletConnectKeys::ed25519PublicKey(seed);
    const JSONValue header(JSONValue::Object{{"alg", JSONValue("EdDSA")}, {"typ", JSONValue("JWT")}});
    const JSONValue claims(JSONValue::Object{{"iss", JSONValue(didKey(publicKey))},
                                            {"sub", JSONValue(subject)},
                                            {"aud", JSONValue(audience)},
                                            {"iat", JSONValue(issuedAtSeconds)},
                                            {"exp", JSONValue(issuedAtSeconds + ttlSeconds)}});
    // The signature covers these exact encoded characters, so they are sent as signed and never
    // written anew.
    std::string signingInput = base64URL(bytesOf(header.write())) + "." + base64URL(bytesOf(claims.write()));
    const auto signature = WalletConnectKeys::ed25519Sign(seed, bytesOf(signingInput));
    return signingInput + "." + base64URL(signature);
}

std::optional<std::string> verify(std::string_view token, std::string_view audience, std::int64_t nowSeconds) {
    if (token.size() > kMaximumTokenText) return std::nullopt;
    const auto firstDot = token.find('.');
    if (firstDot == std::string_view::npos) return std::nullopt;
    const auto secondDot = token.find('.', firstDot + 1);
    // Exactly two dots are accepted: "a.b.c" passes, "a.b" and "a.b.c.d" do not.
    if (secondDot == std::string_view::npos || token.find('.', secondDot + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const auto header = bytesFromBase64URL(token.substr(0, firstDot));
    const auto claims = bytesFromBase64URL(token.substr(firstDot + 1, secondDot - firstDot - 1));
    const auto signature = bytesFromBase64URL(token.substr(secondDot + 1));
    if (!header || !claims || !signature) return std::nullopt;
    try {
        const JSONValue headerValue = JSONValue::parse(textOf(*header));
        const JSONValue claimsValue = JSONValue::parse(textOf(*claims));
        if (json::optionalString(headerValue, "alg") != "EdDSA") return std::nullopt;
        const std::string issuer = json::requireString(claimsValue, "iss");
        if (json::requireString(claimsValue, "aud") != audience) return std::nullopt;
        // The expiry second itself is already too late: issued at 1000 with a ttl of 60, a token
        // passes at 1059 and fails at 1060.
        if (json::requireInt64(claimsValue, "exp") <= nowSeconds) return std::nullopt;
        const auto key = publicKeyOfDidKey(issuer);
        // Checks the received characters up to the second dot, since JSON written again could
        // differ in order or spacing.
        if (!key || !WalletConnectKeys::ed25519Verify(*key, bytesOf(token.substr(0, secondDot)), *signature)) {
            return std::nullopt;
        }
        return issuer;
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

} // namespace veltrane::RelayAuth

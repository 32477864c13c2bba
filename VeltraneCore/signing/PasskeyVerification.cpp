/*
 * Checks WebAuthn passkey registrations and sign-ins, and throws when something does not match.
 * registration() checks the client data, decodes the attestation with a small CBOR reader and
 * returns the credential ID, an uncompressed P-256 key and the counter. assertion() takes such a
 * key and the previous counter, repeats the client and authenticator checks, and then verifies the
 * signature. Nothing is stored here, so the caller has to keep the key and the latest counter
 * between calls. Many steps index into the authenticator data and rely on verifyAuthenticator()
 * having checked its length first.
 */
#include "VeltraneCore/signing/PasskeyVerification.h"

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/support/P256.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Unicode.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

namespace veltrane {

namespace {

[[noreturn]] void malformed() { throw WalletError::invalid("Malformed passkey data"); }

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> digest{};
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

bool equalBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    // The four-iterator form also compares lengths, so a prefix does not count as equal.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Bits of the flags byte at offset 32 of the authenticator data. verifyAuthenticator() tests all
// of them but the last, which tells verifyExtensions() whether an extension map follows.
constexpr std::uint8_t flagUP = 0x01;
constexpr std::uint8_t flagUV = 0x04;
constexpr std::uint8_t flagBE = 0x08;
constexpr std::uint8_t flagBS = 0x10;
constexpr std::uint8_t flagAT = 0x40;
constexpr std::uint8_t flagED = 0x80;

void verifyClient(std::span<const std::uint8_t> clientData, std::span<const std::uint8_t> challenge,
                  std::string_view expectedType) {
    // Sizes are limited before the JSON is parsed, so oversized client data never reaches the
    // parser.
    if (challenge.size() < 32 || challenge.size() > 256 || clientData.size() > 16384) {
        throw WalletError::invalid("Invalid passkey challenge");
    }
    const auto json = JSONValue::parse(std::string_view(reinterpret_cast<const char*>(clientData.data()), clientData.size()));
    if (json.kind() != JSONValue::Kind::object) throw JSONError::typeMismatch("object", json);
    auto requiredText = [&json](std::string_view key) -> std::string_view {
        const auto& member = json[key];
        // A member that is null is reported as missing, not as a wrong type.
        if (member.isNull()) throw JSONError::keyNotFound(key);
        const auto text = member.string();
        if (!text) throw JSONError::typeMismatch("string", member);
        return *text;
    };
    const auto type = requiredText("type");
    const auto clientChallenge = requiredText("challenge");
    const auto origin = requiredText("origin");
    const auto& crossOrigin = json["crossOrigin"];
    // crossOrigin may be absent or null, but any other value must be a boolean; the comparison
    // below then refuses true.
    if (!crossOrigin.isNull() && !crossOrigin.bool_()) throw JSONError::typeMismatch("boolean", crossOrigin);
    // Searches by name so that topOrigin counts as present even when its value is null.
    const bool topOriginPresent = std::any_of(json.object().begin(), json.object().end(),
                                              [](const auto& member) { return member.first == "topOrigin"; });
    // The raw challenge is encoded and compared as text, so client data with padding or the
    // ordinary base64 alphabet does not match. The origin must be equal in full: another port, a
    // subdomain or a trailing slash is refused.
    if (type != expectedType || clientChallenge != PasskeyVerification::base64URL(challenge) ||
        origin != "https://" + std::string(PasskeyVerification::relyingParty) || crossOrigin.bool_() == true ||
        topOriginPresent) {
        throw WalletError::invalid("Passkey challenge or website did not match");
    }
}

std::uint32_t verifyAuthenticator(std::span<const std::uint8_t> data, bool registering) {
    const auto rpHash = sha256(std::span(reinterpret_cast<const std::uint8_t*>(PasskeyVerification::relyingParty.data()),
                                         PasskeyVerification::relyingParty.size()));
    // 37 bytes are the 32-byte hash, one flags byte and a four-byte counter. The length test
    // stands first so that first(32) and the indexing below stay in range.
    if (data.size() < 37 || data.size() > 65536 || !equalBytes(data.first(32), rpHash)) {
        throw WalletError::invalid("Passkey website did not match");
    }
    const std::uint8_t flags = data[32];
    const bool attested = (flags & flagAT) != 0;
    // UP and UV must both be set, and BS is refused without BE. AT must be set when registering
    // and clear when signing in, so data made for one purpose fails for the other.
    if ((flags & flagUP) == 0 || (flags & flagUV) == 0 || ((flags & flagBS) != 0 && (flags & flagBE) == 0) ||
        attested != registering) {
        throw WalletError::invalid("Passkey requires verified user presence");
    }
    // The counter is stored highest byte first: 00 00 01 02 gives 258. Widening to 32 bits before
    // shifting keeps a high first byte out of the sign bit of an int.
    return (std::uint32_t(data[33]) << 24) | (std::uint32_t(data[34]) << 16) | (std::uint32_t(data[35]) << 8) |
           std::uint32_t(data[36]);
}

// The reader must already stand where extensions would begin: after the public key when
// registering, at offset 37 when signing in.
void verifyExtensions(std::span<const std::uint8_t> authenticator, PasskeyCBORReader& reader) {
    if ((authenticator[32] & flagED) != 0) {
        const auto extensions = reader.read();
        // The extensions only have to form a map; their contents are not examined.
        if (!std::holds_alternative<std::map<PasskeyCBORKey, PasskeyCBORValue>>(extensions.value)) {
            throw WalletError::invalid("Invalid passkey extensions");
        }
    }
    // Applies with and without extensions: if the flag is clear, even one remaining byte is
    // refused.
    if (!reader.atEnd()) throw WalletError::invalid("Unexpected passkey data");
}

// The P-256 point in uncompressed form, refused when it is not on the curve.
P256PublicKey p256Key(std::span<const std::uint8_t> point) {
    auto key = P256PublicKey::fromX963(point);
    if (!key) throw WalletError::invalid("Invalid passkey public key");
    return *key;
}

} // namespace

// ---- CBOR ----

std::uint8_t PasskeyCBORReader::next() {
    if (bytes_.size() > maximumBytes || offset_ >= bytes_.size()) malformed();
    return bytes_[offset_++];
}

std::span<const std::uint8_t> PasskeyCBORReader::take(std::uint64_t count) {
    // Comparing with the bytes left avoids adding count to the offset, which could overflow for a
    // huge declared length. The subtraction cannot wrap, because offset_ never passes the end.
    if (bytes_.size() > maximumBytes || count > bytes_.size() - offset_) malformed();
    // This is a view into the reader's input, so read() copies the bytes into the value it
    // returns.
    const auto out = bytes_.subspan(offset_, static_cast<std::size_t>(count));
    offset_ += static_cast<std::size_t>(count);
    return out;
}

// Decodes one item and calls itself for array elements, map keys and map values. The depth limit
// keeps nested input from exhausting the stack.
PasskeyCBORValue PasskeyCBORReader::read(int depth) {
    if (depth > maximumDepth) malformed();
    const std::uint8_t initial = next();
    // The top three bits give the kind and the low five the argument or its width. 0x58 is kind 2
    // with 24, a byte string whose length is in the next byte.
    const int major = initial >> 5;
    const int info = initial & 0x1F;
    // Among the simple values only false, true and null are accepted; floating-point numbers end
    // in malformed().
    if (major == 7) {
        if (info == 20) return {false};
        if (info == 21) return {true};
        if (info == 22) return {PasskeyCBORNull{}};
        malformed();
    }
    std::uint64_t argument = 0;
    if (info < 24) {
        argument = static_cast<std::uint64_t>(info);
    } else if (info <= 27) {
        // Info 24 to 27 means 1, 2, 4 or 8 bytes, highest first. The bytes 19 01 00 give width 2
        // and the argument 256.
        const auto width = std::size_t{1} << (info - 24);
        for (auto byte : take(width)) argument = (argument << 8) | byte;
    } else {
        // Info 28 to 31 lands here, which includes CBOR's indefinite lengths.
        malformed();
    }
    // Keeps the casts to a signed integer below in range. The largest argument left, 2^63 - 1,
    // still fits as a negative number: -1 minus it is exactly the lowest 64-bit value.
    if (argument >= (std::uint64_t{1} << 63)) malformed();
    switch (major) {
    case 0:
        return {static_cast<std::int64_t>(argument)};
    case 1:
        // CBOR stores a negative number n as -1 - n, so an argument of 6 reads as -7, the
        // algorithm number that registration() looks for.
        return {-1 - static_cast<std::int64_t>(argument)};
    case 2: {
        const auto bytes = take(argument);
        return {Bytes(bytes.begin(), bytes.end())};
    }
    case 3: {
        const auto bytes = take(argument);
        std::string text(bytes.begin(), bytes.end());
        if (!isValidUTF8(text)) malformed();
        return {std::move(text)};
    }
    case 4: {
        if (argument > maximumElements) malformed();
        std::vector<PasskeyCBORValue> elements;
        // Nothing is reserved from the declared count, so memory grows only with elements that
        // were really decoded.
        for (std::uint64_t i = 0; i < argument; ++i) elements.push_back(read(depth + 1));
        return {std::move(elements)};
    }
    case 5: {
        if (argument > maximumElements) malformed();
        std::map<PasskeyCBORKey, PasskeyCBORValue> entries;
        for (std::uint64_t i = 0; i < argument; ++i) {
            auto key = read(depth + 1);
            PasskeyCBORKey mapKey;
            // Keys may be integers, as in the public key map, or text, as in the attestation;
            // other kinds are refused.
            if (auto* integer = std::get_if<std::int64_t>(&key.value)) {
                mapKey = *integer;
            } else if (auto* text = std::get_if<std::string>(&key.value)) {
                mapKey = std::move(*text);
            } else {
                malformed();
            }
            // Without this check emplace would silently keep the first of two equal keys, and the
            // input would have two possible readings.
            if (entries.contains(mapKey)) malformed();
            auto value = read(depth + 1);
            entries.emplace(std::move(mapKey), std::move(value));
        }
        return {std::move(entries)};
    }
    default:  // tags
        malformed();
    }
}

// ---- verification ----

namespace PasskeyVerification {

std::string base64URL(std::span<const std::uint8_t> bytes) {
    std::string text = base64(bytes);
    std::string out;
    out.reserve(text.size());
    // Swaps the two characters that differ in the URL alphabet and drops the padding. The bytes FB
    // FF encode as "+/8=" and come out as "-_8".
    for (char c : text) {
        if (c == '+') out += '-';
        else if (c == '/') out += '_';
        else if (c != '=') out += c;
    }
    return out;
}

PasskeyRegistration registration(std::span<const std::uint8_t> attestation, std::span<const std::uint8_t> clientData,
                                 std::span<const std::uint8_t> challenge, std::span<const std::uint8_t> credentialID) {
    verifyClient(clientData, challenge, "webauthn.create");
    PasskeyCBORReader reader(attestation);
    const auto object = reader.read();
    using Map = std::map<PasskeyCBORKey, PasskeyCBORValue>;
    // Null when the top-level item is not a map. The member lambda dereferences this pointer, so
    // each lookup below tests it first.
    const auto* map = std::get_if<Map>(&object.value);
    auto member = [map](const char* key) -> const PasskeyCBORValue* {
        const auto it = map->find(PasskeyCBORKey(std::string(key)));
        return it == map->end() ? nullptr : &it->second;
    };
    const PasskeyCBORValue* format = map ? member("fmt") : nullptr;
    const PasskeyCBORValue* statement = map ? member("attStmt") : nullptr;
    const PasskeyCBORValue* data = map ? member("authData") : nullptr;
    const auto* formatText = format ? std::get_if<std::string>(&format->value) : nullptr;
    const auto* statementMap = statement ? std::get_if<Map>(&statement->value) : nullptr;
    const auto* authenticator = data ? std::get_if<Bytes>(&data->value) : nullptr;
    // Only the "none" format with an empty statement is accepted, so there is no attestation
    // signature to verify. More than 54 bytes are required because the credential length is read
    // at offsets 53 and 54.
    if (!map || !reader.atEnd() || !formatText || *formatText != "none" || !statementMap || !statementMap->empty() ||
        !authenticator || authenticator->size() <= 54) {
        throw WalletError::invalid("Unsupported passkey registration");
    }
    const std::span<const std::uint8_t> auth(*authenticator);
    const auto counter = verifyAuthenticator(auth, true);
    // The ID length is a two-byte number, highest byte first, and the ID starts at 55. With a
    // length of 32 the ID covers 55 to 86 and the key starts at 87.
    const std::size_t length = (std::size_t(auth[53]) << 8) | auth[54];
    // The >= leaves at least one byte for the key and keeps both subspan calls in range.
    if (length < 1 || length > 1024 || 55 + length >= auth.size() || !equalBytes(auth.subspan(55, length), credentialID)) {
        throw WalletError::invalid("Passkey credential does not match the registration");
    }
    PasskeyCBORReader keyReader(auth.subspan(55 + length));
    const auto cose = keyReader.read();
    const auto* key = std::get_if<Map>(&cose.value);
    // A missing label and a value of another type both give nullopt, which differs from any
    // expected number and so fails the test below.
    auto integerAt = [key](std::int64_t label) -> std::optional<std::int64_t> {
        const auto it = key->find(PasskeyCBORKey(label));
        if (it == key->end()) return std::nullopt;
        const auto* value = std::get_if<std::int64_t>(&it->second.value);
        return value ? std::optional(*value) : std::nullopt;
    };
    auto coordinate = [key](std::int64_t label) -> const Bytes* {
        const auto it = key->find(PasskeyCBORKey(label));
        if (it == key->end()) return nullptr;
        const auto* value = std::get_if<Bytes>(&it->second.value);
        return value && value->size() == 32 ? value : nullptr;
    };
    const Bytes* x = key ? coordinate(-2) : nullptr;
    const Bytes* y = key ? coordinate(-3) : nullptr;
    // In COSE terms this asks for an elliptic curve key (1 is 2), ES256 (3 is -7) and the curve
    // P-256 (-1 is 1), with 32-byte coordinates under -2 and -3.
    if (!key || integerAt(1) != 2 || integerAt(3) != -7 || integerAt(-1) != 1 || !x || !y) {
        throw WalletError::invalid("Unsupported passkey public key");
    }
    // Goes on with the same reader, which now stands just past the key.
    verifyExtensions(auth, keyReader);
    // The prefix 0x04 marks an uncompressed point, 65 bytes in all. The key is parsed once before
    // returning, so a point off the curve is refused now and not at the first sign-in.
    Bytes publicKey{0x04};
    publicKey.insert(publicKey.end(), x->begin(), x->end());
    publicKey.insert(publicKey.end(), y->begin(), y->end());
    (void)p256Key(publicKey);
    return PasskeyRegistration{Bytes(credentialID.begin(), credentialID.end()), std::move(publicKey), counter};
}

std::uint32_t assertion(std::span<const std::uint8_t> authenticator, std::span<const std::uint8_t> clientData,
                        std::span<const std::uint8_t> signature, std::span<const std::uint8_t> challenge,
                        std::span<const std::uint8_t> credentialID, std::span<const std::uint8_t> expectedCredentialID,
                        std::span<const std::uint8_t> userID, std::span<const std::uint8_t> expectedUserID,
                        std::span<const std::uint8_t> publicKey, std::uint32_t previousCounter) {
    // Compares identities before any parsing; an empty credential ID is refused even if the
    // expected one is empty too.
    if (credentialID.empty() || !equalBytes(credentialID, expectedCredentialID) || !equalBytes(userID, expectedUserID)) {
        throw WalletError::invalid("The selected passkey belongs to a different wallet");
    }
    verifyClient(clientData, challenge, "webauthn.get");
    const auto counter = verifyAuthenticator(authenticator, false);
    // The counter must strictly grow, except that zero after zero passes for authenticators that
    // do not count. After 5, a 6 is accepted, while 5 and 0 are refused.
    if (!(counter > previousCounter || (counter == 0 && previousCounter == 0))) {
        throw WalletError::invalid("Passkey verification counter did not advance");
    }
    PasskeyCBORReader reader(authenticator.subspan(37));
    verifyExtensions(authenticator, reader);
    const auto key = p256Key(publicKey);
    // d2i_ECDSA_SIG moves the pointer it is given, hence the separate copy. The parsed object only
    // shows that the signature has the right structure and is freed at once; verification uses the
    // original bytes.
    const std::uint8_t* der = signature.data();
    ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(signature.size()));
    if (!parsed) throw WalletError::invalid("Invalid passkey signature");
    ECDSA_SIG_free(parsed);
    // The signed message is the authenticator data followed by the SHA-256 of the client data, in
    // that order. This ties the challenge and origin checked above to the signature.
    Bytes message(authenticator.begin(), authenticator.end());
    const auto clientHash = sha256(clientData);
    message.insert(message.end(), clientHash.begin(), clientHash.end());
    if (!key.verifiesDER(signature, message)) throw WalletError::invalid("Passkey signature verification failed");
    // Reached only after the signature has been verified. The caller should pass this value as
    // previousCounter next time.
    return counter;
}

} // namespace PasskeyVerification

} // namespace veltrane

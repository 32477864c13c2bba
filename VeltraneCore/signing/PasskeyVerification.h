#pragma once

// Verifies passkeys (WebAuthn credentials with ES256 keys) made or used for the application's own web
// domain, on this machine: the CBOR structures are read here, the relying party, origin, challenge and
// flags compared, the P-256 key of a new credential extracted, ES256 signatures verified with OpenSSL
// and the signature counter required to advance. Keeps no state: the caller stores the registration and
// hands its key and counter back for every assertion.

#include "VeltraneCore/support/Bytes.h"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace veltrane {

struct PasskeyRegistration {
    Bytes credentialID;
    Bytes publicKey;  // 0x04 | x | y
    std::uint32_t signatureCounter = 0;

    bool operator==(const PasskeyRegistration&) const = default;
};

// The subset of CBOR that passkeys use: definite lengths, integers, byte and text strings, arrays,
// maps with integer or text keys, booleans and null. Floats, tags, undefined, other simple values and
// indefinite lengths are refused.
struct PasskeyCBORValue;
using PasskeyCBORKey = std::variant<std::int64_t, std::string>;
struct PasskeyCBORNull {
    bool operator==(const PasskeyCBORNull&) const = default;
};
struct PasskeyCBORValue {
    std::variant<std::int64_t, Bytes, std::string, std::map<PasskeyCBORKey, PasskeyCBORValue>,
                 std::vector<PasskeyCBORValue>, bool, PasskeyCBORNull>
        value;
    bool operator==(const PasskeyCBORValue&) const = default;
};

class PasskeyCBORReader {
public:
    static constexpr std::size_t maximumBytes = 65536;
    static constexpr int maximumDepth = 11;
    static constexpr std::size_t maximumElements = 128;

    explicit PasskeyCBORReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Reads the next value; throws WalletError::invalid("Malformed passkey data").
    PasskeyCBORValue read(int depth = 0);
    bool atEnd() const noexcept { return offset_ == bytes_.size(); }

private:
    std::uint8_t next();
    std::span<const std::uint8_t> take(std::uint64_t count);

    std::span<const std::uint8_t> bytes_;
    std::size_t offset_ = 0;
};

namespace PasskeyVerification {

// The application's web domain; the only origin accepted is "https://" followed by it.
inline constexpr std::string_view relyingParty = "veltranex.app";

// Checks a registration with attestation format "none" and gives the new credential.
PasskeyRegistration registration(std::span<const std::uint8_t> attestation, std::span<const std::uint8_t> clientData,
                                 std::span<const std::uint8_t> challenge, std::span<const std::uint8_t> credentialID);

// Checks an assertion against the stored key and counter and gives the new counter.
std::uint32_t assertion(std::span<const std::uint8_t> authenticator, std::span<const std::uint8_t> clientData,
                        std::span<const std::uint8_t> signature, std::span<const std::uint8_t> challenge,
                        std::span<const std::uint8_t> credentialID, std::span<const std::uint8_t> expectedCredentialID,
                        std::span<const std::uint8_t> userID, std::span<const std::uint8_t> expectedUserID,
                        std::span<const std::uint8_t> publicKey, std::uint32_t previousCounter);

// URL-safe base64 without padding, the form a challenge takes in client data.
std::string base64URL(std::span<const std::uint8_t> bytes);

} // namespace PasskeyVerification

} // namespace veltrane

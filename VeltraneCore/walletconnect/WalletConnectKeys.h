#pragma once

// The key agreement and hashing of the WalletConnect protocol, through OpenSSL: X25519 key pairs, the
// symmetric key two parties derive (HKDF-SHA256 over the X25519 shared secret, no salt, no info), a
// topic (the lower-case hex SHA-256 of a symmetric key) and the relay's Ed25519 client key. Secret keys
// are 32 bytes in LockedBytes; OpenSSL's own copies are cleared when its key objects are freed.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "VeltraneCore/signing/LockedBytes.h"
#include "VeltraneCore/support/Error.h"

namespace veltrane {

// A key operation of the protocol failed inside the crypto library (never a peer's input: that is
// refused by the envelope and message readers). The text carries no key material.
class WalletConnectKeyError final : public Error {
public:
    enum class Case { cryptoFailed };

    WalletConnectKeyError() : Error("WalletConnect encryption failed") {}
    Case errorCase() const noexcept { return Case::cryptoFailed; }
};

namespace WalletConnectKeys {

using PublicKey = std::array<std::uint8_t, 32>;

// 32 fresh random bytes: a symmetric key, an X25519 secret or an Ed25519 seed. Throws
// SecureRandomError.
LockedBytes randomKey();

// The X25519 public key of a 32-byte secret.
PublicKey x25519PublicKey(const LockedBytes& secret);

// The symmetric key of a session: HKDF-SHA256 (no salt, no info, 32 bytes) of the X25519 shared secret
// of our secret and the peer's public key. Throws WalletConnectKeyError for a peer key that gives no
// shared secret (a low-order point).
LockedBytes sessionKey(const LockedBytes& secret, std::span<const std::uint8_t, 32> peerPublic);

// The topic of a symmetric key: 64 lower-case hex digits of its SHA-256.
std::string topic(std::span<const std::uint8_t> symmetricKey);

// The Ed25519 public key of a 32-byte seed.
PublicKey ed25519PublicKey(const LockedBytes& seed);

// The 64-byte Ed25519 signature of `message` with the seed's key.
std::array<std::uint8_t, 64> ed25519Sign(const LockedBytes& seed, std::span<const std::uint8_t> message);

// True when `signature` is a valid Ed25519 signature of `message` by `publicKey`.
bool ed25519Verify(std::span<const std::uint8_t, 32> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature);

// Lower-case hex without a prefix.
std::string plainHex(std::span<const std::uint8_t> bytes);

} // namespace WalletConnectKeys

} // namespace veltrane

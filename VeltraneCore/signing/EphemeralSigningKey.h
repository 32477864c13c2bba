#pragma once

#include "VeltraneCore/signing/LockedBytes.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/support/Bytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct secp256k1_context_struct;

namespace veltrane {

// The in-memory secp256k1 secret key of a trading session (the agent key). The 32 secret bytes live in
// one locked page excluded from core dumps and are overwritten with zeros when the key is released or
// its creation fails. There is no accessor for them: the key leaves the object only sealed. Neither
// copyable nor movable; it is owned through a unique_ptr by the one session that uses it, which also
// serialises its use.
class EphemeralSigningKey {
public:
    // With neither argument: a fresh random key. With `testKey`: that explicit key (32 bytes). With
    // `restoring`: the 32 key bytes taken back out of a sealed record. Throws WalletError::invalid:
    // "Unable to initialize signing", "Invalid recovered session key" (restoring not 32 bytes, or both
    // arguments), "Invalid session key length", "Unable to generate session key", "Invalid session
    // key", "Unable to randomize signing context", "Unable to derive session key", "Unable to derive
    // session address".
    explicit EphemeralSigningKey(std::optional<std::span<const std::uint8_t>> testKey = std::nullopt,
                                 std::optional<std::span<const std::uint8_t>> restoring = std::nullopt);
    ~EphemeralSigningKey();

    EphemeralSigningKey(const EphemeralSigningKey&) = delete;
    EphemeralSigningKey& operator=(const EphemeralSigningKey&) = delete;

    // The key's account address: "0x" and 40 lower-case hex digits.
    const std::string& address() const noexcept { return address_; }

    // A recoverable signature (RFC 6979 nonce) of a 32-byte digest, v 27 or 28. Throws
    // "Unable to sign action".
    WalletSignature sign(std::span<const std::uint8_t, 32> digest) const;

    // AES-256-GCM of the 32 key bytes followed by `nonce` (8 bytes big-endian) under `key`, with a fresh
    // random 12-byte nonce and `additionalData` authenticated: 68 bytes (nonce, ciphertext, tag).
    // AESGCMError passes through; the plaintext is wiped on every path.
    Bytes seal(std::span<const std::uint8_t> key, std::uint64_t nonce,
               std::span<const std::uint8_t> additionalData) const;

private:
    void destroy() noexcept;

    LockedBytes secret_;
    secp256k1_context_struct* context_ = nullptr;
    std::string address_;
};

} // namespace veltrane

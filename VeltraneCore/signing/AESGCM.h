#pragma once

#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Error.h"

#include <cstdint>
#include <span>

namespace veltrane {

// Failures of AES-GCM sealing and opening. The texts name the failure only, never the data.
class AESGCMError final : public Error {
public:
    enum class Case { authenticationFailure, incorrectKeySize, incorrectParameterSize, failure };

    explicit AESGCMError(Case c);
    Case errorCase() const noexcept { return case_; }

private:
    Case case_;
};

// AES-256-GCM in the combined form used for sealed records: 12-byte nonce, ciphertext, 16-byte tag.
namespace AESGCM {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kOverhead = kNonceSize + kTagSize;

// Seals under a fresh random nonce. Throws AESGCMError (key size, random source, library failure).
Bytes seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
           std::span<const std::uint8_t> additionalData);

// Seals under the given 12-byte nonce (for known-answer checks; real sealing uses a fresh nonce).
Bytes seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
           std::span<const std::uint8_t> additionalData, std::span<const std::uint8_t> nonce);

// Opens a combined box into `plaintext`, which must be exactly `combined.size() - kOverhead` bytes.
// A combined form shorter than kOverhead fails with incorrectParameterSize; a wrong key, changed bytes
// or different additional data fail with authenticationFailure, and `plaintext` is then zeroed.
void open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> combined,
          std::span<const std::uint8_t> additionalData, std::span<std::uint8_t> plaintext);

} // namespace AESGCM

} // namespace veltrane

#pragma once

// P-256 ECDSA verification with SHA-256 through OpenSSL, for public keys in the uncompressed X9.63
// form (0x04, X, Y).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

namespace veltrane {

class P256PublicKey {
public:
    // The key of a 65-byte uncompressed point, or nothing when it is not a point of the curve.
    static std::optional<P256PublicKey> fromX963(std::span<const std::uint8_t> point);

    // Whether `signature` (64 bytes: r then s, big-endian) signs the SHA-256 digest of `message`. A
    // signature with r or s zero or not below the group order does not verify.
    bool verifiesRaw(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) const;
    bool verifiesRaw(std::span<const std::uint8_t> signature, std::string_view message) const;
    // The same for a DER-encoded signature.
    bool verifiesDER(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) const;

private:
    struct Free {
        void operator()(EVP_PKEY* key) const noexcept;
    };
    explicit P256PublicKey(EVP_PKEY* key) : key_(key, Free{}) {}

    std::shared_ptr<EVP_PKEY> key_;
};

} // namespace veltrane

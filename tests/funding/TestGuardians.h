#pragma once

// Unit bridge guardians made by a test: P-256 keys generated with OpenSSL, their public keys in the
// uncompressed hex form of the funding configuration, and raw (r ‖ s) signatures of message texts.

#include "VeltraneCore/funding/FundingConfiguration.h"
#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/support/Bytes.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::test {

class TestGuardian {
public:
    TestGuardian() : key_(EVP_EC_gen("P-256"), EVP_PKEY_free) {
        if (!key_) throw std::runtime_error("P-256 key generation failed");
    }

    // 130 lower-case hex digits: 04, X, Y.
    std::string publicKey() const {
        std::uint8_t point[65];
        std::size_t length = 0;
        if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &length) != 1 ||
            length != 65) {
            throw std::runtime_error("P-256 public key export failed");
        }
        return hex(std::span<const std::uint8_t>(point, 65)).substr(2);
    }

    // The 64-byte raw signature of the SHA-256 of `message`.
    Bytes sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::size_t length = 0;
        if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1 ||
            EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const std::uint8_t*>(message.data()),
                           message.size()) != 1) {
            throw std::runtime_error("P-256 signing failed");
        }
        Bytes der(length);
        if (EVP_DigestSign(context.get(), der.data(), &length, reinterpret_cast<const std::uint8_t*>(message.data()),
                           message.size()) != 1) {
            throw std::runtime_error("P-256 signing failed");
        }
        const std::uint8_t* cursor = der.data();
        ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length));
        Bytes raw(64);
        BN_bn2binpad(ECDSA_SIG_get0_r(signature), raw.data(), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(signature), raw.data() + 32, 32);
        ECDSA_SIG_free(signature);
        return raw;
    }

    std::string signBase64(std::string_view message) const { return base64(sign(message)); }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
};

} // namespace veltrane::test

/*
 * Turns an uncompressed curve point into an OpenSSL public key and checks ECDSA signatures over
 * SHA-256 against it. A key is handed out only after the point has passed OpenSSL's public key
 * check. Both signature forms end in the same DER check: the raw form is first re-encoded as DER.
 * Every failure inside OpenSSL comes back as an empty optional or false, so a caller cannot tell a
 * malformed input from a failed allocation.
 */
#include "VeltraneCore/support/P256.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <vector>

namespace veltrane {

void P256PublicKey::Free::operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }

std::optional<P256PublicKey> P256PublicKey::fromX963(std::span<const std::uint8_t> point) {
    // One prefix byte and two 32-byte coordinates: 1 + 32 + 32 = 65. The 33-byte compressed form
    // is refused here.
    if (point.size() != 65 || point[0] != 0x04) return std::nullopt;
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    char group[] = "prime256v1";
    // The builder keeps only pointers to `group` and `point`, so both must stay alive until
    // OSSL_PARAM_BLD_to_param copies them. Length 0 makes OpenSSL measure the string itself.
    if (!builder || !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size())) {
        return std::nullopt;
    }
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(builder.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr),
                                                                        EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        return std::nullopt;
    }
    // Owns `raw` from here on, so the early return below frees it.
    P256PublicKey key(raw);
    // fromdata does not by itself prove the point lies on the curve.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> check(EVP_PKEY_CTX_new_from_pkey(nullptr, raw, nullptr),
                                                                      EVP_PKEY_CTX_free);
    if (!check || EVP_PKEY_public_check(check.get()) != 1) return std::nullopt;
    return key;
}

bool P256PublicKey::verifiesDER(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Compared with 1 because a malformed signature may give a negative result, which would
    // otherwise count as true.
    return context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

bool P256PublicKey::verifiesRaw(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message) const {
    if (signature.size() != 64) return false;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    BIGNUM* r = BN_bin2bn(signature.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(signature.data() + 32, 32, nullptr);
    // On success `sig` owns `r` and `s`, so they are freed separately only on this failure path;
    // the free functions accept null.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig, r, s) != 1) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return false;
    }
    // Null makes i2d_ECDSA_SIG allocate the buffer, which OPENSSL_free releases after the check.
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    if (length <= 0) return false;
    const bool valid = verifiesDER({der, static_cast<std::size_t>(length)}, message);
    OPENSSL_free(der);
    return valid;
}

bool P256PublicKey::verifiesRaw(std::span<const std::uint8_t> signature, std::string_view message) const {
    return verifiesRaw(signature, {reinterpret_cast<const std::uint8_t*>(message.data()), message.size()});
}

} // namespace veltrane

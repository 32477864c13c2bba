/*
 * Wraps OpenSSL's raw-key calls: secrets are drawn at random, public keys and signatures are
 * computed from them, and our secret with a peer's public key yields the symmetric key whose hash
 * names a topic. Library objects are held by unique_ptr, and a failed library call becomes
 * WalletConnectKeyError, except in verification, which answers false. Nothing is kept between
 * calls.
 */
#include "VeltraneCore/walletconnect/WalletConnectKeys.h"

#include <memory>

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include "VeltraneCore/support/SecureRandom.h"

namespace veltrane::WalletConnectKeys {

namespace {

// With these deleters the handles release themselves when a require throws halfway through a
// function.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextFree>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestFree>;

// Lets callers chain library calls with &&, stop at the first failure and report every one as the
// same error.
void require(bool ok) {
    if (!ok) throw WalletConnectKeyError();
}

// Serves both X25519 and Ed25519, whose raw secrets are 32 bytes each.
Key privateKey(int type, const LockedBytes& secret) {
    require(secret.size() == 32);
    Key key(EVP_PKEY_new_raw_private_key(type, nullptr, secret.data(), secret.size()));
    require(key != nullptr);
    return key;
}

PublicKey publicOf(const Key& key) {
    PublicKey out{};
    std::size_t length = out.size();
    // length goes in as the room available and comes back as the bytes written, so success alone
    // does not prove a full key.
    require(EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) == 1 && length == out.size());
    return out;
}

} // namespace

LockedBytes randomKey() {
    LockedBytes key(32);
    if (!secureRandomBytes(key.span())) throw SecureRandomError();
    return key;
}

PublicKey x25519PublicKey(const LockedBytes& secret) { return publicOf(privateKey(EVP_PKEY_X25519, secret)); }

// Both sides reach the same key: X25519 gives an equal shared secret from either side's secret and
// the other's public key, and the HKDF step has no other input that could differ.
LockedBytes sessionKey(const LockedBytes& secret, std::span<const std::uint8_t, 32> peerPublic) {
    const Key own = privateKey(EVP_PKEY_X25519, secret);
    const Key peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peerPublic.data(), peerPublic.size()));
    require(peer != nullptr);
    LockedBytes shared(32);
    {
        // The agreement context is released at the end of this scope; only the shared secret is
        // needed further on.
        Context context(EVP_PKEY_CTX_new(own.get(), nullptr));
        require(context != nullptr && EVP_PKEY_derive_init(context.get()) == 1 &&
                EVP_PKEY_derive_set_peer(context.get(), peer.get()) == 1);
        std::size_t length = shared.size();
        // OpenSSL refuses an all-zero shared secret (a low-order peer point).
        require(EVP_PKEY_derive(context.get(), shared.data(), &length) == 1 && length == shared.size());
    }
    // The raw X25519 output is not uniformly random, so it is put through HKDF and not used as the
    // key itself.
    LockedBytes derived(32);
    Context hkdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    // Salt and info stay unset. Setting either would change the derived key, and the peer's would
    // no longer match.
    require(hkdf != nullptr && EVP_PKEY_derive_init(hkdf.get()) == 1 &&
            EVP_PKEY_CTX_set_hkdf_md(hkdf.get(), EVP_sha256()) == 1 &&
            EVP_PKEY_CTX_set1_hkdf_key(hkdf.get(), shared.data(), static_cast<int>(shared.size())) == 1);
    std::size_t length = derived.size();
    require(EVP_PKEY_derive(hkdf.get(), derived.data(), &length) == 1 && length == derived.size());
    return derived;
}

// The hash cannot be turned back, so the relay can route by topic without learning the key.
std::string topic(std::span<const std::uint8_t> symmetricKey) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    require(EVP_Digest(symmetricKey.data(), symmetricKey.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1);
    return plainHex(digest);
}

PublicKey ed25519PublicKey(const LockedBytes& seed) { return publicOf(privateKey(EVP_PKEY_ED25519, seed)); }

std::array<std::uint8_t, 64> ed25519Sign(const LockedBytes& seed, std::span<const std::uint8_t> message) {
    const Key key = privateKey(EVP_PKEY_ED25519, seed);
    DigestContext context(EVP_MD_CTX_new());
    std::array<std::uint8_t, 64> signature{};
    std::size_t length = signature.size();
    // Ed25519 does its own hashing: no digest is named, and the message is signed whole in one
    // call.
    require(context != nullptr && EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
            EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) == 1 &&
            length == signature.size());
    return signature;
}

bool ed25519Verify(std::span<const std::uint8_t, 32> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t> signature) {
    // A wrong length is a signature that does not verify, not an error.
    if (signature.size() != 64) return false;
    const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    if (!key) return false;
    DigestContext context(EVP_MD_CTX_new());
    return context != nullptr && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

std::string plainHex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        // High half first: 0x4a becomes "4a", and 0x05 keeps its leading zero.
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0f]);
    }
    return out;
}

} // namespace veltrane::WalletConnectKeys

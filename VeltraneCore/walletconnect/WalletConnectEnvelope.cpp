/*
 * Turns message text into sealed Base64 envelopes and back. Both directions prepare the cipher
 * through one helper but report failure differently: sealing throws, opening returns nothing. A
 * received envelope passes size checks, decryption with its tag check, UTF-8 validation and, for a
 * message, JSON parsing, and no stage sees data that failed an earlier one.
 */
#include "VeltraneCore/walletconnect/WalletConnectEnvelope.h"

#include <memory>

#include <openssl/evp.h>

#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/support/Unicode.h"
#include "VeltraneCore/walletconnect/WalletConnectKeys.h"

namespace veltrane::WalletConnectEnvelope {

namespace {

constexpr std::uint8_t kType0 = 0;
// 1 + 12 = 13 bytes stand before the ciphertext; with the 16-byte tag even an empty message takes
// 29.
constexpr std::size_t kHeaderBytes = 1 + kNonceBytes;
// The Base64 text of the largest envelope.
constexpr std::size_t kMaximumEnvelopeText = (kHeaderBytes + kMaximumPlaintextBytes + kTagBytes + 2) / 3 * 4;

struct CipherFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// The cipher fetched from the provider once: an implicit fetch on every message costs more than the
// encryption of a typical message itself.
const EVP_CIPHER* chacha20Poly1305() {
    // A function-local static: the first call fetches, and every later call gets that same result,
    // a null included.
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    return cipher;
}

// Gives a context ready for data, or null on any failure, so that seal and open can each report it
// in their own way.
Cipher begin(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce, bool encrypt) {
    // The library takes the key as a bare pointer and reads 32 bytes from it, whatever the span
    // holds.
    if (key.size() != 32 || chacha20Poly1305() == nullptr) return nullptr;
    Cipher context(EVP_CIPHER_CTX_new());
    // The cipher is chosen first because a nonce length can only be set on a context that has one;
    // the key and nonce follow once that length is known.
    if (!context ||
        EVP_CipherInit_ex2(context.get(), chacha20Poly1305(), nullptr, nullptr, encrypt ? 1 : 0, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_CipherInit_ex2(context.get(), nullptr, key.data(), nonce.data(), encrypt ? 1 : 0, nullptr) != 1) {
        return nullptr;
    }
    return context;
}

} // namespace

std::string seal(std::span<const std::uint8_t> key, std::string_view plaintext) {
    // Two messages under one key and nonce would share their keystream, so each message draws its
    // own nonce.
    Nonce nonce{};
    if (!secureRandomBytes(nonce)) throw SecureRandomError();
    return seal(key, plaintext, nonce);
}

std::string seal(std::span<const std::uint8_t> key, std::string_view plaintext, const Nonce& nonce) {
    // The limit also keeps the lengths below within the int that OpenSSL takes.
    if (plaintext.size() > kMaximumPlaintextBytes) throw WalletConnectKeyError();
    Cipher context = begin(key, nonce, true);
    if (!context) throw WalletConnectKeyError();
    // Sized in full so that the cipher writes in place: 100 bytes of text give 13 + 100 + 16 = 129
    // bytes, or 172 Base64 characters.
    Bytes sealed(kHeaderBytes + plaintext.size() + kTagBytes);
    sealed[0] = kType0;
    std::copy(nonce.begin(), nonce.end(), sealed.begin() + 1);
    int written = 0;
    int finalBytes = 0;
    // The tag exists only after the final step, hence the order of this chain. A stream cipher
    // gives out as many bytes as it takes in, so any other total is a failure.
    if (EVP_CipherUpdate(context.get(), sealed.data() + kHeaderBytes, &written,
                         reinterpret_cast<const unsigned char*>(plaintext.data()),
                         static_cast<int>(plaintext.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), sealed.data() + kHeaderBytes + written, &finalBytes) != 1 ||
        static_cast<std::size_t>(written + finalBytes) != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagBytes),
                            sealed.data() + kHeaderBytes + plaintext.size()) != 1) {
        throw WalletConnectKeyError();
    }
    return base64(sealed);
}

std::optional<std::string> open(std::span<const std::uint8_t> key, std::string_view envelope) {
    // Refused before decoding. The limit is 349,564 characters: 262,173 bytes in 87,391 groups of
    // three.
    if (envelope.size() > kMaximumEnvelopeText) return std::nullopt;
    const std::optional<Bytes> sealed = bytesFromBase64(envelope);
    // At least 29 bytes must be there, or the subtraction below would wrap around.
    if (!sealed || sealed->size() < kHeaderBytes + kTagBytes || (*sealed)[0] != kType0) return std::nullopt;
    const std::size_t cipherBytes = sealed->size() - kHeaderBytes - kTagBytes;
    if (cipherBytes > kMaximumPlaintextBytes) return std::nullopt;
    Cipher context = begin(key, std::span<const std::uint8_t>(sealed->data() + 1, kNonceBytes), false);
    if (!context) return std::nullopt;
    std::string plaintext(cipherBytes, '\0');
    int written = 0;
    int finalBytes = 0;
    // The tag is set before the final step, which checks it; nothing is returned unless it matches.
    if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(plaintext.data()), &written,
                         sealed->data() + kHeaderBytes, static_cast<int>(cipherBytes)) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagBytes),
                            const_cast<std::uint8_t*>(sealed->data() + kHeaderBytes + cipherBytes)) != 1 ||
        EVP_CipherFinal_ex(context.get(), reinterpret_cast<unsigned char*>(plaintext.data()) + written,
                           &finalBytes) != 1 ||
        static_cast<std::size_t>(written + finalBytes) != cipherBytes) {
        return std::nullopt;
    }
    // A matching tag proves who sealed the bytes, not that they are well-formed text.
    if (!isValidUTF8(std::string_view(plaintext))) return std::nullopt;
    return plaintext;
}

std::optional<JSONValue> openMessage(std::span<const std::uint8_t> key, std::string_view envelope) {
    const std::optional<std::string> text = open(key, envelope);
    if (!text) return std::nullopt;
    try {
        JSONValue value = JSONValue::parse(*text);
        // A bare array, string or number is valid JSON too, but the caller looks up fields by
        // name.
        if (value.kind() != JSONValue::Kind::object) return std::nullopt;
        return value;
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

} // namespace veltrane::WalletConnectEnvelope

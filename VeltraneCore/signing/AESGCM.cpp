/*
 * Sealing and opening drive an OpenSSL cipher context through the same strict order: choose the
 * cipher, set the nonce length, load key and nonce, feed the additional data, feed the message,
 * finish. Sealing reads the tag after the finish, while opening hands over the expected tag before
 * it, because the finish is what compares the two. Sizes are checked before a context exists, and
 * a failure after that point wipes the output buffer and rethrows. No state is kept between calls.
 */
#include "VeltraneCore/signing/AESGCM.h"

#include "VeltraneCore/signing/LockedBytes.h"
#include "VeltraneCore/support/SecureRandom.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace veltrane {

namespace {

const char* describe(AESGCMError::Case c) {
    switch (c) {
    case AESGCMError::Case::authenticationFailure: return "The sealed data could not be authenticated";
    case AESGCMError::Case::incorrectKeySize: return "The encryption key has an invalid size";
    case AESGCMError::Case::incorrectParameterSize: return "The sealed data has an invalid size";
    // Leaves the switch for the shared text below, which also gives the function a return value on
    // every path.
    case AESGCMError::Case::failure: break;
    }
    return "The encryption library failed";
}

// Frees the context on the throwing paths too, so callers need no cleanup of their own.
struct ContextDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

Context newContext() {
    Context ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        throw AESGCMError(AESGCMError::Case::failure);
    }
    return ctx;
}

// EVP calls report success as exactly 1; zero and negative results both become a failure.
void check(int ok) {
    if (ok != 1) {
        throw AESGCMError(AESGCMError::Case::failure);
    }
}

// EVP lengths are int, so a larger size is refused here instead of changing value in the cast. The
// calls sit inside the try blocks, so this refusal wipes the output as well.
int length(std::size_t n) {
    if (n > static_cast<std::size_t>(INT_MAX)) {
        throw AESGCMError(AESGCMError::Case::incorrectParameterSize);
    }
    return static_cast<int>(n);
}

} // namespace

AESGCMError::AESGCMError(Case c) : Error(describe(c)), case_(c) {}

namespace AESGCM {

Bytes seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
           std::span<const std::uint8_t> additionalData) {
    std::uint8_t nonce[kNonceSize];
    // A GCM nonce must not repeat under one key, so a failing random source ends the call before
    // anything is sealed.
    if (!secureRandomBytes(nonce)) {
        throw AESGCMError(AESGCMError::Case::failure);
    }
    return seal(key, plaintext, additionalData, nonce);
}

Bytes seal(std::span<const std::uint8_t> key, std::span<const std::uint8_t> plaintext,
           std::span<const std::uint8_t> additionalData, std::span<const std::uint8_t> nonce) {
    if (key.size() != kKeySize) {
        throw AESGCMError(AESGCMError::Case::incorrectKeySize);
    }
    if (nonce.size() != kNonceSize) {
        throw AESGCMError(AESGCMError::Case::incorrectParameterSize);
    }
    // GCM ciphertext is as long as its plaintext. A 5-byte message gives 33 bytes: nonce at 0 to
    // 11, ciphertext at 12 to 16, tag at 17 to 32.
    Bytes out(kNonceSize + plaintext.size() + kTagSize);
    std::copy(nonce.begin(), nonce.end(), out.begin());
    try {
        Context ctx = newContext();
        // The cipher is chosen without key or nonce, because the nonce length has to be set on a
        // chosen cipher before the nonce is loaded.
        check(EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr));
        check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr));
        check(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()));
        // The additional data's count is not an offset into the output: with an empty message the
        // final call must point at the output's start, not past its end.
        int additionalWritten = 0;
        if (!additionalData.empty()) {
            // A null output pointer marks these bytes as additional data: authenticated but not
            // encrypted. They must go in before the message.
            check(EVP_EncryptUpdate(ctx.get(), nullptr, &additionalWritten, additionalData.data(),
                                  length(additionalData.size())));
        }
        int written = 0;
        std::uint8_t* cipher = out.data() + kNonceSize;
        if (!plaintext.empty()) {
            check(EVP_EncryptUpdate(ctx.get(), cipher, &written, plaintext.data(), length(plaintext.size())));
        }
        int finalWritten = 0;
        // For GCM the finish adds no ciphertext; it completes the tag, which can be read only
        // afterwards.
        check(EVP_EncryptFinal_ex(ctx.get(), cipher + written, &finalWritten));
        check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                                  out.data() + kNonceSize + plaintext.size()));
    } catch (...) {
        secureZero(out.data(), out.size());
        throw;
    }
    return out;
}

void open(std::span<const std::uint8_t> key, std::span<const std::uint8_t> combined,
          std::span<const std::uint8_t> additionalData, std::span<std::uint8_t> plaintext) {
    if (key.size() != kKeySize) {
        throw AESGCMError(AESGCMError::Case::incorrectKeySize);
    }
    // The first test keeps the subtraction from wrapping. Exactly 28 bytes is the smallest box, an
    // empty message, and needs an empty output.
    if (combined.size() < kOverhead || plaintext.size() != combined.size() - kOverhead) {
        throw AESGCMError(AESGCMError::Case::incorrectParameterSize);
    }
    const std::uint8_t* nonce = combined.data();
    const std::uint8_t* cipher = combined.data() + kNonceSize;
    const std::size_t cipherSize = combined.size() - kOverhead;
    // OpenSSL takes the expected tag through a non-const pointer; copy it out.
    std::uint8_t tag[kTagSize];
    std::copy(cipher + cipherSize, cipher + cipherSize + kTagSize, tag);
    try {
        Context ctx = newContext();
        check(EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr));
        check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr));
        check(EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce));
        // The additional data's count is not an offset into the output: with an empty message the
        // final call must point at the output's start, not past its end.
        int additionalWritten = 0;
        if (!additionalData.empty()) {
            check(EVP_DecryptUpdate(ctx.get(), nullptr, &additionalWritten, additionalData.data(),
                                  length(additionalData.size())));
        }
        int written = 0;
        if (cipherSize > 0) {
            // Decrypted bytes reach the caller's buffer before the tag has been compared, so they
            // may be used only once the call has returned normally.
            check(EVP_DecryptUpdate(ctx.get(), plaintext.data(), &written, cipher, length(cipherSize)));
        }
        check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag));
        int finalWritten = 0;
        // Tested directly and not through check(), so that a tag mismatch gets its own error case.
        if (EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + written, &finalWritten) != 1) {
            throw AESGCMError(AESGCMError::Case::authenticationFailure);
        }
    } catch (...) {
        // Clears unauthenticated plaintext. Refusals of the argument sizes happen before the try
        // and leave the buffer as it was.
        secureZero(plaintext.data(), plaintext.size());
        throw;
    }
}

} // namespace AESGCM

} // namespace veltrane

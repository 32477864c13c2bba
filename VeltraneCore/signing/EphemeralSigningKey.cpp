/*
 * Holds one session's secp256k1 secret from creation to wiping and uses it to sign digests and to
 * seal itself. The constructor fills the secret from one of three sources, validates it, blinds
 * the library context and only then derives the address. Signing and sealing read the same secret
 * and leave it unchanged, and signing also needs the context the constructor stored. Destruction
 * wipes the secret before freeing the context.
 */
#include "VeltraneCore/signing/EphemeralSigningKey.h"

#include "VeltraneCore/signing/AESGCM.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/Secp256k1Context.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"

#include <secp256k1_recovery.h>

#include <algorithm>
#include <cstring>

namespace veltrane {

EphemeralSigningKey::EphemeralSigningKey(std::optional<std::span<const std::uint8_t>> testKey,
                                         std::optional<std::span<const std::uint8_t>> restoring)
    : secret_(32) {
    secp::Context ctx = secp::makeContext();
    if (!ctx) {
        throw WalletError::invalid("Unable to initialize signing");
    }
    // From here on every failure leaves through `secret_`'s destructor (wiped, unlocked, unmapped) and
    // `ctx`'s deleter, so no partially built key survives.
    if (restoring) {
        // A test key given together with a restored one also ends here, so the source of the
        // secret is never ambiguous.
        if (restoring->size() != 32 || testKey) {
            throw WalletError::invalid("Invalid recovered session key");
        }
        std::memcpy(secret_.data(), restoring->data(), 32);
    } else if (testKey) {
        if (testKey->size() != 32) {
            throw WalletError::invalid("Invalid session key length");
        }
        std::memcpy(secret_.data(), testKey->data(), 32);
    } else {
        // Random bytes are a valid key only as a big-endian number from 1 to the curve order minus
        // 1. Anything else is drawn again rather than reduced, which keeps the choice uniform; a
        // second round is extremely rare.
        do {
            if (!secureRandomBytes(secret_.span())) {
                throw WalletError::invalid("Unable to generate session key");
            }
        } while (secp256k1_ec_seckey_verify(ctx.get(), secret_.data()) != 1);
    }
    // Supplied keys get their only range check here: 32 zero bytes have the right length but are
    // refused. A generated key has already passed.
    if (secp256k1_ec_seckey_verify(ctx.get(), secret_.data()) != 1) {
        throw WalletError::invalid("Invalid session key");
    }
    // Randomizing blinds the library's secret-dependent computations against side channels, so it
    // comes before the first use of the secret in deriving the public key. The seed is wiped
    // before the result is tested, so the failure path leaves no copy either.
    std::uint8_t seed[32];
    const bool seeded = secureRandomBytes(seed);
    const bool randomized = seeded && secp256k1_context_randomize(ctx.get(), seed) == 1;
    secureZero(seed, sizeof seed);
    if (!randomized) {
        throw WalletError::invalid("Unable to randomize signing context");
    }
    secp256k1_pubkey publicKey;
    if (secp256k1_ec_pubkey_create(ctx.get(), &publicKey, secret_.data()) != 1) {
        throw WalletError::invalid("Unable to derive session key");
    }
    std::uint8_t serialized[65];
    std::size_t length = sizeof serialized;
    if (secp256k1_ec_pubkey_serialize(ctx.get(), serialized, &length, &publicKey, SECP256K1_EC_UNCOMPRESSED) != 1 ||
        length != 65) {
        throw WalletError::invalid("Unable to derive session address");
    }
    // The uncompressed form is the byte 0x04, then X and Y. The address hashes only those 64
    // bytes, so the prefix is skipped.
    address_ = EthereumSigning::addressOfPublicKey(std::span<const std::uint8_t, 64>(serialized + 1, 64));
    // Ownership moves last. A throwing constructor never runs this class's destructor, so until
    // here `ctx` has to free the context itself.
    context_ = ctx.release();
}

EphemeralSigningKey::~EphemeralSigningKey() { destroy(); }

void EphemeralSigningKey::destroy() noexcept {
    secret_.wipe();
    if (context_ != nullptr) {
        secp256k1_context_destroy(context_);
        context_ = nullptr;
    }
}

WalletSignature EphemeralSigningKey::sign(std::span<const std::uint8_t, 32> digest) const {
    secp256k1_ecdsa_recoverable_signature signature;
    std::uint8_t compact[65];
    int recoveryID = -1;
    // The null nonce function selects the library's deterministic default, so the same key and
    // digest give the same signature. Recovery ids 2 and 3 are refused because v may only be 27 or
    // 28.
    if (secp256k1_ecdsa_sign_recoverable(context_, &signature, digest.data(), secret_.data(), nullptr, nullptr) != 1 ||
        secp256k1_ecdsa_recoverable_signature_serialize_compact(context_, compact, &recoveryID, &signature) != 1 ||
        (recoveryID != 0 && recoveryID != 1)) {
        throw WalletError::invalid("Unable to sign action");
    }
    compact[64] = static_cast<std::uint8_t>(27 + recoveryID);
    // The same checks as a signature received from a wallet (written out to spare the hex round trip):
    // a library signature never has a zero scalar, but one would be refused here all the same.
    const std::span<const std::uint8_t, 65> all(compact);
    const auto isZero = [](std::span<const std::uint8_t, 32> part) {
        return std::all_of(part.begin(), part.end(), [](std::uint8_t b) { return b == 0; });
    };
    const std::span<const std::uint8_t, 32> r = all.first<32>();
    const std::span<const std::uint8_t, 32> s = all.subspan<32, 32>();
    if (isZero(r) || isZero(s)) {
        throw APIError::malformed("Signature scalar must not be zero");
    }
    return WalletSignature{hex(r), hex(s), compact[64]};
}

Bytes EphemeralSigningKey::seal(std::span<const std::uint8_t> key, std::uint64_t nonce,
                                std::span<const std::uint8_t> additionalData) const {
    LockedBytes plaintext(40);
    // Layout of the 40 bytes: key at 0 to 31, nonce at 32 to 39 with the highest byte first. A
    // nonce of 258 ends in the bytes 1, 2.
    std::memcpy(plaintext.data(), secret_.data(), 32);
    for (int i = 0; i < 8; ++i) {
        plaintext.data()[32 + i] = static_cast<std::uint8_t>(nonce >> (8 * (7 - i)));
    }
    Bytes sealed = AESGCM::seal(key, plaintext.span(), additionalData);
    // 12 bytes of nonce, 40 of ciphertext and 16 of tag make 68; any other length is not handed
    // out as a record.
    if (sealed.size() != 68) {
        throw WalletError::invalid("Unable to protect the trading session");
    }
    return sealed; // `plaintext` is wiped by its destructor on every path
}

} // namespace veltrane

/*
 * Builds the 32-byte digests that get signed and turns signatures back into addresses. An action
 * is hashed, wrapped in an "Agent" struct hash, and joined with a domain separator into the final
 * digest. In the other direction, a signature and digest yield a public key, whose hash yields the
 * address. The only state kept between calls is a few constant hashes, computed on first use.
 */
#include "VeltraneCore/signing/EthereumSigning.h"

#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/Secp256k1Context.h"
#include "VeltraneCore/signing/SigningPayload.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Bytes.h"

#include <secp256k1_recovery.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace veltrane {

namespace secp {

namespace {
// libsecp256k1 calls these instead of aborting; the calling function then returns 0, which every
// caller here treats as a failure.
void ignoreIllegalArgument(const char*, void*) {}
void ignoreInternalError(const char*, void*) {}
} // namespace

// The result is null when the library cannot create a context, so callers test it before use. The
// callbacks are installed before the context is handed out, so no caller works with the library's
// default handlers, which abort the process.
Context makeContext() noexcept {
    Context ctx(secp256k1_context_create(SECP256K1_CONTEXT_NONE));
    if (ctx) {
        secp256k1_context_set_illegal_callback(ctx.get(), ignoreIllegalArgument, nullptr);
        secp256k1_context_set_error_callback(ctx.get(), ignoreInternalError, nullptr);
    }
    return ctx;
}

} // namespace secp

namespace EthereumSigning {

namespace {

// Hashes the characters alone, with no terminator or length. EIP-712 encodes type strings and
// string members this way.
Keccak256::Digest keccakText(std::string_view text) {
    return Keccak256::hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Undecodable text and a wrong length both give nullopt. The length test also keeps the copy below
// within the 32 bytes of `word`.
std::optional<Word> decode32(std::string_view text) {
    const std::optional<Bytes> bytes = bytesFromHex(text);
    if (!bytes || bytes->size() != 32) {
        return std::nullopt;
    }
    Word word;
    std::copy(bytes->begin(), bytes->end(), word.begin());
    return word;
}

} // namespace

bool isAddressText(std::string_view text) {
    // The length is tested first, which makes the two index reads valid for empty or short text.
    // An upper-case "0X" prefix is refused.
    if (text.size() != 42 || text[0] != '0' || text[1] != 'x') {
        return false;
    }
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit) return false;
    }
    return true;
}

std::string checksummedAddress(std::string_view address) {
    if (!isAddressText(address)) throw WalletError::invalid("Invalid signing address");
    std::string lower = asciiLowercased(address.substr(2));
    // The hash input is the 40 lower-case characters, not the 20 bytes they stand for, so the case
    // of the given address has no influence on the result.
    const auto digest = Keccak256::hash({reinterpret_cast<const std::uint8_t*>(lower.data()), lower.size()});
    for (std::size_t i = 0; i < lower.size(); ++i) {
        // Each digest byte serves two characters: character 0 uses the high half of byte 0,
        // character 1 its low half, and character 39 the low half of byte 19. Decimal digits have
        // no case and stay as they are.
        const int nibble = (i % 2 == 0) ? (digest[i / 2] >> 4) : (digest[i / 2] & 0x0f);
        if (nibble >= 8) lower[i] = asciiUppercased(lower[i]);
    }
    return "0x" + lower;
}

Word word(std::uint64_t value) {
    Word w{};
    for (int i = 0; i < 8; ++i) {
        // Fills from the end backwards: 1337 is 0x0539, so w[31] becomes 0x39, w[30] becomes 0x05
        // and the rest stay zero.
        w[31 - i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return w;
}

Word addressWord(std::string_view address) {
    std::optional<Bytes> bytes;
    // The strict text check runs before decoding, so only a 42-character address reaches the
    // decoder; every other text leaves `bytes` empty and throws below.
    if (isAddressText(address)) {
        bytes = bytesFromHex(address);
    }
    if (!bytes || bytes->size() != 20) {
        throw WalletError::invalid("Invalid signing address");
    }
    Word w{};
    std::memcpy(w.data() + 12, bytes->data(), 20);
    return w;
}

Word domain(std::string_view name, std::uint64_t chainID) {
    static const Keccak256::Digest typeHash =
        keccakText("EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)");
    static const Keccak256::Digest versionHash = keccakText("1");
    // Five 32-byte words in the order of the type string: type hash, name hash, version hash,
    // chain id, contract. Reordering them or editing the type string changes every digest built on
    // the separator.
    std::uint8_t data[160] = {};
    std::memcpy(data, typeHash.data(), 32);
    const Keccak256::Digest nameHash = keccakText(name);
    std::memcpy(data + 32, nameHash.data(), 32);
    std::memcpy(data + 64, versionHash.data(), 32);
    const Word chain = word(chainID);
    std::memcpy(data + 96, chain.data(), 32);
    // bytes 128...159 stay zero: the zero verifying contract
    return Keccak256::hash(data);
}

Word typedDataDigest(const Word& domainSeparator, const Word& structHash) {
    // 2 + 32 + 32 = 66 bytes. The leading 0x19 0x01 marks EIP-712 data, which keeps the digest
    // apart from those of transactions and plain messages.
    std::uint8_t data[66];
    data[0] = 0x19;
    data[1] = 0x01;
    std::memcpy(data + 2, domainSeparator.data(), 32);
    std::memcpy(data + 34, structHash.data(), 32);
    return Keccak256::hash(data);
}

Word agentDigest(const Word& actionHash, NetworkEnvironment environment) {
    static const Keccak256::Digest agentType = keccakText("Agent(string source,bytes32 connectionId)");
    static const Keccak256::Digest mainnetSource = keccakText("a");
    static const Keccak256::Digest testnetSource = keccakText("b");
    static const Word exchangeDomain = domain("Exchange", 1337);
    // Three words: type hash, source, connectionId. The source is a string, so its hash is stored,
    // while the bytes32 action hash goes in as it is.
    std::uint8_t data[96];
    std::memcpy(data, agentType.data(), 32);
    // The source is the only input that differs between the networks, so a signature made for one
    // does not recover to the same signer on the other.
    std::memcpy(data + 32, (environment == NetworkEnvironment::mainnet ? mainnetSource : testnetSource).data(), 32);
    std::memcpy(data + 64, actionHash.data(), 32);
    return typedDataDigest(exchangeDomain, Keccak256::hash(data));
}

Word actionDigest(const WireValue& action, std::uint64_t nonce, NetworkEnvironment environment,
                  std::optional<std::string_view> vaultAddress, std::optional<std::uint64_t> expiresAfter) {
    // The nonce, vault address and expiry enter through the action hash alone; the environment
    // enters only in the wrapping.
    return agentDigest(SigningPayload::actionHash(action, nonce, vaultAddress, expiresAfter), environment);
}

std::array<std::uint8_t, 64> recoverPublicKey(const WalletSignature& signature, std::span<const std::uint8_t, 32> digest) {
    const std::optional<Word> r = decode32(signature.r);
    const std::optional<Word> s = decode32(signature.s);
    if (!r || !s) {
        throw WalletError::invalid("Invalid signature digest");
    }
    // Only 27...30 map to the recovery ids 0...3 the library accepts; anything else would be an
    // illegal argument, so it is refused here before any library call.
    if (signature.v < 27 || signature.v > 30) {
        throw WalletError::invalid("Unable to verify wallet signature");
    }
    const secp::Context ctx = secp::makeContext();
    if (!ctx) {
        throw WalletError::invalid("Invalid signature digest");
    }
    std::uint8_t compact[64];
    std::memcpy(compact, r->data(), 32);
    std::memcpy(compact + 32, s->data(), 32);
    secp256k1_ecdsa_recoverable_signature parsed;
    secp256k1_pubkey publicKey;
    // v 28 becomes recovery id 1. Parsing refuses an r or s at or above the curve order, and
    // recovery fails when no public key fits the values.
    if (secp256k1_ecdsa_recoverable_signature_parse_compact(ctx.get(), &parsed, compact,
                                                            static_cast<int>(signature.v - 27)) != 1 ||
        secp256k1_ecdsa_recover(ctx.get(), &publicKey, &parsed, digest.data()) != 1) {
        throw WalletError::invalid("Unable to verify wallet signature");
    }
    std::uint8_t serialized[65];
    std::size_t length = sizeof serialized;
    if (secp256k1_ec_pubkey_serialize(ctx.get(), serialized, &length, &publicKey, SECP256K1_EC_UNCOMPRESSED) != 1 ||
        length != 65) {
        throw WalletError::invalid("Unable to recover wallet public key");
    }
    std::array<std::uint8_t, 64> result;
    // Drops the leading 0x04 format byte and keeps X and Y, the form that addressOfPublicKey
    // expects.
    std::memcpy(result.data(), serialized + 1, 64);
    return result;
}

std::string addressOfPublicKey(std::span<const std::uint8_t, 64> publicKey) {
    const Keccak256::Digest h = Keccak256::hash(publicKey);
    // Bytes 12 to 31 of the 32-byte hash are the address.
    return hex(std::span<const std::uint8_t>(h).subspan(12, 20));
}

// Success does not prove who signed: a valid signature over a different digest usually recovers to
// some unrelated address. The caller has to compare the result with the expected address, in lower
// case.
std::string recover(const WalletSignature& signature, std::span<const std::uint8_t, 32> digest) {
    const std::array<std::uint8_t, 64> publicKey = recoverPublicKey(signature, digest);
    return addressOfPublicKey(publicKey);
}

} // namespace EthereumSigning

} // namespace veltrane

/*
 * Checks key agreement, signatures, sealed envelopes and relay tokens against fixed answers, then
 * feeds them damaged input. Fixed seeds, a counting key and a chosen nonce make the byte-exact
 * comparisons possible; random keys and nonces appear where the outcome must not depend on them.
 * Envelope tests go from seal through open, which gives back the plaintext, to openMessage, which
 * also has to accept that plaintext as a JSON message. The token test carries one seed through its
 * did:key text, the signed token and the check of that token.
 */
#include "VeltraneCore/walletconnect/RelayAuth.h"
#include "VeltraneCore/walletconnect/WalletConnectEnvelope.h"
#include "VeltraneCore/walletconnect/WalletConnectKeys.h"

#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/support/Bytes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// The text must be valid hex, since the parsed optional is dereferenced without a check.
LockedBytes lockedFromHex(const std::string& text) {
    const Bytes bytes = *bytesFromHex(text);
    LockedBytes locked(bytes.size());
    std::copy(bytes.begin(), bytes.end(), locked.data());
    return locked;
}

// Gives the bytes 0, 1, ... 31, the key kPingEnvelope was sealed under.
LockedBytes counting() {
    LockedBytes key(32);
    for (std::size_t i = 0; i < 32; ++i) key.data()[i] = static_cast<std::uint8_t>(i);
    return key;
}

// RFC 7748's X25519 pair; the derived key and topic are HKDF-SHA256 and SHA-256 of its shared secret,
// computed apart with Python's hmac and hashlib.
TEST(WalletConnectKeys, BothSidesDeriveTheSameSessionKeyAndTopic) {
    const LockedBytes alice = lockedFromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const LockedBytes bob = lockedFromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    const auto alicePublic = WalletConnectKeys::x25519PublicKey(alice);
    const auto bobPublic = WalletConnectKeys::x25519PublicKey(bob);
    EXPECT_EQ(WalletConnectKeys::plainHex(alicePublic), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    // Each side combines its own private key with the other's public key. X25519 makes the two
    // shared secrets equal, so both derived keys, and the topic hashed from them, must agree.
    const LockedBytes ours = WalletConnectKeys::sessionKey(alice, bobPublic);
    const LockedBytes theirs = WalletConnectKeys::sessionKey(bob, alicePublic);
    EXPECT_EQ(WalletConnectKeys::plainHex(ours.span()), "ea1d8a20f476d1e1ec952ca42708b8f7161ce7c81eadf97e520e2b40333decd5");
    EXPECT_EQ(WalletConnectKeys::plainHex(theirs.span()), WalletConnectKeys::plainHex(ours.span()));
    EXPECT_EQ(WalletConnectKeys::topic(ours.span()), "1ca1d70db64cab0f93de5934e27f7114e8e9fd7dd3c7145d81ce7f2dd2cd05c8");
}

TEST(WalletConnectKeys, ALowOrderPeerKeyGivesNoSessionKey) {
    const LockedBytes own = WalletConnectKeys::randomKey();
    const std::array<std::uint8_t, 32> zero{};
    // The refusal has to be an exception: a returned key would be one that a third party could
    // work out without either private key.
    EXPECT_THROW((void)WalletConnectKeys::sessionKey(own, zero), WalletConnectKeyError);
}

// RFC 8032, test 1.
TEST(WalletConnectKeys, Ed25519MatchesTheKnownAnswer) {
    const LockedBytes seed = lockedFromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const auto publicKey = WalletConnectKeys::ed25519PublicKey(seed);
    EXPECT_EQ(WalletConnectKeys::plainHex(publicKey), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    // Ed25519 signing draws no random input, so the signature of the empty message can be compared
    // with a fixed answer.
    const auto signature = WalletConnectKeys::ed25519Sign(seed, {});
    EXPECT_EQ(WalletConnectKeys::plainHex(signature),
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
    EXPECT_TRUE(WalletConnectKeys::ed25519Verify(publicKey, {}, signature));
}

const std::string kPing = R"({"id":1,"jsonrpc":"2.0","method":"wc_sessionPing","params":{}})";
// The same message sealed by Python's cryptography package under key 0...31 with nonce 12...23.
const std::string kPingEnvelope =
    "AAwNDg8QERITFBUWFydxUfJ8Pi8Bp+vCFMEpgX2fAhDSwl5EiNGsvbEQ/JRIi4lpQ0O0lVdJttORSIXgUmEwh50X+HrAVgtP0DjBkGPX/zM3m5gE2XH8zCPTDA==";

TEST(WalletConnectEnvelope, SealsAndOpensTheKnownAnswer) {
    const LockedBytes key = counting();
    WalletConnectEnvelope::Nonce nonce{};
    // The nonce is passed in here because seal picks its own when the argument is left out, and
    // the result could then not equal kPingEnvelope.
    for (std::size_t i = 0; i < nonce.size(); ++i) nonce[i] = static_cast<std::uint8_t>(12 + i);
    EXPECT_EQ(WalletConnectEnvelope::seal(key.span(), kPing, nonce), kPingEnvelope);
    EXPECT_EQ(WalletConnectEnvelope::open(key.span(), kPingEnvelope), kPing);
    const auto message = WalletConnectEnvelope::openMessage(key.span(), kPingEnvelope);
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)["method"].string(), "wc_sessionPing");
    // A fresh nonce every time.
    EXPECT_NE(WalletConnectEnvelope::seal(key.span(), kPing), WalletConnectEnvelope::seal(key.span(), kPing));
}

TEST(WalletConnectEnvelope, WhatDoesNotOpenGivesNothing) {
    const LockedBytes key = counting();
    const Bytes sealed = *bytesFromBase64(kPingEnvelope);
    // Flips the lowest bit of one byte in a fresh copy, so each case carries a single change. Byte
    // 0 is the type, bytes 1 to 12 the nonce, then comes the ciphertext with the tag at the end;
    // flipping byte 0 turns type 0 into type 1.
    auto changed = [&](std::size_t at) {
        Bytes copy = sealed;
        copy[at] ^= 0x01;
        return base64(copy);
    };
    LockedBytes otherKey = counting();
    otherKey.data()[0] = 0xff;
    const std::string notJSON = WalletConnectEnvelope::seal(key.span(), "not json");
    const std::string array = WalletConnectEnvelope::seal(key.span(), "[1]");
    // The brackets balance, so this is well-formed JSON that is refused for its shape and not for
    // a syntax error.
    const std::string deep = WalletConnectEnvelope::seal(key.span(), std::string(600, '[') + std::string(600, ']'));
    struct Case {
        std::string name;
        std::string envelope;
        // The span owns nothing, so key and otherKey must outlive the cases.
        std::span<const std::uint8_t> key;
    };
    // The 28-byte case is one byte less than type, nonce and tag need with no ciphertext at all: 1
    // + 12 + 16 = 29. The "%%%%" case has a valid Base64 length but characters outside the
    // alphabet.
    const std::vector<Case> cases = {
        {"a flipped ciphertext byte", changed(20), key.span()},
        {"a flipped tag byte", changed(sealed.size() - 1), key.span()},
        {"a flipped nonce byte", changed(3), key.span()},
        {"type 1", changed(0), key.span()},
        {"another key", kPingEnvelope, otherKey.span()},
        {"not Base64", "%%%%", key.span()},
        {"too short", base64(Bytes(28, 0)), key.span()},
        {"empty", "", key.span()},
        {"over the size cap", std::string(400'000, 'A'), key.span()},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(WalletConnectEnvelope::open(c.key, c.envelope)) << c.name;
    }
    // This envelope opens, which shows that openMessage refuses it below for its content and not
    // for its seal.
    EXPECT_TRUE(WalletConnectEnvelope::open(key.span(), notJSON));
    EXPECT_FALSE(WalletConnectEnvelope::openMessage(key.span(), notJSON));
    EXPECT_FALSE(WalletConnectEnvelope::openMessage(key.span(), array));
    EXPECT_FALSE(WalletConnectEnvelope::openMessage(key.span(), deep));
    EXPECT_THROW((void)WalletConnectEnvelope::seal(key.span(), std::string(WalletConnectEnvelope::kMaximumPlaintextBytes + 1, 'x')),
                 WalletConnectKeyError);
}

TEST(RelayAuth, TheTokenVerifiesForItsAudienceUntilItExpires) {
    const LockedBytes seed = lockedFromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const std::string did = RelayAuth::didKey(WalletConnectKeys::ed25519PublicKey(seed));
    EXPECT_EQ(did, "did:key:z6MktwupdmLXVVqTzCw4i46r4uGyosGXRnR3XjN4Zq7oMMsw");
    EXPECT_EQ(RelayAuth::publicKeyOfDidKey(did), WalletConnectKeys::ed25519PublicKey(seed));
    const std::string token = RelayAuth::token(seed, "subject", "wss://127.0.0.1:1", 1'000, 86'400);
    EXPECT_EQ(token.substr(0, token.find('.')), "eyJhbGciOiJFZERTQSIsInR5cCI6IkpXVCJ9");
    EXPECT_EQ(RelayAuth::verify(token, "wss://127.0.0.1:1", 2'000), did);
    EXPECT_FALSE(RelayAuth::verify(token, "wss://127.0.0.1:2", 2'000)) << "another audience";
    // Issued at 1,000 for 86,400 seconds, the token ends at 87,400, and that second already counts
    // as expired.
    EXPECT_FALSE(RelayAuth::verify(token, "wss://127.0.0.1:1", 87'400)) << "expired";
    std::string tampered = token;
    // The third character from the end is changed because the last one of a 64-byte signature in
    // unpadded base64url holds only two signature bits, so a change there could decode to the same
    // bytes. Swapping between 'A' and 'B' makes sure the character differs.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(RelayAuth::verify(tampered, "wss://127.0.0.1:1", 2'000)) << "signature";
    EXPECT_FALSE(RelayAuth::verify("a.b", "wss://127.0.0.1:1", 2'000));
    EXPECT_FALSE(RelayAuth::publicKeyOfDidKey("did:key:z0OIl"));
}

} // namespace
} // namespace veltrane

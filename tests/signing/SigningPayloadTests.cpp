/*
 * Verifies how an action becomes an action hash, then a digest, a signature, and the request body
 * or the typed data shown to a wallet. The hash layout is first rebuilt by hand from its parts and
 * then compared with oracle vectors. The second half signs the same actions with a fixed key on
 * both networks. One cancel action is shared by nearly all tests, so changing it invalidates the
 * vectors as well as the literal JSON.
 */
#include "VeltraneCore/signing/SigningPayload.h"

#include "VeltraneCore/signing/EphemeralSigningKey.h"

#include "VeltraneCore/signing/ExchangeAction.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "tests/signing/SigningFixtures.h"
#include "VeltraneCore/support/APIError.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

// The arguments show up in the JSON as "a" 3 and "o" 12345.
const WireValue kCancel = ExchangeAction::cancel(3, 12345);

Bytes be8(std::uint64_t v) { return WireValue::bigEndian(v, 8); }

// Concatenates the parts in order with nothing between them, as the hash input needs.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The hashed bytes are the packed action, the nonce in 8 big-endian bytes, a vault flag, the vault
// address if there is one, and for an expiry a 0x00 byte followed by 8 more bytes. Without an
// expiry that whole last part is absent, so having none differs from an expiry of zero.
TEST(SigningPayloadTests, ActionHashLayouts) {
    const Bytes pack = kCancel.messagePack();
    const std::uint64_t nonce = 1700000000000, expiry = 1700000120000;
    const std::string vault = "0x00000000000000000000000000000000000000aB";
    EXPECT_EQ(SigningPayload::actionHash(kCancel, nonce, std::nullopt, std::nullopt),
              Keccak256::hash(join({pack, be8(nonce), {0x00}})));
    EXPECT_EQ(SigningPayload::actionHash(kCancel, nonce, std::nullopt, expiry),
              Keccak256::hash(join({pack, be8(nonce), {0x00}, {0x00}, be8(expiry)})));
    // The vault enters as 20 raw bytes after the flag 0x01. Its text ends in "aB", so the last
    // byte is 0xab: letter case does not change the hash.
    Bytes vaultBytes(20, 0);
    vaultBytes[19] = 0xab;
    EXPECT_EQ(SigningPayload::actionHash(kCancel, nonce, vault, expiry),
              Keccak256::hash(join({pack, be8(nonce), {0x01}, vaultBytes, {0x00}, be8(expiry)})));
}

// The layout test packs the action with the code under test, so it could not notice a wrong
// packing. These vectors come from outside and cover the packing too.
TEST(SigningPayloadTests, ActionHashMatchesOracle) {
    EXPECT_EQ(hex(SigningPayload::actionHash(kCancel, 1700000000000, std::nullopt, 1700000120000)),
              test::vector("agent.cancel.mainnet.actionHash"));
    EXPECT_EQ(hex(SigningPayload::actionHash(kCancel, 1700000000000, std::nullopt, std::nullopt)),
              test::vector("agent.cancelNoExpiry.mainnet.actionHash"));
    const WireValue order = ExchangeAction::orderAction({ExchangeAction::orderWire(
        0, true, "50000", "0.01", false, OrderKind::limit, std::nullopt, std::nullopt, TriggerExecution::market,
        TimeInForce::gtc)});
    EXPECT_EQ(hex(SigningPayload::actionHash(order, 1712345678901, std::nullopt, 1712345798901)),
              test::vector("agent.order.mainnet.actionHash"));
}

// The four texts are, in order, one digit short, prefixed with a capital 0X, without a prefix, and
// ending in a character that is not hex.
TEST(SigningPayloadTests, BadVaultAddressIsRefused) {
    for (const char* vault : {"0x000000000000000000000000000000000000000", "0X0000000000000000000000000000000000000000",
                              "0000000000000000000000000000000000000000", "0x000000000000000000000000000000000000000g"}) {
        try {
            SigningPayload::actionHash(kCancel, 1, vault, std::nullopt);
            ADD_FAILURE() << vault;
        } catch (const APIError& e) {
            EXPECT_STREQ(e.what(), "Invalid vault address");
        }
    }
}

TEST(SigningPayloadTests, RequestBodyHasFourMembersInOrder) {
    // The digits are mere filler. This function places the signature in the body and compares it
    // with no signer, so a caller that needs such a check must make it beforehand.
    const WalletSignature signature{"0x" + std::string(64, 'a'), "0x" + std::string(64, 'b'), 27};
    EXPECT_EQ(SigningPayload::request(kCancel, signature, 5, 120005),
              R"({"action":{"type":"cancel","cancels":[{"a":3,"o":12345}]},"nonce":5,"signature":{"r":"0x)" +
                  std::string(64, 'a') + R"(","s":"0x)" + std::string(64, 'b') + R"(","v":27},"expiresAfter":120005})");
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// Runs three actions on two networks. The names are put together from the parts, for example
// agent.cancel.mainnet.digest and agent.cancel.mainnet.signatureKey1.
TEST(AgentDigestTests, DigestsAndSignaturesMatchTheOracle) {
    const WireValue order = ExchangeAction::orderAction({ExchangeAction::orderWire(
        0, true, "50000", "0.01", false, OrderKind::limit, std::nullopt, std::nullopt, TriggerExecution::market,
        TimeInForce::gtc)});
    struct Case {
        const char* name;
        WireValue action;
        std::uint64_t nonce;
        std::optional<std::uint64_t> expiry;
    };
    const Case cases[] = {{"cancel", kCancel, 1700000000000, 1700000120000},
                          {"cancelNoExpiry", kCancel, 1700000000000, std::nullopt},
                          {"order", order, 1712345678901, 1712345798901}};
    Bytes key1(32, 0);
    key1[31] = 1;
    const EphemeralSigningKey key{std::span<const std::uint8_t>(key1)};
    for (const Case& c : cases) {
        for (NetworkEnvironment env : {NetworkEnvironment::mainnet, NetworkEnvironment::testnet}) {
            const std::string tag = std::string("agent.") + c.name + "." + std::string(rawValue(env));
            const auto digest = EthereumSigning::actionDigest(c.action, c.nonce, env, std::nullopt, c.expiry);
            EXPECT_EQ(hex(digest), test::vector(tag + ".digest"));
            const WalletSignature expected = WalletSignature::parse(test::vector(tag + ".signatureKey1"));
            // Comparing whole signatures works only because signing is deterministic: the same key
            // and digest must give the same r, s and v each time.
            EXPECT_EQ(key.sign(digest), expected) << tag;
            // Goes the opposite way, from the oracle's signature back to the signer's address.
            EXPECT_EQ(EthereumSigning::recover(expected, digest), key.address());
        }
    }
}

TEST(AgentDigestTests, TypedDataForWallets) {
    const JSONValue typed = SigningPayload::typedData(kCancel, 1700000000000, NetworkEnvironment::testnet, std::nullopt,
                                                      1700000120000);
    // The expected text is parsed before comparing, so its spacing and line breaks do not matter.
    // The connectionId is the action hash, which takes no network, so the network is told apart by
    // the source letter.
    const JSONValue expected = JSONValue::parse(R"({
        "domain": {"name": "Exchange", "version": "1", "chainId": 1337,
                   "verifyingContract": "0x0000000000000000000000000000000000000000"},
        "types": {"EIP712Domain": [{"name": "name", "type": "string"}, {"name": "version", "type": "string"},
                                   {"name": "chainId", "type": "uint256"}, {"name": "verifyingContract", "type": "address"}],
                  "Agent": [{"name": "source", "type": "string"}, {"name": "connectionId", "type": "bytes32"}]},
        "primaryType": "Agent",
        "message": {"source": "b", "connectionId": ")" + test::vector("agent.cancel.testnet.actionHash") + R"("}})");
    EXPECT_EQ(typed, expected);
    EXPECT_EQ(SigningPayload::typedData(kCancel, 1, NetworkEnvironment::mainnet, std::nullopt, std::nullopt)["message"]["source"],
              JSONValue("a"));
    // The domain is the same on both networks; only the source letter differs.
    EXPECT_NE(EthereumSigning::actionDigest(kCancel, 1, NetworkEnvironment::mainnet, std::nullopt, 2),
              EthereumSigning::actionDigest(kCancel, 1, NetworkEnvironment::testnet, std::nullopt, 2));
}

} // namespace
} // namespace veltrane

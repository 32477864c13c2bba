/*
 * Checks how a wallet connection is validated and compared, and how an ownership challenge turns
 * it into typed data, a digest and finally a proof. Connections are built from a shared address
 * and identifier, a challenge is made from a connection, a network, an issue time and a nonce, and
 * a signature over its digest is verified against the current connection and time. Failures are
 * compared by their exact message text, so rewording an error breaks these tests. Where the digest
 * must match a stored vector the nonce is fixed, while the last test lets the constructor choose
 * it.
 */
#include "VeltraneCore/signing/WalletOwnershipChallenge.h"

#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/WalletError.h"
#include "tests/signing/SigningFixtures.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

const std::string kChallengeKey1Address = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";
// The dereference needs the parse to succeed. The text is upper case because the typed data test
// expects the identifier back in exactly this form.
const boost::uuids::uuid kID = *parseUUIDText("6F9619FF-8B86-D011-B42D-00C04FC964FF");
constexpr std::uint64_t kIssued = 1700000000000;

// Runs the callable and turns its outcome into a string, so success and failure can be compared in
// the same way. Only WalletError is caught; another exception type escapes and fails the test.
template <class F>
std::string challengeError(F&& f) {
    try {
        f();
    } catch (const WalletError& e) {
        return e.what();
    }
    return "<no error>";
}

// Fills the nonce with the bytes 1 to 32. The stored digest and signature vectors depend on these
// exact bytes, so changing them invalidates both.
std::array<std::uint8_t, 32> fixedNonce() {
    std::array<std::uint8_t, 32> n{};
    for (std::size_t i = 0; i < n.size(); ++i) n[i] = static_cast<std::uint8_t>(i + 1);
    return n;
}

// Builds an equal but separate value on each call, so passing checks show that connections are
// compared by content and not by object identity.
WalletConnection connection() { return WalletConnection::make(kChallengeKey1Address, 1, kID); }

TEST(WalletConnectionTests, AddressAndChainRules) {
    // Mixed-case hex digits are accepted and the address is kept in lower case, which lets later
    // comparisons work on plain text.
    const std::string mixed = "0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf";
    EXPECT_EQ(WalletConnection::make(mixed, 1, kID).address(), kChallengeKey1Address);
    // The largest accepted chain number is 2^63 - 1; the table below refuses 2^63 itself, and also
    // zero.
    EXPECT_EQ(WalletConnection::make(kChallengeKey1Address, (1ULL << 63) - 1, kID).chainID(), (1ULL << 63) - 1);
    struct Case {
        std::string address;
        std::uint64_t chain;
    };
    // The addresses fail for an upper-case 0X prefix, for 41 or 43 characters instead of 42, and
    // for a space at either end, so input is not trimmed.
    const Case bad[] = {{"0X7e5f4552091a69125d5dfcb7b8c2659029395bdf", 1}, {kChallengeKey1Address.substr(0, 41), 1},
                        {kChallengeKey1Address + "0", 1},  {" " + kChallengeKey1Address, 1},  {kChallengeKey1Address + " ", 1},
                        {kChallengeKey1Address, 0},        {kChallengeKey1Address, 1ULL << 63}, {kChallengeKey1Address, UINT64_MAX}};
    for (const Case& c : bad) {
        EXPECT_EQ(challengeError([&] { WalletConnection::make(c.address, c.chain, kID); }), "Invalid wallet connection")
            << c.address << " " << c.chain;
    }
}

TEST(WalletConnectionTests, RequireCurrentComparesIdentifierAddressAndChain) {
    const WalletConnection a = connection();
    const std::string changed = "Wallet connection changed. Create a new preview and approve again.";
    boost::uuids::uuid other = kID;
    // Flips the lowest bit of the last byte, FF to FE, so the two identifiers differ by a single
    // bit.
    other.data[15] ^= 1;
    EXPECT_EQ(challengeError([&] { a.requireCurrent(a); }), "<no error>");
    // Having no current connection counts as a change and gives the same message as a different
    // one.
    EXPECT_EQ(challengeError([&] { a.requireCurrent(std::nullopt); }), changed);
    EXPECT_EQ(challengeError([&] { a.requireCurrent(WalletConnection::make(kChallengeKey1Address, 1, other)); }), changed);
    EXPECT_EQ(challengeError([&] { a.requireCurrent(WalletConnection::make(kChallengeKey1Address, 2, kID)); }), changed);
    EXPECT_EQ(challengeError([&] { a.requireCurrent(WalletConnection::make("0x2b5ad5c4795c026514f8317c7a215e218dccd6cf", 1, kID)); }), changed);
    EXPECT_EQ(parseWalletAccessState("walletConnected"), WalletAccessState::walletConnected);
    // Parsing is case-sensitive, and an unknown name gives an empty result instead of an
    // exception.
    EXPECT_EQ(parseWalletAccessState("WatchOnly"), std::nullopt);
    EXPECT_EQ(rawValue(WalletAccessState::authenticated), "authenticated");
}

TEST(WalletOwnershipChallengeTests, TypedDataAndDigestMatchTheOracle) {
    const auto challenge = WalletOwnershipChallenge::withNonce(connection(), NetworkEnvironment::mainnet, kIssued, fixedNonce());
    // Connection, network, issue time and nonce are all fixed, so any change to the field order,
    // types or encoding shows up as a different digest.
    EXPECT_EQ(hex(challenge.digest()), test::vector("walletOwnership.mainnet.digest"));
    const JSONValue typed = challenge.typedData();
    // The chain number and both times are expected as decimal strings, not as JSON numbers.
    EXPECT_EQ(typed["domain"]["chainId"], JSONValue("1"));
    EXPECT_EQ(typed["domain"]["name"], JSONValue("VeltraneX"));
    EXPECT_EQ(typed["primaryType"], JSONValue("WalletOwnership"));
    EXPECT_EQ(typed["message"]["issuedAt"], JSONValue("1700000000000"));
    EXPECT_EQ(typed["message"]["expiresAt"], JSONValue("1700000120000"));
    EXPECT_EQ(typed["message"]["connectionID"], JSONValue("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_EQ(typed["message"]["appDomain"], JSONValue("veltranex.app"));
    EXPECT_EQ(typed["message"]["network"], JSONValue("mainnet"));
    EXPECT_EQ(typed["message"]["wallet"], JSONValue(kChallengeKey1Address));
    // 32 bytes give 64 hex digits, plus the two characters of the 0x prefix.
    EXPECT_EQ(typed["message"]["nonce"].string()->size(), 66u);
    const auto fields = typed["types"]["WalletOwnership"].array();
    // Stops the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(fields.size(), 7u);
    EXPECT_EQ(fields[4]["name"], JSONValue("nonce"));
    EXPECT_EQ(fields[4]["type"], JSONValue("bytes32"));
    EXPECT_EQ(typed["types"]["EIP712Domain"].array().size(), 4u);
}

TEST(WalletOwnershipChallengeTests, VerifyWindowSignerAndConnection) {
    const auto challenge = WalletOwnershipChallenge::withNonce(connection(), NetworkEnvironment::mainnet, kIssued, fixedNonce());
    const WalletSignature signature = WalletSignature::parse(test::vector("walletOwnership.mainnet.signatureKey1"));
    const std::string expired = "Wallet ownership challenge expired. Verify again.";
    struct Case {
        std::uint64_t now;
        const char* text;
    };
    // The window includes the issue time and excludes its end: 119,999 ms after issue still
    // passes, 120,000 ms does not. A clock one millisecond before issue is reported as expired
    // too.
    const Case cases[] = {{kIssued, "<no error>"},
                          {kIssued + 60'000, "<no error>"},
                          {kIssued + 119'999, "<no error>"},
                          {kIssued + 120'000, expired.c_str()},
                          {kIssued - 1, expired.c_str()}};
    for (const Case& c : cases) {
        EXPECT_EQ(challengeError([&] { challenge.verify(signature, connection(), c.now); }), c.text) << c.now;
    }
    const WalletOwnershipProof proof = challenge.verify(signature, connection(), kIssued + 60'000);
    // The proof's validity counts from the issue time, not from the verification: verified at
    // 60,000 ms, it still ends at 600,000 ms.
    EXPECT_EQ(proof.validUntil, kIssued + 600'000);
    EXPECT_EQ(proof.connection, connection());
    EXPECT_EQ(proof.environment, NetworkEnvironment::mainnet);

    // The connection check comes before the window.
    EXPECT_EQ(challengeError([&] { challenge.verify(signature, std::nullopt, kIssued + 999'999); }),
              "Wallet connection changed. Create a new preview and approve again.");
    // Another signer.
    Bytes two(32, 0);
    two[31] = 2;
    // The signature covers the right digest and is well formed; only the key differs, so the
    // refusal comes from comparing the signer with the connected address.
    const WalletSignature other = EphemeralSigningKey{std::span<const std::uint8_t>(two)}.sign(challenge.digest());
    EXPECT_EQ(challengeError([&] { challenge.verify(other, connection(), kIssued); }),
              "The signature does not prove ownership of the connected wallet.");
    // A signature of the same challenge on the other network proves nothing here.
    const auto testnet = WalletOwnershipChallenge::withNonce(connection(), NetworkEnvironment::testnet, kIssued, fixedNonce());
    // Both challenges share connection, time and nonce, so the network alone must change the
    // digest.
    EXPECT_NE(testnet.digest(), challenge.digest());
    // Any error is accepted here, since a signature checked against another digest may yield a
    // different address or fail to recover at all.
    EXPECT_NE(challengeError([&] { testnet.verify(signature, connection(), kIssued); }), "<no error>");
}

TEST(WalletOwnershipChallengeTests, ClockLimitAndFreshNonces) {
    // This is the largest 64-bit value minus 600,000, so adding the ten-minute proof validity just
    // fits. One millisecond more would overflow and is refused on construction.
    const std::uint64_t last = 18446744073708951615ULL;
    const WalletOwnershipChallenge atLimit(connection(), NetworkEnvironment::testnet, last);
    EXPECT_EQ(atLimit.expiresAt(), last + 120'000);
    EXPECT_EQ(challengeError([&] { WalletOwnershipChallenge(connection(), NetworkEnvironment::testnet, last + 1); }),
              "Invalid authentication clock");
    // Both challenges have identical inputs, so the difference in nonce and digest can come only
    // from the nonce drawn at construction.
    const WalletOwnershipChallenge a(connection(), NetworkEnvironment::mainnet, kIssued);
    const WalletOwnershipChallenge b(connection(), NetworkEnvironment::mainnet, kIssued);
    EXPECT_NE(a.nonce(), b.nonce());
    EXPECT_NE(a.digest(), b.digest());
}

} // namespace
} // namespace veltrane

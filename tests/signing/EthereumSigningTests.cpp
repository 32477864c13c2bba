/*
 * Checks the hashing, signing and recovery behind EIP-712 signatures against published values and
 * a fixture of known signatures. Words and type hashes are joined into struct hashes, these into a
 * digest, which a key signs and from which the signer's address is recovered. Bad input must end
 * in a WalletError with a fixed text. The last test turns to the secp256k1 library itself and its
 * handling of illegal arguments.
 */
#include "VeltraneCore/signing/EthereumSigning.h"

#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/WalletError.h"
#include "tests/signing/SigningFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <span>

namespace veltrane {
namespace {

using EthereumSigning::Word;

// Returns the text of the WalletError that f throws, or a marker when it returns normally. Another
// type of exception escapes and fails the test.
std::string errorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const WalletError& e) {
        return e.what();
    }
    return "<no WalletError>";
}

Keccak256::Digest keccak(std::string_view text) {
    return Keccak256::hash({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// Joins the parts without lengths or separators, as EIP-712 does with its 32-byte words. The spans
// may view temporaries, which live just until the caller's full expression ends; the result is a
// copy.
Bytes concat(std::initializer_list<std::span<const std::uint8_t>> parts) {
    Bytes out;
    for (auto p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The private key 1, big-endian: the last byte is the least significant.
Bytes firstKey() {
    Bytes k(32, 0);
    k[31] = 1;
    return k;
}

TEST(EthereumSigningTests, Words) {
    EXPECT_EQ(hex(EthereumSigning::word(0)), "0x" + std::string(64, '0'));
    // A 64-bit number fills the last 8 of the 32 bytes: 48 zero digits, then 16 digits f.
    EXPECT_EQ(hex(EthereumSigning::word(UINT64_MAX)), "0x" + std::string(48, '0') + std::string(16, 'f'));
    EXPECT_EQ(hex(EthereumSigning::addressWord("0x7E5F4552091A69125d5DfCb7b8C2659029395Bdf")),
              "0x0000000000000000000000007e5f4552091a69125d5dfcb7b8c2659029395bdf");
    // 39 digits, 41 digits, no prefix, a capital X, a digit g and a leading blank. The last four
    // have the correct total of 42 characters, so a length check alone would let them through.
    for (const char* bad : {"0x7e5f4552091a69125d5dfcb7b8c2659029395bd", "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf0",
                            "7e5f4552091a69125d5dfcb7b8c2659029395bdf00", "0X7e5f4552091a69125d5dfcb7b8c2659029395bdf",
                            "0x7e5f4552091a69125d5dfcb7b8c2659029395bdg", " 0x7e5f4552091a69125d5dfcb7b8c2659029395bd"}) {
        EXPECT_EQ(errorText([&] { EthereumSigning::addressWord(bad); }), "Invalid signing address") << bad;
    }
}

// The "Mail" example of the EIP-712 proposal: its published digest and the signature by the key
// keccak256("cow").
TEST(EthereumSigningTests, EIP712MailExample) {
    const auto typeHash = [](std::string_view t) { return keccak(t); };
    const Word domainType = typeHash("EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)");
    const Bytes domainData = concat({domainType, keccak("Ether Mail"), keccak("1"), EthereumSigning::word(1),
                                     EthereumSigning::addressWord("0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC")});
    const Word domainSeparator = Keccak256::hash(domainData);
    EXPECT_EQ(hex(domainSeparator), "0xf2cee375fa42b42143804025fc449deafd50cc031ca257e0b194a650a912090f");

    const Word personType = typeHash("Person(string name,address wallet)");
    const auto person = [&](std::string_view name, std::string_view wallet) {
        return Keccak256::hash(concat({personType, keccak(name), EthereumSigning::addressWord(wallet)}));
    };
    // The type text of a struct that contains another has the inner type appended, and the inner
    // struct enters the data as its own hash. Strings enter as their hashes too.
    const Word mailType = typeHash("Mail(Person from,Person to,string contents)Person(string name,address wallet)");
    const Word mail = Keccak256::hash(concat({mailType, person("Cow", "0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826"),
                                              person("Bob", "0xbBbBBBBbbBBBbbbBbbBbbbbBBbBbbbbBbBbbBBbB"),
                                              keccak("Hello, Bob!")}));
    const Word digest = EthereumSigning::typedDataDigest(domainSeparator, mail);
    EXPECT_EQ(hex(digest), "0xbe609aee343fb3c4b28e1df9e632fca64fcfaede20f02e86244efddf30957bd2");

    const Word cow = keccak("cow");
    const EphemeralSigningKey key{std::span<const std::uint8_t>(cow)};
    EXPECT_EQ(key.address(), "0xcd2a3d9f938e13cd947ec05abc7fe734df8dd826");
    const WalletSignature signature = key.sign(digest);
    // Fixed values for r and s can be compared because signing the same digest with the same key
    // gives the same signature; a random signing nonce would change both on each run.
    EXPECT_EQ(signature.r, "0x4355c47d63924e8a72e509b65029052eb6c299d53a04e167c5775fd466751c9d");
    EXPECT_EQ(signature.s, "0x07299936d304c153f6443dfa05f40ff007d72911b6f72307f996231605b91562");
    EXPECT_EQ(signature.v, 28u);
    EXPECT_EQ(EthereumSigning::recover(signature, digest), key.address());
}

TEST(EthereumSigningTests, DomainOfTheExchangeIsAConstant) {
    // The venue's action domain: "Exchange", version 1, chain 1337, zero contract.
    const Bytes data = concat({keccak("EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)"),
                               keccak("Exchange"), keccak("1"), EthereumSigning::word(1337), Word{}});
    EXPECT_EQ(EthereumSigning::domain("Exchange", 1337), Keccak256::hash(data));
    EXPECT_NE(EthereumSigning::domain("Exchange", 1337), EthereumSigning::domain("Exchange", 1));
}

TEST(EthereumSigningTests, OracleSignaturesMatchAndRecover) {
    const auto rows = test::fixtureRows("secp256k1.txt");
    // An empty or shortened fixture would let the loop pass with little or nothing checked.
    ASSERT_GE(rows.size(), 60u);
    for (const auto& row : rows) {
        // Columns of a row: 0 secret, 1 digest, 2 r, 3 s, 4 v in decimal, 5 address.
        const Bytes secret = test::unhex(row.at(0));
        const Bytes digestBytes = test::unhex(row.at(1));
        ASSERT_EQ(digestBytes.size(), 32u);
        // The fixed span takes its 32 bytes on trust, so the length has to be asserted first.
        const std::span<const std::uint8_t, 32> digest(digestBytes.data(), 32);
        const EphemeralSigningKey key{std::span<const std::uint8_t>(secret)};
        EXPECT_EQ(key.address(), row.at(5));
        const WalletSignature signature = key.sign(digest);
        EXPECT_EQ(signature.r, row.at(2));
        EXPECT_EQ(signature.s, row.at(3));
        EXPECT_EQ(std::to_string(signature.v), row.at(4));
        EXPECT_EQ(EthereumSigning::recover(signature, digest), row.at(5));
    }
}

TEST(EthereumSigningTests, KeyOneHasItsWellKnownAddress) {
    const Bytes k = firstKey();
    EXPECT_EQ(EphemeralSigningKey{std::span<const std::uint8_t>(k)}.address(),
              "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf");
}

TEST(EthereumSigningTests, RecoveryRefusesBadInput) {
    const Bytes k = firstKey();
    const EphemeralSigningKey key{std::span<const std::uint8_t>(k)};
    const Word digest = keccak("digest");
    const WalletSignature good = key.sign(digest);

    struct Case {
        const char* name;
        WalletSignature signature;
        Word digest;
        const char* text;
    };
    const Word d = digest;
    // Text that is not 32 bytes of hex gives the "digest" error; well-formed values from which no
    // key can be recovered give the "verify" error. substr(0, 64) keeps "0x" and 62 digits, that
    // is 31 bytes. The largest v checks that the number is not cut down to a valid id.
    std::vector<Case> cases = {
        {"31-byte r", {good.r.substr(0, 64), good.s, good.v}, d, "Invalid signature digest"},
        {"non-hex s", {good.r, "0x" + std::string(64, 'z'), good.v}, d, "Invalid signature digest"},
        {"v 26", {good.r, good.s, 26}, d, "Unable to verify wallet signature"},
        {"v 31", {good.r, good.s, 31}, d, "Unable to verify wallet signature"},
        {"v 0", {good.r, good.s, 0}, d, "Unable to verify wallet signature"},
        {"v huge", {good.r, good.s, UINT64_MAX}, d, "Unable to verify wallet signature"},
        {"r above the order", {"0x" + std::string(64, 'f'), good.s, good.v}, d, "Unable to verify wallet signature"},
        {"zero s", {good.r, "0x" + std::string(64, '0'), good.v}, d, "Unable to verify wallet signature"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorText([&] { EthereumSigning::recover(c.signature, c.digest); }), c.text) << c.name;
    }
    // v 29 and 30 are accepted ids; whether a key recovers depends on r. An r whose x has no point on
    // the curve (x = 5 is not a valid x-coordinate) recovers nothing.
    const WalletSignature noPoint{"0x" + std::string(63, '0') + "5", good.s, 29};
    EXPECT_EQ(errorText([&] { EthereumSigning::recover(noPoint, digest); }), "Unable to verify wallet signature");
    EXPECT_EQ(errorText([&] { EthereumSigning::recover({noPoint.r, noPoint.s, 30}, digest); }),
              "Unable to verify wallet signature");
    // v 29 is recovery id 2, where the point's x is r plus the curve order. That sum must stay
    // below the field prime, which is only about 2^128 above the order, so an ordinary r does not
    // fit.
    EXPECT_EQ(errorText([&] { EthereumSigning::recover({good.r, good.s, 29}, digest); }),
              "Unable to verify wallet signature");
}

// A digest of another length does not compile.
template <class Digest>
concept Recoverable = requires(const WalletSignature& signature, const Digest& digest) {
    EthereumSigning::recover(signature, digest);
    EthereumSigning::recoverPublicKey(signature, digest);
};
// The concept needs both calls to compile, so this covers recover and recoverPublicKey alike.
static_assert(Recoverable<Word>);
static_assert(!Recoverable<Bytes>);
static_assert(!Recoverable<std::span<const std::uint8_t>>);
static_assert(!Recoverable<std::array<std::uint8_t, 31>>);

TEST(EthereumSigningTests, RecoverWithTheOtherRecoveryIdGivesAnotherSigner) {
    const Bytes k = firstKey();
    const EphemeralSigningKey key{std::span<const std::uint8_t>(k)};
    const Word digest = keccak("flip");
    WalletSignature signature = key.sign(digest);
    // The other id picks the mirrored point with the same x. Recovery still succeeds but yields
    // another key, so a wrong v shows only when the address is compared.
    signature.v = signature.v == 27 ? 28 : 27;
    EXPECT_NE(EthereumSigning::recover(signature, digest), key.address());
}

} // namespace
} // namespace veltrane

#include "VeltraneCore/signing/Secp256k1Context.h"

#include <secp256k1_recovery.h>

namespace veltrane {
namespace {

// A misuse of the library reports failure instead of aborting the process.
TEST(Secp256k1ContextTests, IllegalArgumentsReturnFailureInsteadOfAborting) {
    const secp::Context ctx = secp::makeContext();
    ASSERT_TRUE(ctx);
    // A recovery id outside 0...3 is an illegal argument: the default callback would abort.
    const std::uint8_t compact[64] = {1};
    secp256k1_ecdsa_recoverable_signature signature;
    // 4 and -1 lie just outside the valid ids at either end; a result of 0 is the library's
    // failure value.
    EXPECT_EQ(secp256k1_ecdsa_recoverable_signature_parse_compact(ctx.get(), &signature, compact, 4), 0);
    EXPECT_EQ(secp256k1_ecdsa_recoverable_signature_parse_compact(ctx.get(), &signature, compact, -1), 0);
}

} // namespace
} // namespace veltrane

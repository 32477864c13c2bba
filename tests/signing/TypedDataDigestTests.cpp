/*
 * Checks the EIP-712 encoder from four sides: a published digest, an independent encoder run
 * through Node, documents that must be refused, and documents whose digest the system also
 * computes by itself. The samples are JSON texts that JSONValue::parse turns into one tree of
 * types, primary type, domain and message. Only the comparison with the independent encoder needs
 * the npm packages of tests/browser.
 */
#include "VeltraneCore/signing/TypedDataDigest.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/JSONValue.h"
#include "tests/funding/FundingFixtures.h"

#include <gtest/gtest.h>

using namespace veltrane;

namespace {

std::string digestHex(const JSONValue& document) { return hex(TypedDataDigest::digest(document)); }

// EIP-712's own example ("Mail"), with its published digest.
const char* kMail = R"({
  "types": {
    "EIP712Domain": [{"name":"name","type":"string"},{"name":"version","type":"string"},
                     {"name":"chainId","type":"uint256"},{"name":"verifyingContract","type":"address"}],
    "Person": [{"name":"name","type":"string"},{"name":"wallet","type":"address"}],
    "Mail": [{"name":"from","type":"Person"},{"name":"to","type":"Person"},{"name":"contents","type":"string"}]
  },
  "primaryType": "Mail",
  "domain": {"name":"Ether Mail","version":"1","chainId":1,"verifyingContract":"0xCcCCccccCCCCcCCCCCCcCcCccCcCCCcCcccccccC"},
  "message": {"from":{"name":"Cow","wallet":"0xCD2a3d9F938E13CD947Ec05AbC7FE734Df8DD826"},
              "to":{"name":"Bob","wallet":"0xbBbBBBBbbBBBbbbBbbBbbbbBBbBbbbbBbBbbBBbB"},
              "contents":"Hello, Bob!"}
})";

// Every kind of member: nested structs, arrays of structs, of atoms and of dynamic values, fixed and
// open lengths, nested arrays, negative and 256-bit integers as texts, bytes and bytesN.
const char* kEverything = R"({
  "types": {
    "EIP712Domain": [{"name":"name","type":"string"},{"name":"chainId","type":"uint256"},{"name":"salt","type":"bytes32"}],
    "Order": [{"name":"maker","type":"Party"},{"name":"legs","type":"Leg[]"},{"name":"tags","type":"string[]"},
              {"name":"blobs","type":"bytes[]"},{"name":"grid","type":"uint8[2][]"},{"name":"flags","type":"bool[3]"},
              {"name":"delta","type":"int64"},{"name":"big","type":"uint256"},{"name":"small","type":"int8"},
              {"name":"memo","type":"bytes"},{"name":"id","type":"bytes4"}],
    "Party": [{"name":"who","type":"address"},{"name":"weight","type":"uint16"}],
    "Leg": [{"name":"party","type":"Party"},{"name":"amount","type":"int256"}]
  },
  "primaryType": "Order",
  "domain": {"name":"Typed","chainId":"42161","salt":"0x0102030405060708091011121314151617181920212223242526272829303132"},
  "message": {
    "maker": {"who":"0x1111111111111111111111111111111111111111","weight":65535},
    "legs": [{"party":{"who":"0x2222222222222222222222222222222222222222","weight":1},"amount":"-5"},
             {"party":{"who":"0x3333333333333333333333333333333333333333","weight":2},"amount":"0x10"}],
    "tags": ["a", "", "ünïcødé"],
    "blobs": ["0x", "0xdeadbeef"],
    "grid": [[1, 2], [255, 0]],
    "flags": [true, false, true],
    "delta": "-9223372036854775807",
    "big": "115792089237316195423570985008687907853269984665640564039457584007913129639935",
    "small": -128,
    "memo": "0x00ff",
    "id": "0xcafebabe"
  }
})";

// Without an "EIP712Domain" type the domain's own members make it.
const char* kNoDomainType = R"({
  "types": {"Note": [{"name":"note","type":"string"},{"name":"empty","type":"uint256[]"}]},
  "primaryType": "Note",
  "domain": {"name":"VeltraneX","version":"1","chainId":1337,"verifyingContract":"0x0000000000000000000000000000000000000000"},
  "message": {"note":"hello","empty":[]}
})";

} // namespace

TEST(TypedDataDigest, MatchesThePublishedExample) {
    const auto mail = JSONValue::parse(kMail);
    // The primary type comes first and the type it refers to follows. Person is written once
    // although both from and to use it.
    EXPECT_EQ(TypedDataDigest::encodeType(mail["types"], "Mail"),
              "Mail(Person from,Person to,string contents)Person(string name,address wallet)");
    // The digest also covers the domain, so this one text checks the domain and the message
    // together.
    EXPECT_EQ(digestHex(mail), "0xbe609aee343fb3c4b28e1df9e632fca64fcfaede20f02e86244efddf30957bd2");
}

TEST(TypedDataDigest, AgreesWithAnIndependentEncoder) {
    // A fatal check, because the oracle below cannot answer without the packages.
    ASSERT_TRUE(test::ethersInstalled()) << "run npm ci in tests/browser";
    // The documents travel as one array, so one oracle call answers them and the answers keep
    // their order.
    const JSONValue documents(JSONValue::Array{JSONValue::parse(kMail), JSONValue::parse(kEverything),
                                               JSONValue::parse(kNoDomainType)});
    const auto expected = test::nodeOracle("typed_data_oracle.mjs", documents);
    ASSERT_EQ(expected.array().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // Document 0 is the published mail, 1 the one with every kind of member, 2 the one without
        // a domain type.
        EXPECT_EQ(JSONValue(digestHex(documents.array()[i])), expected.array()[i]) << "document " << i;
    }
}

TEST(TypedDataDigest, RefusesDocumentsThatDoNotDescribeTheirMessage) {
    // A struct with the single member v. The domain has no declared type, which the encoder
    // accepts, so a refusal must come from the member's type or value.
    const std::string base = R"({"types":{"T":[{"name":"v","type":"TYPE"}]},"primaryType":"T","domain":{"name":"x"},"message":{"v":VALUE}})";
    // Several numbers stand just outside their range: uint8 ends at 255, and int8 runs from -128
    // to 127. The other rows have a wrong length, a missing 0x, a JSON value of the wrong kind, an
    // undeclared type, a width EIP-712 does not have, or something that is no whole number.
    const std::pair<const char*, const char*> cases[] = {
        {"uint8", "256"},           {"uint8", "-1"},          {"int8", "128"},        {"int8", "-129"},
        {"uint256", "\"0x1" "0000000000000000000000000000000000000000000000000000000000000000\""},
        {"bytes4", "\"0xcafe\""},   {"bytes", "\"cafe\""},    {"address", "\"0x12\""}, {"bool", "1"},
        {"string", "5"},            {"Missing", "{}"},        {"uint8[2]", "[1]"},     {"uint7", "1"},
        {"bytes33", "\"0x00\""},    {"uint256", "1.5"},       {"uint256", "\"12a\""},
    };
    for (const auto& [type, value] : cases) {
        std::string text = base;
        // For the first row the member's type becomes uint8 and the message {"v":256}. The search
        // is case-sensitive, so it passes over the lower-case keys before the placeholder.
        text.replace(text.find("TYPE"), 4, type);
        text.replace(text.find("VALUE"), 5, value);
        // Each filled text is still well-formed JSON, so the throw comes from the encoder and not
        // from the syntax.
        EXPECT_THROW(TypedDataDigest::digest(JSONValue::parse(text)), WalletError) << type << " " << value;
    }
    // A declared member that the message lacks is refused too, not hashed as zero.
    EXPECT_THROW(TypedDataDigest::digest(JSONValue::parse(R"({"types":{"T":[{"name":"v","type":"uint8"}]},"primaryType":"T","domain":{},"message":{}})")),
                 WalletError);
}

#include "VeltraneCore/signing/SessionApproval.h"
#include "VeltraneCore/signing/WalletOwnershipChallenge.h"
#include "VeltraneCore/signing/WalletConnection.h"

// The general encoder agrees with the documents the system builds and hashes itself.
TEST(TypedDataDigest, AgreesWithTheSystemsOwnDocuments) {
    SessionApproval approval;
    approval.owner = "0x1111111111111111111111111111111111111111";
    approval.agentAddress = "0x2222222222222222222222222222222222222222";
    // One day after the nonce, in milliseconds: 1,700,086,400,000.
    approval.validUntil = 1'700'000'000'000 + 86'400'000;
    approval.chainID = 42161;
    approval.nonce = 1'700'000'000'000;
    // The left side hashes the approval's JSON form, the right side takes the approval's own way.
    // A name, type or member order that differs between the two fails here.
    EXPECT_EQ(TypedDataDigest::digest(approval.typedData()), approval.digest());

    const auto connection = WalletConnection::make(approval.owner, 1, boost::uuids::uuid{});
    const WalletOwnershipChallenge challenge(connection, NetworkEnvironment::mainnet, 1'700'000'000'000);
    EXPECT_EQ(TypedDataDigest::digest(challenge.typedData()), challenge.digest());
}

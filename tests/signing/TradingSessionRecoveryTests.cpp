/*
 * Tests when a remembered trading session may be used again, which bytes authenticate its sealed
 * key, and how it is stored as JSON. Most validation cases start from one good record and change a
 * single aspect, so a refusal points to one rule. The accepted limits are tested next to the first
 * refused value. The authentication bytes are taken apart piece by piece, and the JSON form is
 * read back both intact and damaged.
 */
#include "VeltraneCore/signing/TradingSessionRecovery.h"

#include "VeltraneCore/signing/WalletError.h"

#include "tests/signing/SessionApprovalSample.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

SessionApproval recoveryApproval() { return test::sampleApproval(NetworkEnvironment::mainnet); }

// The sealed key has 68 bytes, the one length that validation accepts; the cases below refuse 67
// and 69.
TradingSessionRecovery record() { return {recoveryApproval(), Bytes(68, 7)}; }

// Turns the exception into a bool and also checks that each refusal carries the same message,
// whichever rule failed. Any other exception type passes through and fails the test.
bool validates(const TradingSessionRecovery& r, NetworkEnvironment env, std::uint64_t now) {
    try {
        r.validate(env, now);
        return true;
    } catch (const WalletError& e) {
        EXPECT_STREQ(e.what(), "The remembered wallet is expired or belongs to another network");
        return false;
    }
}

TEST(TradingSessionRecoveryTests, ValidationRules) {
    // Lies between the sample's creation at 1,000,000 and its end at 4,600,000, so the unedited
    // record is valid.
    const std::uint64_t now = 2'000'000;
    struct Case {
        const char* name;
        // A plain function pointer, so the edits must be lambdas that capture nothing.
        void (*edit)(TradingSessionRecovery&);
        bool valid;
    };
    // The limits are uneven: a record created exactly at now is accepted, but one that ends
    // exactly at now has expired. The nonce must equal the creation time, which is why the
    // creation cases set both; otherwise they would fail for the wrong reason.
    const Case cases[] = {
        {"as made", [](TradingSessionRecovery&) {}, true},
        {"revoking", [](TradingSessionRecovery& r) { r.approval.revoking = true; }, false},
        {"upper-case owner", [](TradingSessionRecovery& r) { r.approval.owner = "0x2B5AD5C4795C026514F8317C7A215E218DCCD6CF"; }, false},
        {"owner not an address", [](TradingSessionRecovery& r) { r.approval.owner = "0x2b5ad5"; }, false},
        {"upper-case agent", [](TradingSessionRecovery& r) { r.approval.agentAddress = "0x7E5F4552091A69125D5DFCB7B8C2659029395BDF"; }, false},
        {"zero agent", [](TradingSessionRecovery& r) { r.approval.agentAddress = "0x0000000000000000000000000000000000000000"; }, false},
        {"chain 0", [](TradingSessionRecovery& r) { r.approval.chainID = 0; }, false},
        {"chain 2^63", [](TradingSessionRecovery& r) { r.approval.chainID = 1ULL << 63; }, false},
        {"created after now", [](TradingSessionRecovery& r) { r.approval.createdAt = r.approval.nonce = 2'000'001; }, false},
        {"created at now", [](TradingSessionRecovery& r) { r.approval.createdAt = r.approval.nonce = 2'000'000; }, true},
        {"nonce differs", [](TradingSessionRecovery& r) { r.approval.nonce += 1; }, false},
        {"180 days", [](TradingSessionRecovery& r) { r.approval.validUntil = r.approval.createdAt + 15'552'000'000; }, true},
        {"180 days and 1 ms", [](TradingSessionRecovery& r) { r.approval.validUntil = r.approval.createdAt + 15'552'000'001; }, false},
        {"valid until created", [](TradingSessionRecovery& r) { r.approval.validUntil = r.approval.createdAt; }, false},
        {"expired at now", [](TradingSessionRecovery& r) { r.approval.validUntil = 2'000'000; }, false},
        {"67-byte key", [](TradingSessionRecovery& r) { r.sealedKey.pop_back(); }, false},
        {"69-byte key", [](TradingSessionRecovery& r) { r.sealedKey.push_back(0); }, false},
    };
    for (const Case& c : cases) {
        // Each case gets a new record, so edits do not carry over.
        TradingSessionRecovery r = record();
        c.edit(r);
        EXPECT_EQ(validates(r, NetworkEnvironment::mainnet, now), c.valid) << c.name;
    }
    // The record's network must match the requested one in both directions; the last check shows
    // that testnet records are not refused as such.
    EXPECT_FALSE(validates(record(), NetworkEnvironment::testnet, now));
    TradingSessionRecovery testnet = record();
    testnet.approval.environment = NetworkEnvironment::testnet;
    EXPECT_FALSE(validates(testnet, NetworkEnvironment::mainnet, now));
    EXPECT_TRUE(validates(testnet, NetworkEnvironment::testnet, now));
}

// The layout is 31 characters of printable text, a 0x00 byte, the approval as JSON and then the
// binding. Stored keys depend on these exact bytes, so a change in any part would make them fail
// authentication.
TEST(TradingSessionRecoveryTests, AuthenticationDataLayout) {
    const Bytes binding = {0xaa, 0xbb};
    const Bytes aad = TradingSessionRecovery::authenticationData(recoveryApproval(), binding);
    const std::string text(aad.begin(), aad.end());
    // The keys are in alphabetical order here, unlike in the saved file text, which starts with
    // the id.
    const std::string expectedJSON =
        R"({"agentAddress":"0x7e5f4552091a69125d5dfcb7b8c2659029395bdf","chainID":42161,"createdAt":1000000,)"
        R"("environment":"mainnet","id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","nonce":1000000,)"
        R"("owner":"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf","revoking":false,"validUntil":4600000})";
    ASSERT_EQ(aad.size(), 31 + 1 + expectedJSON.size() + 2);
    EXPECT_EQ(aad[31], 0x00);
    EXPECT_EQ(text.substr(32, expectedJSON.size()), expectedJSON);
    EXPECT_EQ(Bytes(aad.end() - 2, aad.end()), binding);
    for (std::size_t i = 0; i < 31; ++i) EXPECT_TRUE(aad[i] >= 0x20 && aad[i] < 0x7f);

    SessionApproval revoking = recoveryApproval();
    // The flag is part of the JSON, so an approval turned into a revocation no longer yields the
    // same bytes.
    revoking.revoking = true;
    EXPECT_NE(TradingSessionRecovery::authenticationData(revoking, binding), aad);
    // The bindings differ in their last byte alone, and so do the results: the binding is appended
    // as it is.
    const Bytes other = TradingSessionRecovery::authenticationData(recoveryApproval(), Bytes{0xaa, 0xbc});
    EXPECT_EQ(Bytes(other.begin(), other.end() - 1), Bytes(aad.begin(), aad.end() - 1));
}

TEST(TradingSessionRecoveryTests, JSONFormUsesBase64) {
    TradingSessionRecovery r = record();
    // The product is cut to one byte, so i = 7 gives 259 and is stored as 3. Since 37 is odd, the
    // 68 bytes all differ, and a swapped or lost byte would show.
    for (std::size_t i = 0; i < r.sealedKey.size(); ++i) r.sealedKey[i] = static_cast<std::uint8_t>(i * 37);
    const JSONValue json = r.toJSON();
    ASSERT_TRUE(json["sealedKey"].string());
    // Base64 turns each started group of 3 bytes into 4 characters: 68 bytes make 23 groups, so 92
    // characters, the last of which is a padding sign.
    EXPECT_EQ(json["sealedKey"].string()->size(), 92u);
    EXPECT_EQ(TradingSessionRecovery::fromJSON(JSONValue::parse(json.write())), r);

    for (const char* bad : {R"({"approval":{}})", R"({"sealedKey":"AAAA"})", "[]"}) {
        EXPECT_THROW(TradingSessionRecovery::fromJSON(JSONValue::parse(bad)), JSONError) << bad;
    }
    std::string text = json.write();
    const std::string key = std::string(*json["sealedKey"].string());
    // The three damaged keys have 91 characters, which is not a multiple of 4, then a letter after
    // the padding sign, and last a character outside the alphabet in place of the padding.
    for (const std::string& badKey : {key.substr(1), key.substr(0, 90) + "=A", key.substr(0, 91) + "!"}) {
        std::string s = text;
        s.replace(s.find(key), key.size(), badKey);
        EXPECT_THROW(TradingSessionRecovery::fromJSON(JSONValue::parse(s)), JSONError) << badKey;
    }
}

} // namespace
} // namespace veltrane

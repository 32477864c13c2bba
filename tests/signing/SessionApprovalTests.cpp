/*
 * Follows a session approval from its fields to the agent name, the action, the typed data, the
 * digest and finally the signed request body. Digests and signatures come from the shared oracle
 * vectors, where the owner of the sample approval is key 2. The request step recovers the signer,
 * so the tests try the owner's signature, another wallet's and one made for the other network. The
 * JSON form is checked last, with one damaged member at a time.
 */
#include "VeltraneCore/signing/SessionApproval.h"

#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/WalletError.h"
#include "tests/signing/SigningFixtures.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

const std::string kKey1Address = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";

// The owner is the address of key 2, so vectors whose names end in signatureKey2 are the owner's
// signatures. The nonce equals the creation time, and the approval runs for 86,400,000 ms, one
// day.
SessionApproval sample(NetworkEnvironment environment = NetworkEnvironment::mainnet) {
    SessionApproval a;
    a.id = *parseUUIDText("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    a.owner = test::vector("key2.address");
    a.agentAddress = kKey1Address;
    a.validUntil = 1700086400000;
    a.chainID = 42161;
    a.nonce = 1700000000000;
    a.environment = environment;
    a.createdAt = 1700000000000;
    return a;
}

// Private keys are 32 bytes in big-endian order, so the small number goes into the last byte.
Bytes approvalKey(std::uint8_t last) {
    Bytes k(32, 0);
    k[31] = last;
    return k;
}

// The name carries the end time only while approving; a revocation uses the bare name. The chain
// id appears in the action as hex text: 42161 is 0xa4b1.
TEST(SessionApprovalTests, AgentNameAndAction) {
    SessionApproval a = sample();
    a.validUntil = 1000000;
    EXPECT_EQ(a.agentName(), "VeltraneX valid_until 1000000");
    a.revoking = true;
    EXPECT_EQ(a.agentName(), "VeltraneX");
    EXPECT_EQ(sample().action().jsonData(),
              R"({"type":"approveAgent","veltraneChain":"Mainnet","signatureChainId":"0xa4b1","agentAddress":")" +
                  kKey1Address + R"(","agentName":"VeltraneX valid_until 1700086400000","nonce":1700000000000})");
    EXPECT_EQ(*sample(NetworkEnvironment::testnet).action().mapEntries()->at(1).value.stringValue(), "Testnet");
}

TEST(SessionApprovalTests, TypedDataCarriesChainAndNonceAsIntegers) {
    const JSONValue typed = sample().typedData();
    EXPECT_EQ(typed["domain"]["chainId"], JSONValue(42161));
    EXPECT_EQ(typed["domain"]["name"], JSONValue("VeltraneSignTransaction"));
    EXPECT_EQ(typed["primaryType"], JSONValue("VeltraneTransaction:ApproveAgent"));
    EXPECT_EQ(typed["message"]["nonce"], JSONValue(1700000000000));
    EXPECT_EQ(typed["message"]["agentName"], JSONValue("VeltraneX valid_until 1700086400000"));
    const auto fields = typed["types"]["VeltraneTransaction:ApproveAgent"].array();
    // The index 3 below needs all four fields, so a wrong count must end the test here.
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[3]["type"], JSONValue("uint64"));
    SessionApproval huge = sample();
    // 2^63 is the first value beyond a signed 64-bit integer. It must be refused and not turn into
    // a negative chain id in the typed data.
    huge.chainID = 1ULL << 63;
    EXPECT_THROW(huge.typedData(), WalletError);
}

TEST(SessionApprovalTests, DigestMatchesOracleOnBothNetworks) {
    EXPECT_EQ(hex(sample().digest()), test::vector("approveAgent.mainnet.digest"));
    EXPECT_EQ(hex(sample(NetworkEnvironment::testnet).digest()), test::vector("approveAgent.testnet.digest"));
    // The environment is left at its default, and the mainnet vector relies on that. The id and
    // the two times are not set either, so they must not affect the digest of a revocation.
    SessionApproval revoke;
    revoke.owner = kKey1Address;
    revoke.agentAddress = "0x0000000000000000000000000000000000000000";
    revoke.chainID = 1;
    revoke.nonce = 1700000000000;
    revoke.revoking = true;
    EXPECT_EQ(hex(revoke.digest()), test::vector("revokeAgent.mainnet.digest"));
    SessionApproval bad = sample();
    // An address of the wrong length must throw and not be padded, since padding would yield a
    // digest for a different agent.
    bad.agentAddress = "0x1234";
    EXPECT_THROW(bad.digest(), WalletError);
}

TEST(SessionApprovalTests, RequestNeedsTheOwnersSignature) {
    const WalletSignature ownerSignature = WalletSignature::parse(test::vector("approveAgent.mainnet.signatureKey2"));
    const std::string body = sample().request(ownerSignature);
    EXPECT_EQ(body, R"({"action":)" + sample().action().jsonData() + R"(,"nonce":1700000000000,"signature":)" +
                        ownerSignature.wire().jsonData() + "}");
    // Unlike the body built by SigningPayload::request, this one has no expiry member; the end
    // time travels inside the agent name.
    EXPECT_EQ(body.find("expiresAfter"), std::string::npos);
    EXPECT_EQ(body.find("vaultAddress"), std::string::npos);

    // A valid signature by another wallet.
    const Bytes k1 = approvalKey(1);
    // It signs the very same digest, so the signature itself is sound and recovers to an address.
    // It is refused because that address is not the owner.
    const WalletSignature other = EphemeralSigningKey(std::span<const std::uint8_t>(k1)).sign(sample().digest());
    try {
        sample().request(other);
        // Reached only if the call returns, which would mean that a foreign signature was
        // accepted.
        ADD_FAILURE();
    } catch (const WalletError& e) {
        EXPECT_STREQ(e.what(), "Signature does not match the connected wallet");
    }
    // The testnet signature does not verify for the mainnet approval.
    EXPECT_THROW(sample().request(WalletSignature::parse(test::vector("approveAgent.testnet.signatureKey2"))),
                 WalletError);
}

TEST(SessionApprovalTests, JSONFormRoundTripsAndRefusesBadMembers) {
    const SessionApproval a = sample();
    const JSONValue json = a.toJSON();
    EXPECT_EQ(json["id"], JSONValue("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    EXPECT_EQ(json["environment"], JSONValue("mainnet"));
    EXPECT_EQ(SessionApproval::fromJSON(JSONValue::parse(json.write())), a);

    const auto readError = [](const std::string& text) {
        try {
            SessionApproval::fromJSON(JSONValue::parse(text));
        } catch (const JSONError& e) {
            return e.errorCase();
        }
        // None of the checks below expects this case, so a text that is read without error still
        // fails its check.
        return JSONError::Case::malformed; // not expected: reading succeeded
    };
    std::string full = json.write();
    // Each call edits a fresh copy, so damage does not add up. If the writer's format changes and
    // the pattern is no longer found, replace throws std::out_of_range instead of leaving the text
    // intact.
    const auto replace = [&](const std::string& from, const std::string& to) {
        std::string s = full;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    // The three error cases are kept apart: an absent key, a value of the wrong JSON type, and a
    // value of the right type that is not acceptable, such as "Mainnet" with a capital or a chain
    // id of -1.
    EXPECT_EQ(readError(replace("\"revoking\":false,", "")), JSONError::Case::keyNotFound);
    EXPECT_EQ(readError(replace("\"nonce\":1700000000000", "\"nonce\":\"1700000000000\"")), JSONError::Case::typeMismatch);
    EXPECT_EQ(readError(replace("\"revoking\":false", "\"revoking\":0")), JSONError::Case::typeMismatch);
    EXPECT_EQ(readError(replace("\"environment\":\"mainnet\"", "\"environment\":\"Mainnet\"")), JSONError::Case::dataCorrupted);
    EXPECT_EQ(readError(replace("6F9619FF-8B86", "6F9619FF+8B86")), JSONError::Case::dataCorrupted);
    EXPECT_EQ(readError(replace("\"chainID\":42161", "\"chainID\":-1")), JSONError::Case::dataCorrupted);
}

} // namespace
} // namespace veltrane

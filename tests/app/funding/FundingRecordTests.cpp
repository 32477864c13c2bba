// The pending funding record: its JSON form and what decodes, how a restart restores it (or keeps an
// unreadable one under review), and that clearing it removes the stored key.

#include <gtest/gtest.h>

#include "tests/app/FundingServiceFixture.h"

namespace veltrane::test {
namespace {

// The members of a record without the surrounding braces, so that tests can append further keys.
// The order matters: the first 18 characters are exactly "kind":"withdraw", with the comma, so
// substr(18) starts at the owner key and substr(0, 18) keeps the kind alone. Moving or renaming
// the kind breaks the records built that way below.
const std::string kRequired =
    R"("kind":"withdraw","owner":"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf","amount":"10","environment":"mainnet",)"
    R"("destination":"0x1234567890abcdef1234567890abcdef12345678","source":"perp","token":"USDC")";

TEST(FundingRecord, Decoding) {
    struct Case {
        std::string text;
        bool decodes;
    };
    // The optional keys may be absent or null, and unknown keys are ignored, but a present value
    // of the wrong type rejects the whole record. For the nonce the upper end is
    // 9223372036854775807, while -1, 1.5 and the string "7" fail. The source network is stored by
    // its display name, so "OP Mainnet" decodes and "Optimism" does not. The later rows leave out
    // the token, or use a kind, amount type or environment that is not accepted.
    const std::vector<Case> cases{
        {"{" + kRequired + "}", true},
        {"{" + kRequired + R"(,"nonce":null,"hash":null,"extra":[1]})", true},
        {"{" + kRequired + R"(,"nonce":9223372036854775807})", true},
        {"{" + kRequired + R"(,"nonce":-1})", false},
        {"{" + kRequired + R"(,"nonce":1.5})", false},
        {"{" + kRequired + R"(,"nonce":"7"})", false},
        {"{" + kRequired + R"(,"hash":7})", false},
        {"{" + kRequired + R"(,"transactionData":false})", false},
        {"{" + kRequired + R"(,"sourceNetwork":"OP Mainnet"})", true},
        {"{" + kRequired + R"(,"sourceNetwork":"Optimism"})", false},
        {R"({"kind":"withdraw","owner":"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf","amount":"10","environment":"mainnet",)"
         R"("destination":"0x1234567890abcdef1234567890abcdef12345678","source":"perp"})",
         false},
        {R"({"kind":"refund","owner":"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf","amount":"10","environment":"mainnet",)"
         R"("destination":"d","source":"perp","token":"USDC"})",
         false},
        {R"({"kind":"withdraw","owner":"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf","amount":10,"environment":"mainnet",)"
         R"("destination":"d","source":"perp","token":"USDC"})",
         false},
        {R"({"kind":"withdraw","owner":"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf","amount":"10","environment":"devnet",)"
         R"("destination":"d","source":"perp","token":"USDC"})",
         false},
        {"[]", false},
        {"{", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FundingPendingRecord::decode(c.text).has_value(), c.decodes);
    }
    // The withdraw kind is cut off and replaced. Stored records still say legacyDeposit while the
    // code calls the kind retiredDeposit, so renaming the enumerator must not change the text that
    // decodes.
    const auto legacy = FundingPendingRecord::decode(R"({"kind":"legacyDeposit",)" + kRequired.substr(18) + "}");
    ASSERT_TRUE(legacy);
    EXPECT_EQ(legacy->kind, FundingPendingRecord::Kind::retiredDeposit);
}

TEST(FundingRecord, ARoundTripKeepsEveryField) {
    FundingPendingRecord record = FundingFixture::record(FundingPendingRecord::Kind::cctpDeposit);
    record.nonce = 1'700'000'000'123;
    record.sourceNetwork = USDCSourceNetwork::optimism;
    const auto text = record.encoded();
    ASSERT_TRUE(text);
    // The comparison covers the whole record, so a field added to it but forgotten in either
    // direction shows up here once the test gives it a value.
    EXPECT_EQ(FundingPendingRecord::decode(*text), record);
    // One more than the largest nonce that the decoding table accepts. Refusing it on writing
    // keeps the two directions in step: nothing is encoded that could not be read back.
    record.nonce = 9'223'372'036'854'775'808ULL;  // not exactly writable: refused, never rounded
    EXPECT_FALSE(record.encoded());
}

TEST(FundingRecord, RestoreAndItsRules) {
    struct Case {
        const char* name;
        std::string stored;
        bool restored;
    };
    const std::string legacy = R"({"kind":"legacyDeposit",)" + kRequired.substr(18) + "}";
    // The owner has 40 hex digits plus a trailing 0. The text is put together from the kind, the
    // altered owner and everything from the amount key on, so the length of the address is the one
    // difference.
    const std::string owner41 = "{" + kRequired.substr(0, 18) + R"("owner":"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf0",)" +
                                kRequired.substr(kRequired.find("\"amount\"")) + "}";
    const std::string upper = "{" + kRequired.substr(0, 18) + R"("owner":"0x2B5AD5C4795C026514F8317C7A215E218DCCD6CF",)" +
                              kRequired.substr(kRequired.find("\"amount\"")) + "}";
    std::string testnet = "{" + kRequired + "}";
    // Both names have seven letters, and the first match is the environment value, so the rest of
    // the record stays untouched.
    testnet.replace(testnet.find("mainnet"), 7, "testnet");
    const std::vector<Case> cases{
        {"required keys only", " { " + kRequired + " } ", true},
        {"legacy deposit", legacy, true},
        {"testnet under the mainnet key", testnet, false},
        {"41-digit owner", owner41, false},
        {"upper-case owner", upper, true},
    };
    // The two rows that are not restored hold records the service does not take over: the value
    // stays in the store and no review starts. That differs from text that cannot be decoded at
    // all, which does put the service under review.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FundingFixture f;
        f.store->setString("funding.pending.mainnet", c.stored);
        // The value has to be in the store before make(), because the service picks up a pending
        // record while it is being built. This is how the tests imitate a restart.
        f.make();
        EXPECT_EQ(f.s().unknown(), c.restored);
        EXPECT_EQ(f.s().submission().has_value(), c.restored);
        if (c.restored) {
            // None of these records names a source network, so the service shows Arbitrum.
            EXPECT_EQ(f.s().depositSourceNetwork(), USDCSourceNetwork::arbitrum);
            EXPECT_FALSE(f.s().transactionHash());
            // The text between the two checked ends is left open, so the test does not fix how the
            // owner's address is written out.
            EXPECT_TRUE(f.s().detail()->starts_with("Review the previous 10 USDC funding action for 0x"));
            EXPECT_TRUE(f.s().detail()->ends_with(". Its final result has not been verified."));
            // Written back in the service's own encoding.
            EXPECT_EQ(f.stored(), f.s().submission()->encoded());
        } else {
            EXPECT_EQ(f.stored(), c.stored);  // left as it was
        }
    }
    FundingFixture f;
    f.store->setString("funding.pending.mainnet", legacy);
    f.make();
    // A retired deposit has its own state and does not count as a pending approval. With no
    // network in the record, the transaction is looked up on Arbitrum One.
    EXPECT_TRUE(f.s().retiredDepositPending());
    EXPECT_FALSE(f.s().approvalPending());
    EXPECT_EQ(f.s().transactionNetwork().name, "Arbitrum One");
}

TEST(FundingRecord, AnUnreadableValueStaysUnderReview) {
    // One value is broken JSON, the other a million blanks with no record in them. Both end in the
    // same review, because a value that cannot be read might still stand for money that has moved.
    for (const std::string& stored : {std::string("{not json"), std::string(1'000'000, ' ')}) {
        FundingFixture f;
        f.store->setString("funding.pending.mainnet", stored);
        f.make();
        EXPECT_TRUE(f.s().unknown());
        EXPECT_EQ(f.s().detail(), "A previous funding action could not be read. Review your wallet and account history "
                                  "before another funding action.");
        f.s().setMode(FundingMode::withdraw);  // blocked like any unverified outcome
        EXPECT_EQ(f.s().mode(), FundingMode::deposit);
        // The unreadable text stays in the store until the user acknowledges it, so another
        // restart would bring the review back.
        EXPECT_EQ(f.stored(), stored);
        f.s().acknowledgeReview();
        EXPECT_FALSE(f.s().unknown());
        EXPECT_FALSE(f.stored());
        EXPECT_FALSE(f.s().detail());
    }
}

TEST(FundingRecord, ARestoredHashMustBeAHash) {
    FundingFixture f;
    // "0x1234" is too short for a transaction hash. The rest of the record is still restored and
    // stays unverified; just the hash is dropped, so no lookup can start from it.
    auto record = FundingFixture::record(FundingPendingRecord::Kind::cctpDeposit, "0x1234");
    f.keep(record);
    EXPECT_TRUE(f.s().unknown());
    EXPECT_FALSE(f.s().transactionHash());
    ASSERT_TRUE(f.s().submission());
    EXPECT_FALSE(f.s().submission()->hash);
    // 0x and 64 hex digits make an acceptable hash. The upper-case digits come back as they were
    // stored.
    record.hash = "0x" + std::string(64, 'B');
    f.keep(record);
    EXPECT_EQ(f.s().transactionHash(), record.hash);
}

TEST(FundingRecord, AcknowledgingRemovesTheStoredKey) {
    FundingFixture f;
    f.keep(FundingFixture::record(FundingPendingRecord::Kind::send, std::nullopt));
    // Checked first, so that the missing key below proves a removal and not a record that was
    // never written.
    ASSERT_TRUE(f.stored());
    f.s().acknowledgeReview();
    EXPECT_FALSE(f.stored());
    EXPECT_FALSE(f.s().submission());
    EXPECT_FALSE(f.s().unknown());
    EXPECT_EQ(f.s().phase(), FundingPhase::idle);
}

} // namespace
} // namespace veltrane::test

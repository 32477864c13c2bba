/*
 * Checks that batches of protective orders encode to the exact JSON and MessagePack the exchange
 * protocol expects, and that signing them yields known hashes and digests. Expected values come
 * from two sources: JSON written by hand here, and oracle rows read from a fixture file that is
 * loaded once and then shared. Each batch goes through ProtectionAction to a WireValue, which is
 * compared as text and as bytes, both whole and leg by leg. Further tests pin how the order type
 * is chosen, where the modify flag sits and when a batch is refused.
 */
#include "VeltraneCore/signing/ProtectionAction.h"

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/SigningPayload.h"
#include "tests/support/ErrorText.h"
#include "tests/orders/ProtectionFixtures.h"
#include "tests/signing/SigningFixtures.h"

#include <gtest/gtest.h>

#include <map>

namespace veltrane {
namespace {

// The oracle's vectors of protection_actions.txt by name.
const std::string& oracle(const std::string& name) {
    // The file is read on the first call and kept for the whole run, so the returned references
    // stay valid and can be used in any expectation.
    static const std::map<std::string, std::string> values = [] {
        std::map<std::string, std::string> m;
        // Rows are split at tabs, so a value may contain spaces. A row with fewer than two fields
        // throws, and a repeated name would keep its last value.
        for (const auto& row : test::fixtureRows("protection_actions.txt", '\t')) m[row.at(0)] = row.at(1);
        return m;
    }();
    // An unknown name throws std::out_of_range, so a misspelled key fails the test instead of
    // comparing against an empty string.
    return values.at(name);
}

std::string actionPackHex(const WireValue& value) {
    // The two characters that hex puts before the digits are dropped, because the packed values in
    // the oracle and in the hand-written bytes start directly with the first byte, such as 87.
    const Bytes bytes = value.messagePack();
    return hex(bytes).substr(2);
}

// Written from the action format by hand: key order, value types and the per-mode tail.
const std::map<std::string, std::string> kExpectedJSON = {
    {"bracket",
     R"({"type":"order","orders":[)"
     R"({"a":3,"b":true,"p":"64000","s":"0.015","r":false,"t":{"limit":{"tif":"Gtc"}},"c":"0x0123456789abcdef0123456789abcd01"},)"
     R"({"a":3,"b":false,"p":"69900","s":"0.015","r":true,"t":{"trigger":{"isMarket":false,"triggerPx":"70000","tpsl":"tp"}},"c":"0x0123456789abcdef0123456789abcd02"},)"
     R"({"a":3,"b":false,"p":"54000","s":"0.015","r":true,"t":{"trigger":{"isMarket":true,"triggerPx":"60000","tpsl":"sl"}},"c":"0x0123456789abcdef0123456789abcd03"})"
     R"(],"grouping":"normalTpsl"})"},
    {"position",
     R"({"type":"order","orders":[)"
     R"({"a":3,"b":true,"p":"63800","s":"0","r":true,"t":{"trigger":{"isMarket":true,"triggerPx":"58000","tpsl":"tp"}},"c":"0x0123456789abcdef0123456789abcd04"},)"
     R"({"a":3,"b":true,"p":"66100","s":"0","r":true,"t":{"trigger":{"isMarket":false,"triggerPx":"66000","tpsl":"sl"}},"c":"0x0123456789abcdef0123456789abcd05"})"
     R"(],"grouping":"positionTpsl"})"},
    {"modify",
     R"({"type":"batchModify","modifies":[)"
     R"({"oid":1234567890,"order":{"a":3,"b":false,"p":"63900","s":"0.2","r":true,"t":{"trigger":{"isMarket":true,"triggerPx":"71000","tpsl":"tp"}},"c":"0x0123456789abcdef0123456789abcd06"}},)"
     R"({"oid":1234567891,"order":{"a":3,"b":false,"p":"53100","s":"0.2","r":true,"t":{"trigger":{"isMarket":true,"triggerPx":"59000","tpsl":"sl"}},"c":"0x0123456789abcdef0123456789abcd07"}})"
     R"(],"a":true})"},
};

// The batch name is the key into both sources: "bracket" selects the hand-written JSON and also
// the oracle rows bracket.json, bracket.msgpack, bracket.leg0.json and so on. A new mode needs
// entries in all of them.
TEST(ProtectionActionTests, EveryModeEncodesAsTheOracleAndTheHandWrittenForm) {
    const std::map<std::string, ProtectionBatch> batches = {
        {"bracket", test::fixedBracket()}, {"position", test::fixedPosition()}, {"modify", test::fixedModify()}};
    for (const auto& [name, batch] : batches) {
        const WireValue action = ProtectionAction::action(batch);
        EXPECT_EQ(action.jsonData(), kExpectedJSON.at(name)) << name;
        EXPECT_EQ(action.jsonData(), oracle(name + ".json")) << name;
        EXPECT_EQ(actionPackHex(action), oracle(name + ".msgpack")) << name;
        // Legs are also encoded on their own, so a mismatch in a whole batch can be traced to the
        // leg that caused it.
        for (std::size_t i = 0; i < batch.legs.size(); ++i) {
            const std::string leg = name + ".leg" + std::to_string(i);
            const WireValue wire = ProtectionAction::legWire(batch.legs[i]);
            EXPECT_EQ(wire.jsonData(), oracle(leg + ".json")) << leg;
            EXPECT_EQ(actionPackHex(wire), oracle(leg + ".msgpack")) << leg;
        }
    }
}

// Each short string is a length byte followed by its text: a170 is the key "p", and a5 before
// 3634303030 says that the five characters "64000" follow. The client id has 34 characters, more
// than the 31 a short string can hold, so it needs the two-byte header d922, where 22 is 34 in
// hex.
TEST(ProtectionActionTests, EntryLegBytesByHand) {
    // fixmap 7; "a" 3; "b" true; "p" "64000"; "s" "0.015"; "r" false; "t" {"limit": {"tif": "Gtc"}};
    // "c" as str 8 (34 bytes).
    const std::string expected = std::string("87") + "a16103" + "a162c3" + "a170a53634303030" + "a173a5302e303135" +
                                 "a172c2" + "a17481a56c696d697481a3746966a3477463" + "a163d922" +
                                 "307830313233343536373839616263646566303132333435363738396162636430" + "31";
    EXPECT_EQ(actionPackHex(ProtectionAction::legWire(test::fixedBracket().legs[0])), expected);
}

TEST(ProtectionActionTests, BracketActionHashAndDigestMatchTheOracle) {
    const WireValue action = ProtectionAction::action(test::fixedBracket());
    // The expiry used below is this nonce plus 120,000.
    const std::uint64_t nonce = 1712345678901;
    EXPECT_EQ(hex(SigningPayload::actionHash(action, nonce, std::nullopt, 1712345798901)),
              oracle("bracket.withExpiry.actionHash"));
    EXPECT_EQ(hex(SigningPayload::actionHash(action, nonce, std::nullopt, std::nullopt)),
              oracle("bracket.noExpiry.actionHash"));
    // Expiry and network vary together here: mainnet is checked with an expiry and testnet without
    // one.
    EXPECT_EQ(hex(EthereumSigning::actionDigest(action, nonce, NetworkEnvironment::mainnet, std::nullopt, 1712345798901)),
              oracle("bracket.withExpiry.mainnet.digest"));
    EXPECT_EQ(hex(EthereumSigning::actionDigest(action, nonce, NetworkEnvironment::testnet, std::nullopt, std::nullopt)),
              oracle("bracket.noExpiry.testnet.digest"));
}

// Runs one leg per branch of the order type: two plain limits that differ in time in force, then a
// take profit and a stop with different trigger execution.
TEST(ProtectionActionTests, LegOrderTypeFollowsKindExecutionAndTimeInForce) {
    using enum OrderSide;
    struct Case {
        OrderIntent intent;
        const char* type; // expected JSON of "t"
        const char* size; // expected "s"
    };
    OrderIntent postOnly = test::legIntent(buy, OrderKind::limit, "1", "100", std::nullopt, TriggerExecution::market, false);
    postOnly.timeInForce = TimeInForce::postOnly;
    OrderIntent marketWithGtc = test::legIntent(buy, OrderKind::market, "1", "110", std::nullopt, TriggerExecution::limit, false);
    marketWithGtc.timeInForce = TimeInForce::gtc; // a market order is sent as Ioc whatever it holds
    const Case cases[] = {
        {marketWithGtc, R"({"limit":{"tif":"Ioc"}})", "1"},
        {postOnly, R"({"limit":{"tif":"Alo"}})", "1"},
        {test::legIntent(sell, OrderKind::takeProfit, "0.3", "99", "110", TriggerExecution::limit, true),
         R"({"trigger":{"isMarket":false,"triggerPx":"110","tpsl":"tp"}})", "0.3"},
        {test::legIntent(sell, OrderKind::stop, "0.3", "81", "90", TriggerExecution::market, true,
                         ProtectionSizing::entirePosition),
         R"({"trigger":{"isMarket":true,"triggerPx":"90","tpsl":"sl"}})", "0"},
    };
    for (const Case& c : cases) {
        // The role is takeProfit in all cases on purpose of contrast: the stop case must still
        // give "sl", which shows that the type follows the intent's kind and not the leg's role.
        const ProtectionLeg leg{ProtectionRole::takeProfit, c.intent, test::fixedClientID(9)};
        const WireValue wire = ProtectionAction::legWire(leg);
        const auto& entries = *wire.mapEntries();
        // Stops the test here if the count is wrong, because the fixed indexes below reach up to
        // 6. The order is a, b, p, s, r, t, c.
        ASSERT_EQ(entries.size(), 7u);
        EXPECT_EQ(entries[5].key, "t");
        EXPECT_EQ(entries[5].value.jsonData(), c.type);
        // An intent sized to the entire position is sent with size "0" even though it holds "0.3".
        EXPECT_EQ(*entries[3].value.stringValue(), c.size);
        EXPECT_EQ(entries[6].key, "c");
        EXPECT_EQ(*entries[6].value.stringValue(), test::fixedClientID(9));
    }
}

// The key "a" has two meanings by depth: on the action it is this boolean, while inside each order
// it is an integer. The flag must come last, since MessagePack keeps the key order and the hash
// covers those bytes.
TEST(ProtectionActionTests, ModifyFlagSitsOnTheActionAfterTheModifies) {
    const WireValue action = ProtectionAction::action(test::fixedModify());
    const auto& entries = *action.mapEntries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].key, "modifies");
    EXPECT_EQ(entries[2].key, "a");
    EXPECT_EQ(entries[2].value.boolValue(), true);
    for (const WireValue& modify : *entries[1].value.arrayElements()) {
        const auto& pair = *modify.mapEntries();
        ASSERT_EQ(pair.size(), 2u); // "oid" and "order" only
        EXPECT_EQ(pair[0].key, "oid");
        EXPECT_EQ(pair[1].key, "order");
    }
}

TEST(ProtectionActionTests, ModifyLegWithoutTheReplacedOrderIsRefused) {
    ProtectionBatch batch = test::fixedModify();
    // Only the second leg loses its guard, so one incomplete leg is enough to refuse the whole
    // batch.
    batch.legs[1].intent.modificationGuard.reset();
    EXPECT_EQ(test::failure([&] { ProtectionAction::action(batch); }),
              "Each replacement must name the order it replaces. Prepare the modification again.");
}

} // namespace
} // namespace veltrane

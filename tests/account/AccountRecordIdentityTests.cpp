/*
 * Pins the text identities given to account records and the order in which records of a list sort.
 * Records parsed from literals or built in place go through one identity function, and the result
 * is compared with a fixed string, so a changed separator, fallback or key order fails here. The
 * ordering tests then use such texts as the tie-break between records of equal time.
 */
#include "VeltraneCore/account/AccountRecordIdentity.h"

#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/support/Bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using namespace AccountRecordIdentity;

JSONValue parsed(const char* text) { return JSONValue::parse(text); }

// Hashes the characters alone, without a terminating zero, so the result can be compared directly
// with the identity of a record that writes the same text.
std::string keccakHex(std::string_view text) {
    return hex(Keccak256::hash(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
}

TEST(AccountRecordIdentity, FundingIdentityIsTimeAndCoin) {
    struct Case {
        const char* record;
        const char* id;
    };
    // A member that is missing or of the wrong type falls back to 0 or to empty text, and the
    // colon stays. A time may be a number or digits in text, and 5.0 counts as 5, but 5.5 is no
    // whole number and gives 0.
    const std::vector<Case> cases = {
        {R"({"time": 5, "delta": {"coin": "ETH", "usdc": "-1.2"}})", "5:ETH"},
        {R"({"time": 5})", "5:"},
        {R"({"time": "5", "delta": {"coin": 7}})", "5:"},
        {R"({"time": 5.0, "delta": {"coin": "BTC"}})", "5:BTC"},
        {R"({"time": 5.5, "delta": {"coin": "BTC"}})", "0:BTC"},
        {R"({"delta": "ETH"})", "0:"},
        {R"([1, 2])", "0:"},
        {R"("text")", "0:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fundingID(parsed(c.record)), c.id) << c.record;
    }
}

TEST(AccountRecordIdentity, OrderHistoryIdentityIsOidTimeAndStatus) {
    struct Case {
        const char* record;
        const char* id;
    };
    const std::vector<Case> cases = {
        {R"({"order": {"oid": 42, "coin": "BTC"}, "statusTimestamp": 1000, "status": "open"})", "42:1000:open"},
        {R"({"order": {"oid": "42"}, "statusTimestamp": "1000", "status": "filled"})", "42:1000:filled"},
        {R"({"statusTimestamp": 1000, "status": "open"})", "0:1000:open"},
        {R"({"order": {"oid": 42}, "status": 3})", "42:0:"},
        {R"(null)", "0:0:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(orderHistoryID(parsed(c.record)), c.id) << c.record;
    }
}

TEST(AccountRecordIdentity, FillIdentityIsTimeCoinAndTradeID) {
    Fill fill;
    fill.time = 10;
    fill.coin = "BTC";
    fill.tid = 7;
    EXPECT_EQ(fillID(fill), "10:BTC:7");
}

TEST(AccountRecordIdentity, RecordIdentityHashesTheSortedCompactText) {
    // One record written in two member orders, at the outer level and inside delta.
    const auto a = parsed(R"({"time": 5, "hash": "0xab", "delta": {"usdc": "1.5", "type": "deposit"}})");
    const auto b = parsed(R"({"delta": {"type": "deposit", "usdc": "1.5"}, "hash": "0xab", "time": 5})");
    const std::string id = recordID(a);
    EXPECT_EQ(id, keccakHex(R"({"delta":{"type":"deposit","usdc":"1.5"},"hash":"0xab","time":5})"));
    EXPECT_EQ(id.size(), 66u);
    EXPECT_EQ(id.substr(0, 2), "0x");
    EXPECT_EQ(recordID(b), id);
    EXPECT_NE(recordID(parsed(R"({"time": 6, "hash": "0xab", "delta": {"usdc": "1.5", "type": "deposit"}})")), id);
}

TEST(AccountRecordIdentity, UnwritableRecordHashesEmptyInput) {
    // NaN has no JSON form, so the record can't be written. The identity then comes from zero
    // bytes of input instead of an error, and the valid time 5 has no part in it.
    const JSONValue record(JSONValue::Object{{"time", 5}, {"value", std::nan("")}});
    EXPECT_EQ(recordID(record), "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470");
}

TEST(AccountRecordIdentity, RecordsOfOneTimeSortByIdentityText) {
    // Identities compare as text, not as numbers: at the first difference '1' is below '9', so
    // trade 10 comes before trade 9.
    EXPECT_TRUE(precedes(5, "5:BTC:10", 5, "5:BTC:9"));
    EXPECT_FALSE(precedes(5, "5:BTC:9", 5, "5:BTC:10"));
    // Newer first, whatever the identities.
    EXPECT_TRUE(precedes(6, "z", 5, "a"));
    EXPECT_FALSE(precedes(5, "a", 6, "z"));
    // A record without a time sorts as time 0: after every positive time.
    EXPECT_TRUE(precedes(1, "z", std::nullopt, "a"));
    EXPECT_FALSE(precedes(std::nullopt, "a", 1, "z"));
    EXPECT_FALSE(precedes(5, "x", 5, "x"));
}

TEST(AccountRecordIdentity, MixedAbsentAndZeroTimesSortConsistently) {
    // Absent times and time 0 mixed: the order must stay a strict weak one, or sorting is undefined.
    struct Row {
        std::optional<std::int64_t> time;
        std::string id;
    };
    // The row of time 3 leads, and the other four all count as time 0 and sort by id. The two "a"
    // rows are equivalent, so std::sort may leave them in either order; comparing only the ids
    // keeps the result fixed.
    std::vector<Row> rows = {{std::nullopt, "z"}, {0, "a"}, {std::nullopt, "a"}, {0, "m"}, {3, "b"}};
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return precedes(a.time, a.id, b.time, b.id); });
    std::vector<std::string> ids;
    for (const auto& r : rows) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "a", "m", "z"}));
}

} // namespace
} // namespace veltrane

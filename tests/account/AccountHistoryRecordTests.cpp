/*
 * Reads single history elements of each kind and checks the identity, time and data of the
 * resulting record, or the error that refuses the element. Most cases go through one table that
 * compares either the id or the error text, so a new rule for an element usually needs just
 * another row. The remaining tests look at what an id alone cannot show: how funding is wrapped,
 * that ledger identities do not depend on member order, that fills come decoded, and which names
 * and notices belong to each kind.
 */
#include "VeltraneCore/account/AccountHistoryRecord.h"

#include "VeltraneCore/support/APIError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltrane {
namespace {

using Kind = AccountHistoryKind;

// The timestamp text is shared by all kinds; each of the others belongs to one kind and reports a
// missing or invalid identity.
constexpr const char* timestampText = "History record is missing its timestamp";
constexpr const char* marketText = "Funding history is missing its market";
constexpr const char* eventTypeText = "Ledger history is missing its event type";
constexpr const char* orderText = "Order history is missing its identity or status";
constexpr const char* fillText = "Invalid fill history identity";

// The side is put in quotes here, while tid, time and coin are inserted as raw JSON, so a coin has
// to bring its own quotes and a number can be made negative.
std::string fillRecord(const char* side, const char* tid, const char* time = "10", const char* coin = "\"BTC\"") {
    return std::string(R"({"coin":)") + coin + R"(,"px":"100.5","sz":"0.1","side":")" + side + R"(","time":)" + time +
           R"(,"tid":)" + tid + R"(,"fee":"0.01","closedPnl":"0","oid":3})";
}

// The record's id, or the text of the malformed-response error it fails with.
std::string outcome(const std::string& element, Kind kind) {
    try {
        // Only an APIError is turned into text. Any other exception leaves this function and fails
        // the calling test.
        return AccountHistoryRecord::read(JSONValue::parse(element), kind).id;
    } catch (const APIError& e) {
        EXPECT_EQ(e.errorCase(), APIError::Case::malformed);
        return std::string("error: ") + e.what();
    }
}

TEST(AccountHistoryRecord, ReadsIdentitiesAndRefusesFaultyElements) {
    struct Case {
        Kind kind;
        std::string element;
        std::string expected;  // an id, or "error: " and the failure's text
    };
    const std::string err = "error: ";
    // The timestamp is checked before the rest: an order with only a status, and a bare string
    // given as funding, both fail for the time. Whole numbers are accepted as 5, 5.0 or the text
    // "5", while 1.5 and negatives are not. Orders take their time from statusTimestamp alone, so
    // a member called time does not help. A fill's side must be exactly A or B but is no part of
    // its id, so both sides give "10:BTC:7".
    const std::vector<Case> cases = {
        {Kind::funding, R"({"time":5,"delta":{"coin":"ETH","usdc":"-1"}})", "5:ETH"},
        {Kind::funding, R"({"time":5,"coin":"ETH","usdc":"-1"})", "5:ETH"},
        {Kind::funding, R"({"time":5,"delta":{"coin":""}})", err + marketText},
        {Kind::funding, R"({"time":5,"delta":"ETH"})", err + marketText},
        {Kind::funding, R"("ETH")", err + timestampText},
        {Kind::funding, R"({"time":5.0,"coin":"ETH"})", "5:ETH"},
        {Kind::funding, R"({"time":"5","coin":"ETH"})", "5:ETH"},
        {Kind::funding, R"({"time":-1,"coin":"ETH"})", err + timestampText},
        {Kind::funding, R"({"time":1.5,"coin":"ETH"})", err + timestampText},
        {Kind::ledger, R"({"time":5,"delta":"deposit"})", err + eventTypeText},
        {Kind::ledger, R"({"time":5,"delta":{"type":""}})", err + eventTypeText},
        {Kind::ledger, R"({"delta":{"type":"deposit"}})", err + timestampText},
        {Kind::orders, R"({"order":{"oid":42},"statusTimestamp":1000,"status":"open"})", "42:1000:open"},
        {Kind::orders, R"({"status":"open"})", err + timestampText},
        {Kind::orders, R"({"order":{"oid":42},"time":1000,"status":"open"})", err + timestampText},
        {Kind::orders, R"({"order":{"oid":-1},"statusTimestamp":1000,"status":"open"})", err + orderText},
        {Kind::orders, R"({"order":{"oid":42},"statusTimestamp":1000,"status":""})", err + orderText},
        {Kind::orders, R"({"order":42,"statusTimestamp":1000,"status":"open"})", err + orderText},
        {Kind::fills, fillRecord("B", "7"), "10:BTC:7"},
        {Kind::fills, fillRecord("A", "7"), "10:BTC:7"},
        {Kind::fills, fillRecord("b", "7"), err + fillText},
        {Kind::fills, fillRecord("B", "-1"), err + fillText},
        {Kind::fills, fillRecord("B", "7", "10", "\"\""), err + fillText},
        {Kind::fills, fillRecord("B", "7", "-3"), err + timestampText},
    };
    for (const auto& c : cases) {
        // Prints the kind and the element, since the row cannot be told from the line that fails.
        EXPECT_EQ(outcome(c.element, c.kind), c.expected) << rawValue(c.kind) << " " << c.element;
    }
}

TEST(AccountHistoryRecord, BareFundingIsWrappedAndWrappedFundingKeptAsItIs) {
    const auto bare = JSONValue::parse(R"({"time":5,"coin":"ETH","usdc":"-1"})");
    auto record = AccountHistoryRecord::read(bare, Kind::funding);
    // The whole bare element becomes the delta, its time included, so the time appears both
    // outside and inside.
    EXPECT_EQ(record.data, JSONValue(JSONValue::Object{{"time", 5}, {"delta", bare}}));
    EXPECT_EQ(record.time, 5);
    EXPECT_FALSE(record.fill);

    const auto wrapped = JSONValue::parse(R"({"time":5,"delta":{"coin":"ETH"},"hash":"0x1"})");
    // Members beside the delta, such as the hash, survive unchanged.
    EXPECT_EQ(AccountHistoryRecord::read(wrapped, Kind::funding).data, wrapped);
}

TEST(AccountHistoryRecord, LedgerIdentityIgnoresMemberOrder) {
    // The two texts hold the same members in different order, both at the top and inside the
    // delta. An id that followed the text would make one update look like two when the venue
    // orders its members differently.
    auto a = AccountHistoryRecord::read(JSONValue::parse(R"({"time":5,"delta":{"type":"deposit","usdc":"3"}})"),
                                        Kind::ledger);
    auto b = AccountHistoryRecord::read(JSONValue::parse(R"({"delta":{"usdc":"3","type":"deposit"},"time":5})"),
                                        Kind::ledger);
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.id.size(), 66u);
    // The records as a whole are equal too, not just their ids.
    EXPECT_EQ(a, b);
}

TEST(AccountHistoryRecord, FillCarriesTheDecodedFillAndUndecodableFillsPassTheirError) {
    auto record = AccountHistoryRecord::read(JSONValue::parse(fillRecord("B", "7")), Kind::fills);
    // An assertion that stops the test, because the lines below dereference the fill.
    ASSERT_TRUE(record.fill);
    EXPECT_EQ(record.fill->coin, "BTC");
    EXPECT_EQ(record.fill->px, "100.5");
    EXPECT_EQ(record.time, 10);
    // A fill without its price: the decoder's own error, not the history's.
    EXPECT_THROW(AccountHistoryRecord::read(JSONValue::parse(R"({"coin":"BTC","time":10,"tid":7,"side":"B"})"),
                                            Kind::fills),
                 JSONError);
}

TEST(AccountHistoryRecord, KindsAndTheirRequests) {
    // These names go out as the type member of the request body, so they have to match the venue's
    // spelling exactly.
    EXPECT_EQ(requestType(Kind::fills), "userFillsByTime");
    EXPECT_EQ(requestType(Kind::funding), "userFunding");
    EXPECT_EQ(requestType(Kind::ledger), "userNonFundingLedgerUpdates");
    EXPECT_EQ(requestType(Kind::orders), "historicalOrders");
    for (auto kind : allAccountHistoryKinds) {
        // Each kind must come back from its own raw value, so a newly added kind in the list is
        // covered here without further work.
        EXPECT_EQ(parseAccountHistoryKind(rawValue(kind)), kind);
    }
    EXPECT_FALSE(parseAccountHistoryKind("Fills"));
    // Only fills and orders carry a notice about how far back the exchange goes; the other two
    // kinds return no text, which callers have to allow for.
    EXPECT_EQ(exchangeScope(Kind::fills), "The exchange provides only its latest 10,000 fills.");
    EXPECT_EQ(exchangeScope(Kind::orders), "The exchange provides only its latest 2,000 historical orders.");
    EXPECT_FALSE(exchangeScope(Kind::funding));
    EXPECT_FALSE(exchangeScope(Kind::ledger));
}

} // namespace
} // namespace veltrane

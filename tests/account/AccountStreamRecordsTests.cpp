/*
 * Checks which fill, funding, ledger and order history records the account stream stores, in what
 * order, and which of them raise events. Each test builds a stream, feeds it messages through
 * ingest or mergeHistory, then compares the stored lists with what takeEvents returns. The two are
 * checked apart because a record can be stored silently, or replace a stored one without a new
 * event. takeEvents empties the pending events, so calling it between two messages limits the next
 * check to the later message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/account/AccountStreamFixtures.h"

using namespace veltrane;
using namespace veltrane::accounttest;

namespace {

// Keeps the stored order, so one vector comparison checks both which fills are held and how they
// are sorted.
std::vector<std::string> fillIDs(const AccountStream& stream) {
    std::vector<std::string> ids;
    for (const auto& f : stream.fills()) ids.push_back(f.id());
    return ids;
}

// A funding identity is time and coin joined by a colon; without a delta the coin part is empty
// but the colon stays, giving "5:".
TEST(AccountStreamRecordsTests, IdentitiesAreForwardedFromTheSharedRecordIdentities) {
    EXPECT_EQ(AccountStream::fundingID(json(R"({"time":5,"delta":{"coin":"ETH"}})")), "5:ETH");
    EXPECT_EQ(AccountStream::fundingID(json(R"({"time":5})")), "5:");
    EXPECT_EQ(AccountStream::orderHistoryID(json(R"({"order":{"oid":42},"statusTimestamp":1000,"status":"open"})")),
              "42:1000:open");
    // The identity is "0x" plus 64 more characters. It depends on content, not on key order: the
    // second object swaps keys at both levels and matches, while changing b from 1 to 2 gives
    // another identity.
    const std::string id = AccountStream::recordID(json(R"({"b":1,"a":{"d":2,"c":3}})"));
    EXPECT_EQ(id.size(), 66u);
    EXPECT_EQ(id.substr(0, 2), "0x");
    EXPECT_EQ(id, AccountStream::recordID(json(R"({"a":{"c":3,"d":2},"b":1})")));
    EXPECT_NE(id, AccountStream::recordID(json(R"({"a":{"c":3,"d":2},"b":2})")));
}

// Time decides first, descending. Within time 5 the identity text ascends, so 5:ARB:11 precedes
// both BTC fills although it came last in the batch.
TEST(AccountStreamRecordsTests, FillsAreNewestFirstAndAtOneTimeByIdentityText) {
    AccountStream stream = makeStream();
    stream.ingest(fillsMessage({fillJSON(5, "BTC", 9), fillJSON(4, "ETH", 1), fillJSON(5, "BTC", 10),
                                fillJSON(6, "ARB", 2), fillJSON(5, "ARB", 11)}),
                  1);
    // At one time and coin trade 10 comes before trade 9: the identities compare as text.
    EXPECT_EQ(fillIDs(stream), (std::vector<std::string>{"6:ARB:2", "5:ARB:11", "5:BTC:10", "5:BTC:9", "4:ETH:1"}));
}

TEST(AccountStreamRecordsTests, RepeatedFillReplacesTheStoredOneWithoutAnotherEvent) {
    AccountStream stream = makeStream();
    stream.ingest(fillsMessage({fillJSON(5, "BTC", 1, "1")}), 1);
    // Without this the first fill's event would still be pending, and the emptiness check below
    // would fail for a reason unrelated to the repeat.
    stream.takeEvents();
    stream.ingest(fillsMessage({fillJSON(5, "BTC", 1, "2")}), 1);
    EXPECT_TRUE(stream.takeEvents().empty());
    ASSERT_EQ(stream.fills().size(), 1u);
    EXPECT_EQ(stream.fills()[0].sz, "2");

    // Two fills of one identity in one batch: stored once (the later), one event with the first's values.
    AccountStream fresh = makeStream();
    fresh.ingest(fillsMessage({fillJSON(5, "BTC", 1, "1", "10", "B"), fillJSON(5, "BTC", 1, "3", "30", "A")}), 1);
    ASSERT_EQ(fresh.fills().size(), 1u);
    EXPECT_EQ(fresh.fills()[0].sz, "3");
    const auto events = fresh.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    // The event carries the fill's own time 5, not the 1 passed to ingest.
    EXPECT_EQ(events[0], (AccountEvent{"5:BTC:1", AccountEventKind::fill, 5,
                                       json(R"({"coin":"BTC","side":"B","size":"1","price":"10"})")}));
}

// The watch starts at 1'000 and that moment is included: a snapshot fill at 999 is silent, one at
// 1'000 is announced. A live fill at 999 is announced too, so the limit applies to snapshots
// alone. Whether announced or not, the fill is stored.
TEST(AccountStreamRecordsTests, SnapshotFillsAnnounceOnlyFromTheStartOfTheWatch) {
    struct Case {
        std::int64_t time;
        bool snapshot;
        bool announced;
    };
    const std::vector<Case> cases = {
        {999, true, false}, {1'000, true, true}, {1'001, true, true}, {999, false, true},
    };
    for (const auto& c : cases) {
        AccountStream stream = makeStream(1'000);
        // The ingest time 5'000 lies after the start of the watch in every case, so the silent
        // case at 999 shows that the fill's own time is what gets compared.
        stream.ingest(fillsMessage({fillJSON(c.time, "BTC", 1)}, JSONValue(c.snapshot)), 5'000);
        EXPECT_EQ(stream.takeEvents().size(), c.announced ? 1u : 0u) << c.time << " " << c.snapshot;
        EXPECT_EQ(stream.fills().size(), 1u);
    }
}

TEST(AccountStreamRecordsTests, ListsKeepTheTwoThousandNewest) {
    AccountStream stream = makeStream();
    JSONValue::Array fills;
    JSONValue::Array ledger;
    // Times run from 100 to 2'099, one record each, so both lists start at exactly the 2'000 limit
    // and one more record forces a cut.
    for (int i = 0; i < 2'000; ++i) {
        fills.push_back(fillJSON(100 + i, "BTC", i));
        ledger.push_back(object({{"time", 100 + i}, {"delta", object({{"type", "deposit"}, {"n", i}})}}));
    }
    // One more fill at the oldest time: of the two there, the greater identity text falls off.
    fills.push_back(fillJSON(100, "BTC", 10));
    stream.ingest(fillsMessage(fills, JSONValue(true)), 1);
    ASSERT_EQ(stream.fills().size(), 2'000u);
    EXPECT_EQ(stream.fills().front().id(), "2099:BTC:1999");
    // "100:BTC:0" sorts before "100:BTC:10", which therefore lands in place 2'001 and is dropped.
    EXPECT_EQ(stream.fills()[1'999].id(), "100:BTC:0");

    // At time 50 this is older than all the others, so the cut removes it and the oldest one left
    // is at 100.
    ledger.push_back(json(R"({"time":50,"delta":{"type":"deposit"}})"));
    stream.ingest(ledgerMessage(ledger, JSONValue(true)), 1);
    ASSERT_EQ(stream.ledger().size(), 2'000u);
    EXPECT_EQ(stream.ledger().back()["time"], JSONValue(100));
}

TEST(AccountStreamRecordsTests, FundingAnnouncesOnlyLiveRecordsNotYetStored) {
    const JSONValue record = json(R"({"time":7,"delta":{"coin":"ETH","usdc":"-1"}})");
    AccountStream stream = makeStream();
    // The snapshot stores the record as 7:ETH without an event. The live message then repeats that
    // identity, and being stored already is enough to keep it silent.
    stream.ingest(fundingsMessage({record}, JSONValue(true)), 1);
    EXPECT_TRUE(stream.takeEvents().empty());
    stream.ingest(fundingsMessage({record}), 1);
    EXPECT_TRUE(stream.takeEvents().empty());

    // Records at one time whose delta has no coin share the identity "7:".
    stream.ingest(fundingsMessage({json(R"({"time":7,"delta":{"usdc":"1"}})"), json(R"({"time":7,"delta":{"usdc":"2"}})")}),
                  1);
    // The list holds "7:" and "7:ETH", in that order because the shorter text sorts first. As with
    // fills, the later record of the batch is stored while the single event keeps the values of
    // the first.
    ASSERT_EQ(stream.funding().size(), 2u);
    EXPECT_EQ(stream.funding()[0], json(R"({"time":7,"delta":{"usdc":"2"}})"));
    const auto events = stream.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (AccountEvent{"7:", AccountEventKind::funding, 7, json(R"({"usdc":"1"})")}));
}

TEST(AccountStreamRecordsTests, LedgerRecordsAreOneByContentAndLiquidationsAreTheirOwnKind) {
    AccountStream stream = makeStream();
    // Five records become four: the third and fourth differ only in key order and so count as one.
    // The first two share a time but differ in content, so both stay. The kind follows the exact
    // text of the type: "liquidation" is a liquidation, "Liquidation" an ordinary ledger event.
    stream.ingest(ledgerMessage({json(R"({"time":3,"hash":"0x1","delta":{"type":"liquidation","usdc":"5"}})"),
                                 json(R"({"time":3,"hash":"0x2","delta":{"type":"Liquidation"}})"),
                                 json(R"({"delta":{"usdc":"1","type":"deposit"},"time":4})"),
                                 json(R"({"time":4,"delta":{"type":"deposit","usdc":"1"}})"),
                                 json(R"({"delta":{"type":"withdraw"}})")}),
                  1);
    ASSERT_EQ(stream.ledger().size(), 4u);
    // The list is newest first and a record without a time goes last. The events below keep the
    // order of the batch instead, so the records of time 3 lead there, and the missing time
    // becomes 0.
    EXPECT_EQ(stream.ledger()[0]["time"], JSONValue(4));
    EXPECT_TRUE(stream.ledger()[3]["time"].isNull());
    const auto events = stream.takeEvents();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, AccountEventKind::liquidation);
    EXPECT_EQ(events[0].data, json(R"({"type":"liquidation","usdc":"5"})"));
    EXPECT_EQ(events[1].kind, AccountEventKind::ledger);
    EXPECT_EQ(events[2].time, 4);
    EXPECT_EQ(events[3].time, 0);
    EXPECT_EQ(events[2].id, AccountStream::recordID(json(R"({"time":4,"delta":{"type":"deposit","usdc":"1"}})")));
}

TEST(AccountStreamRecordsTests, HistoryMergeStoresWithoutEventsAndOrdersByIdentityAtOneTime) {
    AccountStream stream = makeStream();
    stream.mergeHistory(std::vector<JSONValue>{json(R"({"time":1,"delta":{"coin":"ETH"}})")},
                        std::vector<JSONValue>{json(R"({"time":2,"delta":{"type":"deposit"}})")},
                        std::vector<JSONValue>{json(R"({"order":{"oid":42},"statusTimestamp":1000,"status":"filled"})"),
                                               json(R"({"order":{"oid":41},"statusTimestamp":1000,"status":"open"})"),
                                               json(R"({"order":{"oid":40},"statusTimestamp":999,"status":"open"})")});
    EXPECT_TRUE(stream.takeEvents().empty());
    // Merging history leaves the revision at its default value, although all three lists gained
    // records.
    EXPECT_EQ(stream.revision(), AccountRevision{});
    EXPECT_EQ(stream.funding().size(), 1u);
    EXPECT_EQ(stream.ledger().size(), 1u);
    std::vector<std::string> ids;
    for (const auto& r : stream.orderHistory()) ids.push_back(AccountStream::orderHistoryID(r));
    EXPECT_EQ(ids, (std::vector<std::string>{"41:1000:open", "42:1000:filled", "40:999:open"}));

    // Stored records are never new again, even once their events were taken.
    stream.ingest(fundingsMessage({json(R"({"time":1,"delta":{"coin":"ETH"}})")}), 1);
    EXPECT_TRUE(stream.takeEvents().empty());
}

// Only pending events block a state change of equal identity; once taken, they no longer count.
// This differs from stored records, which stay known after their events are taken.
TEST(AccountStreamRecordsTests, TakenEventNoLongerBlocksANewOneOfTheSameIdentity) {
    AccountStream stream = makeStream();
    stream.ingest(ledgerMessage({json(R"({"time":1,"delta":{"type":"deposit"}})")}), 1);
    stream.ingest(userEvents(object({{"liquidation", object({{"liquidated_user", kWatched}})}})), 1);
    EXPECT_EQ(stream.takeEvents().size(), 2u);
    // A new position change with an identity equal to a taken one's is raised again.
    stream.ingest(clearinghouse(stateJSON(1)), 5);
    stream.ingest(clearinghouse(stateJSON(1, {{"BTC", "1"}})), 5);
    stream.ingest(clearinghouse(stateJSON(1)), 6);
    EXPECT_EQ(eventIDs(stream.takeEvents()), (std::vector<std::string>{"BTC:5:1", "BTC:6:0"}));
    // Passing 5 again rebuilds the identity BTC:5:1 that was taken just above; the position was
    // flat before, so the change itself is real.
    stream.ingest(clearinghouse(stateJSON(1, {{"BTC", "1"}})), 5);
    EXPECT_EQ(eventIDs(stream.takeEvents()), (std::vector<std::string>{"BTC:5:1"}));
}

} // namespace

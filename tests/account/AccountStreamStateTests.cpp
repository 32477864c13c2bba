/*
 * Checks how the account stream turns successive states of positions, open orders and spot
 * balances into events by comparing each state with the one held before. Most tests ingest a first
 * state as the baseline, ingest a second one, and compare the result of takeEvents with the
 * expected events. The second argument of ingest is the time that position, leverage, balance and
 * removal events carry, also inside their identities. Orders can end through a status message as
 * well as through a list, so several tests mix both and check that one end is neither reported
 * twice nor undone.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/account/AccountStreamFixtures.h"

using namespace veltrane;
using namespace veltrane::accounttest;

namespace {

// With nothing to compare against, a first state is stored without events; otherwise every
// position, order and balance already there would be announced as new.
TEST(AccountStreamStateTests, FirstStateOfEachKindOnlyBecomesTheBaseline) {
    AccountStream stream = makeStream();
    stream.ingest(clearinghouse(stateJSON(1, {{"BTC", "1"}}, "100")), 5);
    stream.ingest(openOrders({orderJSON({.oid = 1})}), 5);
    stream.ingest(spotState({balanceEntry(0, "USDC", "5")}), 5);
    EXPECT_TRUE(stream.takeEvents().empty());
    EXPECT_EQ(stream.account()->assetPositions.size(), 1u);
    EXPECT_EQ(oids(stream.orders()), std::vector<std::int64_t>{1});
    EXPECT_EQ(stream.balances(), spotStateJSON({balanceEntry(0, "USDC", "5")}));
}

// Sizes compare as numbers where they parse and as text where they do not, so "1.50" equals "1.5"
// but "n/a" differs from "?".
TEST(AccountStreamStateTests, PositionAndLeverageChangesAreComparedCoinByCoin) {
    struct Case {
        const char* name;
        std::vector<PositionSpec> before;
        std::vector<PositionSpec> after;
        std::vector<AccountEvent> events;
    };
    // A missing coin counts as size 0. Opening or closing a position raises the size event alone,
    // even if the entry names a leverage; a leverage event appears where the coin is in both
    // states and its type or value differs. In the last case the two BTC entries collapse to the
    // later one, size 1, which equals the state before.
    const std::vector<Case> cases = {
        {"same value in another text", {{"BTC", "1.50"}}, {{"BTC", "1.5"}}, {}},
        {"identical unparsable texts", {{"BTC", "n/a"}}, {{"BTC", "n/a"}}, {}},
        {"different unparsable texts",
         {{"BTC", "n/a"}},
         {{"BTC", "?"}},
         {{"BTC:9:?", AccountEventKind::position, 9, json(R"({"coin":"BTC","before":"n/a","size":"?"})")}}},
        {"position closed",
         {{"BTC", "2", "isolated", 3}},
         {},
         {{"BTC:9:0", AccountEventKind::position, 9, json(R"({"coin":"BTC","before":"2","size":"0"})")}}},
        {"position opened with leverage",
         {},
         {{"ETH", "-1", "isolated", 3}},
         {{"ETH:9:-1", AccountEventKind::position, 9, json(R"({"coin":"ETH","before":"0","size":"-1"})")}}},
        {"leverage type changes, value stays",
         {{"BTC", "1", "cross", 5}},
         {{"BTC", "1", "isolated", 5}},
         {{"BTC:leverage:9", AccountEventKind::leverage, 9, json(R"({"coin":"BTC","value":5,"type":"isolated"})")}}},
        {"coins in ascending order, size before leverage",
         {{"ETH", "1", "cross", 5}, {"BTC", "1"}},
         {{"BTC", "2"}, {"ETH", "3", "cross", 6}},
         {{"BTC:9:2", AccountEventKind::position, 9, json(R"({"coin":"BTC","before":"1","size":"2"})")},
          {"ETH:9:3", AccountEventKind::position, 9, json(R"({"coin":"ETH","before":"1","size":"3"})")},
          {"ETH:leverage:9", AccountEventKind::leverage, 9, json(R"({"coin":"ETH","value":6,"type":"cross"})")}}},
        {"later entry of a coin wins", {{"BTC", "1"}}, {{"BTC", "2"}, {"BTC", "1"}}, {}},
    };
    for (const auto& c : cases) {
        AccountStream stream = makeStream();
        // The baseline comes in at 1 and the change at 9, which is why 9 stands in each expected
        // identity and event time.
        stream.ingest(clearinghouse(stateJSON(1, c.before)), 1);
        stream.ingest(clearinghouse(stateJSON(1, c.after)), 9);
        EXPECT_EQ(stream.takeEvents(), c.events) << c.name;
    }
}

// A total missing on either side raises nothing. Values compare as numbers, so "1e2" equals "100".
// Going from "x" to "5" is a change, but from "x" to "y" is not, unlike position sizes, where two
// different unparsable texts do raise an event.
TEST(AccountStreamStateTests, PerpUSDCBalanceEventNeedsBothTotalsAndAChangedValue) {
    struct Case {
        std::optional<std::string> before;
        std::optional<std::string> after;
        bool event;
    };
    const std::vector<Case> cases = {
        {"100", "100.00", false}, {"100", "101", true},       {"x", "5", true},  {"x", "y", false},
        {std::nullopt, "5", false}, {"5", std::nullopt, false}, {"1e2", "100", false},
    };
    for (const auto& c : cases) {
        AccountStream stream = makeStream();
        stream.ingest(clearinghouse(stateJSON(1, {}, c.before)), 1);
        stream.ingest(clearinghouse(stateJSON(1, {}, c.after)), 9);
        const auto events = stream.takeEvents();
        if (c.event) {
            // The assertion leaves the test on a mismatch, so events[0] is never read from an
            // empty list. Each case that expects an event has a total after the change, which
            // makes reading c.after valid here.
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0], (AccountEvent{"perpUSDC:9:" + *c.after, AccountEventKind::balance, 9,
                                               object({{"coin", "Perp USDC"}, {"total", *c.after}})}));
        } else {
            EXPECT_TRUE(events.empty()) << c.before.value_or("-") << " " << c.after.value_or("-");
        }
    }
}

// Order 2 is in both lists and stays silent. The new order 3 is reported at its own timestamp 30,
// while the end of order 1 takes the ingest time 40, since a list does not say when an order left
// it. Opened orders come before removed ones.
TEST(AccountStreamStateTests, OrderListsRaiseOpenAndNoLongerOpenEvents) {
    AccountStream stream = makeStream();
    stream.ingest(openOrders({orderJSON({.oid = 1, .timestamp = 10}), orderJSON({.oid = 2, .timestamp = 20})}), 5);
    stream.ingest(openOrders({orderJSON({.oid = 2, .timestamp = 20}), orderJSON({.oid = 3, .timestamp = 30, .coin = "ETH"})}),
                  40);
    const std::vector<AccountEvent> expected = {
        {"3:open", AccountEventKind::order, 30, json(R"({"coin":"ETH","oid":3,"status":"open","side":"B","sz":"1","limitPx":"50000"})")},
        {"1:removed:40", AccountEventKind::order, 40,
         json(R"({"coin":"BTC","oid":1,"status":"No longer open","side":"B","sz":"1","limitPx":"50000"})")},
    };
    EXPECT_EQ(stream.takeEvents(), expected);
}

TEST(AccountStreamStateTests, AnOrdersEndIsOneEventWhicheverOfListAndStatusComesFirst) {
    struct Case {
        const char* name;
        std::function<void(AccountStream&)> end;
        std::vector<std::string> events;
        std::size_t historyRecords;  // status updates kept in the order history
    };
    // This list leaves out order 1, which is how a list reports its end.
    const auto list = [](AccountStream& s) { s.ingest(openOrders({orderJSON({.oid = 2})}), 40); };
    // The status carries its own time 30 and is ingested at 41; the identity 1:30:canceled uses
    // the former.
    const auto canceled = [](AccountStream& s) {
        s.ingest(orderUpdates({orderUpdate({.oid = 1, .sz = "0.5", .limitPx = "97001", .side = "A"}, "canceled", 30)}),
                 41);
    };
    // This cancel names just the id and coin and adds no record to the order history, hence the 0
    // in the third case.
    const auto exchange = [](AccountStream& s) {
        s.ingest(userEvents(object({{"nonUserCancel", JSONValue::Array{object({{"oid", 1}, {"coin", "BTC"}})}}})), 42);
    };
    // Whichever message comes first names the event, and the second one adds none. The lambdas
    // capture the three helpers above by reference, so those must outlive this vector.
    const std::vector<Case> cases = {
        {"list then status", [&](AccountStream& s) { list(s); canceled(s); }, {"1:removed:40"}, 1},
        {"status then list", [&](AccountStream& s) { canceled(s); list(s); }, {"1:30:canceled"}, 1},
        {"list then exchange cancel", [&](AccountStream& s) { list(s); exchange(s); }, {"1:removed:40"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountStream stream = makeStream();
        // Side, size and price differ from the fixture's defaults of B, 1 and 50000, so the checks
        // on the event data below cannot pass by way of default values.
        stream.ingest(openOrders({orderJSON({.oid = 1, .sz = "0.5", .limitPx = "97001", .side = "A"}),
                                  orderJSON({.oid = 2})}),
                      5);
        c.end(stream);
        const auto events = stream.takeEvents();
        EXPECT_EQ(eventIDs(events), c.events);
        ASSERT_EQ(events.size(), 1u);
        // The ended order is no longer listed, so its event names what it was.
        EXPECT_EQ(events[0].data["side"].string(), "A");
        EXPECT_EQ(events[0].data["sz"].string(), "0.5");
        EXPECT_EQ(events[0].data["limitPx"].string(), "97001");
        EXPECT_EQ(oids(stream.orders()), std::vector<std::int64_t>{2});
        // A status that came after the list is still kept in the history.
        EXPECT_EQ(stream.orderHistory().size(), c.historyRecords);
    }
}

// Order 2 leads with timestamp 30; the others tie at 10 and follow by id, 5, 3, 1. Order 5 comes
// twice and the later entry, size 2, is the one kept. Ties run downwards here, whereas fills of
// one time run upwards by identity text.
TEST(AccountStreamStateTests, OrderListKeepsOnePerIDNewestFirstAndTiesByDescendingID) {
    AccountStream stream = makeStream();
    stream.ingest(openOrders({orderJSON({.oid = 1, .timestamp = 10}), orderJSON({.oid = 5, .timestamp = 10, .sz = "1"}),
                              orderJSON({.oid = 3, .timestamp = 10}), orderJSON({.oid = 2, .timestamp = 30}),
                              orderJSON({.oid = 5, .timestamp = 10, .sz = "2"})}),
                  1);
    EXPECT_EQ(oids(stream.orders()), (std::vector<std::int64_t>{2, 5, 3, 1}));
    EXPECT_EQ(stream.orders()[1].sz, "2");
}

TEST(AccountStreamStateTests, OrderEndedByAnUpdateIsNotBroughtBackAndCountsAsGone) {
    AccountStream stream = makeStream();
    stream.ingest(openOrders({orderJSON({.oid = 1}), orderJSON({.oid = 2})}), 1);
    // The update ends order 1 but the event of that is taken; then a list still showing it arrives.
    stream.ingest(orderUpdates({orderUpdate({.oid = 1}, "canceled", 5)}), 2);
    // Taking the event shows that the stream remembers the ended order itself: a pending event can
    // no longer be what keeps the late list silent.
    stream.takeEvents();
    // An order list from before the cancellation that shows order 1 again (for example the REST one).
    stream.ingest(openOrders({orderJSON({.oid = 1}), orderJSON({.oid = 2})}), 3);
    EXPECT_EQ(oids(stream.orders()), std::vector<std::int64_t>{2});
    EXPECT_TRUE(stream.takeEvents().empty());

    // An order ended by the exchange before the stream ever held it stays out.
    AccountStream other = makeStream();
    other.ingest(openOrders({orderJSON({.oid = 1}), orderJSON({.oid = 2})}), 1);
    // Order 9 is in no list so far, yet its cancel raises an event and marks the id as ended. The
    // later open status and the list showing it are then both ignored, and the last list reports
    // just the missing order 2.
    other.ingest(userEvents(object({{"nonUserCancel", JSONValue::Array{object({{"oid", 9}})}}})), 2);
    other.ingest(orderUpdates({orderUpdate({.oid = 9}, "open", 3)}), 2);
    other.ingest(openOrders({orderJSON({.oid = 1}), orderJSON({.oid = 9})}), 3);
    EXPECT_EQ(oids(other.orders()), std::vector<std::int64_t>{1});
    EXPECT_EQ(eventIDs(other.takeEvents()), (std::vector<std::string>{"9:nonUserCancel", "2:removed:3"}));
}

// Entries are matched by token, and the identity reads token, time, new total: "3:9:7" is token 3
// at time 9 with total 7.
TEST(AccountStreamStateTests, SpotBalancesAreComparedTokenByToken) {
    struct Case {
        const char* name;
        JSONValue::Array before;
        JSONValue::Array after;
        std::vector<AccountEvent> events;
    };
    // A token absent from one side counts as 0, so a vanished one reports total 0 under its old
    // coin name, and a new one holding 0 reports nothing. The text "4" and the number 4 are the
    // same token, and a missing total also reads as 0. Coin Z has no token first and 1.5
    // afterwards, so its change from 1 to 2 raises no event.
    const std::vector<Case> cases = {
        {"unchanged value in another text", {balanceEntry(0, "USDC", "5")}, {balanceEntry(0, "USDC", "5.0")}, {}},
        {"token vanished",
         {balanceEntry(1, "PURR", "3")},
         {},
         {{"1:9:0", AccountEventKind::balance, 9, json(R"({"coin":"PURR","total":"0"})")}}},
        {"new token compared with zero",
         {},
         {balanceEntry(2, "HYPE", "0"), balanceEntry(3, "ABC", "7")},
         {{"3:9:7", AccountEventKind::balance, 9, json(R"({"coin":"ABC","total":"7"})")}}},
        {"later entry of a token wins, tokens in numeric order",
         {balanceEntry(10, "X", "1"), balanceEntry(9, "Y", "1")},
         {balanceEntry(10, "X", "2"), balanceEntry(10, "X", "1"), balanceEntry(9, "Y", "4")},
         {{"9:9:4", AccountEventKind::balance, 9, json(R"({"coin":"Y","total":"4"})")}}},
        {"entries without a usable token are skipped, a token as text counts",
         {json(R"({"coin":"Z","total":"1"})"), json(R"({"coin":"W","token":"4","total":"1"})")},
         {json(R"({"coin":"Z","token":1.5,"total":"2"})"), json(R"({"coin":"W","token":4})")},
         {{"4:9:0", AccountEventKind::balance, 9, json(R"({"coin":"W","total":"0"})")}}},
    };
    for (const auto& c : cases) {
        AccountStream stream = makeStream();
        stream.ingest(spotState(c.before), 1);
        stream.ingest(spotState(c.after), 9);
        EXPECT_EQ(stream.takeEvents(), c.events) << c.name;
        // The balances are kept as received, including the repeated and skipped entries that the
        // comparison passes over.
        EXPECT_EQ(stream.balances(), spotStateJSON(c.after)) << c.name;
    }
}

TEST(AccountStreamStateTests, SnapshotsAfterAReconnectionReportOnlyRealDifferences) {
    AccountStream stream = makeStream();
    stream.ingest(clearinghouse(stateJSON(1, {{"BTC", "1"}})), 1);
    stream.ingest(openOrders({orderJSON({.oid = 1})}), 1);
    stream.ingest(spotState({balanceEntry(0, "USDC", "5")}), 1);
    // Reconnecting keeps the states held so far as the basis for comparison. If it dropped them,
    // the next snapshots would be silent baselines and order 2, opened in between, would go
    // unreported.
    stream.reconnect();
    stream.ingest(clearinghouse(stateJSON(2, {{"BTC", "1"}})), 2);
    stream.ingest(openOrders({orderJSON({.oid = 1}), orderJSON({.oid = 2})}), 2);
    stream.ingest(spotState({balanceEntry(0, "USDC", "5")}), 2);
    EXPECT_EQ(eventIDs(stream.takeEvents()), std::vector<std::string>{"2:open"});
    // By now a snapshot of each of the three kinds has come in since the reconnection.
    EXPECT_TRUE(stream.ready());
}

// The size goes 1, 2, 1, 2, all at time 5. The third change has the identity BTC:5:2 again while
// the first is still pending, so it is dropped. Taking the events in between, or another ingest
// time, would let it through as an event of its own.
TEST(AccountStreamStateTests, SameChangeTwiceWhilePendingIsOneEvent) {
    AccountStream stream = makeStream();
    stream.ingest(clearinghouse(stateJSON(1, {{"BTC", "1"}})), 1);
    stream.ingest(clearinghouse(stateJSON(1, {{"BTC", "2"}})), 5);
    stream.ingest(clearinghouse(stateJSON(1, {{"BTC", "1"}})), 5);
    stream.ingest(clearinghouse(stateJSON(1, {{"BTC", "2"}})), 5);
    EXPECT_EQ(eventIDs(stream.takeEvents()), (std::vector<std::string>{"BTC:5:2", "BTC:5:1"}));
}

} // namespace

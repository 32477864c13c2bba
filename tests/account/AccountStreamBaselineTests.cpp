/*
 * Exercises mergeREST, which combines a REST baseline with what the channels have already
 * delivered. A test brings a stream to a known state, captures its revision, may let further
 * messages arrive, and then merges with the captured revision. The revision decides whether
 * account, orders and balances may be replaced, while fills and order details are merged in any
 * case. Pending events are taken before the step under test, so that the events read afterwards
 * belong to that step alone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/account/AccountStreamFixtures.h"

using namespace veltrane;
using namespace veltrane::accounttest;

namespace {

// A stream that holds account (time 10, BTC 1), order 1 and USDC 5, all from the channels.
AccountStream liveStream() {
    // The watch starts at 1,000, so the baseline's fill of time 2,000 is late enough to be
    // announced.
    AccountStream stream = makeStream(1'000);
    stream.ingest(clearinghouse(stateJSON(10, {{"BTC", "1"}})), 1);
    stream.ingest(openOrders({orderJSON({.oid = 1})}), 1);
    stream.ingest(spotState({balanceEntry(0, "USDC", "5")}), 1);
    // Drops whatever the setup raised; otherwise it would show up in the event lists the tests
    // compare.
    stream.takeEvents();
    return stream;
}

// Differs from liveStream in each part, so a test can tell whose value won: time 20 against 10,
// BTC 2 against 1, a second order, USDC 6 against 5. Order 1 is in both, but only here does it
// have an orderType.
struct Baseline {
    AccountState account = accountState(20, {{"BTC", "2"}});
    std::vector<OpenOrder> orders = {openOrder({.oid = 1}, {{"orderType", "Limit"}, {"reduceOnly", false}}),
                                     openOrder({.oid = 2})};
    std::vector<Fill> fills = {fill(2'000, "BTC", 1)};
    JSONValue balances = spotStateJSON({balanceEntry(0, "USDC", "6")});
};

TEST(AccountStreamBaselineTests, EachPartReplacesOnlyWhileItsCounterHasNotMoved) {
    // What moves between capture and merge, and which parts of the baseline then replace the stream's.
    struct Case {
        const char* name;
        std::function<void(AccountStream&)> meanwhile;
        bool account;
        bool orders;
        bool balances;
    };
    // A counter moves on arrival, not on change: an empty order-update batch or a repeat of the
    // same open orders is enough to keep the baseline's orders out. Each message blocks its own
    // part only, and fills block none.
    const std::vector<Case> cases = {
        {"nothing", [](AccountStream&) {}, true, true, true},
        {"a clearinghouse state", [](AccountStream& s) { s.ingest(clearinghouse(stateJSON(11, {{"BTC", "1"}})), 2); },
         false, true, true},
        {"an order-update batch", [](AccountStream& s) { s.ingest(orderUpdates({}), 2); }, true, false, true},
        {"an open-orders list", [](AccountStream& s) { s.ingest(openOrders({orderJSON({.oid = 1})}), 2); }, true, false,
         true},
        {"an exchange cancellation", [](AccountStream& s) { s.ingest(userEvents(object({{"nonUserCancel", JSONValue::Array{}}})), 2); },
         true, false, true},
        {"a spot state", [](AccountStream& s) { s.ingest(spotState({balanceEntry(0, "USDC", "5")}), 2); }, true, true,
         false},
        {"fills only", [](AccountStream& s) { s.ingest(fillsMessage({fillJSON(1'500, "ETH", 3)}), 2); }, true, true, true},
    };
    for (const auto& c : cases) {
        AccountStream stream = liveStream();
        // Must be read before the messages of the case arrive. Read afterwards, it would match the
        // current counters and each part would be replaced.
        const AccountRevision startedAt = stream.revision();
        c.meanwhile(stream);
        stream.takeEvents();
        const AccountRevision before = stream.revision();
        const auto channels = stream.snapshotChannels();
        const Baseline b;
        stream.mergeREST(b.account, b.orders, b.fills, b.balances, startedAt, 50, false);

        // Comparing the outcome with the flag checks both directions: time 20 can only come from
        // the baseline, and where the flag is false it must not appear.
        EXPECT_EQ(stream.account()->time == 20, c.account) << c.name;
        // Both orders have the default timestamp 100, and the list then shows the greater oid
        // first. Order 1 is thus the last entry whether or not order 2 came in.
        EXPECT_EQ(oids(stream.orders()) == (std::vector<std::int64_t>{2, 1}), c.orders) << c.name;
        EXPECT_EQ(stream.balances() == b.balances, c.balances) << c.name;
        // Order 1 takes the details of its REST record either way.
        EXPECT_EQ(stream.orders().back().orderType, "Limit") << c.name;
        EXPECT_TRUE(std::any_of(stream.fills().begin(), stream.fills().end(),
                                [](const Fill& f) { return f.id() == "2000:BTC:1"; }))
            << c.name;
        // The merge itself moves no counter and marks no channel as received. If it did, a second
        // merge with the same capture would be refused.
        EXPECT_EQ(stream.revision(), before) << c.name;
        EXPECT_EQ(stream.snapshotChannels(), channels) << c.name;
    }
}

TEST(AccountStreamBaselineTests, ReplacementsRaiseTheEventsOfTheChangeAtTheReceiptTime) {
    AccountStream stream = liveStream();
    const Baseline b;
    stream.mergeREST(b.account, b.orders, b.fills, b.balances, stream.revision(), 50, false);
    // Position and balance events carry the receipt time 50 and the new amount, and the fill keeps
    // its own identity. Order 1 raises nothing, since only its details changed.
    EXPECT_EQ(eventIDs(stream.takeEvents()), (std::vector<std::string>{"BTC:50:2", "2:open", "0:50:6", "2000:BTC:1"}));
}

TEST(AccountStreamBaselineTests, PreferredStreamKeepsItsStatesAndOnlyTakesDetailsAndFills) {
    AccountStream stream = liveStream();
    const Baseline b;
    // The last argument makes the stream's states win even though no counter has moved since the
    // capture.
    stream.mergeREST(b.account, b.orders, b.fills, b.balances, stream.revision(), 50, true);
    EXPECT_EQ(stream.account()->time, 10);
    EXPECT_EQ(oids(stream.orders()), std::vector<std::int64_t>{1});
    EXPECT_EQ(stream.orders()[0].orderType, "Limit");
    EXPECT_EQ(stream.balances(), spotStateJSON({balanceEntry(0, "USDC", "5")}));
    EXPECT_EQ(eventIDs(stream.takeEvents()), std::vector<std::string>{"2000:BTC:1"});

    // Also when the stream never received those states.
    AccountStream empty = makeStream();
    empty.mergeREST(b.account, b.orders, b.fills, b.balances, empty.revision(), 50, true);
    EXPECT_FALSE(empty.account().has_value());
    EXPECT_TRUE(empty.orders().empty());
    EXPECT_TRUE(empty.balances().isNull());
    EXPECT_EQ(empty.fills().size(), 1u);
}

TEST(AccountStreamBaselineTests, BaselineAccountMustNotBeOlderThanTheStreams) {
    struct Case {
        bool streamHasAccount;
        std::int64_t baselineTime;
        bool applied;
    };
    // An equal time is accepted: against a stream at 10, a baseline of 10 applies and 9 does not.
    // A stream without an account sets the bar at 0, so -1 is refused.
    const std::vector<Case> cases = {{true, 9, false}, {true, 10, true}, {true, 11, true},
                                     {false, 0, true}, {false, -1, false}};
    for (const auto& c : cases) {
        AccountStream stream = makeStream();
        if (c.streamHasAccount) stream.ingest(clearinghouse(stateJSON(10)), 1);
        stream.mergeREST(accountState(c.baselineTime, {{"ETH", "1"}}), {}, {}, spotStateJSON({}), stream.revision(), 50,
                         false);
        // The stream's own state is built without positions, so a position can only have come from
        // the baseline.
        const bool applied = stream.account() && !stream.account()->assetPositions.empty();
        EXPECT_EQ(applied, c.applied) << c.streamHasAccount << " " << c.baselineTime;
    }
}

TEST(AccountStreamBaselineTests, FirstBaselineIsTheBaselineForLaterEvents) {
    AccountStream stream = makeStream();
    const Baseline b;
    // No fills are passed, because a fill would raise an event even on a first merge.
    stream.mergeREST(b.account, b.orders, {}, b.balances, stream.revision(), 50, false);
    EXPECT_TRUE(stream.takeEvents().empty());
    EXPECT_EQ(oids(stream.orders()), (std::vector<std::int64_t>{2, 1}));
    // Not ready: a baseline does not stand in for the channels.
    EXPECT_FALSE(stream.ready());
    // The list names order 2 only, so order 1 counts as removed at time 60. Order 2 raises
    // nothing, as the baseline already made it known.
    stream.ingest(openOrders({orderJSON({.oid = 2})}), 60);
    EXPECT_EQ(eventIDs(stream.takeEvents()), std::vector<std::string>{"1:removed:60"});
}

TEST(AccountStreamBaselineTests, BaselineFillsAnnounceOnlyFromTheStartOfTheWatch) {
    AccountStream stream = makeStream(1'000);
    // The start of the watch is inclusive: the fill at 999 is stored silently, the one at 1,000 is
    // stored and announced.
    stream.mergeREST(accountState(1), {}, std::vector<Fill>{fill(999, "BTC", 1), fill(1'000, "BTC", 2)}, spotStateJSON({}),
                     stream.revision(), 50, true);
    EXPECT_EQ(eventIDs(stream.takeEvents()), std::vector<std::string>{"1000:BTC:2"});
    EXPECT_EQ(stream.fills().size(), 2u);
}

TEST(AccountStreamBaselineTests, MergesWithTheSameCaptureAreJudgedAlike) {
    AccountStream stream = liveStream();
    const AccountRevision startedAt = stream.revision();
    const Baseline b;
    stream.mergeREST(b.account, b.orders, b.fills, b.balances, startedAt, 50, false);
    // Passes the revision test because the first merge left the counters alone, and the age test
    // because 30 is not before 20. The orders are replaced as a whole, so 1 and 2 are gone.
    stream.mergeREST(accountState(30, {{"BTC", "3"}}), std::vector<OpenOrder>{openOrder({.oid = 3})}, {}, b.balances, startedAt, 60, false);
    EXPECT_EQ(stream.account()->time, 30);
    EXPECT_EQ(oids(stream.orders()), std::vector<std::int64_t>{3});
}

} // namespace

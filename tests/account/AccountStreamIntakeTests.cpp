/*
 * Feeds hand-built socket messages to AccountStream and checks how it takes them in. A message has
 * one of three outcomes: ingest returns true and records the channel, returns false and changes
 * nothing, or throws. Accepted data reaches the stored lists, the three revision counters and a
 * queue that takeEvents empties, so several tests drain the queue before the step they measure. A
 * reconnect clears the channel set, on which readiness depends, but keeps data and counters. The
 * closing tests cover order batches that fail part-way.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/JSONValue.h"
#include "tests/account/AccountStreamFixtures.h"

using namespace veltrane;
using namespace veltrane::accounttest;

namespace {

// Leaves the prefix to the caller, so a case can spoil the prefix, the length or the padding and
// keep the rest valid.
std::string fortyDigits(char c) { return std::string(40, c); }

TEST(AccountStreamIntakeTests, AddressMustBeWholePrefixedFortyHexDigits) {
    const AccountStream stream(kWatched, 0);
    EXPECT_EQ(stream.address(), kWatchedLower);

    // The entry ending in g has the right length of 42, so a check of prefix and length alone
    // would let it through. Spaces at either end are refused, not trimmed.
    const std::vector<std::string> refused = {
        "0X" + fortyDigits('a'),          "0x" + std::string(39, 'a'), "0x" + std::string(41, 'a'),
        " 0x" + fortyDigits('a'),         "0x" + fortyDigits('a') + " ", "0x" + std::string(39, 'a') + "g",
        fortyDigits('a'),                 "",
    };
    for (const auto& address : refused) {
        EXPECT_EQ(malformedText([&] { AccountStream(address, 0); }), "Invalid account-stream address") << address;
    }
}

TEST(AccountStreamIntakeTests, SubscriptionsAreTheEightAccountChannelsOfTheLowerCasedAddress) {
    const auto subs = AccountStream::subscriptions(kWatched);
    // The vectors are compared element by element, so the order of the subscriptions matters too.
    // Note that userEvents is the name to subscribe with, while its messages are recorded under
    // the channel name "user".
    const std::vector<JSONValue> expected = {
        object({{"type", "clearinghouseState"}, {"user", kWatchedLower}, {"dex", ""}}),
        object({{"type", "openOrders"}, {"user", kWatchedLower}, {"dex", ""}}),
        object({{"type", "spotState"}, {"user", kWatchedLower}}),
        object({{"type", "userFills"}, {"user", kWatchedLower}}),
        object({{"type", "userFundings"}, {"user", kWatchedLower}}),
        object({{"type", "userNonFundingLedgerUpdates"}, {"user", kWatchedLower}}),
        object({{"type", "orderUpdates"}, {"user", kWatchedLower}}),
        object({{"type", "userEvents"}, {"user", kWatchedLower}}),
    };
    EXPECT_EQ(subs, expected);
}

// One valid message per channel, with the counter it advances.
struct ChannelCase {
    // Doubles as the expected entry in snapshotChannels, so it has to be the exact channel name
    // and not a free description.
    const char* name;
    SocketMessage message;
    AccountRevision revision;
};

// Order lists and order-update batches move the same counter, the second one. Fills, fundings and
// ledger records move none, so a caller cannot notice them by comparing revisions.
std::vector<ChannelCase> validMessages() {
    return {
        {"clearinghouseState", clearinghouse(stateJSON(1)), {1, 0, 0}},
        {"openOrders", openOrders({orderJSON({})}), {0, 1, 0}},
        {"spotState", spotState({balanceEntry(0, "USDC", "5")}), {0, 0, 1}},
        {"userFills", fillsMessage({fillJSON(1, "BTC", 1)}), {0, 0, 0}},
        {"userFundings", fundingsMessage({json(R"({"time":1,"coin":"ETH","usdc":"1"})")}), {0, 0, 0}},
        {"userNonFundingLedgerUpdates", ledgerMessage({json(R"({"time":1,"delta":{"type":"deposit"}})")}), {0, 0, 0}},
        {"orderUpdates", orderUpdates({orderUpdate({}, "open", 5)}), {0, 1, 0}},
        {"user", userEvents(object({{"fills", JSONValue::Array{}}})), {0, 0, 0}},
    };
}

TEST(AccountStreamIntakeTests, EveryChannelAcceptsItsMessageRecordsTheChannelAndMovesItsCounter) {
    for (const auto& c : validMessages()) {
        AccountStream stream = makeStream();
        EXPECT_TRUE(stream.ingest(c.message, 10)) << c.name;
        EXPECT_EQ(stream.snapshotChannels(), std::set<std::string>{c.name}) << c.name;
        EXPECT_EQ(stream.revision(), c.revision) << c.name;
    }
}

TEST(AccountStreamIntakeTests, AnotherUsersDataIsIgnoredOnEveryChannelAndLetterCaseDoesNotMatter) {
    const std::vector<ChannelCase> cases = validMessages();
    for (const ChannelCase& c : cases) {
        const JSONValue& data = c.message.data.value();
        // An order-update batch is a JSON array and has no place for a user member.
        if (data.kind() != JSONValue::Kind::object) continue;
        // Put "user" on every object message, the user-events one included.
        JSONValue::Object members(data.object().begin(), data.object().end());
        members.emplace_back("user", kOther);
        AccountStream stream = makeStream();
        EXPECT_FALSE(stream.ingest(message(c.message.channel, JSONValue(members)), 10)) << c.name;
        EXPECT_TRUE(stream.snapshotChannels().empty()) << c.name;
        EXPECT_EQ(stream.revision(), AccountRevision{}) << c.name;

        // Upper-cases the digits alone, because the prefix would otherwise become 0X, which the
        // address rule refuses. Using the same stream again also shows that the refused message
        // did not block the channel.
        members.back().second = asciiUppercased(kWatchedLower.substr(2)).insert(0, "0x");
        EXPECT_TRUE(stream.ingest(message(c.message.channel, JSONValue(members)), 10)) << c.name;
    }
}

TEST(AccountStreamIntakeTests, MessagesThatDoNotFitAreIgnoredWithoutChange) {
    struct Case {
        const char* name;
        SocketMessage message;
    };
    // The unknown channel carries valid clearinghouse data under a name in lower case, so the
    // exact spelling is what turns it away. A numeric dex or user counts as a mismatch and gives
    // false, not a decoding error.
    const std::vector<Case> cases = {
        {"no data", SocketMessage{"clearinghouseState", std::nullopt}},
        {"unknown channel", message("clearinghousestate", clearinghouse(stateJSON(1)).data.value())},
        {"state without dex",
         message("clearinghouseState", object({{"user", kWatched}, {"clearinghouseState", stateJSON(1)}}))},
        {"state of another dex", clearinghouse(stateJSON(1), kWatched, "xyz")},
        {"state with a numeric dex", clearinghouse(stateJSON(1), kWatched, 0)},
        {"state without user", message("clearinghouseState", object({{"dex", ""}, {"clearinghouseState", stateJSON(1)}}))},
        {"orders without dex", message("openOrders", object({{"user", kWatched}, {"orders", JSONValue::Array{}}}))},
        {"orders not an array", message("openOrders", object({{"user", kWatched}, {"dex", ""}, {"orders", object({})}}))},
        {"orders without user", message("openOrders", object({{"dex", ""}, {"orders", JSONValue::Array{}}}))},
        {"spot state empty", message("spotState", object({{"user", kWatched}, {"spotState", object({})}}))},
        {"spot balances not an array",
         message("spotState", object({{"user", kWatched}, {"spotState", object({{"balances", "x"}})}}))},
        {"fills not an array", message("userFills", object({{"user", kWatched}, {"fills", object({})}}))},
        {"fundings missing", message("userFundings", object({{"user", kWatched}}))},
        {"ledger not an array", message("userNonFundingLedgerUpdates", object({{"user", kWatched}, {"nonFundingLedgerUpdates", 3}}))},
        {"fills with a numeric user", message("userFills", object({{"user", 5}, {"fills", JSONValue::Array{}}}))},
    };
    for (const auto& c : cases) {
        AccountStream stream = makeStream();
        EXPECT_FALSE(stream.ingest(c.message, 10)) << c.name;
        EXPECT_TRUE(stream.snapshotChannels().empty()) << c.name;
        EXPECT_EQ(stream.revision(), AccountRevision{}) << c.name;
        EXPECT_FALSE(stream.account().has_value()) << c.name;
        // The counters would not reveal a fill, funding or ledger record that slipped in, since
        // those channels move no counter; the lists have to be read themselves.
        EXPECT_TRUE(stream.orders().empty() && stream.fills().empty() && stream.funding().empty() &&
                    stream.ledger().empty() && stream.balances().isNull())
            << c.name;
    }
}

TEST(AccountStreamIntakeTests, BrokenMessagesThrowAndLeaveTheStreamAsItWas) {
    struct Case {
        const char* name;
        SocketMessage message;
        const char* expected; // the malformed text, or nullptr for a decoding error
    };
    // The state cases name the watched user and the empty dex, so they get past the checks that
    // make ingest return false and fail on the data itself. The order list and the fills fail on
    // one record inside a well-formed array.
    const std::vector<Case> cases = {
        {"state member missing", message("clearinghouseState", object({{"user", kWatched}, {"dex", ""}})),
         "Invalid clearinghouse snapshot"},
        {"state member an array", clearinghouse(JSONValue(JSONValue::Array{})), "Invalid clearinghouse snapshot"},
        {"state that does not decode", clearinghouse(object({{"time", 1}})), nullptr},
        {"order batch an object", message("orderUpdates", object({{"x", 1}})), "Invalid order-update batch"},
        {"order list with a bad order", openOrders({json(R"({"coin":"BTC"})")}), nullptr},
        {"fills with a bad fill", fillsMessage({json(R"({"coin":"BTC","time":"x"})")}), nullptr},
        {"order update without status", orderUpdates({json(R"({"statusTimestamp":1,"order":{}})")}),
         "Invalid order status"},
    };
    for (const auto& c : cases) {
        AccountStream stream = makeStream();
        // Errors in a message's overall shape or in an order's status have a fixed text, compared
        // in full. Errors from decoding a record are told by their type alone.
        if (c.expected) {
            EXPECT_EQ(malformedText([&] { stream.ingest(c.message, 10); }), c.expected) << c.name;
        } else {
            EXPECT_THROW(stream.ingest(c.message, 10), JSONError) << c.name;
        }
        EXPECT_TRUE(stream.snapshotChannels().empty()) << c.name;
        EXPECT_EQ(stream.revision(), AccountRevision{}) << c.name;
        EXPECT_TRUE(stream.takeEvents().empty()) << c.name;
    }
}

TEST(AccountStreamIntakeTests, ClearinghouseStatesApplyOnlyWhenNotOlderThanTheCurrentOne) {
    AccountStream stream = makeStream();
    // A fresh stream acts as if its current state had time 0: -1 is older and refused, while 0 is
    // not older and goes in.
    EXPECT_FALSE(stream.ingest(clearinghouse(stateJSON(-1)), 1));
    EXPECT_TRUE(stream.ingest(clearinghouse(stateJSON(0)), 1));
    EXPECT_TRUE(stream.ingest(clearinghouse(stateJSON(50, {{"BTC", "1"}})), 1));
    EXPECT_EQ(stream.revision().positions, 2);

    stream.reconnect();
    // The stored time of 50 survives the reconnect, so 49 is still too old. The refused message
    // does not record its channel, which keeps a stale state from making the stream ready.
    EXPECT_FALSE(stream.ingest(clearinghouse(stateJSON(49)), 1));
    EXPECT_TRUE(stream.snapshotChannels().empty());
    EXPECT_EQ(stream.revision().positions, 2);
    EXPECT_EQ(stream.account()->time, 50);

    // The same time is applied; a state without time takes the current time and is always applied.
    EXPECT_TRUE(stream.ingest(clearinghouse(stateJSON(50, {{"BTC", "2"}})), 1));
    EXPECT_TRUE(stream.ingest(clearinghouse(stateJSON(std::nullopt, {{"BTC", "3"}})), 1));
    // The time stays at 50 and does not become the arrival time 1, so what counts as older is
    // unchanged by a state without time.
    EXPECT_EQ(stream.account()->time, 50);
    EXPECT_EQ(stream.account()->assetPositions.at(0).position.szi, "3");
    // Four states were applied: times 0, 50 and 50 again, then the one without time.
    EXPECT_EQ(stream.revision().positions, 4);

    AccountStream fresh = makeStream();
    EXPECT_TRUE(fresh.ingest(clearinghouse(stateJSON(std::nullopt)), 1));
    EXPECT_EQ(fresh.account()->time, 0);
}

TEST(AccountStreamIntakeTests, ReadyNeedsTheThreeStateChannelsSinceTheLastConnection) {
    AccountStream stream = makeStream();
    stream.ingest(clearinghouse(stateJSON(1)), 1);
    stream.ingest(openOrders({}), 1);
    stream.ingest(fillsMessage({}), 1);
    stream.ingest(orderUpdates({}), 1);
    // Fills and order updates do not count towards readiness, so spotState is still lacking. Empty
    // lists are enough: what counts is that the channel's message was accepted.
    EXPECT_FALSE(stream.ready());
    stream.ingest(spotState({}), 1);
    EXPECT_TRUE(stream.ready());

    stream.reconnect();
    EXPECT_FALSE(stream.ready());
    EXPECT_TRUE(stream.snapshotChannels().empty());
    // Only the channel set is forgotten.
    EXPECT_TRUE(stream.account().has_value());
    // The orders counter is 2 because the empty order list and the empty update batch each added
    // one.
    EXPECT_EQ(stream.revision(), (AccountRevision{1, 2, 1}));
}

TEST(AccountStreamIntakeTests, SnapshotFlagIsOnlyTheJSONTrue) {
    struct Case {
        std::optional<JSONValue> isSnapshot;
        bool announced;
    };
    // The text "true" and the number 1 do not make a snapshot, so such a message is treated as
    // live and its old records are announced.
    const std::vector<Case> cases = {
        {JSONValue(true), false}, {JSONValue(false), true}, {JSONValue("true"), true}, {std::nullopt, true}, {JSONValue(1), true},
    };
    for (const auto& c : cases) {
        // Records older than the watch are announced only by a live update.
        AccountStream stream = makeStream(1'000);
        stream.ingest(fillsMessage({fillJSON(10, "BTC", 1)}, c.isSnapshot), 2'000);
        stream.ingest(fundingsMessage({json(R"({"time":10,"coin":"ETH","usdc":"1"})")}, c.isSnapshot), 2'000);
        stream.ingest(ledgerMessage({json(R"({"time":10,"delta":{"type":"deposit"}})")}, c.isSnapshot), 2'000);
        // Three messages of one record each give 3 events, or 0 for a snapshot. The records are
        // stored either way: the flag decides on announcing, not on keeping.
        EXPECT_EQ(stream.takeEvents().size(), c.announced ? 3u : 0u);
        EXPECT_EQ(stream.fills().size(), 1u);
        EXPECT_EQ(stream.funding().size(), 1u);
        EXPECT_EQ(stream.ledger().size(), 1u);
    }
}

TEST(AccountStreamIntakeTests, FundingDeltasAreWrappedIntoHistoryRecords) {
    AccountStream stream = makeStream();
    stream.ingest(fundingsMessage({json(R"({"time":7,"coin":"ETH","usdc":"-1"})"),
                                   json(R"({"time":8,"delta":{"coin":"BTC"}})"), json(R"({"time":9,"delta":null})"),
                                   json("3")}),
                  1);
    // An entry whose delta is missing or null becomes the delta itself, with its time copied to
    // the outer record. An entry with a real delta passes unchanged, and the number 3 has no time
    // to copy, so it gets null. The list runs from the newest time down, with the record without
    // time last.
    const std::vector<JSONValue> expected = {
        json(R"({"time":9,"delta":{"time":9,"delta":null}})"),
        json(R"({"time":8,"delta":{"coin":"BTC"}})"),
        json(R"({"time":7,"delta":{"time":7,"coin":"ETH","usdc":"-1"}})"),
        json(R"({"time":null,"delta":3})"),
    };
    EXPECT_EQ(stream.funding(), expected);
    const auto ids = eventIDs(stream.takeEvents());
    // Events follow the batch, not the stored list. The id joins time and coin: a missing coin
    // leaves nothing after the colon, and a missing time becomes 0.
    EXPECT_EQ(ids, (std::vector<std::string>{"7:ETH", "8:BTC", "9:", "0:"}));
}

TEST(AccountStreamIntakeTests, UserEventsAcceptAnythingAndReadOnlyLiquidationsAndCancellations) {
    for (const JSONValue& data : {json("[1]"), json("{}"), json("3"), json(R"({"fills":[]})")}) {
        AccountStream stream = makeStream();
        EXPECT_TRUE(stream.ingest(userEvents(data), 1));
        EXPECT_EQ(stream.snapshotChannels(), std::set<std::string>{"user"});
        EXPECT_EQ(stream.revision(), AccountRevision{});
        EXPECT_TRUE(stream.takeEvents().empty());
    }

    AccountStream stream = makeStream();
    // Even an empty cancellation list counts as an order change, so the counter goes from 0 to 1
    // with no order removed.
    EXPECT_TRUE(stream.ingest(userEvents(object({{"nonUserCancel", JSONValue::Array{}}})), 1));
    EXPECT_EQ(stream.revision().orders, 1);
}

TEST(AccountStreamIntakeTests, LiquidationOfTheWatchedUserRaisesOneEvent) {
    const JSONValue liquidation = object({{"liquidated_user", kWatched}, {"lid", 9}, {"liquidated_ntl_pos", "10"}});
    AccountStream stream = makeStream();
    stream.ingest(userEvents(object({{"liquidation", liquidation}})), 77);
    // With the first event dropped, anything found later must come from the repeat at 78, the
    // other user or the numeric user.
    stream.takeEvents();
    stream.ingest(userEvents(object({{"liquidation", liquidation}})), 78);
    stream.ingest(userEvents(object({{"liquidation", object({{"liquidated_user", kOther}, {"lid", 9}})}})), 79);
    // The lid is 10 here, not 9, so the silence cannot be put down to a duplicate of the first
    // liquidation.
    stream.ingest(userEvents(object({{"liquidation", object({{"liquidated_user", 5}, {"lid", 10}})}})), 79);
    EXPECT_TRUE(stream.takeEvents().empty());

    AccountStream fresh = makeStream();
    fresh.ingest(userEvents(object({{"liquidation", liquidation}})), 77);
    const auto events = fresh.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    // The id comes from the record itself and not from the arrival time, so the same liquidation
    // arriving later gets the same id.
    EXPECT_EQ(events[0].id, AccountStream::recordID(liquidation));
    EXPECT_EQ(events[0].kind, AccountEventKind::liquidation);
    EXPECT_EQ(events[0].time, 77);
    EXPECT_EQ(events[0].data, liquidation);
}

TEST(AccountStreamIntakeTests, ExchangeCancellationEndsTheOrderOnce) {
    AccountStream stream = makeStream();
    stream.ingest(openOrders({orderJSON({.oid = 5}), orderJSON({.oid = 6, .timestamp = 90})}), 1);
    // The oid given as the text "5" is read as the integer. The entry without an oid and the bare
    // number name no order and are passed over without failing the message.
    const JSONValue cancel = object({{"nonUserCancel", JSONValue::Array{object({{"oid", "5"}, {"coin", "BTC"}}),
                                                                         object({{"coin", "ETH"}}), JSONValue(4)}}});
    stream.ingest(userEvents(cancel), 20);
    stream.ingest(userEvents(cancel), 21);
    EXPECT_EQ(oids(stream.orders()), std::vector<std::int64_t>{6});
    // One for the order list and one for each cancellation message; the repeat counts although it
    // removes nothing.
    EXPECT_EQ(stream.revision().orders, 3);
    const auto events = stream.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (AccountEvent{"5:nonUserCancel", AccountEventKind::order, 20,
                                       object({{"oid", 5}, {"coin", "BTC"}, {"status", "Canceled by exchange"}})}));

    // A terminal order is not brought back by a list that still shows it, and counts as gone.
    stream.ingest(openOrders({orderJSON({.oid = 5}), orderJSON({.oid = 6, .timestamp = 90})}), 30);
    EXPECT_EQ(oids(stream.orders()), std::vector<std::int64_t>{6});
    EXPECT_TRUE(stream.takeEvents().empty());

    // A cancellation without coin reports JSON null.
    stream.ingest(userEvents(object({{"nonUserCancel", JSONValue::Array{object({{"oid", 6}})}}})), 40);
    // The coin is taken from the cancellation entry, not filled in from the order held under id 6.
    EXPECT_EQ(stream.takeEvents().at(0).data, json(R"({"oid":6,"coin":null,"status":"Canceled by exchange"})"));
}

TEST(AccountStreamIntakeTests, NeedsOrderDetailsWhenAnOrderLacksWhatTheRESTListCarries) {
    struct Case {
        const char* name;
        JSONValue::Object details;
        bool needs;
    };
    // Presence counts, not the value: a Limit order with reduceOnly false is complete. Other types
    // also need isTrigger, triggerPx and isPositionTpsl. The type is compared with its letter
    // case, so "limit" falls under the longer rule and lacks all three.
    const std::vector<Case> cases = {
        {"no details", {}, true},
        {"limit without reduce-only", {{"orderType", "Limit"}}, true},
        {"limit with reduce-only", {{"orderType", "Limit"}, {"reduceOnly", false}}, false},
        {"stop without trigger price",
         {{"orderType", "Stop Market"}, {"reduceOnly", true}, {"isTrigger", true}, {"isPositionTpsl", false}},
         true},
        {"stop with every trigger detail",
         {{"orderType", "Stop Market"},
          {"reduceOnly", true},
          {"isTrigger", true},
          {"triggerPx", "9"},
          {"isPositionTpsl", false}},
         false},
        {"lower-case limit", {{"orderType", "limit"}, {"reduceOnly", false}}, true},
    };
    for (const auto& c : cases) {
        AccountStream stream = makeStream();
        EXPECT_FALSE(stream.needsOrderDetails());
        stream.ingest(openOrders({orderJSON({}, c.details)}), 1);
        EXPECT_EQ(stream.needsOrderDetails(), c.needs) << c.name;
    }
}

TEST(AccountStreamIntakeTests, EventKindsReadAndWriteTheirWords) {
    for (auto kind : {AccountEventKind::position, AccountEventKind::leverage, AccountEventKind::order,
                      AccountEventKind::fill, AccountEventKind::funding, AccountEventKind::balance,
                      AccountEventKind::ledger, AccountEventKind::liquidation}) {
        EXPECT_EQ(parseAccountEventKind(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(AccountEventKind::liquidation), "liquidation");
    EXPECT_FALSE(parseAccountEventKind("Fill").has_value());
}

// An order-update batch that fails part-way keeps the updates before the failure. The orders counter
// must move with them, or a REST order list requested before the batch would replace the list and
// report the newly opened order as gone.
TEST(AccountStreamIntakeTests, PartlyAppliedOrderBatchStillMovesTheOrdersCounter) {
    AccountStream stream = makeStream();
    stream.ingest(openOrders({}), 1);
    const AccountRevision startedAt = stream.revision();

    const JSONValue broken = json(R"({"status":"open","statusTimestamp":6})"); // no order
    // Order 7 is applied before the second update throws, and it is not rolled back.
    EXPECT_THROW(stream.ingest(orderUpdates({orderUpdate({.oid = 7}, "open", 5), broken}), 10), JSONError);
    EXPECT_EQ(oids(stream.orders()), std::vector<std::int64_t>{7});
    EXPECT_EQ(stream.revision().orders, startedAt.orders + 1);
    // The channel is recorded for a batch that completes, so this one leaves no mark although its
    // first update is in force.
    EXPECT_FALSE(stream.snapshotChannels().contains("orderUpdates"));
    stream.takeEvents();

    // The empty REST order list belongs to startedAt. The orders counter has moved by one since
    // then, so the list counts as outdated and order 7 stays.
    stream.mergeREST(accountState(1), {}, {}, spotStateJSON({}), startedAt, 20, false);
    EXPECT_EQ(oids(stream.orders()), std::vector<std::int64_t>{7});
    EXPECT_TRUE(stream.takeEvents().empty());
}

TEST(AccountStreamIntakeTests, OrderBatchThatAppliesNothingBeforeFailingLeavesTheCounter) {
    AccountStream stream = makeStream();
    stream.ingest(orderUpdates({orderUpdate({.oid = 7}, "filled", 5)}), 1);
    // The filled update moves the counter although the order was not held, and its time 5 is what
    // the next batch is measured against.
    ASSERT_EQ(stream.revision().orders, 1);
    // A stale update changes nothing, so a failure after it moves nothing either.
    const JSONValue broken = json(R"({"status":3,"statusTimestamp":6})");
    EXPECT_EQ(malformedText([&] { stream.ingest(orderUpdates({orderUpdate({.oid = 7}, "open", 4), broken}), 10); }),
              "Invalid order status");
    // A completed batch moves the counter even when empty, but a failed one moves it only if an
    // update before the failure was applied.
    EXPECT_EQ(stream.revision().orders, 1);
}

} // namespace

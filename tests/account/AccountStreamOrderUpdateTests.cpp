/*
 * Sends order updates through AccountStream and checks the open orders, the history and the raised
 * events that result. The stream remembers a version for an order id, and that version decides
 * whether a later update is applied, ignored as stale or blocked because the order has ended. The
 * tests usually seed a list, drain the event queue and then send the update under test. Updates
 * carry few order details, so others check how details pass from a REST record or from the listed
 * order to the streamed one without changing which orders are open.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/account/AccountStreamFixtures.h"

using namespace veltrane;
using namespace veltrane::accounttest;

namespace {

// Gives the ids in stored order, in the form oid:time:status, so a duplicate record would show up
// as a repeated id.
std::vector<std::string> historyIDs(const AccountStream& stream) {
    std::vector<std::string> ids;
    for (const auto& r : stream.orderHistory()) ids.push_back(AccountStream::orderHistoryID(r));
    return ids;
}

TEST(AccountStreamOrderUpdateTests, UpdatesFollowTheOrderVersion) {
    // Each step: the update, then the open order ids and the ids of the events it raised.
    struct Step {
        std::string status;
        std::int64_t ts;
        std::vector<std::int64_t> orders;
        std::vector<std::string> events;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Two rules work together. An update older than the last applied time is ignored, as with
    // filled at 5 after open at 10; at an equal time a different status still applies. A terminal
    // status also blocks a later open, even a newer one, until another status such as
    // waitingForFill at 6 clears the mark and open at 7 goes in. Status words are matched with
    // their letter case, so "Filled" raises an event but keeps the order listed.
    const std::vector<Case> cases = {
        {"open then filled", {{"open", 5, {1}, {"1:5:open"}}, {"filled", 6, {}, {"1:6:filled"}}}},
        {"open after filled is ignored", {{"filled", 5, {}, {"1:5:filled"}}, {"open", 10, {}, {}}}},
        {"stale filled is ignored", {{"open", 10, {1}, {"1:10:open"}}, {"filled", 5, {1}, {}}}},
        {"open and cancel at one time",
         {{"open", 5, {1}, {"1:5:open"}}, {"marginCanceled", 5, {}, {"1:5:marginCanceled"}}}},
        {"replay raises nothing", {{"open", 5, {1}, {"1:5:open"}}, {"open", 5, {1}, {}}}},
        {"other status keeps the list and clears the terminal mark",
         {{"filled", 5, {}, {"1:5:filled"}}, {"waitingForFill", 6, {}, {"1:6:waitingForFill"}},
          {"open", 7, {1}, {"1:7:open"}}}},
        {"suffix Canceled ends the order", {{"open", 5, {1}, {"1:5:open"}}, {"vaultClosedCanceled", 6, {}, {"1:6:vaultClosedCanceled"}}}},
        {"Rejected ends the order", {{"open", 5, {1}, {"1:5:open"}}, {"perpMarginRejected", 6, {}, {"1:6:perpMarginRejected"}}}},
        {"triggered ends the order", {{"open", 5, {1}, {"1:5:open"}}, {"triggered", 6, {}, {"1:6:triggered"}}}},
        {"Filled is not terminal", {{"open", 5, {1}, {"1:5:open"}}, {"Filled", 6, {1}, {"1:6:Filled"}}}},
    };
    for (const auto& c : cases) {
        AccountStream stream = makeStream();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            // An ignored update still gives true, because the return value speaks for the message
            // and not for its effect on the orders.
            EXPECT_TRUE(stream.ingest(orderUpdates({orderUpdate({.oid = 1}, s.status, s.ts)}), 1));
            EXPECT_EQ(oids(stream.orders()), s.orders) << c.name << " step " << i;
            EXPECT_EQ(eventIDs(stream.takeEvents()), s.events) << c.name << " step " << i;
        }
    }
}

TEST(AccountStreamOrderUpdateTests, SameUpdateTwiceIsOneHistoryRecordAndOneEvent) {
    AccountStream stream = makeStream();
    const JSONValue update = orderUpdate({.oid = 3}, "open", "12"); // a decimal-text time reads as the integer
    // The repeat comes once inside the same batch and once in a later one, so duplicates must be
    // recognised across calls.
    stream.ingest(orderUpdates({update, update}), 1);
    stream.ingest(orderUpdates({update}), 1);
    EXPECT_EQ(historyIDs(stream), std::vector<std::string>{"3:12:open"});
    const auto events = stream.takeEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (AccountEvent{"3:12:open", AccountEventKind::order, 12,
                                       json(R"({"coin":"BTC","oid":3,"status":"open","side":"B","sz":"1","limitPx":"50000"})")}));
    // History keeps the update as it arrived, with the time still the text "12", while the event
    // above holds the integer.
    EXPECT_EQ(stream.orderHistory()[0], update);
}

TEST(AccountStreamOrderUpdateTests, AnOpenOrderWithNewTermsUnderItsIDIsAModification) {
    struct Case {
        const char* name;
        JSONValue update;
        bool modified;
    };
    // Price and size are compared as numbers, so 95000.0 equals 95000. A smaller size normally
    // means a partial fill: 0.5 left of 1 is no modification. It becomes one when the placement
    // time changed, or when origSz equals the new size (0.50 and 0.5), since nothing was filled
    // then. A larger size cannot come from a fill. Order 4 has no earlier terms to differ from.
    const std::vector<Case> cases = {
        {"a new price", orderUpdate({.oid = 3, .limitPx = "95500"}, "open", 20), true},
        {"the same price written otherwise", orderUpdate({.oid = 3, .limitPx = "95000.0"}, "open", 20), false},
        {"a partial fill", orderUpdate({.oid = 3, .sz = "0.5", .limitPx = "95000"}, "open", 20), false},
        {"a partial fill that names its placed size",
         orderUpdate({.oid = 3, .sz = "0.5", .limitPx = "95000"}, "open", 20, {{"origSz", "1"}}), false},
        {"a smaller size placed anew", orderUpdate({.oid = 3, .timestamp = 150, .sz = "0.5", .limitPx = "95000"}, "open", 20), true},
        {"a larger size", orderUpdate({.oid = 3, .sz = "2", .limitPx = "95000"}, "open", 20), true},
        {"a smaller size that is the whole placed size",
         orderUpdate({.oid = 3, .sz = "0.5", .limitPx = "95000"}, "open", 20, {{"origSz", "0.50"}}), true},
        {"the same size written otherwise", orderUpdate({.oid = 3, .sz = "1.0", .limitPx = "95000"}, "open", 20), false},
        {"a new order", orderUpdate({.oid = 4, .limitPx = "95500"}, "open", 20), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountStream stream = makeStream();
        stream.ingest(openOrders({orderJSON({.oid = 3, .limitPx = "95000"})}), 5);
        stream.takeEvents();
        stream.ingest(orderUpdates({c.update}), 6);
        const auto events = stream.takeEvents();
        ASSERT_EQ(events.size(), 1u);
        // The flag may be absent, which reads as not modified.
        EXPECT_EQ(events[0].data["modified"].bool_().value_or(false), c.modified);
        EXPECT_EQ(events[0].data["limitPx"].string(), c.update["order"]["limitPx"].string());
    }
}

TEST(AccountStreamOrderUpdateTests, InvalidUpdatesThrowAndChangeNothing) {
    struct Case {
        const char* name;
        JSONValue update;
        bool malformed;
    };
    // The status and its time are checked by the stream itself and give the fixed text; a missing
    // order or oid surfaces as a decoding error. A time given as text is fine if it is an integer,
    // so "5.5" fails where "12" would pass.
    const std::vector<Case> cases = {
        {"not an object", json("[1]"), true},
        {"numeric status", object({{"order", orderJSON({})}, {"status", 3}, {"statusTimestamp", 5}}), true},
        {"time not an integer", object({{"order", orderJSON({})}, {"status", "open"}, {"statusTimestamp", "5.5"}}), true},
        {"no time", object({{"order", orderJSON({})}, {"status", "open"}}), true},
        {"no order", object({{"status", "open"}, {"statusTimestamp", 5}}), false},
        {"order without oid", object({{"order", json(R"({"coin":"BTC","limitPx":"1","sz":"1","side":"B","timestamp":1})")},
                                      {"status", "open"},
                                      {"statusTimestamp", 5}}),
         false},
    };
    for (const auto& c : cases) {
        AccountStream stream = makeStream();
        if (c.malformed) {
            EXPECT_EQ(malformedText([&] { stream.ingest(orderUpdates({c.update}), 1); }), "Invalid order status")
                << c.name;
        } else {
            EXPECT_THROW(stream.ingest(orderUpdates({c.update}), 1), JSONError) << c.name;
        }
        EXPECT_TRUE(stream.orderHistory().empty()) << c.name;
        EXPECT_TRUE(stream.takeEvents().empty()) << c.name;
        // No version was recorded: a later open at any time is applied.
        stream.ingest(orderUpdates({orderUpdate({}, "open", 0)}), 1);
        // The open at time 0 goes in. Had a failed update left its time 5 behind as the version, 0
        // would be stale and the list would stay empty.
        EXPECT_EQ(oids(stream.orders()), std::vector<std::int64_t>{1}) << c.name;
    }
}

TEST(AccountStreamOrderUpdateTests, OpenUpdateGoesAfterOrdersOfItsTimestamp) {
    AccountStream stream = makeStream();
    stream.ingest(openOrders({orderJSON({.oid = 1, .timestamp = 50}), orderJSON({.oid = 2, .timestamp = 50}),
                              orderJSON({.oid = 3, .timestamp = 60})}),
                  1);
    // The newest placement time comes first, so order 3 at 60 leads the two placed at 50.
    EXPECT_EQ(oids(stream.orders()), (std::vector<std::int64_t>{3, 2, 1}));
    stream.ingest(orderUpdates({orderUpdate({.oid = 2, .timestamp = 50}, "open", 5)}), 1);
    // Order 2 is placed anew behind order 1, which shares its time of 50, so an update can move an
    // order even when its terms are unchanged.
    EXPECT_EQ(oids(stream.orders()), (std::vector<std::int64_t>{3, 1, 2}));
}

TEST(AccountStreamOrderUpdateTests, OrderVersionsAreCutToTheNewestHalf) {
    AccountStream stream = makeStream();
    JSONValue::Array batch;
    // The status time equals the oid, so order 1 is the oldest version. Of the 5,001 versions the
    // newest 2,500 remain, which are orders 2,502 to 5,001.
    for (std::int64_t oid = 1; oid <= 5'001; ++oid) batch.push_back(orderUpdate({.oid = oid}, "filled", oid));
    stream.ingest(orderUpdates(std::move(batch)), 1);
    stream.takeEvents();
    // Order 2,501 was dropped (its time is among the oldest), 2,502 kept its terminal mark.
    stream.ingest(orderUpdates({orderUpdate({.oid = 2'501}, "open", 1), orderUpdate({.oid = 2'502}, "open", 9'999)}), 1);
    EXPECT_EQ(oids(stream.orders()), std::vector<std::int64_t>{2'501});
    // History stays capped too.
    EXPECT_EQ(stream.orderHistory().size(), 2'000u);
}

TEST(AccountStreamOrderUpdateTests, EnrichCarriesDetailsOnlyToTheSameOrder) {
    const OrderSpec base{.oid = 1, .timestamp = 100, .coin = "BTC", .sz = "1.0", .limitPx = "100"};
    struct Case {
        const char* name;
        JSONValue::Object earlier;    // details of the REST record
        OrderSpec placed;             // the stream record (no details)
        JSONValue::Object streamed;   // details the stream record has
        JSONValue::Object expected;   // details of the result
    };
    // A Limit order takes over type, tif and reduce-only. A stop order takes its type and trigger
    // details only if size and price are equal as numbers, as 1 and 1.0 are, and does not take
    // tif; with another size it gets just reduce-only. A different side or a conflicting type
    // blocks everything. Details the stream already has are kept, even a reduceOnly of false
    // against true.
    const std::vector<Case> cases = {
        {"limit gains type, tif and reduce-only",
         {{"orderType", "Limit"}, {"tif", "Gtc"}, {"reduceOnly", true}}, base, {},
         {{"orderType", "Limit"}, {"tif", "Gtc"}, {"reduceOnly", true}}},
        {"same stop placement passes everything but tif",
         {{"orderType", "Stop Market"}, {"isTrigger", true}, {"triggerPx", "90"}, {"isPositionTpsl", false},
          {"children", JSONValue::Array{}}, {"reduceOnly", true}, {"tif", "Gtc"}},
         {.oid = 1, .timestamp = 100, .coin = "BTC", .sz = "1", .limitPx = "100.00"}, {},
         {{"orderType", "Stop Market"}, {"isTrigger", true}, {"triggerPx", "90"}, {"isPositionTpsl", false},
          {"children", JSONValue::Array{}}, {"reduceOnly", true}}},
        {"other stop size passes only reduce-only",
         {{"orderType", "Stop Market"}, {"isTrigger", true}, {"triggerPx", "90"}, {"reduceOnly", true}},
         {.oid = 1, .timestamp = 100, .coin = "BTC", .sz = "2", .limitPx = "100"}, {}, {{"reduceOnly", true}}},
        {"other side is left alone", {{"orderType", "Limit"}, {"reduceOnly", true}},
         {.oid = 1, .timestamp = 100, .coin = "BTC", .sz = "1", .limitPx = "100", .side = "A"}, {}, {}},
        {"another order type is left alone", {{"orderType", "Limit"}, {"reduceOnly", true}}, base,
         {{"orderType", "Stop Limit"}}, {{"orderType", "Stop Limit"}}},
        {"own details win", {{"orderType", "Limit"}, {"reduceOnly", true}, {"tif", "Gtc"}}, base,
         {{"reduceOnly", false}, {"tif", "Alo"}}, {{"orderType", "Limit"}, {"reduceOnly", false}, {"tif", "Alo"}}},
    };
    for (const auto& c : cases) {
        AccountStream stream = makeStream();
        stream.ingest(openOrders({orderJSON(c.placed, c.streamed)}), 1);
        // The second record has the same id under another coin, so a lookup by id alone could pick
        // the wrong one.
        const std::vector<OpenOrder> rest = {openOrder(base, c.earlier), openOrder({.oid = 1, .coin = "ETH"})};
        stream.enrichOrderDetails(rest);
        ASSERT_EQ(stream.orders().size(), 1u) << c.name;
        EXPECT_EQ(stream.orders()[0], openOrder(c.placed, c.expected)) << c.name;
    }
}

TEST(AccountStreamOrderUpdateTests, OpenUpdateKeepsDetailsOfTheListedOrder) {
    AccountStream stream = makeStream();
    stream.ingest(openOrders({orderJSON({.oid = 4}, {{"orderType", "Limit"}, {"tif", "Gtc"}, {"reduceOnly", false}})}), 1);
    // The update carries none of the three details. They have to be copied from the listed order
    // before it is replaced, or the stream would ask for them again.
    stream.ingest(orderUpdates({orderUpdate({.oid = 4}, "open", 5)}), 1);
    EXPECT_EQ(stream.orders().at(0), openOrder({.oid = 4}, {{"orderType", "Limit"}, {"tif", "Gtc"}, {"reduceOnly", false}}));
    EXPECT_FALSE(stream.needsOrderDetails());
}

TEST(AccountStreamOrderUpdateTests, EnrichOrderDetailsNeitherAddsNorRemoves) {
    AccountStream stream = makeStream();
    stream.enrichOrderDetails(std::vector<OpenOrder>{openOrder({.oid = 1})});
    EXPECT_TRUE(stream.orders().empty());
    stream.ingest(openOrders({orderJSON({.oid = 2})}), 1);
    stream.enrichOrderDetails(std::vector<OpenOrder>{openOrder({.oid = 1}), openOrder({.oid = 2}, {{"reduceOnly", true}})});
    EXPECT_EQ(oids(stream.orders()), std::vector<std::int64_t>{2});
    EXPECT_EQ(stream.orders()[0].reduceOnly, true);
    EXPECT_TRUE(stream.takeEvents().empty());
    // The 1 comes from the order list; lending details does not count as an order change.
    EXPECT_EQ(stream.revision().orders, 1);
}

TEST(AccountStreamOrderUpdateTests, TakeEventsReturnsThemInProductionOrderOnce) {
    AccountStream stream = makeStream();
    stream.ingest(fillsMessage({fillJSON(5, "BTC", 1)}), 1);
    stream.ingest(orderUpdates({orderUpdate({}, "open", 6)}), 1);
    const auto events = stream.takeEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, AccountEventKind::fill);
    EXPECT_EQ(events[1].kind, AccountEventKind::order);
    EXPECT_TRUE(stream.takeEvents().empty());
}

} // namespace

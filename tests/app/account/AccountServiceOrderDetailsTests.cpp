// The staged order details follow the stream's changes of its order list one order at a time: after
// every kind of change the published details are what checking every staged entry against every
// resting order gives, a copy a reader holds keeps what it showed, and the orders that still want the
// REST list's details are those a walk of the whole list finds.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/AccountServiceFixture.h"

namespace veltrane {
namespace {

using namespace veltrane::accounttest;
using AccountAccess = AccountServiceTestAccess;
using test::AccountServiceFixture;

// Order id to placed size ("" for none) of every published entry.
using Shown = std::map<std::int64_t, std::string>;

// Turns the details into plain text held in its own map, so a later change of the service's map
// can't reach it. An entry without a placed size stays in as "", which keeps "published, size
// unknown" apart from "not published".
Shown shown(const AccountService::OrderDisplayDetailsMap& details) {
    Shown all;
    for (const auto& [oid, entry] : details) all[oid] = entry.originalSize ? entry.originalSize->canonicalText() : "";
    return all;
}

// Without a placed size the member is left out altogether rather than sent as null or empty.
JSONValue placed(const OrderSpec& spec, std::optional<std::string> originalSize, JSONValue::Object extra = {}) {
    if (originalSize) extra.emplace_back("origSz", *originalSize);
    return orderJSON(spec, std::move(extra));
}

// The time inside the spec is when the order was placed, while `at` is when this update happened.
// A resize keeps the first and moves the second.
SocketMessage opened(const OrderSpec& spec, std::int64_t at, std::optional<std::string> originalSize) {
    JSONValue::Object extra;
    if (originalSize) extra.emplace_back("origSz", *originalSize);
    return orderUpdates({orderUpdate(spec, "open", at, std::move(extra))});
}

// What a check of everything finds: every published entry describes its resting order, and the orders
// that want details are those neither entire-position protection nor published with a placed size.
void expectWhatACheckOfEverythingFinds(const AccountService& service, const std::string& where) {
    // The stream is dereferenced unchecked, so a watch must be running when this is called.
    const AccountStream& stream = *AccountAccess::stream(service);
    std::map<std::int64_t, const OpenOrder*> byID;
    for (const OpenOrder& order : stream.orders()) byID.emplace(order.oid, &order);
    for (const auto& [oid, entry] : service.orderDisplayDetails()) {
        const auto order = byID.find(oid);
        // Guards the dereference below. A failure here returns from this helper alone, and the
        // calling test goes on with its next case.
        ASSERT_NE(order, byID.end()) << where << ": details of order " << oid << " that has left";
        EXPECT_TRUE(entry.matches(*order->second)) << where << ": details of order " << oid << " no longer apply";
    }
    // Staged and published details agree right after a frame, so this must run after flushFrame
    // with no change in between.
    EXPECT_TRUE(AccountAccess::pendingDetails(service) == service.orderDisplayDetails()) << where;
    std::set<std::int64_t> wanting;
    for (const OpenOrder& order : stream.orders()) {
        if (order.isEntirePositionProtection()) continue;
        const auto found = service.orderDisplayDetails().find(order.oid);
        // An entry can be published and still want details: after the first case order 3 is there
        // with no placed size, so it belongs in the set.
        if (found == service.orderDisplayDetails().end() || !found->second.originalSize) wanting.insert(order.oid);
    }
    const auto& kept = AccountAccess::ordersWantingDetails(service);
    // Both sides are compared as sets, so the order in which the service keeps the ids doesn't
    // matter.
    EXPECT_EQ(std::set<std::int64_t>(kept.begin(), kept.end()), wanting) << where;
}

// The cases run in sequence on one service and each starts from the orders the one before left
// behind. Moving, adding or dropping a case changes what the later ones must expect.
TEST(AccountServiceOrderDetails, EveryChangeOfTheOrdersEndsWhereCheckingEveryOrderEnds) {
    AccountServiceFixture f;
    f.watchAndSettle();
    AccountService& service = *f.service;
    // Starts above every placement time used below (the latest is 5'000) and is raised for each
    // update, so no update looks older than the one before it.
    std::int64_t at = 10'000;
    // A stop that covers a whole position: its own size is zero, so there is no placed size to
    // look for.
    const JSONValue::Object protection{{"orderType", "Stop Market"}, {"isTrigger", true}, {"isPositionTpsl", true},
                                       {"reduceOnly", true},         {"triggerPx", "40000"}, {"sz", "0.0"}};
    std::vector<JSONValue> many;
    // 300 orders, ids 100 to 399, each placed at a time equal to its id. Order 2 joins them so
    // that one id is carried over from the earlier cases.
    for (std::int64_t oid = 100; oid < 400; ++oid) many.push_back(placed({oid, oid}, "9"));
    many.push_back(placed({2, 200, "BTC", "3"}, "4"));

    struct Case {
        const char* name;
        std::function<void()> change;
        Shown expected;
    };
    // The expected maps, including those built by a lambda called on the spot, are made here
    // before any change has run. The changes themselves run later in the loop and reach the
    // service, `at` and `many` by reference.
    const Case cases[] = {
        {"a snapshot",
         [&] {
             // Order 3 comes without a placed size and order 4 is the position-wide stop. Both
             // still get an entry, shown as "".
             service.ingest(openOrders({placed({1, 100}, "5"), placed({2, 200, "BTC", "3"}, "4"), placed({3, 300}, std::nullopt),
                                        orderJSON({4, 50, "BTC", "0.0"}, protection)}),
                            f.now());
         },
         {{1, "5"}, {2, "4"}, {3, ""}, {4, ""}}},
        {"an order resized in place keeps its placed size",
         [&] { service.ingest(opened({2, 200, "BTC", "2"}, ++at, std::nullopt), f.now()); },
         {{1, "5"}, {2, "4"}, {3, ""}, {4, ""}}},
        {"an order moved by a new time is another placement",
         [&] { service.ingest(opened({1, 900}, ++at, std::nullopt), f.now()); },
         {{1, ""}, {2, "4"}, {3, ""}, {4, ""}}},
        {"a filled order leaves",
         [&] { service.ingest(orderUpdates({orderUpdate({3, 300}, "filled", ++at)}), f.now()); },
         {{1, ""}, {2, "4"}, {4, ""}}},
        {"the REST list brings a placed size",
         [&] { AccountAccess::mergeDetails(service, {placed({1, 900}, "7")}, true); },
         {{1, "7"}, {2, "4"}, {4, ""}}},
        {"the venue cancels one",
         [&] {
             // This event names the order by coin and id alone, with no status or time, and the
             // details of order 1 must still go.
             service.ingest(userEvents(object({{"nonUserCancel",
                                                JSONValue(JSONValue::Array{object({{"coin", "BTC"}, {"oid", 1}})})}})),
                            f.now());
         },
         {{2, "4"}, {4, ""}}},
        {"details for an order not held are not kept",
         [&] { AccountAccess::mergeDetails(service, {placed({77, 200}, "7")}, true); },
         {{2, "4"}, {4, ""}}},
        {"an order grown past its placed size loses it",
         [&] { service.ingest(opened({2, 200, "BTC", "8"}, ++at, std::nullopt), f.now()); },
         {{2, ""}, {4, ""}}},
        {"a snapshot replaces the whole list",
         [&] { service.ingest(openOrders(JSONValue::Array(many.begin(), many.end())), f.now()); },
         [&] {
             // Order 2 lost its placed size in the case before, when it grew to 8 against a placed
             // 4. Here it returns with size 3 and gets the 4 back from the snapshot. Order 4 is
             // not in the new list and drops out.
             Shown all{{2, "4"}};
             for (std::int64_t oid = 100; oid < 400; ++oid) all[oid] = "9";
             return all;
         }()},
        {"one of hundreds changes",
         [&] { service.ingest(opened({250, 250, "BTC", "0.5"}, ++at, "10"), f.now()); },
         [&] {
             // The update leaves 0.5 open of a placed 10, so entry 250 goes from "9" to "10" while
             // its 299 neighbours stay as they were.
             Shown all{{2, "4"}};
             for (std::int64_t oid = 100; oid < 400; ++oid) all[oid] = "9";
             all[250] = "10";
             return all;
         }()},
        {"one of hundreds leaves and a new one comes",
         [&] {
             // One packet both removes and adds. The braced list is evaluated left to right, so
             // the cancel gets the earlier time.
             service.ingest(orderUpdates({orderUpdate({120, 120}, "canceled", ++at),
                                          orderUpdate({500, 5'000}, "open", ++at, {{"origSz", "3"}})}),
                            f.now());
         },
         [&] {
             Shown all{{2, "4"}, {500, "3"}};
             for (std::int64_t oid = 100; oid < 400; ++oid) all[oid] = "9";
             // Still "10" from the case before: a change to other orders must not touch it.
             all[250] = "10";
             all.erase(120);
             return all;
         }()},
        {"everything ends", [&] { service.ingest(openOrders({}), f.now()); }, {}},
    };
    for (const Case& c : cases) {
        // A reader holds what the frame before published.
        const AccountService::OrderDisplayDetailsMap held = service.orderDisplayDetails();
        // Written out before the change. If the held copy shared storage that the service then
        // edited in place, the two would differ below.
        const Shown heldShown = shown(held);
        c.change();
        // The change touches staged details; the frame is what publishes them.
        service.flushFrame(f.now());
        EXPECT_EQ(shown(service.orderDisplayDetails()), c.expected) << c.name;
        EXPECT_EQ(shown(held), heldShown) << c.name << ": the reader's copy changed";
        expectWhatACheckOfEverythingFinds(service, c.name);
    }
}

} // namespace
} // namespace veltrane

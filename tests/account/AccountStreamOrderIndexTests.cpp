// The stream finds a resting order through an index of the orders' times and counts the orders that
// lack REST details as they come and go. After every kind of change (a snapshot, an order opened,
// resized, moved by a newer time, ended, cancelled by the venue, a REST list folded in) both must give
// what a walk of the whole list gives.

#include "tests/account/AccountStreamFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace veltrane {
namespace {

using namespace veltrane::accounttest;

const JSONValue::Object kDetailed{{"orderType", "Limit"}, {"reduceOnly", false}, {"tif", "Gtc"}};

// What a walk of the list says: the place of every order by id, and whether any lacks details.
void expectIndexMatchesTheList(const AccountStream& stream, const std::string& where) {
    const std::vector<OpenOrder>& orders = stream.orders();
    for (const OpenOrder& order : orders) {
        const auto first = std::find_if(orders.begin(), orders.end(), [&](const OpenOrder& o) { return o.oid == order.oid; });
        EXPECT_EQ(stream.findOrder(order.oid), &*first) << where << ": order " << order.oid;
    }
    for (const std::int64_t absent : {0, 3, 6, 9, 99, 1'000}) {
        if (std::none_of(orders.begin(), orders.end(), [&](const OpenOrder& o) { return o.oid == absent; })) {
            EXPECT_EQ(stream.findOrder(absent), nullptr) << where << ": order " << absent;
        }
    }
    const bool lacking = std::any_of(orders.begin(), orders.end(), [](const OpenOrder& order) {
        if (!order.orderType || !order.reduceOnly) return true;
        return *order.orderType != "Limit" && (!order.isTrigger || !order.triggerPx || !order.isPositionTpsl);
    });
    EXPECT_EQ(stream.needsOrderDetails(), lacking) << where;
}

TEST(AccountStreamOrderIndex, FindsEveryOrderAndCountsTheUndetailedOnesAfterEveryKindOfChange) {
    AccountStream stream = makeStream();
    std::int64_t at = 1'000;
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const auto update = [&](const OrderSpec& spec, const char* status, JSONValue::Object extra = {}) {
        ++at;
        ASSERT_TRUE(stream.ingest(orderUpdates({orderUpdate(spec, status, at, std::move(extra))}), at));
    };
    const Case cases[] = {
        {"snapshot with shared times",
         [&] {
             ASSERT_TRUE(stream.ingest(openOrders({orderJSON({1, 100}, kDetailed), orderJSON({2, 100}, kDetailed),
                                                   orderJSON({4, 200}), orderJSON({5, 100}, kDetailed)}),
                                       0));
         }},
        {"opened in the middle of a run of one time", [&] { update({7, 100}, "open", kDetailed); }},
        {"opened newest", [&] { update({8, 500}, "open"); }},
        {"resized in place", [&] { update({2, 100, "BTC", "0.5"}, "open", kDetailed); }},
        {"its details arrive", [&] { update({4, 200}, "open", kDetailed); }},
        {"moved by a newer time", [&] { update({1, 600}, "open", kDetailed); }},
        {"moved by an older time", [&] { update({8, 50}, "open"); }},
        {"filled", [&] { update({5, 100}, "filled"); }},
        {"an end of an order not held", [&] { update({9, 100}, "canceled"); }},
        {"cancelled by the venue",
         [&] {
             ASSERT_TRUE(stream.ingest(userEvents(object({{"nonUserCancel", JSONValue(JSONValue::Array{
                                                                                object({{"coin", "BTC"}, {"oid", 8}})})}})),
                                       ++at));
         }},
        {"the REST list lends details",
         [&] { stream.enrichOrderDetails(std::vector<OpenOrder>{openOrder({7, 100}, kDetailed), openOrder({8, 50})}); }},
        {"a snapshot replaces the list",
         [&] {
             ASSERT_TRUE(stream.ingest(openOrders({orderJSON({10, 300}), orderJSON({11, 300}, kDetailed),
                                                   orderJSON({12, 100}, kDetailed)}),
                                       ++at));
         }},
        {"the last undetailed order ends", [&] { update({10, 300}, "canceled"); }},
        {"everything ends",
         [&] {
             update({11, 300}, "filled");
             update({12, 100}, "filled");
         }},
        {"opened again after all ended", [&] { update({13, 400}, "open"); }},
    };
    for (const Case& c : cases) {
        c.change();
        expectIndexMatchesTheList(stream, c.name);
    }
    EXPECT_EQ(oids(stream.orders()), (std::vector<std::int64_t>{13}));
}

} // namespace
} // namespace veltrane

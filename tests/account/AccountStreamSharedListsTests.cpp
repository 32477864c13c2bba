// The account stream hands its lists out as shared values: a copy taken for publication never changes
// when the stream changes the list afterwards, and a list the stream did not change still shares the
// copy's storage, so comparing it costs nothing.

#include "tests/account/AccountStreamFixtures.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using namespace veltrane::accounttest;

TEST(AccountStreamSharedLists, ACopyKeepsItsContentAndAnUnchangedListKeepsItsStorage) {
    AccountStream stream = makeStream();
    ASSERT_TRUE(stream.ingest(openOrders({orderJSON(OrderSpec{1, 100}), orderJSON(OrderSpec{2, 200})}), 0));
    ASSERT_TRUE(stream.ingest(orderUpdates({orderUpdate(OrderSpec{3, 300}, "filled", 300)}), 0));
    ASSERT_TRUE(stream.ingest(fillsMessage({fillJSON(5, "BTC", 1)}), 0));

    const SharedList<OpenOrder> orders = stream.sharedOrders();
    const SharedList<JSONValue> history = stream.sharedOrderHistory();
    const SharedList<Fill> fills = stream.sharedFills();

    // In-place changes: an order ends, another status enters the history; the copies stay as they were.
    ASSERT_TRUE(stream.ingest(orderUpdates({orderUpdate(OrderSpec{1, 100}, "canceled", 400)}), 0));
    EXPECT_EQ(oids(*orders), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(oids(stream.orders()), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(history.size(), 1U);
    EXPECT_EQ(stream.orderHistory().size(), 2U);
    EXPECT_FALSE(orders.sharesStorageWith(stream.sharedOrders()));

    // The fills were not touched: still the same storage. Merging fills already held changes nothing.
    EXPECT_TRUE(fills.sharesStorageWith(stream.sharedFills()));
    ASSERT_TRUE(stream.ingest(fillsMessage({fillJSON(5, "BTC", 1)}), 0));
    EXPECT_TRUE(fills.sharesStorageWith(stream.sharedFills()));
    ASSERT_TRUE(stream.ingest(fillsMessage({fillJSON(6, "BTC", 2)}), 0));
    EXPECT_FALSE(fills.sharesStorageWith(stream.sharedFills()));
    EXPECT_EQ(fills.size(), 1U);
    EXPECT_EQ(stream.fills().size(), 2U);
}

} // namespace
} // namespace veltrane

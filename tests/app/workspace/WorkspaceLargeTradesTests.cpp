// Large prints of the selected market, from the stream's trades message to the event feed that desktop
// notifications follow: the first message after a subscription is what had already traded (it teaches
// the monitor and notifies nothing, however large), a large print after it is one market event.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/events/EventEngine.h"
#include "tests/app/WorkspaceCommandFixture.h"

namespace veltrane {
namespace {

using test::WorkspaceCommandFixture;

constexpr std::int64_t kSubscribedAt = 1'700'000'000'000;

JSONValue printsJSON(const std::vector<Trade>& trades) {
    JSONValue::Array array;
    for (const Trade& trade : trades) array.push_back(trade.toJSON());
    return JSONValue(std::move(array));
}

Trade print(std::int64_t tid, std::string side, std::string size, std::int64_t time) {
    return Trade{"BTC", std::move(side), "97000", std::move(size), time, tid};
}

std::vector<const WorkspaceEvent*> marketEvents(const Workspace& w) {
    std::vector<const WorkspaceEvent*> found;
    for (const WorkspaceEvent& event : w.events().events()) {
        if (event.category == LocalMessageCategory::market) found.push_back(&event);
    }
    return found;
}

TEST(WorkspaceLargeTrades, APrintAfterTheBaselineNotifiesAndTheBaselineDoesNot) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    MarketDataService& market = w.market();
    const auto deliver = [&](std::vector<Trade> trades, std::int64_t at, double frame) {
        market.ingest(SocketMessage{"trades", printsJSON(trades)}, "BTC", Timeframe::m15, at);
        market.flushFrame(frame);
    };

    // The subscription's first message: 6.5 and 12 BTC (about $0.63 M and $1.16 M) already traded.
    deliver({print(1, "B", "6.5", kSubscribedAt - 20), print(2, "A", "12", kSubscribedAt - 10)}, kSubscribedAt, 100);
    EXPECT_TRUE(marketEvents(w).empty());
    EXPECT_EQ(market.tape().trades().size(), 2U);  // on the tape all the same

    // Milliseconds later, prints of their own: one event for the frame, meant for a notification.
    deliver({print(3, "B", "6.5", kSubscribedAt + 5), print(4, "A", "12", kSubscribedAt + 6)}, kSubscribedAt + 8, 101);
    const auto events = marketEvents(w);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_TRUE(events[0]->allowsSystemNotification);
    EXPECT_EQ(events[0]->title, "\U0001F7E2\U0001F534 Large trades");
    EXPECT_NE(events[0]->detail.find("2 trades"), std::string::npos) << events[0]->detail;

    // A small print afterwards adds nothing.
    deliver({print(5, "B", "0.01", kSubscribedAt + 20)}, kSubscribedAt + 21, 102);
    EXPECT_EQ(marketEvents(w).size(), 1U);
}

} // namespace
} // namespace veltrane

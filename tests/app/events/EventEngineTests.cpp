// The event feed: account events, order results, large-trade batches, liquidation-distance warnings
// and the risk ribbon (on a manual clock: its 3 s pass in virtual time).

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "tests/account/AccountStreamFixtures.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneCore/design/OrderNotificationReadout.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;

// Drives an engine without threads or real time: work posted to `io` runs when a test calls run()
// or advance(), and the clock moves in advance() alone. The engine holds on to `frames` and the
// executor of `io`, so both are declared before it. `recorded` keeps what the engine hands on
// through onRecord, oldest first, while the engine's own feed is newest first.
struct EngineFixture {
    boost::asio::io_context io;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FrameChanges frames;
    std::unique_ptr<EventEngine> engine;
    std::vector<WorkspaceEvent> recorded;

    EngineFixture() {
        EventEngine::Options options;
        options.main = io.get_executor();
        options.clock = clock;
        engine = std::make_unique<EventEngine>(frames, std::move(options));
        // The callback captures the fixture itself, so the fixture must stay where it was built
        // while the engine lives. A test may replace the callback to watch more than the event.
        engine->onRecord = [this](const WorkspaceEvent& event) { recorded.push_back(event); };
    }
    ~EngineFixture() {
        // The engine goes first, while `recorded` and the rest of the fixture still exist. The run
        // after it then works off the handlers left in the queue, so that they meet a destroyed
        // engine here, inside the test, and not unnoticed.
        engine.reset();
        run();
    }
    void run() {
        // An io_context that has run out of work counts as stopped, and poll() would then return
        // without running anything. restart() clears that state, so run() can be called again and
        // again. poll() runs what is ready and does not wait.
        io.restart();
        io.poll();
    }
    void advance(std::chrono::nanoseconds duration) {
        // Work already queued runs before time moves, so a timer that is set up by a posted
        // handler starts from the old time and not from the new one. run() is also given to the
        // clock, so that handlers made ready by the move can run as part of it.
        run();
        clock->advance(duration, [this] { run(); });
    }
};

AccountEvent accountEvent(std::string id, AccountEventKind kind, const char* data) {
    // The time is the same for every event made here, so the order in the feed comes from the
    // order of the list and not from the times. `data` must be valid JSON text.
    return AccountEvent{std::move(id), kind, 1'700'000'000'000, JSONValue::parse(data)};
}

OpenOrder openOrder(std::string coin, std::int64_t oid) {
    OpenOrder order;
    // Prices and sizes are decimal text, and side "B" is a buy: with coin ETH this order reads
    // "Buy 0.5 ETH at $3,000" in the feed.
    order.coin = std::move(coin);
    order.limitPx = "3000";
    order.sz = "0.5";
    order.side = "B";
    order.oid = oid;
    return order;
}

TEST(EventEngine, AccountEventsAreRecordedInListOrder) {
    EngineFixture f;
    f.engine->consume({accountEvent("a", AccountEventKind::balance, R"({"coin":"ETH"})"),
                       accountEvent("b", AccountEventKind::balance, R"({"coin":"BTC"})")},
                      {}, {});
    // The two orders are opposite by design: the feed puts the last of the list on top, while
    // onRecord receives the events as the list had them.
    ASSERT_EQ(f.engine->events().size(), 2u);
    EXPECT_EQ(f.engine->events()[0].sourceID, "b");
    EXPECT_EQ(f.engine->events()[1].sourceID, "a");
    ASSERT_EQ(f.recorded.size(), 2u);
    EXPECT_EQ(f.recorded[0].sourceID, "a");
}

TEST(EventEngine, The201stEventPushesTheOldestOut) {
    EngineFixture f;
    // Details run from "0" to "200", which is one event more than the feed holds. "0" drops out
    // and "1" becomes the last entry, but all 201 were handed on, since leaving the feed takes
    // nothing back from onRecord.
    for (int i = 0; i < 201; ++i)
        f.engine->record("T", std::to_string(i), false, LocalMessageCategory::activity, std::nullopt, true);
    ASSERT_EQ(f.engine->events().size(), 200u);
    EXPECT_EQ(f.engine->events().front().detail, "200");
    EXPECT_EQ(f.engine->events().back().detail, "1");
    EXPECT_EQ(f.recorded.size(), 201u);
}

// A burst of account events is one change of the feed, on top of what was there: the newest 200 are
// kept, newest first, and every event is handed on, in list order, once all are stored.
TEST(EventEngine, ABurstIsStoredAtOnceAndHandedOnInOrder) {
    EngineFixture f;
    // This entry shows that a burst larger than the feed pushes out what was there before. It
    // still went through the fixture's callback, which is why `recorded` starts with it and e0
    // sits at index 1 later.
    f.engine->record("T", "earlier", false, LocalMessageCategory::activity, std::nullopt, true);
    std::vector<AccountEvent> burst;
    for (int i = 0; i < 250; ++i)
        burst.push_back(accountEvent("e" + std::to_string(i), AccountEventKind::balance, R"({"coin":"ETH"})"));
    std::vector<std::size_t> storedWhenHandedOn;
    // Notes the feed's size at each hand-on. If events were stored and handed on one at a time,
    // the first of the burst would see 2 entries; with all of them stored first, each sees the
    // full 200.
    f.engine->onRecord = [&](const WorkspaceEvent& event) {
        f.recorded.push_back(event);
        storedWhenHandedOn.push_back(f.engine->events().size());
    };
    const auto before = f.engine->events().size();
    f.engine->consume(burst, {}, {});
    ASSERT_EQ(before, 1u);
    ASSERT_EQ(f.engine->events().size(), 200u);
    EXPECT_EQ(f.engine->events().front().sourceID, "e249");
    // Of e0 to e249 the newest 200 stay, and 250 - 200 = 50 makes e50 the oldest of them. With the
    // earlier entry, 251 events were handed on in total.
    EXPECT_EQ(f.engine->events().back().sourceID, "e50");
    ASSERT_EQ(f.recorded.size(), 251u);
    EXPECT_EQ(f.recorded[1].sourceID, "e0");
    EXPECT_EQ(f.recorded.back().sourceID, "e249");
    for (const std::size_t stored : storedWhenHandedOn) EXPECT_EQ(stored, 200u);

    // A short burst keeps the older entries below it.
    f.engine->consume({accountEvent("x", AccountEventKind::balance, R"({"coin":"BTC"})"),
                       accountEvent("y", AccountEventKind::balance, R"({"coin":"BTC"})")},
                      {}, {});
    ASSERT_EQ(f.engine->events().size(), 200u);
    EXPECT_EQ(f.engine->events()[0].sourceID, "y");
    EXPECT_EQ(f.engine->events()[1].sourceID, "x");
    EXPECT_EQ(f.engine->events()[2].sourceID, "e249");
    // Two new entries on a full feed push out two old ones, e50 and e51, so e52 is now last.
    EXPECT_EQ(f.engine->events().back().sourceID, "e52");
}

TEST(EventEngine, AccountEventTable) {
    // Marks the rows whose source is the text of the event's own id, which is made at run time and
    // so cannot be written in the table. The comparison below puts the real id in its place.
    constexpr const char* own = "<own uuid>";
    // Each row is one account event and the entry it must become. An open order with a usable
    // number gets the source "order:<number>:open"; the other order rows keep the id of the event.
    // Missing fields do not drop an event: without a number the detail says #0, without a status
    // it says Updated, and an amount that is not a number is shown as a dash. A filled or
    // reduceOnlyCanceled order is entered in the feed but raises no system notification.
    const struct {
        AccountEventKind kind;
        const char* data;
        std::string title;
        std::string detail;
        LocalMessageCategory category;
        std::string sourceID;
        bool notifies;
        bool risk;
    } cases[] = {
        {AccountEventKind::order, R"({"coin":"ETH","status":"open","oid":43})", "Order Placed", "#43 · open",
         LocalMessageCategory::orders, "order:43:open", true, false},
        {AccountEventKind::order, R"({"coin":"ETH","oid":"44"})", "ETH order", "#44 · Updated",
         LocalMessageCategory::orders, "id", true, false},
        {AccountEventKind::order, R"({"coin":"ETH","status":"open"})", "Order Placed", "#0 · open",
         LocalMessageCategory::orders, "id", true, false},
        {AccountEventKind::order, R"({"coin":"ETH","status":"filled","oid":42})", "ETH order", "#42 · filled",
         LocalMessageCategory::activity, "id", false, false},
        {AccountEventKind::order, R"({"coin":"ETH","status":"reduceOnlyCanceled","oid":42})", "ETH order",
         "#42 · reduceOnlyCanceled", LocalMessageCategory::orders, "id", false, false},
        // A new order not yet listed, and an ended order no longer listed, are named by what their
        // events carry.
        {AccountEventKind::order, R"({"coin":"ETH","status":"open","oid":1000,"side":"B","sz":"0.5","limitPx":"3000"})",
         "Order Placed", "Buy 0.5 ETH at $3,000", LocalMessageCategory::orders, "order:1000:open", true, false},
        {AccountEventKind::order,
         R"({"coin":"ETH","status":"canceled","oid":45,"side":"A","sz":"0.5","limitPx":"3100"})", "ETH order",
         "Sell 0.5 ETH at $3,100 · canceled", LocalMessageCategory::orders, "id", true, false},
        {AccountEventKind::balance, R"({"coin":"USDC","total":"12.5"})", "USDC balance changed", "12.5",
         LocalMessageCategory::activity, "id", false, false},
        {AccountEventKind::balance, R"({})", "Account balance changed", "Updated", LocalMessageCategory::activity, "id",
         false, false},
        {AccountEventKind::leverage, R"({"coin":"ETH","value":"5","type":"cross"})", "ETH leverage changed",
         "5× · cross", LocalMessageCategory::activity, own, true, false},
        {AccountEventKind::leverage, R"({"coin":"ETH","type":"isolated"})", "ETH leverage changed", "0× · isolated",
         LocalMessageCategory::activity, own, true, false},
        {AccountEventKind::position, R"({"coin":"SOL","size":"2"})", "SOL position changed", "0 → 2",
         LocalMessageCategory::activity, own, true, false},
        {AccountEventKind::ledger, R"({"coin":"ETH"})", "Account update", " USDC", LocalMessageCategory::funding, "id",
         true, false},
        {AccountEventKind::ledger, R"({"type":"deposit","usdc":"100","token":"USDT"})", "Account deposit", "100 USDT",
         LocalMessageCategory::funding, "id", true, false},
        {AccountEventKind::funding, R"({"coin":"BTC","usdc":"1234.5"})", "BTC funding settled", "1,234.5 USDC",
         LocalMessageCategory::funding, "id", true, false},
        {AccountEventKind::funding, R"({"coin":"BTC","usdc":"x"})", "BTC funding settled", "— USDC",
         LocalMessageCategory::funding, "id", true, false},
        {AccountEventKind::liquidation, R"({})", "Account liquidation", "Review positions and account log",
         LocalMessageCategory::risk, "id", true, true},
    };
    for (const auto& c : cases) {
        // A new engine for each row, so the one entry and the ribbon can only come from that row's
        // event.
        EngineFixture f;
        // The listed order has the number 43 of the first row but another coin, BTC instead of
        // ETH. That row therefore expects plain "#43 · open": side, size and price are not
        // borrowed from an order of a different coin.
        f.engine->consume({accountEvent("id", c.kind, c.data)}, SharedList<OpenOrder>(std::vector<OpenOrder>{openOrder("BTC", 43)}), {});
        ASSERT_EQ(f.engine->events().size(), 1u) << c.data;
        const WorkspaceEvent& event = f.engine->events().front();
        EXPECT_EQ(event.title, c.title) << c.data;
        EXPECT_EQ(event.detail, c.detail) << c.data;
        EXPECT_EQ(event.category, c.category) << c.data;
        EXPECT_EQ(event.sourceID, c.sourceID == own ? uuidText(event.id) : c.sourceID) << c.data;
        EXPECT_EQ(event.allowsSystemNotification, c.notifies) << c.data;
        EXPECT_EQ(event.risk, c.risk) << c.data;
        // The ribbon appears for a risk event and stays empty for the others, so the same flag
        // decides both checks.
        EXPECT_EQ(f.engine->ribbon().has_value(), c.risk) << c.data;
    }
}

// The same texts, written with the separators the trader chose: the size 1250.5 becomes 1,250.5 or
// 1.250,5 and the price 97001 becomes $97,001 or $97.001. The engine is built by hand here because
// the fixture leaves the number style at its default.
TEST(EventEngine, OrderAndFillFiguresFollowTheTradersNumberStyle) {
    struct Row {
        NumberFormattingStyle style;
        std::string order;
        std::string fill;
    };
    const Row rows[] = {
        {NumberFormattingStyle::commaDot, "Sell 1,250.5 ETH at $97,001 · canceled", "Buy 0.25 BTC at $97,001.5"},
        {NumberFormattingStyle::dotComma, "Sell 1.250,5 ETH at $97.001 · canceled", "Buy 0,25 BTC at $97.001,5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.style)));
        boost::asio::io_context io;
        FrameChanges frames;
        EventEngine::Options options;
        options.main = io.get_executor();
        options.clock = std::make_shared<ManualClock>();
        // The style is passed as a function and not as a value. The lambda keeps its own copy, so
        // it does not depend on the loop's row.
        options.numberStyle = [style = row.style] { return style; };
        EventEngine engine(frames, std::move(options));
        engine.consume({accountEvent("o", AccountEventKind::order,
                                     R"({"coin":"ETH","status":"canceled","oid":7,"side":"A","sz":"1250.5","limitPx":"97001"})"),
                        accountEvent("f", AccountEventKind::fill,
                                     R"({"coin":"BTC","side":"B","size":"0.25","price":"97001.5"})")},
                       {}, {});
        ASSERT_EQ(engine.events().size(), 2u);
        // The order came first in the list, so it is the older entry, at index 1, and the fill is
        // at index 0.
        EXPECT_EQ(engine.events()[1].detail, row.order);
        EXPECT_EQ(engine.events()[0].detail, row.fill);
        io.poll();
    }
}

TEST(EventEngine, AnOpenOrderWithAKnownIDSharesTheRestingResultsSource) {
    EngineFixture f;
    const OpenOrder order = openOrder("ETH", 42);
    // The event carries no side, size or price. They come from the listed order with the same coin
    // and number, which gives "Buy 0.5 ETH at $3,000" where the table above shows just the number.
    f.engine->consume({accountEvent("x", AccountEventKind::order, R"({"coin":"ETH","status":"open","oid":42})")},
                      SharedList<OpenOrder>(std::vector<OpenOrder>{order}), {});
    // With neither an intent nor a detail, the result has the plain text "Order placed". It shares
    // its source with the stream's entry, yet both stay in the feed: an equal source does not
    // merge entries here, it lets those who receive the events treat them as one.
    f.engine->recordOrderResult(ExecutionPhase::resting(42), "ETH", std::nullopt, "OP", std::nullopt);
    ASSERT_EQ(f.engine->events().size(), 2u);
    EXPECT_EQ(f.engine->events()[1].sourceID, "order:42:open");
    EXPECT_EQ(f.engine->events()[0].sourceID, "order:42:open");
    EXPECT_EQ(f.engine->events()[1].detail, "Buy 0.5 ETH at $3,000");
    EXPECT_EQ(f.engine->events()[0].title, "Order Placed");
    EXPECT_EQ(f.engine->events()[0].detail, "Order placed");
}

TEST(EventEngine, AModificationsResultAndTheStreamsUpdateOfItAreOneInboxEntry) {
    EngineFixture f;
    OrderIntent intent;
    intent.id = randomUUID();
    intent.market.coin = "BTC";
    intent.market.symbol = "BTC";
    intent.side = OrderSide::buy;
    intent.kind = OrderKind::limit;
    intent.size = "0.01";
    intent.price = "95500";
    // The second argument marks the resting order as the result of a modification, which changes
    // both the title and the form of the source.
    f.engine->recordOrderResult(ExecutionPhase::resting(900, true), "BTC-USD", std::nullopt, "OP", intent);
    // The price is "95500.0" here and "95500" in the intent. Both must end up as 95500 in the
    // source, because a source built from the raw text would differ and the same modification
    // would count as two.
    f.engine->consume({accountEvent("900:7:open", AccountEventKind::order,
                                    R"({"coin":"BTC","status":"open","oid":900,"side":"B","sz":"0.01","limitPx":"95500.0","modified":true})")},
                      {}, {});
    ASSERT_EQ(f.engine->events().size(), 2u);
    for (const WorkspaceEvent& event : f.engine->events()) {
        EXPECT_EQ(event.title, "Order Modified");
        EXPECT_EQ(event.sourceID, "order:900:modified:95500:0.01");
    }
}

// An order placed and then modified twice, as the venue reports it to the account stream and as the
// execution reports each modification's result: the placement is announced once as placed, and each
// modification once as modified (its result and the stream's update of it one inbox entry), whether it
// moved the price or only the size, never as another placement.
TEST(EventEngine, AModificationIsAnnouncedOnceAsAModificationWhateverItChanged) {
    struct Step {
        std::int64_t placedAt; // the order's time the venue reports after the modification
        std::string size;
        std::string price;
    };
    const struct {
        const char* name;
        std::vector<Step> modifications;
    } cases[] = {
        {"the size alone, twice", {{200, "0.02", "95000"}, {300, "0.03", "95000"}}},
        {"the size alone, smaller", {{200, "0.005", "95000"}, {300, "0.004", "95000"}}},
        {"the price, then the size", {{200, "0.01", "95500"}, {300, "0.02", "95500"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineFixture f;
        AccountStream stream = accounttest::makeStream();
        // Raised before each update, so every message of the stream is later than the one before
        // it: the placement comes at 11 and the two modifications at 12 and 13.
        std::int64_t time = 10;
        // Sends one open order through a real account stream and gives the engine the events that
        // the stream makes of it. The number stays 900 while the placing time, size and price
        // change, so the stream itself has to tell a modification from a new order.
        const auto update = [&](std::int64_t placedAt, const std::string& size, const std::string& price) {
            ++time;
            stream.ingest(accounttest::orderUpdates({accounttest::orderUpdate(
                              {.oid = 900, .timestamp = placedAt, .sz = size, .limitPx = price}, "open", time,
                              {{"origSz", size}})}),
                          time);
            f.engine->consume(stream.takeEvents(), SharedList<OpenOrder>(stream.orders()), {});
        };
        update(100, "0.01", "95000");
        ASSERT_EQ(f.engine->events().size(), 1u);
        EXPECT_EQ(f.engine->events()[0].title, "Order Placed");
        // Collects the source of every announcement so far, beginning with the placement, to show
        // that each modification gets a source not used before.
        std::vector<std::string> sources{f.engine->events()[0].sourceID};
        for (const Step& step : c.modifications) {
            OrderIntent intent;
            intent.id = randomUUID();
            intent.market.coin = "BTC";
            intent.market.symbol = "BTC";
            intent.side = OrderSide::buy;
            intent.kind = OrderKind::limit;
            intent.size = step.size;
            intent.price = step.price;
            const std::size_t before = f.engine->events().size();
            // The result is recorded before the stream's update arrives, so after both the update
            // is at index 0 and the result at index 1.
            f.engine->recordOrderResult(ExecutionPhase::resting(900, true), "BTC-USD", std::nullopt, "OP", intent);
            update(step.placedAt, step.size, step.price);
            ASSERT_EQ(f.engine->events().size(), before + 2);
            // Newest first: the stream's update, then the result.
            const WorkspaceEvent& streamed = f.engine->events()[0];
            const WorkspaceEvent& result = f.engine->events()[1];
            EXPECT_EQ(result.title, "Order Modified");
            EXPECT_EQ(streamed.title, "Order Modified");
            EXPECT_EQ(streamed.sourceID, result.sourceID);
            // Equal sources join a result to its own update, but two modifications must not share
            // one, or the second would pass for the first. In the first case the price stays at
            // 95000 and the sizes 0.02 and 0.03 keep them apart.
            EXPECT_EQ(std::count(sources.begin(), sources.end(), result.sourceID), 0) << result.sourceID;
            sources.push_back(result.sourceID);
        }
        // The feed now holds 1 + 2 × 2 = 5 entries, and just the first of them is a placement.
        EXPECT_EQ(std::count_if(f.engine->events().begin(), f.engine->events().end(),
                                [](const WorkspaceEvent& event) { return event.title == "Order Placed"; }),
                  1);
    }
}

TEST(EventEngine, ASettledOutcomeWithdrawsItsUnverifiedNoticeAndIsRecorded) {
    EngineFixture f;
    std::vector<std::string> withdrawn;
    f.engine->onWithdraw = [&](const std::string& source) { withdrawn.push_back(source); };
    // An unknown outcome is entered under "order:OP:unknown". Nothing is withdrawn yet, since the
    // notice still holds.
    f.engine->recordOrderResult(ExecutionPhase::unknown("lost"), "BTC-USDC", std::nullopt, "OP", std::nullopt);
    EXPECT_TRUE(withdrawn.empty());
    // Settling does two things: it withdraws the notice by the source built from the same "OP",
    // and it records the outcome that is now known. The identifier must therefore be the one the
    // unknown result had. The older entry stays in the feed, hence two events.
    f.engine->settleOrderResult(ExecutionPhase::failed("Insufficient margin"), "BTC-USDC", std::nullopt, "OP",
                                std::nullopt);
    EXPECT_EQ(withdrawn, std::vector<std::string>{"order:OP:unknown"});
    ASSERT_EQ(f.engine->events().size(), 2u);
    EXPECT_EQ(f.engine->events()[0].title, "BTC-USDC order rejected");
    // The trader's acknowledgement settles it too, with nothing to record.
    f.engine->settleOrderResult(ExecutionPhase::idle, "BTC-USDC", std::nullopt, "OQ", std::nullopt);
    // No unknown result was recorded for "OQ", and its source is withdrawn all the same: the
    // engine does not first look for a matching notice.
    EXPECT_EQ(withdrawn.back(), "order:OQ:unknown");
    EXPECT_EQ(f.engine->events().size(), 2u);
}

TEST(EventEngine, OrderResultTable) {
    // A row without a title is a phase that must leave no entry at all. In the others the given
    // detail is shown if there is one ("Stop hit"), and otherwise a fixed short text: the reason
    // "Rejected by the venue" appears as "Rejected". The source uses the order's number where the
    // phase has one, as in "order:7:triggered", and "OP" where it does not.
    const struct {
        ExecutionPhase phase;
        std::optional<std::string> detail;
        std::optional<std::string> title;
        std::string shown;
        std::string sourceID;
        bool notifies;
    } cases[] = {
        {ExecutionPhase::filled("1", "2"), std::nullopt, "ETH order accepted", "Filled", "order:OP:accepted", false},
        {ExecutionPhase::triggered(7), "Stop hit", "ETH trigger activated", "Stop hit", "order:7:triggered", true},
        // A modification is not a placement: its own title, and a source of its own for each.
        {ExecutionPhase::resting(900, true), std::nullopt, "Order Modified", "Order modified", "order:900:modified:OP", true},
        {ExecutionPhase::failed("Rejected by the venue"), std::nullopt, "ETH order rejected", "Rejected", "order:OP:rejected", true},
        {ExecutionPhase::unknown("Check the venue"), std::nullopt, "ETH order needs verification", "Check order status", "order:OP:unknown", true},
        {ExecutionPhase::leverageUpdated(5), std::nullopt, std::nullopt, "", "", false},
        {ExecutionPhase::leverageUnverified("x"), std::nullopt, std::nullopt, "", "", false},
        {ExecutionPhase::idle, std::nullopt, std::nullopt, "", "", false},
        {ExecutionPhase::canceled, std::nullopt, std::nullopt, "", "", false},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        // No intent is passed, so a modification has no price and size to build its source from,
        // and the source ends in "OP" instead.
        f.engine->recordOrderResult(c.phase, "ETH", c.detail, "OP", std::nullopt);
        if (!c.title) {
            EXPECT_TRUE(f.engine->events().empty()) << rawValue(c.phase.kind);
            EXPECT_TRUE(f.recorded.empty());
            // The feed is empty for these phases, so front() below must not be reached.
            continue;
        }
        ASSERT_EQ(f.engine->events().size(), 1u) << rawValue(c.phase.kind);
        const WorkspaceEvent& event = f.engine->events().front();
        EXPECT_EQ(event.title, *c.title);
        EXPECT_EQ(event.detail, c.shown);
        EXPECT_EQ(event.sourceID, c.sourceID);
        EXPECT_EQ(event.category, LocalMessageCategory::orders);
        EXPECT_EQ(event.allowsSystemNotification, c.notifies);
    }
}

TEST(EventEngine, LargeTradeMoneyAndAveragePrices) {
    // Amounts below a thousand are written out, and larger ones are shortened with K, M or B:
    // 2,500,000 becomes $2.5M. A missing amount gives a text of its own and not $0.
    const struct {
        double notional;
        const char* text;
    } money[] = {{99.5, "$99.5"}, {1'000, "$1K"}, {2'500'000, "$2.5M"}, {1e9, "$1B"}};
    for (const auto& m : money)
        EXPECT_EQ(EventEngine::moneyText(m.notional, NumberFormattingStyle::commaDot), m.text) << m.notional;
    EXPECT_EQ(EventEngine::moneyText(std::nullopt, NumberFormattingStyle::commaDot), "Notional unavailable");

    // The smaller the price, the more decimals it keeps, so that a tiny price does not round to
    // nothing: 0.000412345678 keeps eight, 0.512345678 six and 3.2345 two. Zeros at the end are
    // dropped, so 3.2 stays 3.2.
    const struct {
        double average;
        const char* text;
    } averages[] = {
        {0.0004, "0.0004"}, {0.000412345678, "0.00041235"}, {0.5, "0.5"}, {0.512345678, "0.512346"}, {3.2, "3.2"},
        {3.2345, "3.23"},
    };
    for (const auto& a : averages)
        EXPECT_EQ(EventEngine::averagePriceText(a.average, NumberFormattingStyle::commaDot), a.text) << a.average;
}

NotificationTradeBatch batch(std::int64_t buys, std::int64_t sells, std::optional<double> notional,
                             std::optional<double> quantity) {
    NotificationTradeBatch b;
    // The total is derived from the two sides, so the counts of a batch always agree. The largest
    // trade is the same in each batch, and its price of 3000.5 is what a single trade shows.
    b.tradeCount = buys + sells;
    b.buyCount = buys;
    b.sellCount = sells;
    b.notional = notional;
    b.quantity = quantity;
    b.largest.coin = "ETH";
    b.largest.px = "3000.5";
    b.largest.sz = "1";
    return b;
}

TEST(EventEngine, LargeTradeTitlesAndDetails) {
    // A single trade shows the price of the largest trade, and several show the average, amount
    // over quantity: 1000 / 2 = $500. Without an amount there is no average, and the price is left
    // out. The mark in the title follows the sides present, with both marks for a mixed batch.
    const struct {
        NotificationTradeBatch batch;
        std::string title;
        std::string detail;
    } cases[] = {
        {batch(1, 0, 3000.5, 1), "🟢 Large buy", "ETH-USD · $3K at $3,000.5"},
        {batch(0, 1, 3000.5, 1), "🔴 Large sell", "ETH-USD · $3K at $3,000.5"},
        {batch(1, 1, 1000, 2), "🟢🔴 Large trades", "ETH-USD · $1K at $500 · 2 trades · 1 buy / 1 sell"},
        {batch(3, 0, std::nullopt, 3), "🟢 Large trades", "ETH-USD · Notional unavailable · 3 trades · 3 buys"},
    };
    for (const auto& c : cases) {
        EngineFixture f;
        f.engine->consume(c.batch, "ETH-USD");
        ASSERT_EQ(f.engine->events().size(), 1u);
        EXPECT_EQ(f.engine->events().front().title, c.title);
        EXPECT_EQ(f.engine->events().front().detail, c.detail);
        EXPECT_EQ(f.engine->events().front().category, LocalMessageCategory::market);
        EXPECT_TRUE(f.engine->events().front().allowsSystemNotification);
    }
    EngineFixture f;
    // The limit on coverage is added at the end of the detail and leaves the title alone. The
    // average is again 10 / 2 = $5.
    NotificationTradeBatch limited = batch(0, 2, 10, 2);
    limited.capacityLimited = true;
    f.engine->consume(limited, "ETH-USD");
    EXPECT_EQ(f.engine->events().front().title, "🔴 Large trades");
    EXPECT_EQ(f.engine->events().front().detail, "ETH-USD · $10 at $5 · 2 trades · 2 sells · Limited trade coverage");
}

TEST(EventEngine, TheRibbonStaysOnTheNewestRiskEventFor3Seconds) {
    EngineFixture f;
    f.engine->record("First", "", true, LocalMessageCategory::risk, std::nullopt, true);
    f.advance(2s);
    ASSERT_TRUE(f.engine->ribbon());
    EXPECT_EQ(f.engine->ribbon()->title, "First");
    // Recorded at 2 s, this event takes the ribbon over and starts a new 3 s. The quiet one after
    // it is newer but carries no risk, so it neither replaces the ribbon nor shortens it.
    f.engine->record("Second", "", true, LocalMessageCategory::risk, std::nullopt, true);
    f.engine->record("Quiet", "", false, LocalMessageCategory::activity, std::nullopt, true);
    // Now at 4.9 s: the first event's time ran out at 3 s and must not have taken the second one
    // away. That one lasts until 5 s, so the next 200 ms, to 5.1 s, end it.
    f.advance(2900ms);
    ASSERT_TRUE(f.engine->ribbon());
    EXPECT_EQ(f.engine->ribbon()->title, "Second");
    f.advance(200ms);
    EXPECT_FALSE(f.engine->ribbon());
}

TEST(EventEngine, ResetClearsTheRibbonAtOnceAndKeepsTheFeed) {
    EngineFixture f;
    f.engine->record("Risk", "", true, LocalMessageCategory::risk, std::nullopt, true);
    f.engine->setRiskCoins({"ETH"});
    f.engine->resetAccount();
    // Checked without moving the clock or running the queue, so the ribbon has to be cleared
    // within the reset itself.
    EXPECT_FALSE(f.engine->ribbon());
    EXPECT_TRUE(f.engine->riskCoins().empty());
    EXPECT_EQ(f.engine->events().size(), 1u);
    // Goes past the 3 s the ribbon would have lasted, so an end still scheduled from before the
    // reset has its chance to run, and the ribbon must remain empty.
    f.advance(5s);
    EXPECT_FALSE(f.engine->ribbon());
}

TEST(EventEngine, APositionThatStaysInTheBandWarnsOnce) {
    EngineFixture f;
    Position position;
    position.coin = "ETH";
    position.szi = "1";
    // A long with the mark at 100 and liquidation at 96 is (100 - 96) / 100 = 4.0% away. The
    // distance is taken relative to the mark; relative to the liquidation price it would read
    // 4.2%.
    position.liquidationPx = "96";
    const std::unordered_map<std::string, double> marks{{"ETH", 100}};
    f.engine->evaluate({position}, marks, true);
    // The coin is already among the risk coins after the first call, so the same state is not
    // announced again. The reset further down empties that set, which is why the position warns a
    // second time there.
    f.engine->evaluate({position}, marks, true);
    ASSERT_EQ(f.engine->events().size(), 1u);
    EXPECT_EQ(f.engine->events().front().title, "ETH liquidation risk");
    EXPECT_EQ(f.engine->events().front().detail, "4.0% from liquidation");
    EXPECT_TRUE(f.engine->events().front().risk);
    EXPECT_EQ(f.engine->riskCoins(), (std::set<std::string>{"ETH"}));
    // After a reset the same position warns again.
    f.engine->resetAccount();
    f.engine->evaluate({position}, marks, true);
    EXPECT_EQ(f.engine->events().size(), 2u);
}

TEST(EventEngine, APositionPastItsLiquidationPriceSaysSoInsteadOfANegativeDistance) {
    struct Row {
        const char* size;
        const char* liquidation;
        double mark;
        std::string detail;
    };
    // The sign of the size gives the direction, and with it the side on which the price has
    // passed: a long when the mark is below, 100 against 101.2, and a short when it is above,
    // 3984.6 against 3500. Exactly at the price counts as not yet passed and shows 0.0%.
    const Row rows[] = {
        {"1", "101.2", 100, "Mark price has passed the liquidation price"},     // a long below it
        {"-2", "3500", 3984.6, "Mark price has passed the liquidation price"},  // a short above it
        {"1", "100", 100, "0.0% from liquidation"},                             // at it
        {"-1", "104.5", 100, "4.5% from liquidation"},                          // a short before it
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.liquidation);
        EngineFixture f;
        Position position;
        position.coin = "ETH";
        position.szi = row.size;
        position.liquidationPx = row.liquidation;
        f.engine->evaluate({position}, {{"ETH", row.mark}}, true);
        ASSERT_EQ(f.engine->events().size(), 1u);
        // The feed, the ribbon and the desktop notification all show the one event's detail.
        EXPECT_EQ(f.engine->events().front().title, "ETH liquidation risk");
        EXPECT_EQ(f.engine->events().front().detail, row.detail);
        // The ribbon is optional, so its presence is asserted before its detail is read.
        ASSERT_TRUE(f.engine->ribbon());
        EXPECT_EQ(f.engine->ribbon()->detail, row.detail);
        ASSERT_EQ(f.recorded.size(), 1u);
        EXPECT_EQ(f.recorded.front().detail, row.detail);
    }
}

} // namespace
} // namespace veltrane

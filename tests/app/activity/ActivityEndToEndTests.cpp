// The activity panel over the workspace's real account and market data services, fed only by the
// loopback venue: the HTTPS server answers the catalog and the account's baseline reads, the WebSocket
// server plays the price, book and account streams. The connected wallet's account holds 300 positions
// and 2,000 resting orders (linked children, entire-position TP/SL, orders whose type the venue has not
// told yet), classic and then unified balances; the account stream then adds and removes orders.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/activity/BalancesTableModel.h"
#include "VeltraneApp/activity/OpenOrdersTableModel.h"
#include "VeltraneApp/activity/PositionsTableModel.h"
#include "VeltraneCore/design/PositionProtectionReadout.h"
#include "tests/account/AccountStreamFixtures.h"
#include "tests/app/ActivityFixture.h"

namespace veltrane {
namespace {

using test::ActivityRig;

constexpr int kPositions = 300;
constexpr int kOrders = 2000;
constexpr std::int64_t kNow = 1'700'000'000'000;

std::string coinAt(int index) {
    if (index == 0) return "BTC";
    if (index == 1) return "ETH";
    return "C" + std::to_string(index);
}

JSONValue text(std::string value) { return JSONValue(std::move(value)); }

// A reduce-only trigger of `coin` on `side`, as the venue lists it.
JSONValue::Object triggerMembers(const std::string& coin, std::int64_t oid, const std::string& type,
                                 const std::string& trigger, const std::string& size, const std::string& side = "A") {
    return {{"coin", text(coin)},       {"limitPx", text(trigger)}, {"sz", text(size)},
            {"side", text(side)},        {"oid", JSONValue(oid)},    {"timestamp", JSONValue(kNow - oid)},
            {"orderType", text(type)},  {"isTrigger", JSONValue(true)}, {"triggerPx", text(trigger)},
            {"reduceOnly", JSONValue(true)}};
}

// The account's resting orders, newest first: every tenth without its type, every 25th an entire-position
// stop, every 40th a parent with a linked take profit and stop loss, the rest plain limits.
JSONValue::Array restingOrders() {
    JSONValue::Array orders;
    for (int i = 1; i <= kOrders; ++i) {
        const std::string coin = coinAt(i % kPositions);
        const std::int64_t oid = i;
        if (i % 25 == 0) {
            JSONValue::Object stop = triggerMembers(coin, oid, "Stop Market", "9", "0.0");
            stop.emplace_back("isPositionTpsl", JSONValue(true));
            orders.push_back(JSONValue(std::move(stop)));
            continue;
        }
        const std::string side = i % 2 == 0 ? "B" : "A";
        JSONValue::Object members{{"coin", text(coin)},
                                  {"limitPx", text("10.5")},
                                  {"sz", text("0.5")},
                                  {"side", text(side)},
                                  {"oid", JSONValue(oid)},
                                  {"timestamp", JSONValue(kNow - oid)}};
        if (i % 10 != 0) {
            members.emplace_back("orderType", text("Limit"));
            members.emplace_back("reduceOnly", JSONValue(false));
            members.emplace_back("tif", text("Gtc"));
        }
        if (i % 40 == 1) {
            // The children close what the parent opens: they trade on its other side.
            const std::string closing = side == "B" ? "A" : "B";
            members.emplace_back(
                "children",
                JSONValue(JSONValue::Array{
                    JSONValue(triggerMembers(coin, 100'000 + oid, "Take Profit Market", "12", "0.5", closing)),
                    JSONValue(triggerMembers(coin, 200'000 + oid, "Stop Market", "8", "0.5", closing))}));
        }
        orders.push_back(JSONValue(std::move(members)));
    }
    return orders;
}

JSONValue accountState() {
    std::vector<accounttest::PositionSpec> positions;
    for (int i = 0; i < kPositions; ++i) {
        positions.push_back({coinAt(i), i % 2 == 0 ? "1.5" : "-2", i % 3 == 0 ? "isolated" : "cross", 10});
    }
    return accounttest::stateJSON(kNow, positions);
}

const char kClassicSpot[] = R"({"balances":[{"coin":"USDC","token":0,"total":"20","hold":"5"}]})";

// A workspace whose wallet's account the loopback venue fills, with the activity panel on it.
struct LiveActivityRig : ActivityRig {
    LiveActivityRig() {
        std::vector<std::string> names;
        for (int i = 0; i < kPositions; ++i) names.push_back(coinAt(i));
        catalogReply = test::perpCatalogReply(names, 50);
        for (int i = 0; i < kPositions; ++i) marks.push_back(i == 0 ? "64250.5" : "10");
        v.f.venue.setHandler([this](const test::HTTPTestRequest& request) { return answer(request); });
    }

    test::HTTPTestReply answer(const test::HTTPTestRequest& request) {
        const JSONValue body = JSONValue::parse(request.body);
        const std::string type(body["type"].string().value_or(""));
        if (type == "metaAndAssetCtxs" && !body["dex"].string()) return test::HTTPTestReply::json(catalogReply);
        if (type == "clearinghouseState") return test::HTTPTestReply::json(accountState().write());
        if (type == "frontendOpenOrders") return test::HTTPTestReply::json(JSONValue(restingOrders()).write());
        if (type == "spotClearinghouseState") return test::HTTPTestReply::json(kClassicSpot);
        if (type == "userAbstraction") {
            std::lock_guard guard(lock);
            return test::HTTPTestReply::json("\"" + abstraction + "\"");
        }
        if (type == "userFees") return test::HTTPTestReply::json(test::kFeesReply);
        return v.f.answer(request);
    }

    // The markets and their prices live, then the wallet of the account connected, its stream subscribed
    // and its snapshots sent.
    bool start() {
        Workspace& workspace = w();
        if (!v.f.start()) return false;
        auto prices = v.f.nextSession("allMids");
        if (!prices) return false;
        prices->sendText(test::contextsBatch(marks));
        auto book = v.f.nextSession("l2");
        if (!book) return false;
        book->sendText(
            R"({"channel":"l2","data":{"s":{"coin":"BTC","time":7,"levels":[[{"px":"64250","sz":"1.5","n":3}],[{"px":"64251","sz":"2","n":2}]]}}})");
        if (!v.f.runUntil([&] { return workspace.market().status().connection() == ConnectionState::live; })) return false;
        if (!v.f.runUntil([&] { return workspace.market().directory().priceConnection() == ConnectionState::live; })) return false;
        v.f.clock->advance(std::chrono::milliseconds(1500), [this] { v.f.loop.poll(); });
        if (!frameUntil([&] { return workspace.market().status().lastUpdate().has_value(); })) return false;

        v.f.wallet->connect(test::connectionOf(test::kWatchedAccount));
        stream = v.f.nextSession("clearinghouseState");
        if (!stream) return false;
        const std::string user = test::kWatchedAccount;
        send(accounttest::clearinghouse(accountState(), user));
        send(accounttest::openOrders(restingOrders(), user));
        const JSONValue spot = JSONValue::parse(kClassicSpot);
        const auto balances = spot["balances"].array();
        send(accounttest::spotState(JSONValue::Array(balances.begin(), balances.end()), user));
        if (!v.f.runUntil([&] { return account().connection() == ConnectionState::live; })) return false;
        if (!v.f.runUntil([&] { return !account().loading(); })) return false;
        return frameUntil([&] { return account().orders()->size() == static_cast<std::size_t>(kOrders) && account().state().has_value(); });
    }

    void send(const SocketMessage& message) { stream->sendText(test::wire(message)); }

    // Display frames until `done` holds (or a minute of real time, against a hang), then the panel
    // repaints what they published. The frame's work may start tasks on the loop, so frames and the
    // loop's turns alternate here rather than inside the loop's own wait.
    template <class Done>
    bool frameUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        bool reached = done();
        while (!reached && std::chrono::steady_clock::now() < deadline) {
            w().frames().publishFrame(frame += 0.3);
            v.f.loop.poll();
            QCoreApplication::processEvents();
            reached = done();
        }
        settle();
        return reached;
    }

    int rowOf(std::int64_t oid) {
        OpenOrdersTableModel* model = view->ordersModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->order(row).oid == oid) return row;
        }
        return -1;
    }

    std::string catalogReply;
    std::vector<std::string> marks;
    std::mutex lock;
    std::string abstraction = "default";
    std::shared_ptr<test::WebSocketTestServer::Session> stream;
    double frame = 200;
};

TEST(ActivityEndToEnd, TheStreamedAccountFillsTheTablesAndAStreamedRemovalDropsItsRow) {
    LiveActivityRig r;
    ASSERT_TRUE(r.start());
    r.w().panels().setActivity(ActivityTab::orders);
    r.settle();
    OpenOrdersTableModel* orders = r.view->ordersModel();
    ASSERT_EQ(orders->rowCount(), kOrders);
    EXPECT_EQ(r.view->countText(ActivityTab::orders), QStringLiteral("(2000)"));
    EXPECT_EQ(r.view->countText(ActivityTab::positions), QStringLiteral("(300)"));

    // What the venue sent, as rows: an untyped order, an entire-position stop, a parent with its children.
    const int untyped = r.rowOf(10);
    ASSERT_GE(untyped, 0);
    EXPECT_EQ(orders->cell(untyped, 3).text, QStringLiteral("Loading\u2026"));
    const int entire = r.rowOf(25);
    ASSERT_GE(entire, 0);
    EXPECT_EQ(orders->cell(entire, 4).joined(), QStringLiteral("Entire position"));
    EXPECT_EQ(orders->cell(entire, 6).text, QStringLiteral("\u2014"));
    const int parent = r.rowOf(41);
    ASSERT_GE(parent, 0);
    EXPECT_EQ(orders->cell(parent, 10).joined(), QStringLiteral("12/8"));
    EXPECT_EQ(orders->menu(parent).size(), 4u);

    // The stream adds one order and cancels another.
    int removed = 0;
    QObject::connect(orders, &QAbstractItemModel::rowsRemoved, [&] { ++removed; });
    const std::int64_t later = kNow + 60'000;
    r.send(accounttest::orderUpdates(
        {accounttest::orderUpdate({5001, later, "ETH", "1", "3100", "B"}, "open", JSONValue(later),
                              {{"orderType", text("Limit")}, {"reduceOnly", JSONValue(false)}, {"tif", text("Gtc")}})}));
    ASSERT_TRUE(r.frameUntil([&] { return r.rowOf(5001) >= 0; }));
    EXPECT_EQ(orders->rowCount(), kOrders + 1);

    const int victim = r.rowOf(7);
    ASSERT_GE(victim, 0);
    const std::int64_t below = orders->order(victim + 1).oid;
    r.send(accounttest::orderUpdates(
        {accounttest::orderUpdate({7, kNow - 7, coinAt(7), "0.5", "10.5", "A"}, "canceled",
                              JSONValue(later + 1))}));
    ASSERT_TRUE(r.frameUntil([&] { return r.rowOf(7) < 0; }));
    EXPECT_EQ(orders->rowCount(), kOrders);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(orders->order(victim).oid, below);
    EXPECT_EQ(r.view->countText(ActivityTab::orders), QStringLiteral("(2000)"));
}

TEST(ActivityEndToEnd, PositionsTakeTheirProtectionFromTheStreamedOrdersAndMarketPreparesTheClose) {
    LiveActivityRig r;
    ASSERT_TRUE(r.start());
    r.w().panels().setActivity(ActivityTab::positions);
    r.settle();
    PositionsTableModel* positions = r.view->positionsModel();
    ASSERT_EQ(positions->rowCount(), kPositions);
    const std::vector<OpenOrder>& orders = *r.account().orders();
    const std::vector<Position> held = r.account().positions();
    for (int row : {0, 1, 41, 299}) {
        EXPECT_EQ(positions->protection(row), PositionProtectionReadout(held[static_cast<std::size_t>(row)], orders))
            << row;
    }
    EXPECT_EQ(positions->cell(0, 0).text, QStringLiteral("BTC"));
    EXPECT_EQ(positions->cell(3, 6).detail, QStringLiteral("(Isolated)"));

    ActivityTableView* table = r.view->positionsTable();
    const ActivityCell& close = positions->cell(0, PositionsTableModel::closeColumn);
    ASSERT_EQ(close.buttons.size(), 2u);
    ASSERT_EQ(close.buttons[0].title, QStringLiteral("Market"));
    ASSERT_TRUE(close.buttons[0].enabled);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      ActivityRig::button(table, 0, PositionsTableModel::closeColumn, 0));
    r.settle();
    ASSERT_TRUE(r.w().draft().positionGuard().has_value()) << r.w().draft().draftError().value_or("");
    EXPECT_EQ(r.w().draft().kind(), OrderKind::market);
    ASSERT_TRUE(r.w().market().directory().selected().has_value());
    EXPECT_EQ(r.w().market().directory().selected()->coin, "BTC");
}

TEST(ActivityEndToEnd, CancelOnAStreamedOrderOpensTheCancellationReview) {
    LiveActivityRig r;
    ASSERT_TRUE(r.start());
    r.w().panels().setActivity(ActivityTab::orders);
    r.settle();
    OpenOrdersTableModel* orders = r.view->ordersModel();
    ASSERT_EQ(orders->rowCount(), kOrders);
    const int cancel = OpenOrdersTableModel::cancelColumn;
    ActivityTableView* table = r.view->ordersTable();
    EXPECT_EQ(orders->data(orders->index(1, cancel), Qt::ToolTipRole).toString(),
              QStringLiteral("Cancel order #") + QString::number(orders->order(1).oid));
    const std::int64_t oid = orders->order(1).oid;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, ActivityRig::button(table, 1, cancel, 0));
    r.settle();
    ASSERT_TRUE(r.w().router().cancelReview().has_value());
    EXPECT_EQ(r.w().router().cancelReview()->oid, oid);
    EXPECT_TRUE(r.w().router().presentation().has_value());
}

TEST(ActivityEndToEnd, ClassicBalancesThenUnifiedOnesAfterTheNextBaseline) {
    LiveActivityRig r;
    ASSERT_TRUE(r.start());
    r.w().panels().setActivity(ActivityTab::balances);
    r.settle();
    BalancesTableModel* balances = r.view->balancesModel();
    ASSERT_EQ(balances->rowCount(), 2);
    EXPECT_EQ(balances->cell(0, 0).detail, QStringLiteral("Perp"));
    EXPECT_EQ(balances->cell(1, 0).detail, QStringLiteral("Spot"));
    EXPECT_EQ(balances->cell(1, 1).text, QStringLiteral("20 USDC"));
    EXPECT_EQ(balances->cell(1, 2).text, QStringLiteral("15 USDC"));

    // The first baseline may still be on its way when the stream's snapshots have filled the tables: it
    // is applied (and its refresh loop asleep) before the venue's answer changes, or the change would
    // reach neither that baseline nor the pass the minute below wakes.
    ASSERT_TRUE(r.v.f.runUntil([&] { return r.account().abstraction() == std::optional<std::string>("default"); }));
    {
        std::lock_guard guard(r.lock);
        r.abstraction = "unifiedAccount";
    }
    // The live refresh pass comes a minute later.
    r.v.f.clock->advance(std::chrono::seconds(60), [&] { r.v.f.loop.poll(); });
    ASSERT_TRUE(r.v.f.runUntil([&] { return r.account().abstraction() == std::optional<std::string>("unifiedAccount"); }));
    ASSERT_TRUE(r.frameUntil([&] { return balances->rowCount() == 1; }));
    EXPECT_FALSE(balances->cell(0, 0).detail.has_value());
    EXPECT_EQ(balances->data(balances->index(0, 0), Qt::ToolTipRole).toString(), QStringLiteral("Unified"));
    EXPECT_EQ(balances->cell(0, 1).text, QStringLiteral("20 USDC"));
}

} // namespace
} // namespace veltrane

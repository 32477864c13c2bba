// The protection account snapshot: its five reads served by a loopback venue, its context check and
// the check of a whole take-profit / stop-loss batch against it, each age on the clock it came from.

#include "VeltraneCore/orders/ProtectionAccountSnapshot.h"

#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/ProtectionBatch.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/ErrorText.h"
#include "tests/orders/ProtectionFixtures.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestTasks.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <memory>
#include <string>

namespace veltrane {
namespace {

using test::HTTPTestReply;
using test::HTTPTestServer;

// The batches of ProtectionFixtures.h belong to this account and were made at 1000 on the planner's clock.
constexpr const char* snapshotOwner = "0x00000000000000000000000000000000000000ab";
constexpr const char* ownerAsTyped = "0x00000000000000000000000000000000000000AB";
constexpr double createdAt = 1000;
constexpr const char* contextText = "TP/SL account data changed or expired. Refresh the review.";
constexpr const char* snapshotExpiredText = "TP/SL preview expired. Prepare a fresh review.";

std::string request(const std::string& type, const std::string& extra = "") {
    return R"({"type":")" + type + R"(","user":")" + ownerAsTyped + "\"" + extra + "}";
}

const std::string accountReply =
    R"({"assetPositions":[)"
    R"({"position":{"coin":"ETH","szi":"2","entryPx":"2000","positionValue":"4000","unrealizedPnl":"0","returnOnEquity":"0","marginUsed":"400","leverage":{"type":"cross","value":10}}},)"
    R"({"position":{"coin":"BTC","szi":"-0.5","entryPx":"64000","positionValue":"31000","unrealizedPnl":"0","returnOnEquity":"0","marginUsed":"3100","leverage":{"type":"cross","value":10}}}],)"
    R"("marginSummary":{"accountValue":"10000","totalMarginUsed":"3500","totalNtlPos":"35000"},"withdrawable":"6500","time":7})";
const std::string ordersReply = R"([{"coin":"BTC","limitPx":"1","sz":"2","side":"B","oid":9,"timestamp":3}])";
const std::string feesReply =
    R"({"userAddRate":"0.00015","userCrossRate":"0.00045","userSpotAddRate":"0.0004","userSpotCrossRate":"0.0007","activeReferralDiscount":"0"})";
const std::string assetReply =
    R"({"user":")" + std::string(snapshotOwner) +
    R"(","coin":"BTC","leverage":{"type":"cross","value":10},"maxTradeSzs":["1","1"],"availableToTrade":["5000","5000"],"markPx":"62000"})";

// A receipt clock that gives the listed readings in turn (the last one again once they run out).
ProtectionAccountSnapshot::Now clockReadings(std::deque<double> times) {
    return [times = std::make_shared<std::deque<double>>(std::move(times))]() {
        const double t = times->front();
        if (times->size() > 1) times->pop_front();
        return t;
    };
}

struct SnapshotVenue {
    HTTPTestServer server;
    std::shared_ptr<VeltraneAPI> api;

    SnapshotVenue() {
        HTTPTransportOptions options;
        options.timeLimit = std::chrono::seconds(5);
        api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(options),
                                  VeltraneAPI::Options{server.url(""), std::make_shared<ManualClock>(0)});
        serve(HTTPTestReply::json(accountReply), HTTPTestReply::json(ordersReply), HTTPTestReply::json(feesReply),
              HTTPTestReply::json(assetReply), HTTPTestReply::json(R"("default")"));
    }

    void serve(HTTPTestReply account, HTTPTestReply orders, HTTPTestReply fees, HTTPTestReply asset,
               HTTPTestReply mode) {
        server.script(request("clearinghouseState"), std::move(account));
        server.script(request("frontendOpenOrders"), std::move(orders));
        server.script(request("userFees"), std::move(fees));
        server.script(request("activeAssetData", R"(,"coin":"BTC")"), std::move(asset));
        server.script(request("userAbstraction"), std::move(mode));
    }

    Task<ProtectionAccountSnapshot> read(ProtectionAccountSnapshot::Now now = clockReadings({100, 101, 102})) {
        return ProtectionAccountSnapshot::read(api, ownerAsTyped, test::protectionMarket(), std::move(now));
    }
};

// The snapshot's value, taken out of the task by a handle (a snapshot has no empty form).
ProtectionAccountSnapshot take(Task<ProtectionAccountSnapshot> task) {
    std::optional<ProtectionAccountSnapshot> value;
    auto handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&]() -> Task<void> {
        auto v = co_await std::move(task);
        value.emplace(std::move(v));
    });
    test::runTask(handle.completion());
    if (auto error = handle.error()) std::rethrow_exception(error);
    return std::move(*value);
}

std::string errorText(Task<ProtectionAccountSnapshot> task) {
    try {
        take(std::move(task));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// The fixture's batch with the reference price the planner would have stored (the fee estimate reads it).
ProtectionBatch priced(ProtectionBatch batch) {
    for (ProtectionLeg& leg : batch.legs) leg.intent.referencePrice = leg.intent.price;
    return batch;
}

BuilderFee fee() { return BuilderFee::make("0x00000000000000000000000000000000000000cd", 10); }

TEST(ProtectionAccountSnapshotTests, FreshReadingValidatesABatchWithEachAgeOnItsOwnClock) {
    SnapshotVenue venue;
    const ProtectionAccountSnapshot snapshot = take(venue.read());
    EXPECT_EQ(venue.server.received().size(), 5u);
    EXPECT_EQ(snapshot.owner, snapshotOwner);
    EXPECT_EQ(snapshot.environment, NetworkEnvironment::mainnet);
    EXPECT_EQ(snapshot.market, test::protectionMarket());
    ASSERT_EQ(snapshot.positions.size(), 2u);
    EXPECT_EQ(snapshot.positions[1].coin, "BTC");
    EXPECT_EQ(snapshot.position()->szi, "-0.5");
    ASSERT_EQ(snapshot.orders.size(), 1u);
    EXPECT_EQ(snapshot.orders[0].oid, 9);
    EXPECT_EQ(snapshot.fees, UserFeeRates::fromResponse(JSONValue::parse(feesReply)));
    EXPECT_EQ(snapshot.mark(), 62000);
    EXPECT_EQ(snapshot.abstraction, "default");
    EXPECT_EQ(snapshot.startedAt, 100);
    EXPECT_EQ(snapshot.receivedAt, 101);

    // Receipt seconds (about 100) and the planner's clock (about 1000) are far apart: a check that
    // compared createdAt with the receipt reading would call every batch expired.
    const ProtectionBatch batch = priced(test::fixedPosition());
    const auto estimates = snapshot.validate(batch, {.receipt = 114.9, .batch = createdAt + 29.9}, fee());
    ASSERT_EQ(estimates.size(), 2u);
    EXPECT_EQ(estimates[0].builder, fee());
    EXPECT_EQ(estimates[1].builder, fee());
    // A modification is never charged the builder fee.
    const ProtectionBatch modify = priced(test::fixedModify());
    ProtectionAccountSnapshot listed = snapshot;
    listed.orders = {test::childOrder(1234567890, true, "70000"), test::childOrder(1234567891, false, "60000")};
    for (const auto& estimate : listed.validate(modify, {.receipt = 102, .batch = createdAt}, fee())) {
        EXPECT_FALSE(estimate.builder);
    }
}

TEST(ProtectionAccountSnapshotTests, StaleByTheBatchClockOrByTheReceiptClock) {
    SnapshotVenue venue;
    const ProtectionAccountSnapshot snapshot = take(venue.read());
    const ProtectionBatch batch = priced(test::fixedPosition());
    struct Case {
        const char* name;
        ProtectionAccountSnapshot::Readings now;
        const char* text;
    };
    const Case cases[] = {
        {"both fresh", {.receipt = 102, .batch = createdAt}, ""},
        {"batch 30 s old", {.receipt = 102, .batch = createdAt + 30}, snapshotExpiredText},
        {"batch from the future", {.receipt = 102, .batch = createdAt - 0.001}, snapshotExpiredText},
        {"reads 15 s old", {.receipt = 115, .batch = createdAt + 1}, contextText},
        {"reading before the reads returned", {.receipt = 100.5, .batch = createdAt + 1}, contextText},
        {"receipt reading not a number", {.receipt = std::nan(""), .batch = createdAt + 1}, contextText},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::failure([&] { snapshot.validate(batch, c.now, fee()); }), c.text) << c.name;
    }
}

TEST(ProtectionAccountSnapshotTests, OneFailingReadEndsTheReadingWhileTheOthersAreStillOpen) {
    HTTPTestReply stall;
    stall.mode = HTTPTestReply::Mode::stall;
    const HTTPTestReply down = HTTPTestReply::json("down", 503);
    const HTTPTestReply good[] = {HTTPTestReply::json(accountReply), HTTPTestReply::json(ordersReply),
                                  HTTPTestReply::json(feesReply), HTTPTestReply::json(assetReply),
                                  HTTPTestReply::json(R"("default")")};
    for (int failing = 0; failing < 5; ++failing) {
        SnapshotVenue venue;
        // The reads listed before the failing one answer; those after it never do.
        auto pick = [&](int i) { return i == failing ? down : i < failing ? good[i] : stall; };
        venue.serve(pick(0), pick(1), pick(2), pick(3), pick(4));
        // The call ends only because the reads still open are cancelled.
        EXPECT_EQ(errorText(venue.read()), "HTTP 503: down") << failing;
    }

    SnapshotVenue venue;
    struct Case {
        const char* name;
        const char* mode;
        const char* text;
    };
    const Case modes[] = {{"object", "{}", "Account mode is unavailable"},
                          {"null", "null", "Account mode is unavailable"},
                          {"unified", R"("unifiedAccount")", contextText}};
    for (const Case& c : modes) {
        venue.server.script(request("userAbstraction"), HTTPTestReply::json(c.mode));
        EXPECT_EQ(errorText(venue.read()), c.text) << c.name;
    }
    // The third reading must still fall within the snapshot's lifetime.
    venue.server.script(request("userAbstraction"), HTTPTestReply::json(R"("disabled")"));
    EXPECT_EQ(errorText(venue.read(clockReadings({100, 101, 115}))), contextText);
    EXPECT_EQ(errorText(venue.read(clockReadings({100, 101, 114.9}))), "");
}

TEST(ProtectionAccountSnapshotTests, OfTwoFailingReadsTheOneListedFirstIsReported) {
    // The reads are listed account, orders, fees, trading data, account mode. A failure counts as if
    // they were awaited in that order: an earlier read's failure wins even when it arrives last.
    HTTPTestReply slow = HTTPTestReply::json("listed first", 502);
    slow.delay = std::chrono::milliseconds(200);
    const HTTPTestReply quick = HTTPTestReply::json("listed later", 503);
    const HTTPTestReply good[] = {HTTPTestReply::json(accountReply), HTTPTestReply::json(ordersReply),
                                  HTTPTestReply::json(feesReply), HTTPTestReply::json(assetReply),
                                  HTTPTestReply::json(R"("default")")};
    SnapshotVenue venue;
    for (int first = 0; first < 5; ++first) {
        for (int later = first + 1; later < 5; ++later) {
            auto pick = [&](int i) { return i == first ? slow : i == later ? quick : good[i]; };
            venue.serve(pick(0), pick(1), pick(2), pick(3), pick(4));
            EXPECT_EQ(errorText(venue.read()), "HTTP 502: listed first") << first << " then " << later;
        }
    }
    // Both quick: the same answer.
    venue.serve(HTTPTestReply::json("account", 503), HTTPTestReply::json("orders", 503), good[2], good[3], good[4]);
    EXPECT_EQ(errorText(venue.read()), "HTTP 503: account");
}

TEST(ProtectionAccountSnapshotTests, TheCallersCancellationEndsAllFiveReads) {
    SnapshotVenue venue;
    HTTPTestReply stall;
    stall.mode = HTTPTestReply::Mode::stall;
    venue.serve(stall, stall, stall, stall, stall);
    bool cancelled = false;
    auto handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&]() -> Task<void> {
        try {
            auto reading = venue.read();
            co_await std::move(reading);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    // All five requests are in flight together although none has been answered.
    ASSERT_TRUE(venue.server.waitForRequests(5));
    handle.cancel();
    // The call ends only once every read has ended.
    test::runTask(handle.completion());
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(venue.server.connectionCount(), 5u);
}

TEST(ProtectionAccountSnapshotTests, ContextAndBatchRules) {
    SnapshotVenue venue;
    const ProtectionAccountSnapshot snapshot = take(venue.read());
    const ProtectionAccountSnapshot::Readings now{.receipt = 102, .batch = createdAt};
    const ProtectionBatch position = test::fixedPosition();

    ProtectionAccountSnapshot twoInCoin = snapshot;
    twoInCoin.positions.push_back(twoInCoin.positions[1]);
    ProtectionAccountSnapshot otherMode = snapshot;
    otherMode.abstraction = "unifiedAccount";
    ProtectionAccountSnapshot markAtTrigger = snapshot;
    markAtTrigger.asset.markPx = "58000"; // the buying take-profit's trigger
    ProtectionAccountSnapshot markAboveStop = snapshot;
    markAboveStop.asset.markPx = "66000.5";
    ProtectionBatch otherOwner = position;
    otherOwner.owner = "0x00000000000000000000000000000000000000ac";
    ProtectionBatch testnet = position;
    testnet.environment = NetworkEnvironment::testnet;
    ProtectionBatch bracket = test::fixedBracket(); // entry at leverage 1, the account holds 10
    ProtectionBatch linked = test::fixedModify();
    linked.linkedParent = snapshot.orders[0];
    ProtectionAccountSnapshot parentChanged = snapshot;
    parentChanged.orders[0].sz = "3";
    struct Case {
        const char* name;
        const ProtectionAccountSnapshot& snapshot;
        const ProtectionBatch& batch;
        const char* text;
    };
    const Case cases[] = {
        {"two positions in the coin", twoInCoin, position, contextText},
        {"unified account", otherMode, position, contextText},
        {"other owner", snapshot, otherOwner, contextText},
        {"other network", snapshot, testnet, contextText},
        {"trigger equal to the mark", markAtTrigger, position, "A TP/SL trigger crossed the current mark. Review the pair again."},
        {"mark above the buying stop", markAboveStop, position, "A TP/SL trigger crossed the current mark. Review the pair again."},
        {"entry at another leverage", snapshot, bracket,
         "Set the entry leverage separately before reviewing a one-signature bracket."},
        {"linked parent changed", parentChanged, linked,
         "The linked parent changed, filled or was canceled. Refresh its children."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::failure([&] { c.snapshot.validate(c.batch, now, std::nullopt); }), c.text) << c.name;
    }
    // A batch without legs is refused with a clear error, not read past its end.
    ProtectionBatch empty = position;
    empty.legs.clear();
    EXPECT_EQ(test::failure([&] { snapshot.validate(empty, now, std::nullopt); }),
              "This TP/SL batch has no orders. Prepare a fresh review.");
    EXPECT_EQ(test::failure([&] { (void)empty.market(); }), "This TP/SL batch has no orders. Prepare a fresh review.");
    // An owner typed in capitals is the same account.
    EXPECT_EQ(test::failure([&] { snapshot.validateContext(ownerAsTyped, test::protectionMarket(), NetworkEnvironment::mainnet, 114.9); }), "");
    ProtectionAccountSnapshot unreadable = snapshot;
    unreadable.asset.markPx = "";
    EXPECT_EQ(unreadable.mark(), 0);
}

// Each leg is checked again right before signing: the original it modifies, the position it was
// prepared for and, for an entry, the account's trading capacity. Each case passes every other step,
// so only that leg check can refuse it.
TEST(ProtectionAccountSnapshotTests, EachLegIsCheckedAgainstTheAccountAsItIsNow) {
    SnapshotVenue venue;
    const ProtectionAccountSnapshot snapshot = take(venue.read());
    const ProtectionAccountSnapshot::Readings now{.receipt = 102, .batch = createdAt};

    // The modification's originals as the venue lists them now, and once without the take-profit.
    const ProtectionBatch modify = priced(test::fixedModify());
    ProtectionAccountSnapshot listed = snapshot;
    listed.orders = {test::childOrder(1234567890, true, "70000"), test::childOrder(1234567891, false, "60000")};
    ProtectionAccountSnapshot originalGone = listed;
    originalGone.orders.erase(originalGone.orders.begin());
    ProtectionAccountSnapshot originalMoved = listed;
    originalMoved.orders[1].triggerPx = "60500";

    // Entire-position protection prepared for the short of 0.5, and the same position grown since.
    ProtectionBatch guarded = priced(test::fixedPosition());
    for (ProtectionLeg& leg : guarded.legs) {
        leg.intent.positionGuard = PositionIntentGuard("BTC", "-0.5", PositionIntentPurpose::protect);
    }
    ProtectionAccountSnapshot positionGrown = snapshot;
    positionGrown.positions[1].szi = "-0.6";

    // A bracket at the account's leverage, within and beyond its buying capacity at that leverage.
    ProtectionBatch bracket = priced(test::fixedBracket());
    bracket.legs[0].intent.leverage = 10;
    ProtectionBatch oversized = bracket;
    for (ProtectionLeg& leg : oversized.legs) leg.intent.size = "2";

    const char* changedText =
        "The original order changed or is no longer open. Refresh orders and prepare a new modification.";
    struct Case {
        const char* name;
        const ProtectionAccountSnapshot& snapshot;
        const ProtectionBatch& batch;
        std::string text;
    };
    const Case cases[] = {
        {"originals unchanged", listed, modify, ""},
        {"an original is gone", originalGone, modify, changedText},
        {"an original's trigger moved", originalMoved, modify, changedText},
        {"position unchanged", snapshot, guarded, ""},
        {"position grown", positionGrown, guarded, "Position changed. Prepare and preview this position action again."},
        {"entry within capacity", snapshot, bracket, ""},
        {"entry beyond capacity", snapshot, oversized,
         "Order exceeds the current buy capacity at 10×. Reduce the size or review account margin."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(test::failure([&] { c.snapshot.validate(c.batch, now, std::nullopt); }), c.text) << c.name;
    }
}

} // namespace
} // namespace veltrane

// The order review against a loopback HTTPS venue that answers every read (or holds it back), on a
// stand-in main thread that the test drives and a receipt clock the test sets.

#include "VeltraneApp/review/OrderReviewService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/LoopbackVenueAPI.h"
#include "tests/support/StandInMainExecutor.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestPaths.h"

namespace veltrane {

// Copies out the handle of the service's current review, or gives nullopt when there is none, as
// after a load without an address. Tests need their own copy because a later load replaces the
// service's handle, and they must still be able to wait for the earlier review. The struct stands
// in veltrane itself, outside the unnamed namespace, where the service can name it as a friend.
struct OrderReviewServiceTestAccess {
    static std::optional<TaskHandle> task(const OrderReviewService& s) {
        if (!s.task_) return std::nullopt;
        return *s.task_;
    }
};

namespace {

using test::HTTPTestHold;
using test::HTTPTestReply;
using test::HTTPTestRequest;
using test::HTTPTestServer;
using test::TestCertificateAuthority;

const std::string kReviewAddress = "0xabcdef0000000000000000000000000000000001";
const std::string kBuilder = "0x1111111111111111111111111111111111111111";
const std::string kExpired = "Preview expired. Create a fresh preview using current market data.";

Market btc() {
    return Market("BTC", "BTC", 0, 5, 40, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                  std::nullopt, std::nullopt);
}

// A spot market, so its review skips the asset data and open interest reads that the BTC perpetual
// needs and checks the spot balance instead.
Market purr() {
    return Market("@1", "PURR", 10001, 2, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt,
                  std::nullopt);
}

// Each call gives the intent a new random ID, so two intents with equal values are still different
// ones to the service. The creation time is in seconds on the receipt clock, not the wall clock.
// The default leverage of 10 equals the one the venue reports, so capacity is enforced unless a
// test passes another.
OrderIntent limitBuy(Market market, std::string size, std::string price, double createdAt, int leverage = 10) {
    OrderIntent intent;
    intent.id = randomUUID();
    intent.market = std::move(market);
    intent.side = OrderSide::buy;
    intent.kind = OrderKind::limit;
    intent.size = std::move(size);
    intent.price = std::move(price);
    // Copied from the field, not from the parameter, which has been moved from by now.
    intent.referencePrice = intent.price;
    intent.leverage = leverage;
    intent.createdAt = createdAt;
    return intent;
}

// The positions are pasted into the array as they are: an empty text gives an account without
// positions, and several would need commas between them. The account value stays at 10000 either
// way.
std::string accountReply(const std::string& positions) {
    return R"({"assetPositions":[)" + positions +
           R"(],"marginSummary":{"accountValue":"10000","totalMarginUsed":"0","totalNtlPos":"0"},)"
           R"("crossMarginSummary":{"accountValue":"10000","totalMarginUsed":"0","totalNtlPos":"0"},)"
           R"("withdrawable":"10000","time":7})";
}

// A short of 0.05 BTC.
const std::string kShort =
    R"({"type":"oneWay","position":{"coin":"BTC","szi":"-0.05","entryPx":"100000","positionValue":"5000",)"
    R"("unrealizedPnl":"0","returnOnEquity":"0","liquidationPx":null,"marginUsed":"500","maxLeverage":40,)"
    R"("leverage":{"type":"cross","value":10},"cumFunding":{"allTime":"0","sinceOpen":"0","sinceChange":"0"}}})";

// The figures agree at 10×: 5000 available times 10 is 50000, which at a mark price of 100000 buys
// 0.5. They do not change with the leverage argument, so another leverage still reports 0.5.
std::string assetReply(const std::string& user, std::int64_t leverage) {
    return R"({"user":")" + user + R"(","coin":"BTC","leverage":{"type":"cross","value":)" + std::to_string(leverage) +
           R"(},"maxTradeSzs":["0.5","0.5"],"availableToTrade":["5000","5000"],"markPx":"100000"})";
}

// The same text is served as the open order and decoded into the modification's guard, so the two
// match until a test scripts another reply.
const std::string kOriginal =
    R"({"coin":"BTC","limitPx":"90000","sz":"0.01","side":"B","oid":77,"timestamp":5,"orderType":"Limit",)"
    R"("reduceOnly":false,"isTrigger":false,"tif":"Gtc"})";

struct ReviewFixture {
    ReviewFixture(std::optional<BuilderFee> builderFee = std::nullopt) {
        venue.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
        // The handler is installed before anything can send a request, so no read meets a venue
        // without answers.
        api = test::loopbackVenueAPI(venue, clock);
        OrderReviewService::Options options;
        options.main = loop.executor();
        // Both this clock and the one given to the reading look up the fixture's field when
        // called, so a test moves time for both by assigning to now.
        options.receiptClock = [this] { return now; };
        options.frames = &frames;
        service = std::make_unique<OrderReviewService>(
            std::make_shared<VenueOrderReviewReading>(api, [this] { return now; }), std::move(builderFee), options);
    }

    ~ReviewFixture() {
        // The service goes first, while its reviews may still be running; the copied handles then
        // let the fixture wait for them. This must happen in the destructor body, as the venue and
        // the API the reviews use are still alive here.
        service.reset();
        // The helper returns the names of tasks that did not end, so an empty text means that all
        // did.
        EXPECT_EQ(test::runTasksToEnd(loop, tasks), "") << "still running";
        loop.poll();
    }

    HTTPTestReply answer(const HTTPTestRequest& request) {
        const JSONValue body = JSONValue::parse(request.body);
        const std::string type(body["type"].string().value_or(""));
        // The scripts and holds are changed by the test while the venue may be answering, so both
        // sides take this mutex.
        std::lock_guard lock(mutex);
        // A hold serves one request: it is erased here, and the next request of that type is
        // answered at once. The reply is built now and not at the release, so a script set while
        // the request is held affects only later requests.
        if (auto held = holds.find(type); held != holds.end()) {
            auto hold = held->second;
            holds.erase(held);
            return HTTPTestReply::held(hold, reply(type, body));
        }
        return reply(type, body);
    }

    // Called under the mutex.
    HTTPTestReply reply(const std::string& type, const JSONValue& body) {
        // A script takes precedence over the default replies and, unlike a hold, stays in force
        // until it is replaced.
        if (auto found = scripts.find(type); found != scripts.end()) return found->second;
        if (type == "userFees") return HTTPTestReply::json(test::readFixture("venue/userFees.json"));
        if (type == "perpsAtOpenInterestCap") return HTTPTestReply::json("[]");
        if (type == "activeAssetData") {
            // The user is echoed from the request, so the reply fits whichever address is under
            // review.
            return HTTPTestReply::json(assetReply(std::string(body["user"].string().value_or("")), 10));
        }
        if (type == "clearinghouseState") return HTTPTestReply::json(accountReply(""));
        if (type == "meta") return HTTPTestReply::json(test::readFixture("venue/meta.json"));
        if (type == "userAbstraction") return HTTPTestReply::json(R"("default")");
        if (type == "frontendOpenOrders") return HTTPTestReply::json("[" + kOriginal + "]");
        if (type == "spotClearinghouseState") {
            return HTTPTestReply::json(R"({"balances":[{"coin":"USDC","token":0,"total":"1000","hold":"0"}]})");
        }
        // A read the fixture does not know gets a 404, so a newly added request shows up as a
        // failed read instead of being answered with made-up data.
        return HTTPTestReply::json("null", 404);
    }

    void script(const std::string& type, HTTPTestReply reply) {
        std::lock_guard lock(mutex);
        scripts[type] = std::move(reply);
    }
    // The next request of this type is held until the hold is released.
    std::shared_ptr<HTTPTestHold> hold(const std::string& type) {
        auto hold = std::make_shared<HTTPTestHold>();
        std::lock_guard lock(mutex);
        // There is one hold per type: a second call before the first is used replaces it, and the
        // first would then never be reached.
        holds[type] = hold;
        return hold;
    }

    // The types of the info requests received, in order.
    std::vector<std::string> reads() const {
        std::vector<std::string> types;
        for (const auto& request : venue.received()) {
            const JSONValue body = JSONValue::parse(request.body);
            types.emplace_back(body["type"].string().value_or(""));
        }
        return types;
    }

    // The task returned by load is dropped and the review goes on under the service's own handle,
    // which is copied here for settle() and the destructor. With no address there is no handle and
    // nothing is recorded.
    void load(const OrderIntent& intent, std::optional<std::string> address = kReviewAddress,
              std::optional<std::uint64_t> modifyOID = std::nullopt) {
        service->load(intent, address, modifyOID);
        if (auto task = OrderReviewServiceTestAccess::task(*service)) tasks.emplace_back("review", *task);
    }

    // Runs the main thread until the venue holds the request back.
    bool runUntilHeld(const HTTPTestHold& hold) {
        // The request can go out only as the loop runs, so polling and waiting alternate. With 500
        // rounds of at most 10 ms of waiting each, the wait ends after about five seconds.
        for (int i = 0; i < 500; ++i) {
            loop.poll();
            if (hold.waitUntilHeld(1, std::chrono::milliseconds(10))) return true;
        }
        return false;
    }

    // Runs the main thread until every review started has ended.
    bool settle() {
        // Handles are never taken off the list, so this also waits for reviews that a later load
        // or a clear has superseded.
        return test::runTasksToEnd(loop, tasks).empty();
    }

    // A reference, so the loop is not destroyed with the fixture's members.
    test::StandInMainLoop& loop = test::StandInMainLoop::make();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    double now = 1'000;
    std::mutex mutex;
    std::map<std::string, HTTPTestReply> scripts;
    std::map<std::string, std::shared_ptr<HTTPTestHold>> holds;
    // Declared after the mutex, the scripts and the holds, and so destroyed before them: the
    // handler uses all three, and they must outlive the server that calls it.
    HTTPTestServer venue{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    std::shared_ptr<VeltraneAPI> api;
    FrameChanges frames;
    std::unique_ptr<OrderReviewService> service;
    std::vector<std::pair<std::string, TaskHandle>> tasks;
};

TEST(OrderReviewService, ReadsWhatTheVenueJudgesInStepOrderAndBecomesReady) {
    ReviewFixture f;
    // A reduce-only buy needs a short to reduce, and the default account has no positions.
    f.script("clearinghouseState", HTTPTestReply::json(accountReply(kShort)));
    OrderIntent intent = limitBuy(btc(), "0.01", "100000", f.now);
    intent.reduceOnly = true;
    f.load(intent);
    // The loop has not run since the load, so loading must be set by the call itself and not by
    // the first step of the task.
    EXPECT_TRUE(f.service->loading());
    ASSERT_TRUE(f.settle());

    const std::vector<std::string> reads = f.reads();
    // The iterators four places in are valid only if enough reads arrived, so a shorter list must
    // end the test here. The account state counts twice among the seven: once as the fourth step
    // and once for the risk estimate.
    ASSERT_EQ(reads.size(), 7u);
    const std::vector<std::string> steps(reads.begin(), reads.begin() + 4);
    EXPECT_EQ(steps, (std::vector<std::string>{"userFees", "perpsAtOpenInterestCap", "activeAssetData",
                                                "clearinghouseState"}));
    // The risk estimate's three reads run side by side, in any order.
    EXPECT_EQ(std::multiset<std::string>(reads.begin() + 4, reads.end()),
              (std::multiset<std::string>{"clearinghouseState", "meta", "userAbstraction"}));

    EXPECT_EQ(f.service->error(), std::nullopt);
    EXPECT_FALSE(f.service->loading());
    EXPECT_EQ(f.service->intentID(), intent.id);
    EXPECT_EQ(f.service->address(), kReviewAddress);
    ASSERT_TRUE(f.service->estimate());
    EXPECT_EQ(f.service->estimate()->builder, std::nullopt);
    ASSERT_TRUE(f.service->activeAsset());
    EXPECT_TRUE(f.service->capacity());
    ASSERT_TRUE(f.service->openInterest());
    // The start is on the receipt clock, which stands at 1000 throughout this test.
    EXPECT_EQ(f.service->openInterest()->startedAt, 1'000);
    EXPECT_TRUE(f.service->ready(intent, kReviewAddress));
    EXPECT_FALSE(f.service->ready(intent, std::nullopt));
    EXPECT_FALSE(f.service->ready(intent, "0x2222222222222222222222222222222222222222"));
    // A freshly made intent has another ID, so the finished review does not vouch for it.
    EXPECT_FALSE(f.service->ready(limitBuy(btc(), "0.01", "100000", f.now), kReviewAddress));
}

TEST(OrderReviewService, WithoutAnAddressNothingIsRead) {
    ReviewFixture f;
    const OrderIntent intent = limitBuy(btc(), "0.01", "100000", f.now);
    EXPECT_EQ(f.service->load(intent, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(OrderReviewServiceTestAccess::task(*f.service), std::nullopt);
    // The intent is recorded even though no review starts, while the address stays empty; ready()
    // must still refuse that pair, empty address against empty address.
    EXPECT_EQ(f.service->intentID(), intent.id);
    EXPECT_EQ(f.service->address(), std::nullopt);
    EXPECT_FALSE(f.service->loading());
    EXPECT_EQ(f.service->error(), std::nullopt);
    EXPECT_FALSE(f.service->ready(intent, std::nullopt));
    // Gives any queued work the chance to send a request before the venue is checked for silence.
    f.loop.poll();
    EXPECT_TRUE(f.venue.received().empty());
}

TEST(OrderReviewService, ASecondLoadLeavesNothingOfTheFirst) {
    ReviewFixture f;
    auto held = f.hold("userFees");
    const OrderIntent first = limitBuy(btc(), "0.01", "100000", f.now);
    // The returned task is kept this time, so that its end can be awaited later. The shared
    // pointer keeps it alive for the coroutine that does so.
    auto firstEnd = std::make_shared<std::optional<Task<void>>>(f.service->load(first, kReviewAddress, std::nullopt));
    ASSERT_TRUE(*firstEnd);
    // The handle must be copied before the second load, which replaces it in the service; f.load()
    // is not used here, so nothing else records it.
    f.tasks.emplace_back("first review", *OrderReviewServiceTestAccess::task(*f.service));
    ASSERT_TRUE(f.runUntilHeld(*held));
    // Whatever the first review would have ended with, here a failure, must never show.
    f.script("userFees", HTTPTestReply::json(R"({"error":"first"})", 500));

    // A spot order follows a perpetual one so that leftovers can be told apart: this review never
    // reads open interest.
    const OrderIntent second = limitBuy(purr(), "1", "10", f.now);
    f.load(second);
    EXPECT_TRUE(f.service->loading());
    EXPECT_EQ(f.service->intentID(), second.id);
    // The first review's end is awaited only now, after the service has replaced its handle.
    f.tasks.emplace_back("first review's end", TaskHandle::spawn(f.loop.executor(), [firstEnd]() -> Task<void> {
                             co_await std::move(**firstEnd);
                         }));
    f.script("userFees", HTTPTestReply::json(test::readFixture("venue/userFees.json")));
    held->release();
    ASSERT_TRUE(f.settle());

    EXPECT_EQ(f.service->intentID(), second.id);
    EXPECT_EQ(f.service->error(), std::nullopt);
    EXPECT_FALSE(f.service->loading());
    EXPECT_TRUE(f.service->estimate());
    // A value here could only have come from the first review.
    EXPECT_EQ(f.service->openInterest(), std::nullopt);
    EXPECT_TRUE(f.service->ready(second, kReviewAddress));
    EXPECT_FALSE(f.service->ready(first, kReviewAddress));
}

TEST(OrderReviewService, ClearWhileReadingLeavesTheServiceEmpty) {
    ReviewFixture f;
    auto held = f.hold("perpsAtOpenInterestCap");
    const OrderIntent intent = limitBuy(btc(), "0.01", "100000", f.now);
    f.load(intent);
    ASSERT_TRUE(f.runUntilHeld(*held));
    // The review is past its first step and waiting in its second. The reply is released only
    // after the clear, so it arrives for a review that no longer counts and must not fill any
    // field again.
    f.service->clear();
    held->release();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service->intentID(), std::nullopt);
    EXPECT_EQ(f.service->address(), std::nullopt);
    EXPECT_EQ(f.service->openInterest(), std::nullopt);
    EXPECT_EQ(f.service->estimate(), std::nullopt);
    EXPECT_EQ(f.service->error(), std::nullopt);
    EXPECT_FALSE(f.service->loading());
    EXPECT_FALSE(f.service->ready(intent, kReviewAddress));
}

TEST(OrderReviewService, ASpotOrderReadsNoTradingDataAndIsReady) {
    ReviewFixture f;
    const OrderIntent intent = limitBuy(purr(), "1", "10", f.now);
    f.load(intent);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service->error(), std::nullopt);
    const std::vector<std::string> reads = f.reads();
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "activeAssetData"), 0);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "perpsAtOpenInterestCap"), 0);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "spotClearinghouseState"), 1);
    EXPECT_EQ(f.service->activeAsset(), std::nullopt);
    EXPECT_EQ(f.service->capacity(), std::nullopt);
    EXPECT_EQ(f.service->risk(), std::nullopt);
    EXPECT_EQ(f.service->openInterest(), std::nullopt);
    EXPECT_TRUE(f.service->ready(intent, kReviewAddress));

    // The spot budget's refusal stops the review.
    const OrderIntent tooLarge = limitBuy(purr(), "1000", "10", f.now);
    f.load(tooLarge);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service->error(), "Insufficient available spot USDC at the order's price bound");
    EXPECT_FALSE(f.service->ready(tooLarge, kReviewAddress));
}

TEST(OrderReviewService, TheOpenInterestSnapshotExpiresFifteenSecondsAfterItsReadBegan) {
    ReviewFixture f;
    const OrderIntent intent = limitBuy(btc(), "0.01", "100000", f.now);
    f.load(intent);
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.service->ready(intent, kReviewAddress));
    EXPECT_TRUE(f.service->risk());
    EXPECT_EQ(f.service->riskError(), std::nullopt);
    const auto estimate = f.service->estimate();

    // The read began at 1000, so this is an age of 14.9 seconds, just inside the limit. At 1015.0
    // the age is exactly 15, which already counts as expired.
    f.now = 1'014.9;
    f.service->tick(f.now);
    EXPECT_FALSE(f.service->openInterestExpired());
    EXPECT_TRUE(f.service->ready(intent, kReviewAddress));

    f.now = 1'015.0;
    // Time alone changes nothing published until the tick.
    EXPECT_FALSE(f.service->openInterestExpired());
    f.service->tick(f.now);
    EXPECT_TRUE(f.service->openInterestExpired());
    EXPECT_FALSE(f.service->ready(intent, kReviewAddress));
    // Expiry withdraws readiness only: the estimate and the old snapshot stay available for
    // display.
    EXPECT_EQ(f.service->estimate(), estimate);
    EXPECT_TRUE(f.service->openInterest());
}

TEST(OrderReviewService, AModificationIsEstimatedWithoutTheBuilderFee) {
    ReviewFixture f(BuilderFee::make(kBuilder, 10));
    const OrderIntent order = limitBuy(btc(), "0.01", "100000", f.now);
    f.load(order);
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.service->estimate());
    EXPECT_EQ(f.service->estimate()->builder, BuilderFee::make(kBuilder, 10));

    OrderIntent modification = limitBuy(btc(), "0.01", "95000", f.now);
    modification.modificationGuard =
        OrderModificationGuard(kReviewAddress, JSONValue::parse(kOriginal).decode<OpenOrder>(), btc());
    // Marks where the modification's reads begin, so that the check below can show that the open
    // orders are read before anything else.
    const std::size_t before = f.venue.received().size();
    f.load(modification, kReviewAddress, 77);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service->error(), std::nullopt);
    ASSERT_TRUE(f.service->estimate());
    // The service still has its builder fee, as the estimate of the new order above showed; only
    // the modification leaves it out.
    EXPECT_EQ(f.service->estimate()->builder, std::nullopt);
    EXPECT_EQ(f.reads().at(before), "frontendOpenOrders");

    // The original order gone: the modification stops at once.
    f.script("frontendOpenOrders", HTTPTestReply::json("[]"));
    f.load(modification, kReviewAddress, 77);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service->error(), "The original order changed or is no longer open. Refresh orders and prepare a new "
                                  "modification.");
    // A modification reviewed as a new order.
    f.load(modification, kReviewAddress, std::nullopt);
    ASSERT_TRUE(f.settle());
    // The intent carries a guard for order 77 but the load was given no order number, and this
    // mismatch is refused with a message of its own.
    EXPECT_EQ(f.service->error(), "The modification target or account changed. Prepare the order again.");
}

TEST(OrderReviewService, CapacityIsEnforcedOnlyAtTheAccountsLeverage) {
    struct Case {
        const char* name;
        int intentLeverage;
        std::optional<std::string> error;
    };
    // The order is for 1 BTC where the venue allows 0.5 at the account's 10×. At 5× that figure
    // does not apply, so the capacity is read and shown but does not refuse the order.
    const Case cases[] = {
        {"other leverage", 5, std::nullopt},
        {"same leverage", 10,
         "Order exceeds the current buy capacity at 10×. Reduce the size or review account margin."},
    };
    for (const auto& c : cases) {
        ReviewFixture f;
        const OrderIntent intent = limitBuy(btc(), "1", "100000", f.now, c.intentLeverage);
        f.load(intent);
        ASSERT_TRUE(f.settle()) << c.name;
        EXPECT_TRUE(f.service->capacity()) << c.name;
        EXPECT_EQ(f.service->error(), c.error) << c.name;
        EXPECT_EQ(f.service->ready(intent, kReviewAddress), !c.error) << c.name;
    }
}

TEST(OrderReviewService, AFailedRiskEstimateIsShownButDoesNotStopTheReview) {
    ReviewFixture f;
    // The venue's whole reply body would otherwise become the text.
    f.script("meta", HTTPTestReply::json(std::string(5'000, 'x'), 500));
    const OrderIntent intent = limitBuy(btc(), "0.01", "100000", f.now);
    f.load(intent);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service->risk(), std::nullopt);
    ASSERT_TRUE(f.service->riskError());
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(f.service->riskError()->rfind("HTTP 500: xxx", 0), 0u);
    // Passing the text through the same function again must change nothing, which shows that it
    // was already in the bounded form when published.
    EXPECT_EQ(*f.service->riskError(), OutsideText::message(*f.service->riskError()));
    EXPECT_LT(f.service->riskError()->size(), 600u);
    EXPECT_EQ(f.service->error(), std::nullopt);
    EXPECT_TRUE(f.service->ready(intent, kReviewAddress));
}

TEST(OrderReviewService, AFailedReadStopsTheReviewWithABoundedText) {
    ReviewFixture f;
    // The fees are the first step and the review cannot go on without them, unlike the risk
    // estimate, so the failure lands in error() and ends the loading state.
    f.script("userFees", HTTPTestReply::json(std::string(5'000, 'y'), 500));
    const OrderIntent intent = limitBuy(btc(), "0.01", "100000", f.now);
    f.load(intent);
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.service->error());
    EXPECT_EQ(f.service->error()->rfind("HTTP 500: yyy", 0), 0u);
    EXPECT_LT(f.service->error()->size(), 600u);
    EXPECT_FALSE(f.service->loading());
    EXPECT_FALSE(f.service->ready(intent, kReviewAddress));
}

TEST(OrderReviewService, AnIntentThirtySecondsOldHasExpiredOnTheReceiptClock) {
    struct Case {
        const char* name;
        double age;
        bool expired;
    };
    // The limit is inclusive: 29.9 seconds passes and 30 does not. An age of -1 puts the creation
    // at 1001 while the clock shows 1000, and such an intent is refused as well.
    const Case cases[] = {
        {"29.9 s", 29.9, false},
        {"30 s", 30, true},
        {"45 s", 45, true},
        {"dated in the future", -1, true},
    };
    for (const auto& c : cases) {
        ReviewFixture f;
        // The wall clock stepped back does not make an old intent young: its age is on the receipt clock.
        f.clock->setWallMilliseconds(f.clock->wallMilliseconds() - 20'000);
        const OrderIntent intent = limitBuy(btc(), "0.01", "100000", f.now - c.age);
        f.load(intent);
        ASSERT_TRUE(f.settle()) << c.name;
        EXPECT_EQ(f.service->error(), c.expired ? std::optional(kExpired) : std::nullopt) << c.name;
        EXPECT_EQ(f.service->estimate().has_value(), !c.expired) << c.name;
        // The open interest is there even for an expired intent while the estimate is not, so the
        // age is judged after the former is published and before the latter.
        EXPECT_TRUE(f.service->openInterest()) << c.name;
        EXPECT_EQ(f.service->ready(intent, kReviewAddress), !c.expired) << c.name;
    }
}

// The default account has no positions. The account is read in the fourth step, after the open
// interest, so that snapshot is kept while no estimate appears.
TEST(OrderReviewService, ReduceOnlyWithoutAPositionFails) {
    ReviewFixture f;
    OrderIntent intent = limitBuy(btc(), "0.01", "100000", f.now);
    intent.reduceOnly = true;
    f.load(intent);
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service->error(), "Reduce-only requires a current position in this market");
    EXPECT_TRUE(f.service->openInterest());
    EXPECT_EQ(f.service->estimate(), std::nullopt);
    EXPECT_FALSE(f.service->ready(intent, kReviewAddress));
}

} // namespace
} // namespace veltrane

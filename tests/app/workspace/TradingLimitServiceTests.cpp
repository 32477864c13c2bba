// The trading limit service against a loopback HTTPS venue, on a stand-in main thread that the test
// drives and a manual clock: the 10 s polls and the 15 s freshness pass in virtual time.

#include "VeltraneApp/workspace/TradingLimitService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/LoopbackVenueAPI.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/StandInMainExecutor.h"
#include "tests/support/TestCertificates.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/app/TradingLimitServiceTestAccess.h"

namespace veltrane {

namespace {

using namespace std::chrono_literals;
using test::HTTPTestHold;
using test::HTTPTestReply;
using test::HTTPTestRequest;
using test::HTTPTestServer;
using test::TestCertificateAuthority;

// The first two spellings differ only in letter case, which lets a test tell whether addresses are
// compared regardless of case and which spelling is sent to the venue.
const std::string kLimitAddress = "0xAbCdEf0123456789aBcDeF0123456789ABCDEF01";
const std::string kAddressLower = "0xabcdef0123456789abcdef0123456789abcdef01";
const std::string kOtherLimitAddress = "0x2222222222222222222222222222222222222222";
const std::string kMismatch = "Trading limits do not match the requested account and market";

// Coin and asset ID are set independently, so a case can mark a market as a builder perpetual by
// either one: "xyz:GOLD" by its coin, or plain "GOLD" by the ID 100'000.
Market perp(std::string coin, std::int64_t assetID = 0) {
    Market market;
    market.coin = std::move(coin);
    market.symbol = market.coin;
    market.assetID = assetID;
    market.sizeDecimals = 4;
    market.maxLeverage = 50;
    market.kind = Market::Kind::perp;
    return market;
}

// User and coin are parameters rather than constants so that a test can also build a well-formed
// reply for the wrong account or the wrong market.
std::string limitsJSON(const std::string& user, const std::string& coin, std::int64_t leverage = 10) {
    return JSONValue(JSONValue::Object{
                         {"user", JSONValue(user)},
                         {"coin", JSONValue(coin)},
                         {"leverage", JSONValue(JSONValue::Object{{"type", JSONValue("cross")},
                                                                  {"value", JSONValue(leverage)}})},
                         {"maxTradeSzs", JSONValue(JSONValue::Array{JSONValue("1.5"), JSONValue("2.5")})},
                         {"availableToTrade", JSONValue(JSONValue::Array{JSONValue("100.0"), JSONValue("200.0")})},
                         {"markPx", JSONValue("65000.5")},
                     })
        .write();
}

struct TradingLimitFixture {
    // The handler is in place before the API and the service exist, so the first request already
    // finds an answer. Clock and main executor are the fixture's own: polls wait for advance(),
    // and main-thread work waits for the test to run the loop.
    TradingLimitFixture() {
        venue.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
        api = loopbackVenueAPI(venue, clock);
        TradingLimitService::Options options;
        options.main = loop.executor();
        options.clock = clock;
        options.frames = &frames;
        service = std::make_unique<TradingLimitService>(api, TradingLimitService::Reader{}, options);
        service->onUpdate = [this](const ActiveAssetData& data) { updates.push_back(data); };
    }

    // Every task the test started ends with the service (its tasks are cancelled then).
    ~TradingLimitFixture() {
        // The handle has to be taken before the reset, because afterwards there is no service left
        // to ask. Together with the handles kept by watch() it lets the next lines prove that each
        // of those tasks really ended; a name left over in the result tells which one did not.
        if (auto task = TradingLimitServiceTestAccess::task(*service)) tasks.emplace_back("poll", *task);
        service.reset();
        EXPECT_EQ(test::runTasksToEnd(loop, tasks), "") << "still running";
        loop.poll();
    }

    // The scripted reply for the coin, or the matching limits of the requested user and coin.
    HTTPTestReply answer(const HTTPTestRequest& request) {
        const JSONValue body = JSONValue::parse(request.body);
        const std::string user(body["user"].string().value_or(""));
        const std::string coin(body["coin"].string().value_or(""));
        // The map is read while a request is answered and written by the test through script(), so
        // both sides take the mutex.
        std::lock_guard lock(mutex);
        // A script is not used up by a request: it answers each later read of that coin until
        // script() replaces it.
        if (auto found = scripts.find(coin); found != scripts.end()) return found->second;
        return HTTPTestReply::json(limitsJSON(user, coin));
    }

    void script(const std::string& coin, HTTPTestReply reply) {
        std::lock_guard lock(mutex);
        scripts[coin] = std::move(reply);
    }

    // The active-asset requests received, as (user, coin).
    std::vector<std::pair<std::string, std::string>> requests() const {
        // The body is parsed again on each call, and the type check inside the loop means that any
        // test counting requests also checks that they were active-asset reads.
        std::vector<std::pair<std::string, std::string>> seen;
        for (const auto& request : venue.received()) {
            const JSONValue body = JSONValue::parse(request.body);
            EXPECT_EQ(body["type"].string(), std::optional<std::string_view>("activeAssetData"));
            seen.emplace_back(body["user"].string().value_or(""), body["coin"].string().value_or(""));
        }
        return seen;
    }

    void watch(const std::optional<std::string>& address, const std::optional<Market>& market, bool force = false) {
        // The service may drop its current task during the call below, so the handle is saved
        // first for the destructor's check. If the service keeps the task, as for the same pair,
        // the same handle is simply listed again.
        if (auto task = TradingLimitServiceTestAccess::task(*service)) tasks.emplace_back("earlier poll", *task);
        service->watch(address, market, force);
    }

    // Runs the main thread until the watch's first outcome is out and its task sleeps.
    bool settle() {
        // Loading being over is not enough: the task must also be asleep on the manual clock. If
        // time were advanced before the sleep was registered, the ten seconds would count from the
        // later moment and the next poll would come late.
        return loop.runUntil([&] { return !service->loading() && clock->pendingSleepers() >= 1; });
    }

    void advance(std::chrono::nanoseconds duration) {
        clock->advance(duration, [this] { loop.poll(); });
    }

    test::StandInMainLoop& loop = test::StandInMainLoop::make();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 1'000.0);
    // Members are destroyed in reverse order, so the venue, whose handler uses this mutex and the
    // scripts, must stay declared after both. Likewise the frames object must precede the service,
    // which was given a pointer to it.
    std::mutex mutex;
    std::map<std::string, HTTPTestReply> scripts;
    HTTPTestServer venue{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    std::shared_ptr<VeltraneAPI> api;
    FrameChanges frames;
    std::unique_ptr<TradingLimitService> service;
    std::vector<ActiveAssetData> updates;
    std::vector<std::pair<std::string, TaskHandle>> tasks;
};

TEST(TradingLimitServiceTests, ReadsAtOnceAndThenEveryTenSeconds) {
    TradingLimitFixture f;
    f.watch(kLimitAddress, perp("BTC"));
    // Loading is expected as soon as watch() returns, before the main loop has run at all.
    EXPECT_TRUE(f.service->loading());
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.service->asset());
    EXPECT_EQ(f.service->asset()->coin, "BTC");
    EXPECT_EQ(f.service->asset()->leverage.value, 10);
    EXPECT_EQ(f.service->updatedAt(), f.clock->wallMilliseconds());
    EXPECT_FALSE(f.service->loading());
    EXPECT_EQ(f.service->error(), std::nullopt);
    EXPECT_EQ(f.requests().size(), 1u);

    // One millisecond short of the interval must bring no second request; the next step completes
    // 9'999 + 1 = 10'000 ms and must bring exactly one.
    f.advance(9'999ms);
    f.loop.poll();
    EXPECT_EQ(f.requests().size(), 1u);
    f.advance(1ms);
    // Waiting for the sleeper as well as the update makes sure the poll has finished its round, so
    // that the state read below is settled.
    ASSERT_TRUE(f.loop.runUntil([&] { return f.updates.size() == 2 && f.clock->pendingSleepers() == 1; }));
    EXPECT_EQ(f.requests().size(), 2u);
    // An unchanged reply still reaches the handler, and the data's time moves on.
    EXPECT_EQ(f.updates[1], f.updates[0]);
    EXPECT_EQ(f.service->updatedAt(), f.clock->wallMilliseconds());
    EXPECT_FALSE(f.service->loading());
}

TEST(TradingLimitServiceTests, BothLetterCasesOfAnAddressShareOneTask) {
    TradingLimitFixture f;
    f.watch(kLimitAddress, perp("BTC"));
    ASSERT_TRUE(f.settle());
    const auto first = TradingLimitServiceTestAccess::task(*f.service);
    // A restarted task would read at once and add a request. The test therefore expects the data
    // to stay, loading to stay off, and just two requests after ten seconds: the first read and
    // one poll.
    f.watch(kAddressLower, perp("BTC"));
    ASSERT_TRUE(first);
    const auto second = TradingLimitServiceTestAccess::task(*f.service);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->isFinished());
    EXPECT_TRUE(f.service->asset());
    EXPECT_FALSE(f.service->loading());

    f.advance(10s);
    ASSERT_TRUE(f.loop.runUntil([&] { return f.updates.size() == 2 && f.clock->pendingSleepers() == 1; }));
    // The task reads with the address as the first watch gave it.
    const std::vector<std::pair<std::string, std::string>> expected = {{kLimitAddress, "BTC"}, {kLimitAddress, "BTC"}};
    EXPECT_EQ(f.requests(), expected);
}

TEST(TradingLimitServiceTests, ForceClearsAndReadsAgainAtOnce) {
    TradingLimitFixture f;
    f.watch(kLimitAddress, perp("BTC"));
    ASSERT_TRUE(f.settle());
    // Address, market and clock are unchanged, so the force flag alone causes the second request;
    // no time is advanced before it is awaited.
    f.watch(kLimitAddress, perp("BTC"), true);
    EXPECT_EQ(f.service->asset(), std::nullopt);
    EXPECT_EQ(f.service->updatedAt(), std::nullopt);
    EXPECT_TRUE(f.service->loading());
    ASSERT_TRUE(f.loop.runUntil([&] { return f.updates.size() == 2; }));
    EXPECT_EQ(f.requests().size(), 2u);
    EXPECT_TRUE(f.service->asset());
    EXPECT_FALSE(f.service->loading());
}

TEST(TradingLimitServiceTests, PairsThatCannotBeWatchedStopTheServiceAndAskNothing) {
    Market spot = perp("@107", 10'107);
    spot.kind = Market::Kind::spot;
    struct Case {
        const char* name;
        std::optional<std::string> address;
        std::optional<Market> market;
    };
    // The malformed addresses are wrong in one respect each. The last of them has 39 digits and a
    // "g", the right length of 40 with one bad character, and substr(2) keeps all 40 good digits
    // behind a wrong prefix.
    const Case cases[] = {
        {"spot market", kLimitAddress, spot},
        {"builder perpetual by coin", kLimitAddress, perp("xyz:GOLD", 110'000)},
        {"builder perpetual by asset id", kLimitAddress, perp("GOLD", 100'000)},
        {"39 hex digits", "0x" + std::string(39, 'a'), perp("BTC")},
        {"41 hex digits", "0x" + std::string(41, 'a'), perp("BTC")},
        {"upper-case 0X", "0X" + kLimitAddress.substr(2), perp("BTC")},
        {"no prefix", "00" + kLimitAddress.substr(2), perp("BTC")},
        {"not hexadecimal", "0x" + std::string(39, 'a') + "g", perp("BTC")},
        {"no address", std::nullopt, perp("BTC")},
        {"no market", kLimitAddress, std::nullopt},
    };
    for (const auto& c : cases) {
        TradingLimitFixture f;
        // A valid watch runs first, so each case shows that an unusable pair clears existing data
        // and ends existing polling, not merely that nothing starts.
        f.watch(kLimitAddress, perp("BTC"));
        ASSERT_TRUE(f.settle()) << c.name;
        f.watch(c.address, c.market);
        EXPECT_EQ(TradingLimitServiceTestAccess::task(*f.service), std::nullopt) << c.name;
        EXPECT_EQ(f.service->asset(), std::nullopt) << c.name;
        EXPECT_EQ(f.service->updatedAt(), std::nullopt) << c.name;
        EXPECT_FALSE(f.service->loading()) << c.name;
        EXPECT_EQ(f.service->error(), std::nullopt) << c.name;
        // Thirty seconds would hold three more polls if the old task were still running; the count
        // must stay at the one request of the first watch.
        f.advance(30s);
        f.loop.poll();
        EXPECT_EQ(f.requests().size(), 1u) << c.name;
    }
}

TEST(TradingLimitServiceTests, SnapshotHandsOutOnlyFreshDataOfTheWatchedPair) {
    TradingLimitFixture f;
    EXPECT_EQ(f.service->snapshot(kLimitAddress, perp("BTC"), f.clock->wallMilliseconds()), std::nullopt);
    f.watch(kLimitAddress, perp("BTC"));
    ASSERT_TRUE(f.settle());
    const std::int64_t at = *f.service->updatedAt();
    struct Case {
        const char* name;
        std::optional<std::string> address;
        std::optional<Market> market;
        std::int64_t now;
        bool data;
    };
    // The time is passed in as an argument, so age is tested without moving the clock or causing a
    // poll. An age of 14'900 ms is accepted and 15'000 ms is not, and a time even 1 ms before the
    // update is refused too.
    const Case cases[] = {
        {"at once", kLimitAddress, perp("BTC"), at, true},
        {"14.9 s later, address in lower case", kAddressLower, perp("BTC"), at + 14'900, true},
        {"15.0 s later", kLimitAddress, perp("BTC"), at + 15'000, false},
        {"before updatedAt", kLimitAddress, perp("BTC"), at - 1, false},
        {"another coin", kLimitAddress, perp("ETH"), at, false},
        {"another address", kOtherLimitAddress, perp("BTC"), at, false},
        {"no address", std::nullopt, perp("BTC"), at, false},
        {"no market", kLimitAddress, std::nullopt, at, false},
    };
    for (const auto& c : cases) {
        const auto snapshot = f.service->snapshot(c.address, c.market, c.now);
        EXPECT_EQ(snapshot.has_value(), c.data) << c.name;
        if (snapshot) {
            EXPECT_EQ(*snapshot, *f.service->asset()) << c.name;
        }
    }
}

TEST(TradingLimitServiceTests, FailuresClearTheDataAndPollingGoesOn) {
    TradingLimitFixture f;
    f.watch(kLimitAddress, perp("BTC"));
    ASSERT_TRUE(f.settle());

    // A reply for another account is no data of this one.
    f.script("BTC", HTTPTestReply::json(limitsJSON(kOtherLimitAddress, "BTC")));
    f.advance(10s);
    // The sleeper shows that the task went back to waiting after the failure. The reply itself was
    // valid JSON with status 200 by default, so it is the account check that fails here.
    ASSERT_TRUE(f.loop.runUntil([&] { return f.service->error().has_value() && f.clock->pendingSleepers() == 1; }));
    EXPECT_EQ(f.service->error(), kMismatch);
    EXPECT_EQ(f.service->asset(), std::nullopt);
    EXPECT_EQ(f.service->updatedAt(), std::nullopt);
    EXPECT_FALSE(f.service->loading());
    // A failed read does not call the handler, so the count stays at the first success.
    EXPECT_EQ(f.updates.size(), 1u);

    // A venue error is shown as its bounded text.
    f.script("BTC", HTTPTestReply::json(std::string(2'000, 'x'), 502));
    f.advance(10s);
    ASSERT_TRUE(f.loop.runUntil([&] { return f.service->error() != kMismatch && f.clock->pendingSleepers() == 1; }));
    // An empty error also differs from kMismatch and would end the wait above, so its presence is
    // asserted before it is dereferenced.
    ASSERT_TRUE(f.service->error());
    EXPECT_TRUE(f.service->error()->starts_with("HTTP 502: xxx")) << *f.service->error();
    EXPECT_TRUE(f.service->error()->ends_with("\u2026"));
    EXPECT_LT(f.service->error()->size(), 600u);

    // The next success clears the error again.
    f.script("BTC", HTTPTestReply::json(limitsJSON(kAddressLower, "BTC", 20)));
    f.advance(10s);
    ASSERT_TRUE(f.loop.runUntil([&] { return f.updates.size() == 2; }));
    EXPECT_EQ(f.service->error(), std::nullopt);
    ASSERT_TRUE(f.service->asset());
    EXPECT_EQ(f.service->asset()->leverage.value, 20);
    EXPECT_EQ(f.requests().size(), 4u);
}

TEST(TradingLimitServiceTests, ARepliedCoinOtherThanTheMarketsFails) {
    TradingLimitFixture f;
    // The script has to be set before the watch, because the first read starts at once.
    f.script("ETH", HTTPTestReply::json(limitsJSON(kLimitAddress, "BTC")));
    f.watch(kLimitAddress, perp("ETH"));
    ASSERT_TRUE(f.loop.runUntil([&] { return f.service->error().has_value(); }));
    EXPECT_EQ(f.service->error(), kMismatch);
    EXPECT_EQ(f.service->asset(), std::nullopt);
    EXPECT_FALSE(f.service->loading());
    EXPECT_TRUE(f.updates.empty());
}

TEST(TradingLimitServiceTests, AReadInFlightWhenItsWatchEndsPublishesNothing) {
    struct Case {
        const char* name;
        // Ends the first watch while its reply is still held back by the venue.
        std::function<void(TradingLimitFixture&)> end;
        std::vector<std::string> published;  // the coins handed to onUpdate
    };
    const Case cases[] = {
        {"stop()", [](TradingLimitFixture& f) { f.service->stop(); }, {}},
        {"another pair watched",
         [](TradingLimitFixture& f) {
             f.watch(kLimitAddress, perp("ETH"));
             EXPECT_TRUE(f.settle());
         },
         {"ETH"}},
    };
    for (const auto& c : cases) {
        TradingLimitFixture f;
        auto hold = std::make_shared<HTTPTestHold>();
        f.script("BTC", HTTPTestReply::held(hold, HTTPTestReply::json(limitsJSON(kLimitAddress, "BTC"))));
        f.watch(kLimitAddress, perp("BTC"));
        f.loop.poll();  // the task sends its request; the venue then holds it
        // Only once the venue holds the request is the read certainly in flight; ending the watch
        // earlier could cancel the task before it asked anything.
        ASSERT_TRUE(hold->waitUntilHeld()) << c.name;
        // Taken before the watch ends, since afterwards the service no longer gives out this task.
        const auto first = TradingLimitServiceTestAccess::task(*f.service);
        ASSERT_TRUE(first) << c.name;
        c.end(f);
        hold->release();
        ASSERT_TRUE(f.loop.runUntil([&] { return first->isFinished(); })) << c.name;
        // One more pass runs main-thread work that may still be queued, so a late publication
        // would show up in the checks below.
        f.loop.poll();

        std::vector<std::string> published;
        for (const auto& update : f.updates) published.push_back(update.coin);
        EXPECT_EQ(published, c.published) << c.name;
        // With nothing published there must be no asset; otherwise it must be that of the last
        // coin published, here ETH and not the released BTC reply.
        EXPECT_EQ(f.service->asset() ? std::optional(f.service->asset()->coin) : std::nullopt,
                  c.published.empty() ? std::nullopt : std::optional(c.published.back()))
            << c.name;
        EXPECT_EQ(f.service->error(), std::nullopt) << c.name;
        EXPECT_FALSE(f.service->loading()) << c.name;
    }
}

} // namespace
} // namespace veltrane

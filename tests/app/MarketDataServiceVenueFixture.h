#pragma once

// The market data service against the venue's stand-ins: a loopback WebSocket server plays the price
// and market streams (through the service's own budgeted market stream sockets, over TLS) and a
// loopback HTTPS server answers the catalog, candle, book and builder-context requests through the real
// venue client. The service runs on a stand-in main thread that the test drives, on a manual clock:
// back-off, refresh ticks and silence pass in virtual time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/MarketDataServiceFixture.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/LoopbackVenueAPI.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/LoopbackMarketStreams.h"
#include "tests/support/StandInMainExecutor.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestPaths.h"
#include "tests/support/WebSocketTestServer.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace veltrane {

// What these tests read and call of the service beyond its public face.
struct MarketDataServiceLoadsTestAccess {
    using S = MarketDataService;
    static void refreshSnapshots(S& s) { s.refreshMarketSnapshots(); }
    static void startPrices(S& s) { s.startPriceStream(); }
    static bool hasPriceTask(const S& s) { return s.priceTask_.has_value(); }
    static boost::uuids::uuid priceGeneration(const S& s);
    static void setChartLoading(S& s, bool loading) { s.candles_.chartLoading_.set(loading); }
    static void setChart(S& s, std::vector<Candle> candles) { s.candles_.chartSeries_.set(CandleChartSeries(std::move(candles))); }
    static void setStreamed(S& s, const Candle& candle) { s.candles_.streamedCandles_.insert_or_assign(candle.t, candle); }
    static void renewSnapshotGeneration(S& s);
    static void setHasOlderCandles(S& s, bool value) { s.candles_.hasOlderCandles_.set(value); }
    static std::optional<TaskHandle> historyTask(const S& s);
    // The running tasks by name.
    static std::vector<std::pair<std::string, TaskHandle>> tasks(const S& s);
};

namespace test {

using namespace std::chrono_literals;

// The service's clock: a manual clock that also counts the sleeps waiting by their length, so a test
// can tell one loop's sleep (the catalog refresh's 5 s) from the others'.
class SleepCountingClock final : public Clock {
public:
    explicit SleepCountingClock(std::shared_ptr<ManualClock> inner) : inner_(std::move(inner)) {}

    std::int64_t wallMilliseconds() const override { return inner_->wallMilliseconds(); }
    double monotonicSeconds() const override { return inner_->monotonicSeconds(); }
    Task<void> sleep(std::chrono::nanoseconds duration) override { return counted(inner_, counts_, duration); }

    std::size_t sleeping(std::chrono::nanoseconds duration) const {
        std::lock_guard lock(counts_->mutex);
        const auto found = counts_->waiting.find(duration);
        return found == counts_->waiting.end() ? 0 : found->second;
    }

private:
    struct Counts {
        mutable std::mutex mutex;
        std::map<std::chrono::nanoseconds, std::size_t> waiting;
    };

    // One sleeper, counted while it waits. (A member type, not a local one in the coroutine below:
    // GCC 12 fails on a local class inside a coroutine.)
    struct Waiting {
        Waiting(std::shared_ptr<Counts> c, std::chrono::nanoseconds d) : counts(std::move(c)), duration(d) {
            std::lock_guard lock(counts->mutex);
            ++counts->waiting[duration];
        }
        ~Waiting() {
            std::lock_guard lock(counts->mutex);
            --counts->waiting[duration];
        }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
        std::shared_ptr<Counts> counts;
        std::chrono::nanoseconds duration;
    };

    static Task<void> counted(std::shared_ptr<ManualClock> inner, std::shared_ptr<Counts> counts,
                              std::chrono::nanoseconds duration) {
        const Waiting waiting(counts, duration);
        auto sleeping = inner->sleep(duration);
        co_await std::move(sleeping);
    }

    std::shared_ptr<ManualClock> inner_;
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

// The catalog replies of the venue: validator perpetuals by name, and spot pairs of the named base
// tokens quoted in USDC (coins "@1", "@2", ... in that order).
inline std::string perpCatalogReply(const std::vector<std::string>& names, int maxLeverage = 10) {
    JSONValue::Array universe;
    JSONValue::Array contexts;
    for (const std::string& name : names) {
        universe.push_back(JSONValue(JSONValue::Object{{"name", JSONValue(name)},
                                                       {"szDecimals", JSONValue(std::int64_t{2})},
                                                       {"maxLeverage", JSONValue(std::int64_t{maxLeverage})}}));
        contexts.push_back(JSONValue::parse(
            R"({"markPx":"10","midPx":"10","prevDayPx":"9","dayNtlVlm":"100","funding":"0","openInterest":"1","oraclePx":"10","premium":"0"})"));
    }
    return JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{{"universe", JSONValue(std::move(universe))}}),
                                      JSONValue(std::move(contexts))})
        .write();
}

inline std::string spotCatalogReply(const std::vector<std::string>& baseTokens) {
    JSONValue::Array tokens{JSONValue::parse(R"({"name":"USDC","szDecimals":8,"weiDecimals":8,"index":0})")};
    JSONValue::Array universe;
    JSONValue::Array contexts;
    for (std::size_t i = 0; i < baseTokens.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i + 1);
        tokens.push_back(JSONValue(JSONValue::Object{{"name", JSONValue(baseTokens[i])},
                                                     {"szDecimals", JSONValue(std::int64_t{2})},
                                                     {"weiDecimals", JSONValue(std::int64_t{8})},
                                                     {"index", JSONValue(index)}}));
        universe.push_back(JSONValue(JSONValue::Object{
            {"tokens", JSONValue(JSONValue::Array{JSONValue(index), JSONValue(std::int64_t{0})})},
            {"name", JSONValue("@" + std::to_string(index))},
            {"index", JSONValue(index)}}));
        contexts.push_back(JSONValue(JSONValue::Object{{"coin", JSONValue("@" + std::to_string(index))},
                                                       {"markPx", JSONValue("1")},
                                                       {"prevDayPx", JSONValue("1")},
                                                       {"dayNtlVlm", JSONValue("1")}}));
    }
    return JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{{"tokens", JSONValue(std::move(tokens))},
                                                                  {"universe", JSONValue(std::move(universe))}}),
                                      JSONValue(std::move(contexts))})
        .write();
}

inline Candle candleAt(std::string coin, Timeframe timeframe, std::int64_t t, std::string close = "10") {
    Candle candle;
    candle.t = t;
    candle.T = t + milliseconds(timeframe) - 1;
    candle.s = std::move(coin);
    candle.i = std::string(rawValue(timeframe));
    candle.o = "10";
    candle.h = "11";
    candle.l = "9";
    candle.c = std::move(close);
    candle.v = "1";
    candle.n = 1;
    return candle;
}

// `count` candles of the market, one bar apart, the first opening at `first`.
inline std::vector<Candle> candleRun(const std::string& coin, Timeframe timeframe, std::int64_t first, int count,
                                     const std::string& close = "10") {
    std::vector<Candle> candles;
    candles.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) candles.push_back(candleAt(coin, timeframe, first + i * milliseconds(timeframe), close));
    return candles;
}

inline std::string candlesReply(const std::vector<Candle>& candles) {
    JSONValue::Array array;
    array.reserve(candles.size());
    for (const Candle& candle : candles) array.push_back(candle.toJSON());
    return JSONValue(std::move(array)).write();
}

// The venue's all-markets context batch: validator contexts in catalog order, marks as given.
inline std::string contextsBatch(const std::vector<std::string>& marks) {
    JSONValue::Array contexts;
    for (const std::string& mark : marks) {
        contexts.push_back(JSONValue(JSONValue::Object{{"markPx", JSONValue(mark)},
                                                       {"prevDayPx", JSONValue("1")},
                                                       {"dayNtlVlm", JSONValue("1")}}));
    }
    return JSONValue(JSONValue::Object{
                         {"channel", JSONValue("allDexsAssetCtxs")},
                         {"data", JSONValue(JSONValue::Object{
                                      {"ctxs", JSONValue(JSONValue::Array{JSONValue(JSONValue::Array{
                                                   JSONValue(""), JSONValue(std::move(contexts))})})}})}})
        .write();
}

inline std::string socketFrame(const std::string& channel, const std::string& dataJSON) {
    return R"({"channel":")" + channel + R"(","data":)" + dataJSON + "}";
}

struct MarketDataVenueFixture {
    using Access = MarketDataServiceLoadsTestAccess;
    using StateAccess = MarketDataServiceTestAccess;

    explicit MarketDataVenueFixture(WebSocketTestServer::Options socketOptions = {}) : socketServer(socketOptions) {
        target->url = socketServer.url();
        venue.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
        budget = MarketStreamBudget::make({}, [clock = clock] { return clock->monotonicSeconds(); });

        api = loopbackVenueAPI(venue, clock);

        MarketDataService::Options options;
        options.main = loop.executor();
        options.clock = serviceClock;
        options.receiptClock = [clock = clock] { return clock->monotonicSeconds(); };
        options.frames = &frames;
        options.api = api;
        service = std::make_unique<MarketDataService>(NetworkEnvironment::mainnet, 20'000, [clock = clock] {
            return clock->monotonicSeconds();
        }, loopbackStreamFactory(target, socketServer.trustAnchorPEM(), budget, heartbeatClock, clock, streams),
        MarketDataService::L4TransportFactory(), std::move(options));
    }

    // Nothing of the test may go on behind it: the service's tasks are asked to stop and run to their
    // end, which also ends the requests and connections they wait for.
    ~MarketDataVenueFixture() {
        const auto running = service ? Access::tasks(*service) : std::vector<std::pair<std::string, TaskHandle>>();
        for (const auto& task : running) task.second.cancel();
        service.reset();
        EXPECT_EQ(runTasksToEnd(loop, running), "") << "still running";
        EXPECT_TRUE(settleLoopbackStreams(*streams, *heartbeatClock, [this] { loop.poll(); }));
    }

    // The venue's info endpoint: a reply queued for the request's type, else the scripted one, else a
    // default (the catalog of BTC and ETH, an empty candle page, a book of the asked coin).
    HTTPTestReply answer(const HTTPTestRequest& request) {
        const JSONValue body = JSONValue::parse(request.body);
        std::string type(body["type"].string().value_or(""));
        if (type == "metaAndAssetCtxs" && body["dex"].string()) type = "builderContext";
        {
            std::lock_guard lock(scriptMutex);
            if (auto queued = once.find(type); queued != once.end() && !queued->second.empty()) {
                HTTPTestReply reply = std::move(queued->second.front());
                queued->second.pop_front();
                return reply;
            }
            if (auto found = scripts.find(type); found != scripts.end()) return found->second;
        }
        if (type == "metaAndAssetCtxs") return HTTPTestReply::json(perpCatalogReply({"BTC", "ETH"}));
        if (type == "spotMetaAndAssetCtxs") return HTTPTestReply::json(spotCatalogReply({}));
        if (type == "perpDexs") return HTTPTestReply::json(readFixture("venue/perpDexs.json"));
        if (type == "allPerpMetas") return HTTPTestReply::json(readFixture("venue/allPerpMetas.json"));
        if (type == "l2Book") {
            const std::string coin(body["coin"].string().value_or(""));
            return HTTPTestReply::json(bookOf(coin, 5).toJSON().write());
        }
        return HTTPTestReply::json("[]");
    }

    // Replies to every request of the type ("builderContext" for a builder market's contexts).
    void script(const std::string& type, HTTPTestReply reply) {
        std::lock_guard lock(scriptMutex);
        scripts[type] = std::move(reply);
    }
    // Replies to the next request of the type only, before any script.
    void scriptOnce(const std::string& type, HTTPTestReply reply) {
        std::lock_guard lock(scriptMutex);
        once[type].push_back(std::move(reply));
    }
    void scriptCatalog(const std::vector<std::string>& perps, const std::vector<std::string>& spots = {}) {
        script("metaAndAssetCtxs", HTTPTestReply::json(perpCatalogReply(perps)));
        script("spotMetaAndAssetCtxs", HTTPTestReply::json(spotCatalogReply(spots)));
    }

    // The bodies of the info requests of the type received so far.
    std::vector<JSONValue> requests(const std::string& type) const {
        std::vector<JSONValue> found;
        for (const auto& request : venue.received()) {
            JSONValue body = JSONValue::parse(request.body);
            std::string kind(body["type"].string().value_or(""));
            if (kind == "metaAndAssetCtxs" && body["dex"].string()) kind = "builderContext";
            if (kind == type) found.push_back(std::move(body));
        }
        return found;
    }

    template <class Done>
    bool runUntil(Done done) {
        return loop.runUntil([&] { return done(); });
    }

    // Runs a task of the service on the main thread to its end.
    bool run(std::function<Task<void>()> work) {
        const TaskHandle handle = TaskHandle::spawn(loop.executor(), std::move(work));
        return runUntil([&] { return handle.isFinished(); });
    }
    bool start(std::optional<std::string> coin, Timeframe timeframe = Timeframe::m15) {
        return run([this, coin, timeframe] { return service->start(coin, timeframe); });
    }
    bool reload(std::optional<std::string> coin) {
        return run([this, coin] { return service->reloadCatalog(coin); });
    }

    // The catalog refresh waits for its next tick.
    bool refreshSleeping() const { return serviceClock->sleeping(5s) == 1; }

    // The service's running task of that name.
    std::optional<TaskHandle> task(const std::string& name) const {
        for (const auto& [named, handle] : Access::tasks(*service)) {
            if (named == name) return handle;
        }
        return std::nullopt;
    }

    // Moves virtual time on, running what wakes on the main thread.
    void advance(std::chrono::nanoseconds duration) {
        clock->advance(duration, [this] { loop.poll(); });
    }
    double now() const { return clock->monotonicSeconds(); }

    // The next connection of the price stream, once both its subscribe frames arrived (their
    // subscriptions in `subscriptions`). Connections of the selected market's streams are set aside.
    std::shared_ptr<WebSocketTestServer::Session> priceSession(std::vector<JSONValue>* subscriptions = nullptr) {
        for (;;) {
            if (!runUntil([&] { return socketServer.connectionCount() > sessionsTaken; })) return nullptr;
            ++sessionsTaken;
            auto session = socketServer.nextSession();
            if (!session) return nullptr;
            const auto first = session->nextText();
            if (!first) return nullptr;
            const JSONValue frame = JSONValue::parse(*first);
            if (frame["subscription"]["type"].string() != std::optional<std::string_view>("allMids")) {
                marketSessions.push_back(session);
                continue;
            }
            const auto second = session->nextText();
            if (!second) return nullptr;
            if (subscriptions) {
                subscriptions->push_back(frame["subscription"]);
                subscriptions->push_back(JSONValue::parse(*second)["subscription"]);
            }
            return session;
        }
    }

    test::StandInMainLoop& loop = test::StandInMainLoop::make();
    // Read by the venue's threads: they outlive the servers.
    std::mutex scriptMutex;
    std::map<std::string, HTTPTestReply> scripts;
    std::map<std::string, std::deque<HTTPTestReply>> once;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 1'000.0);
    std::shared_ptr<SleepCountingClock> serviceClock = std::make_shared<SleepCountingClock>(clock);
    std::shared_ptr<ManualClock> heartbeatClock = std::make_shared<ManualClock>();
    HTTPTestServer venue{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    WebSocketTestServer socketServer;
    std::shared_ptr<LoopbackStreamTarget> target = std::make_shared<LoopbackStreamTarget>();
    std::shared_ptr<LoopbackStreamActivity> streams = std::make_shared<LoopbackStreamActivity>();
    std::shared_ptr<MarketStreamBudget> budget;
    std::shared_ptr<VeltraneAPI> api;
    FrameChanges frames;
    std::size_t sessionsTaken = 0;
    std::vector<std::shared_ptr<WebSocketTestServer::Session>> marketSessions;
    std::unique_ptr<MarketDataService> service;
};

} // namespace test
} // namespace veltrane

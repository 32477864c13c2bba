#pragma once

// The market data service with its real stream loop: a loopback WebSocket server plays the venue, the
// service's stream factory makes budgeted market stream sockets led to it, so its book transport is
// the plain pump (or, with a pool of the test's own, the pooled transport). The service runs on a
// stand-in main thread on a manual clock: back-off, health ticks and silence pass in virtual time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneCore/marketdata/MarketBookPool.h"
#include "VeltraneCore/marketdata/MarketDataPump.h"
#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/app/LoopbackStreamSockets.h"
#include "tests/app/MarketDataServiceFixture.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/StandInMainExecutor.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WebSocketTestServer.h"

namespace veltrane::test {

using namespace std::chrono_literals;

// A venue frame: {"channel": channel, "data": data}.
inline std::string frameOf(const std::string& channel, const JSONValue& data) {
    return JSONValue(JSONValue::Object{{"channel", JSONValue(channel)}, {"data", data}}).write();
}

// An incremental-book snapshot frame ("l2") of bids 99.. and asks 101.. at `time`.
inline std::string incrementalSnapshotFrame(const std::string& coin, std::int64_t time) {
    return R"({"channel":"l2","data":{"s":{"coin":")" + coin + R"(","time":)" + std::to_string(time) +
           R"(,"levels":[[{"px":"99","sz":"1","n":1}],[{"px":"101","sz":"1","n":1}]]}}})";
}

inline std::string tradesFrame(const std::string& coin, std::int64_t time, std::int64_t tid) {
    return R"({"channel":"trades","data":[{"coin":")" + coin + R"(","side":"B","px":"100","sz":"1","time":)" +
           std::to_string(time) + R"(,"tid":)" + std::to_string(tid) + "}]}";
}

struct StreamRig {
    enum class Books { pump, pool };

    // Makes the service's L4 transport factory once the rig's sockets can be made.
    using L4Maker = std::function<MarketDataService::L4TransportFactory(StreamRig&)>;

    // With the pool, `core` makes the cores of its groups (pumps over the rig's sockets when empty).
    explicit StreamRig(L4Maker l4 = {}, Books books = Books::pump, MarketBookPool::CoreFactory core = {})
        : socketServer(WebSocketTestServer::Options{}) {
        sockets.leadTo(socketServer.url());
        budget = MarketStreamBudget::make({}, [clock = clock] { return clock->monotonicSeconds(); });
        MarketDataService::Options options;
        options.main = loop.executor();
        options.clock = clock;
        options.receiptClock = [clock = clock] { return clock->monotonicSeconds(); };
        options.frames = &frames;
        // The chart and book snapshot loads that every restart starts wait on a loopback venue that
        // holds its replies: these tests are about the stream alone.
        venue.setHandler([hold = snapshotReplies](const HTTPTestRequest&) {
            return HTTPTestReply::held(hold, HTTPTestReply::json("[]"));
        });
        HTTPTransportOptions http;
        http.extraTrustAnchorPEM = TestCertificateAuthority::shared().certificatePEM();
        http.clock = std::make_shared<ManualClock>();
        options.api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(http),
                                          VeltraneAPI::Options{venue.url(""), clock});
        MarketDataService::StreamTransportFactory streams;
        if (books == Books::pump) {
            streams = socketFactory();
        } else {
            options.bookPool = MarketBookPool::make(
                {}, [clock = clock] { return clock->monotonicSeconds(); },
                core ? std::move(core)
                     : MarketBookPool::CoreFactory([make = socketFactory(), clock = clock]() -> std::shared_ptr<MarketBookTransport> {
                           return MarketDataPump::make(make(), 256, 8'388'608,
                                                       MarketDataPump::Options{std::nullopt, clock});
                       }));
        }
        service = std::make_unique<MarketDataService>(NetworkEnvironment::mainnet, 20'000, [clock = clock] {
            return clock->monotonicSeconds();
        }, streams, l4 ? l4(*this) : MarketDataService::L4TransportFactory(), std::move(options));
    }

    // Nothing of the test may go on behind it: the stream task is cancelled (the service has no stop),
    // the service goes, and every task and connection attempt is run to its end.
    ~StreamRig() {
        std::vector<TaskHandle> tasks = ownTasks;
        if (service) {
            for (const TaskHandle& task : MarketDataServiceTestAccess::loadTasks(*service)) tasks.push_back(task);
            if (const auto task = MarketDataServiceTestAccess::streamTask(*service)) tasks.push_back(*task);
        }
        for (const TaskHandle& task : tasks) task.cancel();
        service.reset();
        EXPECT_TRUE(runUntil([&] {
            return std::all_of(tasks.begin(), tasks.end(), [](const TaskHandle& task) { return task.isFinished(); });
        }));
        EXPECT_TRUE(settleLoopbackStreams(*sockets.streams, *heartbeatClock, [this] { loop.poll(); }));
    }

    // New market stream sockets on the test budget, led to whichever server `leadTo` named last.
    MarketDataService::StreamTransportFactory socketFactory() {
        return sockets.factory(budget, clock, heartbeatClock, socketServer.trustAnchorPEM());
    }

    void leadTo(const std::string& url) { sockets.leadTo(url); }

    template <class Done>
    bool runUntil(Done done) {
        return loop.runUntil([&] { return done(); });
    }

    void advance(std::chrono::nanoseconds duration) {
        clock->advance(duration, [this] { loop.poll(); });
    }

    double now() const { return clock->monotonicSeconds(); }
    MarketDataService& s() { return *service; }

    // The next connection of `server`, once `count` subscribe frames have arrived on it; their
    // "subscription" objects go to `subscriptions`.
    std::shared_ptr<WebSocketTestServer::Session> subscribedSession(WebSocketTestServer& server,
                                                                    std::size_t& taken,
                                                                    std::vector<JSONValue>* subscriptions = nullptr,
                                                                    int count = 4) {
        if (!runUntil([&] { return server.connectionCount() > taken; })) return nullptr;
        ++taken;
        auto session = server.nextSession();
        if (!session) return nullptr;
        for (int i = 0; i < count; ++i) {
            const auto text = session->nextText();
            if (!text) return nullptr;
            if (subscriptions) subscriptions->push_back(JSONValue::parse(*text)["subscription"]);
        }
        return session;
    }
    std::shared_ptr<WebSocketTestServer::Session> subscribedSession(std::vector<JSONValue>* subscriptions = nullptr) {
        return subscribedSession(socketServer, sessionsTaken, subscriptions);
    }

    // The stream task waits in its back-off (and no health task runs).
    bool backingOff() const { return clock->pendingSleepers() == 1; }

    StandInMainLoop& loop = StandInMainLoop::make();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 1'000.0);
    std::shared_ptr<ManualClock> heartbeatClock = std::make_shared<ManualClock>();
    WebSocketTestServer socketServer;
    HTTPTestServer venue{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    std::shared_ptr<HTTPTestHold> snapshotReplies = std::make_shared<HTTPTestHold>();
    LoopbackSockets sockets;
    std::shared_ptr<MarketStreamBudget> budget;
    FrameChanges frames;
    std::size_t sessionsTaken = 0;
    std::unique_ptr<MarketDataService> service;
    // Tasks of a service the test has released itself, still run to their end here.
    std::vector<TaskHandle> ownTasks;
    Market btc = perpMarket("BTC", 0);
    Market eth = perpMarket("ETH", 1);
};

} // namespace veltrane::test

// What happens when a stream's WebSocket drops, against a real loopback server in virtual time: the
// first retry after the first delay, the growth of the wait and its cap, the fresh start after a
// healthy connection, the refusal's own policy, the silence limit and cancellation.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/ReconnectingStream.h"
#include "VeltraneCore/support/RetryBackoff.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/WebSocketConnection.h"
#include "tests/support/TestPatience.h"
#include "tests/support/WebSocketTestServer.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using test::WebSocketTestServer;
using Retry = ReconnectingStream::Retry;
using Delivery = ReconnectingStream::Delivery;

// What the sink saw, in order, read by the test thread.
class StreamLog {
public:
    void add(std::string event) {
        {
            const std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        changed_.notify_all();
    }
    // Waits until `event` has been seen `times` times in all.
    bool waitFor(const std::string& event, std::size_t times = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, test::kPatience, [&] { return countLocked(event) >= times; });
    }
    std::size_t count(const std::string& event) const {
        const std::lock_guard lock(mutex_);
        return countLocked(event);
    }

private:
    std::size_t countLocked(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events_.begin(), events_.end(), event));
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// A message the test server sends that the sink takes for a refusal (a message over its limit, say).
class LoopbackRefusal final : public std::exception {
public:
    const char* what() const noexcept override { return "refused"; }
};

// A close the sink could not finish.
class LoopbackCloseFailure final : public std::exception {
public:
    const char* what() const noexcept override { return "close failed"; }
};

// Text "healthy" shows the connection works, "refuse" ends it as a refusal, anything else is a
// delivery; an owner that went away ends the stream at the next attempt.
class LoopbackSink final : public ReconnectingStream::Sink {
public:
    LoopbackSink(std::string url, std::shared_ptr<StreamLog> log) : url_(std::move(url)), log_(std::move(log)) {}

    std::atomic<bool> owned{true};
    // The next close fails after it has let the connection go.
    std::atomic<bool> closeFails{false};

    bool attempting() override {
        log_->add("attempt");
        return owned.load();
    }
    Task<void> connect() override {
        auto opening = WebSocketConnection::open(url_);
        connection_ = co_await std::move(opening);
    }
    Task<bool> opened(bool reconnected) override {
        log_->add(reconnected ? "reopened" : "opened");
        co_return true;
    }
    Task<Delivery> receive() override {
        // The stream has taken in the delivery before (its silence count among it).
        log_->add("receiving");
        auto receiving = connection_->receive();
        const Bytes bytes = co_await std::move(receiving);
        const std::string text(bytes.begin(), bytes.end());
        log_->add(text);
        if (text == "refuse") throw LoopbackRefusal();
        co_return text == "healthy" ? Delivery::healthy : Delivery::received;
    }
    Task<Retry> failed(std::exception_ptr failure, bool silenced) override {
        bool refused = false;
        try {
            std::rethrow_exception(failure);
        } catch (const LoopbackRefusal&) {
            refused = true;
        } catch (...) {
        }
        log_->add(silenced ? "silent" : refused ? "refused" : "failed");
        co_return refused ? Retry::refusal : Retry::backOff;
    }
    Task<void> disconnect() override {
        log_->add("closed");
        if (connection_) connection_->close();
        connection_.reset();
        if (closeFails.exchange(false)) throw LoopbackCloseFailure();
        co_return;
    }

private:
    const std::string url_;
    const std::shared_ptr<StreamLog> log_;
    std::optional<WebSocketConnection> connection_;
};

struct StreamWorld {
    explicit StreamWorld(std::optional<ReconnectingStream::Silence> silence = std::nullopt,
                         std::shared_ptr<RetryBackoff> progress = nullptr) {
        WebSocketTestServer::Options serverOptions;
        serverOptions.tls = false;
        server = std::make_unique<WebSocketTestServer>(serverOptions);
        sink = std::make_shared<LoopbackSink>(server->url(), log);
        options.clock = clock;
        options.refusal = {30s, 600s};
        options.silence = silence;
        options.progress = std::move(progress);
        start();
    }
    // A stream over the world's sink (the one before it, if any, has ended).
    void start() { task = ReconnectingStream::start(NetworkRuntime::shared().executor(), sink, options); }
    ~StreamWorld() {
        task.cancel();
        waitUntilFinished();
    }

    bool waitUntilFinished() {
        const auto deadline = std::chrono::steady_clock::now() + test::kPatience;
        while (!task.isFinished()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }

    // The first connection, once the stream has taken it as open.
    std::shared_ptr<WebSocketTestServer::Session> firstSession() {
        auto session = server->nextSession();
        if (!session || !log->waitFor("opened")) {
            ADD_FAILURE() << "no first connection";
            return nullptr;
        }
        return session;
    }

    // The stream sleeps `wait` before its next attempt: not a moment less, not a moment more.
    std::shared_ptr<WebSocketTestServer::Session> nextAfter(std::chrono::nanoseconds wait) {
        const std::size_t connections = server->connectionCount();
        if (!clock->waitForSleepers(1)) {
            ADD_FAILURE() << "no back-off";
            return nullptr;
        }
        clock->advance(wait - 1ms);
        EXPECT_EQ(clock->pendingSleepers(), 1U) << "woke early";
        EXPECT_EQ(server->connectionCount(), connections) << "attempted early";
        clock->advance(1ms);
        return server->nextSession();
    }

    const std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    const std::shared_ptr<StreamLog> log = std::make_shared<StreamLog>();
    std::unique_ptr<WebSocketTestServer> server;
    std::shared_ptr<LoopbackSink> sink;
    ReconnectingStream::Options options;
    TaskHandle task;
};

// What the server does with one connection.
enum class Ending {
    drop,          // closes the TCP connection at once
    healthyDrop,   // sends a healthy delivery, then drops
    refuse,        // sends what the sink refuses
    healthyRefuse, // a healthy delivery, then what the sink refuses
};

void endConnection(StreamWorld& world, WebSocketTestServer::Session& session, Ending ending) {
    if (ending == Ending::healthyDrop || ending == Ending::healthyRefuse) {
        const std::size_t before = world.log->count("healthy");
        session.sendText("healthy");
        ASSERT_TRUE(world.log->waitFor("healthy", before + 1));
    }
    if (ending == Ending::drop || ending == Ending::healthyDrop) {
        session.dropConnection();
    } else {
        session.sendText("refuse");
    }
}

struct EndingsCase {
    const char* name;
    std::vector<Ending> connections;
    // The wait after each connection but the last, and how the sink took its end.
    std::vector<std::chrono::nanoseconds> waits;
    std::vector<std::string> failures;
};

void runEndings(const EndingsCase& c) {
    SCOPED_TRACE(c.name);
    StreamWorld world;
    auto session = world.firstSession();
    ASSERT_TRUE(session);
    for (std::size_t i = 0; i < c.connections.size(); ++i) {
        endConnection(world, *session, c.connections[i]);
        if (i + 1 == c.connections.size()) break;
        const auto seen = std::count(c.failures.begin(), c.failures.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                     c.failures[i]);
        ASSERT_TRUE(world.log->waitFor(c.failures[i], static_cast<std::size_t>(seen)));
        session = world.nextAfter(c.waits[i]);
        ASSERT_TRUE(session);
        ASSERT_TRUE(world.log->waitFor("reopened", i + 1));
    }
    EXPECT_EQ(world.log->count("attempt"), c.connections.size());
}

TEST(ReconnectingStream, EachEndingWaitsByItsPolicyBeforeTheNextAttempt) {
    using E = Ending;
    const EndingsCase cases[] = {
        {"a drop is retried after the first delay", {E::drop, E::drop}, {1s}, {"failed"}},
        {"each failure doubles the wait up to the longest",
         {E::drop, E::drop, E::drop, E::drop, E::drop, E::drop, E::drop, E::drop},
         {1s, 2s, 4s, 8s, 16s, 30s, 30s},
         {"failed", "failed", "failed", "failed", "failed", "failed", "failed"}},
        {"a healthy connection starts again from the first delay",
         {E::drop, E::drop, E::drop, E::healthyDrop, E::drop, E::drop},
         {1s, 2s, 4s, 1s, 2s},
         {"failed", "failed", "failed", "failed", "failed"}},
        {"a refusal waits by its own policy and leaves the other where it was",
         {E::drop, E::drop, E::refuse, E::refuse, E::drop, E::drop},
         {1s, 2s, 30s, 60s, 4s},
         {"failed", "failed", "refused", "refused", "failed"}},
        {"a healthy delivery before a refusal does not shorten the refusal's wait",
         {E::healthyRefuse, E::healthyRefuse, E::healthyDrop, E::drop},
         {30s, 60s, 1s},
         {"refused", "refused", "failed"}},
    };
    for (const EndingsCase& c : cases) runEndings(c);
}

TEST(ReconnectingStream, TheSilenceLimitClosesAQuietConnectionAndADeliveryPutsItOff) {
    StreamWorld world(ReconnectingStream::Silence{15s, 1s});
    auto session = world.firstSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(world.clock->waitForSleepers(1));

    // Quiet for the limit itself: still open; a delivery then starts the count again.
    world.clock->advance(15s);
    session->sendText("news");
    ASSERT_TRUE(world.log->waitFor("receiving", 2));
    world.clock->advance(15s);
    EXPECT_EQ(world.log->count("silent"), 0U);
    EXPECT_FALSE(session->waitUntilDisconnected(0ms));

    // A moment more: closed, and the failure says why; the next attempt follows after the first delay.
    world.clock->advance(1s);
    EXPECT_TRUE(session->waitUntilDisconnected());
    ASSERT_TRUE(world.log->waitFor("silent"));
    EXPECT_EQ(world.log->count("failed"), 0U);
    auto again = world.nextAfter(1s);
    ASSERT_TRUE(again);
    ASSERT_TRUE(world.log->waitFor("reopened"));
}

// An owner that ends a stream in the middle of its wait, to try at once, keeps the policy's progress.
TEST(ReconnectingStream, AStreamGivenTheProgressOfTheOneBeforeGoesOnFromItsWait) {
    StreamWorld world(std::nullopt, std::make_shared<RetryBackoff>());
    auto session = world.firstSession();
    ASSERT_TRUE(session);
    session->dropConnection();
    ASSERT_TRUE(world.log->waitFor("failed"));
    session = world.nextAfter(1s);
    ASSERT_TRUE(session);
    session->dropConnection();
    ASSERT_TRUE(world.log->waitFor("failed", 2));
    ASSERT_TRUE(world.clock->waitForSleepers(1));

    // Two seconds to wait: the owner starts another stream, which tries at once.
    world.task.cancel();
    ASSERT_TRUE(world.waitUntilFinished());
    ASSERT_TRUE(world.clock->waitForNoSleepers());
    world.start();
    session = world.server->nextSession();
    ASSERT_TRUE(session);
    ASSERT_TRUE(world.log->waitFor("opened", 2));
    session->dropConnection();
    ASSERT_TRUE(world.log->waitFor("failed", 3));
    session = world.nextAfter(4s);
    ASSERT_TRUE(session);
}

TEST(ReconnectingStream, AFailedCloseOfADroppedConnectionStillLeadsToTheNextAttempt) {
    StreamWorld world;
    auto session = world.firstSession();
    ASSERT_TRUE(session);
    world.sink->closeFails = true;
    session->dropConnection();
    ASSERT_TRUE(world.log->waitFor("failed"));
    ASSERT_TRUE(world.log->waitFor("closed"));
    session = world.nextAfter(1s);
    ASSERT_TRUE(session);
    ASSERT_TRUE(world.log->waitFor("reopened"));
}

TEST(ReconnectingStream, CancellationEndsAtOnceWithNoFurtherAttempt) {
    enum class When { connected, waitingToRetry, ownerGone };
    const struct {
        const char* name;
        When when;
    } cases[] = {
        {"while connected", When::connected},
        {"while waiting to retry", When::waitingToRetry},
        {"by the owner going away", When::ownerGone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamWorld world;
        auto session = world.firstSession();
        ASSERT_TRUE(session);
        switch (c.when) {
        case When::connected:
            world.task.cancel();
            break;
        case When::waitingToRetry:
            session->dropConnection();
            ASSERT_TRUE(world.log->waitFor("failed"));
            ASSERT_TRUE(world.clock->waitForSleepers(1));
            world.task.cancel();
            break;
        case When::ownerGone:
            world.sink->owned = false;
            session->dropConnection();
            ASSERT_TRUE(world.log->waitFor("failed"));
            ASSERT_TRUE(world.clock->waitForSleepers(1));
            world.clock->advance(1s);
            break;
        }
        ASSERT_TRUE(world.waitUntilFinished());
        EXPECT_TRUE(session->waitUntilDisconnected());
        EXPECT_TRUE(world.clock->waitForNoSleepers());
        world.clock->advance(10min);
        EXPECT_EQ(world.server->connectionCount(), 1U);
        EXPECT_EQ(world.log->count("reopened"), 0U);
        EXPECT_EQ(world.log->count("failed"), c.when == When::connected ? 0U : 1U);
        // Closed by the stream itself, whoever else still holds the connection.
        EXPECT_GE(world.log->count("closed"), 1U);
    }
}

} // namespace
} // namespace veltrane

#pragma once

// The account service against the venue's stand-ins: a loopback WebSocket server plays the account
// channels (over TLS, through the service's own budgeted market stream socket) and a loopback HTTPS
// server answers the info requests. The service runs on a stand-in main thread that the test drives,
// on a manual clock: back-off, refresh intervals, freshness and silence pass in virtual time.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "tests/account/AccountStreamFixtures.h"
#include "tests/support/LoopbackVenueAPI.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/LoopbackMarketStreams.h"
#include "tests/support/StandInMainExecutor.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WebSocketTestServer.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace veltrane {

// What the tests read and call of the service beyond its public face.
struct AccountServiceTestAccess {
    static void setConnection(AccountService& s, ConnectionState state) { s.connection_.set(state); }
    static void refuseMessage(AccountService& s) { s.messageWasRefused(); }
    static void setState(AccountService& s, std::optional<AccountState> state, bool positionDataFresh) {
        s.state_.set(std::move(state));
        s.positionDataFresh_.set(positionDataFresh);
    }
    // The watched account and its open orders as the account stream would have published them.
    static void setWatched(AccountService& s, std::optional<std::string> address, std::vector<OpenOrder> orders) {
        s.address_.set(std::move(address));
        s.orders_.set(SharedList<OpenOrder>(std::move(orders)));
    }
    static bool dirty(const AccountService& s) { return s.dirty_; }
    static const AccountStream* stream(const AccountService& s) { return s.stream_ ? &*s.stream_ : nullptr; }
    static const AccountService::OrderDisplayDetailsMap& pendingDetails(const AccountService& s) {
        return s.pendingOrderDisplayDetails_;
    }
    static const std::unordered_set<std::int64_t>& ordersWantingDetails(const AccountService& s) {
        return s.ordersWantingDetails_;
    }
    static void mergeDetails(AccountService& s, const std::vector<JSONValue>& entries, bool allowPartialFills) {
        s.mergeOpenOrderDisplayDetails(entries, allowPartialFills);
    }
    static void refreshFees(AccountService& s) { s.refreshFees(*s.address(), s.generation_); }
    static bool feesRunning(const AccountService& s) { return s.feesTask_.has_value(); }
    static bool detailsRunning(const AccountService& s) { return s.detailsTask_.has_value(); }
    static std::optional<TaskHandle> refreshTask(const AccountService& s) { return s.refreshTask_; }
    // The running tasks by name: stream, refresh, fees, details.
    static std::vector<std::pair<std::string, TaskHandle>> tasks(const AccountService& s) {
        std::vector<std::pair<std::string, TaskHandle>> running;
        const std::pair<const char*, const std::optional<TaskHandle>*> all[] = {
            {"stream", &s.streamTask_}, {"refresh", &s.refreshTask_}, {"fees", &s.feesTask_}, {"details", &s.detailsTask_}};
        for (const auto& [name, task] : all) {
            if (*task) running.emplace_back(name, **task);
        }
        return running;
    }
    static std::optional<double> lastMessage(const AccountService& s) { return s.lastMessage_; }
    static bool hasSummaryInput(const AccountService& s) { return s.summaryInput_.has_value(); }
    static void forgetReadout(AccountService& s) { s.unifiedReadout_.set(std::nullopt); }
    static void setPositionFunding(AccountService& s, AccountService::PositionFundingMap funding) {
        s.positionFunding_.set(std::move(funding));
    }
    static void setBalances(AccountService& s, JSONValue spot, std::optional<std::string> abstraction) {
        s.balances_.set(std::move(spot));
        s.abstraction_.set(std::move(abstraction));
    }
    static void setOrderDetails(AccountService& s, AccountService::OrderDisplayDetailsMap details) {
        s.orderDisplayDetails_.set(std::move(details));
    }
};

namespace test {

using namespace std::chrono_literals;
using veltrane::accounttest::kWatched;
using veltrane::accounttest::kWatchedLower;

inline const std::string kOtherAddress = "0x2222222222222222222222222222222222222222";
inline const std::string kFeesReply =
    R"({"userAddRate":"0.00015","userCrossRate":"0.00045","userSpotAddRate":"0.0004","userSpotCrossRate":"0.0007","activeReferralDiscount":"0"})";

// A socket message as the venue writes it.
inline std::string wire(const SocketMessage& message) {
    JSONValue::Object members{{"channel", JSONValue(message.channel)}};
    if (message.data) members.emplace_back("data", *message.data);
    return JSONValue(std::move(members)).write();
}

// The snapshots after which the account stream is ready: clearinghouse, open orders, spot state.
inline std::vector<SocketMessage> readySnapshots(std::int64_t time = 10) {
    using namespace veltrane::accounttest;
    return {clearinghouse(stateJSON(time, {{"BTC", "0.5"}})), openOrders({}),
            spotState({balanceEntry(0, "USDC", "100")})};
}

struct AccountServiceFixture {
    using Target = LoopbackStreamTarget;

    explicit AccountServiceFixture(WebSocketTestServer::Options socketOptions = {}) : socketServer(socketOptions) {
        target->url = socketServer.url();
        venue.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
        budget = MarketStreamBudget::make({}, [clock = clock] { return clock->monotonicSeconds(); });

        api = loopbackVenueAPI(venue, clock);

        AccountService::Options options;
        options.main = loop.executor();
        options.clock = clock;
        options.receiptClock = [clock = clock] { return clock->monotonicSeconds(); };
        options.frames = &frames;
        service = std::make_unique<AccountService>(api, transportFactory(), options);
    }

    // Nothing of the test may go on behind it: the service's tasks are run to their end (each ends at
    // once when its service is gone), which also ends the requests and connections they wait for.
    ~AccountServiceFixture() {
        const auto running = AccountServiceTestAccess::tasks(*service);
        service.reset();
        EXPECT_EQ(runTasksToEnd(loop, running), "") << "still running";
        EXPECT_TRUE(releaseLoopbackSockets(*streams, [this] { loop.poll(); }));
        loop.poll();
    }

    // New market stream sockets on the test budget, led to whichever server `target` names, opening
    // their connections with the account connection's own settings.
    AccountService::TransportFactory transportFactory() {
        return [make = loopbackStreamFactory(target, socketServer.trustAnchorPEM(), budget, heartbeatClock, clock,
                                             streams, AccountService::connectionOptions()),
                this]() -> std::shared_ptr<MarketStreamTransport> {
            ++transportsMade;
            return make();
        };
    }

    // The venue's info endpoint: the scripted reply of the request's type, or a default.
    HTTPTestReply answer(const HTTPTestRequest& request) {
        const JSONValue body = JSONValue::parse(request.body);
        const std::string type(body["type"].string().value_or(""));
        const std::string user(body["user"].string().value_or(""));
        {
            std::lock_guard lock(scriptMutex);
            if (auto found = scripts.find(user + "/" + type); found != scripts.end()) return found->second;
            if (auto found = scripts.find(type); found != scripts.end()) return found->second;
        }
        if (type == "clearinghouseState") return HTTPTestReply::json(veltrane::accounttest::stateJSON(0).write());
        if (type == "spotClearinghouseState") return HTTPTestReply::json(R"({"balances":[]})");
        if (type == "userAbstraction") return HTTPTestReply::json(R"("default")");
        if (type == "userFees") return HTTPTestReply::json(kFeesReply);
        return HTTPTestReply::json("[]");
    }

    // Replies to every request of the type (for one user only, when given).
    void script(const std::string& type, HTTPTestReply reply, const std::string& user = "") {
        std::lock_guard lock(scriptMutex);
        scripts[user.empty() ? type : user + "/" + type] = std::move(reply);
    }

    // Info requests of the type received so far.
    std::size_t requests(const std::string& type) const {
        std::size_t count = 0;
        for (const auto& request : venue.received()) {
            const JSONValue body = JSONValue::parse(request.body);
            if (body["type"].string() == std::optional<std::string_view>(type)) ++count;
        }
        return count;
    }

    // Runs the main thread until `done()` holds.
    template <class Done>
    bool runUntil(Done done) {
        return loop.runUntil([&] { return done(); });
    }

    // Moves virtual time on, running what wakes on the main thread.
    void advance(std::chrono::nanoseconds duration) {
        clock->advance(duration, [this] { loop.poll(); });
    }

    double now() const { return clock->monotonicSeconds(); }

    // The connection the watch opened, once its nine subscribe frames have arrived.
    std::shared_ptr<WebSocketTestServer::Session> subscribedSession(std::vector<JSONValue>* frames = nullptr) {
        // The stream loop starts on the main thread; the connection then goes on in the network threads.
        if (!runUntil([&] { return socketServer.connectionCount() > sessionsTaken; })) return nullptr;
        ++sessionsTaken;
        auto session = socketServer.nextSession();
        if (!session) return nullptr;
        for (int i = 0; i < 9; ++i) {
            const auto text = session->nextText();
            if (!text) return nullptr;
            if (frames) frames->push_back(JSONValue::parse(*text));
        }
        return session;
    }

    // Watches the address and waits until its connection is subscribed and its first baseline pass
    // (and fee fetch) has ended.
    std::shared_ptr<WebSocketTestServer::Session> watchAndSettle(const std::string& address = kWatched) {
        const std::size_t passes = requests("userAbstraction");
        service->watch(address, AccountWatchSource::manual);
        auto session = subscribedSession();
        EXPECT_TRUE(session);
        EXPECT_TRUE(runUntil([&] { return requests("userAbstraction") > passes && restingBetweenPasses(); }));
        return session;
    }

    // The refresh loop sleeps and no fee fetch runs.
    bool restingBetweenPasses() const {
        return clock->pendingSleepers() >= 1 && !AccountServiceTestAccess::feesRunning(*service) &&
               !service->loading();
    }

    // Sends the snapshots that make the stream ready and waits until the service is live.
    bool makeLive(WebSocketTestServer::Session& session, std::int64_t time = 10) {
        for (const auto& message : readySnapshots(time)) session.sendText(wire(message));
        return runUntil([&] { return service->connection() == ConnectionState::live; });
    }

    test::StandInMainLoop& loop = test::StandInMainLoop::make();
    // Read by the venue's threads: they outlive the servers.
    std::mutex scriptMutex;
    std::map<std::string, HTTPTestReply> scripts;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 1'000.0);
    std::shared_ptr<ManualClock> heartbeatClock = std::make_shared<ManualClock>();
    HTTPTestServer venue{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    WebSocketTestServer socketServer;
    std::shared_ptr<Target> target = std::make_shared<Target>();
    std::shared_ptr<LoopbackStreamActivity> streams = std::make_shared<LoopbackStreamActivity>();
    std::shared_ptr<MarketStreamBudget> budget;
    std::shared_ptr<VeltraneAPI> api;
    FrameChanges frames;
    int transportsMade = 0;
    std::size_t sessionsTaken = 0;
    std::unique_ptr<AccountService> service;
};

} // namespace test
} // namespace veltrane

/*
 * Carries a workspace, alone or under its controller, from its parameters to an orderly end within
 * one test. A test sets the flags and stored preferences, calls build() or buildController(), then
 * advances everything with run(), start() and runUntil(), because tasks progress only while the
 * loop is driven. WorkspaceTestAccess puts the workspace straight into states that would otherwise
 * take many steps. The destructor collects the outstanding tasks, destroys the workspace and
 * drives the loop until tasks and streams have ended.
 */
#pragma once

// The workspace against the venue's stand-ins: a loopback HTTPS server answers the venue client and a
// loopback WebSocket server plays every stream (price, selected market, account) through budgeted
// market stream sockets. The workspace runs on a stand-in main thread that the test drives, on a
// manual clock; frames are published by hand on a frame clock without a display, and sleep and lock
// come from a monitor on no bus, whose signals the test emits.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/AccountServiceFixture.h"
#include "tests/app/MarketDataServiceVenueFixture.h"
#include "tests/app/WorkspaceFakes.h"
#include "tests/app/WorkspaceStandIns.h"
#include "tests/support/LoopbackVenueAPI.h"
#include "tests/support/LoopbackMarketStreams.h"
#include "VeltraneApp/design/DataFrameClock.h"
#include "VeltraneApp/platform/SessionLockMonitor.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneApp/workspace/TradingLimitService.h"
#include "VeltraneApp/workspace/FundingCommands.h"
#include "VeltraneApp/workspace/MarginCommands.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/workspace/WorkspaceController.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"
#include "VeltraneCore/wallet/ActionNonce.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"

namespace veltrane {

// Writes the fields of the draft, the placement and the router directly instead of going through
// their public operations. A test can thus create a combination of values on its own, but must set
// every field the command under test reads.
struct WorkspaceTestAccess {
    using W = Workspace;
    // Copies the handles out, so they can still be waited for once the workspace that started them
    // is destroyed. Each carries the same label.
    static std::vector<std::pair<std::string, TaskHandle>> tasks(const W& w) {
        std::vector<std::pair<std::string, TaskHandle>> running;
        for (const auto& task : w.tasks_) running.emplace_back("workspace", *task);
        return running;
    }
    static void setSide(W& w, OrderSide side) { w.draft_.side_.set(side); }
    static void setKind(W& w, OrderKind kind) { w.draft_.kind_.set(kind); }
    static void setPrice(W& w, std::string price) { w.draft_.price_.set(std::move(price)); }
    static void setTrigger(W& w, std::string trigger) { w.draft_.trigger_.set(std::move(trigger)); }
    static void setSize(W& w, std::string size) { w.draft_.size_.set(std::move(size)); }
    static void setPositionGuard(W& w, PositionIntentGuard guard) { w.draft_.positionGuard_.set(std::move(guard)); }
    static void setModifyOID(W& w, std::uint64_t oid) { w.draft_.modifyOID_.set(oid); }
    // Sets the previewed order together with the address it was previewed for, so a test cannot
    // leave one of them from an earlier preview.
    static void setPreview(W& w, OrderIntent intent, std::string address) {
        w.placement_.preview_.set(std::move(intent));
        w.placement_.previewAddress_.set(std::move(address));
    }
    static void setCancelReview(W& w, OpenOrder order) { w.router_.setCancelReview(std::move(order)); }
    static void setProtectionSizing(W& w, ProtectionSizing sizing) { w.draft_.protectionSizing_.set(sizing); }
    static void setPlacingOrder(W& w, bool placing) { w.placement_.placingOrder_.set(placing); }
    static void setOverlay(W& w, std::optional<Overlay> overlay) { w.router_.setOverlay(overlay); }
    // The draft's validated order as the placement makes it: the workspace's market data and account,
    // at the workspace's receipt clock.
    static OrderIntent makeOrderIntent(const W& w) {
        return w.draft_.makeOrderIntent(w.market_->directory(), w.market_->status(), *w.account_, w.receiptClock_());
    }
    // A funding service of the test's own in place of the stand-in the workspace built.
    // The one wallet-services record is rebuilt in place, so whoever holds it reads the new service.
    static void replaceFunds(W& w, std::unique_ptr<WorkspaceFunding> funds) {
        // The service is replaced before the record is made again; the other way round, the record
        // would be built from the old service.
        w.funds_ = std::move(funds);
        w.walletServices_.emplace(w.makeWalletServices());
    }
    // An order executor of the test's own, which may outlive the workspace.
    static void replaceOrderExecutor(W& w, std::shared_ptr<OrderExecuting> executor) {
        w.orderExecutor_ = std::move(executor);
    }
};

namespace test {

// A trading session the test switches on and off; it counts what the workspace asks of it.
struct RecordingSession final : WorkspaceTradingSession {
    // Becomes false through suspend() only. end(), walletChanged() and resume() are recorded but
    // leave it, so a test that wants the session to be active or over sets it here.
    bool isActive = false;
    bool isBusy = false;
    bool canCancel = true;
    bool cancelResult = true;
    std::vector<std::string> calls;
    int resumes = 0;
    int unlocks = 0;

    void refreshSavedAuthorizations() override { calls.emplace_back("refreshSavedAuthorizations"); }
    void loadDuration() override { calls.emplace_back("loadDuration"); }
    bool active() const override { return isActive; }
    bool busy() const override { return isBusy; }
    bool canCancelApproval() const override { return canCancel; }
    void suspend() override {
        calls.emplace_back("suspend");
        isActive = false;
    }
    Task<void> deviceDidUnlock() override {
        // Unlocks and resumes are counted apart and do not appear in `calls`, so a check of the
        // whole `calls` list is not affected by them.
        ++unlocks;
        co_return;
    }
    void walletChanged() override { calls.emplace_back("walletChanged"); }
    void end() override { calls.emplace_back("end"); }
    Task<bool> resume(bool) override {
        ++resumes;
        co_return false;
    }
    void tick(std::uint64_t) override {}
    bool cancelPendingApproval() override {
        calls.emplace_back("cancelPendingApproval");
        return cancelResult;
    }
};

// A wallet the test connects and disconnects.
struct RecordingWallet final : WorkspaceWallet {
    // Assigning this directly changes the connection silently; connect() also tells the workspace
    // through the connection handler.
    std::optional<WalletConnection> current;
    std::string walletName = "Test wallet";
    std::vector<std::string> calls;
    // What was wired when the workspace configured the accounts.
    bool connectionHandlerAtConfigure = false;
    bool watchHandlerAtConfigure = false;

    const std::optional<WalletConnection>& connection() const override { return current; }
    const std::optional<std::string>& selectedAccountAddress() const override { return selected; }
    const std::string& name() const override { return walletName; }
    const std::optional<std::string>& error() const override { return walletError; }
    void disconnect() override {
        calls.emplace_back("disconnect");
        // Goes through connect(), so the handler hears of a disconnection with the old connection
        // and an empty new one.
        connect(std::nullopt);
    }
    bool connecting() const override { return isConnecting; }
    bool verifyingOwnership() const override { return isVerifying; }
    const std::optional<boost::uuids::uuid>& pairingWalletID() const override { return pairing; }
    void configureAccounts(NetworkEnvironment) override {
        calls.emplace_back("configureAccounts");
        // Taken at the moment of the call, so a test can tell that the handlers were set before
        // the accounts were configured and not merely some time later.
        connectionHandlerAtConfigure = static_cast<bool>(onConnectionChange);
        watchHandlerAtConfigure = static_cast<bool>(onWatchAccount);
    }
    Task<void> restoreSavedWallets(NetworkEnvironment, std::optional<std::string>) override {
        calls.emplace_back("restoreSavedWallets");
        co_return;
    }
    Task<void> resumeSavedDashboard(RememberedDashboard) override { co_return; }
    void clearAuthentication() override { calls.emplace_back("clearAuthentication"); }
    void tick() override {}
    void removeWallet(const boost::uuids::uuid& id, bool preserveSession) override {
        removed.emplace_back(id, preserveSession);
        // An empty `pairing` equals no id, so removing a wallet ends the pairing only when it is
        // that very wallet being paired.
        if (pairing == id) pairing.reset();
    }
    bool addWatchOnlyAccount(std::string_view address, NetworkEnvironment) override {
        // Recorded whatever `watchOnlyResult` says, so a refused address is listed too.
        watchOnlyAdded.emplace_back(address);
        return watchOnlyResult;
    }
    // Takes the connection by value, so the coroutine has its own copy, and compares it with what
    // is connected when the body runs rather than when the caller obtained it.
    Task<void> validateConnection(WalletConnection connection) override {
        connection.requireCurrent(current);
        co_return;
    }
    std::uint64_t lastActionNonce() const override { return nonce.last(); }
    std::uint64_t advanceActionNonce(std::int64_t start) override { return nonce.next(start); }

    void connect(std::optional<WalletConnection> connection) {
        // Copied before the change and reported after it: going from A to B, the handler gets A
        // and B while connection() already returns B. The handler is called even if both are
        // equal, and not at all if none is set.
        const auto previous = current;
        current = std::move(connection);
        if (onConnectionChange) onConnectionChange(previous, current);
    }

    std::optional<boost::uuids::uuid> pairing;
    std::optional<std::string> selected;
    std::optional<std::string> walletError;
    bool isConnecting = false;
    bool isVerifying = false;
    std::vector<std::pair<boost::uuids::uuid, bool>> removed;
    std::vector<std::string> watchOnlyAdded;
    bool watchOnlyResult = false;
    ActionNonce nonce;
};

// Draws a new random UUID on each call, so two connections made for one address are not
// interchangeable. A test that needs the same connection twice must keep the returned value.
inline WalletConnection connectionOf(const std::string& address) {
    return WalletConnection::make(address, 42161, randomUUID());
}

struct WorkspaceFixture {
    // Runs after all the members below have been initialised, which is why it can use the servers
    // and clocks. The venue handler captures `this`, so the fixture must stay at its address while
    // the server answers.
    WorkspaceFixture() {
        target->url = socketServer.url();
        venue.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
        budget = MarketStreamBudget::make({}, [clock = clock] { return clock->monotonicSeconds(); });
        api = loopbackVenueAPI(venue, clock);
    }

    ~WorkspaceFixture() {
        // With nothing built, workspace() would dereference a null controller, and there are no
        // tasks to wait for.
        if (!built()) return;
        Workspace& w = workspace();
        // All handles are gathered while the workspace still exists, since `w` dangles after the
        // resets below. Only the market data loads are cancelled by hand; the account, workspace
        // and start tasks are just added to the list.
        auto running = MarketDataServiceLoadsTestAccess::tasks(w.market());
        for (const auto& task : running) task.second.cancel();
        for (auto& task : AccountServiceTestAccess::tasks(w.account())) running.push_back(task);
        for (auto& task : WorkspaceTestAccess::tasks(w)) running.push_back(task);
        if (controller) running.emplace_back("start", controller->startTask());
        // Destroyed here and not with the members, because the loop has to be driven afterwards
        // for the collected tasks to finish.
        controller.reset();
        owned.reset();
        EXPECT_EQ(runTasksToEnd(loop, running), "") << "still running";
        // Sockets can outlast the tasks that opened them, so the loop is polled until the streams
        // have settled too; a stream that does not settle fails the test.
        EXPECT_TRUE(settleLoopbackStreams(*streams, *heartbeatClock, [this] { loop.poll(); }));
    }

    // Chooses the reply by the "type" of the request body. A body without a type, or with one not
    // listed here, gets an empty JSON array.
    HTTPTestReply answer(const HTTPTestRequest& request) {
        const JSONValue body = JSONValue::parse(request.body);
        const std::string type(body["type"].string().value_or(""));
        // Only a request that names no "dex" gets the BTC and ETH catalog; one that does falls
        // through to the empty array, so those two coins are listed once.
        if (type == "metaAndAssetCtxs" && !body["dex"].string()) return HTTPTestReply::json(perpCatalogReply({"BTC", "ETH"}));
        if (type == "spotMetaAndAssetCtxs") return HTTPTestReply::json(spotCatalogReply({}));
        if (type == "l2Book") {
            // The book echoes the requested coin, so any coin can be selected without adding a
            // reply for it.
            const std::string coin(body["coin"].string().value_or(""));
            return HTTPTestReply::json(bookOf(coin, 5).toJSON().write());
        }
        return HTTPTestReply::json("[]");
    }

    // The platform of the tests: loopback venue, manual clocks, hand-driven frames, no bus.
    WorkspaceParameters parameters() {
        WorkspaceParameters p;
        // The flags are read here, during the build; changing them later has no effect on a
        // workspace that exists.
        if (withFakes) fakes.install(p, frames);
        if (realAgent) {
            // Empties the slot install() has just filled, which destroys that fake, so the pointer
            // to it is cleared as well.
            p.agentService.reset();
            fakes.agent = nullptr;
        }
        p.api = api;
        p.main = loop.executor();
        p.clock = clock;
        p.receiptClock = [clock = clock] { return clock->monotonicSeconds(); };
        p.frameChanges = &frames;
        p.frames = std::make_unique<DataFrameClock>(std::make_unique<HandDrivenDisplay>(), clock);
        // Shared with the fixture, so a test can emit its signals after the workspace has taken
        // it.
        p.lockMonitor = lockMonitor;
        p.marketDataCredentials = std::make_shared<NoTokens>();
        // Heartbeats get their own clock: moving `clock` forward for the workspace does not
        // advance heartbeat time, and the reverse.
        p.streamTransportFactory =
            loopbackStreamFactory(target, socketServer.trustAnchorPEM(), budget, heartbeatClock, clock, streams);
        auto sessionService = std::make_unique<RecordingSession>();
        // Taken before the move, as with the wallet below. Both point into the workspace and
        // dangle once it is destroyed.
        session = sessionService.get();
        p.sessionService = std::move(sessionService);
        auto walletService = std::make_unique<RecordingWallet>();
        wallet = walletService.get();
        p.walletService = std::move(walletService);
        return p;
    }

    // The reference is valid until the fixture ends or build() is called again, which replaces the
    // workspace.
    Workspace& build() {
        owned = std::make_unique<Workspace>(preferences, parameters());
        return *owned;
    }
    Workspace& buildController() {
        controller = std::make_unique<WorkspaceController>(preferences, nullptr, nullptr, parameters());
        return controller->workspace();
    }
    bool built() const { return owned || controller; }
    // Needs a build first. If both kinds were built, the workspace made by build() is the one
    // returned.
    Workspace& workspace() { return owned ? *owned : controller->workspace(); }

    template <class Done>
    bool runUntil(Done done) {
        return loop.runUntil([&] { return done(); });
    }
    // True means that the work finished, not that it succeeded; a test checks the effects itself.
    bool run(std::function<Task<void>()> work) {
        const TaskHandle handle = TaskHandle::spawn(loop.executor(), std::move(work));
        return runUntil([&] { return handle.isFinished(); });
    }
    // Starts the workspace directly and waits for the end of it, apart from the start task that a
    // controller holds.
    bool start() {
        return run([this] { return workspace().start(); });
    }
    double now() const { return clock->monotonicSeconds(); }

    // The next connection of the price stream (its subscribe frames read); others are set aside.
    std::shared_ptr<WebSocketTestServer::Session> nextSession(std::string_view type) {
        // Streams may connect in any order, so one that arrived while another type was being
        // looked for is found here without waiting.
        for (const auto& session : setAside) {
            if (session.first == type) return session.second;
        }
        for (;;) {
            // The loop is driven until the server has counted a connection not yet taken; asking
            // for the session earlier would wait for a connection only the loop can make. If X
            // connects before Y, a search for Y takes X as number 1 and sets it aside, then takes
            // Y as number 2 and returns it.
            if (!runUntil([&] { return socketServer.connectionCount() > sessionsTaken; })) return nullptr;
            ++sessionsTaken;
            auto session = socketServer.nextSession();
            if (!session) return nullptr;
            // The type is known only from the first frame, which is consumed here; a test reading
            // the returned session starts with the frame after it.
            const auto first = session->nextText();
            if (!first) return nullptr;
            const JSONValue frame = JSONValue::parse(*first);
            const std::string kind(frame["subscription"]["type"].string().value_or(""));
            if (kind == type) return session;
            setAside.emplace_back(kind, session);
        }
    }

    test::StandInMainLoop& loop = test::StandInMainLoop::make();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 1'000.0);
    // A separate manual clock that stands still until moved; the destructor also uses it to settle
    // the streams.
    std::shared_ptr<ManualClock> heartbeatClock = std::make_shared<ManualClock>();
    HTTPTestServer venue{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    WebSocketTestServer socketServer;
    // Its url is empty until the constructor body fills it in from the socket server, which
    // happens before any stream factory is made.
    std::shared_ptr<LoopbackStreamTarget> target = std::make_shared<LoopbackStreamTarget>();
    std::shared_ptr<LoopbackStreamActivity> streams = std::make_shared<LoopbackStreamActivity>();
    std::shared_ptr<MarketStreamBudget> budget;
    std::shared_ptr<VeltraneAPI> api;
    FrameChanges frames;
    // Held by the fixture and passed to each build, so settings can be stored before the workspace
    // reads them and checked after it has written them.
    std::shared_ptr<InMemorySettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<SessionLockMonitor> lockMonitor = std::make_shared<SessionLockMonitor>(nullptr, nullptr, QString());
    // Null until parameters() has run, so tests can use the session and the wallet only after a
    // build.
    RecordingSession* session = nullptr;
    RecordingWallet* wallet = nullptr;
    std::size_t sessionsTaken = 0;
    std::vector<std::pair<std::string, std::shared_ptr<WebSocketTestServer::Session>>> setAside;
    // Normally one of these two is set, depending on which build function the test called; built()
    // and workspace() look at both.
    std::unique_ptr<WorkspaceController> controller;
    std::unique_ptr<Workspace> owned;
    // With withFakes set before building, the scripted fakes take the place of the idle services.
    bool withFakes = false;
    // The workspace's own assistant service (over the loopback venue) even with the fakes.
    bool realAgent = false;
    Fakes fakes;
};

} // namespace test
} // namespace veltrane

#pragma once

// The wallet service on a stand-in main loop that the test drives, with a manual clock, settings in
// memory, a desktop browser the test holds and scripted WalletConnect providers (they hold calls until
// the test lets them go, and emit the events the test gives them).

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/DesktopBrowser.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/TypedDataDigest.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/StandInMainExecutor.h"

namespace veltrane {

struct WalletServiceTestAccess {
    static void receive(WalletService& s, const WalletEvent& event, WalletService::ConnectionSource source) {
        s.receive(event, source);
    }
    static void setServingPage(WalletService& s, bool serving) {
        s.bridgeURL_.set(serving ? std::optional<std::string>("http://127.0.0.1:1/") : std::nullopt);
    }
    static const std::optional<std::string>& bridgeURL(const WalletService& s) { return *s.bridgeURL_; }
    static void setOwnership(WalletService& s, WalletOwnershipProof proof) { s.ownership_.set(proof); }
    static void setConnecting(WalletService& s, bool connecting) { s.connecting_.set(connecting); }
    static void setBrowserApplication(WalletService& s, std::string entry) { s.browserApplicationURL_ = entry; }
    static const boost::uuids::uuid& ownershipOperation(const WalletService& s) { return s.ownershipOperation_; }
};

namespace test {

inline WalletEvent connectedEvent(const WalletConnection& connection, std::string name) {
    return WalletEvent{WalletEvent::Kind::connected, connection, std::move(name), {}};
}

inline WalletEvent failedEvent(std::string text) { return WalletEvent{WalletEvent::Kind::failed, std::nullopt, {}, std::move(text)}; }

inline WalletConnection walletConnection(const std::string& address, std::uint64_t chainID = 1) {
    return WalletConnection::make(address, chainID, randomUUID());
}

// A WalletConnect session the test scripts.
class ScriptedProvider final : public WalletConnectProvider {
public:
    std::string pairingURI = "wc:0123@2?relay-protocol=irn";
    std::optional<std::string> pairFailure;
    std::vector<std::string> saved;
    std::optional<std::string> savedFailure;
    std::map<std::string, WalletConnection> resumable;
    std::set<std::string> resumeFailures;
    // Resumes wait for this while set.
    std::optional<OneShot<Unit>> resumeGate;
    std::vector<std::string> resumed;
    // The key that signs; signatures wait for the gate while set.
    const EphemeralSigningKey* key = nullptr;
    std::optional<OneShot<Unit>> signGate;
    int signCalls = 0;
    int requireCalls = 0;
    std::optional<std::string> requireFailure;
    std::vector<bool> stops;
    std::optional<WalletConnection> switched;

    void emit(const WalletEvent& event) {
        if (onEvent) onEvent(event);
    }

    Task<std::string> pair(NetworkEnvironment) override {
        if (pairFailure) throw WalletError::invalid(*pairFailure);
        co_return pairingURI;
    }
    Task<std::optional<WalletConnection>> resume(std::string address, NetworkEnvironment) override {
        resumed.push_back(address);
        if (resumeGate) co_await OneShot<Unit>(*resumeGate).wait();
        if (resumeFailures.contains(address)) throw WalletError::invalid("Resume failed for " + address);
        const auto found = resumable.find(address);
        if (found == resumable.end()) co_return std::nullopt;
        emit(connectedEvent(found->second, "Resumed Wallet"));
        co_return found->second;
    }
    Task<std::vector<std::string>> savedAddresses(NetworkEnvironment) override {
        if (savedFailure) throw WalletError::invalid(*savedFailure);
        co_return saved;
    }
    Task<WalletSignature> sign(JSONValue typedData, WalletConnection) override {
        ++signCalls;
        if (signGate) co_await OneShot<Unit>(*signGate).wait();
        if (!key) throw WalletError::rejected("User rejected the request.");
        co_return key->sign(TypedDataDigest::digest(typedData));
    }
    Task<std::string> sendTransaction(WalletTransaction, WalletConnection) override { co_return std::string(); }
    Task<WalletConnection> switchNetwork(EVMDepositNetwork network, WalletConnection connection) override {
        switched = WalletConnection::make(connection.address(), network.chainID, connection.id());
        co_return *switched;
    }
    Task<void> requireConnection(WalletConnection) override {
        ++requireCalls;
        if (requireFailure) throw WalletError::invalid(*requireFailure);
        co_return;
    }
    Task<void> stop(bool preserveSession) override {
        stops.push_back(preserveSession);
        co_return;
    }
};

// The desktop's browser as the test holds it: the files it was asked to open, and whether it opens them.
class HeldBrowser final : public DesktopBrowser {
public:
    bool opens = true;
    std::optional<std::string> browser = "test-browser.desktop";
    std::vector<std::filesystem::path> opened;
    std::vector<std::string> activated;
    std::function<void(const std::filesystem::path&)> onOpen;

    std::optional<std::string> defaultBrowser() override { return browser; }
    bool open(const std::filesystem::path& file) override {
        opened.push_back(file);
        if (onOpen) onOpen(file);
        return opens;
    }
    void activate(const std::string& entry) override { activated.push_back(entry); }
};

struct WalletServiceFixture {
    StandInMainLoop& loop = StandInMainLoop::make();
    FrameChanges frames;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<InMemorySettingsStore> settings = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<HeldBrowser> browser = std::make_shared<HeldBrowser>();
    std::vector<std::shared_ptr<ScriptedProvider>> made;
    std::function<void(ScriptedProvider&)> prepare;  // applied to every provider the factory makes
    // A configured WalletConnect by default; "" for a build without it.
    std::optional<std::string> projectID = std::string(32, 'a');
    std::unique_ptr<WalletService> service;
    std::vector<std::pair<std::optional<WalletConnection>, std::optional<WalletConnection>>> changes;
    std::vector<std::string> watched;

    WalletServiceFixture() { clock->setWallMilliseconds(1'700'000'000'000); }

    WalletService& make(std::shared_ptr<WalletConnectProvider> initial = nullptr) {
        WalletService::Options options;
        options.main = loop.executor();
        options.clock = clock;
        options.frames = &frames;
        options.browser = browser;
        options.projectID = projectID;
        service = std::make_unique<WalletService>(
            std::move(initial), settings,
            [this] {
                auto provider = std::make_shared<ScriptedProvider>();
                if (prepare) prepare(*provider);
                made.push_back(provider);
                return provider;
            },
            std::move(options));
        service->onConnectionChange = [this](const auto& previous, const auto& current) {
            changes.emplace_back(previous, current);
        };
        service->onWatchAccount = [this](const std::string& address) { watched.push_back(address); };
        return *service;
    }

    // Runs the task on the loop until it ends; false when it did not end within the loop's bound.
    template <class F>
    bool run(F f) {
        auto handle = TaskHandle::spawn(loop.executor(), std::move(f));
        return loop.runUntil([&] { return handle.isFinished(); });
    }

    // Starts the task and runs what is ready, without waiting for its end.
    template <class F>
    TaskHandle start(F f) {
        auto handle = TaskHandle::spawn(loop.executor(), std::move(f));
        loop.poll();
        return handle;
    }

    void settle() { loop.poll(); }

    // The error text a task ended with ("" when it succeeded).
    static std::string failure(const TaskHandle& handle) {
        if (!handle.error()) return "";
        try {
            std::rethrow_exception(handle.error());
        } catch (const std::exception& e) {
            return e.what();
        }
    }
};

// Runs the main loop until `done`, for up to `rounds` of its own time limits: the flows through the
// headless browser (node and chromium starting) take longer than one.
inline bool runLong(StandInMainLoop& loop, const std::function<bool()>& done, int rounds = 6) {
    for (int i = 0; i < rounds; ++i) {
        if (loop.runUntil(done)) return true;
    }
    return done();
}

inline bool runLong(WalletServiceFixture& f, const std::function<bool()>& done, int rounds = 6) {
    return runLong(f.loop, done, rounds);
}

} // namespace test
} // namespace veltrane

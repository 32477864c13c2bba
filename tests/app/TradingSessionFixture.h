#pragma once

// The trading-session service's world in a test: a loopback HTTPS venue that answers "extraAgents" as
// scripted, a real Secret Service on a private bus, a temporary data folder, the real core session, a
// scripted wallet and device authentication, virtual time, and the service's main loop driven by the
// test.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <stdlib.h>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/DeviceAuthenticator.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneApp/session/KeychainTradingSessionPersistence.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneApp/session/TradingSessionWallet.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/SavedTradingAuthorization.h"
#include "VeltraneCore/signing/TypedDataDigest.h"
#include "VeltraneCore/signing/TradingSession.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/LoopbackVenueAPI.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/StandInMainExecutor.h"
#include "tests/support/TestCertificates.h"

namespace veltrane::test {

// Session lifetimes and expiries, in the milliseconds the session's clock counts.
inline constexpr std::uint64_t kHour = 3'600'000;
inline constexpr std::uint64_t kDay = 86'400'000;
inline constexpr std::uint64_t kMonth = 2'592'000'000;

inline const std::string kOwner = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";
inline const std::string kOtherOwner = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";
constexpr std::uint64_t kChain = 42161;

// A folder of its own for the test, removed with everything in it.
struct TemporaryFolder {
    std::filesystem::path path;
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vt-session-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
};

// Device authentication that answers as the test says: at once, or held until the test (or an
// invalidation) answers.
class ScriptedAuthenticator final : public DeviceAuthenticator {
public:
    enum class Outcome { approve, dismiss, fail, hold };

    Outcome outcome = Outcome::approve;
    int asked = 0;
    int invalidated = 0;
    std::vector<std::string> reasons;
    std::optional<OneShot<bool>> held;

    std::shared_ptr<DeviceAuthenticationContext> makeContext() override {
        return std::make_shared<Context>(*this);
    }

private:
    class Context final : public DeviceAuthenticationContext {
    public:
        explicit Context(ScriptedAuthenticator& owner) : owner_(owner) {}
        Task<bool> evaluate(std::string reason) override {
            ++owner_.asked;
            owner_.reasons.push_back(reason);
            switch (owner_.outcome) {
            case Outcome::approve: co_return true;
            case Outcome::dismiss: co_return false;
            case Outcome::fail: throw DeviceAuthenticationError("Authentication failed");
            case Outcome::hold: break;
            }
            OneShot<bool> shot;
            owner_.held = shot;
            mine_ = shot;
            co_return co_await shot.wait();
        }
        void invalidate() override {
            ++owner_.invalidated;
            if (mine_) mine_->fail(DeviceAuthenticationError("The authentication request was canceled."));
        }

    private:
        ScriptedAuthenticator& owner_;
        std::optional<OneShot<bool>> mine_;
    };
};

// The wallet as the session sees it: a connection the test sets, a validation that passes, fails or
// waits, and a hook that runs during each validation; it signs with the key of kOwner (or the key the
// test sets), declines with `decline`, or holds the signature until the test releases it.
class ScriptedWallet final : public TradingSessionWallet {
public:
    std::optional<WalletConnection> current;
    std::optional<std::string> failure;
    std::optional<OneShot<Unit>> hold;
    std::function<void()> duringValidation;
    int validations = 0;

    // Why the wallet ended the last connection, as the wallet service says it.
    std::optional<std::string> endReason;

    const std::optional<WalletConnection>& connection() const override { return current; }
    std::optional<std::string> connectionEndReason() const override { return endReason; }
    Task<void> validateConnection(WalletConnection connection) override {
        ++validations;
        if (duringValidation) duringValidation();
        if (hold) {
            auto waiting = *hold;
            co_await waiting.wait();
        }
        if (failure) throw WalletError::invalid(*failure);
        if (!current || !(*current == connection)) throw WalletError::invalid("Wallet connection is not live");
    }

    Task<WalletSignature> sign(JSONValue typedData, std::string, std::string summary, std::optional<std::uint64_t>,
                               std::optional<WalletConnection>, bool) override {
        summaries.push_back(summary);
        signedData.push_back(typedData);
        if (duringSign) duringSign();
        if (signHold) {
            auto waiting = *signHold;
            co_await waiting.wait();
        }
        if (decline) throw WalletError::rejected(*decline);
        std::vector<std::uint8_t> key(32, 0);
        key[31] = signingKeyByte;
        const EphemeralSigningKey signer{std::span<const std::uint8_t>(key)};
        co_return signer.sign(TypedDataDigest::digest(typedData));
    }
    std::vector<std::string> summaries;
    std::vector<JSONValue> signedData;
    std::function<void()> duringSign;
    std::optional<OneShot<Unit>> signHold;
    std::optional<std::string> decline;
    // The last byte of the private key that signs (2 is the key of kOwner).
    std::uint8_t signingKeyByte = 2;

    void connect(const std::string& address, std::uint64_t chain) {
        current = WalletConnection::make(address, chain, randomUUID());
    }
};

// Preferences a test can read in full.
class OpenSettingsStore final : public SettingsStore {
public:
    std::map<std::string, std::string, std::less<>> values;

    std::optional<std::string> string(std::string_view key) const override {
        const auto found = values.find(key);
        if (found == values.end()) return std::nullopt;
        return found->second;
    }
    void setString(std::string_view key, std::string value) override { values[std::string(key)] = std::move(value); }
    void remove(std::string_view key) override {
        const auto found = values.find(key);
        if (found != values.end()) values.erase(found);
    }
};

inline std::vector<std::uint8_t> randomKey() {
    std::vector<std::uint8_t> key(32);
    secureRandomBytes(key);
    return key;
}

struct TradingSessionFixture {
    StandInMainLoop& loop = StandInMainLoop::make();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FrameChanges frames;
    HTTPTestServer venue{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    std::shared_ptr<VeltraneAPI> api = loopbackVenueAPI(venue, clock);
    TemporaryFolder folder;
    std::shared_ptr<SecretStore> store = std::make_shared<SecretServiceStore>();
    std::shared_ptr<ScriptedAuthenticator> authenticator = std::make_shared<ScriptedAuthenticator>();
    std::shared_ptr<OpenSettingsStore> preferences = std::make_shared<OpenSettingsStore>();
    std::shared_ptr<ScriptedWallet> walletHolder = std::make_shared<ScriptedWallet>();
    ScriptedWallet& wallet = *walletHolder;
    // On the service's own loop, so that a test can act between a call into the core session and its answer.
    std::shared_ptr<TradingSession> signer = TradingSession::create(loop.executor());
    std::unique_ptr<TradingSessionService> service;
    KeychainTradingSessionPersistence* persistence = nullptr;
    std::vector<std::pair<std::string, std::string>> securityEvents;
    bool keyringReady = false;

    TradingSessionFixture() {
        auto& keyring = PrivateSecretService::shared();
        keyringReady = keyring.reset();
        EXPECT_TRUE(keyringReady) << keyring.failure();
    }

    std::filesystem::path directory() const { return folder.path / "VeltraneX" / "TradingSessions"; }

    // Where the persistence's background work runs: the service's own loop unless a test sets one, so
    // that the loop's steps stay the test's.
    boost::asio::any_io_executor persistenceWorker;
    // Wraps the service's persistence (a recording one), when set.
    std::function<std::unique_ptr<TradingSessionPersistence>(std::unique_ptr<TradingSessionPersistence>)> wrapPersistence;

    std::unique_ptr<KeychainTradingSessionPersistence> makePersistence() {
        return std::make_unique<KeychainTradingSessionPersistence>(
            store, authenticator, directory(), clock,
            persistenceWorker ? persistenceWorker : boost::asio::any_io_executor(loop.executor()));
    }

    std::uint64_t now() const { return static_cast<std::uint64_t>(clock->wallMilliseconds()); }

    TradingSessionService& make(bool withPersistence = true) {
        auto keyring = withPersistence ? makePersistence() : nullptr;
        persistence = keyring.get();
        std::unique_ptr<TradingSessionPersistence> made = std::move(keyring);
        if (made && wrapPersistence) made = wrapPersistence(std::move(made));
        TradingSessionService::Options options;
        options.main = loop.executor();
        options.clock = clock;
        options.frames = &frames;
        options.authenticator = authenticator;
        service = std::make_unique<TradingSessionService>(api, walletHolder, signer, nullptr, std::move(made), preferences,
                                                          nullptr, std::move(options));
        service->onSecurityEvent = [this](const std::string& title, const std::string& detail) {
            securityEvents.emplace_back(title, detail);
        };
        return *service;
    }

    template <class T>
    T run(Task<T> task) {
        std::optional<T> result;
        std::exception_ptr error;
        auto handle = TaskHandle::spawn(loop.executor(), [&]() -> Task<void> {
            try {
                result.emplace(co_await std::move(task));
            } catch (...) {
                error = std::current_exception();
            }
        });
        EXPECT_TRUE(loop.runUntil([&] { return handle.isFinished(); }));
        if (error) std::rethrow_exception(error);
        return std::move(*result);
    }
    void run(Task<void> task) {
        run([](Task<void> inner) -> Task<bool> {
            co_await std::move(inner);
            co_return true;
        }(std::move(task)));
    }

    // The error text of a task ("" when it succeeded).
    template <class T>
    std::string failure(Task<T> task) {
        try {
            run(std::move(task));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    // Starts a task and runs what is ready now.
    template <class F>
    TaskHandle start(F f) {
        auto handle = TaskHandle::spawn(loop.executor(), std::move(f));
        loop.poll();
        return handle;
    }

    // A record sealed by a session of an earlier launch: prepared `age` ms ago for `duration` ms.
    TradingSessionRecovery seal(const std::string& owner, std::uint64_t chain, std::uint64_t duration,
                                std::span<const std::uint8_t> key, std::uint64_t age = 0,
                                NetworkEnvironment environment = NetworkEnvironment::mainnet) {
        auto earlier = TradingSession::create(NetworkRuntime::shared().executor());
        const std::uint64_t created = now() - age;
        const SessionApproval approval =
            run(earlier->prepare(owner, chain, environment, created, randomUUID(), duration));
        return run(earlier->enableRecovery(key, TradingSessionBinding::data(approval), created));
    }

    // The same, saved in the keyring and the data folder.
    TradingSessionRecovery saveRecord(const std::string& owner, std::uint64_t chain, std::uint64_t duration,
                                      std::uint64_t age = 0) {
        const auto key = randomKey();
        auto recovery = seal(owner, chain, duration, key, age);
        makePersistence()->save(recovery, key);
        return recovery;
    }

    static std::string agent(const SessionApproval& a) {
        return "{\"name\":\"VeltraneX\",\"address\":\"" + a.agentAddress + "\",\"validUntil\":" +
               std::to_string(a.validUntil) + "}";
    }
    static std::string agentsRequest(const std::string& owner) {
        return "{\"type\":\"extraAgents\",\"user\":\"" + owner + "\"}";
    }
    // The venue lists these approvals' agents for the owner.
    void list(const std::string& owner, const std::vector<SessionApproval>& approvals) {
        std::string body = "[";
        for (std::size_t i = 0; i < approvals.size(); ++i) body += (i ? "," : "") + agent(approvals[i]);
        venue.script(agentsRequest(owner), HTTPTestReply::json(body + "]"));
    }
    std::size_t lookups(const std::string& owner) const { return venue.count(agentsRequest(owner)); }
};

} // namespace veltrane::test

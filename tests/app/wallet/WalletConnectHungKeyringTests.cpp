// The trader presses "WalletConnect" while the keyring has frozen (the real gnome-keyring stopped with
// SIGSTOP): the first start's questions to the keyring (is there a group, does a probe item write)
// wait out their limits off the main loop, which goes on turning all the while, and the panel's
// request ends with the text of the keyring that did not answer. The same when the keyring freezes
// once the first start has passed: the client's own keys (the pairing's, the relay's) are written and
// read off the main loop too.

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <boost/asio/post.hpp>

#include "VeltraneApp/platform/NativeKeychainAccess.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneApp/wallet/WalletConnectPanel.h"
#include "VeltraneApp/wallet/WalletConnectionPanel.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "tests/app/MainThreadStallWatch.h"
#include "tests/app/NativeWalletConnectFixture.h"
#include "tests/support/PrivateSecretService.h"

namespace veltrane {
namespace {

constexpr std::chrono::milliseconds kKeyringLimit{1000};

// Lets the keyring go on however the test ends.
struct FrozenSecretService {
    bool frozen = test::PrivateSecretService::shared().pauseKeyring();
    ~FrozenSecretService() {
        if (frozen) test::PrivateSecretService::shared().resumeKeyring();
    }
};

// The wallet service and its "Connect Wallet" panel over a NativeWalletConnect made from `environment`
// (completed here with the relay and the loop), as the workspace makes them.
struct WalletPanelWorld {
    WalletPanelWorld(test::DrivenLoop& loop, const test::LoopbackRelay& relay,
                     NativeWalletConnect::Environment environment)
        : environment(std::move(environment)) {
        this->environment.relayURL = relay.url();
        this->environment.webAddress = "https://example.test";
        this->environment.sockets = loop.sockets(relay.trustAnchorPEM());
        this->environment.executor = loop.executor();
        // No keyring executor: the application's own keyring thread.
        this->environment.clock = loop.clock;
        this->environment.client = std::make_shared<std::shared_ptr<WalletConnectClient>>();
        WalletService::Options options;
        options.main = loop.executor();
        options.clock = loop.clock;
        options.frames = &frames;
        options.projectID = test::kProjectID;
        service = std::make_unique<WalletService>(
            nullptr, preferences,
            [preferences = preferences, environment = this->environment]() -> std::shared_ptr<WalletConnectProvider> {
                return std::make_shared<NativeWalletConnect>(preferences, environment);
            },
            options);
        service->configureAccounts(NetworkEnvironment::mainnet);
        host.overlayPresented = [this] { return presented; };
        host.closeOverlay = [this] { presented = false; };
        WalletConnectionPanel::Options panelOptions;
        panelOptions.main = loop.executor();
        panel = std::make_unique<WalletConnectPanel>(*service, NetworkEnvironment::mainnet, host, panelOptions, 1);
    }
    WalletPanelWorld(const WalletPanelWorld&) = delete;
    WalletPanelWorld& operator=(const WalletPanelWorld&) = delete;

    NativeWalletConnect::Environment environment;
    FrameChanges frames;
    std::shared_ptr<InMemorySettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::unique_ptr<WalletService> service;
    bool presented = true;
    WalletPanelHost host;
    std::unique_ptr<WalletConnectPanel> panel;
};

// Presses the panel's connect button and turns the loop until the service reports its error: the main
// loop must not stall for half the keyring's limit meanwhile (a keyring call on it holds it for all of it).
void pressConnectUntilTheServiceFails(WalletPanelWorld& world, test::DrivenLoop& loop) {
    QPushButton* button = world.panel->connection()->connectButton();
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    const test::MainThreadStallWatch watch(
        [&loop](std::function<void()> beat) { boost::asio::post(loop.executor(), std::move(beat)); },
        kKeyringLimit / 2);
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(loop.runUntil([&] { return world.service->error().has_value(); }, std::chrono::seconds(60)));
    // The beat queued behind the last step is the one that sees a stall in it.
    bool drained = false;
    boost::asio::post(loop.executor(), [&drained] { drained = true; });
    ASSERT_TRUE(loop.runUntil([&] { return drained; }));
    EXPECT_EQ(watch.longest(), 0) << "the main loop stalled for " << watch.longest() << " ms";
}

TEST(WalletConnectHungKeyring, PressingWalletConnectKeepsTheMainLoopTurningAndEndsWithTheKeyringsText) {
    struct Case {
        const char* name;
        // Whether the group is the real question to the Secret Service (else known, and only the probe
        // item asks it).
        bool asksForTheGroup;
        std::string text;
    };
    const Case cases[] = {
        {"the group's question hangs", true, "WalletConnect requires a build with access to the system keyring."},
        {"the probe's write hangs", false,
         "WalletConnect keyring is unavailable in this build (" +
             std::to_string(SecretStoreError::unavailable().status()) + ")."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& keyring = test::PrivateSecretService::shared();
        ASSERT_TRUE(keyring.reset()) << keyring.failure();
        test::LoopbackRelay relay;
        test::DrivenLoop loop;
        NativeWalletConnect::Environment environment;
        environment.configuredProjectID = [] { return test::kProjectID; };
        if (c.asksForTheGroup) {
            environment.group = [] { return NativeKeychainAccess::group(); };
        } else {
            environment.group = [] { return std::optional<std::string>(NativeKeychainAccess::groupName()); };
        }
        // Each keyring call gives up after its limit: short here, the application's in the program. A call
        // made on the main thread would hold the loop for the whole limit; a stall counts from half of it,
        // far above the hiccups of a loaded machine.
        environment.secrets = std::make_shared<SecretServiceStore>(SecretServiceStore::Options{kKeyringLimit});
        WalletPanelWorld world(loop, relay, std::move(environment));

        const FrozenSecretService frozen;
        ASSERT_TRUE(frozen.frozen);
        pressConnectUntilTheServiceFails(world, loop);
        if (HasFatalFailure()) return;
        EXPECT_EQ(world.service->error().value_or(""), c.text);
        EXPECT_FALSE(world.service->pairingURI().has_value());
        EXPECT_EQ(*world.environment.client, nullptr) << "a client was made without a keyring";
    }
}

// The real Secret Service, frozen (SIGSTOP) the moment the first start's probe item is gone: every later
// question to it hangs, as on a desktop whose keyring froze once WalletConnect had started.
class FreezingAfterTheFirstStart final : public SecretStore {
public:
    explicit FreezingAfterTheFirstStart(std::chrono::milliseconds limit) : store_(SecretServiceStore::Options{limit}) {}

    std::optional<SecretBytes> read(std::string_view service, std::string_view account) override {
        return store_.read(service, account);
    }
    void write(std::string_view service, std::string_view account, std::span<const std::uint8_t> secret,
               std::string_view label) override {
        store_.write(service, account, secret, label);
    }
    void remove(std::string_view service, std::string_view account) override {
        store_.remove(service, account);
        if (service.ends_with(".walletconnect.check") && !frozen_.exchange(true)) {
            paused_ = test::PrivateSecretService::shared().pauseKeyring();
        }
    }
    bool contains(std::string_view service, std::string_view account) override { return store_.contains(service, account); }

    bool frozen() const { return frozen_.load() && paused_.load(); }

private:
    SecretServiceStore store_;
    std::atomic<bool> frozen_{false};
    std::atomic<bool> paused_{false};
};

// Lets the keyring go on however the test ends, once the store froze it.
struct ResumedAtTheEnd {
    ~ResumedAtTheEnd() { test::PrivateSecretService::shared().resumeKeyring(); }
};

TEST(WalletConnectHungKeyring, AKeyringThatFreezesAfterTheFirstStartKeepsTheMainLoopTurningAndEndsWithTheKeyringsText) {
    struct Case {
        const char* name;
        // Whether an earlier launch left a pairing behind: the client then reaches the relay at once, with
        // a token made from the relay key it reads from the keyring.
        bool pairedBefore;
    };
    const Case cases[] = {{"the new pairing's keys hang", false}, {"the relay key's read hangs too", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& keyring = test::PrivateSecretService::shared();
        ASSERT_TRUE(keyring.reset()) << keyring.failure();
        test::LoopbackRelay relay;
        test::DrivenLoop loop;
        // The client's records in memory-backed storage where there is some: what is measured is the
        // keyring, not the disk of a loaded machine (the records are written on the main thread).
        QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/vt-walletconnect-XXXXXX")
                                                                      : QDir::tempPath() + QStringLiteral("/vt-walletconnect-XXXXXX"));
        ASSERT_TRUE(folder.isValid());
        const std::filesystem::path records = folder.filePath(QStringLiteral("sessions.json")).toStdString();
        if (c.pairedBefore) {
            const std::int64_t expiry = loop.clock->wallMilliseconds() / 1000 + 3600;
            std::ofstream(records) << R"({"keys":[],"pairings":[{"active":true,"expiry":)" << expiry
                                   << R"(,"topic":")" << std::string(64, 'a') << R"("}],"sessions":[],"version":1})";
        }
        const auto secrets = std::make_shared<FreezingAfterTheFirstStart>(kKeyringLimit);
        NativeWalletConnect::Environment environment;
        environment.configuredProjectID = [] { return test::kProjectID; };
        environment.group = [] { return std::optional<std::string>(NativeKeychainAccess::groupName()); };
        environment.secrets = secrets;
        environment.recordsFile = records;
        WalletPanelWorld world(loop, relay, std::move(environment));

        const ResumedAtTheEnd resumed;
        pressConnectUntilTheServiceFails(world, loop);
        if (HasFatalFailure()) return;
        EXPECT_TRUE(secrets->frozen()) << "the keyring did not freeze after the first start";
        EXPECT_NE(*world.environment.client, nullptr) << "the first start did not pass";
        EXPECT_EQ(world.service->error().value_or(""),
                  "WalletConnect could not reach its keys in the system keyring. Unlock the keyring, then try again.");
        EXPECT_FALSE(world.service->pairingURI().has_value());
        EXPECT_EQ(relay.liveConnections(), 0u) << "the relay was reached without a token";
    }
}

} // namespace
} // namespace veltrane

// The trader presses "WalletConnect" while the keyring has frozen (the real gnome-keyring stopped with
// SIGSTOP): the first start's questions to the keyring (is there a group, does a probe item write)
// wait out their limits off the main loop, which goes on turning all the while, and the panel's
// request ends with the text of the keyring that did not answer.

#include <chrono>
#include <memory>
#include <string>

#include <QPushButton>
#include <QTest>

#include <boost/asio/post.hpp>

#include "MainThreadStallWatch.h"
#include "platform/NativeKeychainAccess.h"
#include "platform/Published.h"
#include "platform/SecretServiceStore.h"
#include "tests/app/NativeWalletConnectFixture.h"
#include "tests/support/PrivateSecretService.h"
#include "wallet/WalletConnectPanel.h"
#include "wallet/WalletConnectionPanel.h"
#include "wallet/WalletService.h"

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
        FrameChanges frames;
        auto preferences = std::make_shared<InMemorySettingsStore>();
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
        environment.relayURL = relay.url();
        environment.webAddress = "https://example.test";
        environment.sockets = loop.sockets(relay.trustAnchorPEM());
        environment.executor = loop.executor();
        // No keyring executor: the application's own keyring thread.
        environment.clock = loop.clock;
        environment.client = std::make_shared<std::shared_ptr<WalletConnectClient>>();
        WalletService::Options options;
        options.main = loop.executor();
        options.clock = loop.clock;
        options.frames = &frames;
        options.projectID = test::kProjectID;
        auto service = std::make_unique<WalletService>(
            nullptr, preferences,
            [preferences, environment]() -> std::shared_ptr<WalletConnectProvider> {
                return std::make_shared<NativeWalletConnect>(preferences, environment);
            },
            options);
        service->configureAccounts(NetworkEnvironment::mainnet);
        bool presented = true;
        WalletPanelHost host;
        host.overlayPresented = [&] { return presented; };
        host.closeOverlay = [&] { presented = false; };
        WalletConnectionPanel::Options panelOptions;
        panelOptions.main = loop.executor();
        WalletConnectPanel panel(*service, NetworkEnvironment::mainnet, host, panelOptions, 1);
        QPushButton* button = panel.connection()->connectButton();
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());

        const FrozenSecretService frozen;
        ASSERT_TRUE(frozen.frozen);
        {
            const test::MainThreadStallWatch watch(
                [&loop](std::function<void()> beat) { boost::asio::post(loop.executor(), std::move(beat)); },
                kKeyringLimit / 2);
            QTest::mouseClick(button, Qt::LeftButton);
            ASSERT_TRUE(loop.runUntil([&] { return service->error().has_value(); }, std::chrono::seconds(60)));
            // The beat queued behind the last step is the one that sees a stall in it.
            bool drained = false;
            boost::asio::post(loop.executor(), [&drained] { drained = true; });
            ASSERT_TRUE(loop.runUntil([&] { return drained; }));
            EXPECT_EQ(watch.longest(), 0) << "the main loop stalled for " << watch.longest() << " ms";
        }
        EXPECT_EQ(service->error().value_or(""), c.text);
        EXPECT_FALSE(service->pairingURI().has_value());
        EXPECT_EQ(*environment.client, nullptr) << "a client was made without a keyring";
    }
}

} // namespace
} // namespace veltrane

// WalletConnect while the keyring goes away under it: a real gnome-keyring on a private bus, locked in
// the middle of a pairing or of a relay reconnection. What the wallet sends then cannot be opened: it
// is dropped, what waits for it ends at once with a text saying what to do, nothing escapes into the
// loop, and the relay link tries again on its back-off until the keyring is back.

#include "VeltraneApp/wallet/NativeWalletConnect.h"

#include "VeltraneApp/platform/NativeKeychainAccess.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/walletconnect/WalletConnectPeer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kKeyringText =
    "WalletConnect could not reach its keys in the system keyring. Unlock the keyring, then try again.";

// A temporary data folder, the private keyring (fresh and unlocked), a loopback relay, the tests'
// wallet and one provider over the real Secret Service store.
class LockedKeyring {
public:
    LockedKeyring()
        : folder(fs::temp_directory_path() / ("vt-walletconnect-keyring-" + uuidText(randomUUID()))),
          data(std::make_unique<test::ScopedVariable>("XDG_DATA_HOME", folder.c_str())),
          wallet(loop, relay) {
        fs::create_directories(folder);
        ready = keyring.reset();
        NativeWalletConnect::Environment environment;
        environment.configuredProjectID = [] { return std::string("0123456789abcdef0123456789abcdef"); };
        environment.group = [] { return NativeKeychainAccess::group(); };
        environment.secrets = std::make_shared<SecretServiceStore>();
        environment.relayURL = relay.url();
        environment.webAddress = "https://example.test";
        environment.sockets = loop.sockets(relay.trustAnchorPEM());
        environment.executor = loop.executor();
        // The keyring is asked on the loop the test drives.
        environment.keyring = loop.executor();
        environment.clock = loop.clock;
        environment.client = slot;
        environment.recordsFile = NativeWalletConnect::standardRecordsFile();
        provider = std::make_unique<NativeWalletConnect>(preferences, environment);
        provider->onEvent = [this](const WalletEvent& event) { events.push_back(event); };
    }

    ~LockedKeyring() {
        provider.reset();
        slot->reset();
        loop.settle();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The provider's pairing URI (the provider then waits for the wallet's approval).
    std::string pair() {
        auto value = std::make_shared<std::string>();
        auto handle = TaskHandle::spawn(loop.executor(), [this, value]() -> Task<void> {
            auto pairing = provider->pair(NetworkEnvironment::mainnet);
            *value = co_await std::move(pairing);
        });
        EXPECT_TRUE(loop.runUntil([&] { return handle.isFinished(); }));
        EXPECT_EQ(handle.error(), nullptr);
        return *value;
    }

    std::vector<std::string> failures() const {
        std::vector<std::string> texts;
        for (const auto& event : events) {
            if (event.kind == WalletEvent::Kind::failed) texts.push_back(event.text);
        }
        return texts;
    }

    bool connected() const {
        for (const auto& event : events) {
            if (event.kind == WalletEvent::Kind::connected) return true;
        }
        return false;
    }

    test::PrivateSecretService& keyring = test::PrivateSecretService::shared();
    bool ready = false;
    fs::path folder;
    std::unique_ptr<test::ScopedVariable> data;
    test::LoopbackRelay relay;
    test::DrivenLoop loop;
    test::TestWallet wallet;
    std::shared_ptr<SettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<std::shared_ptr<WalletConnectClient>> slot = std::make_shared<std::shared_ptr<WalletConnectClient>>();
    std::unique_ptr<NativeWalletConnect> provider;
    std::vector<WalletEvent> events;
};

TEST(WalletConnectKeyring, AWalletsMessageThatCannotBeOpenedEndsThePairingAtOnce) {
    // Locked before the wallet's answer to the proposal (our secret of the proposal is out of reach),
    // or between that answer and the settlement (the session key just stored is out of reach).
    for (const bool lockBeforeAnswer : {true, false}) {
        SCOPED_TRACE(lockBeforeAnswer ? "locked before the answer" : "locked before the settlement");
        LockedKeyring world;
        ASSERT_TRUE(world.ready) << world.keyring.failure();
        world.wallet.pair(world.pair());
        auto client = *world.slot;
        ASSERT_NE(client, nullptr);
        if (lockBeforeAnswer) {
            ASSERT_TRUE(world.keyring.lockDefaultKeyring());
            world.wallet.acceptProposal();
        } else {
            world.wallet.acceptProposal();
            // The client has the session key and listens on its topic: only the settlement is missing.
            ASSERT_TRUE(world.loop.runUntil([&] { return client->relay()->topics().contains(world.wallet.sessionTopic); }));
            ASSERT_TRUE(world.keyring.lockDefaultKeyring());
            world.wallet.settle();
        }
        // At once: no virtual time passes, so the two-minute pairing time-out cannot be what ended it.
        ASSERT_TRUE(world.loop.runUntil([&] { return !world.failures().empty(); }));
        EXPECT_EQ(world.failures(), (std::vector<std::string>{kKeyringText}));
        EXPECT_FALSE(world.provider->connection());
        EXPECT_GE(client->droppedMessages(), 1u);
        EXPECT_TRUE(client->sessions().empty());

        // With the keyring back, the next pairing connects: nothing was left half-way.
        ASSERT_TRUE(world.keyring.reset()) << world.keyring.failure();
        world.wallet.pair(world.pair());
        world.wallet.approve();
        EXPECT_TRUE(world.loop.runUntil([&] { return world.connected(); }));
    }
}

TEST(WalletConnectKeyring, ARelayReconnectionWhileTheKeyringIsLockedTriesAgainOnTheBackOff) {
    LockedKeyring world;
    ASSERT_TRUE(world.ready) << world.keyring.failure();
    world.wallet.pair(world.pair());
    world.wallet.approve();
    ASSERT_TRUE(world.loop.runUntil([&] { return world.connected(); }));
    auto client = *world.slot;
    auto relay = client->relay();
    ASSERT_TRUE(relay->isConnected());

    // The relay goes while the keyring is locked: the first reconnection cannot make its token.
    ASSERT_TRUE(world.keyring.lockDefaultKeyring());
    world.relay.dropConnections();
    ASSERT_TRUE(world.loop.runUntil([&] { return !relay->isConnected(); }));
    world.loop.settle();
    world.loop.advance(1s);
    world.loop.settle();
    EXPECT_FALSE(relay->isConnected());

    // The keyring is back (a new one: the relay key is made again); the next back-off, two seconds
    // later, connects and subscribes the session again.
    ASSERT_TRUE(world.keyring.reset()) << world.keyring.failure();
    world.loop.advance(2s);
    ASSERT_TRUE(world.loop.runUntil([&] { return relay->isConnected(); })) << "the relay link stayed dead";
    const auto request = client->makeRequest(world.wallet.sessionTopic, "eth_sendTransaction",
                                             JSONValue(JSONValue::Array{}), "eip155:42161");
    world.loop.run(client->request(request));
    const auto asked = world.wallet.next(world.wallet.sessionTopic);
    EXPECT_EQ(json::integerValue(asked.payload["id"]), request.id);
}

} // namespace
} // namespace veltrane

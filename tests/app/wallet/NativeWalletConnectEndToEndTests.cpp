// The wallet service with native WalletConnect providers, end to end: the sign-client wallet of
// tests/browser (run as a black box under node) pairs from the URI the service publishes, approves,
// signs, announces an account change; and a second service on the same storage resumes the session
// after a restart.

#include <algorithm>
#include <filesystem>

#include "VeltraneApp/platform/DesktopBrowser.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/TypedDataDigest.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/NativeWalletConnectFixture.h"
#include "tests/walletconnect/NodeWalletPeer.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

JSONValue command(std::string_view name, JSONValue::Object members = {}) {
    members.emplace_back("cmd", JSONValue(name));
    return JSONValue(std::move(members));
}

class QuietBrowser final : public DesktopBrowser {
public:
    std::optional<std::string> defaultBrowser() override { return std::nullopt; }
    bool open(const fs::path&) override { return false; }
    void activate(const std::string&) override {}
};

#define REQUIRE_PEER()                                                                                      \
    if (!test::walletPeerInstalled()) GTEST_SKIP() << "tests/browser packages missing (npm ci)"

// The wallet service of one launch of the application, and the peer wallet, over one relay; the
// WalletConnect client's records and keys outlive a launch.
class EndToEnd {
public:
    EndToEnd()
        : folder(fs::temp_directory_path() / ("vt-wc-e2e-" + uuidText(randomUUID()))), peer(relay.trustAnchorPEM()) {
        fs::create_directories(folder);
        const LockedBytes key = WalletConnectKeys::randomKey();
        peer.send(command("init", {{"privateKey", JSONValue("0x" + WalletConnectKeys::plainHex(key.span()))},
                                   {"projectId", JSONValue(test::kProjectID)},
                                   {"relayUrl", JSONValue(relay.url())}}));
        const JSONValue ready = await("ready");
        address = asciiLowercased(ready["address"].string().value_or(""));
    }

    ~EndToEnd() {
        service.reset();
        slot.reset();
        loop.settle();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // A new launch: a new service and a new process-wide client slot on the same storage.
    WalletService& launch() {
        service.reset();
        loop.settle();
        slot = std::make_shared<std::shared_ptr<WalletConnectClient>>();
        NativeWalletConnect::Environment environment;
        environment.configuredProjectID = [] { return test::kProjectID; };
        environment.group = [] { return std::optional<std::string>("test-group"); };
        environment.secrets = secrets;
        environment.relayURL = relay.url();
        environment.webAddress = "https://example.test";
        environment.sockets = loop.sockets(relay.trustAnchorPEM());
        environment.executor = loop.executor();
        // The keyring is asked on the loop the test drives.
        environment.keyring = loop.executor();
        environment.clock = loop.clock;
        environment.client = slot;
        environment.recordsFile = folder / "sessions.json";
        WalletService::Options options;
        options.main = loop.executor();
        options.clock = loop.clock;
        options.frames = &frames;
        options.browser = std::make_shared<QuietBrowser>();
        options.projectID = test::kProjectID;
        service = std::make_unique<WalletService>(
            nullptr, preferences,
            [this, environment]() -> std::shared_ptr<WalletConnectProvider> {
                return std::make_shared<NativeWalletConnect>(preferences, environment);
            },
            options);
        return *service;
    }

    JSONValue await(std::string_view event) {
        std::optional<JSONValue> found;
        const bool arrived = loop.runUntil([&] { return (found = peer.take(event)).has_value(); });
        EXPECT_TRUE(arrived) << "no " << event << " from the peer:\n" << peer.diagnostics();
        return found.value_or(JSONValue());
    }

    template <class F>
    TaskHandle run(F f) {
        auto handle = TaskHandle::spawn(loop.executor(), std::move(f));
        EXPECT_TRUE(loop.runUntil([&] { return handle.isFinished(); }));
        return handle;
    }

    // Connects over WalletConnect and has the peer approve the accounts; returns the session topic.
    std::string connect(std::vector<std::string> accounts) {
        auto& wallet = *service;
        const auto connecting = run([&]() -> Task<void> {
            auto running = wallet.connect(WalletService::Choice::walletConnect, false, NetworkEnvironment::mainnet);
            co_await std::move(running);
        });
        EXPECT_EQ(test::NativeFixture::failure(connecting), "");
        EXPECT_TRUE(wallet.pairingURI()) << wallet.error().value_or("no error");
        peer.send(command("pair", {{"uri", JSONValue(wallet.pairingURI().value_or(""))}}));
        (void)await("proposal");
        peer.send(command("approve", {{"accounts", JSONValue(JSONValue::Array(accounts.begin(), accounts.end()))}}));
        EXPECT_TRUE(loop.runUntil([&] { return wallet.connection().has_value(); }))
            << wallet.error().value_or("") << "\n" << peer.diagnostics();
        const auto sessions = (*slot)->sessions();
        return sessions.empty() ? std::string() : sessions.back().topic;
    }

    // The wallet service's signature of the note by the address ("" and the error text on failure).
    std::pair<std::optional<WalletSignature>, std::string> sign(const std::string& signer) {
        auto& wallet = *service;
        auto signature = std::make_shared<std::optional<WalletSignature>>();
        const auto signing = run([&wallet, signer, signature]() -> Task<void> {
            auto running = wallet.sign(test::noteDocument(), signer, "Approve", 42161u, std::nullopt, false);
            *signature = co_await std::move(running);
        });
        return {*signature, test::NativeFixture::failure(signing)};
    }

    fs::path folder;
    test::LoopbackRelay relay;
    test::DrivenLoop loop;
    test::NodeWalletPeer peer;
    std::string address;
    FrameChanges frames;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<InMemorySettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<std::shared_ptr<WalletConnectClient>> slot;
    std::unique_ptr<WalletService> service;
};

TEST(NativeWalletConnectEndToEnd, APairedWalletSignsForTheServiceAndAnotherKeyIsRefused) {
    REQUIRE_PEER();
    for (const bool ownAccount : {true, false}) {
        EndToEnd e;
        auto& service = e.launch();
        // Without its own account the session names an address whose key the wallet does not hold.
        const std::string account = ownAccount ? e.address : test::kOtherPeerAddress;
        e.connect({"eip155:42161:" + account});
        ASSERT_TRUE(service.connection());
        EXPECT_EQ(service.connection()->address(), account);
        EXPECT_EQ(service.connection()->chainID(), 42161u);
        EXPECT_EQ(service.connectionSource(), WalletService::ConnectionSource::walletConnect);
        EXPECT_EQ(service.name(), "Loopback Wallet");
        EXPECT_EQ(service.pairingURI(), std::nullopt);

        const auto [signature, failure] = e.sign(account);
        if (ownAccount) {
            ASSERT_EQ(failure, "");
            ASSERT_TRUE(signature);
            EXPECT_EQ(EthereumSigning::recover(*signature, TypedDataDigest::digest(test::noteDocument())), e.address);
        } else {
            EXPECT_EQ(failure, "Signature does not match the connected wallet");
        }
    }
}

TEST(NativeWalletConnectEndToEnd, TheWalletsOwnAccountAgainKeepsTheConnectionAnotherEndsItAndShowsWhy) {
    REQUIRE_PEER();
    const std::string other = "0x00000000000000000000000000000000000000c3";
    for (const bool sameAccount : {true, false}) {
        SCOPED_TRACE(sameAccount ? "the connected account" : "another account");
        EndToEnd e;
        auto& service = e.launch();
        const std::string topic = e.connect({"eip155:42161:" + e.address});
        ASSERT_TRUE(service.connection());
        const WalletConnection before = *service.connection();
        e.peer.send(command("emit", {{"topic", JSONValue(topic)},
                                     {"name", JSONValue("accountsChanged")},
                                     {"data", JSONValue(JSONValue::Array{JSONValue(sameAccount ? e.address : other)})},
                                     {"chainId", JSONValue("eip155:42161")}}));
        if (!sameAccount) {
            ASSERT_TRUE(e.loop.runUntil([&] { return !service.connection().has_value(); }));
            EXPECT_EQ(service.error(), "Wallet account or chain changed. Reconnect to continue.");
            EXPECT_EQ(service.activeWalletID(), std::nullopt);
            continue;
        }
        // The wallet's routine announcement (phone wallets send it on every return to the foreground):
        // once the peer's emit is out, the connection is the one it was and still signs.
        (void)e.await("done");
        // Handled once this side has answered the event (the answer's tag is the event's plus one).
        ASSERT_TRUE(e.loop.runUntil([&] {
            const auto published = e.relay.published();
            return std::any_of(published.begin(), published.end(), [](const auto& p) { return p.tag == 1111; });
        }));
        e.loop.settle();
        ASSERT_TRUE(service.connection());
        EXPECT_EQ(*service.connection(), before);
        EXPECT_EQ(service.error(), std::nullopt);
        const auto [signature, failure] = e.sign(e.address);
        EXPECT_EQ(failure, "");
        EXPECT_TRUE(signature);
    }
}

TEST(NativeWalletConnectEndToEnd, ATimedOutPairingEndsAtTheRelayAndAWalletApprovingItLaterGetsNoSession) {
    REQUIRE_PEER();
    EndToEnd e;
    auto& service = e.launch();
    const auto connecting = e.run([&]() -> Task<void> {
        auto running = service.connect(WalletService::Choice::walletConnect, false, NetworkEnvironment::mainnet);
        co_await std::move(running);
    });
    EXPECT_EQ(test::NativeFixture::failure(connecting), "");
    ASSERT_TRUE(service.pairingURI()) << service.error().value_or("no error");
    const std::string link = *service.pairingURI();
    const std::string pairing = link.substr(3, 64);
    const auto fromProgram = [&](std::int64_t tag, const std::string& topic) {
        const auto published = e.relay.published();
        const auto proposal = std::find_if(published.begin(), published.end(), [](const auto& p) { return p.tag == 1100; });
        return proposal != published.end() &&
               std::any_of(published.begin(), published.end(), [&](const test::LoopbackRelay::Published& p) {
                   return p.issuer == proposal->issuer && p.tag == tag && (topic.empty() || p.topic == topic);
               });
    };

    const auto unsubscribes = [&] {
        const auto methods = e.relay.methods();
        return std::count(methods.begin(), methods.end(), "irn_unsubscribe");
    };
    const auto before = unsubscribes();

    // No wallet in two minutes (virtual time): the trader is told, and the pairing ends at the relay as
    // closing the sheet ends it.
    e.loop.advance(NativeWalletConnect::kPairingTimeout);
    e.loop.settle();
    EXPECT_EQ(service.error(), "Wallet connection timed out. Create a new connection.");
    EXPECT_EQ(service.pairingURI(), std::nullopt);
    EXPECT_TRUE(e.loop.runUntil([&] { return fromProgram(1000, pairing); })) << "no pairing delete was published";
    EXPECT_TRUE(e.loop.runUntil([&] { return unsubscribes() > before; })) << "the relay was not told to drop the pairing";
    EXPECT_TRUE((*e.slot)->pairings().empty()) << "the client still holds the timed-out pairing";

    // The link still lives for the wallet: it scans it now and approves whatever it is shown.
    e.peer.send(command("pair", {{"uri", JSONValue(link)}}));
    std::optional<JSONValue> answer;
    ASSERT_TRUE(e.loop.runUntil([&] {
        for (const char* event : {"proposal", "error"}) {
            if ((answer = e.peer.take(event))) return true;
        }
        return false;
    })) << e.peer.diagnostics();
    if ((*answer)["event"].string() == std::optional<std::string_view>("proposal")) {
        e.peer.send(command("approve", {{"accounts", JSONValue(JSONValue::Array{JSONValue("eip155:42161:" + e.address)})}}));
        // The wallet has learnt of the pairing's end by now and refuses (its SDK: "Record was recently
        // deleted"); a wallet that approved anyway would reach a pairing nobody follows.
        ASSERT_TRUE(e.loop.runUntil([&] { return e.peer.take("approved") || e.peer.take("error"); })) << e.peer.diagnostics();
    }
    // A round trip of the program's relay link: whatever the relay delivered to it before has arrived.
    (void)e.loop.run((*e.slot)->relay()->fetchMessages({pairing}));
    e.loop.settle();
    EXPECT_FALSE(fromProgram(1103, "")) << "the program settled a session of the ended pairing";
    EXPECT_TRUE((*e.slot)->sessions().empty()) << "a session of the ended pairing was kept";
    EXPECT_FALSE(service.connection());

    // And the next start restores nothing.
    auto& restarted = e.launch();
    const auto restoring = e.run([&]() -> Task<void> {
        auto running = restarted.restoreSavedWallets(NetworkEnvironment::mainnet, std::nullopt);
        co_await std::move(running);
    });
    EXPECT_EQ(test::NativeFixture::failure(restoring), "");
    EXPECT_FALSE(restarted.connection());
    EXPECT_TRUE((*e.slot)->sessions().empty());
}

TEST(NativeWalletConnectEndToEnd, AfterTheWalletShowsAnotherAccountTheNextLaunchDoesNotConnectTheOldOneAndSaysWhy) {
    REQUIRE_PEER();
    const std::string why = "Wallet account or chain changed. Reconnect to continue.";
    EndToEnd e;
    auto& service = e.launch();
    const std::string topic = e.connect({"eip155:42161:" + e.address});
    ASSERT_TRUE(service.connection());
    e.peer.send(command("emit", {{"topic", JSONValue(topic)},
                                 {"name", JSONValue("accountsChanged")},
                                 {"data", JSONValue(JSONValue::Array{JSONValue("0x00000000000000000000000000000000000000c3")})},
                                 {"chainId", JSONValue("eip155:42161")}}));
    ASSERT_TRUE(e.loop.runUntil([&] { return !service.connection().has_value(); }));
    EXPECT_EQ(service.error(), why);

    // The next launch finds the session kept, but not for the account the wallet no longer shows.
    auto& restarted = e.launch();
    const auto restoring = e.run([&]() -> Task<void> {
        auto running = restarted.restoreSavedWallets(NetworkEnvironment::mainnet, std::nullopt);
        co_await std::move(running);
    });
    EXPECT_EQ(test::NativeFixture::failure(restoring), "");
    EXPECT_EQ(restarted.connection(), std::nullopt);
    EXPECT_TRUE(restarted.connectedWallets().empty());
    EXPECT_EQ(restarted.error(), why);
    EXPECT_EQ(restarted.selectedAccountAddress(), e.address) << "the account is still shown, watched";
    EXPECT_EQ((*e.slot)->sessions().size(), 1u) << "the session itself is kept";
}

TEST(NativeWalletConnectEndToEnd, ASecondLaunchOnTheSameStorageResumesTheSession) {
    REQUIRE_PEER();
    EndToEnd e;
    e.launch();
    e.connect({"eip155:42161:" + e.address});

    auto& restarted = e.launch();
    EXPECT_FALSE(restarted.connection());
    const auto restoring = e.run([&]() -> Task<void> {
        auto running = restarted.restoreSavedWallets(NetworkEnvironment::mainnet, std::nullopt);
        co_await std::move(running);
    });
    EXPECT_EQ(test::NativeFixture::failure(restoring), "");
    ASSERT_TRUE(restarted.connection()) << restarted.error().value_or("no error");
    EXPECT_EQ(restarted.connection()->address(), e.address);
    EXPECT_EQ(restarted.name(), "Loopback Wallet");
    const auto [signature, failure] = e.sign(e.address);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(signature);
}

} // namespace
} // namespace veltrane

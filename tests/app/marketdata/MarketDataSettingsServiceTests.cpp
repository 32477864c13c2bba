// The market-data settings service over the real settings file in a temporary folder, provider tokens
// in the real Secret Service on the private test keyring (behind a token store the test can make fail
// or wait), and the market data service against the loopback venue and the loopback TLS gRPC provider:
// switching to a profile shows as the provider's book for the selected market, read with the token the
// service saved.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QTemporaryDir>
#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "VeltraneApp/marketdata/MarketDataSettingsService.h"
#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/FileSettingsStore.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/marketdata/KeychainMarketDataCredentials.h"
#include "VeltraneCore/marketdata/L4MarketDataFeed.h"
#include "VeltraneCore/marketdata/L4MarketDataPump.h"
#include "VeltraneCore/marketdata/L4StreamBudget.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/MarketDataServiceStreamFixture.h"
#include "tests/l4/L4StreamTestMessages.h"
#include "tests/support/L4StreamTestServer.h"
#include "tests/support/PrivateSecretService.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Access = MarketDataServiceTestAccess;
using Issue = MarketDataSettingsIssue;
using Snapshot = MarketDataProfileStore::Snapshot;

using test::kProviderDomains;
using test::kProviderHost;
// The token store under test and `SettingsRig::items` use this same name, so the item counts look
// at the entries the service writes.
const std::string kService = std::string(kApplicationIdentifier) + std::string(KeychainMarketDataCredentials::kServiceSuffix);
// Distinctive enough that searching the settings file for it gives no chance match.
const std::string kToken = "tok-Settings_1";

// For example mainnet and 2 give "node2.main.l4provider.test". The id is random, so two calls with
// the same arguments give different profiles; keep the returned one to compare with later.
MarketDataProfile profileOf(NetworkEnvironment environment, int node) {
    const std::string host = "node" + std::to_string(node) +
                             (environment == NetworkEnvironment::mainnet ? ".main.l4provider.test" : ".trial.l4provider.test");
    return MarketDataProfile{randomUUID(), ProviderL4Configuration(environment, host, kProviderDomains)};
}

// A file that cannot be opened reads as an empty text, since the iterator is at its end at once.
// Binary mode keeps the bytes as they are, so two readings can be compared exactly.
std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The real profile store, whose writes can be made to fail.
class ScriptedProfiles final : public MarketDataProfileStoring {
public:
    explicit ScriptedProfiles(std::shared_ptr<MarketDataProfileStore> inner) : inner_(std::move(inner)) {}
    // Reading goes straight through and is not touched by `failWrites`.
    Snapshot load() const override { return inner_->load(); }
    // The thread is noted first, then the hook runs, then the write may fail. So `threads()` also
    // counts writes that were refused.
    void save(const Snapshot& snapshot) override {
        {
            // The lock covers just the note and is released before `onSave`, which may block for a
            // long time.
            std::lock_guard lock(mutex_);
            savedOn.push_back(std::this_thread::get_id());
        }
        if (onSave) onSave();
        // Thrown before the real store is called, so a failed write leaves the settings file as it
        // was.
        if (failWrites) throw MarketDataProfileError(MarketDataProfileError::Case::invalidStore);
        inner_->save(snapshot);
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return savedOn;
    }
    bool failWrites = false;
    // Runs on the thread that writes, before the write.
    std::function<void()> onSave;

private:
    std::shared_ptr<MarketDataProfileStore> inner_;
    mutable std::mutex mutex_;
    std::vector<std::thread::id> savedOn;
};

// The keyring's token store, whose saves and removals can be made to fail, and whose next save can be
// made to wait (after the token reached the keyring) until the test lets it go on.
class ScriptedTokens final : public MarketDataCredentialStoring {
public:
    explicit ScriptedTokens(std::shared_ptr<MarketDataCredentialStoring> inner) : inner_(std::move(inner)) {}

    Task<std::optional<ProviderL4Credential>> load(MarketDataProfile profile) override {
        co_return co_await inner_->load(std::move(profile));
    }
    Task<void> save(std::string token, MarketDataProfile profile) override {
        // Counted before the failure, so `saves` means attempts. A count of 0 therefore proves
        // that the service did not even ask.
        ++saves;
        // The add makes up the profile's id itself. This copy is how a test can look for the token
        // of a profile that was never stored.
        lastSaved = profile;
        if (failSaves) throw MarketDataCredentialError::keychain(-25308);
        // The token reaches the keyring before the gate is looked at, so a held add is one whose
        // secret exists while its profile is not saved yet.
        co_await inner_->save(std::move(token), profile);
        if (gate) {
            // The copy shares its completion with the test's own `OneShot`. Clearing the member
            // first means that just this one save is held and later ones pass.
            OneShot<Unit> waiting = *gate;
            gate.reset();
            // Set right before the wait, so a test that sees it knows that the token is already in
            // the keyring.
            waitingInSave = true;
            co_await waiting.wait();
        }
    }
    Task<void> remove(MarketDataProfile profile) override {
        ++removals;
        // Runs before the token is removed, which lets a test look at the state of the market data
        // service at that moment.
        if (onRemove) onRemove();
        // The failure comes before the keyring is reached, so the item stays there.
        if (failRemovals) throw MarketDataCredentialError::keychain(-25308);
        co_await inner_->remove(std::move(profile));
    }

    bool failSaves = false;
    bool failRemovals = false;
    std::optional<OneShot<Unit>> gate;
    bool waitingInSave = false;
    std::function<void()> onRemove;
    int saves = 0;
    int removals = 0;
    std::optional<MarketDataProfile> lastSaved;

private:
    std::shared_ptr<MarketDataCredentialStoring> inner_;
};

// The settings file, the keyring, the provider and the market data service (BTC selected), and the
// settings service over them once `open()` made it.
struct SettingsRig {
    PrivateSecretService& keyring = PrivateSecretService::shared();
    // The keyring is shared by the tests, so it is emptied for each rig. Members are made in the
    // order they are declared; several below are built from earlier ones, so keep that order.
    bool ready = keyring.reset();
    QTemporaryDir folder;
    // Only a path: the file appears with the first write, and some tests check that it does not
    // exist.
    std::filesystem::path file = std::filesystem::path(folder.path().toStdString()) / "settings.json";
    std::shared_ptr<FileSettingsStore> settings = std::make_shared<FileSettingsStore>(file);
    // Works on the same file as the service but past the scripted wrapper, so tests can prepare
    // and read the document without being counted or made to fail.
    std::shared_ptr<MarketDataProfileStore> profileStore = std::make_shared<MarketDataProfileStore>(settings, kProviderDomains);
    std::shared_ptr<ScriptedProfiles> profiles = std::make_shared<ScriptedProfiles>(profileStore);
    // The real keyring store. The service reaches it through `tokens`, while the provider
    // transport reads it directly, so scripted failures touch the service's calls and not the
    // transport's reads.
    std::shared_ptr<KeychainMarketDataCredentials> keychain =
        KeychainMarketDataCredentials::make(std::make_shared<SecretServiceStore>(), kService);
    std::shared_ptr<ScriptedTokens> tokens = std::make_shared<ScriptedTokens>(keychain);
    L4StreamTestServer provider;
    StreamRig rig;
    std::unique_ptr<MarketDataSettingsService> service;

    // The provider answers with a block of two BTC orders, one at 100 and one on side "A" at 101,
    // which is enough for a book. It is made before `rig`, whose factory asks it for its address
    // and certificate.
    explicit SettingsRig(ProviderL4Domains domains = kProviderDomains)
        : provider(kProviderHost, L4StreamReply{{l4test::blockOf(10, 1'700'000'000'000, true,
                                                         {{.oid = 1, .px = "100"}, {.oid = 2, .side = "A", .px = "101"}})},
                                        0,
                                        "",
                                        true}),
          rig([this](StreamRig& r) { return factory(r); }),
          domains_(std::move(domains)) {
        // The market is selected before the settings service exists, so a profile that `open()` or
        // an add switches to applies to a stream that is already running.
        rig.s().select(rig.btc, rig.now());
    }

    // The settings service was given references into `rig`, so it is released while the rig is
    // still whole.
    ~SettingsRig() { service.reset(); }

    MarketDataService::L4TransportFactory factory(StreamRig& r) {
        // One budget for the transports this factory makes, measured on the rig's virtual clock
        // and not on real time.
        auto budget = L4StreamBudget::make(4, 30, [clock = r.clock] { return clock->monotonicSeconds(); });
        // Everything is captured by value, and the provider's certificate and address are read
        // now, so the provider must already be listening.
        return [sockets = r.socketFactory(), budget, clock = r.clock, credentials = keychain,
                options = ProviderL4ClientOptions{provider.trustAnchorPEM(), provider.address()}](
                   const MarketDataProfile& profile) -> std::shared_ptr<MarketBookTransport> {
            auto feed = std::make_shared<ProviderMarketDataFeed>(profile.configuration, options, clock);
            // The token comes from the keyring and is not passed in. What `provider.tokens()`
            // records is therefore what the settings service really saved.
            return L4MarketDataPump::make(profile, credentials, feed, sockets(), budget,
                                          L4MarketDataPump::kMaximumMessages, L4MarketDataPump::kMaximumBytes,
                                          {std::nullopt, clock});
        };
    }

    // The document is read while the service is made, so a test that needs stored profiles calls
    // `store` first. The default is an empty executor, which means no separate writer.
    MarketDataSettingsService& open(boost::asio::any_io_executor writer = {}) {
        service = std::make_unique<MarketDataSettingsService>(rig.s(), profiles, tokens, domains_, rig.frames,
                                                              std::move(writer));
        return *service;
    }
    MarketDataSettingsService& s() { return *service; }
    MarketDataService& market() { return rig.s(); }

    // Starts an operation on the main loop; `result` receives its answer.
    TaskHandle start(Task<bool> task, std::optional<bool>& result) {
        return TaskHandle::spawn(rig.loop.executor(), [task = std::move(task), &result]() mutable -> Task<void> {
            result = co_await std::move(task);
        });
    }
    // Runs an operation to its end.
    std::optional<bool> run(Task<bool> task) {
        std::optional<bool> result;
        const TaskHandle handle = start(std::move(task), result);
        EXPECT_TRUE(rig.runUntil([&] { return handle.isFinished(); }));
        return result;
    }

    // Starts an add whose token save, once the token is in the keyring, waits for `gate`.
    TaskHandle startHeldAdd(const OneShot<Unit>& gate, std::optional<bool>& result) {
        tokens->gate = gate;
        return start(s().add(kProviderHost, kToken), result);
    }

    // Writes behind the service's back: an open service keeps its old snapshot until it reads the
    // file again by itself.
    void store(const Snapshot& snapshot) { profileStore->save(snapshot); }
    int items(const MarketDataProfile& profile) {
        return keyring.itemCount(kService, KeychainMarketDataCredentials::account(profile));
    }
    std::optional<std::string> token(const MarketDataProfile& profile) {
        std::optional<std::string> value;
        // The lambda captures nothing and gets its values as parameters. A coroutine keeps its
        // parameters in its frame, whereas captures would live in the temporary lambda and be gone
        // after the first suspension. The bool is there just to fit `run`.
        run([](std::shared_ptr<KeychainMarketDataCredentials> k, MarketDataProfile p,
               std::optional<std::string>& out) -> Task<bool> {
            const auto credential = co_await k->load(std::move(p));
            if (credential) out = credential->metadataValue();
            co_return true;
        }(keychain, profile, value));
        return value;
    }
    // The provider's book of the selected market is on screen.
    bool providerBookShown() {
        // The snapshot reaches the gate with a frame, so each poll flushes first. A missing
        // provider book ends in false and not in a hang.
        return rig.runUntil([&] {
            rig.s().flushFrame(rig.now());
            return rig.s().bookGate().l4DisplaySnapshot().has_value();
        });
    }

private:
    ProviderL4Domains domains_;
};

TEST(MarketDataSettingsService, ASuccessfulAddIsLastSelectedAndTheBookComesFromTheProviderWithItsToken) {
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    const MarketDataProfile other = profileOf(NetworkEnvironment::testnet, 1);
    const MarketDataProfile earlier = profileOf(NetworkEnvironment::mainnet, 2);
    // Mainnet has a profile but no selection, testnet has both. The add on mainnet must leave the
    // testnet selection as it is.
    r.store(Snapshot{{earlier, other}, {{NetworkEnvironment::testnet, other.id}}});
    r.open();
    // Two profiles are stored, but the list shows those of the running network, which is mainnet.
    EXPECT_EQ(r.s().profiles(), std::vector<MarketDataProfile>{earlier});
    EXPECT_FALSE(r.market().bookGate().l4Profile());

    // The blanks and the line break around the endpoint are cut off; the stored host below has
    // none. A token gets no such trimming, as the refusal test shows.
    EXPECT_EQ(r.run(r.s().add("  " + kProviderHost + "\n", kToken)), std::optional(true));
    EXPECT_FALSE(r.s().busy());
    EXPECT_FALSE(r.s().issue());
    const Snapshot stored = r.profileStore->load();
    ASSERT_EQ(stored.profiles.size(), 3u);
    const MarketDataProfile added = stored.profiles.back();
    EXPECT_EQ(added.configuration.host(), kProviderHost);
    EXPECT_EQ(stored.profile(NetworkEnvironment::mainnet), std::optional(added));
    EXPECT_EQ(stored.profile(NetworkEnvironment::testnet), std::optional(other));
    // The service's own snapshot must equal what a fresh reading of the file gives, or the next
    // operation would work from something else.
    EXPECT_EQ(r.s().snapshot(), stored);
    EXPECT_EQ(r.market().bookGate().l4Profile(), std::optional(added));
    EXPECT_EQ(r.token(added), std::optional(kToken));

    ASSERT_TRUE(r.providerBookShown());
    EXPECT_EQ(r.market().bookGate().l4DisplaySnapshot()->book.coin, "BTC");
    // One entry means that the provider was contacted once and with the saved token.
    EXPECT_EQ(r.provider.tokens(), std::vector<std::string>{kToken});
    // The token is nowhere but in the keyring.
    EXPECT_EQ(fileText(r.file).find(kToken), std::string::npos);
}

TEST(MarketDataSettingsService, WithAWriterTheProfileStoreIsWrittenThereWhileTheMainLoopGoesOnAndTheServiceStaysBusy) {
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    // A single thread, so the writes run one after another.
    boost::asio::thread_pool writer(1);
    r.open(writer.get_executor());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Set on the writer's thread and read on the main loop's, hence atomic.
    std::atomic<bool> writing = false;
    r.profiles->onSave = [&] {
        writing = true;
        // Bounded, so a write made on the main loop's own thread fails the test instead of hanging it.
        (void)released.wait_for(std::chrono::seconds(20));
    };
    std::optional<bool> added;
    const TaskHandle add = r.start(r.s().add(kProviderHost, kToken), added);
    // The add cannot finish while its write is held, so the loop is run until the write has begun
    // and not until the task ends.
    ASSERT_TRUE(r.rig.runUntil([&] { return writing.load(); }));
    // The main loop turns while the disk is written, and nothing else may start meanwhile.
    EXPECT_TRUE(r.s().busy());
    EXPECT_FALSE(r.s().select(std::nullopt));
    // The market data service switches only after the write has succeeded; while it is pending the
    // old source stays in use.
    EXPECT_FALSE(r.market().bookGate().l4Profile());
    release.set_value();
    ASSERT_TRUE(r.rig.runUntil([&] { return add.isFinished(); }));
    EXPECT_EQ(added, std::optional(true));
    EXPECT_FALSE(r.s().busy());
    const Snapshot stored = r.profileStore->load();
    ASSERT_EQ(stored.profiles.size(), 1u);
    EXPECT_EQ(stored.profile(NetworkEnvironment::mainnet), std::optional(stored.profiles.front()));
    EXPECT_EQ(r.market().bookGate().l4Profile(), std::optional(stored.profiles.front()));
    EXPECT_EQ(r.s().snapshot(), stored);

    // The add has finished, so no write is running that could still be using the hook. Without
    // this the removal's writes would refer to it again.
    r.profiles->onSave = nullptr;
    EXPECT_EQ(r.run(r.s().remove(stored.profiles.front().id)), std::optional(true));
    // An empty snapshot: the removal took the profile and also the mainnet selection that pointed
    // to it.
    EXPECT_EQ(r.profileStore->load(), Snapshot{});
    EXPECT_EQ(r.items(stored.profiles.front()), 0);
    const auto threads = r.profiles->threads();
    ASSERT_EQ(threads.size(), 3u);  // the add, and the remove's two steps
    // Compared with the test's thread, which is the one that turns the main loop.
    for (const std::thread::id thread : threads) EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(MarketDataSettingsService, WhileAnAddWaitsOnTheTokenStoreEveryOperationReturnsAtOnceAndChangesNothing) {
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    const MarketDataProfile saved = profileOf(NetworkEnvironment::mainnet, 3);
    r.store(Snapshot{{saved}, {{NetworkEnvironment::mainnet, saved.id}}});
    r.open();
    ASSERT_EQ(r.market().bookGate().l4Profile(), std::optional(saved));

    OneShot<Unit> gate;
    r.tokens->gate = gate;
    std::optional<bool> added;
    const TaskHandle add = r.start(r.s().add(kProviderHost, kToken), added);
    // From here the add hangs between its two halves: the token is in the keyring and the profile
    // is not in the file.
    ASSERT_TRUE(r.rig.runUntil([&] { return r.tokens->waitingInSave; }));
    ASSERT_TRUE(r.s().busy());

    const std::string document = fileText(r.file);
    const auto generation = Access::generation(r.market());
    const int saves = r.tokens->saves;
    r.profileStore->save(Snapshot{});  // a change the service must not pick up meanwhile
    // `reload` returns nothing, so its refusal shows in the unchanged snapshot below: had it read
    // the file, the snapshot would now be empty.
    r.s().reload();
    EXPECT_FALSE(r.s().select(std::nullopt));
    r.s().retryConnection();
    // These three finish with false although the gate is still closed, so they do not queue behind
    // the running add.
    EXPECT_EQ(r.run(r.s().add("node8.main.l4provider.test", kToken)), std::optional(false));
    EXPECT_EQ(r.run(r.s().replaceToken(saved.id, "tok-2")), std::optional(false));
    EXPECT_EQ(r.run(r.s().remove(saved.id)), std::optional(false));
    EXPECT_EQ(r.s().snapshot(), (Snapshot{{saved}, {{NetworkEnvironment::mainnet, saved.id}}}));
    // Being busy is not reported as an issue; the user sees no error for a call that was turned
    // away.
    EXPECT_FALSE(r.s().issue());
    EXPECT_TRUE(r.s().busy());
    EXPECT_EQ(r.market().bookGate().l4Profile(), std::optional(saved));
    // An unchanged generation shows that `retryConnection` and `select` did not restart the
    // stream.
    EXPECT_EQ(Access::generation(r.market()), generation);
    EXPECT_EQ(r.tokens->saves, saves);
    EXPECT_EQ(r.tokens->removals, 0);
    EXPECT_NE(fileText(r.file), document);  // only the test's own write
    // Puts the document back as it was when the add began, so that the add does not meet the
    // test's own change when it goes on.
    r.store(Snapshot{{saved}, {{NetworkEnvironment::mainnet, saved.id}}});

    // Completes the copy that the token store waits on.
    gate.complete(Unit{});
    ASSERT_TRUE(r.rig.runUntil([&] { return add.isFinished(); }));
    EXPECT_EQ(added, std::optional(true));
    EXPECT_FALSE(r.s().busy());
}

TEST(MarketDataSettingsService, AddRefusesBadInputBeforeTheTokenStore) {
    struct Case {
        const char* name;
        std::string endpoint;
        std::string token;
        Issue issue;
    };
    // A token must be without blanks, and the endpoint a bare host with the right port if any.
    // ":443" is refused here, while the duplicate test's ":10000" is accepted as part of the
    // address. A well-formed host under another domain, or under the testnet one, is a matter of
    // the network and not of the endpoint.
    const Case cases[] = {
        {"token with a trailing space", kProviderHost, kToken + " ", Issue::invalidToken},
        {"empty token", kProviderHost, "", Issue::invalidToken},
        {"path", kProviderHost + "/books", kToken, Issue::invalidEndpoint},
        {"other port", kProviderHost + ":443", kToken, Issue::invalidEndpoint},
        {"testnet host", "node7.trial.l4provider.test", kToken, Issue::wrongNetwork},
        {"outside host", "node7.example.org", kToken, Issue::wrongNetwork},
    };
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    r.open();
    // The cases share one service on purpose: each refusal must replace the issue of the one
    // before and leave the service ready for the next call.
    for (const Case& c : cases) {
        EXPECT_EQ(r.run(r.s().add(c.endpoint, c.token)), std::optional(false)) << c.name;
        EXPECT_EQ(r.s().issue(), std::optional(c.issue)) << c.name;
        EXPECT_FALSE(r.s().busy()) << c.name;
    }
    EXPECT_EQ(r.tokens->saves, 0);
    // Neither opening the service nor a refused add writes the settings file.
    EXPECT_FALSE(std::filesystem::exists(r.file));
    EXPECT_FALSE(r.market().bookGate().l4Profile());
}

TEST(MarketDataSettingsService, WithoutAProviderDomainForTheNetworkNoEndpointCanBeAdded) {
    SettingsRig r(ProviderL4Domains{"", ".trial.l4provider.test"});
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    r.open();
    EXPECT_EQ(r.s().providerSuffix(), "");
    EXPECT_EQ(r.run(r.s().add(kProviderHost, kToken)), std::optional(false));
    // With no domain to compare with, the host is an invalid endpoint and not one of the wrong
    // network, unlike a foreign host where a domain is set.
    EXPECT_EQ(r.s().issue(), std::optional(Issue::invalidEndpoint));
    EXPECT_EQ(r.tokens->saves, 0);
}

TEST(MarketDataSettingsService, ASavedEndpointIsADuplicateAndWritesNoSecret) {
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    const MarketDataProfile saved{randomUUID(), ProviderL4Configuration(NetworkEnvironment::mainnet, kProviderHost, kProviderDomains)};
    // Stored without a selection, so the last check also shows that a duplicate add does not
    // select the profile it found.
    r.store(Snapshot{{saved}, {}});
    r.open();
    // The same endpoint as the saved one once scheme, letter case and port are evened out, so the
    // comparison must work on the parsed form and not on the typed text.
    EXPECT_EQ(r.run(r.s().add("grpcs://NODE7.main.l4provider.test:10000", kToken)), std::optional(false));
    EXPECT_EQ(r.s().issue(), std::optional(Issue::duplicateEndpoint));
    EXPECT_EQ(r.tokens->saves, 0);
    // The duplicate is found before the keyring is touched, so the saved profile gets no token
    // from this attempt.
    EXPECT_EQ(r.items(saved), 0);
    EXPECT_EQ(r.profileStore->load(), (Snapshot{{saved}, {}}));
}

TEST(MarketDataSettingsService, TheThirtyThirdProfileIsOverCapacityWhicheverNetworkHoldsTheThirtyTwo) {
    for (const NetworkEnvironment network : {NetworkEnvironment::mainnet, NetworkEnvironment::testnet}) {
        SettingsRig r;
        ASSERT_TRUE(r.ready) << r.keyring.failure();
        Snapshot full;
        // Nodes 10 to 41 are 32 profiles. The host added below is not among them, so the refusal
        // is about the number and not about a duplicate.
        for (int node = 10; node < 42; ++node) full.profiles.push_back(profileOf(network, node));
        r.store(full);
        r.open();
        // The add is for mainnet in both rounds. In the testnet round mainnet has no profile at
        // all and the add is still refused, so the limit counts both networks together.
        EXPECT_EQ(r.run(r.s().add(kProviderHost, kToken)), std::optional(false)) << rawValue(network);
        EXPECT_EQ(r.s().issue(), std::optional(Issue::capacity)) << rawValue(network);
        EXPECT_EQ(r.tokens->saves, 0) << rawValue(network);
    }
}

TEST(MarketDataSettingsService, AFailedWriteAfterTheTokenRemovesItAndAFailedRemovalTooIsACleanupFailure) {
    for (const bool removalFails : {false, true}) {
        SettingsRig r;
        ASSERT_TRUE(r.ready) << r.keyring.failure();
        r.open();
        // Set after `open()`, so the write that fails is the add's own. By then the token is in
        // the keyring and has to be taken out again.
        r.profiles->failWrites = true;
        r.tokens->failRemovals = removalFails;
        EXPECT_EQ(r.run(r.s().add(kProviderHost, kToken)), std::optional(false)) << removalFails;
        // If the token cannot be removed either, that is the issue shown, and it replaces the
        // failed write: a secret was left behind.
        EXPECT_EQ(r.s().issue(), std::optional(removalFails ? Issue::credentialCleanupFailed : Issue::storageUnavailable))
            << removalFails;
        // One attempt in both rounds; a failed removal is not tried again.
        EXPECT_EQ(r.tokens->removals, 1) << removalFails;
        ASSERT_TRUE(r.tokens->lastSaved) << removalFails;
        // The one item left in the failing round is real: the scripted removal throws before it
        // reaches the keyring.
        EXPECT_EQ(r.items(*r.tokens->lastSaved), removalFails ? 1 : 0) << removalFails;
        EXPECT_FALSE(r.market().bookGate().l4Profile()) << removalFails;
        EXPECT_FALSE(r.s().busy()) << removalFails;
        EXPECT_TRUE(r.profileStore->load().profiles.empty()) << removalFails;
    }
}

TEST(MarketDataSettingsService, ASettingsFileTheDiskRefusesSaysSourceSettingsCouldNotBeSavedAndKeepsNoToken) {
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    r.open();
    // The settings folder becomes a file: no write of the real settings file can succeed, whoever runs
    // the test.
    const std::filesystem::path folder = r.file.parent_path();
    std::filesystem::remove_all(folder);
    std::ofstream(folder) << "not a folder";
    // The failure comes from the real file store here and not from `failWrites`, so this covers
    // the way a disk error travels up to the issue.
    EXPECT_EQ(r.run(r.s().add(kProviderHost, kToken)), std::optional(false));
    ASSERT_EQ(r.s().issue(), std::optional(Issue::storageUnavailable));
    EXPECT_EQ(title(*r.s().issue()), "Source settings could not be saved. Try again.");
    // Nothing stays that the next start would not find: neither the profile nor its token.
    EXPECT_EQ(r.tokens->removals, 1);
    ASSERT_TRUE(r.tokens->lastSaved);
    EXPECT_EQ(r.items(*r.tokens->lastSaved), 0);
    EXPECT_FALSE(r.market().bookGate().l4Profile());
    EXPECT_TRUE(r.profileStore->load().profiles.empty());
    EXPECT_FALSE(r.s().busy());
    // The temporary folder object still holds this path, so a directory is put back in place of
    // the file.
    std::filesystem::remove(folder);
    std::filesystem::create_directory(folder);
}

TEST(MarketDataSettingsService, CancellingAnAddAfterItsTokenWasSavedRemovesTheTokenAndShowsNothing) {
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    r.open();
    OneShot<Unit> gate;
    std::optional<bool> added;
    const TaskHandle add = r.startHeldAdd(gate, added);
    ASSERT_TRUE(r.rig.runUntil([&] { return r.tokens->waitingInSave; }));
    // The gate is never completed, so the cancellation alone must end the wait.
    add.cancel();
    ASSERT_TRUE(r.rig.runUntil([&] { return add.isFinished(); }));
    // The removal has to go through although the task that performs it is already cancelled;
    // otherwise the token would stay without a profile.
    EXPECT_EQ(r.tokens->removals, 1);
    ASSERT_TRUE(r.tokens->lastSaved);
    EXPECT_EQ(r.items(*r.tokens->lastSaved), 0);
    // A cancellation is the caller's wish and not a failure, so no issue is set.
    EXPECT_FALSE(r.s().issue());
    EXPECT_FALSE(r.s().busy());
    EXPECT_FALSE(r.market().bookGate().l4Profile());
    EXPECT_TRUE(r.profileStore->load().profiles.empty());
}

TEST(MarketDataSettingsService, AnAddWhoseServiceWentAwayDuringTheTokenSaveRemovesTheTokenAndWritesNothing) {
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    r.open();
    OneShot<Unit> gate;
    std::optional<bool> added;
    const TaskHandle add = r.startHeldAdd(gate, added);
    ASSERT_TRUE(r.rig.runUntil([&] { return r.tokens->waitingInSave; }));
    // The add is still suspended inside the token store when its service goes, so what runs after
    // the wait may not rely on the service any more.
    r.service.reset();
    gate.complete(Unit{});
    ASSERT_TRUE(r.rig.runUntil([&] { return add.isFinished(); }));
    // The task was not cancelled, so it does give an answer, and the answer is false.
    EXPECT_EQ(added, std::optional(false));
    // The token store outlives the service, which is what makes this late cleanup possible.
    EXPECT_EQ(r.tokens->removals, 1);
    ASSERT_TRUE(r.tokens->lastSaved);
    EXPECT_EQ(r.items(*r.tokens->lastSaved), 0);
    EXPECT_FALSE(std::filesystem::exists(r.file));
    EXPECT_FALSE(r.market().bookGate().l4Profile());
}

TEST(MarketDataSettingsService, SelectingNoneReturnsToTheBuiltInFeedAndAnotherNetworksIdIsMissing) {
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    const MarketDataProfile mine = profileOf(NetworkEnvironment::mainnet, 4);
    const MarketDataProfile theirs = profileOf(NetworkEnvironment::testnet, 4);
    // Both networks have a selection, so clearing one can be told from clearing both.
    r.store(Snapshot{{mine, theirs}, {{NetworkEnvironment::mainnet, mine.id}, {NetworkEnvironment::testnet, theirs.id}}});
    r.open();
    ASSERT_EQ(r.market().bookGate().l4Profile(), std::optional(mine));

    EXPECT_TRUE(r.s().select(std::nullopt));
    EXPECT_FALSE(r.market().bookGate().l4Profile());
    // The provenance goes with the profile, so the old provider's book is no longer named as a
    // source.
    EXPECT_FALSE(r.market().bookGate().bookProvenance());
    EXPECT_EQ(r.profileStore->load().selected, (std::map<NetworkEnvironment, boost::uuids::uuid>{
                                                   {NetworkEnvironment::testnet, theirs.id}}));

    // The id exists in the document but belongs to testnet, so for the running network it counts
    // as missing.
    EXPECT_FALSE(r.s().select(theirs.id));
    EXPECT_EQ(r.s().issue(), std::optional(Issue::missingProfile));
    // Two different issues with the same wording: the user reads one text while the code can tell
    // them apart.
    EXPECT_EQ(title(*r.s().issue()), title(Issue::changedConfiguration));
    EXPECT_FALSE(r.market().bookGate().l4Profile());

    EXPECT_TRUE(r.s().select(mine.id));
    // A successful selection clears the issue that the refused one left.
    EXPECT_FALSE(r.s().issue());
    EXPECT_EQ(r.market().bookGate().l4Profile(), std::optional(mine));
    EXPECT_EQ(r.profileStore->load().profile(NetworkEnvironment::mainnet), std::optional(mine));
}

TEST(MarketDataSettingsService, RemovingTheActiveProfileSwitchesTheBookBeforeItsTokenGoesAnInactiveOneLeavesTheBook) {
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    r.open();
    ASSERT_EQ(r.run(r.s().add(kProviderHost, kToken)), std::optional(true));
    const MarketDataProfile active = r.s().profiles().front();
    const MarketDataProfile idle = profileOf(NetworkEnvironment::mainnet, 5);
    Snapshot both = r.profileStore->load();
    both.profiles.push_back(idle);
    // The open service has not seen this profile. That its removal succeeds below shows that the
    // operation reads the document anew and does not rely on the snapshot in memory.
    r.store(both);

    const auto generation = Access::generation(r.market());
    // No token was ever saved for this profile, and removing it succeeds all the same.
    EXPECT_EQ(r.run(r.s().remove(idle.id)), std::optional(true));
    EXPECT_EQ(Access::generation(r.market()), generation);
    EXPECT_EQ(r.market().bookGate().l4Profile(), std::optional(active));

    // The outer optional tells whether the hook ran at all, the inner one which profile was in use
    // at that moment.
    std::optional<std::optional<MarketDataProfile>> sourceAtRemoval;
    r.tokens->onRemove = [&] { sourceAtRemoval = r.market().bookGate().l4Profile(); };
    EXPECT_EQ(r.run(r.s().remove(active.id)), std::optional(true));
    ASSERT_TRUE(sourceAtRemoval);
    // The market data service had already let go of the profile when its token was about to be
    // removed, so no running stream depends on a token that is gone.
    EXPECT_FALSE(*sourceAtRemoval);
    EXPECT_EQ(r.items(active), 0);
    EXPECT_EQ(r.profileStore->load(), Snapshot{});
    EXPECT_EQ(r.s().snapshot(), Snapshot{});
    EXPECT_FALSE(r.s().issue());
}

TEST(MarketDataSettingsService, ANewTokenRestartsOnlyTheActiveProfile) {
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    r.open();
    ASSERT_EQ(r.run(r.s().add(kProviderHost, kToken)), std::optional(true));
    // The provider must have seen the first token before the change, so that a count of two below
    // stands for a new connection.
    ASSERT_TRUE(r.providerBookShown());
    const MarketDataProfile active = r.s().profiles().front();
    const MarketDataProfile idle = profileOf(NetworkEnvironment::mainnet, 6);
    Snapshot both = r.profileStore->load();
    both.profiles.push_back(idle);
    r.store(both);

    auto generation = Access::generation(r.market());
    EXPECT_EQ(r.run(r.s().replaceToken(idle.id, "tok-idle")), std::optional(true));
    // The idle profile's token is saved without disturbing the running stream, as the unchanged
    // generation shows.
    EXPECT_EQ(Access::generation(r.market()), generation);
    EXPECT_EQ(r.token(idle), std::optional<std::string>("tok-idle"));

    EXPECT_EQ(r.run(r.s().replaceToken(active.id, "tok-New")), std::optional(true));
    EXPECT_NE(Access::generation(r.market()), generation);
    EXPECT_EQ(r.token(active), std::optional<std::string>("tok-New"));
    // The restart is seen from the provider's side: a second connection, which brings the new
    // token.
    ASSERT_TRUE(r.rig.runUntil([&] { return r.provider.tokens().size() == 2; }));
    EXPECT_EQ(r.provider.tokens().back(), "tok-New");

    EXPECT_EQ(r.run(r.s().replaceToken(active.id, "tok New")), std::optional(false));
    EXPECT_EQ(r.s().issue(), std::optional(Issue::invalidToken));
    // The blank in the middle is refused before anything is saved, so the working token is still
    // there.
    EXPECT_EQ(r.token(active), std::optional<std::string>("tok-New"));
}

TEST(MarketDataSettingsService, AnUnreadableDocumentFailsCreationAndEveryOperationAndStaysUntouched) {
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    // The value is cut off inside its array, so it cannot be parsed. It is put under the profiles'
    // own key through the ordinary settings store.
    r.settings->setString(MarketDataProfileStore::kSettingsKey, "{\"version\": 1, \"snapshot\": [");
    const std::string document = fileText(r.file);
    const MarketDataProfile someone = profileOf(NetworkEnvironment::mainnet, 9);
    r.open();
    EXPECT_EQ(r.s().issue(), std::optional(Issue::unreadableSettings));
    EXPECT_FALSE(r.market().bookGate().l4Profile());

    // Checks one refused operation: it answers false, names the unreadable document as the issue
    // and leaves the service free for the next call.
    const auto expectUnreadable = [&](const char* name, std::optional<bool> result) {
        EXPECT_EQ(result, std::optional(false)) << name;
        EXPECT_EQ(r.s().issue(), std::optional(Issue::unreadableSettings)) << name;
        EXPECT_FALSE(r.s().busy()) << name;
    };
    r.s().reload();
    EXPECT_EQ(r.s().issue(), std::optional(Issue::unreadableSettings));
    // The id is not in any readable document, yet the issue is the unreadable settings and not a
    // missing profile.
    expectUnreadable("select", r.s().select(someone.id));
    expectUnreadable("select none", r.s().select(std::nullopt));
    expectUnreadable("add", r.run(r.s().add(kProviderHost, kToken)));
    expectUnreadable("replace", r.run(r.s().replaceToken(someone.id, kToken)));
    expectUnreadable("remove", r.run(r.s().remove(someone.id)));
    // The document is read before the token store is asked, so no secret is saved or removed for
    // profiles that cannot be read.
    EXPECT_EQ(r.tokens->saves, 0);
    EXPECT_EQ(r.tokens->removals, 0);
    // Byte for byte the same. Had an operation started from an empty snapshot, its write would
    // have destroyed the user's stored profiles.
    EXPECT_EQ(fileText(r.file), document);
    EXPECT_FALSE(r.market().bookGate().l4Profile());
}

TEST(MarketDataSettingsService, RetryRestartsTheActiveProviderAndNothingWithoutOne) {
    SettingsRig r;
    ASSERT_TRUE(r.ready) << r.keyring.failure();
    r.open();
    auto generation = Access::generation(r.market());
    r.s().retryConnection();
    // On the built-in feed a retry does nothing, so the running stream is not interrupted.
    EXPECT_EQ(Access::generation(r.market()), generation);
    ASSERT_EQ(r.run(r.s().add(kProviderHost, kToken)), std::optional(true));
    // Taken again after the add, which has itself switched the source; the comparison below must
    // show the effect of the retry alone.
    generation = Access::generation(r.market());
    r.s().retryConnection();
    EXPECT_NE(Access::generation(r.market()), generation);
    EXPECT_FALSE(r.s().issue());
}

} // namespace

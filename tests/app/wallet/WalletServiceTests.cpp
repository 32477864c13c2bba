// The wallet service's state, accounts, WalletConnect events, restore, signing, upkeep and nonces, with
// scripted WalletConnect providers on a stand-in main loop and settings in memory.

#include "tests/app/WalletServiceFixture.h"

#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/wallet/WalletAccountStore.h"

namespace veltrane {
namespace {

using test::connectedEvent;
using test::failedEvent;
using test::ScriptedProvider;
using test::walletConnection;
using test::WalletServiceFixture;
using Source = WalletService::ConnectionSource;

// Lower case on purpose: the service stores addresses that way, so the tests can compare plain
// strings. Tests that need another spelling build it from upper-case digits.
const std::string kWalletA = "0xaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kWalletB = "0xbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
const std::string kC = "0xcccccccccccccccccccccccccccccccccccccccc";
const auto kWalletNet = NetworkEnvironment::mainnet;

// A service with one pending WalletConnect pairing (`made.back()` is its provider).
std::shared_ptr<ScriptedProvider> pair(WalletServiceFixture& f) {
    // connect returns once the pairing is offered, not when it is approved, so it can be run to
    // its end here. Each call makes another provider, and the newest is last in the list.
    EXPECT_TRUE(f.run([&]() -> Task<void> { co_await f.service->connect(WalletService::Choice::walletConnect, false, kWalletNet); }));
    return f.made.back();
}

// One approved WalletConnect session of `address`.
std::shared_ptr<ScriptedProvider> approve(WalletServiceFixture& f, const std::string& address, std::string name = "Peer") {
    // The approval is handled while it is emitted, so callers can read the service's state right
    // after this returns, without running the loop.
    auto provider = pair(f);
    provider->emit(connectedEvent(walletConnection(address), std::move(name)));
    return provider;
}

// Turns the connection into a plain optional address, so that tests can compare "not connected"
// and "connected as" in one expectation.
std::optional<std::string> connectedAddress(const WalletService& service) {
    if (!service.connection()) return std::nullopt;
    return service.connection()->address();
}

void saveAccounts(WalletServiceFixture& f, const std::vector<SavedWalletAccount>& accounts) {
    // Writes to the settings behind the service's back. The service sees the accounts only when it
    // next loads a network, so this must come before configureAccounts or a restore.
    WalletAccountStore(f.settings).save(accounts, kWalletNet);
}

} // namespace

// MARK: - Rows of the account menu and the one writer of the connection

TEST(WalletServiceState, AccountRows) {
    // One row of the table: arrange brings a configured service into a state, and check gets the
    // rows that accountWallets returns for it.
    struct Case {
        const char* what;
        std::function<void(WalletServiceFixture&)> arrange;
        std::function<void(WalletServiceFixture&, const std::vector<WalletService::AccountWallet>&)> check;
    };
    const Case cases[] = {
        {"nothing", [](auto&) {}, [](auto&, const auto& rows) { EXPECT_TRUE(rows.empty()); }},
        {"page connected",
         [](WalletServiceFixture& f) {
             // The event goes straight to the service without a served page. The account is
             // therefore connected but not saved, and its row carries the browser account id
             // instead of a saved one.
             WalletServiceTestAccess::receive(*f.service, connectedEvent(walletConnection(kWalletA), "Page"), Source::browser);
         },
         [](WalletServiceFixture& f, const auto& rows) {
             ASSERT_EQ(rows.size(), 1u);
             EXPECT_EQ(rows[0], (WalletService::AccountWallet{f.service->browserAccountID(), kWalletA, "Page", true}));
         }},
        {"saved account with an approved session",
         [](WalletServiceFixture& f) {
             saveAccounts(f, {{randomUUID(), kWalletA, "Saved", std::nullopt}});
             // Configuring the network that is already set does nothing, so the service is sent to
             // testnet and back to make it load the account saved a line earlier.
             f.service->configureAccounts(NetworkEnvironment::testnet);
             f.service->configureAccounts(kWalletNet);
             approve(f, kWalletA, "Session name");
         },
         [](WalletServiceFixture& f, const auto& rows) {
             ASSERT_EQ(rows.size(), 1u);
             // The saved account and the session share an address and become a single row: the id
             // comes from the saved account, the name from the session.
             EXPECT_EQ(rows[0].id, f.service->savedAccounts()[0].id);
             EXPECT_EQ(rows[0].name, "Session name");
             EXPECT_TRUE(rows[0].connected);
         }},
        {"watch-only with an approved session",
         [](WalletServiceFixture& f) {
             // A session that is not being paired moves to an address the user watches.
             auto provider = approve(f, kC);
             // The watched address is added while the session still belongs to another address.
             // Adding it after the session had moved there would remove the session instead.
             f.service->addWatchOnlyAccount(kWalletA, kWalletNet);
             provider->emit(connectedEvent(walletConnection(kWalletA), "Peer"));
         },
         [](WalletServiceFixture&, const auto& rows) {
             // The address has a watch-only entry and a session at once but must be listed a
             // single time, and as not connected. The first address has lost its session, so its
             // row is not connected either.
             const auto watched = std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.address == kWalletA; });
             EXPECT_EQ(watched, 1);
             for (const auto& row : rows) EXPECT_FALSE(row.connected) << row.address;
         }},
        {"pending session", [](WalletServiceFixture& f) { pair(f); },
         [](WalletServiceFixture& f, const auto& rows) {
             // A pairing that nobody has approved has no address yet, so it appears neither as a
             // row nor among the connected wallets.
             EXPECT_TRUE(rows.empty());
             EXPECT_TRUE(f.service->connectedWallets().empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WalletServiceFixture f;
        f.make();
        f.service->configureAccounts(kWalletNet);
        c.arrange(f);
        c.check(f, f.service->accountWallets());
    }
}

// Each entry of changes is a pair of the previous and the new connection. A repeated event must
// add no pair, and a disconnect adds one whose second half is empty.
TEST(WalletServiceState, AnEqualConnectionCallsNothingAndClearingKeepsTheSelection) {
    WalletServiceFixture f;
    f.make();
    f.service->configureAccounts(kWalletNet);
    const auto connection = walletConnection(kWalletA);
    WalletServiceTestAccess::receive(*f.service, connectedEvent(connection, "Page"), Source::browser);
    ASSERT_EQ(f.changes.size(), 1u);
    // The token is kept to show that the repeated event leaves it alone too; a new token would
    // mean that the service took the event for a change of connection.
    const auto token = WalletServiceTestAccess::ownershipOperation(*f.service);
    WalletServiceTestAccess::receive(*f.service, connectedEvent(connection, "Page"), Source::browser);
    EXPECT_EQ(f.changes.size(), 1u);
    EXPECT_EQ(WalletServiceTestAccess::ownershipOperation(*f.service), token);
    WalletServiceTestAccess::receive(*f.service, WalletEvent{}, Source::browser);  // disconnected
    ASSERT_EQ(f.changes.size(), 2u);
    EXPECT_EQ(f.changes[1].first, connection);
    EXPECT_EQ(f.changes[1].second, std::nullopt);
    // Losing the connection does not lose the account on view: the address stays selected and can
    // be watched read-only.
    EXPECT_EQ(f.service->selectedAccountAddress(), kWalletA);
}

// A nonce is the wall clock in milliseconds, or the last nonce plus one when the clock is not
// ahead of it. With the clock set back to 1,600,000,000,000 the third call still gives
// 1,700,000,000,002.
TEST(WalletServiceState, ActionNoncesStrictlyIncrease) {
    WalletServiceFixture f;
    f.make();
    const auto first = f.service->nextActionNonce();
    EXPECT_EQ(first, 1'700'000'000'000u);
    EXPECT_EQ(f.service->nextActionNonce(), first + 1);  // the same millisecond
    f.clock->setWallMilliseconds(1'600'000'000'000);      // the clock steps back
    EXPECT_EQ(f.service->nextActionNonce(), first + 2);
    EXPECT_EQ(f.service->lastActionNonce(), first + 2);
    f.clock->setWallMilliseconds(-5);
    try {
        // A clock before the epoch is refused outright instead of falling back to the last nonce
        // plus one. Reaching the line after this call means that nothing was thrown.
        f.service->nextActionNonce();
        ADD_FAILURE();
    } catch (const WalletError& e) {
        EXPECT_EQ(e.text(), "Signing clock is outside the supported range.");
    }
}

// MARK: - Accounts

TEST(WalletServiceAccounts, WatchOnlyAddresses) {
    WalletServiceFixture f;
    f.make();
    // Surrounding blanks, an upper-case prefix and upper-case digits are all accepted: this text
    // is saved as "0x" followed by forty times "a".
    const std::string typed = " 0X" + std::string(40, 'A') + " \n";
    EXPECT_TRUE(f.service->addWatchOnlyAccount(typed, kWalletNet));
    ASSERT_EQ(f.service->savedAccounts().size(), 1u);
    EXPECT_EQ(f.service->savedAccounts()[0].address, kWalletA);
    EXPECT_EQ(f.service->savedAccounts()[0].name, "Watch-only wallet");
    EXPECT_EQ(f.service->savedAccounts()[0].watchOnly, true);
    EXPECT_EQ(f.service->selectedAccountAddress(), kWalletA);
    EXPECT_EQ(f.watched, std::vector<std::string>{kWalletA});
    EXPECT_TRUE(f.service->addWatchOnlyAccount(kWalletA, kWalletNet));  // again: nothing more
    EXPECT_EQ(f.service->savedAccounts().size(), 1u);

    // Two characters of prefix and 39 digits make 41, one short of the required 42. The refusal
    // sets the error and leaves the saved list as it was.
    EXPECT_FALSE(f.service->addWatchOnlyAccount("0x" + std::string(39, 'a'), kWalletNet));
    EXPECT_EQ(f.service->error(), "Enter a 42-character Ethereum address");
    EXPECT_EQ(f.service->savedAccounts().size(), 1u);

    // The address of an approved session: the session goes (its WalletConnect session kept).
    auto provider = approve(f, kWalletB, "Peer");
    // The session is active before its address is added as watch-only, so the next call has to
    // take away both the session and the connection.
    EXPECT_EQ(connectedAddress(*f.service), kWalletB);
    EXPECT_TRUE(f.service->addWatchOnlyAccount(kWalletB, kWalletNet));
    EXPECT_TRUE(f.service->walletSessions().empty());
    EXPECT_EQ(f.service->connection(), std::nullopt);
    EXPECT_EQ(f.service->savedAccounts()[1].name, "Peer");  // saved already: keeps its name
    EXPECT_EQ(f.service->savedAccounts()[1].watchOnly, true);
    // The session leaves the service's list at once, but its provider is stopped by a task, so
    // that task must finish before the recorded stops are read. True means that the WalletConnect
    // session itself was kept.
    f.run([&]() -> Task<void> { co_await f.service->stopTask().completion(); });
    EXPECT_EQ(provider->stops, std::vector<bool>{true});

    // While a wallet is connecting, no account can be added. This comes last because the flag
    // stays set on the fixture.
    WalletServiceTestAccess::setConnecting(*f.service, true);
    EXPECT_FALSE(f.service->addWatchOnlyAccount(kC, kWalletNet));
}

TEST(WalletServiceAccounts, NamesAreBoundedAndWalletKeepsTheSavedName) {
    WalletServiceFixture f;
    f.make();
    f.service->configureAccounts(kWalletNet);
    const std::string longName(100, 'n');
    // A browser account is saved only while the page is served, so the flag is set by hand in
    // place of a running bridge.
    WalletServiceTestAccess::setServingPage(*f.service, true);
    WalletServiceTestAccess::receive(*f.service, connectedEvent(walletConnection(kWalletA), longName), Source::browser);
    ASSERT_EQ(f.service->savedAccounts().size(), 1u);
    // The 100-character name is cut to 80 before it is saved. The shown name below may be up to 83
    // bytes, because the ellipsis takes three bytes in UTF-8.
    EXPECT_EQ(f.service->savedAccounts()[0].name.size(), 80u);
    EXPECT_LE(f.service->name().size(), 83u);  // 80 characters and the ellipsis
    // "Wallet" is the placeholder for a wallet that gave no name of its own, so it must not
    // replace the longer name already saved. The unchanged size of 80 shows that.
    WalletServiceTestAccess::receive(*f.service, connectedEvent(walletConnection(kWalletA), "Wallet"), Source::browser);
    EXPECT_EQ(f.service->savedAccounts()[0].name.size(), 80u);
    EXPECT_EQ(WalletAccountStore(f.settings).selected(kWalletNet), kWalletA);
    // After the page stopped, a connected event connects without saving.
    WalletServiceTestAccess::setServingPage(*f.service, false);
    WalletServiceTestAccess::receive(*f.service, connectedEvent(walletConnection(kWalletB), "Other"), Source::browser);
    // Still one account although the second address is connected: the connection changes without a
    // served page, the saved list does not.
    EXPECT_EQ(f.service->savedAccounts().size(), 1u);
    EXPECT_EQ(connectedAddress(*f.service), kWalletB);
}

// Disconnect acts on what is in use. Without a connection it forgets the account on view; with one
// it ends that session and leaves the others connected but inactive.
TEST(WalletServiceAccounts, DisconnectingAndStopping) {
    WalletServiceFixture f;
    f.make();
    // Saved before the first configureAccounts, which is the call that loads them. The second
    // account is watch-only.
    saveAccounts(f, {{randomUUID(), kWalletA, "A", std::nullopt}, {randomUUID(), kWalletB, "B", true}});
    f.service->configureAccounts(kWalletNet);
    f.service->configureAccounts(kWalletNet);  // the same network: nothing happens
    EXPECT_EQ(f.service->savedAccounts().size(), 2u);

    // Viewing a saved account: disconnect forgets it.
    f.run([&]() -> Task<void> { co_await f.service->selectAccountWallet(f.service->savedAccounts()[1].id); });
    EXPECT_EQ(f.service->selectedAccountAddress(), kWalletB);
    f.service->disconnect();
    EXPECT_EQ(f.service->savedAccounts().size(), 1u);
    EXPECT_EQ(f.service->selectedAccountAddress(), std::nullopt);
    // The address is also recorded as forgotten, so its removal survives in the settings and not
    // just in the list held by the service.
    EXPECT_TRUE(WalletAccountStore(f.settings).forgotten(kWalletNet).contains(kWalletB));

    // The active session goes, and no other is activated in its place.
    auto first = approve(f, kWalletA, "First");
    auto second = approve(f, kC, "Second");
    // The first approval became active and the second did not displace it, although both sessions
    // count as connected.
    EXPECT_EQ(connectedAddress(*f.service), kWalletA);
    EXPECT_EQ(f.service->connectedWallets().size(), 2u);
    f.service->disconnect();
    EXPECT_EQ(f.service->connection(), std::nullopt);
    EXPECT_EQ(f.service->activeWalletID(), std::nullopt);
    EXPECT_EQ(f.service->connectedWallets().size(), 1u);
    // Two stops in a row tear down in order.
    f.service->stop(true);
    // The disconnect above left its own teardown behind and this stop adds another. Waiting for
    // the latest task covers both.
    f.run([&]() -> Task<void> { co_await f.service->stopTask().completion(); });
    // Disconnecting ended the first wallet's session for good, so its provider was stopped with
    // false. A plain stop keeps the session for the next launch, so the second provider got true.
    // Each was stopped exactly once.
    EXPECT_EQ(first->stops, std::vector<bool>{false});
    EXPECT_EQ(second->stops, std::vector<bool>{true});
    EXPECT_TRUE(f.service->walletSessions().empty());
}

TEST(WalletServiceAccounts, SelectingRows) {
    WalletServiceFixture f;
    f.make();
    saveAccounts(f, {{randomUUID(), kWalletA, "A", std::nullopt}});
    f.service->configureAccounts(kWalletNet);
    auto provider = approve(f, kWalletB, "B");
    const auto rows = f.service->accountWallets();
    ASSERT_EQ(rows.size(), 2u);  // the approved session is saved: its row has the saved id
    EXPECT_TRUE(rows[1].connected);
    // The first row has no session, so selecting it drops the current connection. The other
    // wallet's session stays approved in the background.
    f.run([&]() -> Task<void> { co_await f.service->selectAccountWallet(rows[0].id); });
    EXPECT_EQ(f.service->connection(), std::nullopt);  // read-only viewing
    EXPECT_EQ(f.service->selectedAccountAddress(), kWalletA);
    // Selecting the second row makes its session active again without a new pairing.
    f.run([&]() -> Task<void> { co_await f.service->selectAccountWallet(rows[1].id); });
    ASSERT_TRUE(f.service->connection().has_value());
    EXPECT_EQ(connectedAddress(*f.service), kWalletB);
    EXPECT_EQ(f.watched.back(), kWalletB);
    const auto before = f.watched.size();
    // An id that matches no row is ignored, so no further address is reported as watched.
    f.run([&]() -> Task<void> { co_await f.service->selectAccountWallet(randomUUID()); });
    EXPECT_EQ(f.watched.size(), before);
}

// MARK: - WalletConnect events and activation

TEST(WalletServiceEvents, ApprovalsAndActivation) {
    WalletServiceFixture f;
    f.make();
    f.service->configureAccounts(kWalletNet);
    auto provider = pair(f);
    EXPECT_TRUE(f.service->connecting());
    EXPECT_EQ(f.service->pairingURI(), provider->pairingURI);
    const auto connection = walletConnection(kWalletA, 1);
    // One event ends the whole pairing state: the connecting flag, the address for the code and
    // the id of the pairing session are all cleared before emit returns.
    provider->emit(connectedEvent(connection, "Peer"));
    EXPECT_FALSE(f.service->connecting());
    EXPECT_EQ(f.service->pairingURI(), std::nullopt);
    EXPECT_EQ(f.service->pairingWalletID(), std::nullopt);
    EXPECT_EQ(f.service->connectionSource(), Source::walletConnect);
    // An approved account is saved with an explicit false, unlike accounts saved without the flag,
    // whose value is empty.
    EXPECT_EQ(f.service->savedAccounts()[0].watchOnly, false);
    ASSERT_EQ(f.changes.size(), 1u);

    // A new chain id of the active session: one change, and none for the same event again.
    const auto moved = WalletConnection::make(kWalletA, 42161, connection.id());
    provider->emit(connectedEvent(moved, "Peer"));
    provider->emit(connectedEvent(moved, "Peer"));
    // One change from the approval and one from the move. The repeated event equals the current
    // connection and adds none.
    EXPECT_EQ(f.changes.size(), 2u);
    EXPECT_EQ(f.service->connection(), moved);

    // A second session with the same address: removed, the duplicate text shown, the first unchanged.
    auto duplicate = pair(f);
    // Approved for an address that already has a session. The newcomer is the one removed, so the
    // count stays at one and the first session keeps its moved chain.
    duplicate->emit(connectedEvent(walletConnection(kWalletA), "Again"));
    EXPECT_EQ(f.service->error(), "This wallet address is already connected. Select its row to switch to it.");
    EXPECT_EQ(f.service->walletSessions().size(), 1u);
    EXPECT_EQ(f.service->connection(), moved);
    EXPECT_EQ(f.service->savedAccounts().size(), 1u);

    // A second approval while one is active: connected but not active.
    auto other = pair(f);
    other->emit(connectedEvent(walletConnection(kWalletB), "Other"));
    EXPECT_EQ(f.service->connection(), moved);
    EXPECT_EQ(f.service->connectedWallets().size(), 2u);

    // Events of a removed session change nothing; a failure of the active one leaves none active.
    const auto removedProviderEvents = duplicate->onEvent;
    // The service took its handler off the removed provider, so nothing that provider reports
    // later can reach it.
    EXPECT_FALSE(removedProviderEvents);
    const std::string longMessage(2000, 'm');
    provider->emit(failedEvent(longMessage));
    // The second wallet is still connected here, yet it does not take over: which account signs
    // changes only when the user selects it.
    EXPECT_EQ(f.service->connection(), std::nullopt);
    EXPECT_EQ(f.service->activeWalletID(), std::nullopt);
    // The wallet sent 2,000 characters, but the stored error stays below 600, so a peer cannot
    // fill the screen with its text.
    EXPECT_LT(f.service->error()->size(), 600u);  // bounded where it enters
}

// Each row ends the connection in another way. Text from the wallet is passed on, a silent end
// gets a general sentence, and a disconnect by the user leaves no reason, because nothing needs
// explaining.
TEST(WalletServiceEvents, AConnectionTheWalletEndedCarriesItsReasonToWhoeverFollowsTheConnection) {
    struct Case {
        const char* what;
        std::function<void(WalletServiceFixture&, ScriptedProvider&)> end;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"the wallet ended the session",
         [](WalletServiceFixture&, ScriptedProvider& p) { p.emit(failedEvent("Wallet disconnected this session")); },
         "Wallet disconnected this session"},
        {"the session expired",
         [](WalletServiceFixture&, ScriptedProvider& p) { p.emit(failedEvent("WalletConnect session expired")); },
         "WalletConnect session expired"},
        {"the session went without a word",
         [](WalletServiceFixture&, ScriptedProvider& p) { p.emit(WalletEvent{WalletEvent::Kind::disconnected, std::nullopt, {}, {}}); },
         "Wallet disconnected"},
        {"the trader disconnected", [](WalletServiceFixture& f, ScriptedProvider&) { f.service->disconnect(); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WalletServiceFixture f;
        f.make();
        f.service->configureAccounts(kWalletNet);
        auto provider = approve(f, kWalletA);
        ASSERT_TRUE(f.service->connection());
        // What the follower of the connection (the workspace) reads as it is told.
        std::optional<std::string> told = "(not told)";
        // The reason is read inside the callback, so the service must have set it before
        // announcing the change. The callback refers to a local that is destroyed before the
        // fixture, and is therefore cleared again further down.
        f.service->onConnectionChange = [&](const auto&, const auto& current) {
            if (!current) told = f.service->connectionEndReason();
        };
        c.end(f, *provider);
        EXPECT_EQ(f.service->connection(), std::nullopt);
        EXPECT_EQ(told, c.reason);
        EXPECT_EQ(f.service->connectionEndReason(), c.reason);
        // A new connection has ended nothing.
        f.service->onConnectionChange = nullptr;
        // Approving another wallet must clear the old reason, or a later reader would take it for
        // the end of the new connection.
        approve(f, kWalletB);
        ASSERT_TRUE(f.service->connection());
        EXPECT_EQ(f.service->connectionEndReason(), std::nullopt);
    }
}

// A session can end up on a watched address by moving there after its approval. It then stays
// listed as connected, but neither the event nor an explicit selection may make it the signing
// connection.
TEST(WalletServiceEvents, AWatchOnlyAddressIsNeverActivated) {
    WalletServiceFixture f;
    f.make();
    f.service->configureAccounts(kWalletNet);
    // Pairs with an unrelated address first. A session already on the watched address would be
    // removed when that address is added, and the move could not be tested.
    auto provider = approve(f, kC);
    f.service->addWatchOnlyAccount(kWalletA, kWalletNet);
    provider->emit(connectedEvent(walletConnection(kWalletA), "Peer"));
    EXPECT_EQ(f.service->connection(), std::nullopt);
    ASSERT_EQ(f.service->connectedWallets().size(), 1u);
    // The session is picked directly by its id, past the account rows, and the watch-only mark
    // still prevents activation.
    f.run([&]() -> Task<void> { co_await f.service->selectWallet(f.service->connectedWallets()[0].id); });
    EXPECT_EQ(f.service->connection(), std::nullopt);
    const auto& accounts = f.service->savedAccounts();
    const auto watched = std::find_if(accounts.begin(), accounts.end(), [](const auto& a) { return a.address == kWalletA; });
    ASSERT_NE(watched, accounts.end());
    // The approval for this address must not turn the account into a signing one: the mark the
    // user set wins.
    EXPECT_EQ(watched->watchOnly, true);
}

TEST(WalletServiceConnect, WalletConnectRoutes) {
    {
        WalletServiceFixture f;  // not configured: the text, nothing connecting
        f.projectID = std::string();
        f.make();
        EXPECT_TRUE(f.run([&]() -> Task<void> { co_await f.service->connect(WalletService::Choice::walletConnect, false, kWalletNet); }));
        EXPECT_EQ(f.service->error(), "WalletConnect is not configured for this build. Connect a browser wallet instead.");
        EXPECT_FALSE(f.service->connecting());
        EXPECT_TRUE(f.service->walletSessions().empty());
    }
    {
        WalletServiceFixture f;  // a pairing failure removes the session
        // prepare is applied to each provider as it is made, so it must be set before the pairing
        // creates one.
        f.prepare = [](ScriptedProvider& p) { p.pairFailure = "Relay unreachable"; };
        f.make();
        // The failure does not leave connect as an exception. It ends normally and reports through
        // error(), so the helper's own expectation still holds.
        pair(f);
        EXPECT_EQ(f.service->error(), "Relay unreachable");
        EXPECT_FALSE(f.service->connecting());
        EXPECT_TRUE(f.service->walletSessions().empty());
        EXPECT_EQ(f.service->pairingWalletID(), std::nullopt);
    }
    {
        // The default provider of this build refuses.
        WalletServiceFixture f;
        WalletService::Options options;
        options.main = f.loop.executor();
        options.frames = &f.frames;
        options.browser = f.browser;
        // A project id is given, so this attempt gets past the configuration check and is refused
        // by the provider itself. The two error texts differ, which shows where each refusal came
        // from.
        options.projectID = std::string(32, 'b');
        WalletService service(nullptr, f.settings, defaultWalletConnectProviderFactory(), options);
        // No wallet is chosen, yet the false flag alone selects the WalletConnect route.
        EXPECT_TRUE(f.run([&]() -> Task<void> { co_await service.connect(std::nullopt, false, kWalletNet); }));
        EXPECT_EQ(service.error(), "WalletConnect is not configured for this build. Use a browser wallet.");
        EXPECT_TRUE(service.walletSessions().empty());
    }
}

// MARK: - Restore

TEST(WalletServiceRestore, Table) {
    struct Case {
        const char* what;
        std::vector<SavedWalletAccount> saved;
        std::vector<std::string> forgotten;
        // The sessions every provider reports as stored. Those in resumable connect when tried,
        // those in failing report an error, and an address in neither gives no connection.
        std::vector<std::string> sessions;
        std::set<std::string> resumable;
        std::set<std::string> failing;
        std::optional<std::string> preferred;
        // The addresses in the order they were asked to resume, which the loop below collects from
        // all providers.
        std::vector<std::string> tried;
        std::optional<std::string> connected;
        std::optional<std::string> selected;
    };
    // The preferred address may arrive in upper case and must still match the stored lower-case
    // session.
    const std::string upperA = "0x" + std::string(40, 'A');
    // In the first row the preferred address is tried first although it was forgotten; it cannot
    // resume, so the second one connects. In the third row the preferred session moves ahead of
    // the one listed before it. In the last row neither connects, and the address that failed is
    // still saved and selected.
    const Case cases[] = {
        {"a forgotten preferred address is still tried first", {}, {kWalletA}, {kWalletA, kWalletB}, {kWalletB}, {}, upperA, {kWalletA, kWalletB}, kWalletB, kWalletB},
        {"watch-only is never resumed", {{randomUUID(), kWalletA, "W", true}}, {}, {kWalletA}, {kWalletA}, {}, kWalletA, {}, std::nullopt, kWalletA},
        {"the preferred session is activated", {{randomUUID(), kWalletB, "B", std::nullopt}}, {}, {kWalletA, kWalletB}, {kWalletA, kWalletB}, {}, kWalletB, {kWalletB, kWalletA}, kWalletB, kWalletB},
        {"a failed resume keeps the address as Wallet", {}, {}, {kWalletA, kWalletB}, {}, {kWalletA}, std::nullopt, {kWalletA, kWalletB}, std::nullopt, kWalletA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WalletServiceFixture f;
        f.projectID = std::string(32, 'a');
        f.prepare = [&](ScriptedProvider& p) {
            p.saved = c.sessions;
            for (const auto& address : c.resumable) p.resumable.emplace(address, walletConnection(address));
            p.resumeFailures = c.failing;
        };
        saveAccounts(f, c.saved);
        // Forgetting comes after saving and before the service is made, so the restore finds both
        // records in the settings.
        for (const auto& address : c.forgotten) WalletAccountStore(f.settings).forget(address, kWalletNet);
        f.make();
        ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->restoreSavedWallets(kWalletNet, c.preferred); }));
        std::vector<std::string> tried;
        // Joining the lists in the order the providers were made gives one overall sequence,
        // however the restore spread the sessions over them.
        for (const auto& provider : f.made) tried.insert(tried.end(), provider->resumed.begin(), provider->resumed.end());
        EXPECT_EQ(tried, c.tried);
        EXPECT_FALSE(f.service->connecting());
        EXPECT_EQ(connectedAddress(*f.service), c.connected);
        EXPECT_EQ(f.service->selectedAccountAddress(), c.selected);
        EXPECT_EQ(f.service->pairingWalletID(), std::nullopt);
        if (!c.failing.empty()) {
            // The failure names its address in the error, and the account is saved under the
            // placeholder name because the wallet never gave its own.
            EXPECT_EQ(f.service->error(), "Resume failed for " + *c.failing.begin());
            const auto& accounts = f.service->savedAccounts();
            EXPECT_TRUE(std::any_of(accounts.begin(), accounts.end(),
                                    [&](const auto& a) { return a.address == *c.failing.begin() && a.name == "Wallet"; }));
        }
    }
}

TEST(WalletServiceRestore, ApprovalDuringRestoreKeepsConnectingAndAStopSelectsNothing) {
    WalletServiceFixture f;
    f.projectID = std::string(32, 'a');
    f.prepare = [](ScriptedProvider& p) {
        p.saved = {kWalletA};
        // An unfinished gate holds the resume open, so the test can act while the restore is
        // suspended in the middle.
        p.resumeGate = OneShot<Unit>();
    };
    saveAccounts(f, {{randomUUID(), kWalletB, "B", std::nullopt}});
    f.make();
    auto restore = f.start([&]() -> Task<void> { co_await f.service->restoreSavedWallets(kWalletNet, std::nullopt); });
    ASSERT_EQ(f.made.size(), 1u);
    ASSERT_EQ(f.made[0]->resumed.size(), 1u);
    // The approval arrives while the resume call has not returned. It does not end the connecting
    // state, since that belongs to the restore and more sessions might follow.
    f.made[0]->emit(connectedEvent(walletConnection(kWalletA), "Resumed"));
    EXPECT_TRUE(f.service->connecting());  // a restore runs
    // The stop comes while the restore is still suspended, and only then is the gate opened. When
    // the restore continues it must notice that it was overtaken and leave everything alone.
    f.service->stop(true);
    f.made[0]->resumeGate->complete(Unit{});
    ASSERT_TRUE(f.loop.runUntil([&] { return restore.isFinished(); }));
    EXPECT_FALSE(f.service->connecting());
    // A saved account exists that an undisturbed restore could have selected for viewing, so the
    // empty selection shows that the restore gave up after the stop.
    EXPECT_EQ(f.service->selectedAccountAddress(), std::nullopt);
    EXPECT_EQ(f.service->connection(), std::nullopt);
}

TEST(WalletServiceRestore, WithoutWalletConnectOnlySelectsAndAListingFailureIsShown) {
    {
        WalletServiceFixture f;
        f.projectID = std::string();
        saveAccounts(f, {{randomUUID(), kWalletB, "B", std::nullopt}, {randomUUID(), kWalletA, "A", std::nullopt}});
        f.make();
        ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->restoreSavedWallets(kWalletNet, std::nullopt); }));
        // With no session to resume, the first account in saved order is selected for viewing, and
        // no provider is even created.
        EXPECT_EQ(f.service->selectedAccountAddress(), kWalletB);
        EXPECT_TRUE(f.made.empty());
    }
    {
        WalletServiceFixture f;
        f.projectID = std::string(32, 'a');
        f.prepare = [](ScriptedProvider& p) { p.savedFailure = "Client cannot start"; };
        saveAccounts(f, {{randomUUID(), kWalletB, "B", std::nullopt}});
        f.make();
        ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->restoreSavedWallets(kWalletNet, std::nullopt); }));
        EXPECT_EQ(f.service->error(), "Client cannot start");
        // Failing to list the sessions is shown as an error but does not stop the restore from
        // selecting the saved account.
        EXPECT_EQ(f.service->selectedAccountAddress(), kWalletB);
        EXPECT_TRUE(f.service->walletSessions().empty());
    }
}

// Opening a remembered dashboard may switch between wallets that are already connected, but it
// must not pair or resume anything for an address that has no session while another wallet is in
// use.
TEST(WalletServiceRestore, RememberedDashboards) {
    WalletServiceFixture f;
    f.projectID = std::string(32, 'a');
    f.make();
    f.service->configureAccounts(kWalletNet);
    approve(f, kWalletA);
    approve(f, kWalletB);
    ASSERT_EQ(connectedAddress(*f.service), kWalletA);
    // A mixed-case dashboard address picks the session.
    const RememberedDashboard mixedCase{1, "0x" + std::string(40, 'B'), kWalletNet, "B"};
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->resumeSavedDashboard(mixedCase); }));
    EXPECT_EQ(connectedAddress(*f.service), kWalletB);
    // An unrelated wallet connected: nothing happens.
    const auto count = f.made.size();
    const RememberedDashboard unrelated{1, kC, kWalletNet, "C"};
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->resumeSavedDashboard(unrelated); }));
    // No new provider means that no new session was attempted, and the current connection is
    // untouched as well.
    EXPECT_EQ(f.made.size(), count);
    EXPECT_EQ(connectedAddress(*f.service), kWalletB);
}

// MARK: - Validation and signing

TEST(WalletServiceSigning, Table) {
    std::array<std::uint8_t, 32> secret{};
    ASSERT_TRUE(secureRandomBytes(secret));
    const EphemeralSigningKey walletKey{std::span<const std::uint8_t>(secret)};
    ASSERT_TRUE(secureRandomBytes(secret));
    const EphemeralSigningKey otherKey{std::span<const std::uint8_t>(secret)};
    const auto document = JSONValue::parse(
        R"({"types":{"EIP712Domain":[{"name":"name","type":"string"},{"name":"chainId","type":"uint256"}],)"
        R"("Note":[{"name":"note","type":"string"}]},"primaryType":"Note","domain":{"name":"VeltraneX","chainId":1},)"
        R"("message":{"note":"approve"}})");
    // The same address in its mixed-case checksum spelling, which must count as equal to the
    // lower-case address of the connection.
    const std::string mixedCase = EthereumSigning::checksummedAddress(walletKey.address());

    struct Case {
        const char* what;
        bool connected = true;
        std::string address;
        std::optional<std::uint64_t> chain;
        bool otherSigner = false;
        bool switchWhileSigning = false;
        // Compared with the failure text, which is empty when sign succeeded.
        std::string expected;  // "" = signs
        int walletCalls = 1;
    };
    // The connection is on chain 1, so asking for chain 5 is refused without a wallet call. The
    // last two rows leave the count at its default of 1, because there the wallet did answer and
    // the answer was rejected.
    const Case cases[] = {
        {"mixed-case address signs", true, mixedCase, 1u, false, false, "", 1},
        {"no chain check without a chain", true, walletKey.address(), std::nullopt, false, false, "", 1},
        {"chain mismatch never reaches the wallet", true, walletKey.address(), 5u, false, false,
         "Signing account or chain changed. Place the order again.", 0},
        {"another account never reaches the wallet", true, kWalletA, 1u, false, false,
         "Signing account or chain changed. Place the order again.", 0},
        {"no connection", false, walletKey.address(), 1u, false, false, "Reconnect your wallet to approve this action.", 0},
        {"a signature by another key is refused", true, walletKey.address(), 1u, true, false,
         "Signature does not match the connected wallet"},
        {"an answer after an account switch is dropped", true, walletKey.address(), 1u, false, true,
         "Wallet connection changed. Create a new preview and approve again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WalletServiceFixture f;
        f.make();
        f.service->configureAccounts(kWalletNet);
        std::shared_ptr<ScriptedProvider> provider;
        if (c.connected) {
            provider = approve(f, walletKey.address());
            // The scripted wallet signs with this key, whatever address it claims. Using the other
            // key gives a well-formed signature that recovers to the wrong address.
            provider->key = c.otherSigner ? &otherKey : &walletKey;
            // Holds the wallet's answer back until the account has been switched, which fixes the
            // order of the two events.
            if (c.switchWhileSigning) provider->signGate = OneShot<Unit>();
        }
        WalletSignature signature;
        auto signing = f.start([&]() -> Task<void> {
            signature = co_await f.service->sign(document, c.address, "Approve", c.chain, std::nullopt, false);
        });
        if (c.switchWhileSigning) {
            // The second approval does not become active by itself, so it is selected explicitly.
            // Only after that is the held answer released, and it then belongs to an account no
            // longer in use.
            approve(f, kWalletB);
            f.run([&]() -> Task<void> { co_await f.service->selectWallet(f.service->connectedWallets()[1].id); });
            provider->signGate->complete(Unit{});
        }
        ASSERT_TRUE(f.loop.runUntil([&] { return signing.isFinished(); }));
        EXPECT_EQ(WalletServiceFixture::failure(signing), c.expected);
        if (provider) {
            EXPECT_EQ(provider->signCalls, c.walletCalls);
        }
        if (c.expected.empty()) {
            // The signature is checked against a digest worked out here from the document, so it
            // must cover exactly this text.
            EXPECT_EQ(EthereumSigning::recover(signature, TypedDataDigest::digest(document)), walletKey.address());
        }
    }
    // A reviewed connection while none is current: the core text, not the reconnect text.
    WalletServiceFixture f;
    f.make();
    auto validating = f.start([&]() -> Task<void> {
        // Here the caller names the connection it reviewed, while the service has none. That
        // counts as a changed connection, whereas the table's row without a named connection asks
        // the user to reconnect.
        co_await f.service->sign(document, kWalletA, "x", std::nullopt, walletConnection(kWalletA), false);
    });
    ASSERT_TRUE(f.loop.runUntil([&] { return validating.isFinished(); }));
    EXPECT_EQ(WalletServiceFixture::failure(validating), "Wallet connection changed. Create a new preview and approve again.");
}

// MARK: - Network switch on the WalletConnect route and upkeep

TEST(WalletServiceUpkeep, SwitchGuardsAndTheWalletConnectRoute) {
    WalletServiceFixture f;
    f.make();
    f.service->configureAccounts(kWalletNet);
    auto provider = approve(f, kWalletA);
    const auto connection = *f.service->connection();
    std::optional<WalletConnection> moved;
    ASSERT_TRUE(f.run([&]() -> Task<void> {
        moved = co_await f.service->switchDepositNetwork(kWalletNet, connection, USDCSourceNetwork::arbitrum);
    }));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->chainID(), 42161u);

    WalletServiceTestAccess::setConnecting(*f.service, true);
    auto refused = f.start([&]() -> Task<void> {
        // This passes the connection from before the first switch, which is out of date by now.
        // The error is still the one about connecting, so that guard is applied first.
        co_await f.service->switchDepositNetwork(kWalletNet, connection, USDCSourceNetwork::arbitrum);
    });
    ASSERT_TRUE(f.loop.runUntil([&] { return refused.isFinished(); }));
    EXPECT_EQ(WalletServiceFixture::failure(refused), "Finish connecting your wallet first.");
    EXPECT_EQ(provider->requireCalls, 1);  // the refused switch validated nothing
}

TEST(WalletServiceUpkeep, TickDropsAnExpiredProofAndClearingRenewsTheToken) {
    // The clock is set to the expiry itself and to one millisecond before it. At 1,700,000,000,000
    // the proof is dropped; at 1,699,999,999,999 it is kept, so the end of the validity is
    // exclusive.
    for (const std::int64_t before : {0, 1}) {
        WalletServiceFixture f;
        f.make();
        const std::uint64_t validUntil = 1'700'000'000'000;
        f.clock->setWallMilliseconds(static_cast<std::int64_t>(validUntil) - before);
        WalletServiceTestAccess::setOwnership(*f.service, WalletOwnershipProof{walletConnection(kWalletA), kWalletNet, validUntil});
        f.service->tick();
        EXPECT_EQ(f.service->ownership().has_value(), before == 1) << before;
    }
    WalletServiceFixture f;
    f.make();
    const auto token = WalletServiceTestAccess::ownershipOperation(*f.service);
    f.service->clearAuthentication();
    // The token changes even though there was no proof to clear, so a caller that kept the old one
    // can tell that the authentication was reset.
    EXPECT_NE(WalletServiceTestAccess::ownershipOperation(*f.service), token);
    EXPECT_FALSE(f.service->verifyingOwnership());
    EXPECT_EQ(f.service->ownership(), std::nullopt);
}

} // namespace veltrane

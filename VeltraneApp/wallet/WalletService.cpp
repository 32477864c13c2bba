/*
 * Keeps a list of WalletConnect sessions, the single current connection and the saved accounts in
 * step. Events from a provider arrive through the handler that provider() installs and pass to
 * receiveWalletConnect(), which updates the session list and the saved accounts and may then make
 * the session current through activateWallet(); receive() applies an event straight to the current
 * connection. Selecting, removing and stopping replace operation_, so work begun under the old
 * token can tell that it was overtaken. Shared state is cleared at once, while bridges and
 * providers are shut down later by the tasks that chainStop() queues.
 */
#include "VeltraneApp/wallet/WalletService.h"

#include <algorithm>

#include "VeltraneApp/platform/ApplicationConfiguration.h"
#include "VeltraneApp/platform/DesktopBrowser.h"
#include "VeltraneApp/wallet/WalletConnectSetup.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/AccountService.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"
#include "VeltraneCore/text/l10n/WatchWallet.h"
#include "VeltraneApp/wallet/NativeWalletConnect.h"

namespace veltrane {

std::string_view WalletService::rawValue(Choice choice) {
    switch (choice) {
    case Choice::okxWallet: return "OKX Wallet";
    case Choice::metaMask: return "MetaMask";
    case Choice::walletConnect: return "WalletConnect";
    case Choice::coinbaseWallet: return "Coinbase Wallet";
    case Choice::rabby: return "Rabby";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // that checks enum switches can report a choice added without its text.
    return "";
}

WalletService::WalletService(std::shared_ptr<WalletConnectProvider> walletConnect,
                             std::shared_ptr<SettingsStore> preferences, WalletConnectProviderFactory providerFactory)
    : WalletService(std::move(walletConnect), std::move(preferences), std::move(providerFactory), Options{}) {}

// Each empty option falls back to its main-thread or system default. A given project ID has only
// its form checked here, and a malformed one yields a sentence naming the user's configuration
// file; without one, the shared configuration decides whether there is a problem.
WalletService::WalletService(std::shared_ptr<WalletConnectProvider> walletConnect,
                             std::shared_ptr<SettingsStore> preferences, WalletConnectProviderFactory providerFactory,
                             Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()),
      main_(options.main ? options.main : boost::asio::any_io_executor(MainExecutor::main())),
      clock_(options.clock ? options.clock : Clock::system()),
      browser_(options.browser ? options.browser : DesktopBrowser::system()),
      page_(std::move(options.page)),
      walletConnectProblem_(options.projectID ? (isWalletConnectProjectID(*options.projectID)
                                                     ? std::nullopt
                                                     : std::optional<std::string>(walletConnectProjectIDSentence(
                                                           ApplicationConfiguration::shownPath(
                                                               ApplicationConfiguration::shared().userFile))))
                                              : walletConnectSetupSentence(ApplicationConfiguration::shared())),
      walletSessions_(*this, {}, Announce::always),
      savedAccounts_(*this, {}),
      selectedAccountAddress_(*this, std::nullopt),
      accountEnvironment_(*this, std::nullopt),
      browserAccountID_(randomUUID()),
      activeWalletID_(*this, std::nullopt),
      pairingWalletID_(*this, std::nullopt),
      // Made before `store_` takes the preferences (members are initialised in declaration order).
      providerFactory_(providerFactory ? std::move(providerFactory) : nativeWalletConnectFactory(preferences)),
      connection_(*this, std::nullopt),
      connectionSource_(*this, ConnectionSource::browser),
      name_(*this, L10n::Common::wallet()),
      connecting_(*this, false),
      error_(*this, std::nullopt),
      bridgeURL_(*this, std::nullopt),
      pairingURI_(*this, std::nullopt),
      bridge_(WalletBridge::make(options.network ? options.network : NetworkRuntime::shared().executor(), clock_)),
      operation_(randomUUID()),
      ownershipOperation_(randomUUID()),
      walletConnect_(std::move(walletConnect)),
      verifyingOwnership_(*this, false),
      ownership_(*this, std::nullopt, Announce::always),
      store_(std::move(preferences)) {}

// life_ goes first, so a handler that still fires finds its weak pointer expired and returns.
// Providers are shared and may outlive the service, hence the handlers are cleared as well. The
// final stop task holds the bridge itself and captures nothing of the service, so it does not
// depend on the service still existing.
WalletService::~WalletService() {
    life_.reset();
    eventTask_.cancel();
    for (const auto& session : *walletSessions_) session.provider->onEvent = nullptr;
    if (walletConnect_) walletConnect_->onEvent = nullptr;
    // A page still served stops with the service (its listener and launch file go with it).
    if (bridgeURL_->has_value()) chainStop(bridge_, {}, true);
}

// A clock set before 1970 counts as 0. Cast directly, -1 would become 2^64 - 1 and tick() would
// take every ownership proof for expired.
std::uint64_t WalletService::nowMilliseconds() const {
    const std::int64_t now = clock_->wallMilliseconds();
    return now < 0 ? 0 : static_cast<std::uint64_t>(now);
}

std::uint64_t WalletService::nextActionNonce() { return nonce_.next(clock_->wallMilliseconds()); }

// Starts from the caller's time instead of the clock, but draws on the same nonce_ as
// nextActionNonce(), so both share one last value.
std::uint64_t WalletService::advanceActionNonce(std::int64_t startMilliseconds) { return nonce_.next(startMilliseconds); }

// MARK: - Derived lists

std::vector<WalletService::ConnectedWallet> WalletService::connectedWallets() const {
    // Sessions still waiting for approval have no connection and are left out. The id is the
    // session's own, so it can be handed to selectWallet() or removeWallet().
    std::vector<ConnectedWallet> out;
    for (const auto& session : *walletSessions_) {
        if (session.connection) out.push_back({session.id, *session.connection, session.name});
    }
    return out;
}

// Builds the rows in three passes: saved accounts, then sessions whose address is not listed yet,
// then the browser connection. With A and B saved and sessions for B and C, the rows are A, B, C,
// and B carries its saved id but the session's name. A row's id may therefore be an account's, a
// session's or browserAccountID_, so callers resolve it to an address before acting on it.
std::vector<WalletService::AccountWallet> WalletService::accountWallets() const {
    const auto connected = connectedWallets();
    std::vector<AccountWallet> rows;
    const auto listed = [&rows](const std::string& address) {
        return std::any_of(rows.begin(), rows.end(), [&](const AccountWallet& row) { return row.address == address; });
    };
    for (const auto& account : *savedAccounts_) {
        const auto wallet = std::find_if(connected.begin(), connected.end(), [&](const ConnectedWallet& w) {
            return w.connection.address() == account.address;
        });
        const bool found = wallet != connected.end();
        bool isConnected;
        // The watch-only mark wins over a live session at the same address: such a row is shown as
        // not connected.
        if (account.watchOnly.value_or(false)) isConnected = false;
        else if (found) isConnected = true;
        else isConnected = connection_->has_value() && (*connection_)->address() == account.address;
        rows.push_back({account.id, account.address, found ? wallet->name : account.name, isConnected});
    }
    for (const auto& wallet : connected) {
        if (!listed(wallet.connection.address())) rows.push_back({wallet.id, wallet.connection.address(), wallet.name, true});
    }
    // Needed only for the browser route, since a WalletConnect connection is already covered by
    // its session above.
    if (*connection_ && *connectionSource_ == ConnectionSource::browser && !listed((*connection_)->address())) {
        rows.push_back({browserAccountID_, (*connection_)->address(), *name_, true});
    }
    return rows;
}

// A provider in hand or an open session is enough, whatever the configuration says, so
// walletConnectProblem() reports a setup problem only when neither exists.
bool WalletService::walletConnectAvailable() const {
    return walletConnect_ != nullptr || !walletSessions_->empty() || !walletConnectProblem_;
}

std::optional<std::string> WalletService::walletConnectProblem() const {
    if (walletConnectAvailable()) return std::nullopt;
    return walletConnectProblem_;
}

// MARK: - Connection

void WalletService::setConnection(std::optional<WalletConnection> connection, std::optional<std::string> endedBecause) {
    // Setting the same connection again keeps the ownership proof and tells nobody. It also means
    // that ending a connection that has already ended leaves the first reason in place;
    // dropWallet() relies on this.
    if (connection == *connection_) return;
    // The proof belongs to the old connection, so it is dropped and the token replaced before the
    // new connection becomes visible.
    ownershipOperation_ = randomUUID();
    ownership_.set(std::nullopt);
    verifyingOwnership_.set(false);
    const auto previous = *connection_;
    connectionEnd_ = connection ? std::nullopt : std::move(endedBecause);
    connection_.set(connection);
    // Only a new connection moves the selection. When one ends, the address stays selected, so its
    // account can still be shown; callers that want it cleared do so themselves, as stop() does.
    if (connection) selectedAccountAddress_.set(connection->address());
    // Called last, so the listener already sees the new connection, selection and end reason.
    if (onConnectionChange) onConnectionChange(previous, connection);
}

void WalletService::setError(std::optional<std::string> text) { error_.set(std::move(text)); }

const WalletService::WalletSession* WalletService::session(const boost::uuids::uuid& id) const {
    // Valid until the list next changes: callers read it at once.
    for (const auto& session : *walletSessions_) {
        if (session.id == id) return &session;
    }
    return nullptr;
}

void WalletService::setSessions(std::vector<WalletSession> sessions) { walletSessions_.set(std::move(sessions)); }

// MARK: - Accounts

void WalletService::saveAccounts() {
    // Accounts are stored per network environment; until one is configured there is nowhere to
    // write them.
    if (*accountEnvironment_) store_.save(*savedAccounts_, **accountEnvironment_);
}

void WalletService::configureAccounts(NetworkEnvironment environment) {
    if (*accountEnvironment_ == environment) return;
    // Must come before the loads below, because stop() clears the selected address. The saved
    // accounts survive, as the session is preserved. On the first configuration nothing is
    // stopped, so a connection made earlier stays.
    if (accountEnvironment_->has_value()) stop(true);
    accountEnvironment_.set(environment);
    savedAccounts_.set(store_.load(environment));
    selectedAccountAddress_.set(store_.selected(environment));
}

// Adds an account or updates the one already saved, matched by its lowercased address. An absent
// `watchOnly` leaves an existing mark alone, and an empty or default name never replaces a saved
// one: an account named "Rabby" keeps that name when this is called with an empty one.
void WalletService::rememberAccount(std::string_view address, std::string_view name, std::optional<bool> watchOnly) {
    if (!*accountEnvironment_) return;
    const std::string lowered = asciiLowercased(address);
    auto accounts = *savedAccounts_;
    const auto found = std::find_if(accounts.begin(), accounts.end(),
                                    [&](const SavedWalletAccount& account) { return account.address == lowered; });
    if (found == accounts.end()) {
        // Checked for new entries only; an invalid address is not added to the list.
        if (Address::isValid(address)) {
            accounts.push_back({randomUUID(), lowered, WalletAccountStore::cutName(name), watchOnly});
        }
    } else {
        if (watchOnly) found->watchOnly = watchOnly;
        if (!name.empty() && name != L10n::Common::wallet()) found->name = WalletAccountStore::cutName(name);
    }
    savedAccounts_.set(std::move(accounts));
    store_.remember(address, **accountEnvironment_);
    saveAccounts();
}

// Returns false without an error text while a connect or an ownership check is running; an invalid
// address does set one. Surrounding whitespace is trimmed first, so a pasted address with a
// trailing newline is accepted.
bool WalletService::addWatchOnlyAccount(std::string_view address, NetworkEnvironment environment) {
    if (*connecting_ || *verifyingOwnership_) return false;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!address.empty() && isSpace(address.front())) address.remove_prefix(1);
    while (!address.empty() && isSpace(address.back())) address.remove_suffix(1);
    const std::string lowered = asciiLowercased(address);
    if (!Address::isValid(lowered)) {
        setError(L10n::AccountService::enterA42CharacterEthereumAddress());
        return false;
    }
    // Comes before the lookup, because a change of environment replaces the saved accounts that
    // the lookup reads.
    configureAccounts(environment);
    const bool saved = std::any_of(savedAccounts_->begin(), savedAccounts_->end(),
                                   [&](const SavedWalletAccount& account) { return account.address == lowered; });
    // The empty name lets an account that is already saved keep its own. The mark is set even if
    // the account was a signing wallet before.
    rememberAccount(lowered, saved ? std::string() : L10n::WatchWallet::defaultName(), true);
    for (const auto& wallet : connectedWallets()) {
        // The session must be preserved: with false, removeWallet() would forget the account that
        // was just saved. Removing inside the loop is possible because connectedWallets() returns
        // a copy.
        if (wallet.connection.address() == lowered) removeWallet(wallet.id, true);
    }
    setError(std::nullopt);
    selectReadOnlyAccount(lowered);
    return true;
}

void WalletService::forgetAccount(const std::string& address) {
    if (!*accountEnvironment_) return;
    auto accounts = *savedAccounts_;
    const auto removed = std::remove_if(accounts.begin(), accounts.end(),
                                        [&](const SavedWalletAccount& account) { return account.address == address; });
    // An address that is not saved changes nothing, neither the store nor the selection. The match
    // is exact, and the list holds lowercased addresses.
    if (removed == accounts.end()) return;
    accounts.erase(removed, accounts.end());
    savedAccounts_.set(std::move(accounts));
    store_.forget(address, **accountEnvironment_);
    saveAccounts();
    // Stays last, because `address` may refer to the selected address itself, as when disconnect()
    // passes it, and clearing the selection ends that string.
    if (*selectedAccountAddress_ == address) selectedAccountAddress_.set(std::nullopt);
}

void WalletService::selectReadOnlyAccount(const std::string& address) {
    if (std::none_of(savedAccounts_->begin(), savedAccounts_->end(),
                     [&](const SavedWalletAccount& account) { return account.address == address; }))
        return;
    // The new token makes a connect still under way drop its result, which would otherwise replace
    // the account chosen here.
    operation_ = randomUUID();
    activeWalletID_.set(std::nullopt);
    // Only the current reference is let go. A WalletConnect session stays in the list with its
    // provider and can be made current again through selectWallet().
    walletConnect_.reset();
    setConnection(std::nullopt);
    selectedAccountAddress_.set(address);
    if (*accountEnvironment_) store_.select(address, **accountEnvironment_);
    if (onWatchAccount) onWatchAccount(address);
}

// Takes a row id from accountWallets() and works by address from there, since the row may carry
// the saved account's id rather than the session's. A row without a live wallet, or one marked
// watch-only, ends in selectReadOnlyAccount().
Task<void> WalletService::selectAccountWallet(boost::uuids::uuid id) {
    if (*connecting_ || *verifyingOwnership_) co_return;
    const auto rows = accountWallets();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const AccountWallet& r) { return r.id == id; });
    if (row == rows.end()) co_return;
    const std::string address = row->address;
    if (row->connected) {
        const auto connected = connectedWallets();
        const auto wallet = std::find_if(connected.begin(), connected.end(),
                                         [&](const ConnectedWallet& w) { return w.connection.address() == address; });
        if (wallet != connected.end()) {
            co_await selectWallet(wallet->id);
            co_return;
        }
        // The browser wallet is already the current connection, so only the selection has to move.
        if (*connectionSource_ == ConnectionSource::browser && *connection_ && (*connection_)->address() == address) {
            selectedAccountAddress_.set(address);
            if (onWatchAccount) onWatchAccount(address);
            co_return;
        }
    }
    selectReadOnlyAccount(address);
}

Task<void> WalletService::selectWallet(boost::uuids::uuid id) {
    if (*connecting_ || *verifyingOwnership_) co_return;
    const WalletSession* found = session(id);
    if (!found || !found->connection) co_return;
    operation_ = randomUUID();
    setError(std::nullopt);
    // activateWallet() declines an address marked watch-only and then leaves the connection as it
    // was, which is why the address announced below is read back from the current connection.
    activateWallet(id);
    if (*connection_ && onWatchAccount) onWatchAccount((*connection_)->address());
}

// With `preserveSession` the saved account is kept and the provider is told to preserve its
// session; without it the account is forgotten too. An unknown id does nothing.
void WalletService::removeWallet(const boost::uuids::uuid& sessionID, bool preserveSession) {
    // A copy: the caller's id may live in the session's own event handler, which this clears.
    const boost::uuids::uuid id = sessionID;
    auto sessions = *walletSessions_;
    const auto at = std::find_if(sessions.begin(), sessions.end(), [&](const WalletSession& s) { return s.id == id; });
    if (at == sessions.end()) return;
    // Copied before the erase, so the provider stays alive until its handler is cleared and its
    // stop is queued.
    const WalletSession removed = *at;
    sessions.erase(at);
    setSessions(std::move(sessions));
    if (!preserveSession && removed.connection) forgetAccount(removed.connection->address());
    removed.provider->onEvent = nullptr;
    if (*pairingWalletID_ == id) {
        operation_ = randomUUID();
        pairingWalletID_.set(std::nullopt);
        pairingURI_.set(std::nullopt);
        connecting_.set(false);
    }
    if (*activeWalletID_ == id) {
        operation_ = randomUUID();
        activeWalletID_.set(std::nullopt);
        walletConnect_.reset();
        // After dropWallet() the connection is already gone, so this returns early and the
        // recorded end reason survives.
        setConnection(std::nullopt);
    }
    // No bridge is passed, so a wallet page being served is left running.
    chainStop(nullptr, {removed.provider}, preserveSession);
}

// Acts on the first match only: active session, pairing session, browser connection, selected
// saved account, and otherwise a plain stop. With one session active and another pairing, one call
// removes the active one and the pairing session stays listed.
void WalletService::disconnect() {
    if (*activeWalletID_) {
        removeWallet(**activeWalletID_, false);
    } else if (*pairingWalletID_) {
        removeWallet(**pairingWalletID_, false);
    } else if (*connectionSource_ == ConnectionSource::browser && *connection_) {
        // Forgotten explicitly, because stop(true) keeps saved accounts, and beforehand, because
        // stop() clears the connection that supplies the address.
        forgetAccount((*connection_)->address());
        stop(true);
    } else if (*selectedAccountAddress_ &&
               std::any_of(savedAccounts_->begin(), savedAccounts_->end(), [&](const SavedWalletAccount& account) {
                   return account.address == **selectedAccountAddress_;
               })) {
        forgetAccount(**selectedAccountAddress_);
    } else {
        stop(true);
    }
}

void WalletService::disconnectAccountWallet(const boost::uuids::uuid& id) {
    const auto rows = accountWallets();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const AccountWallet& r) { return r.id == id; });
    if (row == rows.end()) return;
    const std::string address = row->address;
    for (const auto& wallet : connectedWallets()) {
        if (wallet.connection.address() == address) {
            // Also forgets the account, so nothing is left to do for this row.
            removeWallet(wallet.id, false);
            return;
        }
    }
    forgetAccount(address);
    if (*connectionSource_ == ConnectionSource::browser && *connection_ && (*connection_)->address() == address) {
        stop(true);
    }
}

// Returns all connection state to its start and queues the shutdown. Saved accounts are forgotten
// only without `preserveSession`, while the selection is cleared in both cases. walletConnect_ is
// kept, so the next provider() call can use it again.
void WalletService::stop(bool preserveSession) {
    if (!preserveSession) {
        // A copy, because forgetAccount() replaces the list on each pass.
        const auto accounts = *savedAccounts_;
        for (const auto& account : accounts) forgetAccount(account.address);
    }
    restoreOperation_.reset();
    operation_ = randomUUID();
    ownershipOperation_ = randomUUID();
    connecting_.set(false);
    ownership_.set(std::nullopt);
    verifyingOwnership_.set(false);
    setConnection(std::nullopt);
    connectionSource_.set(ConnectionSource::browser);
    bridgeURL_.set(std::nullopt);
    pairingURI_.set(std::nullopt);
    browserApplicationURL_.reset();
    eventTask_.cancel();
    eventTask_ = TaskHandle();
    eventTaskRunning_ = false;
    std::vector<std::shared_ptr<WalletConnectProvider>> providers;
    for (const auto& session : *walletSessions_) providers.push_back(session.provider);
    // Gathered before the session list is emptied. The current provider is usually one of the
    // sessions' own, and the check keeps it from being stopped twice.
    if (walletConnect_ && std::find(providers.begin(), providers.end(), walletConnect_) == providers.end()) {
        providers.push_back(walletConnect_);
    }
    setSessions({});
    activeWalletID_.set(std::nullopt);
    selectedAccountAddress_.set(std::nullopt);
    pairingWalletID_.set(std::nullopt);
    // Without this, an event sent while a provider shuts down could still reach the service.
    for (const auto& provider : providers) provider->onEvent = nullptr;
    chainStop(bridge_, std::move(providers), preserveSession);
}

void WalletService::chainStop(std::shared_ptr<WalletBridge> bridge,
                              std::vector<std::shared_ptr<WalletConnectProvider>> providers, bool preserveSession) {
    // The closure takes its copy of the old stopTask_ before the assignment replaces it, and that
    // copy links the chain. It owns the bridge and the providers and does not touch the service.
    stopTask_ = TaskHandle::spawn(
        main_, [previous = stopTask_, bridge = std::move(bridge), providers = std::move(providers),
                preserveSession]() -> Task<void> {
            // Stops never overlap: each begins once the one before it has ended.
            co_await previous.completion();
            if (bridge) co_await bridge->stop();
            for (const auto& provider : providers) {
                try {
                    co_await provider->stop(preserveSession);
                } catch (const CancellationError&) {
                    // Cancellation has to leave the loop; swallowed like other failures, it would
                    // let the task go on to the next provider.
                    throw;
                } catch (...) {
                    // A shutdown reports nothing; the next provider still stops.
                }
            }
        });
}

// MARK: - Events

void WalletService::receive(const WalletEvent& event, ConnectionSource source) {
    switch (event.kind) {
    case WalletEvent::Kind::connected: {
        // A connected event without a connection is ignored and leaves a running connect as it is.
        if (!event.connection) return;
        const WalletConnection connection = *event.connection;
        const std::string name = OutsideText::name(event.walletName);
        // Source, name and error are settled before setConnection(), because its callback may read
        // them.
        connectionSource_.set(source);
        connecting_.set(false);
        pairingURI_.set(std::nullopt);
        name_.set(name);
        setError(std::nullopt);
        setConnection(connection);
        if (source == ConnectionSource::browser && bridgeURL_->has_value()) {
            // Passing false clears an earlier watch-only mark: the wallet itself has now connected
            // with this address.
            rememberAccount(connection.address(), name, false);
            if (*accountEnvironment_) store_.select(connection.address(), **accountEnvironment_);
        }
        return;
    }
    case WalletEvent::Kind::failed:
        connecting_.set(false);
        pairingURI_.set(std::nullopt);
        setError(OutsideText::message(event.text));
        // If nothing was connected, setConnection() returns early and the failure shows only as
        // the error.
        setConnection(std::nullopt, OutsideText::message(event.text));
        return;
    case WalletEvent::Kind::disconnected:
        connecting_.set(false);
        pairingURI_.set(std::nullopt);
        // A disconnect is recorded as the reason the connection ended, not as an error.
        setConnection(std::nullopt, L10n::Common::walletDisconnected());
        return;
    }
}

void WalletService::receiveWalletConnect(const WalletEvent& event, const boost::uuids::uuid& id) {
    // Events for a session already removed are ignored.
    if (!session(id)) return;
    switch (event.kind) {
    case WalletEvent::Kind::failed:
        // Also ends a pairing: removing the pairing session clears its URI and the connecting
        // flag.
        dropWallet(id, OutsideText::message(event.text));
        setError(OutsideText::message(event.text));
        return;
    case WalletEvent::Kind::disconnected:
        dropWallet(id, L10n::Common::walletDisconnected());
        return;
    case WalletEvent::Kind::connected: break;
    }
    if (!event.connection) return;
    const WalletConnection connection = *event.connection;
    const std::string name = OutsideText::name(event.walletName);
    for (const auto& other : *walletSessions_) {
        if (other.id != id && other.connection && other.connection->address() == connection.address()) {
            // One address may belong to one session only, so the newcomer goes. Its new connection
            // has not been stored yet, so a first approval forgets no account and the other
            // session's stays saved. The return below is required, because removeWallet() has
            // replaced the list being looped over.
            removeWallet(id, false);
            setError(L10n::ExecutionService::thisWalletAddressIsAlreadyConnectedSelectItsRowTo());
            return;
        }
    }
    // Read before the update below, which would hide whether this is the session's first approval.
    const bool hadNoConnection = !session(id)->connection;
    walletSessions_.modify([&](std::vector<WalletSession>& sessions) {
        for (auto& s : sessions) {
            if (s.id == id) {
                s.connection = connection;
                s.name = name;
            }
        }
    });
    const bool pairing = *pairingWalletID_ == id;
    // Approving a pairing clears the watch-only mark. For a session that is not pairing the mark
    // is left alone, and activateWallet() then declines it if it is set.
    rememberAccount(connection.address(), name, pairing ? std::optional<bool>(false) : std::nullopt);
    if (pairing) {
        pairingWalletID_.set(std::nullopt);
        pairingURI_.set(std::nullopt);
        // While a restore is running, the flag stays on after this one session is approved.
        connecting_.set(restoreOperation_.has_value());
    }
    setError(std::nullopt);
    // The active session is refreshed, and a first approval becomes current if no session is
    // active. With A active, a newly approved B is only listed. After a switch to a watched
    // account, an update from an already approved session does not take the view back.
    if (*activeWalletID_ == id || (!*activeWalletID_ && hadNoConnection)) activateWallet(id);
}

void WalletService::dropWallet(const boost::uuids::uuid& sessionID, std::string reason) {
    const boost::uuids::uuid id = sessionID;
    // The connection goes first, with its reason, so that whoever follows the connection learns why
    // it ended. The session is kept for its provider to judge at the next restore.
    if (*activeWalletID_ == id) setConnection(std::nullopt, std::move(reason));
    // Preserving keeps the saved account, so its row remains, now as not connected.
    removeWallet(id, true);
}

void WalletService::activateWallet(const boost::uuids::uuid& id) {
    const WalletSession* found = session(id);
    if (!found || !found->connection) return;
    // A copy, because `found` points into the session list and the setters below announce changes
    // that could alter it; `address` refers to this copy too.
    const WalletSession target = *found;
    const std::string& address = target.connection->address();
    // A watched account must not gain a signing connection just because a session for it exists.
    if (std::any_of(savedAccounts_->begin(), savedAccounts_->end(), [&](const SavedWalletAccount& account) {
            return account.address == address && account.watchOnly.value_or(false);
        }))
        return;
    // Session, provider, source and name are in place before setConnection() tells its listener.
    // The stored selection follows, so that configureAccounts() can load it again later.
    activeWalletID_.set(id);
    walletConnect_ = target.provider;
    connectionSource_.set(ConnectionSource::walletConnect);
    name_.set(target.name);
    setConnection(target.connection);
    if (*accountEnvironment_) store_.select(address, **accountEnvironment_);
}

// Opens a pending session and marks it as the one pairing. The provider in hand is used only while
// the list is empty; later calls take one from the factory, since a provider has a single onEvent
// slot and each session needs its own handler.
std::shared_ptr<WalletConnectProvider> WalletService::provider() {
    std::shared_ptr<WalletConnectProvider> chosen =
        walletSessions_->empty() && walletConnect_ ? walletConnect_ : providerFactory_();
    const boost::uuids::uuid id = randomUUID();
    auto sessions = *walletSessions_;
    sessions.push_back({id, chosen, std::nullopt, L10n::Common::wallet()});
    setSessions(std::move(sessions));
    pairingWalletID_.set(id);
    // While something is connected, walletConnect_ must go on naming that connection's provider;
    // activateWallet() moves it later.
    if (!*connection_) walletConnect_ = chosen;
    // The handler holds the provider weakly, because a strong reference stored inside the provider
    // itself would keep it alive forever.
    chosen->onEvent = [this, life = std::weak_ptr<int>(life_), weakProvider = std::weak_ptr<WalletConnectProvider>(chosen),
                       id](const WalletEvent& event) {
        const auto provider = weakProvider.lock();
        if (life.expired() || !provider) return;
        const WalletSession* found = session(id);
        // The session must still exist and still belong to this provider, or the event is stale.
        if (!found || found->provider != provider) return;
        // Handling the event may remove the session and with it this handler: nothing of the
        // handler is used once it has been handed on.
        const boost::uuids::uuid sessionID = id;
        receiveWalletConnect(event, sessionID);
    };
    return chosen;
}

// MARK: - Upkeep

void WalletService::showWalletBrowser() {
    if (browserApplicationURL_) browser_->activate(*browserApplicationURL_);
}

// Drops the proof but keeps the connection, so the wallet has to prove ownership again. The token
// is replaced as in setConnection(), which marks a check already running as overtaken.
void WalletService::clearAuthentication() {
    ownership_.set(std::nullopt);
    ownershipOperation_ = randomUUID();
    if (*verifyingOwnership_) verifyingOwnership_.set(false);
}

void WalletService::tick() {
    if (!*ownership_) return;
    // The proof ends at `validUntil` itself: with 5000 it is kept at 4999 and dropped at 5000.
    // Expiry takes effect only when this is called.
    if (nowMilliseconds() >= (*ownership_)->validUntil) ownership_.set(std::nullopt);
}

} // namespace veltrane

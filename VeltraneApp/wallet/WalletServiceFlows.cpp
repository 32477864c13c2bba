// The wallet service's asynchronous flows: connecting (WalletConnect pairing and the wallet page),
// restoring saved wallets, reopening a remembered dashboard, validating and signing, and the
// deposit-network switch. Each flow re-checks the service's life and its operation token after every
// await before it touches the service.

#include "VeltraneApp/wallet/WalletService.h"

#include <algorithm>

#include "VeltraneApp/platform/DesktopBrowser.h"
#include "VeltraneCore/funding/CCTPRoute.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/TypedDataDigest.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/signing/WalletPage.h"
#include "VeltraneCore/signing/WalletPageLocalization.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

// The core's "connection changed" failure, for a service that went away while a request waited.
[[noreturn]] void connectionChanged(const WalletConnection& connection) {
    connection.requireCurrent(std::nullopt);
    throw CancellationError();  // not reached: there is no current connection
}

} // namespace

// MARK: - Connecting

boost::uuids::uuid WalletService::beginConnecting() {
    // Replacing operation_ makes each earlier flow stale: it compares its own copy of the token
    // after an await, finds a mismatch and returns. The caller must keep the returned value for
    // its own checks.
    connecting_.set(true);
    setError(std::nullopt);
    operation_ = randomUUID();
    return operation_;
}

// Without a browser request, WalletConnect wins whenever it is available, whatever the choice
// says. If it is unavailable, an explicit walletConnect choice ends in an error, and any other
// choice goes on to the browser page. With browser set, a walletConnect choice also reaches
// connectBrowser, which then passes no preferred wallet.
Task<void> WalletService::connect(std::optional<Choice> choice, bool browser, NetworkEnvironment environment) {
    if (*connecting_) co_return;
    configureAccounts(environment);
    if (!browser && walletConnectAvailable()) {
        co_await connectWalletConnect(environment);
        co_return;
    }
    if (choice == Choice::walletConnect && !browser) {
        setError(L10n::ExecutionService::walletconnectIsNotConfiguredForThisBuildConnectABrowser());
        co_return;
    }
    // Only the browser route is skipped while a connection exists; the WalletConnect route above
    // has no such condition.
    if (!*connection_) co_await connectBrowser(choice);
}

// A successful pairing returns with connecting_ still true, because the URI only invites a wallet
// and no connection exists yet. The failure path at the end clears the state itself.
Task<void> WalletService::connectWalletConnect(NetworkEnvironment environment) {
    if (*connecting_) co_return;
    const auto token = beginConnecting();
    const std::weak_ptr<int> life = life_;
    // life must be tested first: operation_ is a member, and the short circuit keeps it from being
    // read after the service is gone.
    const auto current = [&] { return !life.expired() && operation_ == token; };

    // The handle is copied into the coroutine frame, so the wait does not depend on a member that
    // may be replaced or destroyed while the flow is suspended.
    const TaskHandle previousStop = stopTask_;
    co_await previousStop.completion();
    if (!current()) co_return;
    eventTask_.cancel();
    eventTask_ = TaskHandle();
    // The flag is cleared by hand because runBrowserEvents clears it only when its stream ends.
    // Left true, it would keep a later connectBrowser from starting a new reader.
    eventTaskRunning_ = false;
    const auto bridge = bridge_;
    co_await bridge->stop();
    if (!current()) co_return;

    const auto pairing = provider();
    std::optional<std::string> failure;
    std::string uri;
    try {
        uri = co_await pairing->pair(environment);
    } catch (const CancellationError&) {
        // Caught ahead of the general handler so that a cancellation travels to the caller and is
        // not shown as an error text.
        throw;
    } catch (const std::exception& error) {
        // The text is only stored here and acted on after the token check below, so an outdated
        // attempt cannot put its error over a newer flow's state.
        failure = failureText(error);
    }
    if (!current()) co_return;
    if (!failure) {
        // The wallet being paired may have been dropped during the await; the URI is published
        // only while one is still pending.
        if (*pairingWalletID_) pairingURI_.set(uri);
        co_return;
    }
    if (*pairingWalletID_) removeWallet(**pairingWalletID_, false);
    connecting_.set(false);
    setError(*failure);
}

// The stream is a shared pointer taken by value, so the frame keeps it alive for the whole loop.
// An empty event means the stream has ended; clearing the flag then lets connectBrowser start
// another reader.
Task<void> WalletService::runBrowserEvents(std::shared_ptr<WalletEventStream> stream) {
    const std::weak_ptr<int> life = life_;
    for (;;) {
        auto event = co_await stream->next();
        // Returns without clearing eventTaskRunning_, since that member no longer exists once the
        // service is gone.
        if (life.expired()) co_return;
        if (!event) break;
        receive(*event, ConnectionSource::browser);
    }
    eventTaskRunning_ = false;
}

// The order matters: the previous stop finishes, a WalletConnect provider is silenced and stopped,
// the event reader is attached, and only then is the page served and opened. Events from the page
// therefore find a reader waiting.
Task<void> WalletService::connectBrowser(std::optional<Choice> choice) {
    if (*connecting_) co_return;
    const auto token = beginConnecting();
    const std::weak_ptr<int> life = life_;
    const auto current = [&] { return !life.expired() && operation_ == token; };
    // However the run ends, it ends its own connecting state (and no one else's).
    struct Finally {
        std::function<void()> run;
        ~Finally() { run(); }
    } finally{[&] {
        // This covers success too: connecting_ drops once the browser has been opened, while
        // wallet events arrive separately through runBrowserEvents. The guard is declared after
        // token, life and current, so it is destroyed before the locals it refers to.
        if (current()) connecting_.set(false);
    }};

    const TaskHandle previousStop = stopTask_;
    co_await previousStop.completion();
    if (!current()) co_return;
    if (const auto provider = walletConnect_) {
        // Detached before the stop, so that nothing the provider reports while closing reaches the
        // service as a wallet event.
        provider->onEvent = nullptr;
        co_await provider->stop(true);
        if (!current()) co_return;
    }
    // A reader left from an earlier browser connection is reused; a second one would compete with
    // it for events.
    if (!eventTaskRunning_) {
        const auto bridge = bridge_;
        auto stream = co_await bridge->eventStream();
        if (!current()) co_return;
        // No await lies between the check above and this assignment, so the flag and the task are
        // set together for a flow that is still current.
        eventTaskRunning_ = true;
        eventTask_ = TaskHandle::spawn(main_, [this, stream] { return runBrowserEvents(stream); });
    }

    std::optional<std::string> failure;
    try {
        // A page_ function, when set, replaces the built-in resource. Either source may yield an
        // empty page, which is reported as missing before the bridge starts.
        const std::string shipped = page_ ? page_() : std::string(walletPageResource());
        if (shipped.empty()) throw WalletError::invalid(L10n::ExecutionService::walletPageIsMissing());
        std::string page = WalletPageLocalization::apply(shipped, WalletPageLocalization::strings());
        std::optional<std::string> preferred;
        // walletConnect is not a wallet the page could put forward, so it leaves the preference
        // empty, just as no choice does.
        if (choice && *choice != Choice::walletConnect) preferred = std::string(rawValue(*choice));
        page = WalletPageLocalization::preferWallet(page, preferred);
        const auto bridge = bridge_;
        const WalletBridgeAddress address = co_await bridge->start(std::move(page));
        if (!current()) co_return;
        bridgeURL_.set(address.url);
        browserApplicationURL_ = browser_->defaultBrowser();
        // The private launch file, never the page address: the address carries the bridge's secret.
        if (!browser_->open(address.launchFile)) {
            throw WalletError::invalid(L10n::ExecutionService::unableToOpenYourBrowser());
        }
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        failure = failureText(error);
    }
    if (failure && current()) setError(*failure);
}

// MARK: - Restoring

Task<void> WalletService::restoreSavedWallets(NetworkEnvironment environment, std::optional<std::string> preferredAddress) {
    configureAccounts(environment);
    // An explicit address beats the stored selection. It is lower-cased because the comparisons
    // below are plain string equality: "0xAB..." would not match a saved "0xab...".
    std::optional<std::string> preferred;
    if (preferredAddress) preferred = asciiLowercased(*preferredAddress);
    else preferred = store_.selected(environment);
    // An empty list is not written, so it cannot replace what the store holds.
    if (!savedAccounts_->empty()) store_.save(*savedAccounts_, environment);

    // No session can be resumed without WalletConnect, so the preferred account, or else the first
    // saved one, is shown read-only and the flow ends.
    if (!walletConnectAvailable()) {
        if (preferred) selectReadOnlyAccount(*preferred);
        else if (!savedAccounts_->empty()) selectReadOnlyAccount(savedAccounts_->front().address);
        co_return;
    }
    if (*connection_ || *connecting_) co_return;

    connecting_.set(true);
    const auto token = randomUUID();
    // Both members get the same token but answer different questions. operation_ says whether this
    // flow may go on; restoreOperation_ says whether it still has to be finished. If only
    // operation_ is replaced, current() fails but finish() still does its work.
    operation_ = token;
    restoreOperation_ = token;
    const std::weak_ptr<int> life = life_;
    const auto current = [&] { return !life.expired() && operation_ == token; };
    const auto finish = [&] {
        if (life.expired() || restoreOperation_ != token) return;
        // Resetting the token makes finish() effective once; a second call returns at the check
        // above.
        restoreOperation_.reset();
        connecting_.set(false);
        const auto saved = [&](const std::string& address) {
            return std::any_of(savedAccounts_->begin(), savedAccounts_->end(),
                               [&](const SavedWalletAccount& account) { return account.address == address; });
        };
        // A saved preferred account is activated if it is connected and selected read-only if not.
        // A preferred address that is not saved falls through: the first saved account is then
        // selected, but only when nothing is connected.
        if (preferred && saved(*preferred)) {
            for (const auto& wallet : connectedWallets()) {
                if (wallet.connection.address() == *preferred) {
                    activateWallet(wallet.id);
                    return;
                }
            }
            selectReadOnlyAccount(*preferred);
            return;
        }
        if (!*connection_ && !savedAccounts_->empty()) selectReadOnlyAccount(savedAccounts_->front().address);
    };

    const TaskHandle previousStop = stopTask_;
    co_await previousStop.completion();
    if (!current()) {
        finish();
        co_return;
    }

    std::shared_ptr<WalletConnectProvider> attempt = provider();
    std::optional<boost::uuids::uuid> attemptPairing = *pairingWalletID_;
    // attempt and attemptPairing are captured by reference, and the loop below reassigns both, so
    // this always clears up after the latest attempt. walletConnect_ is reset only if it still
    // holds that attempt's provider.
    const auto cleanUp = [&] {
        if (!attemptPairing) return;
        pairingWalletID_.set(std::nullopt);
        removeWallet(*attemptPairing, true);
        if (walletConnect_ == attempt) walletConnect_.reset();
    };

    std::vector<std::string> listed;
    try {
        auto listing = attempt->savedAddresses(environment);
        listed = co_await std::move(listing);
    } catch (const CancellationError&) {
        // Finishing before the rethrow keeps a cancelled restore from leaving connecting_ set.
        if (!life.expired()) finish();
        throw;
    } catch (const std::exception& error) {
        if (current()) {
            if (*pairingWalletID_) removeWallet(**pairingWalletID_, true);
            setError(failureText(error));
        }
        finish();
        co_return;
    }
    // The listing may have waited for the keyring's first answer: the flow goes on only if it is
    // still the current one.
    if (!current()) {
        finish();
        co_return;
    }

    std::vector<std::string> sessionAddresses;
    for (const auto& address : listed) {
        // Three kinds of address are left out: malformed ones, those marked forgotten for this
        // environment, and those already connected. Lower-casing comes before the last two
        // comparisons.
        if (!Address::isValid(address)) continue;
        const std::string lowered = asciiLowercased(address);
        if (store_.forgotten(environment).contains(lowered)) continue;
        const auto connected = connectedWallets();
        if (std::any_of(connected.begin(), connected.end(),
                        [&](const ConnectedWallet& w) { return w.connection.address() == lowered; }))
            continue;
        sessionAddresses.push_back(lowered);
    }
    // The preferred address goes first, even if the listing did not contain it, and is not
    // repeated. With B preferred and A, B, C listed, the order is B, A, C.
    std::vector<std::string> order;
    if (preferred) order.push_back(*preferred);
    for (const auto& address : sessionAddresses) {
        if (!preferred || address != *preferred) order.push_back(address);
    }
    std::vector<std::string> resume;
    for (const auto& address : order) {
        // Only an explicit true excludes an account; an unset watchOnly still counts as resumable.
        const bool watchOnly = std::any_of(savedAccounts_->begin(), savedAccounts_->end(), [&](const SavedWalletAccount& a) {
            return a.address == address && a.watchOnly == std::optional<bool>(true);
        });
        if (!watchOnly) resume.push_back(address);
    }
    // The provider obtained for the listing has nothing left to do, so it is removed before
    // finish() selects an account.
    if (resume.empty()) {
        cleanUp();
        finish();
        co_return;
    }

    // Addresses are resumed one after another, and a failure or a missing session does not stop
    // the rest.
    for (std::size_t index = 0; index < resume.size(); ++index) {
        const std::string address = resume[index];
        if (!current() || co_await isCancelled()) {
            finish();
            co_return;
        }
        if (index > 0) {
            // The first address uses the provider that made the listing; later ones ask provider()
            // again, because cleanUp may have dropped the previous one.
            attempt = provider();
        }
        attemptPairing = *pairingWalletID_;
        std::optional<WalletConnection> resumed;
        std::optional<std::string> failure;
        const auto resuming = attempt;
        try {
            resumed = co_await resuming->resume(address, environment);
        } catch (const CancellationError&) {
            if (!life.expired()) finish();
            throw;
        } catch (const std::exception& error) {
            failure = failureText(error);
        }
        if (!current()) {
            finish();
            co_return;
        }
        if (failure) {
            // An address that came from the listing is remembered despite the failure. One that
            // was tried only because it was preferred is not added.
            if (std::find(sessionAddresses.begin(), sessionAddresses.end(), address) != sessionAddresses.end()) {
                rememberAccount(address, L10n::Common::wallet(), std::nullopt);
            }
            setError(*failure);
            cleanUp();
        } else if (!resumed) {
            // No connection and no exception: this attempt is cleared away without an error
            // message.
            cleanUp();
        }
    }
    // Runs after the last attempt, so the preferred account is looked up among all wallets that
    // were resumed.
    finish();
}

// A wallet that is already connected is simply selected. Otherwise a restore starts, but only when
// nothing is connected or connecting and WalletConnect is available; in other cases the call does
// nothing.
Task<void> WalletService::resumeSavedDashboard(RememberedDashboard dashboard) {
    const std::string address = asciiLowercased(dashboard.address);
    for (const auto& wallet : connectedWallets()) {
        if (wallet.connection.address() == address) {
            co_await selectWallet(wallet.id);
            co_return;
        }
    }
    if (!*connection_ && !*connecting_ && walletConnectAvailable()) {
        const std::optional<std::string> preferred = dashboard.address;
        co_await restoreSavedWallets(dashboard.environment, preferred);
    }
}

// MARK: - Wallet requests

Task<void> WalletService::validateConnection(WalletConnection connection) {
    // Checked locally before asking the wallet side, and again after the await, because the
    // current connection can change while the answer is pending.
    connection.requireCurrent(*connection_);
    const std::weak_ptr<int> life = life_;
    if (*connectionSource_ == ConnectionSource::browser) {
        const auto bridge = bridge_;
        co_await bridge->requireConnection(connection);
    } else {
        const auto provider = walletConnect_;
        if (!provider) throw WalletError::invalid(L10n::ExecutionService::reconnectYourWalletToApproveThisAction());
        co_await provider->requireConnection(connection);
    }
    if (life.expired()) connectionChanged(connection);
    connection.requireCurrent(*connection_);
}

Task<WalletSignature> WalletService::sign(JSONValue typedData, std::string address, std::string summary,
                                          std::optional<std::uint64_t> expectedChainID,
                                          std::optional<WalletConnection> expectedConnection, bool automaticallyReview) {
    std::optional<WalletConnection> signing = expectedConnection ? expectedConnection : *connection_;
    if (!signing) throw WalletError::invalid(L10n::ExecutionService::reconnectYourWalletToApproveThisAction());
    // Held by value, so every later check refers to the connection the request began with, even if
    // connection_ changes meanwhile.
    const WalletConnection connection = *signing;
    const std::weak_ptr<int> life = life_;
    co_await validateConnection(connection);
    // The address is compared in lower case, while an absent expectedChainID skips the chain
    // comparison.
    if (asciiLowercased(address) != connection.address() ||
        (expectedChainID && *expectedChainID != connection.chainID())) {
        throw WalletError::invalid(L10n::ExecutionService::signingAccountOrChainChangedPlaceTheOrderAgain());
    }
    // The digest the signature must recover over; a document that cannot be checked never reaches the wallet.
    const auto digest = TypedDataDigest::digest(typedData);

    WalletSignature signature;
    if (*connectionSource_ == ConnectionSource::browser) {
        showWalletBrowser();
        const auto bridge = bridge_;
        signature = co_await bridge->sign(std::move(typedData), std::move(address), std::move(summary), expectedChainID,
                                          connection, automaticallyReview);
    } else {
        const auto provider = walletConnect_;
        if (!provider) throw WalletError::invalid(L10n::ExecutionService::reconnectYourWalletToApproveThisAction());
        signature = co_await provider->sign(std::move(typedData), connection);
        // A cancellation that came while the wallet was being asked takes effect here, before the
        // signature is used. The life check must then precede validateConnection, which reads
        // members.
        co_await throwIfCancelled();
        if (life.expired()) connectionChanged(connection);
        co_await validateConnection(connection);
    }
    // Only a signature by the connected account leaves here: the venue would act for whoever signed.
    if (EthereumSigning::recover(signature, digest) != connection.address()) {
        throw WalletError::invalid(L10n::ExecutionService::signatureDoesNotMatchTheConnectedWallet());
    }
    co_return signature;
}

Task<WalletConnection> WalletService::switchDepositNetwork(NetworkEnvironment environment, WalletConnection expected,
                                                           USDCSourceNetwork sourceNetwork) {
    if (*connecting_) throw WalletError::invalid(L10n::ExecutionService::finishConnectingYourWalletFirst());
    // The token is only read, not renewed: the switch does not displace other flows, but notices
    // if one of them replaces operation_.
    const auto token = operation_;
    const std::string name = *name_;
    const std::weak_ptr<int> life = life_;
    // This throws if the service has gone, so the members read after it are still there.
    co_await validateConnection(expected);
    const EVMDepositNetwork network = CCTPRoute(environment, sourceNetwork).network();
    if (*connectionSource_ == ConnectionSource::walletConnect) {
        const auto provider = walletConnect_;
        if (!provider) throw WalletError::invalid(L10n::ExecutionService::walletconnectSessionIsUnavailable());
        co_return co_await provider->switchNetwork(network, expected);
    }
    showWalletBrowser();
    const auto bridge = bridge_;
    const WalletConnection moved = co_await bridge->switchDepositNetwork(network, expected);
    // Either connection is acceptable, since the page's own event may reach receive() before this
    // flow resumes. With expected on chain 1 and moved on chain 10, connection_ may hold either
    // one; anything else means the wallet changed.
    const auto stillCurrent = [&] {
        return !life.expired() && operation_ == token && (*connection_ == expected || *connection_ == moved);
    };
    if (!stillCurrent()) throw WalletError::invalid(L10n::ExecutionService::walletConnectionChangedDuringTheNetworkSwitch());
    co_await bridge->requireConnection(moved);
    if (!stillCurrent()) throw WalletError::invalid(L10n::ExecutionService::walletDisconnectedDuringTheNetworkSwitch());
    // Sent through the same entry as page events, so the service's state follows the new network
    // before the caller receives moved.
    receive(WalletEvent{WalletEvent::Kind::connected, moved, name, {}}, ConnectionSource::browser);
    co_return moved;
}

} // namespace veltrane

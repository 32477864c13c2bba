// The native WalletConnect provider's session handling: the client's event streams, invalidation,
// activation with its watchdog, the permission check, pairing, saved sessions and the connection check.

#include "VeltraneApp/wallet/NativeWalletConnect.h"

#include <algorithm>

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/NativeWalletConnect.h"
#include "VeltraneCore/walletconnect/WalletConnectSessionPolicy.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

// Returns a copy, so the result stays usable after the list it came from is gone; callers pass the
// client's freshly read list directly.
std::optional<WalletConnectSession> sessionWithTopic(const std::vector<WalletConnectSession>& sessions,
                                                     const std::string& topic) {
    for (const auto& session : sessions) {
        if (session.topic == topic) return session;
    }
    return std::nullopt;
}

// The chain id of an account reference; 0 for one that does not read.
std::int64_t chainOf(const WalletConnectAccount& account) {
    return WalletConnectSessionPolicy::reference(account.reference).value_or(0);
}

// The test for a positive chain comes before the cast: chainOf() gives 0 for a reference that does
// not read, and a negative number would turn into a huge unsigned one.
bool proposes(const std::vector<std::uint64_t>& chains, std::int64_t chain) {
    return chain > 0 && std::find(chains.begin(), chains.end(), static_cast<std::uint64_t>(chain)) != chains.end();
}

} // namespace

// MARK: - Plumbing

std::int64_t NativeWalletConnect::nowMilliseconds() const { return setup_.clock->wallMilliseconds(); }

// Runs the work on the environment's executor and keeps its handle in tasks_. Cancellation ends a
// task quietly; any other exception leaves the wrapper, so work that can fail handles its own
// errors, as the callers in the session code do for the failures they expect.
TaskHandle NativeWalletConnect::spawn(std::function<Task<void>()> work) {
    // Finished handles are dropped on each new start, so the list does not grow with every request
    // and time-out.
    std::erase_if(tasks_, [](const TaskHandle& task) { return task.isFinished(); });
    TaskHandle handle = TaskHandle::spawn(setup_.executor, [work = std::move(work)]() -> Task<void> {
        try {
            auto running = work();
            co_await std::move(running);
        } catch (const CancellationError&) {
            // The object went, or the task was told to stop.
        }
    });
    tasks_.push_back(handle);
    return handle;
}

void NativeWalletConnect::emit(const WalletEvent& event) {
    // A copy: the wallet service may replace or clear the handler while it handles the event.
    const auto handler = onEvent;
    // stop() clears onEvent, so an event emitted after it goes nowhere.
    if (handler) handler(event);
}

// Empties pending_ before the caller touches the continuation. Whoever comes second, be it an
// answer, a time-out, a relay drop or an invalidation, finds nothing to take, and so a request is
// ended once.
std::optional<NativeWalletConnect::Pending> NativeWalletConnect::takePending() {
    std::optional<Pending> taken;
    taken.swap(pending_);
    return taken;
}

// MARK: - Event streams

void NativeWalletConnect::observe(const std::shared_ptr<WalletConnectClient>& client) {
    // The earlier handlers go first, so that observing again does not leave two handlers for one
    // stream.
    subscriptions_.clear();
    const std::weak_ptr<int> life = life_;
    // Each handler runs on the main executor and does nothing once the object is gone.
    const auto alive = [life] { return !life.expired(); };
    // A dropped relay fails the waiting request but leaves the connection and the token alone;
    // requireConnection() asks the client to connect again before the next request.
    subscriptions_.push_back(client->socketStatus.subscribe([this, alive](bool connected) {
        if (!alive() || connected) return;
        transportUnavailable(L10n::Common::walletconnectRelayDisconnected());
    }));
    subscriptions_.push_back(client->sessionSettled.subscribe([this, alive](const WalletConnectSession& session) {
        if (alive()) sessionSettled(session);
    }));
    // An empty topic_ compares unequal to every topic, so a deletion counts just for the followed
    // session. The topic is disabled before the event goes out: a listener that looks for saved
    // sessions at once no longer gets this one.
    subscriptions_.push_back(client->sessionDeleted.subscribe([this, alive](const WalletConnectSessionDeleted& deleted) {
        if (!alive() || deleted.topic != topic_) return;
        disableTopic(deleted.topic);
        invalidate(L10n::NativeWalletConnect::walletDisconnectedThisSession());
    }));
    // While there is no connection there is nothing to judge, as during a pairing. With one, a
    // followed session that is missing from the list is reported in the same way as one that has
    // run out.
    subscriptions_.push_back(client->allSessions.subscribe([this, alive](const std::vector<WalletConnectSession>& sessions) {
        if (!alive() || !topic_ || !connection_) return;
        const auto found = sessionWithTopic(sessions, *topic_);
        if (!found || !WalletConnectSessionPolicy::isLive(*found, nowMilliseconds())) {
            invalidate(L10n::Common::walletconnectSessionExpired());
            return;
        }
        // Kept up to date because requirePermission() needs the last known expiry once the client
        // has let the session go.
        followedExpiry_ = found->expiry;
    }));
    subscriptions_.push_back(client->sessionUpdated.subscribe([this, alive](const WalletConnectSessionUpdated& updated) {
        if (!alive() || updated.topic != topic_) return;
        // Wallets repeat their grant (with other events, say): only another grant is a change.
        if (WalletConnectSessionPolicy::sameGrant(followedNamespaces_, updated.namespaces)) {
            // The same grant need not be an identical value, so the newer one replaces the stored
            // one as the base for the next comparison.
            followedNamespaces_ = updated.namespaces;
            return;
        }
        invalidate(L10n::NativeWalletConnect::walletPermissionsChangedReconnectToReviewThem());
    }));
    subscriptions_.push_back(client->sessionEvent.subscribe([this, alive](const WalletConnectSessionEvent& event) {
        if (alive()) sessionEvent(event);
    }));
    // The pairing topic is cleared on settlement and on invalidation, so a late rejection, or one
    // for another pairing, changes nothing. A failure text is passed on as it is, while the
    // wallet's own reason goes through OutsideText first.
    subscriptions_.push_back(client->proposalRejected.subscribe([this, alive](const WalletConnectProposalRejected& rejected) {
        if (!alive() || !pairingTopic_ || *pairingTopic_ != rejected.pairingTopic) return;
        if (rejected.failure) return invalidate(*rejected.failure);
        invalidate(L10n::NativeWalletConnect::walletRejectedTheConnection(OutsideText::message(rejected.reason.message)));
    }));
    subscriptions_.push_back(client->sessionResponse.subscribe([this, alive](const WalletConnectResponse& response) {
        if (alive()) sessionResponse(response);
    }));
}

// Accepts a session just when the client lists its topic under the pairing being waited for.
// Activation then runs as a task of its own with the token current now, so a pairing, resume or
// invalidation that comes before the task runs overtakes it.
void NativeWalletConnect::sessionSettled(const WalletConnectSession& session) {
    if (!pairingTopic_ || !environment_ || !sdk_) return;
    const auto topics = sdk_->sessionTopics(*pairingTopic_);
    if (std::find(topics.begin(), topics.end(), session.topic) == topics.end()) return;
    // Cleared before activation starts, so that a second settlement or a late rejection of the
    // same pairing is ignored.
    pairingTopic_.reset();
    const boost::uuids::uuid token = operation_;
    const NetworkEnvironment environment = *environment_;
    const std::weak_ptr<int> life = life_;
    spawn([this, life, session, environment, token]() -> Task<void> {
        if (life.expired()) co_return;
        try {
            auto activating = activate(session, std::nullopt, environment, token);
            co_await std::move(activating);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& error) {
            // After an overtaken activation the state belongs to the newer operation, so the error
            // is reported just while the captured token still stands.
            if (!life.expired() && operation_ == token) invalidate(error.what());
        }
    });
}

void NativeWalletConnect::sessionEvent(const WalletConnectSessionEvent& event) {
    if (event.topic != topic_) return;
    if (event.name != "accountsChanged" && event.name != "chainChanged") return;
    if (connection_ && routine(event)) return;
    invalidate(L10n::NativeWalletConnect::walletAccountOrChainChangedReconnectToContinue());
}

// Needs connection_ to be set; sessionEvent() tests that first in the same condition.
bool NativeWalletConnect::routine(const WalletConnectSessionEvent& event) {
    if (event.name == "accountsChanged") return WalletConnectSessionPolicy::namesAccount(event.data, connection_->address());
    // A wallet moving to another chain of the session leaves the connection on its own chain: every
    // request names its chain.
    const auto chain = WalletConnectSessionPolicy::eventChain(event.data, event.chainId);
    // A chain that cannot be read, or no session to compare it with, counts as a real change and
    // so ends the connection.
    if (!chain || !sdk_ || !topic_) return false;
    const auto session = sessionWithTopic(sdk_->sessions(), *topic_);
    return session && WalletConnectSessionPolicy::holdsChain(*session, *chain);
}

// Both the id and the topic must match the waiting request. The id is compared as decimal text,
// the form request() stored: 17 matches "17". An answer that arrives after the time-out finds no
// pending request, or one with another id, and is dropped.
void NativeWalletConnect::sessionResponse(const WalletConnectResponse& response) {
    if (!pending_ || std::to_string(response.id) != pending_->id || response.topic != pending_->topic) return;
    auto pending = takePending();
    // The order decides what the caller sees: a failure from the client becomes an invalid error,
    // the wallet's own error a rejected one, and then comes the result. An answer with none of the
    // three still completes the request, so its caller does not wait for the time-out.
    if (response.failure) {
        pending->continuation.fail(WalletError::invalid(*response.failure));
    } else if (response.error) {
        pending->continuation.fail(WalletError::rejected(OutsideText::message(response.error->message)));
    } else if (response.result) {
        pending->continuation.complete(*response.result);
    } else {
        pending->continuation.complete(JSONValue());
    }
}

void NativeWalletConnect::transportUnavailable(const std::string& message) {
    if (auto pending = takePending()) pending->continuation.fail(WalletError::invalid(message));
}

// The new token makes time-outs, activations and waiting tasks that hold the old one stop at their
// next check. topic_ is left as it is, and the watchdog ends by itself when it next wakes and
// finds no connection.
void NativeWalletConnect::invalidate(std::optional<std::string> reason) {
    operation_ = randomUUID();
    connection_.reset();
    pairingTopic_.reset();
    const std::string message = reason ? *reason : L10n::Common::walletDisconnected();
    if (auto pending = takePending()) pending->continuation.fail(WalletError::invalid(message));
    // The event goes out last, after the state is cleared and the request failed. A handler may
    // therefore start a new pairing at once, since no later step here would overwrite what it
    // sets.
    if (reason) emit(WalletEvent{WalletEvent::Kind::failed, std::nullopt, {}, *reason});
    else emit(WalletEvent{WalletEvent::Kind::disconnected, std::nullopt, {}, {}});
}

// MARK: - Activation and the watchdog

Task<void> NativeWalletConnect::activate(WalletConnectSession session, std::optional<std::string> owner,
                                         NetworkEnvironment environment, boost::uuids::uuid token) {
    if (!WalletConnectSessionPolicy::isLive(session, nowMilliseconds()) || disabledTopics().contains(session.topic)) {
        throw WalletError::invalid(L10n::NativeWalletConnect::walletconnectSessionExpiredOrDisconnected());
    }
    // The owner is compared with the lower-cased account address, so it must itself be lower case.
    // Without an owner, as after a pairing, every announced eip155 account stays in the running.
    std::vector<WalletConnectAccount> eligible;
    for (const auto& account : session.accounts()) {
        if (account.namespace_ != "eip155") continue;
        if (owner && asciiLowercased(account.address) != *owner) continue;
        // An account the wallet no longer shows is not taken, however the session approved it.
        if (!WalletConnectSessionPolicy::announces(session, asciiLowercased(account.address))) continue;
        eligible.push_back(account);
    }
    // The registry's chains come first: the account of the earliest proposed chain is the one.
    std::optional<WalletConnectAccount> chosen;
    // The outer loop runs over the chains, so the order in which the wallet lists its accounts
    // matters just within one chain. On mainnet, where 56 comes last, a wallet that lists its
    // account on 56 first and on a USDC source network second is connected on the source network.
    for (const std::uint64_t chain : chains(environment)) {
        for (const auto& account : eligible) {
            if (chainOf(account) > 0 && static_cast<std::uint64_t>(chainOf(account)) == chain) {
                chosen = account;
                break;
            }
        }
        if (chosen) break;
    }
    if (!chosen) throw WalletError::invalid(L10n::NativeWalletConnect::walletDidNotApproveAnAccountOnASupportedNetwork());
    topic_ = session.topic;
    const auto changed = [] {
        return WalletError::invalid(L10n::NativeWalletConnect::walletconnectSessionChangedWhileReconnecting());
    };
    if (operation_ != token) throw changed();
    if (!sdk_) throw changed();
    // The session handed in is a copy that may have aged. It is read again from the client, and
    // its namespaces must be equal, because the account was chosen from the copy.
    const auto current = sessionWithTopic(sdk_->sessions(), session.topic);
    if (!current || !WalletConnectSessionPolicy::isLive(*current, nowMilliseconds()) ||
        current->namespaces != session.namespaces) {
        throw changed();
    }
    const WalletConnection connection =
        WalletConnection::make(chosen->address, static_cast<std::uint64_t>(chainOf(*chosen)), randomUUID());
    followedNamespaces_ = current->namespaces;
    followedExpiry_ = current->expiry;
    // Checked before connection_ is set, so a session that does not allow signing is not announced
    // as connected. The check looks the session up through topic_, which therefore has to be set
    // by now.
    requirePermission(kSignTypedData, connection);
    connection_ = connection;
    pairingTopic_.reset();
    emit(WalletEvent{WalletEvent::Kind::connected, connection, OutsideText::name(session.peer.name), {}});
    startWatchdog();
    co_return;
}

// Cancels the former watchdog first, so one loop at a time follows the session. A permission lost
// 5 seconds after a pass is noticed here 15 seconds later, unless an event or a request finds it
// sooner.
void NativeWalletConnect::startWatchdog() {
    if (watchdog_) watchdog_->cancel();
    const std::weak_ptr<int> life = life_;
    const auto clock = setup_.clock;
    watchdog_ = spawn([this, life, clock]() -> Task<void> {
        for (;;) {
            co_await throwIfCancelled();
            {
                auto sleeping = clock->sleep(kWatchdogInterval);
                co_await std::move(sleeping);
            }
            // The object may have gone during the sleep, so life is tested before any member is
            // read.
            if (life.expired() || !connection_) co_return;
            // While a request waits, its own checks stand in for this pass.
            if (pending_) continue;
            try {
                requirePermission(kSignTypedData, *connection_);
            } catch (const WalletError& error) {
                // Invalidation clears connection_, so the loop sleeps once more and then ends,
                // unless a new connection has come by then.
                if (connection_) invalidate(error.what());
            }
        }
    });
}

// Reads the client's sessions afresh on each call, so a changed or expired session shows at once.
// It throws without changing any state; whether the connection ends is left to the caller.
void NativeWalletConnect::requirePermission(std::string_view method, const WalletConnection& connection) {
    const auto unavailable = [] {
        return WalletError::invalid(L10n::NativeWalletConnect::walletconnectSessionIsUnavailableReconnectYourWallet());
    };
    if (!topic_ || !sdk_) throw unavailable();
    const auto session = sessionWithTopic(sdk_->sessions(), *topic_);
    // The expiry is in seconds and the clock in milliseconds: 1000 becomes 1000000, and a session
    // counts as expired from exactly that moment on.
    if (!session) {
        // The client lets a session go at its expiry: say so rather than that it is gone.
        if (followedExpiry_ && *followedExpiry_ * 1000 <= nowMilliseconds()) {
            throw WalletError::invalid(L10n::Common::walletconnectSessionExpired());
        }
        throw unavailable();
    }
    WalletConnectSessionPolicy::require(method, connection, *session, disabledTopics(), nowMilliseconds());
}

// MARK: - Pairing, saved sessions and the connection check

Task<std::string> NativeWalletConnect::pair(NetworkEnvironment environment) {
    // Everything below waits for the client, so a start that fails leaves the followed session and
    // its watchdog as they were.
    auto starting = started();
    const auto client = co_await std::move(starting);
    // Events of the session followed until now no longer match and are ignored from here on. It is
    // not ended with its wallet, so the client still holds it for a later resume.
    topic_.reset();
    followedExpiry_.reset();
    pairingTopic_.reset();
    if (watchdog_) watchdog_->cancel();
    watchdog_.reset();
    environment_ = environment;
    // Set before the proposal goes out, so that a pairing or resume begun during that wait is seen
    // when it returns.
    const boost::uuids::uuid token = randomUUID();
    operation_ = token;

    WalletConnectNamespace proposal;
    // Chains are named in the eip155 form, so 56 is proposed as "eip155:56".
    for (const std::uint64_t chain : chains(environment)) proposal.chains.push_back("eip155:" + std::to_string(chain));
    proposal.methods = {std::string(kSignTypedData), std::string(kSendTransaction), "wallet_switchEthereumChain"};
    // The two events that sessionEvent() acts on.
    proposal.events = {"accountsChanged", "chainChanged"};
    const std::weak_ptr<int> life = life_;
    WalletConnectPairingURI uri;
    {
        auto connecting = client->connect(WalletConnectNamespaces{{"eip155", std::move(proposal)}});
        uri = co_await std::move(connecting);
    }
    if (life.expired()) throw CancellationError();
    if (operation_ == token) {
        pairingTopic_ = uri.topic;
        const auto clock = setup_.clock;
        spawn([this, life, clock, token, client, pairing = uri.topic]() -> Task<void> {
            {
                auto sleeping = clock->sleep(kPairingTimeout);
                co_await std::move(sleeping);
            }
            // An approval in time has set connection_, and a newer operation has renewed the
            // token. In both cases the timer has nothing left to do; it is not cancelled but
            // simply runs out.
            if (life.expired() || operation_ != token || connection_) co_return;
            // The link lives on at the wallet's side (its own expiry is later): the pairing ends here as
            // closing the sheet ends it, disabled first so that nothing of it is ever restored, then
            // deleted with the wallet and dropped at the relay, so that a wallet scanning the link later
            // reaches nobody. A session of it that settled in the same moment goes with it.
            disablePairing(pairing);
            // The sessions are collected before the pairing is ended and disabled before the event
            // goes out, so a listener that reads the saved sessions does not find them.
            const std::vector<std::string> settled = client->sessionTopics(pairing);
            for (const auto& topic : settled) disableTopic(topic);
            // Comes before the network work, so the trader learns of the time-out without waiting
            // for the wallet or the relay. It also renews the token, which stops an activation
            // that has not run yet.
            invalidate(L10n::NativeWalletConnect::walletConnectionTimedOutCreateANewConnection());
            auto ending = endWithWallet(client, settled, pairing);
            co_await std::move(ending);
        });
        co_return uri.text;
    }
    // Overtaken while the proposal went out: this pairing must never settle into a session.
    disablePairing(uri.topic);
    {
        auto ending = endWithWallet(client, {}, uri.topic);
        co_await std::move(ending);
    }
    throw CancellationError();
}

// Static and given its own hold on the client, so it touches no member: stop() can go on with it
// after the object has gone.
Task<void> NativeWalletConnect::endWithWallet(std::shared_ptr<WalletConnectClient> client, std::vector<std::string> sessions,
                                              std::optional<std::string> pairing) {
    // Captures nothing and takes the task by value, so the coroutine owns what it awaits.
    // Cancellation still passes through and stops the remaining steps; other errors do not keep
    // the next session or the pairing from being ended.
    const auto quietly = [](Task<void> ending) -> Task<void> {
        try {
            co_await std::move(ending);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception&) {
            // Disabled already: whatever the wallet or the relay did, it is never restored.
        }
    };
    for (const auto& topic : sessions) {
        auto ending = quietly(client->disconnect(topic));
        co_await std::move(ending);
    }
    if (pairing) {
        auto ending = quietly(client->disconnectPairing(*pairing));
        co_await std::move(ending);
    }
}

// Changes neither the token nor the followed session, so it can be asked while a connection or a
// pairing is under way.
Task<std::vector<std::string>> NativeWalletConnect::savedAddresses(NetworkEnvironment environment) {
    auto starting = started();
    const auto client = co_await std::move(starting);
    const auto chains = NativeWalletConnect::chains(environment);
    std::vector<std::string> addresses;
    for (const auto& session : client->sessions(disabledPairings())) {
        if (!WalletConnectSessionPolicy::isLive(session, nowMilliseconds()) || disabledTopics().contains(session.topic)) continue;
        for (const auto& account : session.accounts()) {
            if (account.namespace_ != "eip155" || !Address::isValid(account.address)) continue;
            if (!proposes(chains, chainOf(account))) continue;
            const std::string address = asciiLowercased(account.address);
            if (WalletConnectSessionPolicy::announces(session, address)) addresses.push_back(address);
        }
    }
    // Sorting comes first because std::unique removes just neighbouring duplicates. An address
    // approved on three chains is collected three times and returned once.
    std::sort(addresses.begin(), addresses.end());
    addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
    co_return addresses;
}

Task<std::optional<WalletConnection>> NativeWalletConnect::resume(std::string address, NetworkEnvironment environment) {
    auto starting = started();
    const auto client = co_await std::move(starting);
    environment_ = environment;
    // Overtakes an earlier resume or a waiting pairing even when no session is found below.
    const boost::uuids::uuid token = randomUUID();
    operation_ = token;
    const auto chains = NativeWalletConnect::chains(environment);
    std::optional<WalletConnectSession> found;
    // Remembers a session that was passed over, while the search goes on: if a second session
    // still announces the address, that one is used and no error is raised.
    bool withdrawn = false;
    for (const auto& session : client->sessions(disabledPairings())) {
        if (!WalletConnectSessionPolicy::isLive(session, nowMilliseconds()) || disabledTopics().contains(session.topic)) continue;
        const auto accounts = session.accounts();
        // The given address is compared as it stands: callers hand in lower-case addresses.
        if (std::any_of(accounts.begin(), accounts.end(), [&](const WalletConnectAccount& account) {
                return asciiLowercased(account.address) == address && proposes(chains, chainOf(account));
            })) {
            // A session whose wallet has since announced other accounts does not bring this one back.
            if (!WalletConnectSessionPolicy::announces(session, address)) {
                withdrawn = true;
                continue;
            }
            found = session;
            break;
        }
    }
    if (!found && withdrawn) {
        throw WalletError::invalid(L10n::NativeWalletConnect::walletAccountOrChainChangedReconnectToContinue());
    }
    if (!found) co_return std::nullopt;
    const std::weak_ptr<int> life = life_;
    {
        // The address goes along as the owner, so activate() cannot pick another account of the
        // same session.
        auto activating = activate(*found, address, environment, token);
        co_await std::move(activating);
    }
    if (life.expired()) throw CancellationError();
    co_return connection_;
}

// Checks the connection before and after the relay is reached, because the session may change
// during that wait.
Task<void> NativeWalletConnect::requireConnection(WalletConnection connection) {
    const boost::uuids::uuid token = operation_;
    const std::weak_ptr<int> life = life_;
    // Capturing by reference holds across the await: the connection is a by-value parameter and
    // lives in the coroutine's frame, as the lambda does.
    const auto check = [&] {
        connection.requireCurrent(connection_);
        try {
            requirePermission(kSignTypedData, connection);
        } catch (const WalletError& error) {
            // The session is invalidated just when the connection that failed is the current one;
            // the error reaches the caller either way.
            if (connection_ && *connection_ == connection) invalidate(error.what());
            throw;
        }
    };
    check();
    // The first check has thrown if there is no client. The local copy keeps the client alive
    // through the wait even if stop() lets go of it meanwhile.
    const auto client = sdk_;
    {
        auto connecting = client->ensureConnected();
        co_await std::move(connecting);
    }
    // Tested before the second check, which reads members of the object. An operation that was
    // overtaken ends as cancelled rather than with an error about a connection that has since been
    // replaced.
    if (life.expired() || operation_ != token) throw CancellationError();
    co_await throwIfCancelled();
    check();
}

} // namespace veltrane

/*
 * Carries a trading session of the connected wallet from saved record to signed request: it
 * restores a saved authorization, checks it against the venue's agent list, gates signing, and
 * ends the session on expiry, wallet change or device lock. An operation takes a random token in
 * operation_ and compares it after its waits; once another operation has replaced the token, the
 * older one gives up. A weak pointer to alive_ tells a resumed coroutine in the same way that the
 * service is gone. The state becomes active in checkRegistration alone, after the venue lists the
 * agent and the checkpoint is written, and signedRequest runs that check again for each request
 * body.
 */
#include "VeltraneApp/session/TradingSessionService.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "VeltraneApp/platform/DeviceAuthenticator.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/session/TradingSessionWallet.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/TradingSessionPersistence.h"
#include "VeltraneCore/text/l10n/TradingSessionService.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace veltrane {

namespace {

// An unsigned decimal integer over the whole text, with an optional leading "+".
std::optional<std::uint64_t> parseStoredDuration(std::string_view text) {
    // std::from_chars accepts no leading plus, so it is removed by hand. A lone "+" leaves an
    // empty text, which gives no value.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both overflow and trailing text are refused: "3600x" parses 3600 but stops before the x, so
    // end is not the end of the text.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Lowers ASCII letters only and ignores the locale, so an address gives the same preference key
// and the same comparison result on every machine.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The agent list's "validUntil": a JSON integer, or a number without a fractional part; never text.
std::optional<std::uint64_t> agentValidUntil(const JSONValue& value) {
    if (value.kind() != JSONValue::Kind::integer && value.kind() != JSONValue::Kind::number) return std::nullopt;
    const auto integer = value.int64();
    // A negative value is refused before the cast, which would otherwise turn -1 into
    // 18446744073709551615, an expiry that is practically never reached.
    if (!integer || *integer < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*integer);
}

// Clears a flag on every way out of the scope that set it, unless the service is gone.
struct ResetOnExit {
    // Held weakly because flag refers to a member of the service: when a coroutine frame outlives
    // the service, the destructor must not write through it.
    std::weak_ptr<bool> alive;
    bool& flag;
    ~ResetOnExit() {
        if (alive.lock()) flag = false;
    }
};

} // namespace

// Fills in defaults for the callbacks, executor, clock and frames that the caller left out.
// wallet_ refers to the object walletHolder_ owns, and environment_ is read from api_, because the
// parameters have been moved from; both therefore depend on those members being initialized first.
TradingSessionService::TradingSessionService(std::shared_ptr<VeltraneAPI> api,
                                             std::shared_ptr<TradingSessionWallet> wallet,
                                             std::shared_ptr<TradingSession> signer, LookupAgents lookupAgents,
                                             std::unique_ptr<TradingSessionPersistence> persistence,
                                             std::shared_ptr<SettingsStore> preferences, UnlockTrading unlockTrading,
                                             Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()), api_(std::move(api)), walletHolder_(std::move(wallet)),
      wallet_(*walletHolder_),
      signer_(std::move(signer)), lookupAgents_(std::move(lookupAgents)), persistence_(std::move(persistence)),
      preferences_(std::move(preferences)), unlockTrading_(std::move(unlockTrading)),
      postAuthorization_(std::move(options.postAuthorization)),
      main_(options.main ? options.main : boost::asio::any_io_executor(MainExecutor::main())),
      clock_(options.clock ? std::move(options.clock) : Clock::system()), environment_(api_->environment()),
      operation_(randomUUID()), managementOperation_(randomUUID()) {
    if (!lookupAgents_) {
        // The callback holds the client weakly, so storing it does not extend the client's life.
        // Once the client is gone, a lookup ends as a cancellation rather than as a venue error.
        std::weak_ptr<VeltraneAPI> venue = api_;
        lookupAgents_ = [venue](std::string owner) -> Task<JSONValue> {
            const auto client = venue.lock();
            if (!client) throw CancellationError();
            // Named first: GCC 12 mishandles temporaries inside a co_await expression.
            JSONValue::Object request{{"type", JSONValue(std::string_view("extraAgents"))}, {"user", JSONValue(owner)}};
            auto reading = client->info(std::move(request));
            co_return co_await std::move(reading);
        };
    }
    if (!postAuthorization_) {
        std::weak_ptr<VeltraneAPI> venue = api_;
        postAuthorization_ = [venue](std::string body) -> Task<JSONValue> {
            const auto client = venue.lock();
            if (!client) throw CancellationError();
            auto posting = client->exchange(std::move(body));
            co_return co_await std::move(posting);
        };
    }
    if (!unlockTrading_) {
        unlockTrading_ = [authenticator = std::move(options.authenticator)]() -> Task<void> {
            if (!authenticator) throw DeviceAuthenticationError("No device authentication is available.");
            const auto context = authenticator->makeContext();
            // Invalidates the context on every way out of the coroutine, including when evaluate
            // throws or the waiting coroutine is destroyed.
            struct Invalidate {
                std::shared_ptr<DeviceAuthenticationContext> context;
                ~Invalidate() { context->invalidate(); }
            } invalidate{context};
            const bool authenticated =
                co_await context->evaluate(L10n::TradingSessionService::unlockTradingAuthorizationForVeltranex());
            // An answer of false is turned into an exception, so a caller that simply awaits the
            // unlock cannot carry on without authentication.
            if (!authenticated) throw WalletError::rejected(L10n::TradingSessionPersistence::tradingUnlockWasCanceled());
        };
    }
    // The records are read first, so a pending revocation found by loadDuration has the last word
    // on the detail text.
    refreshSavedAuthorizations();
    loadDuration();
}

TradingSessionService::~TradingSessionService() {
    *alive_ = false;
    // Other running coroutines are not cancelled here; they find out when their weak pointer to
    // alive_ no longer locks.
    if (managementTask_) managementTask_->cancel();
}

std::uint64_t TradingSessionService::now() const {
    const std::int64_t ms = clock_->wallMilliseconds();
    // A clock set before 1970 reads as 0. Casting the negative value instead would give a huge
    // time at which every authorization looks expired.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

const std::optional<WalletConnection>& TradingSessionService::connection() const { return wallet_.connection(); }

boost::uuids::uuid TradingSessionService::freshToken() {
    // Replacing the token is what supersedes a running operation: its own copy no longer matches
    // at its next check.
    operation_ = randomUUID();
    return operation_;
}

std::string TradingSessionService::durationKey(std::string_view owner) const {
    // The environment is part of the key, so one address can keep a different duration on each
    // network. The lowered owner makes the letter case of the address irrelevant.
    return "trading.duration." + std::string(rawValue(environment_)) + "." + lowered(owner);
}

std::string TradingSessionService::revocationKey(std::string_view owner) const {
    // Names the marker of a revocation whose result is still unknown. loadDuration reads it when a
    // wallet is loaded, and checkRevocation removes it once the agent is gone from the venue's
    // list.
    return "trading.revocationPending." + std::string(rawValue(environment_)) + "." + lowered(owner);
}

// MARK: Duration and saved authorisations

void TradingSessionService::setDuration(std::uint64_t milliseconds) {
    // The value in use changes in any case; it is stored only with a connected wallet and when the
    // duration parser accepts it, so a refused value does not reach the preferences.
    duration_.set(milliseconds);
    const auto& current = connection();
    if (current && preferences_ && parseTradingAuthorizationDuration(milliseconds)) {
        preferences_->setString(durationKey(current->address()), std::to_string(milliseconds));
    }
}

void TradingSessionService::loadDuration() {
    // From here on the method restores a revocation left open for this wallet, which has to be
    // settled before trading can resume.
    const auto& current = connection();
    std::uint64_t value = kDefaultDuration;
    if (current && preferences_) {
        if (const auto stored = preferences_->string(durationKey(current->address()))) {
            const auto parsed = parseStoredDuration(*stored);
            if (parsed && parseTradingAuthorizationDuration(*parsed)) value = *parsed;
        }
    }
    // Going through setDuration also writes the value back, so a missing or refused entry is
    // replaced by the default if the parser accepts that.
    setDuration(value);
    if (!current || !preferences_) return;
    const auto marker = preferences_->string(revocationKey(current->address()));
    if (!marker) return;
    try {
        const SessionApproval revocation = SessionApproval::fromJSON(JSONValue::parse(*marker));
        // The marker must describe a revocation by exactly this account on this network; anything
        // else is ignored without being deleted.
        if (!revocation.revoking || revocation.owner != current->address() || revocation.environment != environment_) {
            return;
        }
        pendingRevocation_.set(revocation);
        // With the revocation pending, resume() refuses to run and check() goes to checkRevocation
        // instead of checking the authority.
        state_.set(SessionState::unverified);
        setDetail(L10n::TradingSessionService::revocationResultIsUnverifiedCheckRegistrationBeforeResumingTrading());
    } catch (const std::exception&) {
        // An unreadable marker is left where it is and changes nothing.
    }
}

void TradingSessionService::refreshSavedAuthorizations() {
    if (!persistence_) return;
    // Reading synchronously also counts as a new generation, so a background reload that started
    // earlier drops its older list instead of overwriting this one.
    ++recordsGeneration_;
    try {
        // If reading throws, set() is not reached and the previous list stays in place; only the
        // detail text reports the failure.
        savedAuthorizations_.set(persistence_->records(environment_));
    } catch (const std::exception& error) {
        setDetail(L10n::TradingSessionService::savedAuthorizationCouldNotBeRead(failureText(error)));
    }
}

// MARK: Readouts

bool TradingSessionService::active() const {
    // Answers from local state alone, without asking the venue, so it is cheap enough to repeat
    // after each wait.
    if (*deviceLocked_ || *state_ != SessionState::active) return false;
    const auto& authority = *authority_;
    const auto& current = connection();
    // Comparing optionals makes two missing sides equal, so with neither an authority nor a wallet
    // both comparisons pass; the separate authority test below then returns false.
    const std::optional<std::string> owner = authority ? std::optional(authority->owner) : std::nullopt;
    const std::optional<std::string> address = current ? std::optional(current->address()) : std::nullopt;
    if (owner != address) return false;
    const std::optional<std::uint64_t> chain = authority ? std::optional(authority->chainID) : std::nullopt;
    const std::optional<std::uint64_t> connected = current ? std::optional(current->chainID()) : std::nullopt;
    if (chain != connected) return false;
    if (!authority) return false;
    if (unavailableAuthorityIDs_->contains(authority->id)) return false;
    // The end is exclusive: with validUntil at 1000 the session is active at 999 and no longer at
    // 1000, which agrees with the >= in tick().
    return now() < authority->validUntil;
}

bool TradingSessionService::canResume() const {
    const auto& current = connection();
    if (*deviceLocked_ || !current) return false;
    const std::uint64_t time = now();
    // Looks only at owner, chain and expiry. A match means an attempt is worthwhile, not that it
    // will succeed, since the venue may have dropped the agent.
    return std::any_of(savedAuthorizations_->begin(), savedAuthorizations_->end(), [&](const auto& saved) {
        const SessionApproval& a = saved.recovery.approval;
        return a.owner == current->address() && a.chainID == current->chainID() && a.validUntil > time;
    });
}

TradingAuthorizationExpiry TradingSessionService::expiry(std::string_view owner) const {
    // Only the argument is lowered, so the owners in the records and in the authority must already
    // be in lower case to match.
    const std::string address = lowered(owner);
    const auto& unavailable = *unavailableAuthorityIDs_;
    const SavedTradingAuthorization* latest = nullptr;
    for (const auto& saved : *savedAuthorizations_) {
        const SessionApproval& a = saved.recovery.approval;
        if (!saved.verified || a.owner != address || unavailable.contains(a.id)) continue;
        // The newest approval wins, not the one that lasts longest: of records created at 100 and
        // 200 that expire at 900 and 500, the second is chosen and 500 is returned.
        if (latest == nullptr || a.createdAt > latest->recovery.approval.createdAt) latest = &saved;
    }
    const auto& authority = *authority_;
    // The authority held in memory takes precedence over the saved records, unless the venue was
    // found not to list it.
    if (authority && authority->owner == address && !unavailable.contains(authority->id)) {
        return {authority->validUntil};
    }
    if (latest == nullptr) return {};
    return {latest->recovery.approval.validUntil};
}

bool TradingSessionService::canCancelApproval() const {
    // Once an approval is being submitted, here or by the builder fee service, it can no longer be
    // called back, so cancelPendingApproval refuses.
    if (*submittingAuthorization_) return false;
    return !(builderFees_ && builderFees_->submitting && builderFees_->submitting());
}

bool TradingSessionService::isRegistered(const SessionApproval& approval, const JSONValue& agents) {
    if (agents.kind() != JSONValue::Kind::array) return false;
    return std::any_of(agents.array().begin(), agents.array().end(), [&](const JSONValue& agent) {
        if (agent.kind() != JSONValue::Kind::object) return false;
        const auto name = agent["name"].string();
        const auto address = agent["address"].string();
        const auto validUntil = agentValidUntil(agent["validUntil"]);
        // Name, address and exact expiry must all agree. An agent at the same address but with
        // another validUntil comes from a different approval and does not count.
        return name && *name == SessionApproval::name && address && lowered(*address) == approval.agentAddress &&
               validUntil && *validUntil == approval.validUntil;
    });
}

void TradingSessionService::insertUnavailable(const boost::uuids::uuid& id) {
    // An id that is already present leaves the observed set unmodified; eraseUnavailable does the
    // same for an id that is absent.
    if (unavailableAuthorityIDs_->contains(id)) return;
    unavailableAuthorityIDs_.modify([&](auto& ids) { ids.insert(id); });
}

void TradingSessionService::eraseUnavailable(const boost::uuids::uuid& id) {
    if (!unavailableAuthorityIDs_->contains(id)) return;
    unavailableAuthorityIDs_.modify([&](auto& ids) { ids.erase(id); });
}

Task<void> TradingSessionService::refreshWalletExpiries() {
    refreshSavedAuthorizations();
    std::vector<std::string> owners;
    for (const auto& saved : *savedAuthorizations_) {
        const auto& owner = saved.recovery.approval.owner;
        // Each owner is kept once, in order of first appearance, so an owner with several records
        // costs a single lookup.
        if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
    }
    const std::weak_ptr<bool> alive = alive_;
    for (const auto& owner : owners) {
        JSONValue agents;
        try {
            agents = co_await lookupAgents_(owner);
        } catch (const CancellationError&) {
            // A cancellation ends the whole pass, while any other failure skips just this owner.
            throw;
        } catch (const std::exception&) {
            // A failed lookup says nothing about the registration, so this owner's marks stay as
            // they were.
            continue;
        }
        if (!alive.lock()) co_return;
        // isRegistered() returns false for anything but an array, so without this test a malformed
        // answer would mark all of the owner's verified records as unavailable.
        if (agents.kind() != JSONValue::Kind::array) continue;
        // The list is read again after the wait, because it may have been replaced meanwhile.
        // Nothing suspends inside this loop, so iterating the member directly is sound.
        for (const auto& saved : *savedAuthorizations_) {
            const SessionApproval& a = saved.recovery.approval;
            if (!saved.verified || a.owner != owner) continue;
            if (isRegistered(a, agents)) {
                eraseUnavailable(a.id);
            } else {
                insertUnavailable(a.id);
            }
        }
    }
}

// MARK: Registration check and checkpoint

Task<void> TradingSessionService::checkRegistration(boost::uuids::uuid token, SessionApproval value) {
    // A copy of the connection at the start, against which the wallet is compared after the waits.
    // The steps run in a fixed order: lookup, wallet validation, the signer's verification,
    // checkpoint, and only then the active state. An exception on the way leaves the state for the
    // caller to set.
    const std::optional<WalletConnection> starting = connection();
    if (!starting) throw WalletError::invalid(L10n::Common::walletDisconnected());
    const std::weak_ptr<bool> alive = alive_;
    const JSONValue agents = co_await lookupAgents_(value.owner);
    if (!alive.lock()) throw CancellationError();
    {
        const auto& current = connection();
        // The wallet, the device lock or the operation may have changed during the lookup; the
        // answer then belongs to a session that is no longer current.
        if (*deviceLocked_ || operation_ != token || !current || current->address() != value.owner ||
            current->chainID() != value.chainID) {
            throw WalletError::invalid(L10n::TradingSessionService::sessionAccountOrWalletChainChanged());
        }
    }
    co_await wallet_.validateConnection(*starting);
    if (!alive.lock()) throw CancellationError();
    if (operation_ != token) throw WalletError::invalid(L10n::Common::tradingSessionChanged());
    // The mark is set before the signer's verification, so it remains when that throws, and
    // active() and expiry() then pass over this authority.
    if (agents.kind() == JSONValue::Kind::array && !isRegistered(value, agents)) insertUnavailable(value.id);
    co_await signer_->verifyRegistration(value.id, agents, now());
    if (!alive.lock()) throw CancellationError();
    starting->requireCurrent(connection());
    if (operation_ != token) throw WalletError::invalid(L10n::Common::tradingSessionChanged());
    // Writing comes before the state turns active, so a session whose record could not be saved is
    // not enabled.
    co_await checkpoint(true);
    if (!alive.lock()) throw CancellationError();
    if (*deviceLocked_ || operation_ != token) throw CancellationError();
    state_.set(SessionState::active);
    endReason_.set(std::nullopt);
    eraseUnavailable(value.id);
    if (persistence_) {
        // A copy, because the loop suspends at each removal and the member may be replaced in the
        // meantime.
        const auto saved = *savedAuthorizations_;
        bool removed = false;
        for (const auto& each : saved) {
            const SessionApproval& a = each.recovery.approval;
            // Other records of the same owner go, whatever their chain, so the authorization just
            // confirmed is the one that remains for this account.
            if (a.owner != value.owner || a.id == value.id) continue;
            // The keyring and the disk are the file worker's.
            auto removing = persistence_->removeInBackground(each.recovery);
            co_await std::move(removing);
            if (!alive.lock()) throw CancellationError();
            removed = true;
        }
        if (removed) {
            co_await reloadSavedAuthorizations();
            if (!alive.lock()) throw CancellationError();
        }
        setDetail(L10n::TradingSessionService::tradingEnabledAuthorizationIsSavedSecurelyOnThisMac());
    } else {
        setDetail(L10n::TradingSessionService::tradingEnabledForThisLaunchSecureStorageRequiresTheSigned());
    }
    // Evaluates expiry and renewal at once. If the authorization ran out during the waits above,
    // this ends the session again right after it was enabled.
    tick(now());
}

Task<void> TradingSessionService::checkpoint(bool verified) {
    if (!persistence_) co_return;
    // encryptedRecovery() has nothing to seal without a session in the signer, so a missing id is
    // an error here rather than a silent skip.
    if (!signerID_) throw WalletError::invalid(L10n::TradingSessionService::noTradingKeyIsAvailableToSave());
    const boost::uuids::uuid id = *signerID_;
    const std::weak_ptr<bool> alive = alive_;
    const TradingSessionRecovery recovery = co_await signer_->encryptedRecovery(now());
    if (!alive.lock()) throw CancellationError();
    // The session may have ended or been replaced while the record was being sealed. Writing it
    // then would store a record for a session that is no longer the current one.
    if (*deviceLocked_ || signerID_ != id || recovery.approval.id != id) throw CancellationError();
    // On disk (flushed, renamed, folder flushed) before this returns, so before anything signed with the
    // session is posted; the main thread runs other work meanwhile.
    auto writing = persistence_->checkpointInBackground(recovery, verified);
    co_await std::move(writing);
    if (!alive.lock()) throw CancellationError();
    co_await reloadSavedAuthorizations();
}

Task<void> TradingSessionService::reloadSavedAuthorizations() {
    if (!persistence_) co_return;
    // Numbers this reading: if reload 7 is still waiting when reload 8 starts, the result of 7 is
    // dropped below, even when it arrives last.
    const std::uint64_t generation = ++recordsGeneration_;
    const std::weak_ptr<bool> alive = alive_;
    std::optional<std::vector<SavedTradingAuthorization>> listed;
    std::exception_ptr failure;
    try {
        auto reading = persistence_->recordsInBackground(environment_);
        listed.emplace(co_await std::move(reading));
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception&) {
        // The error is kept rather than reported at once, so that the checks for a destroyed
        // service and a newer reading come first.
        failure = std::current_exception();
    }
    if (!alive.lock()) throw CancellationError();
    if (generation != recordsGeneration_) co_return;
    if (listed) {
        savedAuthorizations_.set(std::move(*listed));
    } else {
        setDetail(L10n::TradingSessionService::savedAuthorizationCouldNotBeRead(failureText(failure)));
    }
}

// MARK: Signing gate

Task<std::string> TradingSessionService::signedRequest(WireValue action, std::string owner) {
    // Refusals here happen before the try block, so a badly timed request or a wrong owner leaves
    // the session's state alone. signing_ admits one request at a time.
    if (!active() || *busy_ || signing_ || !*authority_ || owner != (*authority_)->owner) {
        throw WalletError::invalid(L10n::TradingSessionService::tradingSessionIsUnavailable());
    }
    const std::optional<WalletConnection> current = connection();
    if (!current) throw WalletError::invalid(L10n::Common::walletDisconnected());
    // Copies of the authority and the token, since both members can be replaced while this request
    // waits.
    const SessionApproval authority = **authority_;
    const boost::uuids::uuid token = operation_;
    signing_ = true;
    // Declared outside the try block, so signing_ is cleared after success, error and cancellation
    // alike; a flag left set would block all later requests and resumes.
    const ResetOnExit resetSigning{alive_, signing_};
    const std::weak_ptr<bool> alive = alive_;
    if (operation_ != token || !active()) throw CancellationError();
    try {
        co_await wallet_.validateConnection(*current);
        if (!alive.lock()) throw CancellationError();
        // The agent is confirmed with the venue before each signature, so a revocation made
        // elsewhere stops the request before it is signed.
        co_await checkRegistration(token, authority);
        if (operation_ != token || !active()) throw WalletError::invalid(L10n::Common::tradingSessionChanged());
        std::string body = co_await signer_->signedRequest(std::move(action), owner, environment_, now());
        if (!alive.lock()) throw CancellationError();
        if (operation_ != token || !active()) throw CancellationError();
        // Saves the signer's state as it stands after signing, before the body is handed out. If
        // the write fails, the exception keeps the body from the caller.
        co_await checkpoint(true);
        // Validated a second time because signing and writing both suspend, and the wallet may
        // have switched account or network meanwhile.
        co_await wallet_.validateConnection(*current);
        if (!alive.lock()) throw CancellationError();
        if (operation_ != token || !active()) throw WalletError::invalid(L10n::Common::tradingSessionChanged());
        co_return body;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // Only the operation that is still current may report its failure; a superseded one would
        // overwrite the state its successor has set.
        if (alive.lock() && operation_ == token) {
            state_.set(SessionState::unverified);
            setDetail(failureText(error));
        }
        throw;
    }
}

// MARK: Managed operations

void TradingSessionService::performManagedOperation(std::function<Task<void>()> operation) {
    // A request made while something else runs is dropped without notice, so managed operations do
    // not queue or overlap.
    if (*busy_ || signing_ || managementTask_) return;
    managementOperation_ = randomUUID();
    const boost::uuids::uuid token = managementOperation_;
    const std::weak_ptr<bool> alive = alive_;
    managementTask_ = TaskHandle::spawn(main_, [this, alive, token, operation = std::move(operation)]() -> Task<void> {
        if (!alive.lock()) co_return;
        const auto cancellation = co_await boost::asio::this_coro::cancellation_state;
        // The task may be cancelled or replaced between spawning and its first step; the operation
        // is then not started at all.
        if (managementOperation_ != token || cancellation.cancelled() != boost::asio::cancellation_type::none) {
            co_return;
        }
        try {
            co_await operation();
        } catch (const std::exception&) {
            // Managed operations report through the service's state; a cancellation ends here too.
        }
        // The handle is released only by the task it belongs to. After cancelManagementTask() the
        // member may already hold a newer task.
        if (alive.lock() && managementOperation_ == token) managementTask_.reset();
    });
}

void TradingSessionService::cancelManagementTask() {
    // The token changes before the cancellation, so the cancelled task, whenever it finishes, does
    // not clear the handle of a later one.
    managementOperation_ = randomUUID();
    if (managementTask_) managementTask_->cancel();
    managementTask_.reset();
}

void TradingSessionService::startEnding(const boost::uuids::uuid& id) {
    // Captures the signer and the id but not the service, so it can run on without touching the
    // service. resumeCandidates waits for it before restoring a session.
    endingTask_ = TaskHandle::spawn(main_, [signer = signer_, id]() -> Task<void> { co_await signer->end(id); });
}

bool TradingSessionService::cancelPendingApproval() {
    if (!canCancelApproval()) return false;
    if (*busy_ || managementTask_) {
        cancelManagementTask();
    } else {
        // With no operation running, a preview is the only thing left to cancel; without one, the
        // method reports success and leaves the session as it is.
        const bool hadPreview = preview_->has_value();
        cancelManagementTask();
        if (!hadPreview) return true;
    }
    // Decided before anything is reset: cancelling a renewal keeps a session that was active, or
    // unverified with an authority, while an approval without such a session is ended below.
    const bool keep = active() || (*state_ == SessionState::unverified && authority_->has_value());
    freshToken();
    if (builderFees_ && builderFees_->cancelAuthorization) builderFees_->cancelAuthorization();
    busy_.set(false);
    preview_.set(std::nullopt);
    setDetail(std::nullopt);
    // Stops automatic resumes until a wallet change or a successful resume allows them again.
    automaticallyResume_ = false;
    if (persistence_) persistence_->cancelUnlock();
    if (!keep) {
        state_.set(SessionState::inactive);
        if (signerID_) startEnding(*signerID_);
        signerID_.reset();
    }
    return true;
}

Task<void> TradingSessionService::check() {
    // An open revocation takes precedence: confirming the authority instead would enable a session
    // the owner asked to revoke.
    if (*pendingRevocation_) {
        co_await checkRevocation(**pendingRevocation_);
    } else {
        co_await checkAuthority();
    }
}

Task<void> TradingSessionService::checkRevocation(SessionApproval revocation) {
    const auto& current = connection();
    if (*busy_ || !current || current->address() != revocation.owner) co_return;
    const boost::uuids::uuid token = freshToken();
    busy_.set(true);
    const std::weak_ptr<bool> alive = alive_;
    JSONValue agents;
    try {
        agents = co_await lookupAgents_(revocation.owner);
    } catch (const std::exception& error) {
        // After a failed lookup the marker and the pending revocation stay, so the check can be
        // repeated.
        if (alive.lock() && operation_ == token) {
            setDetail(failureText(error));
            busy_.set(false);
        }
        co_return;
    }
    if (!alive.lock() || operation_ != token) co_return;
    const auto& connected = connection();
    if (!connected || connected->address() != revocation.owner) {
        busy_.set(false);
        co_return;
    }
    // Only a proper list can prove that the agent is gone; any other answer keeps the revocation
    // pending.
    if (agents.kind() != JSONValue::Kind::array) {
        setDetail(APIError::malformed(L10n::TradingSessionService::invalidApiWalletRegistrationResponse()).description());
    } else if (std::any_of(agents.array().begin(), agents.array().end(), [](const JSONValue& agent) {
                   // Unlike isRegistered(), this compares the name alone, so any agent still
                   // listed under it keeps the revocation open, whatever its address or expiry.
                   const auto name = agent["name"].string();
                   return name && *name == SessionApproval::name;
               })) {
        setDetail(L10n::TradingSessionService::sessionAuthorityIsStillRegisteredCheckAgainBeforeRetryingRevocation());
    } else {
        pendingRevocation_.set(std::nullopt);
        if (preferences_) preferences_->remove(revocationKey(revocation.owner));
        authority_.set(std::nullopt);
        state_.set(SessionState::inactive);
        std::optional<std::string> failure;
        if (persistence_) {
            const auto saved = *savedAuthorizations_;
            for (const auto& each : saved) {
                if (each.recovery.approval.owner != revocation.owner) continue;
                // Each record is tried on its own, so one failure does not keep the others from
                // being removed; the last error is the one shown.
                try {
                    persistence_->remove(each.recovery);
                } catch (const std::exception& error) {
                    failure = failureText(error);
                }
            }
            refreshSavedAuthorizations();
        }
        // The revocation counts as done even when local cleanup failed, since the venue no longer
        // lists the agent.
        setDetail(failure ? L10n::TradingSessionService::authorizationRevokedButLocalCleanupFailed(*failure)
                          : L10n::TradingSessionService::sessionAuthorityIsNoLongerRegistered());
    }
    if (operation_ == token) busy_.set(false);
}

Task<void> TradingSessionService::checkAuthority() {
    const auto& current = connection();
    if (*busy_ || !*authority_ || !current || current->address() != (*authority_)->owner) co_return;
    // Taking a fresh token supersedes whatever ran before; busy_ then keeps signing and further
    // checks out until this one finishes.
    const boost::uuids::uuid token = freshToken();
    busy_.set(true);
    const std::weak_ptr<bool> alive = alive_;
    try {
        // On success checkRegistration has already set the state and the detail, so only the busy
        // flag is left to clear.
        co_await checkRegistration(token, **authority_);
        if (alive.lock() && operation_ == token) busy_.set(false);
    } catch (const std::exception& error) {
        if (alive.lock() && operation_ == token) {
            state_.set(SessionState::unverified);
            setDetail(failureText(error));
            busy_.set(false);
        }
    }
}

// MARK: End and resume

Task<void> TradingSessionService::completeBuilderApproval() {
    if (!active() || *busy_ || !builderFees_ || !builderFees_->authorizeIfNeeded) co_return;
    // The running operation's token, not a fresh one: whatever supersedes the session also ends this step.
    const boost::uuids::uuid token = operation_;
    busy_.set(true);
    const std::weak_ptr<bool> alive = alive_;
    // The callback is copied into the coroutine frame, so it stays valid if the builderFees_ entry
    // changes during the wait.
    const auto authorize = builderFees_->authorizeIfNeeded;
    try {
        co_await authorize();
    } catch (const std::exception&) {
        // The fee service reports its own failures; the session only gives back its busy flag.
    }
    if (alive.lock() && operation_ == token) busy_.set(false);
}

// Ends signing locally and stops what is running; the saved record and the venue's registration
// are untouched. authority_ stays set so its expiry can still be shown. tick(), walletChanged()
// and suspend() call this first and then set their own state or detail over it.
void TradingSessionService::end() {
    cancelManagementTask();
    freshToken();
    if (builderFees_ && builderFees_->walletChanged) builderFees_->walletChanged();
    preview_.set(std::nullopt);
    state_.set(SessionState::inactive);
    busy_.set(false);
    submittingAuthorization_.set(false);
    automaticallyResume_ = false;
    if (persistence_) persistence_->cancelUnlock();
    renewalDue_.set(false);
    if (*authority_) {
        setDetail(L10n::TradingSessionService::localSigningEndedExchangeAuthorityExpiresAtTheDisplayedTime());
    } else {
        setDetail(std::nullopt);
    }
    if (signerID_) startEnding(*signerID_);
    signerID_.reset();
}

Task<bool> TradingSessionService::resume(bool automatically) {
    // An automatic resume also needs automaticallyResume_, which a cancelled approval or an
    // explicit end clears; a resume asked for by the trader ignores that flag.
    if (*deviceLocked_ || *busy_ || signing_ || active() || *preview_ || *pendingRevocation_ ||
        (automatically && !automaticallyResume_) || !persistence_ || !connection()) {
        co_return false;
    }
    const WalletConnection captured = *connection();
    // Reads the records again, so the candidates reflect what is stored now and not an earlier
    // list.
    refreshSavedAuthorizations();
    std::vector<SavedTradingAuthorization> candidates;
    const std::uint64_t time = now();
    for (const auto& saved : *savedAuthorizations_) {
        const SessionApproval& a = saved.recovery.approval;
        if (a.owner == captured.address() && a.chainID == captured.chainID() && a.validUntil > time) {
            candidates.push_back(saved);
        }
    }
    if (candidates.empty()) co_return false;
    co_return co_await resumeCandidates(captured, std::move(candidates));
}

// A resume is current while the operation token is still its own; its *finish* clears `busy` and its
// *fail* shows "Trading remains locked." with the error, both only while it is current.
struct TradingSessionService::ResumeRun {
    TradingSessionService& service;
    std::weak_ptr<bool> alive;
    boost::uuids::uuid token;

    // The weak pointer is tested first, because service is a plain reference that must not be used
    // after destruction; stopped() relies on the same short circuit.
    bool current() const { return alive.lock() && service.operation_ == token; }
    bool stopped() const { return !current() || *service.deviceLocked_; }
    void finish() const {
        if (current()) service.busy_.set(false);
    }
    void fail(const std::exception_ptr& error) const {
        if (current()) {
            const std::string why = L10n::TradingSessionService::tradingRemainsLocked(failureText(error));
            // The reason goes to the detail and to endReason_, and the saved record is kept. A
            // superseded run changes nothing here.
            service.state_.set(SessionState::inactive);
            service.setDetail(why);
            // The ticket asks to enable trading again: it says why the saved session did not come back
            // (the saved authorization stays for the next attempt).
            service.endReason_.set(why);
        }
        finish();
    }
};

Task<bool> TradingSessionService::resumeCandidates(WalletConnection captured,
                                                   std::vector<SavedTradingAuthorization> candidates) {
    const boost::uuids::uuid token = freshToken();
    busy_.set(true);
    setDetail(L10n::TradingSessionService::checkingSavedTradingAuthorization());
    const ResumeRun run{*this, alive_, token};
    const auto stopped = [&] { return run.stopped(); };
    const auto finish = [&] { run.finish(); };
    const auto fail = [&](const std::exception_ptr& error) { run.fail(error); };

    // An earlier session may still be closing in the signer. Waiting for it keeps that end from
    // overlapping the restore that follows.
    if (endingTask_) co_await endingTask_->completion();
    if (stopped()) {
        finish();
        co_return false;
    }
    JSONValue agents;
    try {
        co_await wallet_.validateConnection(captured);
        agents = co_await lookupAgents_(captured.address());
    } catch (...) {
        fail(std::current_exception());
        co_return false;
    }
    if (stopped()) {
        finish();
        co_return false;
    }
    // Points into candidates, which lives in this coroutine's frame, so it stays valid across the
    // steps below; restoreChosen receives its own copy of the record.
    const SavedTradingAuthorization* chosen = nullptr;
    try {
        captured.requireCurrent(connection());
        if (agents.kind() != JSONValue::Kind::array) {
            throw APIError::malformed(L10n::TradingSessionService::invalidApiWalletRegistrationResponse());
        }
        for (const auto& candidate : candidates) {
            if (isRegistered(candidate.recovery.approval, agents)) {
                chosen = &candidate;
                // The first candidate that the venue lists is taken, in the order of the saved
                // list.
                break;
            }
        }
        // Reached only with a well-formed list from the venue, so a network error or a malformed
        // answer does not delete any record.
        if (chosen == nullptr) {
            // Every candidate was revoked or replaced on the venue: they go.
            for (const auto& candidate : candidates) persistence_->remove(candidate.recovery);
        }
    } catch (...) {
        fail(std::current_exception());
        co_return false;
    }
    if (chosen == nullptr) {
        refreshSavedAuthorizations();
        authority_.set(std::nullopt);
        state_.set(SessionState::inactive);
        setDetail(L10n::TradingSessionService::tradingAuthorizationWasRevokedOrReplacedChooseADurationTo());
        finish();
        co_return false;
    }
    co_return co_await restoreChosen(token, std::move(captured), chosen->recovery);
}

Task<bool> TradingSessionService::restoreChosen(boost::uuids::uuid token, WalletConnection captured,
                                                TradingSessionRecovery recovery) {
    const ResumeRun run{*this, alive_, token};
    const auto stopped = [&] { return run.stopped(); };
    const auto finish = [&] { run.finish(); };
    const auto fail = [&](const std::exception_ptr& error) { run.fail(error); };
    std::optional<LockedBytes> key;
    try {
        // The owner is asked to authenticate only after the venue has confirmed the agent, so
        // there is no prompt for an authorization that was revoked.
        key.emplace(co_await persistence_->unlock(recovery));
    } catch (...) {
        fail(std::current_exception());
        co_return false;
    }
    // The prompt can stay open while the wallet changes or the device locks. The key is wiped on
    // this and every other early exit below.
    if (stopped()) {
        key->wipe();
        finish();
        co_return false;
    }
    try {
        captured.requireCurrent(connection());
    } catch (...) {
        key->wipe();
        fail(std::current_exception());
        co_return false;
    }
    // Closes the session the signer still holds before another is restored, so the earlier id does
    // not linger once signerID_ is replaced.
    if (signerID_) co_await signer_->end(*signerID_);
    if (stopped()) {
        key->wipe();
        finish();
        co_return false;
    }
    SessionApproval restored;
    try {
        restored = co_await signer_->restore(recovery, key->span(), TradingSessionBinding::data(recovery.approval),
                                             environment_, now());
    } catch (...) {
        key->wipe();
        fail(std::current_exception());
        co_return false;
    }
    // The protection key is needed only to open the record, so it is wiped before the next wait
    // and not kept during the registration check.
    key->wipe();
    key.reset();
    if (stopped()) {
        // An abandoned resume never leaves the restored key in the core session.
        co_await signer_->end(restored.id);
        finish();
        co_return false;
    }
    // Set before the check because checkpoint() requires signerID_ to match the record. The
    // unverified state keeps active() false, and so signing closed, until the check succeeds.
    signerID_ = restored.id;
    authority_.set(restored);
    state_.set(SessionState::unverified);
    try {
        co_await checkRegistration(token, restored);
    } catch (...) {
        fail(std::current_exception());
        co_return false;
    }
    // checkRegistration finishes with tick(), which may have found the authorization expired and
    // ended the session; the token has then changed and the resume counts as failed.
    if (!run.current()) co_return false;
    automaticallyResume_ = true;
    const bool result = active();
    finish();
    co_return result;
}

// MARK: Upkeep

void TradingSessionService::tick(std::uint64_t time) {
    const auto& authority = *authority_;
    // Compares with the time passed in, while active() reads the clock itself.
    if (*state_ == SessionState::active && authority && time >= authority->validUntil) {
        end();
        // end() has just set the inactive state, so the expired state and its message must come
        // after it.
        state_.set(SessionState::expired);
        setDetail(L10n::TradingSessionService::tradingAuthorizationExpiredChooseADurationAndRenewInYour());
        return;
    }
    if (!active() || !authority) return;
    const std::uint64_t lifetime = authority->validUntil - authority->createdAt;
    // Cannot wrap below zero: an active session with time at or past validUntil has already
    // returned above.
    const std::uint64_t remaining = authority->validUntil - time;
    // The notice falls due in the last tenth of the lifetime, but at most 24 hours ahead. Seven
    // days (604,800,000 ms) give 60,480,000 ms, or 16.8 hours; thirty days would give 72 hours and
    // are capped at 24.
    const std::uint64_t threshold = std::min<std::uint64_t>(lifetime / 10, 86'400'000);
    renewalDue_.set(remaining <= threshold);
    // The id remembers which authorization was announced, so repeated ticks raise one event for
    // it, and a renewed one with a new id gets its own.
    if (*renewalDue_ && renewalNoticeID_ != authority->id) {
        renewalNoticeID_ = authority->id;
        if (onSecurityEvent) {
            onSecurityEvent(L10n::TradingSessionService::tradingAuthorizationExpiresSoon(),
                            L10n::TradingSessionService::renewAuthorizationForToKeepTrading(authority->owner));
        }
    }
}

void TradingSessionService::walletChanged() {
    // The ticket needs the reason it is asked to enable trading again. A wallet switching its account
    // or network is one (the saved authorization belongs to the account and chain it was signed on); a
    // connection the wallet or its session ended is another, in the wallet's own words; the trader's
    // own disconnect needs none. (active() already judges by the new connection, so the state itself
    // is asked.)
    if (*state_ == SessionState::active && *authority_ && !*deviceLocked_) {
        // Must be read before end(), which sets the state to inactive and would hide that a
        // session was running.
        if (connection()) {
            endReason_.set(L10n::TradingSessionService::tradingEndedBecauseTheWalletChangedItsAccountOrNetwork());
        } else {
            endReason_.set(wallet_.connectionEndReason());
        }
    }
    end();
    authority_.set(std::nullopt);
    // Cleared before loadDuration(), which sets it again if the newly connected account has an
    // open revocation of its own.
    pendingRevocation_.set(std::nullopt);
    setDetail(std::nullopt);
    // end() has turned automatic resuming off; a newly connected wallet may again bring back its
    // saved session without being asked.
    automaticallyResume_ = true;
    loadDuration();
    refreshSavedAuthorizations();
}

void TradingSessionService::suspend() {
    // A second lock event must not run the rest: with the device already locked, resumeLater would
    // come out false and the session would not return after unlocking.
    if (*deviceLocked_) return;
    // Worked out before end(), which clears the flag and the state it depends on. busy_ counts
    // too, so a resume interrupted by the lock is tried again later.
    const bool resumeLater = automaticallyResume_ && (active() || canResume() || *busy_);
    end();
    deviceLocked_.set(true);
    automaticallyResume_ = resumeLater;
    setDetail(L10n::TradingSessionService::tradingIsLockedWhileThisMacIsLockedOrSleeping());
}

Task<void> TradingSessionService::deviceDidUnlock() {
    // The flag has to fall first, because resume() refuses to run while the device counts as
    // locked.
    deviceLocked_.set(false);
    // Only the lock message is removed; a detail set by something else in the meantime stays
    // visible.
    if (*detail_ == L10n::TradingSessionService::tradingIsLockedWhileThisMacIsLockedOrSleeping()) setDetail(std::nullopt);
    co_await resume(true);
}

} // namespace veltrane

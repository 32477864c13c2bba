// The trading session's approvals: preparing a key, having the wallet approve it (or approve the
// revocation of the agent), and the one action behind enabling and renewing trading.

#include <algorithm>
#include <exception>
#include <utility>

#include <QDateTime>
#include <QLocale>

#include "VeltraneApp/session/SessionExpiryText.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneApp/session/TradingSessionWallet.h"
#include "VeltraneCore/signing/LockedBytes.h"
#include "VeltraneCore/signing/SavedTradingAuthorization.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/orders/ExchangeRejection.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/TradingSessionService.h"

namespace veltrane {

namespace {

// Runs its action when the scope ends, on every way out of a coroutine.
template <class Action>
struct AtScopeEnd {
    // Runs inside a destructor, so the action must not throw: an exception leaving it would end
    // the process. The callers below only check a token and reset flags.
    Action action;
    ~AtScopeEnd() { action(); }
};
// Deduces the type from a braced lambda, so the object is built in place. A copy would run the
// action a second time.
template <class Action>
AtScopeEnd(Action) -> AtScopeEnd<Action>;

// The approval must reach the wallet within 30 s of its preparation and come back signed within 120 s.
constexpr std::uint64_t kPreviewWindow = 30'000;
constexpr std::uint64_t kSigningWindow = 120'000;

// The window is half-open: with createdAt 1,000,000 and a window of 30,000, 1,029,999 is inside
// and 1,030,000 is not. The first test also keeps the unsigned subtraction from wrapping when the
// clock reads earlier than createdAt.
bool inside(std::uint64_t now, std::uint64_t createdAt, std::uint64_t window) {
    return now >= createdAt && now - createdAt < window;
}

// Compares address and chain only, so a connection that differs in other ways still counts as the
// same account. No connection is never the same.
bool sameAccount(const std::optional<WalletConnection>& current, const WalletConnection& starting) {
    return current && current->address() == starting.address() && current->chainID() == starting.chainID();
}

} // namespace

std::string TradingSessionService::approvalSummary(const SessionApproval& approval) const {
    const std::string& network = environment_ == NetworkEnvironment::testnet
                                     ? L10n::Labels::networkEnvironmentTestnet()
                                     : L10n::Labels::networkEnvironmentMainnet();
    // A revocation's text names neither an agent address nor an expiry, so it returns before those
    // are read.
    if (approval.revoking) {
        return L10n::TradingSessionService::revokeTheVeltranexTradingSessionAccountNetwork(approval.owner, network);
    }
    return L10n::TradingSessionService::authorizeVeltranexTradingSessionAccountNetworkSessionAddressExpiresAllows(
        approval.owner, network, approval.agentAddress, sessionExpiryText(approval.validUntil));
}

// MARK: Preparing

Task<void> TradingSessionService::prepare() {
    // An unmet precondition returns without a message. A pending revocation blocks a new key until
    // its outcome is settled.
    if (*deviceLocked_ || *busy_ || signing_ || *pendingRevocation_ || !parseTradingAuthorizationDuration(*duration_) ||
        !connection()) {
        co_return;
    }
    const WalletConnection starting = *connection();
    // Names this run: it stays current only while operation_ still holds this token, which is how
    // a later operation supersedes it.
    const boost::uuids::uuid token = freshToken();
    busy_.set(true);
    setDetail(std::nullopt);
    automaticallyResume_ = true;
    const std::weak_ptr<bool> alive = alive_;
    // The lifetime check comes first, so operation_ is not read once the service is gone. It is
    // asked again after the awaits, since another operation may have run while this one was
    // suspended.
    const auto current = [&] { return alive.lock() && operation_ == token; };
    // Whatever happens, a run that is still current gives back `busy`; a superseded one leaves it to
    // the operation that took over.
    const AtScopeEnd finish{[this, alive, token] {
        if (alive.lock() && operation_ == token) busy_.set(false);
    }};

    std::exception_ptr failure;
    std::optional<SessionApproval> made;
    try {
        if (endingTask_) co_await endingTask_->completion();
        if (!current()) co_return;
        setDetail(L10n::TradingSessionService::unlockTradingWithTouchIdOrYourMacPassword());
        co_await unlockTrading_();
        // The whole connection must be unchanged across the unlock prompt; the later checks
        // compare only address and chain.
        if (!current() || connection() != std::optional(starting)) co_return;
        // Unlocked: the prompt no longer describes what is happening.
        setDetail(std::nullopt);
        co_await wallet_.validateConnection(starting);
        if (!current() || !sameAccount(connection(), starting)) co_return;
        // The previous core session ends before its id is overwritten below; afterwards nothing
        // here could name it.
        if (signerID_) co_await signer_->end(*signerID_);
        if (!current()) co_return;
        state_.set(SessionState::inactive);
        // Stored before the await, so if prepare() fails, the next run still has an id to end.
        signerID_ = token;
        made = co_await signer_->prepare(starting.address(), starting.chainID(), environment_, now(), token,
                                         *duration_);
        if (!current() || !sameAccount(connection(), starting)) {
            co_await signer_->end(made->id);
            co_return;
        }
        try {
            co_await wallet_.validateConnection(starting);
        } catch (...) {
            // Kept rather than handled here, because a handler cannot contain co_await and the new
            // core session has to be ended first.
            failure = std::current_exception();
        }
        if (failure || !current()) {
            co_await signer_->end(made->id);
            if (!failure) co_return;
        } else {
            // authorize() takes its approval from preview_, so it is published only after the
            // wallet has been validated again with the key already made.
            preview_.set(*made);
            state_.set(SessionState::prepared);
            co_return;
        }
    } catch (const CancellationError&) {
        // A cancellation in a superseded run stays silent; in a current run it is shown like any
        // other failure.
        if (!current()) co_return;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && current()) setDetail(failureText(failure));
}

// MARK: Authorising

Task<void> TradingSessionService::authorize(bool authorizeBuilder) {
    {
        // These references live only in this block. The values needed later are copied below,
        // because preview_ and the connection can change during any await.
        const auto& c = connection();
        const auto& p = *preview_;
        if (*deviceLocked_ || *busy_ || !p || !c || c->address() != p->owner || c->chainID() != p->chainID) co_return;
    }
    const SessionApproval approval = **preview_;
    const WalletConnection captured = *connection();
    const boost::uuids::uuid token = freshToken();
    busy_.set(true);
    setDetail(L10n::TradingSessionService::approveInYourWallet());
    const std::weak_ptr<bool> alive = alive_;
    const auto current = [&] { return alive.lock() && operation_ == token; };
    // The closing step, on every way out: a run that still holds the token gives back both flags.
    const AtScopeEnd finish{[this, alive, token] {
        if (alive.lock() && operation_ == token) {
            busy_.set(false);
            submittingAuthorization_.set(false);
        }
    }};

    // Divides failures in two: before the post the request cannot have taken effect, afterwards
    // its outcome may be unknown.
    bool posted = false;
    std::exception_ptr failure;
    try {
        co_await wallet_.validateConnection(captured);
        // Checked after the wallet validation, so the time that took counts towards the 30 s.
        if (!inside(now(), approval.createdAt, kPreviewWindow)) {
            throw WalletError::invalid(L10n::TradingSessionService::authorizationPreviewExpiredCreateANewPreview());
        }
        // A revocation comes from TradingSession::revocation rather than signer_->prepare(), so
        // there is no approval for the core to begin.
        if (!approval.revoking) co_await signer_->beginApproval(approval.id, approval.owner, captured.chainID(), now());
        captured.requireCurrent(connection());
        if (!current()) co_return;
        state_.set(SessionState::authorizing);
        // Suspends for as long as the user takes to answer, hence the fresh checks of token,
        // account and time that follow.
        const WalletSignature signature = co_await wallet_.sign(approval.typedData(), approval.owner,
                                                                approvalSummary(approval), captured.chainID(),
                                                                captured, true);
        if (!current()) co_return;
        if (!sameAccount(connection(), captured) || connection()->address() != approval.owner) {
            throw WalletError::invalid(L10n::TradingSessionService::walletOrSessionChanged());
        }
        // Counted from the preparation, not from the wallet prompt: a prompt opened 29 s after
        // createdAt leaves 91 s to sign.
        if (!inside(now(), approval.createdAt, kSigningWindow)) {
            throw WalletError::invalid(L10n::TradingSessionService::authorizationExpiredCreateANewPreview());
        }
        // The body is built and the wallet validated before anything is stored, so a failure in
        // either adds no saved key and no revocation marker.
        std::string body = approval.request(signature);
        co_await wallet_.validateConnection(captured);
        if (!current()) co_return;

        if (approval.revoking) {
            // Written before the post: should the reply never come, the next launch still knows a
            // revocation may have taken effect.
            if (preferences_) preferences_->setString(revocationKey(approval.owner), approval.toJSON().write());
        } else if (persistence_) {
            // The protection key goes from the random source straight into locked memory and is wiped on
            // every way out of this scope; the core session and the keyring keep their own copies.
            LockedBytes key(32);
            if (!secureRandomBytes(key.span())) throw SecureRandomError();
            const TradingSessionRecovery recovery =
                co_await signer_->enableRecovery(key.span(), TradingSessionBinding::data(approval), now());
            // A device locked during the await must not leave a key in the keyring. The
            // cancellation is caught below with `posted` still false, so nothing is submitted.
            if (!current() || *deviceLocked_) {
                key.wipe();
                throw CancellationError();
            }
            // The keyring is written off the main thread; the hop keeps its own copy of the key.
            LockedBytes kept(key.size());
            std::copy(key.span().begin(), key.span().end(), kept.data());
            key.wipe();
            // Awaited before the post: a save that fails stops the authorization while it can
            // still be dropped, and an accepted session already has its key stored.
            co_await persistence_->saveInBackground(recovery, std::move(kept));
            if (!current()) co_return;
            refreshSavedAuthorizations();
        }

        setDetail(L10n::Common::submittingAuthorization());
        submittingAuthorization_.set(true);
        // Set before the call, so an exception from the post itself also counts as an unknown
        // outcome.
        posted = true;
        const JSONValue reply = co_await postAuthorization_(std::move(body));
        if (!current()) co_return;

        if (approval.revoking) {
            // The result is not used, so only an exception from here keeps finishRevocation() from
            // running.
            TradingSession::requireAcknowledgement(reply);
            finishRevocation(approval);
        } else {
            co_await signer_->acknowledge(approval.id, reply);
            if (!current()) co_return;
            co_await wallet_.validateConnection(captured);
            if (!current()) co_return;
            authority_.set(approval);
            preview_.set(std::nullopt);
            // An acknowledged post is not yet treated as a working session; the state stays
            // unverified until the registration check.
            state_.set(SessionState::unverified);
            co_await checkRegistration(token, approval);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive.lock()) co_return;
    if (failure && current()) {
        bool rejected = false;
        try {
            // An exception_ptr can only be told apart by rethrowing it. The awaits that clean up
            // stay outside the handlers, where co_await is not allowed.
            std::rethrow_exception(failure);
        } catch (const ExchangeRejection&) {
            rejected = true;
        } catch (...) {
        }
        // A rejection is a definite answer, so it is handled as if nothing had been posted. A lost
        // reply, by contrast, goes to failAfterPost().
        if (!posted || rejected) {
            co_await failBeforePost(token, approval, failure);
        } else {
            co_await failAfterPost(token, approval, failure);
        }
    }
    if (!alive.lock()) co_return;
    // `busy` is still held here, because the closing step runs only when the coroutine ends.
    if (authorizeBuilder && current() && active() && !approval.revoking && builderFees_ &&
        builderFees_->authorizeIfNeeded) {
        // Copied so that the callable outlives a change of builderFees_ during the await.
        const auto authorizeFee = builderFees_->authorizeIfNeeded;
        try {
            co_await authorizeFee();
        } catch (const std::exception&) {
            // The fee service publishes its own outcome.
        }
    }
}

void TradingSessionService::finishRevocation(const SessionApproval& approval) {
    preview_.set(std::nullopt);
    authority_.set(std::nullopt);
    pendingRevocation_.set(std::nullopt);
    if (preferences_) preferences_->remove(revocationKey(approval.owner));
    std::optional<std::string> cleanupFailure;
    if (persistence_) {
        const auto saved = *savedAuthorizations_;
        for (const auto& each : saved) {
            // Matches the owner alone, so the owner's records under another chain id go too.
            if (each.recovery.approval.owner != approval.owner) continue;
            try {
                persistence_->remove(each.recovery);
            } catch (...) {
                // One failed removal does not stop the others. The last failure's text stays in
                // the detail, since the success message below is then skipped.
                cleanupFailure = failureText(std::current_exception());
                setDetail(L10n::TradingSessionService::authorizationRevokedButLocalCleanupFailed(*cleanupFailure));
            }
        }
        refreshSavedAuthorizations();
    }
    state_.set(SessionState::inactive);
    if (!cleanupFailure) setDetail(L10n::Common::sessionRevocationAcknowledged());
}

Task<void> TradingSessionService::failBeforePost(boost::uuids::uuid token, SessionApproval approval,
                                                 std::exception_ptr error) {
    const std::weak_ptr<bool> alive = alive_;
    if (signerID_) co_await signer_->end(*signerID_);
    // A newer run may have stored its own signer id and preview during the await, so nothing is
    // cleared unless the token still matches.
    if (!alive.lock() || operation_ != token) co_return;
    signerID_.reset();
    preview_.set(std::nullopt);
    state_.set(SessionState::inactive);
    if (approval.revoking) {
        // Takes back the marker written before the post; otherwise a later launch would still take
        // the revocation for possibly effective.
        if (preferences_) preferences_->remove(revocationKey(approval.owner));
        pendingRevocation_.set(std::nullopt);
    }
    if (persistence_) {
        // A copy, because the list is refreshed inside the loop.
        const auto saved = *savedAuthorizations_;
        for (const auto& each : saved) {
            if (each.recovery.approval.id != approval.id) continue;
            try {
                persistence_->remove(each.recovery);
            } catch (const std::exception&) {
                // A record that cannot go now is never verified, so it is never resumed as it stands.
            }
            refreshSavedAuthorizations();
            break;
        }
    }
    setDetail(failureText(error));
}

Task<void> TradingSessionService::failAfterPost(boost::uuids::uuid token, SessionApproval approval,
                                                std::exception_ptr error) {
    const std::weak_ptr<bool> alive = alive_;
    if (!approval.revoking) {
        try {
            co_await signer_->markUnverified(approval.id);
        } catch (const std::exception&) {
            // The core may already have moved on (ended or verified); the service's state says the rest.
        }
        if (!alive.lock() || operation_ != token) co_return;
        authority_.set(approval);
    } else {
        // Unlike failBeforePost(), this keeps the stored marker, and prepare() refuses to start
        // while the revocation is pending.
        pendingRevocation_.set(approval);
    }
    state_.set(SessionState::unverified);
    preview_.set(std::nullopt);
    setDetail(L10n::TradingSessionService::authorizationResultIsUnverifiedCheckRegistrationBeforeRetrying(
        failureText(error)));
}

// MARK: Revocation and enable-or-renew

Task<void> TradingSessionService::prepareRevocation() {
    // A pending revocation is no obstacle here, unlike in prepare(), so an unanswered one can be
    // prepared again.
    if (*deviceLocked_ || *busy_ || signing_ || !connection()) co_return;
    const WalletConnection captured = *connection();
    const boost::uuids::uuid token = freshToken();
    automaticallyResume_ = false;
    busy_.set(true);
    const std::weak_ptr<bool> alive = alive_;
    const auto current = [&] { return alive.lock() && operation_ == token; };
    const AtScopeEnd finish{[this, alive, token] {
        if (alive.lock() && operation_ == token) busy_.set(false);
    }};

    try {
        if (endingTask_) co_await endingTask_->completion();
        if (!current()) co_return;
        if (signerID_) {
            co_await signer_->end(*signerID_);
            if (!current()) co_return;
        }
    } catch (const std::exception&) {
        co_return;
    }
    signerID_.reset();
    if (!sameAccount(connection(), captured)) co_return;
    state_.set(SessionState::inactive);
    try {
        co_await wallet_.validateConnection(captured);
    } catch (...) {
        if (current()) setDetail(failureText(std::current_exception()));
        co_return;
    }
    if (!current()) co_return;
    try {
        // Only publishes the preview; authorize() has it signed and posted.
        preview_.set(TradingSession::revocation(captured.address(), captured.chainID(), environment_, now()));
        setDetail(std::nullopt);
    } catch (...) {
        setDetail(failureText(std::current_exception()));
    }
}

Task<void> TradingSessionService::enableOrRenew(bool authorizeBuilder) {
    // With trading already active and only the builder fee not ready, the fee approval is
    // completed alone, without preparing a new key.
    if (authorizeBuilder && active() && builderFees_ && builderFees_->ready && !builderFees_->ready(connection())) {
        co_await completeBuilderApproval();
        co_return;
    }
    // prepare() returns no result, so the preview's id tells whether it made one. If it returns
    // early because the service is busy, the old id is still there and authorize() is not called.
    const std::optional<boost::uuids::uuid> before =
        *preview_ ? std::optional((*preview_)->id) : std::optional<boost::uuids::uuid>();
    const std::weak_ptr<bool> alive = alive_;
    co_await prepare();
    if (!alive.lock()) co_return;
    const auto& made = *preview_;
    if (!made || made->revoking || std::optional(made->id) == before) co_return;
    co_await authorize(authorizeBuilder);
}

} // namespace veltrane

/*
 * Takes a previewed batch of take-profit and stop-loss orders through checks, signing, a record on
 * disk and the post, and then shows the result of each order. confirm() drives this;
 * confirmSteps() does everything up to the signed body, using the trading session or
 * walletSignedBody(). Each operation holds a token, and after a wait the code asks whether the
 * service still lives and the token is still current before it goes on. walletChanged() starts a
 * new operation, so a confirm under way stops at its next check.
 */
#include <array>
#include <exception>
#include <utility>

#include "VeltraneApp/execution/BuilderFeeService.h"
#include "VeltraneCore/orders/ExchangeRejection.h"
#include "VeltraneApp/protection/ProtectionService.h"
#include "VeltraneCore/support/AwaitAlive.h"
#include "VeltraneCore/support/CoroutineFrameWarning.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/ProtectionAction.h"
#include "VeltraneCore/signing/SigningPayload.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/text/l10n/ProtectionService.h"
#include "VeltraneCore/text/TextCatalog.h"
#include "VeltraneCore/text/TextArgument.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"

namespace veltrane {

namespace {

std::string roleLabel(ProtectionRole role) {
    switch (role) {
    case ProtectionRole::entry: return L10n::Labels::protectionRoleEntry();
    case ProtectionRole::takeProfit: return L10n::Labels::protectionRoleTakeProfit();
    case ProtectionRole::stopLoss: return L10n::Labels::protectionRoleStopLoss();
    }
    return {};
}

std::string modeLabel(ProtectionBatch::Mode mode) {
    switch (mode) {
    case ProtectionBatch::Mode::position: return L10n::Labels::protectionBatchModePosition();
    case ProtectionBatch::Mode::bracket: return L10n::Labels::protectionBatchModeBracket();
    case ProtectionBatch::Mode::modify: return L10n::Labels::protectionBatchModeModify();
    }
    return {};
}

// "<role>: <SIDE> <size>, trigger <trigger>, price bound <price>", one line of the wallet's summary.
std::string legLine(const ProtectionLeg& leg) {
    static const TextEntry* const entry = L10n::findEntry("protectionService.triggerPriceBound");
    const OrderIntent& intent = leg.intent;
    const std::string side = asciiUppercased(
        intent.side == OrderSide::buy ? L10n::Labels::orderSideBuy() : L10n::Labels::orderSideSell());
    // A leg that closes the entire position has its size settled at the trigger, so the summary
    // shows words in place of the number.
    const std::string size = intent.protectionSizing == ProtectionSizing::entirePosition
                                 ? L10n::ExecutionService::entirePositionAtTrigger()
                                 : intent.size;
    const std::string trigger = intent.trigger.value_or("—");
    const std::string role = roleLabel(leg.role);
    const std::array<TextArgument, 5> arguments{role, side, size, trigger, intent.price};
    if (entry == nullptr) {
        // Unreachable with the generated catalog, which holds the entry.
        return role + ": " + side + " " + size + ", trigger " + trigger + ", price bound " + intent.price;
    }
    return TextCatalog::shared().formatted(*entry, arguments);
}

} // namespace

// One confirm's working state, kept in its coroutine frame and filled in by confirmSteps(). The
// preview is a copy, so what is signed and recorded stays the same if preview_ changes during a
// wait.
struct ProtectionService::Confirmation {
    boost::uuids::uuid token;
    bool requireTradingSession = true;
    ProtectionPreview preview;
    std::optional<std::string> body;  // the signed request, once every check before the post passed
};

// The legs are joined with line breaks between them and none at the end. A modify batch gets an
// extra warning, since its new orders may be placed even where a cancel fails.
std::string ProtectionService::walletSummary(const ProtectionBatch& batch) const {
    std::string lines;
    for (const auto& leg : batch.legs) {
        if (!lines.empty()) lines += "\n";
        lines += legLine(leg);
    }
    std::string summary = L10n::ProtectionService::oneSignatureEachOrderHasItsOwnResultPartialSuccess(
        modeLabel(batch.mode), batch.market().title(), lines);
    if (batch.mode == ProtectionBatch::Mode::modify) {
        summary += L10n::ProtectionService::newTriggerOrdersMayBePlacedEvenIfCancelingAn();
    }
    return summary;
}

Task<void> ProtectionService::confirm(bool requireTradingSession) {
    // The preview is tested before its id is read. A batch whose id is in executed_ is ignored,
    // whether its first attempt succeeded or not.
    if (*busy_ || needsReview() || !*preview_ || executed_.contains((*preview_)->id())) co_return;
    // A copy of its own, because this coroutine may resume after the service is destroyed, when no
    // member can be read.
    const auto alive = alive_;
    Confirmation confirmation{beginOperation(), requireTradingSession, **preview_, std::nullopt};
    const auto token = confirmation.token;
    busy_.set(true);
    requiresSessionAuthorization_.set(false);

    // The exception is kept and handled after the check on alive, because reporting it touches
    // members.
    std::exception_ptr failure;
    try {
        co_await awaitAlive(alive, confirmSteps(confirmation));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    if (failure) {
        fail(token, requireTradingSession, failureText(failure));
        co_return;
    }
    // No body without an exception means that the steps stopped because they were superseded.
    // busy_ is left alone, as it now belongs to whatever came after.
    if (!current(token) || !confirmation.body) co_return;

    // Every leg is kept as pending, on disk, before anything is sent: a crash during the post leaves
    // the record the next start reads. A record that could not be stored sends nothing.
    const ProtectionBatch& batch = confirmation.preview.batch;
    // One row per leg in the batch's order; the statuses read from the reply are matched to the
    // rows by position.
    std::vector<ProtectionResultRow> pending;
    for (const auto& leg : batch.legs) {
        ProtectionResultRow row;
        row.role = leg.role;
        row.clientID = leg.clientID;
        row.originalOID = leg.originalOID();
        row.status = ProtectionLegStatus::unknown(L10n::ProtectionService::submissionPendingCheckThisOrderBeforeRetrying());
        pending.push_back(std::move(row));
    }
    bool stored = false;
    // A record that cannot be encoded leaves stored false and ends the same way as a failed write.
    const auto encoded = PendingOutcomeJournal::encode(ProtectionRecord{
        batch.owner, environment_, batch.market().coin, ProtectionRecord::referenceSeconds(clock_->wallMilliseconds()),
        pending});
    if (encoded) {
        auto keeping = journal_.keep(alive, *encoded);
        stored = co_await std::move(keeping);
    }
    if (stored && !current(token)) {
        // Superseded while the disk worked: nothing is sent, so the record goes again.
        journal_.withdraw(*encoded);
        co_return;
    }
    if (!stored) {
        fail(token, requireTradingSession, L10n::ProtectionService::tpSlResultsCouldNotBeSavedOnThisComputerSoNothingWasSent());
        co_return;
    }
    resultOwner_.set(batch.owner);
    resultCoin_.set(batch.market().coin);
    results_.set(std::move(pending));
    detail_.set(L10n::ProtectionService::submittingTheApprovedBatch());

    JSONValue reply;
    std::optional<std::string> rejection;  // the venue refused the whole batch
    try {
        // The body is moved out, so this confirmation can post it only once.
        reply = co_await awaitAlive(alive, submit_(std::move(*confirmation.body)));
    } catch (const ExchangeRejection& refusal) {
        rejection = OutsideText::message(refusal.what());
    } catch (...) {
        failure = std::current_exception();
    }
    // A superseded confirm drops the outcome: the pending rows stay as recorded.
    if (!*alive || !current(token)) co_return;
    // The preview is spent whatever the outcome; another attempt needs a new one.
    preview_.set(std::nullopt);
    if (rejection || failure) {
        // An explicit refusal covers the whole batch, so each row becomes rejected. After any
        // other failure the orders may still have reached the venue, so the rows keep their
        // unknown status and the user is told to check them.
        if (rejection) {
            std::vector<ProtectionResultRow> rows = *results_;
            for (auto& row : rows) row.status = ProtectionLegStatus::rejected(*rejection);
            results_.set(std::move(rows));
            persist();
            updateDetail();
        } else {
            detail_.set(L10n::ProtectionService::batchResultIsUnverifiedCheckEachOriginalAndReplacementOrder());
        }
        busy_.set(false);
        co_return;
    }
    const std::vector<ProtectionLegStatus> statuses = ProtectionReceipt::parse(reply, batch);
    std::vector<ProtectionResultRow> rows = *results_;
    // Stops at the shorter list: with three rows and two statuses, the third row stays unknown and
    // is not guessed.
    for (std::size_t i = 0; i < rows.size() && i < statuses.size(); ++i) {
        rows[i].status = ProtectionResults::bounded(statuses[i]);
    }
    results_.set(std::move(rows));
    persist();
    updateDetail();
    busy_.set(false);
}

// Sets the body only at the very end. It returns without one when superseded and throws when a
// check or the signing fails, so confirm() can tell the two apart.
Task<void> ProtectionService::confirmSteps(Confirmation& c) {
    const auto alive = alive_;
    const ProtectionPreview& preview = c.preview;
    const ProtectionBatch& batch = preview.batch;

    co_await awaitAlive(alive, validate(preview));
    if (!current(c.token)) co_return;
    if (c.requireTradingSession && !sessionUsable()) {
        requiresSessionAuthorization_.set(true);
        throw WalletError::invalid(L10n::ProtectionService::openManageSessionAuthorizationToUnlockOrRenewTrading());
    }
    // Marked before signing starts: from here on this batch cannot be confirmed again, even if the
    // wallet refuses. A failure in the checks above leaves it unmarked.
    executed_.insert(batch.id);
    // Built once and used for both fee checks and the signature, so that what was checked is what
    // is signed.
    const WireValue action = ProtectionAction::action(batch, builderFee());
    if (builderFees_ != nullptr) co_await awaitAlive(alive, builderFees_->validateOrderAction(action, batch.owner));
    if (!current(c.token)) co_return;
    detail_.set(L10n::ProtectionService::approveTheCompleteTpSlBatch());

    std::string body;
    // An active session signs even when the caller did not require one; the wallet is asked only
    // without it.
    if (session_.active()) {
        body = co_await awaitAlive(alive, session_.signedRequest(action, batch.owner));
    } else {
        body = co_await awaitAlive(alive, walletSignedBody(preview, action));
    }
    if (!current(c.token)) co_return;

    // Approval can take a while, and the market, the session or the fee terms may have changed
    // meanwhile, so the earlier checks are run again on the signed request.
    co_await awaitAlive(alive, validate(preview));
    if (!current(c.token)) co_return;
    if (c.requireTradingSession && !sessionUsable()) {
        requiresSessionAuthorization_.set(true);
        throw WalletError::invalid(L10n::ProtectionService::tradingSessionIsUnavailableOpenManageSessionAuthorization());
    }
    if (builderFees_ != nullptr) co_await awaitAlive(alive, builderFees_->validateOrderAction(action, batch.owner));
    if (!current(c.token)) co_return;
    c.body = std::move(body);
}

Task<std::string> ProtectionService::walletSignedBody(const ProtectionPreview& preview, const WireValue& action) {
    const auto alive = alive_;
    const ProtectionBatch& batch = preview.batch;
    // Taken and stored before the wallet is asked; it stays consumed whatever the wallet answers.
    // Out of the signable range the wallet refuses with "Signing clock is outside the supported range.".
    const std::uint64_t nonce = wallet_.advanceActionNonce(clock_->wallMilliseconds());
    // The nonce and this expiry go unchanged into the typed data, the digest and the request. If
    // one of them differed, the recovered address or the posted request would no longer fit the
    // signature.
    const std::uint64_t expiresAfter = nonce + kExpiryMilliseconds;
    const JSONValue typedData = SigningPayload::typedData(action, nonce, environment_, std::nullopt, expiresAfter);
    const WalletSignature signature = co_await awaitAlive(
        alive, wallet_.sign(typedData, batch.owner, walletSummary(batch), preview.connection.chainID(),
                            preview.connection, false));
    // The digest is worked out here, independently of the wallet's answer, and the signer
    // recovered from it must be the batch's owner. A signature by another account stops before
    // anything is recorded or posted.
    const EthereumSigning::Word digest =
        EthereumSigning::actionDigest(action, nonce, environment_, std::nullopt, expiresAfter);
    if (EthereumSigning::recover(signature, digest) != batch.owner) {
        throw WalletError::invalid(L10n::ProtectionService::signatureDoesNotMatchTheReviewedAccount());
    }
    co_return SigningPayload::request(action, signature, nonce, expiresAfter);
}

// Ends an attempt that sent nothing. A stale token changes nothing, so a late failure cannot
// overwrite a newer operation's text or clear its busy_.
void ProtectionService::fail(const boost::uuids::uuid& token, bool requireTradingSession, std::string text) {
    if (!current(token)) return;
    preview_.set(std::nullopt);
    // The session may have ended during the attempt, so it is looked at again here, whatever the
    // failure was.
    if (requireTradingSession && !sessionUsable()) requiresSessionAuthorization_.set(true);
    detail_.set(std::move(text));
    busy_.set(false);
}

// Drops what was prepared for the previous wallet but keeps the results and their owner, with a
// text pointing back to that account.
void ProtectionService::walletChanged() {
    beginOperation();
    // Cleared here because the superseded confirm returns without doing so.
    busy_.set(false);
    preview_.set(std::nullopt);
    market_.set(std::nullopt);
    parentDraft_.set(std::nullopt);
    if (originals_->has_value()) originals_.set(std::nullopt);
    positionOrders_.set({});
    if (*resultOwner_) detail_.set(L10n::ProtectionService::reviewTheTpSlResultsForTheOriginalAccount(**resultOwner_));
}

} // namespace veltrane

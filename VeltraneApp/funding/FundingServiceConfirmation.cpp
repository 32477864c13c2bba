// Confirmation of a reviewed preview: a CCTP deposit or approval sent by the wallet, or a wallet-signed
// withdrawal or send posted to the venue. The pending record is on disk before the wallet is asked to
// send or the post is made; when it cannot be kept, nothing is sent.

#include <exception>
#include <utility>

#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/funding/CCTPRoute.h"
#include "VeltraneApp/funding/FundingService.h"
#include "VeltraneCore/support/AwaitAlive.h"
#include "VeltraneApp/funding/FundingWalletRequests.h"
#include "VeltraneCore/orders/ExchangeRejection.h"
#include "VeltraneCore/signing/TradingSession.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/CoroutineFrameWarning.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/FundingService.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"

namespace veltrane {

namespace {

// Turns the end of a spawned task into a value: true when it ran to completion, false when the
// wait ended in CancellationError. Other exceptions pass through to the awaiting coroutine. The
// handle is taken by value so that this coroutine's frame shares ownership of it for as long as it
// waits.
Task<bool> taskEnd(std::shared_ptr<TaskHandle> handle) {
    try {
        co_await handle->completion();
    } catch (const CancellationError&) {
        co_return false;
    }
    co_return true;
}

std::string sourceLabel(FundingSource source) {
    return source == FundingSource::perp ? L10n::Labels::fundingSourcePerp() : L10n::Labels::fundingSourceSpot();
}

std::string environmentLabel(NetworkEnvironment environment) {
    return environment == NetworkEnvironment::mainnet ? L10n::Labels::networkEnvironmentMainnet()
                                                      : L10n::Labels::networkEnvironmentTestnet();
}

// A definite refusal: the request did not go through.
bool definite(const std::exception_ptr& failure) {
    try {
        // Rethrowing is the way to ask an exception_ptr for its type.
        std::rethrow_exception(failure);
    } catch (const WalletError& error) {
        // Only the rejected case counts as definite. Another WalletError, raised after the wallet
        // was asked, leaves open whether the transaction went out.
        return error.errorCase() == WalletError::Case::rejected;
    } catch (const ExchangeRejection&) {
        return true;
    } catch (...) {
        // Anything unrecognised is treated as not definite, so a lost connection after a post
        // keeps the record rather than dropping it.
        return false;
    }
}

} // namespace

// Starts one confirmation of the preview on show. The phase and detail change before the task is
// spawned, so observers see the checking state at once. The preview is copied into the task,
// because preview_ may be cleared or replaced while the confirmation still needs the reviewed
// values.
Task<void> FundingService::confirm() {
    // The order matters: the preview is dereferenced only after has_value() holds. The last test
    // stops a second confirmation of an intent that already reached its wallet step.
    if (!openForEdits() || !preview_->has_value() || executed_.contains((*preview_)->id())) co_return;
    const auto token = beginOperation();
    phase_.set(FundingPhase::checking);
    detail_.set(L10n::FundingService::checkingTheReviewedWalletAndBalance());
    // Its own task: a caller that stops waiting never cancels a wallet request or a post in flight.
    auto handle = std::make_shared<TaskHandle>(
        TaskHandle::spawn(main_, [this, token, preview = **preview_, alive = alive_]() -> Task<void> {
            // The service may be destroyed between the spawn and the task's first run, so the
            // shared flag is read before `this` is used.
            if (!*alive) co_return;
            co_await confirmRun(token, preview);
        }));
    // The returned bool is ignored, since confirmRun has already put the outcome into the state
    // and the record.
    co_await taskEnd(handle);
}

// Runs the steps for the preview's kind and settles the outcome in one place. Token and preview
// are taken by value because the called coroutines hold references to them, which this frame must
// keep valid across their waits. requestStage is filled in by those coroutines and tells whether
// the wallet or the venue had been asked when they stopped.
Task<void> FundingService::confirmRun(boost::uuids::uuid token, FundingPreview preview) {
    // A local copy of the flag, since alive_ itself cannot be read once the service is gone.
    const auto alive = alive_;
    bool requestStage = false;
    std::exception_ptr failure;
    try {
        if (const auto* transfer = std::get_if<FundingPreview::Transfer>(&preview.value)) {
            co_await confirmTransfer(token, *transfer, requestStage);
        } else {
            co_await confirmCCTP(token, std::get<FundingPreview::CCTP>(preview.value), requestStage);
        }
    } catch (...) {
        // The failure is held rather than handled here, so that the alive check comes before fail
        // touches a member.
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    // The outcome is open only if the request was made and the failure is not a definite refusal.
    // For example, a WalletError of the rejected case from sendTransaction gives true && !true, so
    // the record is dropped; a dropped connection at the same point gives true && !false, so it
    // stays. A failed balance check beforehand gives false either way.
    if (failure) fail(token, failure, requestStage && !definite(failure));
    closeStep(token);
}

// Settles a failed confirmation. In both cases the preview goes, so trying again takes a newly
// prepared one. A superseded token returns first and changes neither the state nor the stored
// record, which may by then belong to a newer operation.
void FundingService::fail(const boost::uuids::uuid& token, std::exception_ptr failure, bool open) {
    if (!current(token)) return;
    preview_.set(std::nullopt);
    unknown_.set(open);
    phase_.set(FundingPhase::failed);
    // A closed failure forgets the record. An open one must keep it, as it is what remains to
    // check the request against.
    if (!open) store(std::nullopt);
    const std::string text = failureText(failure);
    if (open) {
        detail_.set(L10n::FundingService::error(
            approvalPending() ? L10n::FundingService::usdcApprovalResultIsUnverifiedCheckTheOriginalWalletHistory()
                              : L10n::FundingService::fundingResultIsUnverifiedReviewTheOriginalAccountAndWallet(),
            text));
    } else {
        detail_.set(text);
    }
}

// Encodes the record, waits for the journal to keep it, and only then publishes it as submission_.
// Callers must stop when the result is false and may send only after true.
Task<bool> FundingService::storeBeforeRequest(FundingPendingRecord record, boost::uuids::uuid token) {
    const auto text = PendingOutcomeJournal::encode(record);
    bool kept = false;
    // A record that cannot be encoded leaves `kept` false and is handled like a failed write.
    if (text) {
        auto keeping = journal_.keep(alive_, *text);
        kept = co_await std::move(keeping);
    }
    // Tested before the failed write below, so that a superseded step neither clears the newer
    // operation's record nor reports an error for it.
    if (!current(token)) {
        // Superseded while the disk worked: nothing is sent, so the record goes again.
        if (kept) journal_.withdraw(*text);
        co_return false;
    }
    if (!kept) {
        store(std::nullopt);
        throw WalletError::invalid(L10n::FundingService::fundingActionCouldNotBeSavedOnThisComputerSoNothingWasSent());
    }
    // Memory and disk now hold the same record, so there is nothing left to write again.
    unsaved_ = false;
    submission_.set(std::move(record));
    co_return true;
}

// Called before the callers compare their token, which is why the match is made on the record
// itself.
void FundingService::landHash(const FundingPendingRecord& sent, const std::string& hash) {
    // The transaction went out: its hash belongs in the record it was sent under, whoever holds the
    // operation token now, so that the status checks can still verify it.
    const auto& kept = *submission_;
    // Kind, owner and transaction data must all agree. If the record was cleared, or replaced by
    // one for another transaction, the hash is not attached to it.
    if (!kept || kept->kind != sent.kind || kept->owner != sent.owner || kept->transactionData != sent.transactionData) {
        return;
    }
    // A copy is changed because `kept` refers into submission_, which store replaces.
    FundingPendingRecord record = *kept;
    record.hash = hash;
    store(std::move(record));
}

// Builds the text passed along with the signature request. The amount is inserted as the intent
// holds it, while the fee and the received sum go through the user's number formatting; the token
// name follows each of the three.
std::string FundingService::transferSummary(const FundingIntent& intent) const {
    const NumberDisplay display{NumberFormattingPreferences(*preferences_).selection()};
    const DigitRange digits{1, 38};
    const std::string& token = intent.token().name();
    return L10n::FundingService::fromToNetworkEstimatedFeeEstimatedReceived(
        intent.operation() == FundingOperation::withdraw ? L10n::Common::withdrawToArbitrum()
                                                         : L10n::Common::sendOnVeltrane(),
        intent.amount(), token, intent.owner(), sourceLabel(intent.source()), intent.destination(),
        environmentLabel(intent.environment()), display.significant(intent.estimatedFee(), digits), token,
        display.significant(intent.estimatedReceived(), digits), token);
}

// Checks connection and balance, has the wallet sign, checks both again, keeps the record and then
// posts. A throw before postStage is set means nothing was posted, so confirmRun treats it as a
// closed failure.
Task<void> FundingService::confirmTransfer(const boost::uuids::uuid& token, const FundingPreview::Transfer& preview,
                                           bool& postStage) {
    const auto alive = alive_;
    const FundingIntent& intent = preview.intent;
    const WalletConnection& connection = preview.connection;
    co_await awaitAlive(alive, wallet_.validateConnection(connection));
    const FundingBalanceSnapshot before = co_await awaitAlive(alive, readClient_.fundingAccount(intent.owner()));
    before.validate(intent, 30);
    // Validated a second time because the connection may have changed during the account read.
    co_await awaitAlive(alive, wallet_.validateConnection(connection));
    if (!*alive || !current(token)) co_return;

    // This one nonce goes into the signed data, the request body and the record. Taking a new one
    // after signing would make the body disagree with the signature.
    const std::uint64_t nonce = wallet_.advanceActionNonce(clock_->wallMilliseconds());
    // Marked before the wallet prompt, so this intent cannot be confirmed again even if signing
    // fails.
    executed_.insert(intent.id());
    phase_.set(FundingPhase::signing);
    detail_.set(L10n::FundingService::reviewTheReceivingAddressAndAmountInYourWallet());
    walletRequests_->showWalletBrowser();
    JSONValue typedData = intent.typedData(nonce);
    const WalletSignature signature =
        co_await awaitAlive(alive, wallet_.sign(std::move(typedData), intent.owner(), transferSummary(intent), intent.chainID(),
                              connection, true));
    // A signature that arrives after the step was superseded is discarded here, before anything is
    // posted.
    if (!*alive || !current(token)) co_return;

    // The wallet prompt can stay open for a long time, so the balance is read afresh and the
    // intent checked against it before the post.
    const FundingBalanceSnapshot after = co_await awaitAlive(alive, readClient_.fundingAccount(intent.owner()));
    after.validate(intent, 120);
    co_await awaitAlive(alive, wallet_.validateConnection(connection));
    if (!*alive || !current(token)) co_return;
    // Built before the record is stored, so a throw here leaves no record behind.
    std::string body = intent.request(signature, nonce);

    FundingPendingRecord record;
    record.kind = intent.operation() == FundingOperation::withdraw ? FundingPendingRecord::Kind::withdraw
                                                                    : FundingPendingRecord::Kind::send;
    record.owner = intent.owner();
    record.amount = intent.amount();
    record.environment = environment_;
    record.destination = intent.destination();
    record.source = std::string(rawValue(intent.source()));
    record.token = intent.token().name();
    record.nonce = nonce;
    auto keeping = storeBeforeRequest(std::move(record), token);
    if (!co_await std::move(keeping)) co_return;
    phase_.set(FundingPhase::submitting);
    detail_.set(L10n::FundingService::submittingTheApprovedFundingRequest());
    // Set after the record is on disk and immediately before the post: from here on, a failure may
    // hide a request that went through.
    postStage = true;
    const JSONValue reply = co_await awaitAlive(alive, submit_(std::move(body)));
    if (!*alive || !current(token)) co_return;
    // A throw here still counts as happening after the post. An ExchangeRejection closes the
    // operation, while another exception leaves the result unverified.
    TradingSession::requireAcknowledgement(reply);
    // The venue's acceptance ends the operation, so the record is dropped. The amount is cleared
    // too, but the destination stays as entered.
    store(std::nullopt);
    preview_.set(std::nullopt);
    amount_.set({});
    detail_.set(intent.operation() == FundingOperation::withdraw
                    ? L10n::FundingService::withdrawalRequestAcceptedArbitrumDeliveryIsPendingCheckTheAccount()
                    : L10n::FundingService::transferAcceptedRefreshTheSendingAndReceivingAccountBalances());
}

// Takes one of two routes. With an allowance, a single wallet transaction is sent, either the
// approval or the burn. Otherwise the wallet first signs an authorization, which is then built
// into the transaction it is asked to send. Both routes check the exact transaction against a
// fresh snapshot before the record is kept.
Task<void> FundingService::confirmCCTP(const boost::uuids::uuid& token, const FundingPreview::CCTP& preview,
                                       bool& requestStage) {
    const auto alive = alive_;
    const CCTPDepositIntent& intent = preview.intent;
    const WalletConnection& connection = preview.connection;
    const EVMDepositNetwork network = intent.route().network();
    const auto client = networkClients_.cctp(intent.route().sourceNetwork());
    const NumberDisplay display{NumberFormattingPreferences(*preferences_).selection()};
    const DigitRange digits{1, 38};

    intent.validate(connection, 30, *clock_);
    co_await awaitAlive(alive, wallet_.validateConnection(connection));
    // No transaction is passed yet: this read tests the intent against the chain as it stands now,
    // before the wallet is involved.
    const CCTPDepositSnapshot fresh = co_await awaitAlive(alive, client->snapshot(intent, std::nullopt));
    fresh.validate(intent, std::nullopt, receiptNow());
    if (!*alive || !current(token)) co_return;

    // Shared by both routes. The transaction data is what landHash later uses to recognise the
    // record, and the destination is the owner because the deposit credits the same account.
    const auto record = [&](FundingPendingRecord::Kind kind, const WalletTransaction& transaction) {
        FundingPendingRecord r;
        r.kind = kind;
        r.owner = intent.owner();
        r.amount = intent.amount();
        r.environment = environment_;
        r.destination = intent.owner();
        r.source = std::string(rawValue(intent.source()));
        r.token = "USDC";
        r.transactionData = transaction.data();
        r.sourceNetwork = intent.route().sourceNetwork();
        return r;
    };

    if (intent.authorization() == CCTPAuthorization::allowance) {
        const bool needsApproval = preview.snapshot.needsApproval(intent);
        // The reviewed snapshot decides what the user agreed to. If the preview called for an
        // approval and one has since been confirmed, needsApproval is true while the fresh answer
        // is false; going on would send a burn that was never reviewed, or a needless approval, so
        // a new preview is required.
        if (needsApproval != fresh.needsApproval(intent)) {
            throw WalletError::invalid(L10n::FundingService::usdcAllowanceChangedPrepareAFreshDepositPreview());
        }
        const WalletTransaction transaction = needsApproval ? intent.approvalTransaction() : intent.burnTransaction();
        phase_.set(FundingPhase::preparingTransaction);
        // A second snapshot, now with the chosen transaction, so the check covers what will really
        // be sent.
        const CCTPDepositSnapshot checked = co_await awaitAlive(alive, client->snapshot(intent, transaction));
        checked.validate(intent, transaction, receiptNow());
        co_await awaitAlive(alive, wallet_.validateConnection(connection));
        if (!*alive || !current(token)) co_return;
        // Repeated because the chain read and the wallet check took time, and the intent is
        // validated against the clock.
        intent.validate(connection, 30, *clock_);
        executed_.insert(intent.id());
        const FundingPendingRecord sent = record(
            needsApproval ? FundingPendingRecord::Kind::cctpApproval : FundingPendingRecord::Kind::cctpDeposit,
            transaction);
        auto keeping = storeBeforeRequest(sent, token);
        if (!co_await std::move(keeping)) co_return;
        phase_.set(FundingPhase::sendingTransaction);
        detail_.set(needsApproval
                        ? L10n::FundingService::approveExactlyUsdcInYourWalletAfterConfirmationReviewThe(intent.amount())
                        : L10n::FundingService::approveTheReviewedCctpDepositTransactionInYourWallet());
        walletRequests_->showWalletBrowser();
        const std::string summary =
            needsApproval
                ? L10n::FundingService::approveUsdcForCctpFromNetworkSpenderApprovalIsLimited(
                      intent.amount(), intent.owner(), network.name, intent.route().tokenMessenger())
                : L10n::FundingService::depositUsdcUsingCctpFromReceivingAccountNetworkMaximumCctp(
                      intent.amount(), intent.owner(), intent.owner(), sourceLabel(intent.source()), network.name,
                      display.significant(intent.fee(), digits), display.significant(intent.received(), digits));
        // Set just before the wallet is asked to send. Earlier failures are closed ones, since no
        // transaction could have gone out.
        requestStage = true;
        const std::string returned = co_await awaitAlive(alive, walletRequests_->sendTransaction(transaction, connection, summary));
        // Only the service's life is checked here, not the token: the transaction may be out
        // already, so its hash has to be recorded even if this step was superseded.
        if (!*alive) co_return;
        // Runs with requestStage still true, so a reply that is not a valid hash leaves the result
        // unverified instead of dropping the record.
        const std::string hash = WalletTransaction::requireHash(returned);
        requestStage = false;
        landHash(sent, hash);
        // From here on only visible state is written, which belongs to the current operation
        // alone.
        if (!current(token)) co_return;
        transactionHash_.set(hash);
        preview_.set(std::nullopt);
        // A hash shows that the transaction was submitted, not that it succeeded, so the result
        // stays marked unknown and the record is kept.
        unknown_.set(true);
        detail_.set(needsApproval ? L10n::FundingService::usdcApprovalSubmittedChooseCheckUsdcApprovalBelowThenReview()
                                  : L10n::FundingService::cctpDepositSubmittedCheckCircleAndTheOriginalVeltraneAccount(
                                        network.name));
        // An approval ends here as well. The burn is not sent in the same run; it needs its own
        // preview and confirmation.
        co_return;
    }

    // On this route the intent is marked before the first of two wallet prompts, so a declined
    // authorization also uses up the preview.
    executed_.insert(intent.id());
    phase_.set(FundingPhase::authorizing);
    detail_.set(L10n::FundingService::step1Of2AuthorizeUsdcInYourWalletThe(intent.amount()));
    walletRequests_->showWalletBrowser();
    const std::string authorizationSummary =
        L10n::FundingService::cctpDepositAuthorizationUsdcFromNetworkReceivingVeltraneAccountMaximum(
            intent.amount(), intent.owner(), network.name, intent.owner(), sourceLabel(intent.source()),
            display.significant(intent.fee(), digits));
    const WalletSignature signature = co_await awaitAlive(alive, wallet_.sign(intent.typedData(), intent.owner(), authorizationSummary,
                                                            connection.chainID(), connection, true));
    if (!*alive || !current(token)) co_return;
    phase_.set(FundingPhase::preparingTransaction);
    detail_.set(L10n::FundingService::usdcAuthorizedCheckingTheTransactionSBalanceGasAndForwarding());
    intent.validate(connection, 120, *clock_);
    // The transaction can be built only now because it carries the signature. That is why the
    // snapshot with a transaction follows the first prompt instead of preceding it.
    const WalletTransaction transaction = intent.transaction(signature);
    const CCTPDepositSnapshot checked = co_await awaitAlive(alive, client->snapshot(intent, transaction));
    checked.validate(intent, transaction, receiptNow());
    co_await awaitAlive(alive, wallet_.validateConnection(connection));
    if (!*alive || !current(token)) co_return;
    // Validated once more after the chain read and the connection check, right before the record
    // is written and the second prompt appears.
    intent.validate(connection, 120, *clock_);
    const FundingPendingRecord sent = record(FundingPendingRecord::Kind::cctpDeposit, transaction);
    auto keeping = storeBeforeRequest(sent, token);
    if (!co_await std::move(keeping)) co_return;
    phase_.set(FundingPhase::sendingTransaction);
    detail_.set(L10n::FundingService::step2Of2ApproveTheDepositTransactionInYour());
    walletRequests_->showWalletBrowser();
    // Used for the summary text only. Limit times price is divided by 10^18 to turn wei into the
    // native currency: a limit of 200000 at a price of 1000000000 gives 200000000000000, shown as
    // 0.0002. Without a limit the figure is 0.
    const Decimal gas = Decimal::divide(Decimal::multiply(checked.gasLimit.value_or(Decimal(0)), checked.gasPrice),
                                        Decimal::parse("1000000000000000000").value_or(Decimal::nan()));
    const NumberFormattingPreferences numbers(*preferences_);
    const std::string summary = L10n::FundingService::depositUsdcUsingCctpVeltraneReceivingAccountMaximumCctpFee(
        intent.amount(), environmentLabel(environment_), sourceLabel(intent.source()), intent.owner(),
        Format::quantity(numbers, intent.fee()), Format::quantity(numbers, intent.received()), network.name,
        Format::quantity(numbers, gas), network.nativeCurrencySymbol);
    requestStage = true;
    const std::string returned = co_await awaitAlive(alive, walletRequests_->sendTransaction(transaction, connection, summary));
    if (!*alive) co_return;
    const std::string hash = WalletTransaction::requireHash(returned);
    requestStage = false;
    // As on the allowance route, the hash is recorded before the token is compared.
    landHash(sent, hash);
    if (!current(token)) co_return;
    transactionHash_.set(hash);
    preview_.set(std::nullopt);
    unknown_.set(true);
    detail_.set(L10n::FundingService::cctpDepositSubmittedCheckItsProgressAndTheOriginalVeltrane());
}

} // namespace veltrane

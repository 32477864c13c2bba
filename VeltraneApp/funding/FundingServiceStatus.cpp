// The status loop over a pending CCTP deposit or approval, and what a wallet change keeps and resets.

#include <chrono>
#include <exception>
#include <utility>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>

#include "VeltraneApp/funding/FundingService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/funding/CCTPRoute.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/FundingService.h"
#include "VeltraneCore/text/l10n/Labels.h"

namespace veltrane {

namespace {

bool cancelledNow(const boost::asio::cancellation_state& state) {
    return state.cancelled() != boost::asio::cancellation_type::none;
}

} // namespace

// Later calls do nothing once the handle is set. The task holds its own copy of alive and reads it
// before using the service, which may have ended before the task first runs.
void FundingService::startStatusMonitoring() {
    if (statusMonitor_) return;
    statusMonitor_ = TaskHandle::spawn(main_, [this, alive = alive_]() -> Task<void> {
        if (!*alive) co_return;
        co_await statusLoop();
    });
}

// Runs until it is cancelled or the service ends. The network is asked only while a result is
// unknown, and the pause starts after the check has finished, so rounds lie five seconds plus the
// length of the check apart.
Task<void> FundingService::statusLoop() {
    const auto alive = alive_;
    // A copy of its own, so the loop does not reach through the service for the clock after a
    // wait. After the sleep, the top of the loop reads alive before any member.
    const auto clock = clock_;
    while (true) {
        const auto state = co_await boost::asio::this_coro::cancellation_state;
        if (cancelledNow(state) || !*alive) co_return;
        // A record the store could not keep is written again on every round until it is.
        if (unsaved_ && submission_->has_value()) store(*submission_);
        if (*unknown_) co_await checkDepositStatus(true);
        if (!*alive) co_return;
        co_await clock->sleep(std::chrono::seconds(5));
    }
}

// One check of the pending record, either from the loop (silently) or with the phase showing it.
// It starts only when the service is resting, no other check is running, and the record has a hash
// and is a CCTP deposit or approval; otherwise it returns without a change.
Task<void> FundingService::checkDepositStatus(bool silently) {
    if (!resting() || *checkingStatus_) co_return;
    const auto state = co_await boost::asio::this_coro::cancellation_state;
    if (cancelledNow(state)) co_return;
    const auto& record = *submission_;
    if (!record || !record->hash) co_return;
    if (record->kind != FundingPendingRecord::Kind::cctpDeposit &&
        record->kind != FundingPendingRecord::Kind::cctpApproval) {
        co_return;
    }
    checkingStatus_.set(true);
    const auto token = beginOperation();
    if (!silently) phase_.set(FundingPhase::checkingStatus);
    const auto alive = alive_;
    // The record is passed by value: checkSteps may clear the stored one while it still needs the
    // owner, amount and hash.
    co_await checkSteps(token, *record, silently);
    if (!*alive) co_return;
    closeStep(token);
    checkingStatus_.set(false);
}

// Settles the record as far as the chain's answers allow. An approval ends with its receipt, and a
// successful one leads to a fresh deposit preview. A deposit ends only when its source transaction
// has failed or a credited amount is found; until then the record stays for the next check.
Task<void> FundingService::checkSteps(boost::uuids::uuid token, FundingPendingRecord record, bool silently) {
    const auto alive = alive_;
    const USDCSourceNetwork sourceNetwork = record.sourceNetwork.value_or(USDCSourceNetwork::arbitrum);
    const EVMDepositNetwork network = CCTPRoute(environment_, sourceNetwork).network();
    const auto client = networkClients_.cctp(sourceNetwork);
    // Asked after a wait and before the service is changed. It is a coroutine because the
    // cancellation state can be read only by awaiting it; alive comes first, since current() uses
    // the service.
    const auto stillCurrent = [&]() -> Task<bool> {
        const auto state = co_await boost::asio::this_coro::cancellation_state;
        co_return *alive && current(token) && !cancelledNow(state);
    };
    const auto clearRecord = [&] {
        unknown_.set(false);
        store(std::nullopt);
        transactionHash_.set(std::nullopt);
    };
    try {
        if (record.kind == FundingPendingRecord::Kind::cctpApproval) {
            if (!record.transactionData) {
                throw APIError::malformed(L10n::FundingService::missingOriginalUsdcApprovalTransaction());
            }
            // Three answers: empty means still pending, false means the approval failed, true
            // means it succeeded.
            const std::optional<bool> receipt =
                co_await client->approvalReceipt(*record.hash, record.owner, *record.transactionData);
            if (!co_await stillCurrent()) co_return;
            if (!receipt) {
                detail_.set(L10n::FundingService::usdcApprovalIsStillPendingOnTheDepositHasNot(network.name));
                co_return;
            }
            // Either receipt is final, so the record goes before the outcome is looked at, and the
            // loop stops asking about it.
            clearRecord();
            if (!*receipt) {
                detail_.set(L10n::FundingService::usdcApprovalFailedOnNoDepositWasSentTheWallet(network.name));
                co_return;
            }
            const auto connected = connection();
            if (!connected || connected->address() != record.owner || connected->chainID() != network.chainID) {
                detail_.set(L10n::FundingService::usdcApprovalConfirmedReconnectTheOriginalWalletToPreviewIts());
                co_return;
            }
            // The form is refilled from the record, so the preview is for the deposit that was
            // approved and not for what has been entered since.
            mode_.set(FundingMode::deposit);
            depositAsset_.set(DepositAsset::usdc);
            depositSourceNetwork_.set(sourceNetwork);
            amount_.set(record.amount);
            source_.set(record.source == "spot" ? FundingSource::spot : FundingSource::perp);
            phase_.set(FundingPhase::idle);
            // makePreview takes a token of its own, which replaces this one; that is why only
            // alive is asked afterwards and not stillCurrent.
            co_await makePreview();
            if (!*alive) co_return;
            if (preview_->has_value()) {
                detail_.set(L10n::FundingService::usdcApprovalConfirmedReviewTheRefreshedDetailsThenChooseDeposit());
            }
            co_return;
        }
        if (!record.transactionData) throw APIError::malformed(L10n::FundingService::missingOriginalCctpTransaction());
        std::string text = OutsideText::message(co_await client->progress(*record.hash, record.owner, *record.transactionData));
        if (!co_await stillCurrent()) co_return;
        // Not every client has to offer credit readings. Without them neither a failure nor a
        // credit can be established, so the progress text is shown and the record stays.
        const auto* credit = dynamic_cast<const CCTPDepositCreditReading*>(client.get());
        const bool failed = credit ? co_await credit->sourceTransactionFailed(*record.hash, record.owner) : false;
        if (failed) {
            if (!co_await stillCurrent()) co_return;
            clearRecord();
            preview_.set(std::nullopt);
            phase_.set(FundingPhase::failed);
            detail_.set(std::move(text));
            co_return;
        }
        const auto source = parseFundingSource(record.source);
        if (!credit || !source) {
            if (*alive && current(token)) detail_.set(std::move(text));
            co_return;
        }
        std::optional<Decimal> credited;
        try {
            credited = co_await credit->creditedAmount(*record.hash, record.owner, record.amount, *source);
        } catch (...) {
            credited.reset();  // not proven this round; the next one asks again
        }
        if (!credited) {
            if (*alive && current(token)) detail_.set(std::move(text));
            co_return;
        }
        if (!co_await stillCurrent()) co_return;
        clearRecord();
        preview_.set(std::nullopt);
        // Emptied only after a confirmed credit; the failure branch above leaves the amount in the
        // form.
        amount_.set({});
        phase_.set(FundingPhase::idle);
        const NumberDisplay display{NumberFormattingPreferences(*preferences_).selection()};
        detail_.set(L10n::FundingService::depositConfirmedUSDC(display.significant(*credited, DigitRange{1, 38})));
    } catch (...) {
        const auto failure = std::current_exception();
        // C++ allows no co_await inside a handler, so stillCurrent cannot be used and the two
        // plain conditions stand in for it. The record is left as it is, and a silent check
        // changes only the detail text, not the phase.
        if (*alive && current(token)) {
            // Only read here: no wait between the failure and its text.
            detail_.set(L10n::FundingService::chainStatusIsUnavailable(failureText(failure)));
            if (!silently) phase_.set(FundingPhase::failed);
        }
    }
}

// Tells the change a pending network switch was waiting for from any other. The expected one
// clears what was read for the old connection but keeps the amount, source, phase and token, so
// switchSteps can finish. Any other change starts over, except for a submitted record.
void FundingService::walletChanged() {
    const auto connected = connection();
    // For a switch to chain 42161, a new connection with the same address on 42161 is the expected
    // one; another address, or the same address on chain 10, falls through to the full reset.
    if (networkSwitch_ && networkSwitch_->id == operation_ && *phase_ == FundingPhase::switchingNetwork && connected &&
        connected->address() == networkSwitch_->connection.address() &&
        connected->chainID() == networkSwitch_->network.chainID && connected->id() != networkSwitch_->connection.id()) {
        preview_.set(std::nullopt);
        sourceWallets_.set({});
        resetDepositBalance();
        resetDepositAddress();
        resetWithdrawBalance();
        tokens_.set({});
        return;
    }
    const bool switching = networkSwitch_.has_value();
    networkSwitch_.reset();
    // The new token makes steps still waiting under the old one stale, so their late results are
    // dropped.
    beginOperation();
    phase_.set(FundingPhase::idle);
    preview_.set(std::nullopt);
    amount_.set({});
    destination_.set({});
    sourceWallets_.set({});
    resetDepositBalance();
    resetDepositAddress();
    resetWithdrawBalance();
    tokens_.set({});
    // A submitted record outlives the wallet change, since its transaction may still complete.
    // Marking it unknown makes the loop follow it, and the text names the record's owner, not the
    // new wallet. This message takes precedence over the one about an interrupted switch.
    if (submission_->has_value()) {
        unknown_.set(true);
        detail_.set(L10n::FundingService::reviewTheFundingResultForOn(
            OutsideText::name((*submission_)->owner),
            environment_ == NetworkEnvironment::mainnet ? L10n::Labels::networkEnvironmentMainnet()
                                                        : L10n::Labels::networkEnvironmentTestnet()));
    } else if (switching) {
        phase_.set(FundingPhase::failed);
        detail_.set(L10n::FundingService::walletChangedDuringTheNetworkSwitchStartANewDeposit());
    } else if (!*unknown_) {
        detail_.set(std::nullopt);
    }
}

} // namespace veltrane

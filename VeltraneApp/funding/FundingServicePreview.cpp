// The reviewed preview and the wallet's switch to the deposit network.

#include <exception>
#include <utility>

#include "VeltraneCore/funding/CCTPRoute.h"
#include "VeltraneApp/funding/FundingService.h"
#include "VeltraneCore/support/AwaitAlive.h"
#include "VeltraneApp/funding/FundingWalletRequests.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/FundingService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"

namespace veltrane {

namespace {

// Strips blanks from both ends and keeps those inside: " 1 000\n" gives "1 000", and text made
// only of blanks gives an empty string. The set of blanks is fixed here, so the result does not
// depend on the process's locale. switchSteps uses it to tell an amount that was typed from one
// that was not.
std::string trimmedText(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

} // namespace

// Does the checks that need no wait, then hands over to previewSteps. A call while edits are
// closed or the configuration has a gap returns without changing anything; a missing wallet is
// reported as a failure.
Task<void> FundingService::makePreview() {
    if (!openForEdits() || configurationGap()) co_return;
    const auto connected = connection();
    if (!connected) {
        phase_.set(FundingPhase::failed);
        detail_.set(L10n::FundingService::connectYourWalletFromAccountBeforePreviewingAFundingAction());
        co_return;
    }
    // The token is taken only after the early returns, so a refused call does not displace an
    // operation already running. The old preview is dropped before the first wait, so it is not on
    // show while its replacement is worked out.
    const auto token = beginOperation();
    phase_.set(FundingPhase::checking);
    preview_.set(std::nullopt);
    detail_.set(std::nullopt);
    co_await previewSteps(token);
}

// Builds the preview from one reading of the form. The fields are copied before the first wait, so
// an edit made meanwhile cannot mix into the result. A USDC deposit becomes a CCTP intent with its
// snapshot; a send or a withdrawal becomes a transfer checked against the account's balances. Both
// validate the connection before and after their requests and publish only while the token is
// still current.
Task<void> FundingService::previewSteps(boost::uuids::uuid token) {
    const auto alive = alive_;
    // Dereferenced without a check: makePreview has just found a connection, and nothing is
    // awaited between the two. Another caller would have to make the same check first.
    const WalletConnection connected = *connection();
    const std::string amount = *amount_;
    const FundingMode mode = *mode_;
    // A withdrawal goes to the connected wallet's own address; whatever the destination field
    // holds is ignored.
    const std::string destination = mode == FundingMode::withdraw ? connected.address() : *destination_;
    const FundingSource source = *source_;
    const std::int64_t tokenIndex = *tokenIndex_;
    std::exception_ptr failure;
    try {
        co_await awaitAlive(alive, wallet_.validateConnection(connected));
        if (!*alive) co_return;
        if (mode == FundingMode::deposit) {
            if (*depositAsset_ != DepositAsset::usdc) {
                throw WalletError::invalid(L10n::FundingService::useTheSelectedTokenSDepositAddressFromItsSource());
            }
            const USDCSourceNetwork sourceNetwork = *depositSourceNetwork_;
            const EVMDepositNetwork network = CCTPRoute(environment_, sourceNetwork).network();
            // A wallet on another chain is refused before any request is made for the deposit. The
            // text points to the network switch, which prepareDepositNetwork carries out.
            if (connected.chainID() != network.chainID) {
                throw WalletError::invalid(L10n::FundingService::useSwitchToBelowThenApproveTheNetworkChangeIn(network.name));
            }
            const auto client = networkClients_.cctp(sourceNetwork);
            const CCTPAuthorization authorization = co_await awaitAlive(alive, client->authorization(connected.address()));
            const CCTPFeeQuote quote = co_await awaitAlive(alive, client->quote());
            if (!*alive) co_return;
            CCTPDepositIntent intent = CCTPDepositIntent::make(connected.address(), amount, environment_, source,
                                                               sourceNetwork, authorization, quote, std::nullopt,
                                                               *clock_, networkClients_.configuration);
            // Checked before the snapshot is asked for, so an intent refused here costs no further
            // request.
            intent.validate(connected, 30, *clock_);
            CCTPDepositSnapshot snapshot = co_await awaitAlive(alive, client->snapshot(intent, std::nullopt));
            // The wallet may have changed while the authorization, quote and snapshot were
            // fetched, so the connection is validated again before a preview is tied to it.
            co_await awaitAlive(alive, wallet_.validateConnection(connected));
            if (!*alive) co_return;
            // A result whose operation has been replaced is dropped without a message; the newer
            // operation owns the preview and the phase.
            if (current(token)) {
                snapshot.validate(intent, std::nullopt, receiptNow());
                preview_.set(FundingPreview{FundingPreview::CCTP{std::move(intent), std::move(snapshot), connected}});
            }
        } else {
            const FundingBalanceSnapshot snapshot = co_await awaitAlive(alive, readClient_.fundingAccount(connected.address()));
            co_await awaitAlive(alive, wallet_.validateConnection(connected));
            if (!*alive) co_return;
            if (current(token)) {
                // A withdrawal is taken from perp whatever source is selected, and perp uses the
                // token with index 0. With spot and index 5 selected, a send looks for token 5,
                // while a withdrawal looks for token 0.
                const FundingSource from = mode == FundingMode::withdraw ? FundingSource::perp : source;
                const std::int64_t wanted = from == FundingSource::perp ? 0 : tokenIndex;
                const FundingToken* chosen = nullptr;
                for (const auto& t : snapshot.classic().tokens()) {
                    if (t.index() == wanted) {
                        chosen = &t;
                        break;
                    }
                }
                // Besides the token being listed, the balances must belong to this address and
                // environment; otherwise the available amount would describe another account.
                if (!chosen || snapshot.classic().address() != connected.address() ||
                    snapshot.classic().environment() != environment_) {
                    throw WalletError::invalid(L10n::FundingService::refreshTheSendingAccountSTokenMetadata());
                }
                const FundingOperation operation =
                    mode == FundingMode::withdraw ? FundingOperation::withdraw : FundingOperation::send;
                const Decimal available = snapshot.available(from, *chosen);
                FundingIntent intent(connected.address(), destination, amount, operation, from, *chosen, environment_,
                                     connected.chainID(), available, *clock_);
                // Published after the intent is built: if building it throws, the earlier token
                // list stays as it was.
                tokens_.set(snapshot.classic().tokens());
                preview_.set(FundingPreview{FundingPreview::Transfer{std::move(intent), connected}});
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // A failed wait also arrives here through the catch, possibly after the service has ended, so
    // alive is read before any member is touched.
    if (!*alive) co_return;
    if (failure && current(token)) {
        detail_.set(failureText(failure));
        phase_.set(FundingPhase::failed);
    }
    closeStep(token);
}

// Starts a USDC deposit by bringing the wallet to the source network's chain. A wallet already on
// that chain goes straight to the preview and is asked for nothing.
Task<void> FundingService::prepareDepositNetwork() {
    if (!openForEdits() || *mode_ != FundingMode::deposit || *depositAsset_ != DepositAsset::usdc || configurationGap()) {
        co_return;
    }
    const auto connected = connection();
    if (!connected) {
        phase_.set(FundingPhase::failed);
        detail_.set(L10n::FundingService::connectYourWalletFromAccountBeforeSelectingTheDepositNetwork());
        co_return;
    }
    const EVMDepositNetwork network = CCTPRoute(environment_, *depositSourceNetwork_).network();
    if (connected->chainID() == network.chainID) {
        co_await makePreview();
        co_return;
    }
    const auto token = beginOperation();
    // Recorded before the wallet is asked, because walletChanged may run during the wait and
    // recognises the expected change by this record and its token.
    networkSwitch_ = FundingNetworkSwitch{token, *connected, network};
    preview_.set(std::nullopt);
    phase_.set(FundingPhase::switchingNetwork);
    detail_.set(L10n::FundingService::approveTheSwitchToInYourWalletYourDepositDetails(network.name));
    co_await switchSteps(token, *connected, network);
}

Task<void> FundingService::switchSteps(boost::uuids::uuid token, WalletConnection before, EVMDepositNetwork network) {
    const auto alive = alive_;
    const std::string amount = *amount_;
    const FundingSource source = *source_;
    const USDCSourceNetwork sourceNetwork = *depositSourceNetwork_;
    const auto ownSwitch = [&] { return networkSwitch_ && networkSwitch_->id == token; };
    std::exception_ptr failure;
    bool restored = false;
    try {
        const WalletConnection switched =
            co_await awaitAlive(alive, walletRequests_->switchDepositNetwork(environment_, before, sourceNetwork));
        if (!*alive) co_return;
        if (current(token) && ownSwitch()) {
            // The wallet's answer is held against the connection of this moment, then against the
            // request: the same address on the requested chain. Arriving on the right chain with
            // another account is a failure.
            switched.requireCurrent(connection());
            if (switched.address() != before.address() || switched.chainID() != network.chainID) {
                throw WalletError::invalid(L10n::FundingService::walletChangedWhileSelectingTheDepositNetwork());
            }
            networkSwitch_.reset();
            // The values read before the wait are put back, so the preview that follows uses the
            // amount and source the switch was started with.
            amount_.set(amount);
            source_.set(source);
            phase_.set(FundingPhase::idle);
            restored = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    if (failure) {
        if (current(token)) {
            networkSwitch_.reset();
            phase_.set(FundingPhase::failed);
            detail_.set(failureText(failure));
        }
    } else if (restored) {
        // A blank amount is no error here: the user is asked to enter one instead of being shown a
        // failed preview.
        if (!trimmedText(amount).empty()) {
            co_await makePreview();
            if (!*alive) co_return;
        } else {
            detail_.set(L10n::FundingService::connectedToEnterAUsdcAmountToPreviewTheDeposit(network.name));
        }
    }
    // Covers a switch whose operation was replaced during the wait, where neither branch above
    // clears the record. The id is compared so that a newer switch's record is left alone.
    if (ownSwitch()) networkSwitch_.reset();
    closeStep(token);
}

} // namespace veltrane

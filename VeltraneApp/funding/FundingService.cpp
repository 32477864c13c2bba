/*
 * Holds the state behind funding deposits, withdrawals and sends: what is being edited, the
 * reviewed preview, the pending record and the reads that fill in balances, tokens and deposit
 * addresses. Setters clear whatever their change makes stale, and the refresh coroutines write
 * results back through observable fields. A coroutine takes a random token before it awaits and
 * publishes afterwards only if that token still stands, so a late answer cannot overwrite newer
 * state. The pending record is kept in a journal, and the constructor restores it as an unknown
 * outcome, which blocks edits until acknowledgeReview.
 */
#include "VeltraneApp/funding/FundingService.h"

#include <cmath>
#include <exception>
#include <utility>

#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/this_coro.hpp>

#include "VeltraneApp/funding/FundingWalletRequests.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneCore/funding/BridgeRPC.h"
#include "VeltraneCore/funding/CCTPRoute.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/FundingService.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace veltrane {

// These strings are compared by parseFundingMode and built into balanceRefreshID, so changing one
// changes what parses.
std::string_view rawValue(FundingMode mode) noexcept {
    switch (mode) {
    case FundingMode::deposit: return "Deposit";
    case FundingMode::withdraw: return "Withdraw";
    case FundingMode::send: return "Send";
    }
    // Reached only when the value is not one of the enumerators; the result is then an empty view.
    return {};
}

// Inverts rawValue by trying the modes in turn, so the spellings live in one place. The match is
// exact: "Deposit" parses, "deposit" gives nullopt. A new mode must also be added to this list.
std::optional<FundingMode> parseFundingMode(std::string_view text) noexcept {
    for (const auto mode : {FundingMode::deposit, FundingMode::withdraw, FundingMode::send}) {
        if (rawValue(mode) == text) return mode;
    }
    return std::nullopt;
}

// The two resting phases, idle and failed, give an empty title, because no step is under way; a
// failure's text is carried by detail_ instead.
std::string title(FundingPhase phase) {
    switch (phase) {
    case FundingPhase::idle:
    case FundingPhase::failed: return {};
    case FundingPhase::checking: return L10n::Common::checkingDetails();
    case FundingPhase::authorizing: return L10n::Common::awaitingUsdcAuthorization();
    case FundingPhase::preparingTransaction: return L10n::Common::preparingDepositTransaction();
    case FundingPhase::sendingTransaction: return L10n::Common::awaitingTransactionApproval();
    case FundingPhase::signing: return L10n::Common::awaitingWalletSignature();
    case FundingPhase::submitting: return L10n::Common::submittingRequest();
    case FundingPhase::switchingNetwork: return L10n::Common::awaitingNetworkSwitch();
    case FundingPhase::checkingStatus: return L10n::Common::checkingDepositStatus();
    }
    return {};
}

// The lambda spells out its reference return type; without it, the id would be returned by value
// and this function would hand out a dangling reference.
const boost::uuids::uuid& FundingPreview::id() const {
    return std::visit([](const auto& p) -> const boost::uuids::uuid& { return p.intent.id(); }, value);
}

// Compares identity, not content: two previews are equal when their intents share an id, whatever
// else they hold.
bool operator==(const FundingPreview& a, const FundingPreview& b) { return a.id() == b.id(); }

namespace {

// Moves an injected client out of the collaborators, so it can be taken only once; otherwise
// builds one over the venue API.
FundingAccountClient defaultReadClient(const std::shared_ptr<VeltraneAPI>& api, FundingService::Collaborators& c,
                                       const std::shared_ptr<Clock>& clock) {
    if (c.fundingClient) return std::move(*c.fundingClient);
    return FundingAccountClient::venue(api, c.readClient, clock);
}

// A full injected set wins outright, and the single-network overrides below are then ignored.
// Without one, the defaults for the environment are used, and just the networks with an injected
// client are replaced.
FundingNetworkClients defaultNetworkClients(NetworkEnvironment environment, FundingService::Collaborators& c,
                                            const std::shared_ptr<Clock>& clock) {
    if (c.networkClients) return std::move(*c.networkClients);
    FundingNetworkClients clients(environment);
    clients.options.clock = clock;
    if (c.cctpClient) clients.cctpOverrides[USDCSourceNetwork::arbitrum] = c.cctpClient;
    if (c.ethereumCCTPClient) clients.cctpOverrides[USDCSourceNetwork::ethereum] = c.ethereumCCTPClient;
    if (c.ethereumBalanceClient) clients.balanceOverrides[USDCSourceNetwork::ethereum] = c.ethereumBalanceClient;
    return clients;
}

// Strips a fixed set of ASCII blanks from both ends, independent of locale: " ab\n" becomes "ab",
// and text made only of blanks becomes empty, which refreshDepositBalance treats as no address
// given.
std::string trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

} // namespace

// Members are initialised in the order the class declares them, not the order written here. api_,
// preferences_, clock_ and environment_ must therefore stay declared ahead of the members whose
// initialisers read them, such as journal_, readClient_ and networkClients_.
FundingService::FundingService(std::shared_ptr<VeltraneAPI> api, WorkspaceWallet& wallet,
                               std::shared_ptr<SettingsStore> preferences, Collaborators collaborators, Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()),
      api_(std::move(api)),
      wallet_(wallet),
      preferences_(std::move(preferences)),
      journal_(preferences_, std::move(options.fileWorker), FundingPendingRecord::storageKey(api_->environment())),
      clock_(options.clock ? std::move(options.clock) : Clock::system()),
      main_(options.main ? std::move(options.main) : boost::asio::any_io_executor(MainExecutor::main())),
      walletRequests_(options.walletRequests ? std::move(options.walletRequests) : FundingWalletRequests::unavailable()),
      environment_(api_->environment()),
      submit_(std::move(collaborators.submit)),
      readClient_(defaultReadClient(api_, collaborators, clock_)),
      networkClients_(defaultNetworkClients(environment_, collaborators, clock_)),
      balanceClient_(collaborators.balanceClient),
      unitClient_(collaborators.unitClient),
      operation_(randomUUID()),
      balanceOperation_(randomUUID()),
      addressOperation_(randomUUID()) {
    // The default captures the shared API pointer rather than this, so a submission in progress
    // keeps the API alive without relying on the service's lifetime.
    if (!submit_) {
        submit_ = [api = api_](std::string body) { return api->exchange(std::move(body)); };
    }
    if (!balanceClient_) {
        BridgeRPC::Options bridgeOptions;
        bridgeOptions.clock = clock_;
        balanceClient_ = std::make_shared<BridgeRPC>(environment_, std::move(bridgeOptions));
    }
    if (!unitClient_) unitClient_ = std::make_shared<UnitDepositClient>(environment_, HTTPTransport());
    // Runs last, since it reads the journal and may set fields that the initialisers above have to
    // have built first.
    restore();
}

// Coroutines and journal callbacks hold their own copy of the alive_ pointer. Clearing the flag it
// points to tells them, when they resume, to leave without touching a member.
FundingService::~FundingService() {
    *alive_ = false;
    if (statusMonitor_) statusMonitor_->cancel();
}

std::unique_ptr<WorkspaceFunding> FundingService::make(const FundingServiceContext& context) {
    Options options;
    options.clock = context.clock;
    options.frames = context.frames;
    options.fileWorker = context.fileWorker;
    // With any other wallet type the option stays unset, and the constructor falls back to
    // FundingWalletRequests::unavailable().
    if (auto* service = dynamic_cast<WalletService*>(&context.wallet)) {
        options.walletRequests = FundingWalletRequests::over(*service);
    }
    return std::make_unique<FundingService>(context.api, context.wallet, context.preferences, Collaborators{},
                                            std::move(options));
}

// MARK: Small helpers

boost::uuids::uuid FundingService::beginOperation() {
    // Replacing the token disowns whatever step was started before: its later current(token)
    // checks fail and it publishes nothing.
    operation_ = randomUUID();
    return operation_;
}

// A failed step counts as resting, so the user can edit and retry without first clearing the
// failure.
bool FundingService::resting() const { return *phase_ == FundingPhase::idle || *phase_ == FundingPhase::failed; }

// An outcome still under review blocks edits even though no step is running.
bool FundingService::openForEdits() const { return resting() && !*unknown_; }

// Ends a step that ran to completion. A superseded step must not touch the phase, which belongs to
// its successor, and a failed phase is left as it is so that the failure stays visible.
void FundingService::closeStep(const boost::uuids::uuid& token) {
    if (current(token) && !resting()) phase_.set(FundingPhase::idle);
}

std::optional<WalletConnection> FundingService::connection() const { return wallet_.connection(); }

double FundingService::receiptNow() const { return clock_->monotonicSeconds(); }

// The new token makes a read in flight drop its result. That read then returns before clearing the
// loading flag, which is why the flag has to be cleared here.
void FundingService::resetDepositBalance() {
    balanceOperation_ = randomUUID();
    depositBalance_.set(std::nullopt);
    depositBalanceLoading_.set(false);
    depositBalanceError_.set(std::nullopt);
}

// Follows the same pattern as resetDepositBalance, with a separate token so that an address read
// and a balance read can be dropped independently.
void FundingService::resetDepositAddress() {
    addressOperation_ = randomUUID();
    depositAddress_.set(std::nullopt);
    depositAddressLoading_.set(false);
    depositAddressError_.set(std::nullopt);
}

// Needs no token of its own: refreshTokens fills these fields under operation_.
void FundingService::resetWithdrawBalance() {
    withdrawBalance_.set(std::nullopt);
    withdrawBalanceLoading_.set(false);
    withdrawBalanceError_.set(std::nullopt);
}

// MARK: Derived

bool FundingService::approvalPending() const {
    return submission_->has_value() && (*submission_)->kind == FundingPendingRecord::Kind::cctpApproval;
}

bool FundingService::retiredDepositPending() const {
    return submission_->has_value() && (*submission_)->kind == FundingPendingRecord::Kind::retiredDeposit;
}

// Falls back to Arbitrum when there is no submission or its record names no source network, the
// same default that restore uses.
EVMDepositNetwork FundingService::transactionNetwork() const {
    const auto network = submission_->has_value() && (*submission_)->sourceNetwork ? *(*submission_)->sourceNetwork
                                                                                    : USDCSourceNetwork::arbitrum;
    return CCTPRoute(environment_, network).network();
}

// Applies to deposits alone. The text returned names the missing setting; refreshDepositBalance
// and refreshDepositAddress start no read while there is a gap.
std::optional<std::string> FundingService::configurationGap() const {
    if (*mode_ != FundingMode::deposit) return std::nullopt;
    const auto missing = DepositAssets::missingConfiguration(*depositAsset_, environment_, *networkClients_.configuration);
    if (!missing) return std::nullopt;
    return L10n::FundingService::depositsAreNotConfiguredInThisBuildSetIn(rawValue(*depositAsset_), *missing,
                                                                          "resources/funding-configuration.json");
}

// True only for a USDC deposit with a connected wallet whose chain differs from the selected
// route's. Without a connection there is nothing to switch, so the answer is false.
bool FundingService::needsDepositNetworkSwitch() const {
    const auto connected = connection();
    if (*mode_ != FundingMode::deposit || *depositAsset_ != DepositAsset::usdc || !connected) return false;
    if (configurationGap()) return false;  // nothing to switch the wallet for
    return connected->chainID() != CCTPRoute(environment_, *depositSourceNetwork_).chainID();
}

std::string FundingService::depositNetworkName() const {
    if (*depositAsset_ == DepositAsset::usdc) return CCTPRoute(environment_, *depositSourceNetwork_).network().name;
    return DepositAssets::networkName(*depositAsset_, environment_);
}

// Joins with "|" the inputs that a deposit read depends on. The refresh coroutines take the key
// before awaiting and compare it afterwards, so a changed wallet connection, for example, discards
// the answer. An input that can alter a read's result belongs in this key.
std::string FundingService::balanceRefreshID() const {
    const auto connected = connection();
    std::string key(rawValue(environment_));
    key += "|";
    key += rawValue(*mode_);
    key += "|";
    key += rawValue(*depositAsset_);
    key += "|";
    key += CCTPRoute(environment_, *depositSourceNetwork_).token();
    key += "|";
    key += rawValue(*depositSourceNetwork_);
    key += "|";
    // Left empty for assets paid from the connected wallet, whose connection id below already
    // identifies the payer. Trimming keeps the key the same when only surrounding blanks differ.
    if (!DepositAssets::usesEVMWallet(*depositAsset_)) key += trimmed(depositSourceAddress());
    key += "|";
    if (connected) key += uuidText(connected->id());
    key += "|";
    // Flips the last field from "ready" to "review" when an outcome becomes unknown, so a read
    // begun before that no longer matches.
    key += *unknown_ ? "review" : "ready";
    return key;
}

// Addresses are kept by chain, so assets on one chain share an entry. The static empty string
// gives the returned reference something lasting to point to when no entry exists.
const std::string& FundingService::depositSourceAddress() const {
    static const std::string none;
    const auto found = sourceWallets_->find(std::string(DepositAssets::chain(*depositAsset_)));
    return found == sourceWallets_->end() ? none : found->second;
}

// Unchanged text returns early, so setting the same address again does not throw away a loaded
// balance or a read in flight.
void FundingService::setDepositSourceAddress(std::string text) {
    if (text == depositSourceAddress()) return;
    const std::string chain(DepositAssets::chain(*depositAsset_));
    sourceWallets_.modify([&](auto& wallets) { wallets[chain] = std::move(text); });
    resetDepositBalance();
}

// MARK: Editing

void FundingService::setMode(FundingMode mode) {
    if (!openForEdits()) return;
    mode_.set(mode);
    resetDepositBalance();
    resetDepositAddress();
    resetWithdrawBalance();
    clearPreview();
    detail_.set(std::nullopt);
    // Withdrawals start from the perp source, which is also the one refreshTokens reads the
    // withdrawable balance for.
    if (mode == FundingMode::withdraw) {
        source_.set(FundingSource::perp);
        tokenIndex_.set(0);
    }
}

// Also clears the amount, because a figure typed for one asset means something else in another.
// Selecting the current asset again returns early and keeps it.
void FundingService::setDepositAsset(DepositAsset asset) {
    if (!openForEdits() || !DepositAssets::isAvailable(asset, environment_) || asset == *depositAsset_) return;
    depositAsset_.set(asset);
    amount_.set({});
    resetDepositBalance();
    resetDepositAddress();
    clearPreview();
    detail_.set(std::nullopt);
}

// Keeps the typed amount, unlike an asset change, but drops the balance and the preview, since
// both depend on the chosen network.
void FundingService::setDepositSourceNetwork(USDCSourceNetwork network) {
    if (!openForEdits() || network == *depositSourceNetwork_) return;
    depositSourceNetwork_.set(network);
    resetDepositBalance();
    clearPreview();
}

// Refuses while a step is active, so a preview cannot vanish from under a signature or submission.
// Starting a new operation also shuts out late results tied to the old one.
void FundingService::clearPreview() {
    if (!resting()) return;
    beginOperation();
    preview_.set(std::nullopt);
    detail_.set(std::nullopt);
    phase_.set(FundingPhase::idle);
}

// Ends the review of an unknown outcome: erases the stored record, so that the next launch does
// not bring it back, and reopens editing.
void FundingService::acknowledgeReview() {
    if (!resting()) return;
    beginOperation();
    unknown_.set(false);
    unreadable_ = false;
    store(std::nullopt);
    preview_.set(std::nullopt);
    phase_.set(FundingPhase::idle);
    detail_.set(std::nullopt);
}

// MARK: The pending record

void FundingService::store(std::optional<FundingPendingRecord> record) {
    if (!record) {
        journal_.forget();
        unsaved_ = false;
    } else if (const auto text = PendingOutcomeJournal::encode(*record)) {
        // The callback checks its own copy of the flag first, since the answer may come after the
        // service is destroyed.
        journal_.rewrite(*text, main_, [this, alive = alive_](bool kept) {
            if (*alive) unsaved_ = !kept;
        });
    } else {
        unsaved_ = true;
    }
    submission_.set(std::move(record));
}

// Separates nothing stored, which leaves the service as it was, from stored but undecodable, which
// opens a review. A readable record for this environment also opens one, because its final result
// was not confirmed.
void FundingService::restore() {
    auto found = journal_.read(FundingPendingRecord::decode);
    if (!found.stored) return;
    auto& record = found.record;
    if (!record) {
        // An unreadable trace of an earlier action stays under review: it may stand for a signed action
        // whose outcome nobody has verified.
        unreadable_ = true;
        unknown_.set(true);
        detail_.set(L10n::FundingService::aPreviousFundingActionCouldNotBeReadReviewYourWallet());
        return;
    }
    if (record->environment != environment_ || !isPendingOwner(record->owner)) return;
    // A malformed hash is dropped while the rest of the record is kept, so the action still comes
    // up for review.
    if (record->hash && !isTransactionHash(*record->hash)) record->hash.reset();
    // Copied now because store takes the record by move below, and the message needs these texts
    // afterwards.
    const std::string amount = record->amount;
    const std::string token = record->token;
    const std::string owner = record->owner;
    depositSourceNetwork_.set(record->sourceNetwork.value_or(USDCSourceNetwork::arbitrum));
    transactionHash_.set(record->hash);
    store(std::move(record));
    unknown_.set(true);
    detail_.set(L10n::FundingService::reviewThePreviousFundingActionForItsFinalResultHas(
        OutsideText::message(amount), OutsideText::name(token), OutsideText::name(owner)));
}

// MARK: Reads

Task<void> FundingService::refreshDepositBalance() {
    const auto state = co_await boost::asio::this_coro::cancellation_state;
    if (state.cancelled() != boost::asio::cancellation_type::none) co_return;
    const auto connected = connection();
    // Clears the old figure instead of leaving it, so that no balance is shown for a state in
    // which none can be read.
    if (*mode_ != FundingMode::deposit || *unknown_ || !connected || configurationGap()) {
        resetDepositBalance();
        co_return;
    }
    const auto alive = alive_;
    const auto token = randomUUID();
    // The token catches a newer read or a reset; the key catches inputs that changed without
    // either. Both are checked after the await.
    balanceOperation_ = token;
    const std::string key = balanceRefreshID();
    const std::string routeToken = CCTPRoute(environment_, *depositSourceNetwork_).token();
    depositBalance_.set(std::nullopt);
    depositBalanceError_.set(std::nullopt);
    const DepositAsset asset = *depositAsset_;
    // No service is asked for this asset; the user is pointed to their own wallet, and that hint
    // is shown through the error field.
    if (asset == DepositAsset::zec) {
        depositBalanceLoading_.set(false);
        depositBalanceError_.set(L10n::FundingService::viewYourAvailableZecBalanceInYourZcashSourceWallet());
        co_return;
    }
    const std::string owner = DepositAssets::usesEVMWallet(asset) ? connected->address() : trimmed(depositSourceAddress());
    if (owner.empty()) {
        depositBalanceLoading_.set(false);
        depositBalanceError_.set(L10n::FundingService::enterYourSourceWalletAddressToSeeItsBalance(
            DepositAssets::networkName(asset, environment_), rawValue(asset)));
        co_return;
    }
    depositBalanceLoading_.set(true);
    std::optional<Decimal> value;
    // The failure is carried out of the handler because co_await is not allowed inside a catch
    // block, and the checks that follow must run for success and failure alike.
    std::exception_ptr failure;
    try {
        if (asset == DepositAsset::usdc) {
            const auto client = *depositSourceNetwork_ == USDCSourceNetwork::arbitrum
                                    ? balanceClient_
                                    : networkClients_.balance(*depositSourceNetwork_);
            value = co_await client->usdcBalance(connected->address(), routeToken);
        } else {
            value = co_await unitClient_->balance(asset, owner);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Must come before any member is read: the service may have been destroyed during the await,
    // and only the local copy of the flag is still valid.
    if (!*alive) co_return;
    const auto after = co_await boost::asio::this_coro::cancellation_state;
    const bool cancelled = after.cancelled() != boost::asio::cancellation_type::none;
    // A newer read or a reset now owns the loading flag, so this one leaves it untouched.
    if (balanceOperation_ != token) co_return;
    // A cancelled or outdated read publishes neither value nor error, but still falls through to
    // clear the loading flag, as no one else will.
    if (!cancelled && balanceRefreshID() == key) {
        // Zero is a valid balance; NaN and anything below zero, such as -0.5, become a failure.
        // The failure test comes first because value is empty when the read threw.
        if (!failure && (value->isNaN() || *value < Decimal(0))) {
            failure = std::make_exception_ptr(APIError::malformed(L10n::FundingService::invalidDepositTokenBalance()));
        }
        if (failure) {
            std::string text = L10n::FundingService::balanceUnavailableRefreshToTryAgain();
            try {
                std::rethrow_exception(failure);
            } catch (const WalletError& error) {
                // Only a WalletError of the invalid case with non-empty text replaces the general
                // message; other failures keep it.
                if (error.errorCase() == WalletError::Case::invalid && *error.what()) {
                    text = OutsideText::message(error.what());
                }
            } catch (...) {
            }
            depositBalanceError_.set(std::move(text));
        } else {
            depositBalance_.set(value);
        }
    }
    depositBalanceLoading_.set(false);
}

// Loads the account's tokens and, in withdraw mode, the withdrawable USDC. Unlike the deposit
// reads it is a full step: it takes operation_ and moves the phase to checking, which closes the
// editors until it ends.
Task<void> FundingService::refreshTokens() {
    const auto state = co_await boost::asio::this_coro::cancellation_state;
    if (state.cancelled() != boost::asio::cancellation_type::none) co_return;
    const auto connected = connection();
    if (!openForEdits() || !connected) co_return;
    const auto alive = alive_;
    const auto token = beginOperation();
    const FundingMode mode = *mode_;
    phase_.set(FundingPhase::checking);
    if (mode == FundingMode::withdraw) {
        withdrawBalance_.set(std::nullopt);
        withdrawBalanceError_.set(std::nullopt);
        withdrawBalanceLoading_.set(true);
    }
    std::exception_ptr failure;
    try {
        const FundingBalanceSnapshot snapshot = co_await readClient_.fundingAccount(connected->address());
        // The read may answer after the workspace (and this service with it) has gone.
        if (!*alive) co_return;
        // The wallet may have changed during the read, so the connection is validated again before
        // the snapshot is used.
        co_await wallet_.validateConnection(*connected);
        if (!*alive) co_return;
        if (current(token)) {
            const FundingAccountSnapshot& classic = snapshot.classic();
            const double now = receiptNow();
            // Accepts a snapshot only while its age is at least zero and below the validity limit;
            // an age exactly at the limit is expired. Age counts from when the read started, so a
            // slow answer uses up part of it.
            if (!std::isfinite(now) || now < classic.startedAt() ||
                now - classic.startedAt() >= FundingAccountSnapshot::kValiditySeconds) {
                throw WalletError::invalid("Funding balance read expired. Refresh before continuing.");
            }
            if (classic.address() != connected->address() || classic.environment() != environment_) {
                throw WalletError::invalid(L10n::FundingService::fundingAccountOrNetworkChanged());
            }
            tokens_.set(classic.tokens());
            if (mode == FundingMode::withdraw) {
                const FundingToken* usdc = nullptr;
                for (const auto& t : classic.tokens()) {
                    if (t.isPerpUSDC()) {
                        usdc = &t;
                        break;
                    }
                }
                if (!usdc) throw APIError::malformed(L10n::FundingService::withdrawalUsdcBalanceUnavailable());
                withdrawBalance_.set(snapshot.available(FundingSource::perp, *usdc));
            }
            // Keeps the user's selection if its index is still in the new list, and otherwise goes
            // back to index 0.
            bool listed = false;
            for (const auto& t : *tokens_) listed = listed || t.index() == *tokenIndex_;
            if (!listed) tokenIndex_.set(0);
            detail_.set(std::nullopt);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    // Setting the phase to failed here has to precede closeStep below, which leaves a resting
    // phase alone. On success the phase is still checking, and closeStep returns it to idle.
    if (failure && current(token)) {
        detail_.set(failureText(failure));
        phase_.set(FundingPhase::failed);
        if (mode == FundingMode::withdraw) {
            withdrawBalanceError_.set(L10n::FundingService::balanceUnavailableRefreshToTryAgain());
        }
    }
    if (current(token)) {
        closeStep(token);
        withdrawBalanceLoading_.set(false);
    }
}

// Fetches the deposit address for assets other than USDC. Like the balance read, it is guarded by
// its own token and by the refresh key, and does not change the phase.
Task<void> FundingService::refreshDepositAddress() {
    const auto state = co_await boost::asio::this_coro::cancellation_state;
    if (state.cancelled() != boost::asio::cancellation_type::none) co_return;
    const auto connected = connection();
    if (*mode_ != FundingMode::deposit || *depositAsset_ == DepositAsset::usdc || !openForEdits() || !connected ||
        configurationGap()) {
        co_return;
    }
    const auto alive = alive_;
    const auto token = randomUUID();
    addressOperation_ = token;
    const std::string key = balanceRefreshID();
    const DepositAsset asset = *depositAsset_;
    depositAddress_.set(std::nullopt);
    depositAddressError_.set(std::nullopt);
    depositAddressLoading_.set(true);
    std::optional<UnitDepositAddress> address;
    std::exception_ptr failure;
    try {
        address = co_await unitClient_->depositAddress(asset, connected->address());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) co_return;
    const auto after = co_await boost::asio::this_coro::cancellation_state;
    const bool cancelled = after.cancelled() != boost::asio::cancellation_type::none;
    if (addressOperation_ != token) co_return;
    if (!cancelled && balanceRefreshID() == key) {
        // An address is shown only if its asset, owner and environment match what was asked for,
        // since funds sent to one belonging to another account or token would go astray. A
        // mismatch shows an error and no address.
        if (failure) {
            depositAddressError_.set(failureText(failure));
        } else if (address->asset == asset && address->owner == connected->address() &&
                   address->environment == environment_) {
            depositAddress_.set(std::move(address));
        } else {
            depositAddressError_.set(L10n::FundingService::depositAddressDoesNotMatchTheSelectedTokenOrAccount());
        }
    }
    depositAddressLoading_.set(false);
}

} // namespace veltrane

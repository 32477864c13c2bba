#include "VeltraneApp/activity/BalanceTransferService.h"

#include <array>
#include <charconv>
#include <exception>
#include <utility>

#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneCore/orders/ExchangeRejection.h"
#include "VeltraneCore/signing/TradingSession.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/AwaitAlive.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/TextArgument.h"
#include "VeltraneCore/text/TextCatalog.h"
#include "VeltraneCore/text/l10n/BalanceTransferService.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/venue/AccountState.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

// MARK: Service

struct BalanceTransferService::Confirmation {
    boost::uuids::uuid token;
    BalanceTransferIntent preview;
    WalletConnection connection;       // the connection of the first check
    std::optional<std::uint64_t> nonce;
    std::optional<std::string> body;   // the signed request, once every check before the post passed
};

BalanceTransferService::BalanceTransferService(std::shared_ptr<VeltraneAPI> api, WorkspaceWallet& wallet,
                                               std::shared_ptr<SettingsStore> preferences, Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()),
      api_(std::move(api)),
      wallet_(wallet),
      environment_(api_->environment()),
      preferences_(std::move(preferences)),
      journal_(preferences_, std::move(options.fileWorker), PendingTransferMarker::storageKey(environment_)),
      clock_(options.clock ? std::move(options.clock) : Clock::system()),
      operation_(randomUUID()) {
    restore();
}

BalanceTransferService::~BalanceTransferService() { *alive_ = false; }

std::unique_ptr<WorkspaceTransfers> BalanceTransferService::make(const TransferServiceContext& context) {
    Options options;
    options.clock = context.clock;
    options.frames = context.frames;
    options.fileWorker = context.fileWorker;
    return std::make_unique<BalanceTransferService>(context.api, context.wallet, context.preferences,
                                                    std::move(options));
}

boost::uuids::uuid BalanceTransferService::beginOperation() {
    operation_ = randomUUID();
    return operation_;
}

void BalanceTransferService::setPreview(std::optional<BalanceTransferIntent> preview) {
    const bool same = preview.has_value() == preview_.has_value() && (!preview || preview->id() == preview_->id());
    preview_ = std::move(preview);
    if (!same) markChanged();
}

void BalanceTransferService::clearPreview() {
    if (!*busy_) setPreview(std::nullopt);
}

Task<Decimal> BalanceTransferService::available(std::string owner, bool toPerp) {
    // The three reads run side by side; the first failure in this order is the one reported, and the
    // reads still running are cancelled.
    const auto api = api_;
    // The group is made before the wait, as a statement of its own: GCC 12 destroys the temporaries of
    // a co_await expression twice, here the readers and the owner each of them holds.
    auto reads = whenAllInOrder(
        [api, owner]() -> Task<AccountState> { co_return co_await api->account(owner); },
        [api, owner]() -> Task<JSONValue> {
            // Made before the wait: GCC 12 cannot build this list inside a co_await expression.
            JSONValue::Object request{{"type", JSONValue("spotClearinghouseState")}, {"user", JSONValue(owner)}};
            co_return co_await api->info(std::move(request));
        },
        [api, owner]() -> Task<JSONValue> {
            // Made before the wait: GCC 12 cannot build this list inside a co_await expression.
            JSONValue::Object request{{"type", JSONValue("userAbstraction")}, {"user", JSONValue(owner)}};
            co_return co_await api->info(std::move(request));
        });
    auto [account, spot, mode] = co_await std::move(reads);
    const auto abstraction = mode.string();
    if (!abstraction || (*abstraction != "default" && *abstraction != "disabled")) {
        throw WalletError::invalid(L10n::BalanceTransferService::thisAccountUsesAUnifiedBalanceSeparateSpotPerpTransfers());
    }
    co_return BalanceTransferIntent::available(toPerp, spot, account);
}

// MARK: Preview

Task<void> BalanceTransferService::makePreview() {
    const auto& connected = wallet_.connection();
    if (*busy_ || *unknown_ || !connected) co_return;
    const WalletConnection connection = *connected;
    const auto alive = alive_;
    const auto token = beginOperation();
    busy_.set(true);
    detail_.set(std::nullopt);
    const std::string amount = *amount_;
    const bool toPerp = *toPerp_;

    std::exception_ptr failure;
    try {
        const Decimal source = co_await awaitAlive(alive, available(connection.address(), toPerp));
        const auto& now = wallet_.connection();
        if (!current(token) || !now || now->address() != connection.address() ||
            now->chainID() != connection.chainID()) {
            // Another operation or another wallet: this preview ends without a word.
            if (current(token)) busy_.set(false);
            co_return;
        }
        co_await awaitAlive(alive, wallet_.validateConnection(connection));
        if (current(token)) {
            setPreview(BalanceTransferIntent(connection.address(), amount, toPerp, environment_, connection.chainID(),
                                             source, *clock_));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive || !current(token)) co_return;
    // An earlier preview stays in place when a new one fails.
    if (failure) detail_.set(failureText(failure));
    busy_.set(false);
}

// MARK: Confirmation

void BalanceTransferService::requireSameWallet(const Confirmation& c) const {
    const auto& now = wallet_.connection();
    if (!current(c.token) || !now || now->address() != c.preview.owner() || now->chainID() != c.connection.chainID()) {
        throw WalletError::invalid(L10n::Common::transferWalletChanged());
    }
}

std::string BalanceTransferService::walletSummary(const BalanceTransferIntent& preview) const {
    static const TextEntry* const entry = L10n::findEntry("balanceTransferService.transferUsdcAccountNetwork");
    const std::string direction = preview.toPerp() ? L10n::Common::spotPerp() : L10n::Common::perpSpot();
    const std::string network = environment_ == NetworkEnvironment::testnet ? L10n::Labels::networkEnvironmentTestnet()
                                                                            : L10n::Labels::networkEnvironmentMainnet();
    const std::array<TextArgument, 4> arguments{preview.amount(), direction, preview.owner(), network};
    if (entry == nullptr) {
        // Unreachable with the generated catalog, which holds the entry.
        return "Transfer " + preview.amount() + " USDC\n" + direction + "\nAccount: " + preview.owner() +
               "\nNetwork: " + network;
    }
    return TextCatalog::shared().formatted(*entry, arguments);
}

Task<void> BalanceTransferService::confirmSteps(Confirmation& c) {
    const auto alive = alive_;
    const BalanceTransferIntent& preview = c.preview;

    co_await awaitAlive(alive, wallet_.validateConnection(c.connection));
    Decimal source = co_await awaitAlive(alive, available(preview.owner(), preview.toPerp()));
    preview.validate(source, *clock_, kConfirmAge);
    requireSameWallet(c);

    // Taken and stored before the wallet is asked; it stays consumed whatever the wallet answers.
    const std::uint64_t nonce = wallet_.advanceActionNonce(clock_->wallMilliseconds());
    executed_.insert(preview.id());
    const WalletSignature signature = co_await awaitAlive(
        alive, wallet_.sign(preview.typedData(nonce), preview.owner(), walletSummary(preview), c.connection.chainID(),
                            c.connection, false));
    requireSameWallet(c);

    source = co_await awaitAlive(alive, available(preview.owner(), preview.toPerp()));
    preview.validate(source, *clock_, kSignedAge);
    std::string body = preview.request(signature, nonce);

    co_await awaitAlive(alive, wallet_.validateConnection(c.connection));
    requireSameWallet(c);
    c.nonce = nonce;
    c.body = std::move(body);
}

Task<void> BalanceTransferService::confirm() {
    const auto& connected = wallet_.connection();
    if (*busy_ || *unknown_ || !preview_ || executed_.contains(preview_->id()) || !connected ||
        connected->address() != preview_->owner() || connected->chainID() != preview_->chainID()) {
        co_return;
    }
    const auto alive = alive_;
    Confirmation c{beginOperation(), *preview_, *connected, std::nullopt, std::nullopt};
    const auto token = c.token;
    busy_.set(true);
    detail_.set(L10n::BalanceTransferService::reviewTheTransferInYourWallet());

    // Everything before the post: a failure here is definite, nothing was sent.
    std::exception_ptr failure;
    try {
        co_await awaitAlive(alive, confirmSteps(c));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive || !current(token)) co_return;
    const auto failBeforePost = [&](std::string text) {
        setPreview(std::nullopt);
        submittedOwner_.reset();
        detail_.set(std::move(text));
        busy_.set(false);
    };
    if (failure) {
        failBeforePost(failureText(failure));
        co_return;
    }

    // The transfer is kept on disk before it is posted: a crash during the post leaves the marker that
    // the next start reads as an unverified transfer. A marker that cannot be stored sends nothing.
    const BalanceTransferIntent& preview = c.preview;
    const PendingTransferMarker marker{preview.owner(), environment_, preview.toPerp(), preview.amount(), *c.nonce};
    bool kept = false;
    const std::optional<std::string> encoded = PendingOutcomeJournal::encode(marker);
    if (journal_.keeps() && encoded) {
        auto keeping = journal_.keep(alive, *encoded);
        kept = co_await std::move(keeping);
    }
    if (!kept) {
        if (current(token)) {
            failBeforePost(L10n::BalanceTransferService::transferCouldNotBeSavedOnThisComputerSoNothingWasSent());
        }
        co_return;
    }
    if (!current(token)) {
        // Superseded while the disk worked: nothing is sent, so the marker goes again.
        journal_.withdraw(*encoded);
        co_return;
    }
    submittedOwner_ = preview.owner();
    detail_.set(L10n::Common::submittingTransfer());

    bool rejected = false;
    try {
        const JSONValue reply = co_await awaitAlive(alive, api_->exchange(std::move(*c.body)));
        if (!*alive || !current(token)) co_return;
        TradingSession::requireAcknowledgement(reply);
    } catch (const ExchangeRejection&) {
        rejected = true;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    // A superseded confirmation drops the reply: the wallet change already marked it unverified, and
    // the marker stays for the user's review.
    if (!*alive || !current(token)) co_return;
    setPreview(std::nullopt);
    if (!failure) {
        forgetMarker();
        submittedOwner_.reset();
        amount_.set(std::string());
        detail_.set(L10n::BalanceTransferService::transferAcknowledgedBalancesWillRefresh());
    } else if (rejected) {
        // A definite refusal: nothing moved.
        forgetMarker();
        submittedOwner_.reset();
        unknown_.set(false);
        detail_.set(failureText(failure));
    } else {
        unknown_.set(true);
        detail_.set(L10n::BalanceTransferService::transferResultIsUnverifiedCheckBalancesAndTheAccountLog());
    }
    busy_.set(false);
}

// MARK: Review and wallet changes

void BalanceTransferService::acknowledgeReview() {
    if (*busy_) return;
    unknown_.set(false);
    submittedOwner_.reset();
    forgetMarker();
    detail_.set(L10n::BalanceTransferService::accountLogReviewedANewTransferRequiresAFreshPreview());
}

void BalanceTransferService::walletChanged() {
    beginOperation();
    setPreview(std::nullopt);
    busy_.set(false);
    amount_.set(std::string());
    if (submittedOwner_) {
        unknown_.set(true);
        detail_.set(L10n::BalanceTransferService::transferResultForIsUnverifiedReviewThatAccountSLog(*submittedOwner_));
    } else if (!*unknown_) {
        detail_.set(std::nullopt);
    }
}

void BalanceTransferService::forgetMarker() { journal_.forget(); }

void BalanceTransferService::restore() {
    const auto found = journal_.read(PendingTransferMarker::decode);
    if (!found.stored) return;
    // A transfer was posted and never settled: whatever the marker says, nothing new goes out until
    // the user has checked the account.
    unknown_.set(true);
    const auto& marker = found.record;
    if (marker && marker->environment == environment_) {
        submittedOwner_ = marker->owner;
        detail_.set(L10n::BalanceTransferService::transferResultForIsUnverifiedReviewThatAccountSLog(marker->owner));
    } else {
        detail_.set(L10n::BalanceTransferService::transferResultIsUnverifiedCheckBalancesAndTheAccountLog());
    }
}

} // namespace veltrane

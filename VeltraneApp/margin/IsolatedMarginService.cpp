/*
 * Takes one margin adjustment from a typed amount to a signed and posted request, and holds on to
 * it while its outcome is unclear. prepare() stores the position, makePreview() turns it and the
 * amount into an intent, and confirm() runs that intent through confirmSteps() and settles the
 * result. busy_ and unknown_ gate all three, while generation_ decides which running operation may
 * still write state. The journal carries an open outcome across restarts: the constructor restores
 * it, and acknowledgeReview() has to clear it before anything new can start.
 */
#include "VeltraneApp/margin/IsolatedMarginService.h"

#include <array>
#include <exception>
#include <utility>

#include "VeltraneApp/margin/MarginPendingRecord.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneCore/orders/ExchangeRejection.h"
#include "VeltraneCore/signing/TradingSession.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/AwaitAlive.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/CoroutineFrameWarning.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/TextArgument.h"
#include "VeltraneCore/text/TextCatalog.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/IsolatedMarginService.h"
#include "VeltraneCore/text/l10n/Labels.h"
#include "VeltraneCore/venue/MarketCatalogSnapshot.h"
#include "VeltraneCore/venue/ReceiptClock.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace veltrane {

namespace {

// The options' receipt clock, else the clock's monotonic seconds, else the process's receipt clock.
std::function<double()> receiptClockOf(const IsolatedMarginService::Options& options) {
    // The clock is captured as a shared pointer, so the returned function keeps it alive by
    // itself.
    if (options.receiptClock) return options.receiptClock;
    if (options.clock) return [clock = options.clock] { return clock->monotonicSeconds(); };
    return &ReceiptClock::now;
}

// The four reads side by side, their failures reported as if awaited one after the other.
Task<IsolatedMarginState> readFromVenue(std::shared_ptr<VeltraneAPI> api, std::string owner, Market market) {
    auto reads = whenAllInOrder(
        [api, owner]() { return api->account(owner); },
        [api, owner]() {
            return api->info(JSONValue::Object{{"type", JSONValue("userAbstraction")}, {"user", JSONValue(owner)}});
        },
        [api, market]() { return api->marginTable(market); }, [api]() { return api->catalog(); });
    auto [account, mode, table, catalog] = co_await std::move(reads);
    // The market is found by coin in the fresh catalog and then compared as a whole, so a coin
    // that is still listed but whose market data differs is refused as well. The pointer leads
    // into catalog, which stays in this coroutine's frame until the state has been built.
    const Market* listed = nullptr;
    for (const Market& candidate : catalog.markets) {
        if (candidate.coin == market.coin) {
            listed = &candidate;
            break;
        }
    }
    const auto modeText = mode.string();
    if (listed == nullptr || !(*listed == market) || !modeText) {
        throw OrderValidationError::invalid(L10n::IsolatedMarginService::marketOrAccountModeChangedRefreshFirst());
    }
    co_return IsolatedMarginState(owner, *listed, account, *modeText, table);
}

// Rethrowing is how the type behind an exception_ptr is found out. The pointer must not be null;
// confirm() asks only when it holds a failure.
bool isRejection(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ExchangeRejection&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// What confirm() and confirmSteps() share for one attempt. It lives in confirm()'s frame, so the
// posted flag can still be read after confirmSteps() has thrown.
struct IsolatedMarginService::Confirmation {
    boost::uuids::uuid token;
    IsolatedMarginIntent intent;
    // The request was handed to the post: from here on its outcome may be anything.
    bool posted = false;
};

// Members are initialized in the order the header declares them, and several entries rely on it:
// environment_ reads api_, and the journal's key is made from environment_. options.clock is
// copied, not moved, because receiptClockOf() still reads it afterwards. The default functions
// keep a plain pointer to the wallet, which therefore has to outlive the service.
IsolatedMarginService::IsolatedMarginService(std::shared_ptr<VeltraneAPI> api, WorkspaceWallet& wallet,
                                             std::shared_ptr<SettingsStore> preferences, Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()),
      api_(std::move(api)),
      wallet_(wallet),
      environment_(api_->environment()),
      journal_(std::move(preferences), std::move(options.fileWorker), MarginPendingRecord::storageKey(environment_)),
      clock_(options.clock ? options.clock : Clock::system()),
      receiptClock_(receiptClockOf(options)),
      read_(options.read ? std::move(options.read) : venueRead(api_)),
      post_(options.post ? std::move(options.post)
                         : Post([api = api_](std::string body) { return api->exchange(std::move(body)); })),
      sign_(options.sign ? std::move(options.sign)
                         : Sign([wallet = &wallet](JSONValue typedData, WalletConnection connection, std::string summary) {
                               // Address and chain are read before the call because the order in
                               // which arguments are evaluated is not fixed, and the same call
                               // moves the connection away.
                               const std::string address = connection.address();
                               const std::uint64_t chain = connection.chainID();
                               return wallet->sign(std::move(typedData), address, std::move(summary), chain,
                                                  std::move(connection), false);
                           })),
      checkWallet_(options.checkWallet ? std::move(options.checkWallet)
                                       : CheckWallet([wallet = &wallet](WalletConnection connection) {
                                             return wallet->validateConnection(std::move(connection));
                                         })),
      generation_(randomUUID()) {
    restore();
}

// The flag is shared with running coroutines, so one that resumes later can see that the service
// is gone without touching its members.
IsolatedMarginService::~IsolatedMarginService() { *alive_ = false; }

// Leaves read, post, sign and checkWallet empty, so the constructor fills in its defaults for
// them.
std::unique_ptr<WorkspaceMargins> IsolatedMarginService::make(const MarginServiceContext& context) {
    Options options;
    options.clock = context.clock;
    options.receiptClock = context.receiptClock;
    options.frames = context.frames;
    options.fileWorker = context.fileWorker;
    return std::make_unique<IsolatedMarginService>(context.api, context.wallet, context.preferences, std::move(options));
}

IsolatedMarginService::Read IsolatedMarginService::venueRead(std::shared_ptr<VeltraneAPI> api) {
    return [api = std::move(api)](std::string owner, Market market) {
        return readFromVenue(api, std::move(owner), std::move(market));
    };
}

double IsolatedMarginService::receiptNow() const { return receiptClock_(); }

// Replacing the generation makes current() false for every token handed out earlier. It does not
// stop a running coroutine; that one notices at its next check. Callers that only want to abandon
// work ignore the result.
boost::uuids::uuid IsolatedMarginService::beginOperation() {
    generation_ = randomUUID();
    return generation_;
}

// The preparation belongs to the address it was made for, so connecting another account makes this
// false even while the position is still stored.
bool IsolatedMarginService::canPrepare() const {
    const auto& connection = wallet_.connection();
    return prepared_.has_value() && connection && preparedOwner_ && connection->address() == *preparedOwner_;
}

// MARK: Opening

bool IsolatedMarginService::prepare(const Position& position, const Market& market, const std::string& owner) {
    if (*busy_ || *unknown_) return false;
    // Another position: what was typed or reviewed for the old one does not carry over.
    const bool other = !*market_ || (*market_)->coin != market.coin || preparedOwner_ != owner;
    if (other) {
        preview_.set(std::nullopt);
        detail_.set(std::nullopt);
        amount_.set(std::string());
    }
    // Also runs for the same coin and owner: reopening refreshes the stored market and position
    // but keeps the typed amount and any preview.
    market_.set(market);
    prepared_ = position;
    preparedOwner_ = owner;
    return true;
}

// MARK: Reading

Task<IsolatedMarginState> IsolatedMarginService::currentState(std::string owner, Market market) {
    const double started = receiptNow();
    // A local copy of the shared flag stays readable even if the service is destroyed during the
    // wait.
    const auto alive = alive_;
    IsolatedMarginState state = co_await awaitAlive(alive, read_(owner, market));
    // The time runs from before the request, so a slow reply counts as stale: 14.9 seconds passes,
    // 15 does not. Written as a negated "less than", the test also refuses a NaN age. The state
    // must carry the owner in lowercase, whatever case the caller used.
    if (!(receiptNow() - started < kReadSeconds) || state.owner != asciiLowercased(owner) || !(state.market == market)) {
        throw OrderValidationError::invalid(L10n::IsolatedMarginService::marginReadIsStaleOrDoesNotMatchTheCurrent());
    }
    co_return state;
}

// MARK: Preview

Task<void> IsolatedMarginService::makePreview() {
    if (*busy_ || *unknown_ || !canPrepare() || !*market_ || !prepared_ || !wallet_.connection()) co_return;
    const auto alive = alive_;
    const WalletConnection connection = *wallet_.connection();
    const auto token = beginOperation();
    busy_.set(true);
    preview_.set(std::nullopt);
    detail_.set(std::nullopt);
    // What the preview is made of, as it is now: later edits reach the next preview.
    const std::string amount = *amount_;
    const bool adding = *adding_;
    const Market market = **market_;
    const Position prepared = *prepared_;
    const double started = receiptNow();

    try {
        IsolatedMarginState state = co_await awaitAlive(alive, currentState(connection.address(), market));
        if (!current(token)) co_return;
        // The account may have changed during the wait, so the connection captured at the start is
        // compared with the wallet's present one after each wait that leads on to more work.
        connection.requireCurrent(wallet_.connection());
        if (!(receiptNow() - started < kReadSeconds)) {
            throw WalletError::invalid(L10n::IsolatedMarginService::refreshTheMarginSnapshot());
        }
        // The size the user opened is parsed so that numbers are compared, not texts. Leverage
        // must match too: a position opened at 5 and read back at 10 is refused rather than
        // previewed on old terms.
        const Decimal size = ReviewDecimal::parse(prepared.szi);
        if (!(size == state.signedSize) || prepared.leverage.type != state.position.leverage.type ||
            prepared.leverage.value != state.position.leverage.value) {
            throw OrderValidationError::invalid(L10n::IsolatedMarginService::positionChangedReopenMarginAdjustment());
        }
        co_await awaitAlive(alive, checkWallet_(connection));
        if (!current(token)) co_return;
        connection.requireCurrent(wallet_.connection());
        // Stamped with the time at this point, after the read and the wallet check, not with the
        // time the preview was started.
        IsolatedMarginIntent intent(std::move(state), amount, adding, environment_, connection, receiptNow());
        preview_.set(std::move(intent));
    } catch (...) {
        // alive is tested first because current() reads a member of the service.
        if (!*alive || !current(token)) co_return;
        detail_.set(failureText(std::current_exception()));
    }
    // Only the holder of the token clears busy_. The early returns above can leave it set because
    // dismiss() and walletChanged(), which take the token away from a running preview, clear it
    // themselves.
    if (*alive && current(token)) busy_.set(false);
}

// MARK: Confirmation

std::string IsolatedMarginService::walletSummary(const IsolatedMarginIntent& intent) const {
    // Looked up once, on the first call, and reused. The arguments below are positional, so their
    // order has to agree with the catalog entry.
    static const TextEntry* const entry = L10n::findEntry("isolatedMarginService.usdcIsolatedMarginAccountNetwork");
    const std::string direction = intent.adding ? L10n::Common::add() : L10n::Common::remove();
    const std::string title = intent.state.market.title();
    const std::string network = intent.environment == NetworkEnvironment::testnet
                                    ? L10n::Labels::networkEnvironmentTestnet()
                                    : L10n::Labels::networkEnvironmentMainnet();
    const std::array<TextArgument, 5> arguments{direction, intent.amount, title, intent.state.owner, network};
    if (entry == nullptr) {
        // Unreachable with the generated catalog, which holds the entry.
        return direction + " " + intent.amount + " USDC isolated margin\n" + title + "\nAccount: " + intent.state.owner +
               "\nNetwork: " + network;
    }
    return TextCatalog::shared().formatted(*entry, arguments);
}

Task<void> IsolatedMarginService::confirm() {
    // executed_ holds the intents that have already used a nonce, so the same intent cannot be
    // confirmed a second time by this service.
    if (*busy_ || *unknown_ || !*preview_ || executed_.contains((*preview_)->id)) co_return;
    const auto alive = alive_;
    // The intent is copied out of preview_, so clearing the preview meanwhile does not pull it
    // away from confirmSteps(), which works on references into this object.
    Confirmation confirmation{beginOperation(), **preview_, false};
    const auto token = confirmation.token;
    busy_.set(true);
    confirming_.set(true);

    std::exception_ptr failure;
    try {
        co_await awaitAlive(alive, confirmSteps(confirmation));
    } catch (...) {
        // Kept rather than handled here, so that the token check below comes before any state is
        // written.
        failure = std::current_exception();
    }
    // A superseded confirmation leaves everything to the operation that superseded it.
    if (!*alive || !current(token)) co_return;
    preview_.set(std::nullopt);
    if (failure) {
        // Only the venue's own refusal settles a posted adjustment; anything else after the post
        // leaves its outcome open.
        const bool unverified = confirmation.posted && !isRejection(failure);
        unknown_.set(unverified);
        if (unverified) {
            // reviewOwner_, reviewCoin_ and the stored marker stay as they are: they tell the user
            // which account to look at and bring the warning back after a restart. A connection
            // lost during the post ends here, while a refusal in the wallet comes before the post
            // and takes the other branch.
            detail_.set(L10n::IsolatedMarginService::resultUnverifiedReviewThisAccountSPositionAndBalancesBefore());
        } else {
            reviewOwner_.set(std::nullopt);
            reviewCoin_.set(std::nullopt);
            if (confirmation.posted) dropPending();
            detail_.set(failureText(failure));
        }
    } else {
        // Reaching this point means the reply was accepted. confirmSteps() also returns quietly
        // when it loses its token, but the check above has already filtered that case out.
        reviewOwner_.set(std::nullopt);
        reviewCoin_.set(std::nullopt);
        amount_.set(std::string());
        dropPending();
        detail_.set(L10n::IsolatedMarginService::marginAdjustmentAcknowledgedCheckTheRefreshedPosition());
    }
    busy_.set(false);
    confirming_.set(false);
}

// Runs the attempt in a fixed order: read and validate, consume a nonce, sign, read and validate
// again, store the marker, post. A throw means the attempt failed, and confirm() judges it by
// c.posted; a quiet return before the end means another operation took over.
Task<void> IsolatedMarginService::confirmSteps(Confirmation& c) {
    const auto alive = alive_;
    const IsolatedMarginIntent& intent = c.intent;
    const WalletConnection& connection = intent.connection;

    connection.requireCurrent(wallet_.connection());
    co_await awaitAlive(alive, checkWallet_(connection));
    const IsolatedMarginState first = co_await awaitAlive(alive, currentState(intent.state.owner, intent.state.market));
    // Checked before the nonce is taken, so a position that has changed fails without using one up
    // or opening the wallet.
    intent.validate(first, receiptNow(), kPreviewSeconds);
    if (!current(c.token)) co_return;
    connection.requireCurrent(wallet_.connection());

    // Taken and stored before the wallet is asked; it stays consumed whatever the wallet answers.
    const std::uint64_t nonce = wallet_.advanceActionNonce(clock_->wallMilliseconds());
    executed_.insert(intent.id);
    const std::uint64_t expiresAfter = nonce + kExpiryMilliseconds;
    detail_.set(L10n::IsolatedMarginService::reviewThisMarginAdjustmentInYourMainWallet());
    const WalletSignature signature =
        co_await awaitAlive(alive, sign_(intent.typedData(nonce, expiresAfter), connection, walletSummary(intent)));
    if (!current(c.token)) co_return;
    connection.requireCurrent(wallet_.connection());

    // Started after signing, so the time the user spends in the wallet does not count against the
    // limit for this read.
    const double secondRead = receiptNow();
    const IsolatedMarginState second = co_await awaitAlive(alive, currentState(intent.state.owner, intent.state.market));
    intent.validate(second, receiptNow(), kSignedSeconds);
    std::string body = intent.request(signature, nonce, expiresAfter);
    co_await awaitAlive(alive, checkWallet_(connection));
    if (!current(c.token)) co_return;
    connection.requireCurrent(wallet_.connection());
    // The state is the same as before but the time is later, because the wallet check in between
    // may have taken a while.
    intent.validate(second, receiptNow(), kSignedSeconds);
    if (!(receiptNow() - secondRead < kReadSeconds)) {
        throw WalletError::invalid(L10n::IsolatedMarginService::refreshTheMarginSnapshot());
    }
    const std::int64_t wall = clock_->wallMilliseconds();
    // The expiry itself is already too late. With a nonce of 1,000,000 the action expires at
    // 1,120,000: 1,119,999 still goes on, 1,120,000 throws. The sign is tested before the cast to
    // unsigned.
    if (wall < 0 || static_cast<std::uint64_t>(wall) >= expiresAfter) {
        throw WalletError::invalid(L10n::Common::approvalExpired());
    }

    // The marker reaches the disk before anything is sent: a restart after a lost reply still knows
    // that this adjustment may have happened. A marker that could not be stored sends nothing.
    auto keeping = keepPending(intent, nonce, alive);
    const std::optional<std::string> kept = co_await std::move(keeping);
    if (!kept) {
        throw OrderValidationError::invalid(
            L10n::IsolatedMarginService::marginAdjustmentCouldNotBeSavedOnThisComputerSoNothingWasSent());
    }
    if (!current(c.token)) {
        // Superseded while the disk worked: nothing is sent, so the marker goes again.
        journal_.withdraw(*kept);
        co_return;
    }
    // Set before the post, with no wait in between, because walletChanged() takes a filled
    // reviewOwner_ as the sign that a request may be out.
    reviewOwner_.set(intent.state.owner);
    reviewCoin_.set(intent.state.market.coin);
    detail_.set(L10n::Common::submittingMarginAdjustment());
    // Set before post_ is called, so that even an exception thrown by the call itself counts as an
    // open outcome.
    c.posted = true;
    const JSONValue reply = co_await awaitAlive(alive, post_(std::move(body)));
    // Only walletChanged() can take the token during a confirmation. It has already marked the
    // outcome as unverified, and the marker remains on disk.
    if (!current(c.token)) co_return;
    // Whatever this throws is judged in confirm(): an ExchangeRejection settles the adjustment as
    // refused, anything else leaves it unverified.
    TradingSession::requireAcknowledgement(reply);
}

// MARK: Review and reset

void IsolatedMarginService::acknowledgeReview() {
    // Nothing else lifts unknown_ once it is set. Dropping the marker as well keeps the next start
    // from restoring the same warning.
    if (*busy_ || !*unknown_) return;
    unknown_.set(false);
    reviewOwner_.set(std::nullopt);
    reviewCoin_.set(std::nullopt);
    preview_.set(std::nullopt);
    dropPending();
    detail_.set(L10n::IsolatedMarginService::reviewRecordedPrepareANewMarginPreviewBeforeAnotherAdjustment());
}

void IsolatedMarginService::dismiss() {
    // A confirmation cannot be dismissed, since its request may already be on the way. A running
    // preview can: it loses its token, so busy_ has to be cleared here.
    if (*confirming_) return;
    beginOperation();
    busy_.set(false);
    preview_.set(std::nullopt);
}

void IsolatedMarginService::walletChanged() {
    // Unlike dismiss(), this also cuts off a running confirmation, because everything prepared
    // belonged to the previous connection.
    beginOperation();
    preview_.set(std::nullopt);
    busy_.set(false);
    confirming_.set(false);
    amount_.set(std::string());
    prepared_.reset();
    preparedOwner_.reset();
    market_.set(std::nullopt);
    if (*reviewOwner_) {
        unknown_.set(true);
        detail_.set(L10n::IsolatedMarginService::submissionOutcomeIsUnverifiedReviewTheOriginalAccountBeforeRetrying());
    } else if (!*unknown_) {
        detail_.set(std::nullopt);
    }
}

// MARK: The pending marker

Task<std::optional<std::string>> IsolatedMarginService::keepPending(const IsolatedMarginIntent& intent,
                                                                     std::uint64_t nonce, std::shared_ptr<bool> alive) {
    if (!journal_.keeps()) co_return std::nullopt;
    // Built before the first wait, so the intent reference is not needed once the write is under
    // way. The encoded text is returned because withdrawing the marker takes that same text.
    const MarginPendingRecord record{intent.state.owner, intent.state.market.coin, environment_, intent.adding,
                                     intent.amount, nonce};
    auto encoded = PendingOutcomeJournal::encode(record);
    if (!encoded) co_return std::nullopt;
    auto write = journal_.keep(std::move(alive), *encoded);
    if (!co_await std::move(write)) co_return std::nullopt;
    co_return encoded;
}

void IsolatedMarginService::dropPending() {
    journal_.forget();
}

void IsolatedMarginService::restore() {
    const auto found = journal_.read([&](std::string_view text) { return MarginPendingRecord::read(text, environment_); });
    if (!found.stored) return;
    // An adjustment may have been posted: whatever the marker says, a damaged one included, nothing new
    // goes out until the user has reviewed the account.
    unknown_.set(true);
    // A marker that is stored but unreadable leaves owner and coin empty, yet it has already
    // blocked new adjustments above.
    if (const auto& record = found.record) {
        reviewOwner_.set(record->owner);
        reviewCoin_.set(OutsideText::name(record->coin));
    }
    detail_.set(L10n::IsolatedMarginService::submissionOutcomeIsUnverifiedReviewTheOriginalAccountBeforeRetrying());
}

} // namespace veltrane

/*
 * Takes a reviewed order, a cancellation or a leverage change through checks, signing, one post to
 * the exchange and the reading of its reply, publishing a phase and a detail text on the way. One
 * operation runs at a time: busy() is derived from the phase, so an operation must leave a settled
 * phase behind. An order whose reply cannot be verified stays unresolved, in memory and in a
 * stored marker, and blocks further operations until a status lookup, the account's history or the
 * trader settles it. Coroutines can resume after the service is gone, so they test a shared alive
 * flag before they touch members.
 */
#include "VeltraneApp/execution/ExecutionService.h"

#include <array>
#include <exception>
#include <utility>
#include <vector>

#include "VeltraneApp/execution/BuilderFeeService.h"
#include "VeltraneApp/execution/PendingOrderRecord.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/review/OrderReviewReading.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneCore/signing/BuilderFeeAction.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/ExchangeAction.h"
#include "VeltraneCore/signing/SigningPayload.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/design/OrderResultReadout.h"
#include "VeltraneCore/orders/ExchangeRejection.h"
#include "VeltraneCore/orders/OrderObservation.h"
#include "VeltraneCore/orders/PerpTradingCapacity.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/AwaitAlive.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/TradingSession.h"
#include "VeltraneCore/text/L10nLookup.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"
#include "VeltraneCore/text/l10n/LeverageAdjustment.h"
#include "VeltraneCore/text/TextCatalog.h"
#include "VeltraneCore/text/TextArgument.h"
#include "VeltraneCore/venue/ReceiptClock.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

using Case = ExecutionPhase::Case;

// Tests the type of a stored exception by throwing it again; catching by reference also matches
// types derived from E. The pointer must not be null, since rethrowing a null exception_ptr is
// undefined.
template <class E>
bool is(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const E&) {
        return true;
    } catch (...) {
        return false;
    }
}

// The end of a task, awaited through a handle of its own. The waiter's own cancellation ends the wait
// quietly; the task goes on.
Task<bool> taskEnd(std::shared_ptr<TaskHandle> handle) {
    // The handle is taken by value so that the coroutine frame keeps it alive during the wait. The
    // callers read the result differently: execute and cancel ignore it, while updateLeverage
    // takes false as a request to cancel its task.
    try {
        co_await handle->completion();
    } catch (const CancellationError&) {
        co_return false;
    }
    co_return true;
}

// "0x" and the 32 lower-case hex digits of a random UUID.
std::string makeClientOrderID() {
    // A UUID's text has 36 characters, 4 of them hyphens, so the result is 34 characters long with
    // its prefix. Comparisons with ids reported by the exchange ignore case.
    std::string text = "0x";
    for (char c : uuidText(randomUUID())) {
        if (c != '-') text.push_back(c);
    }
    return asciiLowercased(text);
}

// The "expiresAfter" of a signed request body, when it carries one.
std::optional<std::uint64_t> expiresAfterOf(const std::string& body) {
    // The trading session returns only the finished body, so the expiry is read back out of it. A
    // body that does not parse, or a missing or negative number, gives nothing;
    // settleExpiredSubmission then never declares the order expired, and it stays unresolved until
    // it is found or acknowledged.
    try {
        const JSONValue parsed = JSONValue::parse(body);
        if (parsed["expiresAfter"].kind() == JSONValue::Kind::integer) {
            if (auto number = parsed["expiresAfter"].int64(); number && *number >= 0) {
                return static_cast<std::uint64_t>(*number);
            }
        }
    } catch (...) {
    }
    return std::nullopt;
}

// A history record, or nothing for one that does not read (skipped, one by one).
std::optional<OrderObservation> readRecord(const JSONValue& record) {
    // Swallowing the failure here keeps one malformed record from ending the loops in
    // observeAccount before they reach the record they need.
    try {
        return OrderObservation::parse(record);
    } catch (...) {
        return std::nullopt;
    }
}

// Tells applyOrderReceipt whether an unfilled remainder is gone. With 10 requested and 4 filled, a
// market or IOC limit order has had its other 6 canceled; for other orders no such statement is
// made.
bool isImmediate(const OrderIntent& intent) {
    return intent.kind == OrderKind::market || (intent.kind == OrderKind::limit && intent.timeInForce == TimeInForce::ioc);
}

// "Cancel order <id>\n<market> · <size> at <price>\nNetwork: <network>", the text the wallet shows.
std::string cancelSummary(std::string_view oid, std::string_view market, std::string_view size,
                          std::string_view price, std::string_view network) {
    // The entry is looked up once, on the first call, and the pointer is kept for later ones. The
    // arguments are positional, so their order must stay in step with the catalog entry's
    // placeholders.
    static const TextEntry* const entry = L10n::findEntry("executionService.cancelOrderAtNetwork");
    const std::array<TextArgument, 5> arguments{oid, market, size, price, network};
    if (entry == nullptr) {
        // Unreachable with the generated catalog, which holds the entry.
        return "Cancel order " + std::string(oid) + "\n" + std::string(market) + " · " + std::string(size) + " at " +
               std::string(price) + "\nNetwork: " + std::string(network);
    }
    return TextCatalog::shared().formatted(*entry, arguments);
}

// Two-way choice: a type other than "cross" is labeled isolated.
std::string modeLabel(const std::string& type) {
    return type == "cross" ? L10n::Common::cross() : L10n::Common::isolated();
}

} // namespace

// One submission's working values.
struct ExecutionService::Submission {
    OrderIntent intent;
    // Compared character by character with the connected address; the lower-case form is made only
    // where an owner is stored or tracked.
    std::string expectedAddress;
    OrderFeeEstimate reviewedFees;
    std::optional<Leverage> reviewedLeverage;
    std::optional<OrderRiskEstimate> reviewedRisk;
    std::optional<std::uint64_t> modifyOID;
    // A copy taken when the submission starts. Revalidating this copy, and not whatever is
    // connected later, is what exposes a wallet change between two steps.
    WalletConnection connection;
    // Chosen once, before anything is signed: the same id goes into the order action, the stored
    // marker and the unresolved state, which is how a later lookup finds this very order.
    std::string clientID;
    OrderFeeEstimate fees;
    // Stays empty for spot orders, which makes riskRecheck return without a reading.
    std::optional<ActiveAssetData> asset;
    // Set once the exchange has accepted the leverage change. It is not undone when the order then
    // fails, so the failure text has to mention it.
    bool leverageUpdated = false;
    // In wall-clock milliseconds, the same unit as the clock that settleExpiredSubmission compares
    // it with.
    std::optional<std::uint64_t> expiresAfter;
};

// Members are initialized in the order of their declaration, and several initializers read api_ or
// receiptClock_, so these two must be declared before their users. The members are read because
// the parameter and the option have been moved from by then. options.clock is copied, not moved,
// since the receipt clock falls back to its monotonic seconds: one supplied clock then drives both
// the sleeps and the age checks.
ExecutionService::ExecutionService(std::shared_ptr<VeltraneAPI> api, WorkspaceWallet& wallet,
                                   WorkspaceTradingSession& session, Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()),
      api_(std::move(api)),
      journal_(std::move(options.preferences), std::move(options.fileWorker),
               PendingOrderRecord::storageKey(api_->environment())),
      wallet_(wallet),
      session_(session),
      main_(options.main ? std::move(options.main) : boost::asio::any_io_executor(MainExecutor::main())),
      clock_(options.clock ? options.clock : Clock::system()),
      receiptClock_(options.receiptClock ? std::move(options.receiptClock)
                    : options.clock     ? std::function<double()>([clock = options.clock] { return clock->monotonicSeconds(); })
                                        : std::function<double()>(&ReceiptClock::now)),
      reads_(options.reads ? std::move(options.reads) : std::make_shared<VenueOrderReviewReading>(api_, receiptClock_)),
      builderFees_(options.builderFees),
      statusRequest_(randomUUID()),
      statusLookup_(options.statusLookup ? std::move(options.statusLookup)
                                         : StatusLookup([api = api_](JSONValue::Object request) {
                                               // The lambda holds the API itself and not the
                                               // service, so a lookup still under way does not
                                               // reach into a destroyed service.
                                               return api->info(std::move(request));
                                           })),
      leverageOperations_(std::move(options.leverageOperations)),
      verification_(randomUUID()) {
    // Comes last because it uses the journal and the clocks, publishes state and may spawn a
    // verification task. After it the service may already start out in the unknown phase.
    restorePending();
}

// The flag is lowered before the tasks are cancelled, so a coroutine that resumes because of the
// cancellation already finds it false and leaves the members alone.
ExecutionService::~ExecutionService() {
    *alive_ = false;
    if (operationTask_) operationTask_->cancel();
    if (verificationTask_) verificationTask_->cancel();
    if (leverageUpdate_ && leverageUpdate_->task) leverageUpdate_->task->cancel();
}

// MARK: State

double ExecutionService::receiptNow() const { return receiptClock_(); }

// These four phases cover the time from the first check to the reply. A path that ended in one of
// them would block every later operation, which is why each catch block below sets a settled
// phase.
bool ExecutionService::busy() const {
    switch (phase_->kind) {
    case Case::checking:
    case Case::wallet:
    case Case::signing:
    case Case::submitting: return true;
    default: return false;
    }
}

bool ExecutionService::needsStatusVerification() const {
    if (busy()) return false;
    // An unresolved order of a damaged marker has no client id to look up.
    if (unresolvedClientID_->has_value()) return !(*unresolvedClientID_)->empty();
    // Covers what carries no client id: a cancellation with a lost reply, or a tracked order whose
    // status text was not recognized.
    return trackedOrder_->has_value() && phase_->kind == Case::unknown;
}

void ExecutionService::reset() {
    // An unresolved order must not vanish by an ordinary reset, since it may exist at the
    // exchange. acknowledgeUnresolved is the explicit way out.
    if (busy() || unresolvedClientID_->has_value()) return;
    clearTracking();
    setPhase(ExecutionPhase::idle);
    setDetail(std::nullopt);
    activePreviewID_.set(std::nullopt);
    riskEstimate_.set(std::nullopt);
    requiresSessionAuthorization_.set(false);
}

void ExecutionService::clearTracking() {
    // A new token makes the answer of a lookup in flight stale. That lookup then no longer lowers
    // checkingStatus_ itself, so the flag has to be lowered here, or reconcile would refuse to run
    // again.
    statusRequest_ = randomUUID();
    checkingStatus_.set(false);
    trackedOrder_.set(std::nullopt);
    latestFill_.set(std::nullopt);
    placedOrder_.reset();
}

// The marker and the fields in memory go together. If the marker stayed, the next start would
// report a settled order as unverified again; if the fields stayed, execute would go on refusing
// orders.
void ExecutionService::clearUnresolved() {
    dropPending();
    unresolvedClientID_.set(std::nullopt);
    unresolvedAddress_.set(std::nullopt);
    unresolvedCoin_.set(std::nullopt);
    unresolvedExpiresAfter_.reset();
}

// Translates a tracked order's lifecycle into phase and detail; called by reconcile and
// observeAccount after an observation was applied. Text that came from the exchange goes through
// OutsideText before it is shown.
void ExecutionService::present(const TrackedOrder& order) {
    const OrderLifecycle& status = order.status();
    switch (status.kind()) {
    case OrderLifecycle::Kind::open: {
        // A modified order that the account shows open is still the modification's result.
        const bool modified = phase_->kind == Case::resting && phase_->oid == order.oid() && phase_->modified;
        setPhase(ExecutionPhase::resting(order.oid(), modified));
        // The wording built from the intent is kept only when owner and order id are those of the
        // order this service has just placed. Otherwise the detail names just the id.
        if (placedOrder_ && placedOrder_->owner == order.owner() && placedOrder_->oid == order.oid() &&
            placedOrder_->intent) {
            setDetail(OrderResultReadout::submitted(*placedOrder_->intent));
        } else {
            setDetail(L10n::ExecutionService::orderIsOpen(order.oid()));
        }
        break;
    }
    case OrderLifecycle::Kind::filled:
        setPhase(ExecutionPhase::filled("", ""));
        setDetail(L10n::ExecutionService::orderFilledSeeAccountFillsForExecutionPricesAndFees(order.oid()));
        break;
    case OrderLifecycle::Kind::triggered:
        setPhase(ExecutionPhase::triggered(order.oid()));
        setDetail(L10n::ExecutionService::triggerActivatedCheckAccountOrdersAndFillsForItsExecution());
        break;
    case OrderLifecycle::Kind::canceled:
        setPhase(ExecutionPhase::canceled);
        setDetail(OutsideText::message(status.text()));
        break;
    case OrderLifecycle::Kind::rejected:
        setPhase(ExecutionPhase::failed(OutsideText::message(status.text())));
        setDetail(OutsideText::message(status.text()));
        break;
    case OrderLifecycle::Kind::unrecognized: {
        const std::string text = OutsideText::message(status.text());
        // Unknown, together with a tracked order, keeps verificationLoop asking. A status this
        // code cannot interpret is not taken as an end of the order.
        setPhase(ExecutionPhase::unknown(text));
        setDetail(L10n::ExecutionService::unrecognizedExchangeStatusCheckAgainBeforeRetrying(text));
        break;
    }
    }
}

bool ExecutionService::tradingUsable() const {
    // Two conditions: an active session and, where a builder fee service was supplied, its
    // readiness for the present connection. Without that service the session alone decides.
    return session_.active() && (!builderFees_ || builderFees_->ready(wallet_.connection()));
}

void ExecutionService::requirePreviewAge(const OrderIntent& intent) const { intent.validateFreshness(receiptNow()); }

std::uint64_t ExecutionService::signingMilliseconds() const {
    const std::int64_t now = clock_->wallMilliseconds();
    // The sign is tested before the cast, because a clock of -1 would turn into
    // 18446744073709551615 as an unsigned number.
    if (now < 0 || static_cast<std::uint64_t>(now) > kLatestSigningMilliseconds) {
        throw WalletError::invalid(L10n::ExecutionService::signingClockIsOutsideTheSupportedRange());
    }
    return static_cast<std::uint64_t>(now);
}

void ExecutionService::requireConnectedAddress(const std::string& address) const {
    const auto& current = wallet_.connection();
    // Called after awaits, during which the user may have disconnected or switched accounts. The
    // comparison is exact, letter case included, and no connection at all fails as well.
    if (!current || current->address() != address) {
        throw WalletError::invalid(L10n::Common::signingAccountChanged());
    }
}

// MARK: Submission

Task<bool> ExecutionService::execute(OrderIntent intent, std::string expectedAddress, OrderFeeEstimate reviewedFees,
                                     std::optional<Leverage> reviewedLeverage,
                                     std::optional<OrderRiskEstimate> reviewedRisk,
                                     std::optional<std::uint64_t> modifyOID) {
    // False means that nothing was started and no state changed. Refusals further down return
    // true, because they have published a failed phase for the caller to show.
    if (busy() || executed_.count(intent.id) != 0 || unresolvedClientID_->has_value()) co_return false;

    const auto& current = wallet_.connection();
    if (!current || current->address() != expectedAddress || !EthereumSigning::isAddressText(expectedAddress)) {
        setPhase(ExecutionPhase::failed(L10n::Common::signingAccountChanged()));
        setDetail(L10n::ExecutionService::placeTheOrderAgainFromTheConnectedAccount());
        co_return true;
    }
    // Copied, since current refers to the wallet's own state, which can change while the
    // submission is suspended.
    const WalletConnection connection = *current;
    requiresSessionAuthorization_.set(false);
    if (!tradingUsable()) {
        requiresSessionAuthorization_.set(true);
        setPhase(ExecutionPhase::failed(L10n::Common::tradingAuthorizationRequired()));
        setDetail(L10n::ExecutionService::openManageSessionAuthorizationToUnlockOrRenewThisWallet());
        co_return true;
    }
    try {
        // Both checks run before the intent is marked as executed, so an order refused here does
        // not use up its id.
        requirePreviewAge(intent);
        intent.validateModificationTarget(modifyOID, expectedAddress);
    } catch (...) {
        const std::string text = failureText(std::current_exception());
        setPhase(ExecutionPhase::failed(text));
        setDetail(text);
        co_return true;
    }

    // From here on the same intent id is refused, whatever the outcome, so a repeated tap cannot
    // send it twice. The id is also published before the intent is moved into the submission. No
    // co_await lies between the busy() test and setPhase(checking), so no other coroutine on the
    // same executor can start in between.
    executed_.insert(intent.id);
    activePreviewID_.set(intent.id);
    setDetail(std::nullopt);
    riskEstimate_.set(std::nullopt);
    clearTracking();
    auto submission = std::make_shared<Submission>(Submission{std::move(intent), std::move(expectedAddress),
                                                              std::move(reviewedFees), std::move(reviewedLeverage),
                                                              std::move(reviewedRisk), modifyOID, connection,
                                                              makeClientOrderID(), {}, std::nullopt, false,
                                                              std::nullopt});
    setPhase(ExecutionPhase::checking);

    auto handle = std::make_shared<TaskHandle>(TaskHandle::spawn(
        main_, [this, submission, alive = alive_]() -> Task<void> {
            // The service may be destroyed between the spawn and the first run of the task.
            if (!*alive) co_return;
            co_await runExecute(submission);
        }));
    operationTask_ = handle;
    // If the caller is cancelled, only this wait ends. The order continues in operationTask_ and
    // reports through the phase.
    co_await taskEnd(handle);
    co_return true;
}

// Owns the submission by shared pointer for as long as executeSteps, which holds only a reference
// to it, is running.
Task<void> ExecutionService::runExecute(std::shared_ptr<Submission> submission) {
    const auto alive = alive_;
    try {
        co_await executeSteps(*submission);
    } catch (...) {
        const auto failure = std::current_exception();
        // Must come before every member access below: the failure may be the very sign that the
        // service is gone.
        if (!*alive) co_return;
        // The failure rule of every step before a post: nothing is rolled back.
        if (!tradingUsable()) requiresSessionAuthorization_.set(true);
        const std::string text = failureText(failure);
        setPhase(ExecutionPhase::failed(text));
        setDetail(submission->leverageUpdated
                      ? text + L10n::ExecutionService::leverageWasAlreadyUpdatedTheOrderWasNotSubmitted()
                      : text);
    }
}

Task<void> ExecutionService::riskRecheck(Submission& s) {
    // Runs once in each of the three check passes. Without a reviewed estimate, or for a spot
    // order, there is nothing to compare.
    if (!s.reviewedRisk || !s.asset) co_return;
    const OrderRiskEstimate current =
        co_await awaitAlive(alive_, reads_->orderRisk(s.intent, s.expectedAddress, *s.asset, s.fees));
    requireConnectedAddress(s.expectedAddress);
    // Published before it is compared, so that when validation throws, the screen shows the new
    // estimate that caused the refusal.
    riskEstimate_.set(current);
    s.reviewedRisk->validateCurrent(current);
}

// The checks run three times: before anything is signed, after a possible leverage change, and
// after the order is signed. Signing and network reads take time in which prices, fees, position
// or wallet can change. Failures thrown before the order post end in runExecute; the two posts
// handle their own, because after a post a failure no longer proves that nothing happened.
Task<void> ExecutionService::executeSteps(Submission& s) {
    const auto alive = alive_;
    const OrderIntent& intent = s.intent;
    const bool perp = intent.market.kind == Market::Kind::perp;

    co_await awaitAlive(alive, wallet_.validateConnection(s.connection));

    // First check pass.
    s.fees = co_await awaitAlive(alive, validateAccount(intent, s.expectedAddress, s.reviewedFees, s.modifyOID));
    if (perp) {
        s.asset = co_await awaitAlive(alive, reads_->activeAssetData(s.expectedAddress, intent.market));
        veltrane::validateLeverage(*s.asset, intent, s.reviewedLeverage, false);
        // The capacity depends on the leverage in force, so it is checked now only if that already
        // is the order's. With the account at 5 and the order at 10, it waits for the second pass,
        // after the change.
        if (s.asset->leverage.value == intent.leverage) {
            const PerpTradingCapacity capacity(*s.asset, s.expectedAddress, intent.market, intent.side,
                                               PerpTradingCapacity::limitPrice(intent));
            capacity.validate(intent);
        }
    }
    // Needs the fees and asset data just read, so it has to follow them.
    co_await riskRecheck(s);

    // The leverage action, when the account's leverage must change first.
    requirePreviewAge(intent);
    // A reduce-only order never changes the account's leverage.
    if (perp && !intent.reduceOnly && s.asset && s.asset->leverage.value != intent.leverage) {
        // The margin mode is kept as the account has it: only "isolated" gives false. A market
        // that allows isolated margin only gives false whatever the account reports.
        const bool cross = intent.market.onlyIsolated ? false : s.asset->leverage.type != "isolated";
        const WireValue action = ExchangeAction::leverage(static_cast<std::uint64_t>(intent.market.assetID),
                                                          static_cast<std::uint64_t>(intent.leverage), cross);
        // The summary is left empty because only the wallet branch of signedBody uses it, and a
        // required session rules that branch out.
        std::string body = co_await awaitAlive(alive, signedBody(action, s.connection, {}, true));
        // Signing may have taken a while, so the preview's age, the leverage and the submission
        // checks are all repeated before this body is posted.
        requirePreviewAge(intent);
        s.asset = co_await awaitAlive(alive, reads_->activeAssetData(s.expectedAddress, intent.market));
        veltrane::validateLeverage(*s.asset, intent, s.reviewedLeverage, false);
        co_await awaitAlive(alive, validateSubmission(intent, s.connection));

        setPhase(ExecutionPhase::submitting);
        try {
            const JSONValue reply = co_await awaitAlive(alive, api_->exchange(std::move(body)));
            const ExchangeReceipt receipt = ExchangeReceipt::parse(reply);
            // A reply can parse well and still carry a rejection in one of its statuses. Throwing
            // here sends it down the same path as other definite refusals.
            for (const auto& status : receipt.statuses) {
                if (const auto* rejected = std::get_if<ExchangeReceipt::Rejected>(&status)) {
                    throw WalletError::invalid(OutsideText::message(rejected->reason));
                }
            }
        } catch (...) {
            const auto failure = std::current_exception();
            if (!*alive) throw;
            const std::string text = failureText(failure);
            // These two types count as a definite refusal. Anything else, such as a lost
            // connection, leaves open whether the leverage changed. No order was sent in either
            // case, so no marker and no client id are kept.
            if (is<WalletError>(failure) || is<ExchangeRejection>(failure)) {
                setPhase(ExecutionPhase::failed(text));
                setDetail(text);
            } else {
                setPhase(ExecutionPhase::unknown(text));
                setDetail(L10n::ExecutionService::theResponseWasNotVerifiedCheckAccountOrdersAndFills());
            }
            // Returns instead of throwing: the phase is already set, and runExecute would replace
            // an unknown outcome with a failed one.
            co_return;
        }
        s.leverageUpdated = true;
    }

    // Second check pass.
    requirePreviewAge(intent);
    // Unlike the first pass, this one demands the order's own leverage and always checks the
    // capacity of a perp order.
    s.asset = co_await awaitAlive(alive, validateLeverage(intent, s.expectedAddress, s.reviewedLeverage));
    s.fees = co_await awaitAlive(alive, validateAccount(intent, s.expectedAddress, s.reviewedFees, s.modifyOID));
    co_await riskRecheck(s);

    // The order action.
    WireValue action = s.modifyOID ? ExchangeAction::modify(*s.modifyOID, intent, s.clientID)
                                   : ExchangeAction::place(intent, s.clientID);
    // A modification carries no builder fee. validateAccount leaves the fee out of its estimate
    // under the same condition, and the two must agree, or the signed order would cost something
    // other than what was compared.
    if (!s.modifyOID && builderFees_ && builderFees_->fee()) {
        if (const auto fee = builderFees_->fee()->applicable(intent)) {
            action = BuilderFeeAction::appending(*fee, action);
        }
    }
    std::string body = co_await awaitAlive(alive, signedBody(std::move(action), s.connection, {}, true));
    // Read now, because the body is moved into the post later on.
    s.expiresAfter = expiresAfterOf(body);

    // Third check pass: the signed body is dropped unposted when a check fails.
    setPhase(ExecutionPhase::checking);
    s.asset = co_await awaitAlive(alive, validateLeverage(intent, s.expectedAddress, s.reviewedLeverage));
    s.fees = co_await awaitAlive(alive, validateAccount(intent, s.expectedAddress, s.reviewedFees, s.modifyOID));
    co_await riskRecheck(s);
    requirePreviewAge(intent);
    intent.validateModificationTarget(s.modifyOID, s.expectedAddress);
    // The open orders are read once more because the order to be modified may have been filled,
    // canceled or changed since validateAccount looked.
    if (intent.modificationGuard) {
        const auto orders = co_await awaitAlive(alive, reads_->orders(s.expectedAddress));
        intent.modificationGuard->validate(orders, intent, s.expectedAddress);
    }
    co_await awaitAlive(alive, validateSubmission(intent, s.connection));

    // The marker reaches the disk before the post: a quit or a crash while the order is on its way,
    // or after its reply was lost, still names the order at the next start. A marker that cannot be
    // kept sends nothing.
    auto keeping = keepPending(s, alive);
    if (!co_await std::move(keeping)) {
        throw WalletError::invalid(L10n::ExecutionService::theOrderWasNotSentItsRecordCouldNotBeSaved());
    }

    // The post, exactly once, and its receipt.
    setPhase(ExecutionPhase::submitting);
    // Raised for just the time in which the reply is awaited; the success path and the catch block
    // both lower it again.
    orderPostInFlight_ = true;
    try {
        const JSONValue reply = co_await awaitAlive(alive, api_->exchange(std::move(body)));
        orderPostInFlight_ = false;
        const ExchangeReceipt receipt = ExchangeReceipt::parse(reply);
        // Throws if the receipt does not fit the order, and does so before it has set any state.
        // The marker is dropped only after it returns, so an implausible receipt ends in the
        // unresolved branch with the marker still on disk.
        applyOrderReceipt(receipt, s.expectedAddress, intent.market.coin, intent.size, isImmediate(intent), intent,
                          s.modifyOID.has_value());
        dropPending();
    } catch (...) {
        const auto failure = std::current_exception();
        // If the service was destroyed during the post, this leaves before dropPending, so the
        // marker survives for the next start to restore.
        if (!*alive) throw;
        orderPostInFlight_ = false;
        const std::string text = failureText(failure);
        // The order was definitely refused, so nothing remains to be looked up and the marker can
        // go. All other failures may hide a placed order.
        if (is<WalletError>(failure) || is<ExchangeRejection>(failure)) {
            dropPending();
            setPhase(ExecutionPhase::failed(text));
            setDetail(s.leverageUpdated ? text + L10n::ExecutionService::leverageWasAlreadyUpdated() : text);
        } else {
            setPhase(ExecutionPhase::unknown(text));
            setDetail(L10n::ExecutionService::theResponseWasNotVerifiedCheckAccountOrdersAndFills());
            // Tracking is cleared first because the order id is not known yet; the client id takes
            // its place until a lookup or the history supplies it. The marker already written
            // stays.
            clearTracking();
            unresolvedClientID_.set(s.clientID);
            unresolvedAddress_.set(asciiLowercased(s.expectedAddress));
            unresolvedCoin_.set(intent.market.coin);
            unresolvedExpiresAfter_ = s.expiresAfter;
            scheduleVerification(receiptNow());
        }
    }
}

// MARK: The marker of an unresolved order

Task<bool> ExecutionService::keepPending(const Submission& s, std::shared_ptr<bool> alive) {
    // Without a store the unresolved order is known only while the service lives.
    if (!journal_.keeps()) co_return true;
    // The expiry is stored as well, so that after a restart an order that never reached the book
    // can still be settled as expired.
    const PendingOrderRecord record{s.clientID, asciiLowercased(s.expectedAddress), s.intent.market.coin,
                                    api_->environment(), s.expiresAfter};
    auto encoded = PendingOutcomeJournal::encode(record);
    // An unencodable record counts as a failed save, which makes executeSteps stop before the
    // post.
    if (!encoded) co_return false;
    auto write = journal_.keep(std::move(alive), std::move(*encoded));
    co_return co_await std::move(write);
}

void ExecutionService::dropPending() {
    journal_.forget();
}

// Runs in the constructor. Setting unresolvedClientID_ here is what makes execute, cancel and
// updateLeverage refuse until the earlier order is settled.
void ExecutionService::restorePending() {
    const NetworkEnvironment environment = api_->environment();
    const auto found = journal_.read([&](std::string_view text) { return PendingOrderRecord::read(text, environment); });
    if (!found.stored) return;
    const auto& record = found.record;
    if (!record) {
        // A damaged marker still says an order may have been sent. Without its client id there is
        // nothing to look up: the order stays unresolved (an empty id) until the trader says the
        // account was checked.
        const std::string text = L10n::ExecutionService::aRecordOfAnOrderSentBeforeTheAppClosedCouldNotBeRead();
        // Address and coin stay unset, so reconcile and observeAccount have nothing to match by,
        // and no verification is scheduled.
        unresolvedClientID_.set(std::string());
        setPhase(ExecutionPhase::unknown(text));
        setDetail(text);
        return;
    }
    setPhase(ExecutionPhase::unknown(L10n::ExecutionService::anOrderSentBeforeTheAppClosedHasAnUnverifiedOutcome()));
    unresolvedClientID_.set(record->clientID);
    unresolvedAddress_.set(record->owner);
    unresolvedCoin_.set(OutsideText::name(record->coin));
    unresolvedExpiresAfter_ = record->expiresAfter;
    setDetail(L10n::ExecutionService::anOrderSentBeforeTheAppClosedHasAnUnverifiedOutcome());
    // Looked up at once, then on the usual schedule.
    scheduleVerification(receiptNow() - kVerificationOffsets[0]);
}

void ExecutionService::acknowledgeUnresolved() {
    if (busy() || !unresolvedClientID_->has_value()) return;
    // The new token stops a verification loop that resumes in spite of the cancellation, and
    // clearTracking does the same for a lookup's answer. Without both, a late reply could bring
    // back the order just dismissed.
    verification_ = randomUUID();
    if (verificationTask_) verificationTask_->cancel();
    clearUnresolved();
    clearTracking();
    setPhase(ExecutionPhase::idle);
    setDetail(std::nullopt);
}

// MARK: Signing

Task<std::string> ExecutionService::signedBody(WireValue action, WalletConnection connection, std::string summary,
                                               bool requireSession) {
    const auto alive = alive_;
    // Signs one action by one of two routes. An active session signs directly; otherwise the
    // connected wallet is asked. With requireSession set, the second route cannot be reached,
    // because requireTradingSession has thrown by then; orders use it so, while cancellations and
    // leverage edits may go to the wallet.
    co_await awaitAlive(alive, wallet_.validateConnection(connection));
    co_await throwIfCancelled();
    if (requireSession) requireTradingSession();
    // Nonces and expiries are wall-clock milliseconds that must fit 64 unsigned bits: outside that
    // range nothing is signed, so nothing can be sent.
    const std::uint64_t now = signingMilliseconds();

    if (session_.active()) {
        setPhase(ExecutionPhase::signing);
        std::string body = co_await awaitAlive(alive, session_.signedRequest(action, connection.address()));
        co_await throwIfCancelled();
        // The connection is checked again once the signature is there, so a body signed for a
        // wallet that has since changed is never returned.
        co_await awaitAlive(alive, wallet_.validateConnection(connection));
        co_return body;
    }

    // The connected wallet signs: the nonce is taken (and kept) before it is asked.
    const std::uint64_t nonce = wallet_.advanceActionNonce(static_cast<std::int64_t>(now));
    // Two minutes in milliseconds, counted from the nonce and not from the clock. For a nonce of
    // 1,000,000 the expiry is 1,120,000.
    const std::uint64_t expiresAfter = nonce + 120'000;
    const JSONValue typedData =
        SigningPayload::typedData(action, nonce, api_->environment(), std::nullopt, expiresAfter);
    setPhase(ExecutionPhase::wallet);
    // The wallet may keep its user waiting as long as it likes; the cancellation, connection and
    // expiry checks that follow are there for that gap.
    const WalletSignature signature = co_await awaitAlive(
        alive, wallet_.sign(typedData, connection.address(), std::move(summary), connection.chainID(), connection, true));
    co_await throwIfCancelled();
    co_await awaitAlive(alive, wallet_.validateConnection(connection));
    const std::int64_t returned = clock_->wallMilliseconds();
    // The expiry itself is already too late: with an expiry of 1,120,000, a return at 1,119,999
    // passes and one at 1,120,000 is refused.
    if (returned < 0 || static_cast<std::uint64_t>(returned) >= expiresAfter) {
        throw WalletError::invalid(L10n::Common::walletApprovalExpired());
    }
    // The digest must be built from the same action, nonce, network and expiry as the typed data
    // above. If one differed, recovery would yield another address and a good signature would be
    // refused.
    const EthereumSigning::Word digest =
        EthereumSigning::actionDigest(action, nonce, api_->environment(), std::nullopt, expiresAfter);
    // Proves that the signature belongs to the connected account before the body leaves. The
    // recovered address is compared with the lower-case form of the connected one.
    if (EthereumSigning::recover(signature, digest) != asciiLowercased(connection.address())) {
        throw WalletError::invalid(L10n::ExecutionService::signatureDoesNotMatchTheConnectedWallet());
    }
    co_return SigningPayload::request(action, signature, nonce, expiresAfter);
}

// MARK: Pre-submission checks

void ExecutionService::requireTradingSession() {
    // Raises the flag that asks for authorization before it throws, so the interface can offer
    // that step next to the error text.
    if (tradingUsable()) return;
    requiresSessionAuthorization_.set(true);
    throw WalletError::invalid(
        L10n::ExecutionService::tradingSessionIsUnavailableOpenManageSessionAuthorizationToContinue());
}

// The common part of all three passes: modification target, fees, spot budget, position and open
// interest. It returns the fresh fee estimate for the risk check. The parameters are taken by
// value because the coroutine suspends many times and must not depend on the caller's objects.
Task<OrderFeeEstimate> ExecutionService::validateAccount(OrderIntent intent, std::string address,
                                                         OrderFeeEstimate reviewedFees,
                                                         std::optional<std::uint64_t> modifyOID) {
    const auto alive = alive_;
    intent.validateModificationTarget(modifyOID, address);
    if (intent.modificationGuard) {
        const auto orders = co_await awaitAlive(alive, reads_->orders(address));
        intent.modificationGuard->validate(orders, intent, address);
    }
    const UserFeeRates rates = co_await awaitAlive(alive, reads_->userFees(address));
    const std::optional<BuilderFee> builder =
        !modifyOID && builderFees_ ? builderFees_->fee() : std::optional<BuilderFee>();
    const OrderFeeEstimate estimate = OrderFeeEstimate::estimate(rates, intent, builder);
    // Compares what the trader was shown with the estimate just made; a mismatch it does not
    // accept throws and ends the submission.
    reviewedFees.validate(estimate);
    if (intent.market.kind == Market::Kind::spot) {
        co_await awaitAlive(alive, reads_->validateSpotBudget(intent, address, modifyOID));
    }
    co_await awaitAlive(alive, validatePosition(intent, address));
    const auto snapshot = co_await awaitAlive(alive, reads_->openInterestSnapshot(intent, address));
    // No snapshot means that there is no open interest limit to check for this order. The current
    // time is passed so that the snapshot's age can be judged.
    if (snapshot) snapshot->validate(intent, address, reads_->environment(), receiptNow());
    // Last, after all awaits: the figures above were read for this address and are of no use if
    // another account is connected by now.
    requireConnectedAddress(address);
    co_return estimate;
}

Task<std::optional<ActiveAssetData>> ExecutionService::validateLeverage(OrderIntent intent, std::string address,
                                                                        std::optional<Leverage> reviewed) {
    // Spot orders have no leverage. The empty result also switches off riskRecheck.
    if (intent.market.kind == Market::Kind::spot) co_return std::nullopt;
    const ActiveAssetData asset = co_await awaitAlive(alive_, reads_->activeAssetData(address, intent.market));
    // The qualifier is needed: inside the class the plain name would find this member and not the
    // free function.
    veltrane::validateLeverage(asset, intent, reviewed, true);
    const PerpTradingCapacity capacity(asset, address, intent.market, intent.side,
                                       PerpTradingCapacity::limitPrice(intent));
    capacity.validate(intent);
    co_return asset;
}

// The last checks before a post, ordered so that the network reads come first and the cheap local
// tests follow them, closest to the post.
Task<void> ExecutionService::validateSubmission(OrderIntent intent, WalletConnection connection) {
    const auto alive = alive_;
    const std::string address = connection.address();
    const auto snapshot = co_await awaitAlive(alive, reads_->openInterestSnapshot(intent, address));
    if (snapshot) snapshot->validate(intent, address, reads_->environment(), receiptNow());
    // An order that protects the entire position depends on the position's present size, so the
    // position is read again here. For other orders the check in validateAccount suffices.
    if (intent.protectionSizing == ProtectionSizing::entirePosition) {
        co_await awaitAlive(alive, validatePosition(intent, address));
    }
    co_await awaitAlive(alive, wallet_.validateConnection(connection));
    // The same snapshot as above, judged against a later clock reading, because the awaits in
    // between have made it older.
    if (snapshot) snapshot->validate(intent, address, reads_->environment(), receiptNow());
    requirePreviewAge(intent);
    requireTradingSession();
    // An order with a modification guard carries no builder fee, so the fee's approval is not
    // asked for.
    if (!intent.modificationGuard && builderFees_) {
        co_await awaitAlive(alive, builderFees_->validateForTrading(address));
    }
}

Task<void> ExecutionService::validatePosition(OrderIntent intent, std::string address) {
    // Only orders that depend on an existing position need the account to be read.
    if (!intent.positionGuard && !intent.reduceOnly) co_return;
    const AccountState account = co_await awaitAlive(alive_, reads_->account(address));
    intent.validatePosition(account.position(intent.market.coin));
    requireConnectedAddress(address);
}

// MARK: Receipts and tracking

void ExecutionService::applyOrderReceipt(const ExchangeReceipt& receipt, const std::string& owner,
                                         const std::string& coin, const std::string& requestedSize, bool immediate,
                                         const std::optional<OrderIntent>& intent, bool modification) {
    // Turns the exchange's receipt into tracking, phase and detail. A throw means that the receipt
    // cannot be relied on; a rejection by the exchange is a normal result and sets the failed
    // phase.
    const ExchangeReceipt::Status status = receipt.singleStatus(ExchangeReceipt::Action::order);
    if (intent && (intent->market.coin != coin || intent->size != requestedSize)) {
        throw APIError::malformed(L10n::ExecutionService::orderQueryDoesNotMatchTheSubmittedOrder());
    }
    const std::string lowerOwner = asciiLowercased(owner);
    if (const auto* resting = std::get_if<ExchangeReceipt::Resting>(&status)) {
        trackedOrder_.set(TrackedOrder(lowerOwner, coin, resting->oid, OrderLifecycle::open()));
        setPhase(ExecutionPhase::resting(resting->oid, modification));
        // Remembered so that present can keep the fuller wording when a later observation shows
        // the same order open.
        placedOrder_ = intent ? std::optional(PlacedOrder{lowerOwner, resting->oid, intent}) : std::nullopt;
        setDetail(intent ? OrderResultReadout::submitted(*intent)
                         : L10n::ExecutionService::orderIsRestingOnTheBook(resting->oid));
    } else if (const auto* filled = std::get_if<ExchangeReceipt::Filled>(&status)) {
        const auto size = Decimal::parse(filled->totalSize);
        const auto requested = Decimal::parse(requestedSize);
        // With 2 requested, a fill of 1.5 or 2 passes and one of 2.5 is refused, as is a requested
        // size of zero or less or a number that cannot be read.
        if (!size || !requested || !(*requested > Decimal()) || *requested < *size) {
            throw APIError::malformed(L10n::ExecutionService::exchangeFillExceedsTheSubmittedQuantity());
        }
        if (intent) {
            // The venue never fills beyond the signed limit (a market order's is its slippage bound): a
            // receipt that says it did is not one the system can vouch for, so the outcome stays unknown
            // until the order is looked up, never shown as a success.
            const auto average = Decimal::parse(filled->averagePrice);
            const auto limit = Decimal::parse(intent->price);
            // A buy limited to 100 may average 100 but not 100.2; a sell limited to 100 may
            // average 100 but not 99.8. NaN is refused by itself, so the result does not hang on
            // how a comparison treats it.
            if (!average || !limit || average->isNaN() || limit->isNaN() ||
                (intent->side == OrderSide::buy ? *average > *limit : *average < *limit)) {
                throw APIError::malformed(L10n::ExecutionService::exchangeFillPriceIsBeyondTheOrderSLimitPrice());
            }
        }
        trackedOrder_.set(TrackedOrder(lowerOwner, coin, filled->oid, OrderLifecycle::filled()));
        const std::string shownSize = OutsideText::message(filled->totalSize);
        const std::string shownPrice = OutsideText::message(filled->averagePrice);
        setPhase(ExecutionPhase::filled(shownSize, shownPrice));
        placedOrder_ = intent ? std::optional(PlacedOrder{lowerOwner, filled->oid, intent}) : std::nullopt;
        // Only an immediate order loses its unfilled part; a partial fill of another kind is
        // reported without this remark.
        const bool canceledRemainder = immediate && *size < *requested;
        if (intent) {
            setDetail(OrderResultReadout::filled(*intent, filled->totalSize, filled->averagePrice, canceledRemainder));
        } else if (canceledRemainder) {
            setDetail(L10n::ExecutionService::filledAtRemainingIocQuantityWasCanceled(shownSize, shownPrice));
        } else {
            setDetail(L10n::ExecutionService::filledAt(shownSize, shownPrice));
        }
    } else if (const auto* rejected = std::get_if<ExchangeReceipt::Rejected>(&status)) {
        const std::string text = OutsideText::message(rejected->reason);
        setPhase(ExecutionPhase::failed(text));
        setDetail(text);
    } else {
        throw APIError::malformed(L10n::ExecutionService::unexpectedCancellationStatusForAnOrder());
    }
}

bool ExecutionService::settleExpiredSubmission() {
    // Called only after a lookup has found no such order. Without a known expiry it can conclude
    // nothing.
    if (!unresolvedClientID_->has_value() || !unresolvedExpiresAfter_) return false;
    const std::int64_t now = clock_->wallMilliseconds();
    // The comparison has to precede the subtraction: with a clock of 999,999 and an expiry of
    // 1,000,000 the unsigned difference would wrap round to a huge number and pass as a long grace
    // period.
    if (now < 0 || static_cast<std::uint64_t>(now) < *unresolvedExpiresAfter_ ||
        static_cast<std::uint64_t>(now) - *unresolvedExpiresAfter_ < static_cast<std::uint64_t>(kExpiryGraceMilliseconds)) {
        return false;
    }
    // The venue refuses a body after its expiry, and still does not know the order a minute later: it
    // was never placed.
    const std::string text = L10n::ExecutionService::theOrderWasNotPlacedItExpiredBeforeTheExchangeRecordedIt();
    clearUnresolved();
    setPhase(ExecutionPhase::failed(text));
    setDetail(text);
    return true;
}

Task<void> ExecutionService::reconcile() {
    const auto alive = alive_;
    // One lookup at a time, and none while an operation runs, since that operation owns the phase.
    if (busy() || (!unresolvedClientID_->has_value() && !trackedOrder_->has_value()) || *checkingStatus_) co_return;
    const std::optional<std::string> user =
        unresolvedAddress_->has_value() ? *unresolvedAddress_
        : trackedOrder_->has_value()   ? std::optional((*trackedOrder_)->owner())
                                        : std::nullopt;
    const std::optional<std::string> coin =
        unresolvedCoin_->has_value() ? *unresolvedCoin_
        : trackedOrder_->has_value() ? std::optional((*trackedOrder_)->coin())
                                     : std::nullopt;
    if (!user || !coin) co_return;
    JSONValue reference;
    // The client id comes first because after a lost reply it is the only name the order has. A
    // tracked order is asked for by its number, which must fit a signed 64-bit JSON integer; a
    // larger one cannot be looked up.
    if (unresolvedClientID_->has_value()) {
        reference = JSONValue(**unresolvedClientID_);
    } else if ((*trackedOrder_)->oid() <= static_cast<std::uint64_t>(INT64_MAX)) {
        reference = JSONValue(static_cast<std::int64_t>((*trackedOrder_)->oid()));
    } else {
        co_return;
    }
    // Copies of what the question was about. The reply is compared with these, as the members may
    // change while the lookup is under way.
    const std::optional<std::uint64_t> trackedID =
        trackedOrder_->has_value() ? std::optional((*trackedOrder_)->oid()) : std::nullopt;
    const std::optional<std::string> clientID = *unresolvedClientID_;
    const boost::uuids::uuid token = randomUUID();
    // Whoever replaces this token takes over: the reply to an older question then changes neither
    // the detail nor the checking flag.
    statusRequest_ = token;
    checkingStatus_.set(true);

    JSONValue::Object request;
    request.emplace_back("type", JSONValue(std::string("orderStatus")));
    request.emplace_back("user", JSONValue(*user));
    request.emplace_back("oid", std::move(reference));
    JSONValue reply;
    try {
        reply = co_await statusLookup_(std::move(request));
    } catch (...) {
        const auto failure = std::current_exception();
        if (!*alive) co_return;
        // A failed lookup says nothing about the order, so only the detail changes; phase and
        // unresolved state stay, and the next check tries again.
        if (statusRequest_ == token) {
            setDetail(failureText(failure));
            checkingStatus_.set(false);
        }
        co_return;
    }
    if (!*alive) co_return;
    // An operation that started meanwhile has its own phase, which a late answer must not
    // overwrite.
    if (statusRequest_ != token || busy()) {
        if (statusRequest_ == token) checkingStatus_.set(false);
        co_return;
    }
    try {
        const std::optional<OrderObservation> observation = OrderObservation::query(reply);
        if (!observation) {
            // Not found is not proof that the order was never placed; only after expiry and grace
            // period is it settled as failed.
            if (!settleExpiredSubmission()) {
                setDetail(L10n::ExecutionService::notYetFoundWaitAndCheckAgainThisDoesNot());
            }
        } else {
            // The reply must name the same coin and, as far as they are known, the same order
            // number and client id. A mismatch throws before anything is tracked, so another
            // order's status cannot settle this one.
            if (observation->coin != *coin || (trackedID && observation->oid != *trackedID) ||
                (clientID && (!observation->clientID || !asciiEqualsIgnoringCase(*observation->clientID, *clientID)))) {
                throw APIError::malformed(L10n::ExecutionService::orderQueryDoesNotMatchTheSubmittedOrder());
            }
            // A first sighting starts from a placeholder status, which the observation then
            // replaces through apply like any later update.
            TrackedOrder order = trackedOrder_->has_value()
                                     ? **trackedOrder_
                                     : TrackedOrder(asciiLowercased(*user), *coin, observation->oid,
                                                    OrderLifecycle::unrecognized(L10n::Common::awaitingStatus()));
            // When apply does not accept the observation, the state shown stays as it is.
            if (order.apply(*observation, *user)) {
                trackedOrder_.set(order);
                present(order);
            }
            // This releases the block on new orders and removes the marker. An unrecognized status
            // does neither, so checks continue.
            if (observation->status.recognized()) clearUnresolved();
        }
    } catch (...) {
        if (statusRequest_ == token) setDetail(failureText(std::current_exception()));
    }
    if (statusRequest_ == token) checkingStatus_.set(false);
}

void ExecutionService::observeAccount(const std::optional<std::string>& address, const SharedList<JSONValue>& history,
                                      const SharedList<Fill>& fills) {
    // The second way to settle an order, fed with account data instead of a question of its own.
    // It is skipped while an operation runs, so it cannot replace that operation's phase.
    if (busy() || !address) return;
    const std::string owner = asciiLowercased(*address);

    // An unresolved submission whose tracking was cleared: the account's history names it by its
    // client order id, which starts tracking as a status lookup would.
    if (!trackedOrder_->has_value() && unresolvedClientID_->has_value() && unresolvedAddress_->has_value() &&
        unresolvedCoin_->has_value() && **unresolvedAddress_ == owner) {
        for (const JSONValue& record : history) {
            // Only a record naming the client order id is read in full.
            const auto named = record["order"]["cloid"].string();
            if (!named || !asciiEqualsIgnoringCase(*named, **unresolvedClientID_)) continue;
            const std::optional<OrderObservation> observation = readRecord(record);
            if (!observation || observation->coin != **unresolvedCoin_ || !observation->clientID ||
                !asciiEqualsIgnoringCase(*observation->clientID, **unresolvedClientID_)) {
                continue;
            }
            TrackedOrder order(owner, observation->coin, observation->oid,
                               OrderLifecycle::unrecognized(L10n::Common::awaitingStatus()));
            if (order.apply(*observation, owner)) {
                // The history has answered, so a status lookup in flight is made stale and its
                // checking flag is lowered on its behalf.
                statusRequest_ = randomUUID();
                checkingStatus_.set(false);
                trackedOrder_.set(order);
                present(order);
            }
            if (observation->status.recognized()) clearUnresolved();
            // One matching record is enough to start tracking; the loop further down goes through
            // the whole history again by order number.
            break;
        }
    }

    // An order found just above passes here as well, so its remaining records and its fills are
    // taken up in the same call.
    if (!trackedOrder_->has_value() || owner != (*trackedOrder_)->owner()) return;
    TrackedOrder working = **trackedOrder_;
    for (const JSONValue& record : history) {
        // Records of other orders are passed over before they are read in full (the tick reads the
        // whole history).
        const auto oid = record["order"]["oid"].int64();
        // The sign is tested before the cast, so that a negative number cannot turn into a large
        // order id.
        if (!oid || *oid < 0 || static_cast<std::uint64_t>(*oid) != working.oid()) continue;
        const std::optional<OrderObservation> observation = readRecord(record);
        // apply decides whether a record advances the working copy. Only an accepted one is
        // published, so the order of the history is not relied on here.
        if (!observation || !working.apply(*observation, working.owner())) continue;
        statusRequest_ = randomUUID();
        checkingStatus_.set(false);
        trackedOrder_.set(working);
        present(working);
        if (working.status().recognized()) clearUnresolved();
    }

    const Fill* newest = nullptr;
    for (const Fill& fill : fills) {
        if (fill.coin != working.coin() || !fill.oid || *fill.oid < 0 ||
            static_cast<std::uint64_t>(*fill.oid) != working.oid()) {
            continue;
        }
        // The latest time wins, and the higher trade id decides a tie: of two fills at time 5 with
        // ids 7 and 9, the one with id 9 is taken.
        if (!newest || fill.time > newest->time || (fill.time == newest->time && fill.tid > newest->tid)) newest = &fill;
    }
    if (!newest) return;
    const auto& latest = *latestFill_;
    // Moves forward only. An older list of fills that arrives late cannot replace a newer fill
    // already shown.
    if (!latest || newest->time > latest->time || (newest->time == latest->time && newest->tid > latest->tid)) {
        latestFill_.set(*newest);
    }
}

// MARK: Status checks of an unverified reply

void ExecutionService::scheduleVerification(double since) {
    // At most one loop is current. The token backs up the cancellation: a loop that resumes anyway
    // finds another token and ends.
    if (verificationTask_) verificationTask_->cancel();
    const boost::uuids::uuid token = randomUUID();
    verification_ = token;
    verificationTask_ = std::make_shared<TaskHandle>(TaskHandle::spawn(
        main_, [this, since, token, alive = alive_]() -> Task<void> {
            if (!*alive) co_return;
            co_await verificationLoop(since, token);
        }));
}

Task<void> ExecutionService::verificationLoop(double since, boost::uuids::uuid token) {
    const auto alive = alive_;
    // Kept locally so that the clock outlives the service during a sleep.
    const auto clock = clock_;
    for (std::size_t step = 0;; ++step) {
        // First the fixed offsets, then equal intervals after the last of them. With n offsets,
        // step n falls one interval after the last offset and step n + 1 two intervals after it.
        const double offset = step < std::size(kVerificationOffsets)
                                  ? kVerificationOffsets[step]
                                  : kVerificationOffsets[std::size(kVerificationOffsets) - 1] +
                                        kVerificationInterval * static_cast<double>(step + 1 - std::size(kVerificationOffsets));
        // Measured from the common start and not from the previous check, so slow lookups do not
        // push the schedule back. A time already past gives no wait.
        const double wait = since + offset - receiptNow();
        if (wait > 0) co_await clock->sleep(std::chrono::nanoseconds(static_cast<std::int64_t>(wait * 1e9)));
        if (!*alive || verification_ != token) co_return;
        // Ends the loop once the order is settled, whether by its own lookup, by the account's
        // history or by the trader.
        if (!unresolvedClientID_->has_value() && !(trackedOrder_->has_value() && phase_->kind == Case::unknown)) {
            co_return;
        }
        if (!needsStatusVerification()) continue;  // busy: this check is skipped
        co_await reconcile();
        if (!*alive || verification_ != token) co_return;
    }
}

// MARK: Cancellation

Task<void> ExecutionService::cancel(OpenOrder order, Market market, std::string expectedAddress) {
    // Returns without a word when there is nothing to cancel or another operation is running. The
    // coin test keeps the order number from being paired with another market's asset id.
    if (order.oid < 0 || order.coin != market.coin || busy()) co_return;
    const auto& current = wallet_.connection();
    // An unresolved order keeps its place: starting a cancellation would replace the phase that
    // reports it.
    if (!current || current->address() != expectedAddress || unresolvedClientID_->has_value()) co_return;
    const WalletConnection connection = *current;
    clearTracking();
    activePreviewID_.set(std::nullopt);
    setDetail(std::nullopt);
    riskEstimate_.set(std::nullopt);
    setPhase(ExecutionPhase::checking);
    auto handle = std::make_shared<TaskHandle>(TaskHandle::spawn(
        main_, [this, order = std::move(order), market = std::move(market), connection,
                expectedAddress = std::move(expectedAddress), alive = alive_]() -> Task<void> {
            if (!*alive) co_return;
            co_await runCancel(order, market, connection, expectedAddress);
        }));
    operationTask_ = handle;
    co_await taskEnd(handle);
}

Task<void> ExecutionService::runCancel(OpenOrder order, Market market, WalletConnection connection,
                                       std::string expectedAddress) {
    const auto alive = alive_;
    const auto oid = static_cast<std::uint64_t>(order.oid);
    std::string body;
    try {
        const WireValue action = ExchangeAction::cancel(static_cast<std::uint64_t>(market.assetID), oid);
        const std::string summary = cancelSummary(
            std::to_string(oid), market.title(),
            order.isEntirePositionProtection() ? L10n::ExecutionService::entirePositionAtTrigger()
                                               : OutsideText::message(order.sz),
            OutsideText::message(order.limitPx),
            api_->environment() == NetworkEnvironment::mainnet ? std::string("mainnet") : std::string("testnet"));
        // No trading session is required here, so the connected wallet can sign a cancellation
        // when the session is locked or has run out.
        body = co_await awaitAlive(alive, signedBody(action, connection, summary, false));
        co_await awaitAlive(alive, wallet_.validateConnection(connection));
    } catch (...) {
        const auto failure = std::current_exception();
        if (!*alive) co_return;
        const std::string text = failureText(failure);
        // Nothing has been posted yet, so failed is a definite answer.
        setPhase(ExecutionPhase::failed(text));
        setDetail(text);
        co_return;
    }
    const std::string owner = asciiLowercased(expectedAddress);
    setPhase(ExecutionPhase::submitting);
    try {
        const JSONValue reply = co_await awaitAlive(alive, api_->exchange(std::move(body)));
        // Only a status that fits a cancellation is accepted; others throw and fall into the catch
        // block below.
        const ExchangeReceipt::Status status = ExchangeReceipt::parse(reply).singleStatus(ExchangeReceipt::Action::cancel);
        if (const auto* rejected = std::get_if<ExchangeReceipt::Rejected>(&status)) {
            const std::string text = OutsideText::message(rejected->reason);
            setPhase(ExecutionPhase::failed(text));
            setDetail(text);
        } else {
            trackedOrder_.set(TrackedOrder(owner, order.coin, oid,
                                           OrderLifecycle::canceled(L10n::Common::cancellationAcknowledged())));
            setPhase(ExecutionPhase::canceled);
            setDetail(L10n::ExecutionService::cancellationAcknowledgedByTheExchange());
        }
    } catch (...) {
        const auto failure = std::current_exception();
        if (!*alive) co_return;
        const std::string text = failureText(failure);
        // After the post only a refusal by the exchange is definite. Any other failure may hide a
        // cancellation that went through, so the phase becomes unknown.
        if (is<ExchangeRejection>(failure)) {
            setPhase(ExecutionPhase::failed(text));
            setDetail(text);
        } else {
            setPhase(ExecutionPhase::unknown(text));
            setDetail(L10n::ExecutionService::checkTheOrderStatusBeforeRetryingCancellation());
            // The order number is known here, so the order is tracked by it and needs neither
            // client id nor marker. Tracking and the unknown phase must both be set before the
            // checks are scheduled, since the loop ends when it finds neither an unresolved id nor
            // this pair.
            trackedOrder_.set(TrackedOrder(owner, order.coin, oid,
                                           OrderLifecycle::unrecognized(L10n::Common::cancellationResponseUnverified())));
            scheduleVerification(receiptNow());
        }
    }
}

// MARK: Leverage update

Task<bool> ExecutionService::updateLeverage(LeverageAdjustment adjustment, std::int64_t value,
                                            std::function<bool()> isCurrent) {
    if (co_await isCancelled()) co_return false;
    if (busy() || unresolvedClientID_->has_value() || !isCurrent()) co_return false;
    const boost::uuids::uuid id = randomUUID();
    // Shared with the task, which may still write its result after a cancelled caller has left.
    auto result = std::make_shared<bool>(false);
    auto handle = std::make_shared<TaskHandle>(TaskHandle::spawn(
        main_, [this, adjustment, value, id, isCurrent, result, alive = alive_]() -> Task<void> {
            if (!*alive) co_return;
            *result = co_await performLeverageUpdate(adjustment, value, id, isCurrent);
        }));
    // performLeverageUpdate gives up unless it finds its own id here, so the record must be in
    // place when the task body first runs.
    leverageUpdate_ = LeverageUpdate{id, adjustment.id, handle};
    setPhase(ExecutionPhase::checking);
    if (!co_await taskEnd(handle)) {
        // The caller was cancelled: so is the update, unless it is already posting.
        if (*alive_ && leverageUpdate_ && leverageUpdate_->id == id) cancelLeverageUpdate(adjustment.id);
        co_return false;
    }
    co_return *result;
}

Task<ActiveAssetData> ExecutionService::readLeverage(const LeverageAdjustment& adjustment) {
    const double start = receiptNow();
    // (No co_await inside a conditional expression: GCC 12 miscompiles it.)
    Task<ActiveAssetData> read = leverageOperations_ && leverageOperations_->read
                                     ? leverageOperations_->read(adjustment.connection.address(), adjustment.market)
                                     : api_->activeAssetData(adjustment.connection.address(), adjustment.market);
    ActiveAssetData data = co_await awaitAlive(alive_, std::move(read));
    // The age counts from before the request, so the time of the reply is included: 14.9 seconds
    // pass, 15 do not. Written as a negated comparison, it refuses NaN too.
    if (!(receiptNow() - start < 15)) {
        throw WalletError::invalid(L10n::ExecutionService::leverageDataIsStaleRefreshAndTryAgain());
    }
    co_return data;
}

// Reads the leverage, has the change signed, reads the leverage again and posts. Two notions of
// being current are at work: the lambda current asks whether this update still holds
// leverageUpdate_, while the parameter isCurrent lets the caller withdraw it.
Task<bool> ExecutionService::performLeverageUpdate(LeverageAdjustment adjustment, std::int64_t value,
                                                   boost::uuids::uuid id, std::function<bool()> isCurrent) {
    const auto alive = alive_;
    if (!leverageUpdate_ || leverageUpdate_->id != id) co_return false;
    // The flag is tested first, so a destroyed service's members are not read.
    const auto current = [this, alive, id] { return *alive && leverageUpdate_ && leverageUpdate_->id == id; };
    // A cancelled update stops at its next check: cancelLeverageUpdate dropped its record.
    const auto stopIfCancelled = [&] {
        if (!current()) throw CancellationError();
    };
    bool posting = false;
    bool result = false;
    const WalletConnection connection = adjustment.connection;
    try {
        clearTracking();
        activePreviewID_.set(std::nullopt);
        riskEstimate_.set(std::nullopt);
        setPhase(ExecutionPhase::checking);
        setDetail(std::nullopt);

        stopIfCancelled();
        const WireValue action = adjustment.action(value);
        connection.requireCurrent(wallet_.connection());
        co_await awaitAlive(alive, wallet_.validateConnection(connection));

        stopIfCancelled();
        const ActiveAssetData data = co_await readLeverage(adjustment);
        stopIfCancelled();
        if (!isCurrent()) throw CancellationError();
        connection.requireCurrent(wallet_.connection());
        data.validate(connection.address(), adjustment.market);
        // The account must still have the mode and value from which the editor started; otherwise
        // the trader would confirm a change from a state that no longer exists.
        if (data.leverage.type != adjustment.current.type || data.leverage.value != adjustment.current.value) {
            throw WalletError::invalid(L10n::LeverageAdjustment::leverageOrMarginModeChangedReopenTheLeverageEditor());
        }
        const std::string resultDetail = adjustment.market.title() + " · " + std::to_string(value) + "× · " +
                                         modeLabel(adjustment.current.type);
        // The account already has the wanted value, so it counts as done without a signature or a
        // post.
        if (data.leverage.value == value) {
            setPhase(ExecutionPhase::leverageUpdated(value));
            setDetail(resultDetail);
            result = true;
        } else {
            const std::string summary = L10n::ExecutionService::setLeverageTo(
                adjustment.market.title(), std::to_string(value), modeLabel(adjustment.current.type));
            std::string body;
            if (leverageOperations_ && leverageOperations_->sign) {
                setPhase(ExecutionPhase::wallet);
                body = co_await awaitAlive(alive, leverageOperations_->sign(action, connection, summary));
            } else {
                body = co_await awaitAlive(alive, signedBody(action, connection, summary, false));
            }
            stopIfCancelled();
            if (!isCurrent()) throw CancellationError();
            connection.requireCurrent(wallet_.connection());
            // Starts the 15 seconds within which the second reading and the last checks must be
            // over.
            const double signedAt = receiptNow();

            // The wallet may have taken long to sign, so the leverage is read anew; a change made
            // elsewhere in that time stops the post.
            const ActiveAssetData check = co_await readLeverage(adjustment);
            stopIfCancelled();
            check.validate(connection.address(), adjustment.market);
            if (check.leverage.type != adjustment.current.type || check.leverage.value != data.leverage.value) {
                throw WalletError::invalid(
                    L10n::LeverageAdjustment::leverageOrMarginModeChangedReopenTheLeverageEditor());
            }
            co_await awaitAlive(alive, wallet_.validateConnection(connection));

            stopIfCancelled();
            if (!isCurrent()) throw CancellationError();
            connection.requireCurrent(wallet_.connection());
            if (!(receiptNow() - signedAt < 15)) {
                throw WalletError::invalid(L10n::ExecutionService::leverageDataIsStaleRefreshAndTryAgain());
            }

            // Divides the failures: before this line nothing was sent and the result is failed;
            // after it, only a refusal by the exchange is definite and anything else is reported
            // as unverified.
            posting = true;
            setPhase(ExecutionPhase::submitting);
            Task<JSONValue> post = leverageOperations_ && leverageOperations_->post
                                       ? leverageOperations_->post(std::move(body))
                                       : api_->exchange(std::move(body));
            const JSONValue reply = co_await awaitAlive(alive, std::move(post));
            // Throws unless the reply acknowledges the change, so the updated phase is set only
            // after a confirmed one.
            TradingSession::requireAcknowledgement(reply);
            setPhase(ExecutionPhase::leverageUpdated(value));
            setDetail(resultDetail);
            result = true;
        }
    } catch (...) {
        const auto failure = std::current_exception();
        // After cancelLeverageUpdate the record is gone and the canceled phase already set, so
        // nothing is written here. A withdrawal through isCurrent leaves the record in place and
        // is therefore reported from here.
        if (current()) {
            const std::string text = failureText(failure);
            if (posting && !is<ExchangeRejection>(failure)) {
                setPhase(ExecutionPhase::leverageUnverified(text));
                setDetail(L10n::ExecutionService::theLeverageUpdateResponseWasNotVerifiedRefreshCurrentLeverage());
            } else {
                setPhase(ExecutionPhase::failed(text));
                setDetail(is<CancellationError>(failure) ? L10n::Common::leverageAdjustmentCanceled() : text);
            }
        }
        result = false;
    }
    // Removed only while it still belongs to this update, so that a later update's record is left
    // alone.
    if (*alive && leverageUpdate_ && leverageUpdate_->id == id) leverageUpdate_.reset();
    co_return result;
}

void ExecutionService::cancelLeverageUpdate(const boost::uuids::uuid& adjustmentID) {
    // The adjustment id keeps a late call for one editor from stopping the update of another.
    if (!leverageUpdate_ || leverageUpdate_->adjustmentID != adjustmentID) return;
    // Once posted, the change can no longer be called back; showing it as canceled could be wrong.
    if (phase_->kind == Case::submitting) return;
    // The handle is copied out first because the reset destroys the record that holds it. The
    // reset comes before the cancellation, so the task finds its record gone when it resumes and
    // leaves the phase set here untouched.
    const auto task = leverageUpdate_->task;
    leverageUpdate_.reset();
    if (task) task->cancel();
    setPhase(ExecutionPhase::canceled);
    setDetail(L10n::Common::leverageAdjustmentCanceled());
}

} // namespace veltrane

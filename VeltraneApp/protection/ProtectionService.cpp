/*
 * Takes a take-profit / stop-loss batch from entered settings to a checked preview. prepare() sets
 * the mode, loadOrders() and selectOriginals() offer and record resting orders to replace, and
 * makePreview() reads the account, builds the batch and publishes it with its fees and risk.
 * validate() repeats the account checks for an existing preview and reports a mismatch by
 * throwing. loadOrders() and makePreview() share one pattern: take a token, raise the busy flag,
 * copy their inputs, and after each wait stop if the service has ended or the token was replaced.
 */
#include "VeltraneApp/protection/ProtectionService.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/orders/ProtectionAccountSnapshot.h"
#include "VeltraneCore/orders/ProtectionReadClient.h"
#include "VeltraneApp/execution/BuilderFeeService.h"
#include "VeltraneCore/support/AwaitAlive.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/ProtectionService.h"
#include "VeltraneCore/venue/ReceiptClock.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"

namespace veltrane {

namespace {

// An order without a type counts as not a take-profit, so makePreview() sorts it behind the
// take-profits.
bool isTakeProfit(const OpenOrder& order) { return order.orderType && order.orderType->starts_with("Take Profit"); }

// Goes by the end of the type text: "Take Profit Limit" gives limit, while "Take Profit Market" or
// a missing type gives market.
TriggerExecution executionOf(const OpenOrder& order) {
    return order.orderType && order.orderType->ends_with("Limit") ? TriggerExecution::limit : TriggerExecution::market;
}

// The options' receipt clock, else the clock's monotonic seconds, else the process's receipt clock.
std::function<double()> receiptClockOf(const ProtectionService::Options& options) {
    if (options.receiptClock) return options.receiptClock;
    // The lambda holds its own shared reference to the clock, so it stays callable after `options`
    // is gone.
    if (options.clock) return [clock = options.clock] { return clock->monotonicSeconds(); };
    return &ReceiptClock::now;
}

// "TP/SL preview expired. Prepare a fresh review." unless 0 <= age < 30 s on the receipt clock.
void requireFreshBatch(const ProtectionBatch& batch, double now) { batch.validateFreshness(now); }

} // namespace

// Members initialize in the order the header declares them. `api_` comes first because the
// environment, the default read client and the default poster are made from it after the parameter
// has been moved away; keep it ahead of them. The API client must not be null, as its environment
// is read at once.
ProtectionService::ProtectionService(std::shared_ptr<VeltraneAPI> api, WorkspaceWallet& wallet,
                                     WorkspaceTradingSession& session,
                                     std::shared_ptr<ProtectionReadClient> readClient, Submit submit,
                                     std::shared_ptr<SettingsStore> preferences, Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()),
      api_(std::move(api)),
      wallet_(wallet),
      session_(session),
      environment_(api_->environment()),
      readClient_(readClient ? std::move(readClient) : std::make_shared<VeltraneProtectionReads>(api_, receiptClockOf(options))),
      submit_(submit ? std::move(submit)
                     : Submit([api = api_](std::string body) -> Task<JSONValue> {
                           co_return co_await api->exchange(std::move(body));
                       })),
      journal_(std::move(preferences), std::move(options.fileWorker), ProtectionRecord::storageKey(environment_)),
      clock_(options.clock ? options.clock : Clock::system()),
      receiptClock_(receiptClockOf(options)),
      builderFees_(options.builderFees),
      operation_(randomUUID()) {
    // Runs after the initializers, since restoring needs the journal and the published members to
    // exist.
    restore();
}

// Coroutines still waiting hold their own reference to this flag, so they can read it after the
// service's members are gone and stop there.
ProtectionService::~ProtectionService() { *alive_ = false; }

// The null read client and empty poster select the defaults built on the API client. `builderFees`
// is not set here, so for a service made this way builderFee() gives nothing and sessionUsable()
// rests on the session alone.
std::unique_ptr<WorkspaceProtection> ProtectionService::make(const ProtectionServiceContext& context) {
    Options options;
    options.clock = context.clock;
    options.receiptClock = context.receiptClock;
    options.frames = context.frames;
    options.fileWorker = context.fileWorker;
    return std::make_unique<ProtectionService>(context.api, context.wallet, context.session, nullptr, nullptr,
                                               context.preferences, std::move(options));
}

double ProtectionService::receiptNow() const { return receiptClock_(); }

// Replacing the token is what abandons earlier work: an older operation finds current() false
// after its next wait and returns without publishing anything or clearing the busy flag.
boost::uuids::uuid ProtectionService::beginOperation() {
    operation_ = randomUUID();
    return operation_;
}

std::optional<BuilderFee> ProtectionService::builderFee() const {
    if (builderFees_ == nullptr) return std::nullopt;
    return builderFees_->fee();
}

// An active session is enough when no builder-fee service is set; with one, that service must also
// be ready for the present wallet connection.
bool ProtectionService::sessionUsable() const {
    return session_.active() && (builderFees_ == nullptr || builderFees_->ready(wallet_.connection()));
}

bool ProtectionService::needsReview() const { return ProtectionResults::needsReview(*results_); }

// MARK: Preparation

bool ProtectionService::prepare(const Market& market, const std::optional<OrderIntent>& parent,
                                const std::optional<std::vector<OpenOrder>>& originals,
                                const std::optional<OpenOrder>& linkedParent) {
    // Tested before the first write, so a refusal leaves the draft and preview intact. Results
    // awaiting review must block here because the steps below clear the results.
    if (*busy_ || needsReview()) return false;
    market_.set(market);
    parentDraft_.set(parent);
    originals_.set(originals);
    linkedParent_.set(linkedParent);
    // An empty list of originals still means modification; only an absent list leaves the entry or
    // position mode.
    modifying_.set(originals.has_value());
    // The listed orders and the selections belong to the market of the previous mode and must not
    // carry over into this one.
    positionOrders_.set({});
    selectedTP_.set(std::nullopt);
    selectedSL_.set(std::nullopt);
    if (originals) {
        // The first original fills the take-profit fields and the last one the stop-loss fields,
        // so the caller must pass the take-profit ahead of the stop. An empty list leaves the
        // texts blank and both executions at market.
        const OpenOrder* first = originals->empty() ? nullptr : &originals->front();
        const OpenOrder* last = originals->empty() ? nullptr : &originals->back();
        takeProfit_.set(first ? first->triggerPx.value_or("") : "");
        takeProfitLimit_.set(first ? first->limitPx : "");
        takeProfitExecution_.set(first ? executionOf(*first) : TriggerExecution::market);
        stopLoss_.set(last ? last->triggerPx.value_or("") : "");
        stopLossLimit_.set(last ? last->limitPx : "");
        stopLossExecution_.set(last ? executionOf(*last) : TriggerExecution::market);
    } else {
        takeProfit_.set({});
        stopLoss_.set({});
        takeProfitLimit_.set({});
        stopLossLimit_.set({});
        takeProfitExecution_.set(TriggerExecution::market);
        stopLossExecution_.set(TriggerExecution::market);
    }
    // A preview describes the settings it was built from, so it cannot outlive a change of mode.
    preview_.set(std::nullopt);
    clearResults();
    detail_.set(std::nullopt);
    return true;
}

Task<void> ProtectionService::loadOrders() {
    // Besides a market and a connected wallet this needs a state without an entry draft or given
    // originals. An open preview also blocks it, so the list cannot change beneath a batch under
    // review.
    if (*busy_ || preview_->has_value() || needsReview() || !*market_ || parentDraft_->has_value() ||
        originals_->has_value() || !wallet_.connection()) {
        co_return;
    }
    // A copy in the coroutine's own frame, because the member `alive_` cannot be read once the
    // service is destroyed.
    const auto alive = alive_;
    const auto token = beginOperation();
    busy_.set(true);
    // Copied before the first wait: wallet and market may change during the read, and the snapshot
    // has to be checked against what was asked for.
    const WalletConnection connection = *wallet_.connection();
    const Market market = **market_;
    try {
        const ProtectionAccountSnapshot snapshot =
            co_await awaitAlive(alive, readClient_->protectionSnapshot(connection.address(), market));
        if (!current(token)) co_return;
        co_await awaitAlive(alive, wallet_.validateConnection(connection));
        if (!current(token)) co_return;
        // The time is read after both waits, so the snapshot's age includes the time spent
        // validating the wallet.
        snapshot.validateContext(connection.address(), market, environment_, receiptNow());
        std::vector<OpenOrder> listed;
        for (const auto& order : snapshot.orders) {
            // An order for which the modification guard has no kind is left out, so the user is
            // not offered one it cannot classify.
            if (order.coin == market.coin && order.isPositionTpsl == true && OrderModificationGuard::kindFor(order)) {
                listed.push_back(order);
            }
        }
        positionOrders_.set(std::move(listed));
    } catch (...) {
        // The flag must be tested first: current() reads a member, which is not allowed once the
        // service is gone. An abandoned load ends here without a message.
        if (!*alive || !current(token)) co_return;
        // The panel that asked for the list was closed: nothing failed, so nothing is reported.
        if (!isCancellation(std::current_exception())) detail_.set(failureText(std::current_exception()));
    }
    // Only the operation that still holds the token clears the flag; an abandoned one would
    // otherwise unlock the service under its successor.
    if (*alive && current(token)) busy_.set(false);
}

void ProtectionService::selectOriginals(std::optional<std::int64_t> tp, std::optional<std::int64_t> sl) {
    if (*busy_ || preview_->has_value()) return;
    selectedTP_.set(tp);
    selectedSL_.set(sl);
    // The pointer leads into `positionOrders_` and is used at once; it must not be kept, as
    // setting a new list would leave it dangling.
    const auto find = [this](std::optional<std::int64_t> id) -> const OpenOrder* {
        if (!id) return nullptr;
        for (const auto& order : *positionOrders_) {
            if (order.oid == *id) return &order;
        }
        return nullptr;
    };
    // An empty id, or one not in the list, leaves the entered fields alone, though the selection
    // itself is already recorded.
    if (const OpenOrder* order = find(tp)) {
        takeProfit_.set(order->triggerPx.value_or(""));
        takeProfitLimit_.set(order->limitPx);
        takeProfitExecution_.set(executionOf(*order));
    }
    if (const OpenOrder* order = find(sl)) {
        stopLoss_.set(order->triggerPx.value_or(""));
        stopLossLimit_.set(order->limitPx);
        stopLossExecution_.set(executionOf(*order));
    }
}

// MARK: Preview

Task<void> ProtectionService::makePreview() {
    if (*busy_ || needsReview() || !*market_ || !wallet_.connection()) co_return;
    const auto alive = alive_;
    const auto token = beginOperation();
    busy_.set(true);
    // Dropped before the first wait, so a failed attempt leaves no older preview behind to be
    // confirmed.
    preview_.set(std::nullopt);
    detail_.set(std::nullopt);

    // Everything the batch is built from, before the first wait: later edits reach the next preview.
    const WalletConnection connection = *wallet_.connection();
    const Market market = **market_;
    const ProtectionTrigger takeProfit{*takeProfit_, *takeProfitExecution_, *takeProfitLimit_};
    const ProtectionTrigger stopLoss{*stopLoss_, *stopLossExecution_, *stopLossLimit_};
    std::optional<std::vector<OpenOrder>> replaced = *originals_;
    // Originals given to prepare() take precedence; the user's selections count only when there
    // are none and the service is in modifying mode.
    if (!replaced && *modifying_) {
        std::vector<OpenOrder> chosen;
        for (const auto& order : *positionOrders_) {
            // An empty selection matches no order, because an empty optional is unequal to every
            // value.
            if (order.oid == *selectedTP_ || order.oid == *selectedSL_) chosen.push_back(order);
        }
        // `positionOrders_` keeps the snapshot's order, which may list the stop first. A stop 12
        // followed by a take-profit 34 becomes 34, 12, the same take-profit-first order that
        // prepare() reads from its originals.
        std::stable_partition(chosen.begin(), chosen.end(), isTakeProfit);
        replaced = std::move(chosen);
    }
    const std::optional<OrderIntent> parent = *parentDraft_;
    const std::optional<OpenOrder> linked = *linkedParent_;
    const std::string owner = connection.address();

    try {
        // The wallet is validated before any account data is requested, and once more near the end
        // because several waits lie between.
        co_await awaitAlive(alive, wallet_.validateConnection(connection));
        if (!current(token)) co_return;
        const ProtectionAccountSnapshot snapshot =
            co_await awaitAlive(alive, readClient_->protectionSnapshot(owner, market));
        if (!current(token)) co_return;
        snapshot.validateContext(owner, market, environment_, receiptNow());

        ProtectionBatch batch;
        // One reading serves both the entry's planning and the batch, so the two carry the same
        // time.
        const double now = receiptNow();
        // The order of the tests matters: orders to replace win over an entry draft, a missing
        // draft means protecting the whole position, and what remains is an entry with its
        // children.
        if (replaced) {
            batch = ProtectionBatch::modification(owner, environment_, market, snapshot.position(), *replaced, linked,
                                                  snapshot.mark(), takeProfit, stopLoss, now);
        } else if (!parent) {
            const auto position = snapshot.position();
            // Without a position there is nothing to size the protection from, so this mode stops
            // here; a modification hands the optional position on as it is.
            if (!position) throw OrderValidationError::invalid(L10n::ProtectionService::noCurrentPositionIsAvailableToProtect());
            batch = ProtectionBatch::position(owner, environment_, *position, market, snapshot.mark(), takeProfit,
                                              stopLoss, now);
        } else {
            // The entry is planned again from the fresh mark, so its price bound is current.
            OrderDraft draft;
            draft.market = market;
            draft.side = parent->side;
            draft.kind = parent->kind;
            draft.size = parent->size;
            // The draft takes over the intent's size, which must not be read as a dollar amount
            // and converted again.
            draft.isUSD = false;
            draft.price = parent->price;
            draft.mark = snapshot.mark();
            draft.leverage = parent->leverage;
            draft.reduceOnly = false;
            draft.triggerExecution = TriggerExecution::limit;
            draft.timeInForce = parent->timeInForce;
            draft.protectionSizing = ProtectionSizing::fixed;
            draft.slippagePercent = parent->slippagePercent;
            const OrderIntent entry = OrderPlanner::preview(draft, now);
            batch = ProtectionBatch::bracket(owner, environment_, entry, snapshot.mark(), takeProfit, stopLoss, now);
        }
        const double checked = receiptNow();
        // Fees have to be settled before the risk estimate, since risk() takes the first of them
        // as the entry's fee.
        std::vector<OrderFeeEstimate> fees = snapshot.validate(batch, {checked, checked}, builderFee());
        std::optional<OrderRiskEstimate> estimate = co_await awaitAlive(alive, risk(batch, snapshot, fees));
        if (!current(token)) co_return;
        co_await awaitAlive(alive, readClient_->protectionLimits(batch));
        if (!current(token)) co_return;
        co_await awaitAlive(alive, wallet_.validateConnection(connection));
        if (!current(token)) co_return;
        // Both clocks are read again after the last wait, because slow reads can outlast the
        // snapshot as well as the batch.
        snapshot.validateContext(owner, market, environment_, receiptNow());
        // A batch made at 100 s still passes at 129.9 s; at 130 s its age is 30 and the preview is
        // refused.
        requireFreshBatch(batch, receiptNow());
        // Published in a single step after the last check has passed. The batch is moved from
        // here, so a check added later has to go above this line.
        preview_.set(ProtectionPreview{std::move(batch), connection, std::move(fees), std::move(estimate)});
    } catch (...) {
        if (!*alive || !current(token)) co_return;
        detail_.set(failureText(std::current_exception()));
    }
    if (*alive && current(token)) busy_.set(false);
}

// Takes its arguments by value because a coroutine can outlive the caller's variables; the copies
// live in its own frame.
Task<std::optional<OrderRiskEstimate>> ProtectionService::risk(ProtectionBatch batch, ProtectionAccountSnapshot snapshot,
                                                               std::vector<OrderFeeEstimate> fees) {
    const std::optional<OrderIntent> entry = batch.parent();
    // A batch without an entry has no entry risk to estimate, and the test for empty fees protects
    // the call to front() below.
    if (!entry || fees.empty()) co_return std::nullopt;
    co_return co_await readClient_->protectionRisk(*entry, batch.owner, snapshot.asset, fees.front());
}

// Returns normally when the preview still holds and throws otherwise, so the caller has to catch.
// It does not test the operation token; a caller that depends on the token must do so after
// awaiting this.
Task<void> ProtectionService::validate(ProtectionPreview preview) {
    const auto alive = alive_;
    // Refers to the coroutine's own copy of the preview, so it stays valid across the waits even
    // if the published preview is replaced.
    const ProtectionBatch& batch = preview.batch;
    co_await awaitAlive(alive, wallet_.validateConnection(preview.connection));
    const ProtectionAccountSnapshot snapshot =
        co_await awaitAlive(alive, readClient_->protectionSnapshot(batch.owner, batch.market()));
    const double now = receiptNow();
    const std::vector<OrderFeeEstimate> fees = snapshot.validate(batch, {now, now}, builderFee());
    // Compares the fees the user saw with the current ones leg by leg. The smaller count bounds
    // the index in both lists: with three fees on each side it runs from 0 to 2.
    for (std::size_t i = 0; i < std::min(preview.fees.size(), fees.size()); ++i) preview.fees[i].validate(fees[i]);
    if (preview.risk) {
        // Inside this block `current` is the newly read estimate and hides the member function of
        // that name. Only a preview that carries a risk estimate pays for this extra read.
        if (const auto current = co_await awaitAlive(alive, risk(batch, snapshot, fees))) {
            preview.risk->validateCurrent(*current);
        }
    }
    co_await awaitAlive(alive, readClient_->protectionLimits(batch));
    // Wallet, snapshot and batch age are checked again after the limits read, as each may have
    // gone stale during the waits. Keep these steps last, so that no wait follows the age checks.
    co_await awaitAlive(alive, wallet_.validateConnection(preview.connection));
    snapshot.validateContext(batch.owner, batch.market(), environment_, receiptNow());
    requireFreshBatch(batch, receiptNow());
}

} // namespace veltrane

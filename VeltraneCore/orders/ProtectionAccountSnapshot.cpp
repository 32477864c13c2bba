/*
 * Reads an account's state for one market in a single group of requests and judges a protection
 * batch against it. Reading stamps the clock before and after the requests, builds the snapshot
 * and checks its context before returning it. Validation repeats that check at a later clock
 * reading, then tests the batch's age, its linked parent and each leg, and stops at the first
 * refusal. Fee estimates are made once all legs have passed.
 */
#include "VeltraneCore/orders/ProtectionAccountSnapshot.h"

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/PerpTradingCapacity.h"
#include "VeltraneCore/orders/ProtectionBatch.h"
#include "VeltraneCore/orders/ProtectionReceipt.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/venue/ReceiptClock.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include <cmath>
#include <utility>

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

constexpr const char* contextText = "TP/SL account data changed or expired. Refresh the review.";
constexpr const char* linkedParentText = "The linked parent changed, filled or was canceled. Refresh its children.";
constexpr const char* crossedText = "A TP/SL trigger crossed the current mark. Review the pair again.";
constexpr const char* leverageText = "Set the entry leverage separately before reviewing a one-signature bracket.";

[[noreturn]] void refuse(const char* sentence) { throw OrderValidationError::invalid(sentence); }

// True when the trigger lies strictly on the side of the mark from which the order fires: above it for
// a take-profit that sells or a stop that buys, below it for the other two.
bool firesFromTheRightSide(const OrderIntent& intent, const Decimal& trigger, const Decimal& mark) {
    // The two tests agree for a take-profit that sells (both true) and a stop that buys (both
    // false), and differ for the other two. A take-profit selling at 110 passes with the mark at
    // 100; with the mark at 110 it is refused, since both comparisons are strict.
    const bool fireAbove = (intent.kind == OrderKind::takeProfit) == (intent.side == OrderSide::sell);
    return fireAbove ? mark < trigger : trigger < mark;
}

} // namespace

// The parameters share the members' names, and inside the parentheses each name means the
// parameter. Lower-casing the owner here lets validateContext compare it with a lower-cased
// address.
ProtectionAccountSnapshot::ProtectionAccountSnapshot(std::string_view owner, NetworkEnvironment environment,
                                                     Market market, std::vector<Position> positions,
                                                     std::vector<OpenOrder> orders, ActiveAssetData asset,
                                                     UserFeeRates fees, double startedAt, double receivedAt,
                                                     std::string abstraction)
    : owner(asciiLowercased(owner)),
      environment(environment),
      market(std::move(market)),
      positions(std::move(positions)),
      orders(std::move(orders)),
      asset(std::move(asset)),
      fees(std::move(fees)),
      startedAt(startedAt),
      receivedAt(receivedAt),
      abstraction(std::move(abstraction)) {}

// Returns a copy of the first match; validateContext refuses a second position in the same coin,
// so after that check the answer is unambiguous.
std::optional<Position> ProtectionAccountSnapshot::position() const {
    for (const Position& p : positions) {
        if (p.coin == market.coin) return p;
    }
    return std::nullopt;
}

// The fallback of 0 suits callers that want a plain number; validate reads the mark text itself
// with the strict reader, so unreadable text raises an error there.
double ProtectionAccountSnapshot::mark() const { return parseDouble(asset.markPx).value_or(0); }

void ProtectionAccountSnapshot::validateContext(std::string_view owner, const Market& market,
                                                NetworkEnvironment environment, double now) const {
    if (this->owner != asciiLowercased(owner) || !(this->market == market) || this->environment != environment ||
        (abstraction != "default" && abstraction != "disabled")) {
        refuse(contextText);
    }
    std::size_t inCoin = 0;
    for (const Position& p : positions) {
        if (p.coin == market.coin) ++inCoin;
    }
    if (inCoin > 1) refuse(contextText);
    const bool finite = std::isfinite(startedAt) && std::isfinite(receivedAt) && std::isfinite(now);
    // Age counts from the start of the reads, not their end, because the first answer may be that
    // old. Started at 100 and received at 103, a snapshot passes at 114.9 and is refused at 115. A
    // clock reading earlier than receivedAt is refused as well.
    if (!finite || !(0 <= startedAt && startedAt <= receivedAt && receivedAt <= now && now < startedAt + lifetime)) {
        refuse(contextText);
    }
    asset.validate(owner, market);
}

std::vector<OrderFeeEstimate> ProtectionAccountSnapshot::validate(const ProtectionBatch& batch, Readings now,
                                                                  const std::optional<BuilderFee>& builder) const {
    // batch.market() refuses a batch without legs before anything else is looked at.
    validateContext(batch.owner, batch.market(), batch.environment, now.receipt);
    // The batch's age is measured on the clock its creation time was read from, never against a
    // receipt-clock reading.
    batch.validateFreshness(now.batch);

    // The modification guards look through this list, where children nested in a parent stand as
    // orders of their own.
    const std::vector<OpenOrder> current = ProtectionOrders::flattened(orders);

    if (batch.linkedParent) {
        // As listed, not flattened: a parent that is now only some other order's child has changed.
        std::size_t matches = 0;
        bool unchanged = true;
        for (const OpenOrder& order : orders) {
            if (order.oid != batch.linkedParent->oid) continue;
            ++matches;
            // Any differing field counts as a change, and the order must be listed exactly once:
            // no match and two matches are both refused.
            unchanged = unchanged && order == *batch.linkedParent;
        }
        if (matches != 1 || !unchanged) refuse(linkedParentText);
    }

    const std::optional<Position> held = position();
    for (const ProtectionLeg& leg : batch.legs) {
        const OrderIntent& intent = leg.intent;
        // The guards run for every leg that carries one, before the role decides which further
        // checks apply.
        if (intent.modificationGuard) {
            intent.modificationGuard->validate(current, intent, batch.owner);
        }
        if (intent.positionGuard) {
            intent.validatePosition(held);
        }
        // Take-profit and stop-loss legs end here: the leverage and capacity checks below are for
        // the entry, which opens exposure.
        if (leg.role == ProtectionRole::takeProfit || leg.role == ProtectionRole::stopLoss) {
            const Decimal trigger = ReviewDecimal::parse(intent.trigger);
            const Decimal markPrice = ReviewDecimal::parse(asset.markPx);
            if (!firesFromTheRightSide(intent, trigger, markPrice)) refuse(crossedText);
            continue;
        }
        // The capacity check would also notice another leverage, but with a different sentence and
        // not for a reduce-only order, so this one comes first.
        if (asset.leverage.value != intent.leverage) refuse(leverageText);
        // Built from the leg's own side and limit price, so the checks on market, side and price
        // agree and the order's size is what is really tested.
        const PerpTradingCapacity capacity(asset, batch.owner, batch.market(), intent.side,
                                           PerpTradingCapacity::limitPrice(intent));
        capacity.validate(intent);
    }

    // Changing existing orders is estimated without the builder fee, even when the caller passes
    // one.
    const bool carriesFee = batch.mode != ProtectionBatch::Mode::modify;
    std::vector<OrderFeeEstimate> estimates;
    estimates.reserve(batch.legs.size());
    for (const ProtectionLeg& leg : batch.legs) {
        estimates.push_back(OrderFeeEstimate::estimate(fees, leg.intent, carriesFee ? builder : std::nullopt));
    }
    return estimates;
}

Task<ProtectionAccountSnapshot> ProtectionAccountSnapshot::read(std::shared_ptr<VeltraneAPI> api, std::string owner,
                                                                Market market, Now now) {
    // Taken before any request goes out, so that the snapshot's age covers the time spent reading.
    const double startedAt = now();
    // Failures count as if the reads were awaited one after the other, in this order.
    auto reads = whenAllInOrder([api, owner]() { return api->account(owner); },
                         [api, owner]() { return api->orders(owner); },
                         [api, owner]() { return api->userFees(owner); },
                         [api, owner, market]() { return api->activeAssetData(owner, market); },
                         [api, owner]() {
                             return api->info(JSONValue::Object{{"type", JSONValue("userAbstraction")},
                                                                {"user", JSONValue(owner)}});
                         });
    auto results = co_await std::move(reads);
    // The names must follow the order of the callables above, since the results are matched by
    // place.
    auto& [account, openOrders, fees, asset, mode] = results;
    const auto abstraction = mode.string();
    // Without a readable mode, validateContext could not tell whether the account is one it
    // accepts.
    if (!abstraction) {
        throw APIError::malformed("Account mode is unavailable");
    }
    const double receivedAt = now();

    std::vector<Position> positions;
    // Keeps each position and drops the wrapper around it; the order stays that of the account
    // reply.
    positions.reserve(account.assetPositions.size());
    for (auto& entry : account.assetPositions) positions.push_back(std::move(entry.position));
    ProtectionAccountSnapshot snapshot(owner, api->environment(), market, std::move(positions), std::move(openOrders),
                                       std::move(asset), std::move(fees), startedAt, receivedAt,
                                       std::string(*abstraction));
    // The clock is read again, so reads that took 15 seconds or longer end in a refusal here and
    // no expired snapshot is returned.
    snapshot.validateContext(owner, market, api->environment(), now());
    co_return snapshot;
}

Task<ProtectionAccountSnapshot> ProtectionAccountSnapshot::read(std::shared_ptr<VeltraneAPI> api, std::string owner,
                                                                Market market) {
    // Passes the clock function itself, not a reading, because the reading overload calls it three
    // times.
    return read(std::move(api), std::move(owner), std::move(market), &ReceiptClock::now);
}

} // namespace veltrane

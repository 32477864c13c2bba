/*
 * Builds the three kinds of take-profit and stop-loss batch from a position, a reviewed entry or a
 * resting pair. Each builder first checks that its source qualifies, then fills LegInputs per leg
 * and lets legIntent turn them into a planned intent. makeLegs pairs the intents with roles by
 * position, so the order in which a builder pushes them decides which role each gets. makeBatch
 * comes last, so a refusal on the way leaves no partial batch behind.
 */
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/orders/ProtectionBatch.h"
#include "VeltraneCore/orders/ProtectionReceipt.h"

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/UUIDText.h"

#include <algorithm>
#include <climits>
#include <set>

namespace veltrane {

namespace {

[[noreturn]] void refuse(const char* sentence) { throw OrderValidationError::invalid(sentence); }

constexpr const char* kOpeningOrderText = "Attach TP/SL to a new opening market or limit order.";
constexpr const char* kBracketText = "TP and SL must also bracket the reviewed entry price.";
constexpr const char* kSelectionText = "Select one original TP and one original SL.";
constexpr const char* kPairText = "The selected orders must be a matching reduce-only TP/SL pair.";
constexpr const char* kPositionOwnershipText = "Select explicit position protection, or manage children from their parent.";
constexpr const char* kParentOwnershipText = "The parent no longer owns the selected TP/SL children.";
constexpr const char* kLinkedSizeText = "Linked TP/SL quantities no longer match.";

// What differs between the take-profit and stop-loss legs of the three modes.
struct LegInputs {
    OrderSide side = OrderSide::sell;
    OrderKind kind = OrderKind::takeProfit;
    std::string size;
    std::int64_t leverage = 1;
    TriggerExecution execution = TriggerExecution::market;
    ProtectionSizing sizing = ProtectionSizing::fixed;
    // Set when the leg is tied to a position; a bracket's legs leave both guards empty.
    std::optional<PositionIntentGuard> positionGuard;
    std::optional<OrderModificationGuard> modificationGuard;
};

// Every protection leg is what the planner's preview makes of it, with all of the preview's checks (a
// stop-loss whose limit would rest on the wrong side of its trigger among them).
OrderIntent legIntent(const Market& market, LegInputs inputs, const ProtectionTrigger& definition, double mark,
                      double now) {
    OrderDraft draft;
    draft.market = market;
    draft.side = inputs.side;
    draft.kind = inputs.kind;
    draft.size = std::move(inputs.size);
    // The sizes come from a position draft, the entry or an original order, never from a dollar
    // amount the user typed.
    draft.isUSD = false;
    draft.price = definition.limit;
    draft.trigger = definition.trigger;
    draft.mark = mark;
    // Out-of-range leverage stays out of range, so the preview's leverage rule refuses it.
    draft.leverage = static_cast<int>(std::clamp<std::int64_t>(inputs.leverage, 0, INT_MAX));
    // A protection leg may only shrink a position; without this flag a late trigger could open one
    // on the other side.
    draft.reduceOnly = true;
    // Taken from the inputs and not from the definition, because a modification keeps the
    // original's execution whatever the new definition says.
    draft.triggerExecution = inputs.execution;
    draft.timeInForce = TimeInForce::gtc;
    draft.positionGuard = std::move(inputs.positionGuard);
    draft.modificationGuard = std::move(inputs.modificationGuard);
    draft.protectionSizing = inputs.sizing;
    draft.slippagePercent = "0.5";
    return OrderPlanner::preview(draft, now);
}

// Pairs intents with roles by position, each leg with a client order id of its own.
std::vector<ProtectionLeg> makeLegs(std::vector<OrderIntent> intents, const std::vector<ProtectionRole>& roles) {
    std::vector<ProtectionLeg> legs;
    // The shorter list sets the count, so neither index can run past its end. The builders pass
    // lists of equal length, since a surplus intent would be dropped silently.
    const std::size_t count = std::min(intents.size(), roles.size());
    legs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        legs.push_back(ProtectionLeg{roles[i], std::move(intents[i]), makeProtectionClientID()});
    }
    return legs;
}

ProtectionBatch makeBatch(std::string_view owner, NetworkEnvironment environment, ProtectionBatch::Mode mode,
                          std::vector<ProtectionLeg> legs, std::optional<OpenOrder> linkedParent, double createdAt) {
    ProtectionBatch batch;
    // The id is random, so two batches built from the same inputs still compare unequal.
    batch.id = randomUUID();
    batch.owner = asciiLowercased(owner);
    batch.environment = environment;
    batch.mode = mode;
    batch.legs = std::move(legs);
    batch.linkedParent = std::move(linkedParent);
    batch.createdAt = createdAt;
    return batch;
}

OrderSide opposite(OrderSide side) { return side == OrderSide::buy ? OrderSide::sell : OrderSide::buy; }

// A child's trigger must lie beyond the entry's reference price in the direction it protects.
void checkBrackets(const OrderIntent& parent, const OrderIntent& leg) {
    // Both prices are compared as decimals, since comparing the texts would put "95" above "100".
    const Decimal reference = ReviewDecimal::parse(std::string_view(parent.referencePrice));
    const Decimal trigger = ReviewDecimal::parse(leg.trigger ? std::optional<std::string_view>(*leg.trigger) : std::nullopt);
    // Above the entry: a buy's take-profit, a sell's stop-loss.
    const bool above = (leg.kind == OrderKind::takeProfit) == (parent.side == OrderSide::buy);
    // Both comparisons are strict, so a trigger equal to the reference is refused. For a buy with
    // reference 100, a take-profit at 110 and a stop at 95 pass; for a sell the same two prices
    // fail and must swap places.
    if (above ? !(trigger > reference) : !(trigger < reference)) refuse(kBracketText);
}

} // namespace

ProtectionBatch ProtectionBatch::position(std::string_view owner, NetworkEnvironment environment,
                                          const Position& position, const Market& market, double mark,
                                          const ProtectionTrigger& takeProfit, const ProtectionTrigger& stopLoss,
                                          double now) {
    validateMarket(owner, market);
    // One draft serves both legs, which therefore share side, size, leverage and guard. The kind
    // given here doesn't limit it, because the loop sets each leg's own kind.
    const PositionOrderDraft draft =
        PositionOrderDraft::prepare(position, market, PositionIntentPurpose::protect, Decimal(1), OrderKind::takeProfit);

    std::vector<OrderIntent> intents;
    // Take-profit comes first to match the role list passed to makeLegs below; changing one order
    // without the other would label the legs wrongly.
    for (const auto& [kind, definition] : {std::pair{OrderKind::takeProfit, &takeProfit}, std::pair{OrderKind::stop, &stopLoss}}) {
        LegInputs inputs;
        inputs.side = draft.side;
        inputs.kind = kind;
        inputs.size = draft.size;
        inputs.leverage = draft.leverage;
        inputs.execution = definition->execution;
        inputs.sizing = ProtectionSizing::entirePosition;
        inputs.positionGuard = draft.guardValue;
        intents.push_back(legIntent(market, std::move(inputs), *definition, mark, now));
    }
    return makeBatch(owner, environment, Mode::position,
                     makeLegs(std::move(intents), {ProtectionRole::takeProfit, ProtectionRole::stopLoss}), std::nullopt,
                     now);
}

ProtectionBatch ProtectionBatch::bracket(std::string_view owner, NetworkEnvironment environment,
                                         const OrderIntent& parent, double mark, const ProtectionTrigger& takeProfit,
                                         const ProtectionTrigger& stopLoss, double now) {
    validateMarket(owner, parent.market);
    // A stale entry is refused before its size and reference price are used for the children.
    parent.validateFreshness(now);
    if (parent.kind != OrderKind::market && parent.kind != OrderKind::limit) refuse(kOpeningOrderText);
    // An order that reduces, is tied to a position or replaces another one opens nothing new, so
    // it can't act as the entry.
    if (parent.reduceOnly || parent.positionGuard || parent.modificationGuard) refuse(kOpeningOrderText);

    // The entry goes in unchanged and first, which gives it the entry role and lets market() and
    // parent() find it at the front.
    std::vector<OrderIntent> intents{parent};
    for (const auto& [kind, definition] : {std::pair{OrderKind::takeProfit, &takeProfit}, std::pair{OrderKind::stop, &stopLoss}}) {
        LegInputs inputs;
        inputs.side = opposite(parent.side);
        inputs.kind = kind;
        // The children take the entry's full size as a fixed amount, so an entry of 2 gets a
        // take-profit of 2 and a stop of 2.
        inputs.size = parent.size;
        inputs.leverage = parent.leverage;
        inputs.execution = definition->execution;
        inputs.sizing = ProtectionSizing::fixed;
        OrderIntent leg = legIntent(parent.market, std::move(inputs), *definition, mark, now);
        // This comes on top of the preview, which works from the mark. With a buy's reference at
        // 95 and the mark at 100, a stop at 97 lies below the mark but not below 95, so it is
        // refused here.
        checkBrackets(parent, leg);
        intents.push_back(std::move(leg));
    }
    // The batch inherits the entry's creation time, so attaching protection doesn't extend the
    // review. An entry created at 100 and bracketed at 120 expires at 130, not at 150.
    return makeBatch(owner, environment, Mode::bracket,
                     makeLegs(std::move(intents),
                              {ProtectionRole::entry, ProtectionRole::takeProfit, ProtectionRole::stopLoss}),
                     std::nullopt, parent.createdAt);
}

ProtectionBatch ProtectionBatch::modification(std::string_view owner, NetworkEnvironment environment,
                                              const Market& market, const std::optional<Position>& position,
                                              const std::vector<OpenOrder>& originals,
                                              const std::optional<OpenOrder>& linkedParent, double mark,
                                              const ProtectionTrigger& takeProfit, const ProtectionTrigger& stopLoss,
                                              double now) {
    validateMarket(owner, market);
    // The count is tested first, so both elements exist when their ids are compared. Equal ids
    // mean one order was selected twice.
    if (originals.size() != 2 || originals[0].oid == originals[1].oid) refuse(kSelectionText);
    const OpenOrder& tpOriginal = originals[0];
    const OpenOrder& slOriginal = originals[1];

    // The guards come before the pair check because that check reads each original's kind from
    // them.
    const OrderModificationGuard tpGuard(owner, tpOriginal, market);
    const OrderModificationGuard slGuard(owner, slOriginal, market);

    // Position in the list matters: a stop-loss given first is refused even if the two orders
    // would otherwise match. The reduce-only flags must be exactly true.
    if (tpGuard.kind() != OrderKind::takeProfit || slGuard.kind() != OrderKind::stop ||
        tpOriginal.side != slOriginal.side ||
        tpOriginal.isEntirePositionProtection() != slOriginal.isEntirePositionProtection() ||
        tpOriginal.reduceOnly != true || slOriginal.reduceOnly != true) {
        refuse(kPairText);
    }

    if (!linkedParent) {
        // Without a parent, both orders must be marked as position protection; children of an
        // entry have to be changed through that entry.
        if (tpOriginal.isPositionTpsl != true || slOriginal.isPositionTpsl != true) refuse(kPositionOwnershipText);
    } else {
        const std::vector<OpenOrder> children = ProtectionOrders::children(*linkedParent);
        // A set makes the comparison independent of the children's order, and a repeated id
        // collapses to one entry, which can't equal the set of two selected ids.
        const std::set<std::int64_t> childIDs = [&] {
            std::set<std::int64_t> ids;
            for (const OpenOrder& child : children) ids.insert(child.oid);
            return ids;
        }();
        const auto ownedChild = [&](const OpenOrder& original) {
            // The whole order is compared, not just its id, so a child whose size or price has
            // changed since it was selected no longer counts as owned.
            return original.isPositionTpsl == false &&
                   std::find(children.begin(), children.end(), original) != children.end();
        };
        // Children close what the parent opens, so they must be on the other side. Testing the
        // take-profit is enough, as both originals were found to share one side above.
        if (linkedParent->coin != market.coin || children.size() != 2 ||
            childIDs != std::set<std::int64_t>{tpOriginal.oid, slOriginal.oid} || !ownedChild(tpOriginal) ||
            !ownedChild(slOriginal) || linkedParent->side == tpOriginal.side) {
            refuse(kParentOwnershipText);
        }
    }

    std::vector<OrderIntent> intents;
    // Each guard travels with its own definition, so the new take-profit prices can't reach the
    // stop-loss order.
    for (const auto& [guard, definition] : {std::pair{&tpGuard, &takeProfit}, std::pair{&slGuard, &stopLoss}}) {
        const OpenOrder& original = guard->original();
        const std::optional<PositionOrderDraft> draft = guard->positionDraft(position);
        LegInputs inputs;
        // "B" means buy, and any other text is taken as sell.
        inputs.side = original.side == "B" ? OrderSide::buy : OrderSide::sell;
        // The original's kind and execution: only the prices change in a modification.
        inputs.kind = guard->kind();
        inputs.execution = guard->triggerExecution();
        // A draft made from the position takes precedence; without one the leg keeps the size of
        // the resting order.
        inputs.size = draft ? draft->size : original.sz;
        // Without a position there is no leverage to carry over, so the leg is planned at 1.
        inputs.leverage = position ? position->leverage.value : 1;
        inputs.sizing = original.isEntirePositionProtection() ? ProtectionSizing::entirePosition : ProtectionSizing::fixed;
        if (draft) inputs.positionGuard = draft->guardValue;
        // This guard makes the leg a replacement: originalOID() reads the old order's id from it.
        inputs.modificationGuard = *guard;
        intents.push_back(legIntent(market, std::move(inputs), *definition, mark, now));
    }

    // Checked on the planned sizes, since a draft may have replaced an original's size, and as
    // numbers instead of text. The loop above pushed exactly two intents, so both indexes exist.
    if (linkedParent && ReviewDecimal::parse(std::string_view(intents[0].size)) !=
                            ReviewDecimal::parse(std::string_view(intents[1].size))) {
        refuse(kLinkedSizeText);
    }
    // The parent is kept with the batch, and validity starts now because the new prices were
    // planned just now.
    return makeBatch(owner, environment, Mode::modify,
                     makeLegs(std::move(intents), {ProtectionRole::takeProfit, ProtectionRole::stopLoss}), linkedParent,
                     now);
}

} // namespace veltrane

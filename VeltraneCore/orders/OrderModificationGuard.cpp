/*
 * Decides whether an open order may be modified, keeps the accepted original beside its market and
 * account, and later holds new intents against it. Construction runs kindFor and stores the
 * result. validateDraft compares an intent with that stored original, and validate repeats this
 * before comparing the original with a fresh list of open orders. For whole-position protection,
 * positionDraft prepares a draft from the current position.
 * OrderIntent::validateModificationTarget enters from the intent's side and ties guard, order id
 * and address together. Refusals made here are thrown as OrderValidationError, except in kindFor,
 * which returns nothing.
 */
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderIntent.h"

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

namespace veltrane {

namespace {

[[noreturn]] void refuse(const char* sentence) { throw OrderValidationError::invalid(sentence); }

bool isPositive(const std::optional<Decimal>& value) { return value && value->sign() > 0; }

bool isTriggerOrderType(const std::string& type) {
    return type == "Stop Market" || type == "Stop Limit" || type == "Take Profit Market" || type == "Take Profit Limit";
}

// The venue writes a buy as "B"; anything else is taken as a sell.
OrderSide sideOf(const OpenOrder& order) { return order.side == "B" ? OrderSide::buy : OrderSide::sell; }

// Compares numbers, not texts, so "1.50" and "1.5" count as equal.
bool numericallyEqual(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Unreadable (or absent) values raise the strict reader's own error here, never a quiet mismatch.
    const std::optional<std::string_view> aText = a ? std::optional<std::string_view>(*a) : std::nullopt;
    const std::optional<std::string_view> bText = b ? std::optional<std::string_view>(*b) : std::nullopt;
    return ReviewDecimal::parse(aText) == ReviewDecimal::parse(bText);
}

constexpr const char* cannotModifyText =
    "This order cannot be modified. Refresh its details; incomplete or linked protection requires its own "
    "management flow.";
constexpr const char* preserveText =
    "A modification must preserve the original market, side, order kind, reduce-only and quantity mode. Choose "
    "New order for a different trade.";
constexpr const char* changedText =
    "The original order changed or is no longer open. Refresh orders and prepare a new modification.";

} // namespace

// Judges the stored original and its fresh copy by the same rules. An ineligible order gives
// nothing instead of an exception, since the constructor and validate refuse it with different
// sentences.
std::optional<OrderKind> OrderModificationGuard::kindFor(const OpenOrder& order) {
    if (order.oid < 0 || order.timestamp < 0) return std::nullopt;
    // sideOf reads anything but "B" as a sell; after this check, "A" is the one other value it can
    // meet in an accepted order.
    if (order.side != "A" && order.side != "B") return std::nullopt;
    // Tests presence, not value: an order reported as not reduce-only passes, while one without
    // the member is refused, because validateDraft needs a value to compare.
    if (!order.reduceOnly) return std::nullopt;
    if (order.children && !order.children->empty()) return std::nullopt;
    const bool entirePosition = order.isEntirePositionProtection();
    const std::optional<Decimal> size = ReviewDecimal::parseIfValid(order.sz);
    // The size must be readable in both cases, but whole-position protection may have a size of
    // zero.
    if (!size || (!entirePosition && !(size->sign() > 0))) return std::nullopt;
    // A position TP/SL is linked to the position; only the whole-position form with its (empty) list of
    // children is complete enough to modify.
    if (order.isPositionTpsl == true && (!entirePosition || !order.children)) return std::nullopt;
    if (!isPositive(ReviewDecimal::parseIfValid(order.limitPx))) return std::nullopt;
    if (!order.orderType) return std::nullopt;
    const std::string& type = *order.orderType;
    if (type == "Limit") {
        // An absent flag counts as no trigger here, whereas the trigger types below need it to be
        // explicitly true.
        if (order.isTrigger == true) return std::nullopt;
        if (!order.tif || *order.tif == "Gtc" || *order.tif == "Ioc" || *order.tif == "Alo") return OrderKind::limit;
        return std::nullopt;
    }
    if (isTriggerOrderType(type)) {
        if (order.isTrigger != true) return std::nullopt;
        if (!order.isPositionTpsl) return std::nullopt;
        if (*order.isPositionTpsl && !entirePosition) return std::nullopt;
        if (!isPositive(ReviewDecimal::parseIfValid(order.triggerPx))) return std::nullopt;
        // Four type names reach this line, so the prefix decides: "Stop Limit" is a stop, "Take
        // Profit Market" a take-profit.
        return type.starts_with("Stop") ? OrderKind::stop : OrderKind::takeProfit;
    }
    return std::nullopt;
}

OrderModificationGuard::OrderModificationGuard(std::string_view address, OpenOrder order, Market market) {
    if (!Address::isValid(address) || order.coin != market.coin) {
        refuse(cannotModifyText);
    }
    const std::optional<OrderKind> kind = kindFor(order);
    if (!kind) {
        refuse(cannotModifyText);
    }
    if (market.kind == Market::Kind::spot && *kind != OrderKind::limit) {
        refuse(cannotModifyText);
    }
    // Same id ceiling and colon test as isValidatorPerp in the planner, so an original whose
    // whole-position draft the planner would refuse is stopped at construction.
    if (order.isEntirePositionProtection() &&
        (market.assetID > 9999 || market.coin.find(':') != std::string::npos)) {
        refuse(cannotModifyText);
    }
    address_ = asciiLowercased(address);
    kind_ = *kind;
    // Has to be read before the order is moved away below. A plain "Limit" order gets limit
    // execution, "Stop Market" gets market.
    triggerExecution_ = order.orderType && order.orderType->ends_with("Market") ? TriggerExecution::market
                                                                                 : TriggerExecution::limit;
    original_ = std::move(order);
    market_ = std::move(market);
}

ProtectionSizing OrderModificationGuard::protectionSizing() const {
    return original_.isEntirePositionProtection() ? ProtectionSizing::entirePosition : ProtectionSizing::fixed;
}

// Size, price, trigger and time in force are left out of the comparison, so these may differ from
// the original. Whole-position protection must also carry a position guard with the protect
// purpose.
void OrderModificationGuard::validateDraft(const OrderIntent& intent) const {
    const bool keeps = intent.market == market_ && intent.kind == kind_ && intent.side == sideOf(original_) &&
                       original_.reduceOnly && *original_.reduceOnly == intent.reduceOnly &&
                       intent.protectionSizing == protectionSizing() &&
                       (!original_.isEntirePositionProtection() ||
                        (intent.positionGuard && intent.positionGuard->purpose == PositionIntentPurpose::protect));
    if (!keeps) {
        refuse(preserveText);
    }
}

void OrderModificationGuard::validate(const std::vector<OpenOrder>& currentOrders, const OrderIntent& intent,
                                      std::string_view address) const {
    validateDraft(intent);
    const OpenOrder* current = nullptr;
    // Matches are counted over the whole list: none means the order is gone, two would leave it
    // unclear which to compare. Past the check below, exactly one was found and the pointer is
    // set.
    std::size_t matches = 0;
    for (const OpenOrder& order : currentOrders) {
        if (order.oid == original_.oid) {
            current = &order;
            ++matches;
        }
    }
    if (address_ != asciiLowercased(address) || matches != 1) {
        refuse(changedText);
    }
    const OpenOrder& now = *current;
    // kindFor gives nothing for an order that has become ineligible; that differs from the stored
    // kind, so the order is refused as changed.
    if (kindFor(now) != kind_ || now.coin != original_.coin || now.side != original_.side ||
        now.timestamp != original_.timestamp || now.reduceOnly != original_.reduceOnly ||
        now.orderType != original_.orderType) {
        refuse(changedText);
    }
    // The venue may add these members later; only a value the original had must stay the same.
    if ((original_.isPositionTpsl && now.isPositionTpsl != original_.isPositionTpsl) ||
        (original_.tif && now.tif != original_.tif)) {
        refuse(changedText);
    }
    bool same = numericallyEqual(now.sz, original_.sz) && numericallyEqual(now.limitPx, original_.limitPx);
    // A plain limit order may have no trigger price, and comparing absent values would throw, so
    // the trigger is compared for conditional kinds alone.
    if (same && isConditional(kind_)) {
        same = numericallyEqual(now.triggerPx, original_.triggerPx);
    }
    if (!same) {
        refuse(changedText);
    }
}

std::optional<PositionOrderDraft> OrderModificationGuard::positionDraft(const std::optional<Position>& current) const {
    if (!original_.isEntirePositionProtection()) {
        return std::nullopt;
    }
    if (!current || current->coin != market_.coin) {
        refuse("Refresh the current position before modifying entire-position protection.");
    }
    PositionOrderDraft draft =
        PositionOrderDraft::prepare(*current, market_, PositionIntentPurpose::protect, Decimal(1), kind_);
    // The draft is prepared from the position as it stands now, so a position that has flipped
    // since the original was placed shows up as a differing side.
    if (draft.side != sideOf(original_)) {
        refuse("The protection no longer matches the current position direction.");
    }
    return draft;
}

void OrderIntent::validateModificationTarget(std::optional<std::uint64_t> oid, std::string_view address) const {
    if (!oid) {
        // Guard and order id must come together: a guard without an id is refused here, an id
        // without a guard further down. With neither, this is a new order and there is nothing to
        // check.
        if (modificationGuard) {
            refuse("The modification target or account changed. Prepare the order again.");
        }
        return;
    }
    if (!modificationGuard || modificationGuard->oid() != *oid ||
        modificationGuard->address() != asciiLowercased(address)) {
        refuse("The modification target or account changed. Prepare the order again.");
    }
    modificationGuard->validateDraft(*this);
}

} // namespace veltrane

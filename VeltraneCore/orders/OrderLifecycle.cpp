/*
 * Maps venue status words to order states and converts those states to and from their stored JSON
 * form. One table drives the mapping, and a word without a row survives as unrecognized. Writing
 * and reading share rawValue for the case name and carriesText for the payload shape, so a change
 * to either also affects values already stored.
 */
#include "VeltraneCore/orders/OrderLifecycle.h"

#include "VeltraneCore/support/JSONFields.h"

#include <array>
#include <optional>
#include <utility>

namespace veltrane {

namespace {

// One table entry; its views point at string literals, so they stay valid for the whole run. The
// array's declared size has to follow the rows: too many do not compile, while too few leave blank
// rows whose empty status would match an empty word and yield open.
struct StatusRow {
    std::string_view status;
    OrderLifecycle::Kind kind;
    std::string_view text;
};

// The venue's status words. The scheduled cancel ends in "Cancel", not "Canceled", and four different
// open-interest refusals read the same to the user.
constexpr std::array<StatusRow, 29> kStatusTable{{
    {"open", OrderLifecycle::Kind::open, ""},
    {"filled", OrderLifecycle::Kind::filled, ""},
    {"triggered", OrderLifecycle::Kind::triggered, ""},
    {"canceled", OrderLifecycle::Kind::canceled, "Canceled by user"},
    {"marginCanceled", OrderLifecycle::Kind::canceled, "Insufficient margin to fill"},
    {"vaultWithdrawalCanceled", OrderLifecycle::Kind::canceled, "Vault withdrawal"},
    {"openInterestCapCanceled", OrderLifecycle::Kind::canceled, "Open interest cap"},
    {"selfTradeCanceled", OrderLifecycle::Kind::canceled, "Self-trade prevention"},
    {"reduceOnlyCanceled", OrderLifecycle::Kind::canceled, "Order no longer reduces the position"},
    {"siblingFilledCanceled", OrderLifecycle::Kind::canceled, "Other TP/SL order filled"},
    {"delistedCanceled", OrderLifecycle::Kind::canceled, "Asset delisted"},
    {"liquidatedCanceled", OrderLifecycle::Kind::canceled, "Account liquidated"},
    {"scheduledCancel", OrderLifecycle::Kind::canceled, "Scheduled cancellation deadline"},
    {"rejected", OrderLifecycle::Kind::rejected, "Placement rejected"},
    {"tickRejected", OrderLifecycle::Kind::rejected, "Invalid price tick"},
    {"minTradeNtlRejected", OrderLifecycle::Kind::rejected, "Order value below minimum"},
    {"perpMarginRejected", OrderLifecycle::Kind::rejected, "Insufficient margin"},
    {"reduceOnlyRejected", OrderLifecycle::Kind::rejected, "Reduce-only restriction"},
    {"badAloPxRejected", OrderLifecycle::Kind::rejected, "Post-only order would match immediately"},
    {"iocCancelRejected", OrderLifecycle::Kind::rejected, "IOC order could not match"},
    {"badTriggerPxRejected", OrderLifecycle::Kind::rejected, "Invalid trigger price"},
    {"marketOrderNoLiquidityRejected", OrderLifecycle::Kind::rejected, "No market liquidity"},
    {"positionIncreaseAtOpenInterestCapRejected", OrderLifecycle::Kind::rejected, "Open interest cap"},
    {"positionFlipAtOpenInterestCapRejected", OrderLifecycle::Kind::rejected, "Open interest cap"},
    {"tooAggressiveAtOpenInterestCapRejected", OrderLifecycle::Kind::rejected, "Open interest cap"},
    {"openInterestIncreaseRejected", OrderLifecycle::Kind::rejected, "Open interest cap"},
    {"insufficientSpotBalanceRejected", OrderLifecycle::Kind::rejected, "Insufficient spot balance"},
    {"oracleRejected", OrderLifecycle::Kind::rejected, "Price too far from oracle"},
    {"perpMaxPositionRejected", OrderLifecycle::Kind::rejected, "Position exceeds margin tier limit"},
}};

// The names fromJSON looks for come from this list, so a new kind has to be added here as well as
// in rawValue before it can be read back.
constexpr std::array<OrderLifecycle::Kind, 6> kAllKinds{
    OrderLifecycle::Kind::open,     OrderLifecycle::Kind::filled,   OrderLifecycle::Kind::triggered,
    OrderLifecycle::Kind::canceled, OrderLifecycle::Kind::rejected, OrderLifecycle::Kind::unrecognized};

// Decides both whether toJSON writes "_0" and whether fromJSON demands it. If a kind moved from
// one group to the other, its text would be dropped or older stored values would fail to read.
bool carriesText(OrderLifecycle::Kind kind) {
    return kind == OrderLifecycle::Kind::canceled || kind == OrderLifecycle::Kind::rejected ||
           kind == OrderLifecycle::Kind::unrecognized;
}

} // namespace

// These names are keys in persisted data, so renaming one makes existing values unreadable. The
// return after the switch covers a value outside the enumerators.
std::string_view rawValue(OrderLifecycle::Kind kind) {
    switch (kind) {
    case OrderLifecycle::Kind::open: return "open";
    case OrderLifecycle::Kind::filled: return "filled";
    case OrderLifecycle::Kind::triggered: return "triggered";
    case OrderLifecycle::Kind::canceled: return "canceled";
    case OrderLifecycle::Kind::rejected: return "rejected";
    case OrderLifecycle::Kind::unrecognized: return "unrecognized";
    }
    return "unrecognized";
}

OrderLifecycle OrderLifecycle::fromVenueStatus(std::string_view status) {
    for (const StatusRow& row : kStatusTable) {
        // "tickRejected" becomes rejected with "Invalid price tick"; "Filled" matches no row and
        // leaves the loop.
        if (row.status == status) return OrderLifecycle(row.kind, std::string(row.text));
    }
    return unrecognized(std::string(status));
}

JSONValue OrderLifecycle::toJSON() const {
    // A canceled order is stored as {"canceled": {"_0": "Asset delisted"}}, an open one as
    // {"open": {}}.
    JSONValue payload = carriesText(kind_) ? JSONValue(JSONValue::Object{{"_0", JSONValue(text_)}})
                                           : JSONValue(JSONValue::Object{});
    return JSONValue(JSONValue::Object{{std::string(rawValue(kind_)), std::move(payload)}});
}

OrderLifecycle OrderLifecycle::fromJSON(const JSONValue& value) {
    const std::optional<Kind> found = json::singleCase(value, "an order lifecycle", kAllKinds);

    const JSONValue& payload = value[rawValue(*found)];
    // Checked for the cases without text too, so {"open": 3} is refused.
    json::requireObject(payload, rawValue(*found));
    // A stray "_0" under a case without text is ignored and the text stays empty, which keeps
    // equality between a stored and a fresh value intact.
    return OrderLifecycle(*found, carriesText(*found) ? json::requireString(payload, "_0") : std::string());
}

} // namespace veltrane

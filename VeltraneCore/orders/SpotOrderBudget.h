#pragma once

// How much of a token a spot order may spend, read from the venue's spot balance reply
// ("spotClearinghouseState"): the token's total less what open orders hold, capped by what stays free
// after the unified account's maintenance margin. A buy spends the quote token, a sell the base token.
// validateSpotBudget gathers those balances (and the account mode and, for a modification, the order it
// replaces) just before an order is judged, through the venue client or reads given in its place.

#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct OrderIntent;
class VeltraneAPI;

struct SpotOrderBudget {
    SpotOrderBudget() = delete;

    // The free amount of a token: total less hold of its one balance entry (0 when the account holds
    // none), capped by its amount after maintenance margin when the reply lists one. Refusals are
    // OrderValidationError; the strict decimal reader's error passes on.
    static Decimal available(std::int64_t token, const JSONValue& balances);

    // Checks that a spot intent fits in the free amount of the token it spends; a modification gets
    // back what the order it replaces holds, up to the token's hold. Perpetual intents pass. The
    // account mode is the venue's abstraction text: "default", "disabled" or "unifiedAccount" (which
    // requires the amounts after maintenance margin).
    static void validate(const OrderIntent& intent, const JSONValue& balances, const std::optional<OpenOrder>& replacing,
                         std::string_view accountMode);

    // The size text (normalised to the market's size decimals) that spends a whole percentage of the
    // free balance at the price bound.
    static std::string percentageSize(const Market& market, OrderSide side, const JSONValue& balances,
                                      std::string_view priceBound, std::int64_t percentage);

    // The token's amount after maintenance margin (0 when negative), or nothing when the reply does
    // not say; with `required` a missing amount is refused instead.
    static std::optional<Decimal> maintenanceAvailable(std::int64_t token, const JSONValue& balances, bool required);
};

// The venue reads of the spot budget check, named after the venue client's operations that make them.
// Whoever runs the check (the order review, the execution service) passes the venue client's own
// reads, or reads of its own that end up there.
struct SpotBudgetReads {
    // The "spotClearinghouseState" reply of an address, unread.
    std::function<Task<JSONValue>(std::string address)> spotBalances;
    // The venue's reply to one info request body (here {"type": "userAbstraction", "user": address}).
    std::function<Task<JSONValue>(JSONValue::Object request)> info;
    // The open orders of an address ("frontendOpenOrders").
    std::function<Task<std::vector<OpenOrder>>(std::string address)> orders;

    // The venue client's operations of the same names.
    static SpotBudgetReads of(std::shared_ptr<VeltraneAPI> api);
};

// Checks a spot intent against the account's balances read now. The spot balances and the account's
// abstraction mode are read side by side; a failed balances read cancels the mode read, waits for it to
// end and is the call's error, otherwise a failed mode read is. A mode reply that is not a JSON string
// is the catalog's word for "unknown". A modification (`modifyOID`) then reads the open orders and gives
// back what the order it replaces holds; when that order is no longer open (ids below zero never match)
// the call fails with "The order being modified is no longer open". Read errors pass on unchanged.
Task<void> validateSpotBudget(SpotBudgetReads reads, OrderIntent intent, std::string address,
                              std::optional<std::uint64_t> modifyOID);
// The same through the venue client.
Task<void> validateSpotBudget(std::shared_ptr<VeltraneAPI> api, OrderIntent intent, std::string address,
                              std::optional<std::uint64_t> modifyOID);

} // namespace veltrane

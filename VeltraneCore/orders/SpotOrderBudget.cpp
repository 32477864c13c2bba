/*
 * Checks that an account can pay for a spot order before it is sent, and turns a percentage of the
 * free balance into an order size. The coroutine fetches the balances and the account mode, adds
 * the open orders when an order is being modified, and hands them to the validation, which does no
 * reading of its own. A buy is measured in the quote token and a sell in the base token. The free
 * amount is the total less the hold, capped by the balance left after maintenance margin when the
 * account reports one. A failed check throws with a sentence that says why.
 */
#include "VeltraneCore/orders/SpotOrderBudget.h"

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/OrderReviewService.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

// Being [[noreturn]], this lets the code after a check rely on the condition without an else
// branch.
[[noreturn]] void refuse(std::string sentence) { throw OrderValidationError::invalid(std::move(sentence)); }

constexpr const char* maintenanceUnavailable =
    "Available balance after maintenance margin is unavailable. Refresh and retry.";

// Returns a reference to one of its arguments, so the result has to be copied before a temporary
// passed in goes away.
const Decimal& smaller(const Decimal& a, const Decimal& b) { return b < a ? b : a; }

// The balance entries of a token; non-objects and entries without an integer token are skipped.
std::vector<const JSONValue*> balanceEntries(std::int64_t token, const JSONValue& balances) {
    // The pointers lead into balances and hold only while it lives. Callers must know that the
    // "balances" member is an array; available() checks that, and validate calls it before
    // returnedByReplacedOrder.
    std::vector<const JSONValue*> matches;
    for (const JSONValue& entry : balances["balances"].array()) {
        if (entry.kind() == JSONValue::Kind::object && json::integerValue(entry["token"]) == token) {
            matches.push_back(&entry);
        }
    }
    return matches;
}

// Any other word is refused by validate, so a new account mode stays blocked until it is listed
// here.
bool isSpotMode(std::string_view mode) { return mode == "default" || mode == "disabled" || mode == "unifiedAccount"; }

// What the resting order being replaced holds of the spent token and gives back when it is replaced.
Decimal returnedByReplacedOrder(const OrderIntent& intent, const OpenOrder& order, std::int64_t token,
                                const JSONValue& balances) {
    // The listed order must still be a limit order for the same coin, with a known side; otherwise
    // the amount worked out below would not describe what it holds.
    if (order.coin != intent.market.coin || order.orderType != "Limit" || order.oid < 0 ||
        (order.side != "A" && order.side != "B")) {
        refuse("The order being modified changed. Create a new preview.");
    }
    const bool buy = intent.side == OrderSide::buy;
    // An order on the opposite side holds the other token, so replacing it frees nothing of the
    // token this order spends.
    if (order.side != (buy ? "B" : "A")) {
        return Decimal(0);
    }
    const Decimal size = ReviewDecimal::parse(order.sz);
    const Decimal price = ReviewDecimal::parse(order.limitPx);
    if (!(size > 0) || !(price > 0)) {
        refuse("Invalid existing order amount");
    }
    const Decimal reserved = buy ? size * price : size;
    // Without a balance entry, or with a hold that is not text, the hold counts as 0 and nothing
    // is given back.
    std::optional<std::string_view> holdText = "0";
    const auto entries = balanceEntries(token, balances);
    if (!entries.empty()) {
        if (auto text = (*entries.front())["hold"].string()) {
            holdText = text;
        }
    }
    const Decimal hold = ReviewDecimal::parse(holdText);
    // Capping by the hold keeps the free amount plus the returned amount from exceeding the total.
    // With a total of 100, a hold of 15 and an order worth 20, 15 is returned and 85 + 15 = 100.
    return smaller(reserved, hold);
}

} // namespace

// The required flag decides what absence means: a missing list or token is refused when it is true
// and gives an empty result when it is false. A list of the wrong kind, a duplicate or a malformed
// match is refused either way.
std::optional<Decimal> SpotOrderBudget::maintenanceAvailable(std::int64_t token, const JSONValue& balances,
                                                            bool required) {
    const JSONValue& list = balances["tokenToAvailableAfterMaintenance"];
    if (balances.kind() != JSONValue::Kind::object || list.isNull()) {
        if (required) refuse(maintenanceUnavailable);
        return std::nullopt;
    }
    if (list.kind() != JSONValue::Kind::array) {
        refuse(maintenanceUnavailable);
    }
    const JSONValue* match = nullptr;
    for (const JSONValue& entry : list.array()) {
        if (entry.kind() != JSONValue::Kind::array || entry.array().empty() ||
            json::integerValue(entry.array()[0]) != token) {
            continue;
        }
        // The loop runs on after a match so that a second entry for the token is noticed and
        // refused, not silently ignored.
        if (match) {
            refuse("Duplicate available balance in account response");
        }
        match = &entry;
    }
    if (!match) {
        if (required) refuse("Available balance for this token is unavailable. Refresh and retry.");
        return std::nullopt;
    }
    // Length is checked for the matching entry alone; it must be a pair of token and amount before
    // index 1 is read.
    if (match->array().size() != 2) {
        refuse("Invalid available balance after maintenance margin");
    }
    const Decimal amount = ReviewDecimal::parse(match->array()[1].string());
    // A negative amount means nothing can be spent, so -3.5 becomes 0.
    return amount < 0 ? Decimal(0) : amount;
}

Decimal SpotOrderBudget::available(std::int64_t token, const JSONValue& balances) {
    if (balances.kind() != JSONValue::Kind::object || balances["balances"].kind() != JSONValue::Kind::array) {
        refuse("Spot balances are unavailable");
    }
    const auto entries = balanceEntries(token, balances);
    if (entries.size() > 1) {
        refuse("Duplicate token balance in account response");
    }
    // A token without an entry counts as a zero balance, and the maintenance list is not
    // consulted.
    if (entries.empty()) {
        return Decimal(0);
    }
    const JSONValue& entry = *entries.front();
    const Decimal total = ReviewDecimal::parse(entry["total"].string());
    const Decimal hold = ReviewDecimal::parse(entry["hold"].string());
    if (total < 0 || hold < 0 || total < hold) {
        refuse("Invalid held token balance");
    }
    const Decimal free = total - hold;
    const auto maintenance = maintenanceAvailable(token, balances, false);
    // With a total of 100, a hold of 30 and 50 left after maintenance, the result is 50, the
    // smaller of 50 and 70. Without a maintenance figure it is 70.
    return maintenance ? smaller(*maintenance, free) : free;
}

void SpotOrderBudget::validate(const OrderIntent& intent, const JSONValue& balances,
                               const std::optional<OpenOrder>& replacing, std::string_view accountMode) {
    const Market& market = intent.market;
    if (market.kind == Market::Kind::perp) {
        return;
    }
    if (!isSpotMode(accountMode)) {
        refuse("Spot trading is not yet supported for account mode: " + std::string(accountMode));
    }
    if (!market.baseTokenIndex || !market.quoteTokenIndex) {
        refuse("Refresh this market's token metadata before trading");
    }
    const bool buy = intent.side == OrderSide::buy;
    const std::int64_t token = buy ? *market.quoteTokenIndex : *market.baseTokenIndex;
    // A unified account must report this figure, so its absence is refused here; in the other
    // modes a missing figure sets no cap.
    const auto maintenance = maintenanceAvailable(token, balances, accountMode == "unifiedAccount");
    Decimal free = available(token, balances);
    if (replacing) {
        free += returnedByReplacedOrder(intent, *replacing, token, balances);
    }
    // The cap is applied again because the returned amount was added after available() had applied
    // it. With a total of 100, a hold of 40 and 50 after maintenance, available() gives 50; a
    // returned 40 makes 90, and this brings it back to 50.
    if (maintenance) {
        free = smaller(free, *maintenance);
    }
    const Decimal size = ReviewDecimal::parse(intent.size);
    const Decimal price = ReviewDecimal::parse(intent.price);
    if (!(size > 0) || !(price > 0)) {
        refuse("Invalid order amount");
    }
    // A market buy's price is its slippage bound, so it is checked at the worst price it may fill at.
    const Decimal required = buy ? size * price : size;
    // An exact match passes: a buy of 2 at 10 needs 20, so 20 free is enough and 19.99 is not.
    if (free < required) {
        refuse(buy ? "Insufficient available spot USDC at the order's price bound"
                   : "Insufficient available spot tokens; open orders may reserve part of the balance");
    }
}

std::string SpotOrderBudget::percentageSize(const Market& market, OrderSide side, const JSONValue& balances,
                                            std::string_view priceBound, std::int64_t percentage) {
    if (market.kind != Market::Kind::spot || percentage < 1 || percentage > 100 || !market.baseTokenIndex ||
        !market.quoteTokenIndex) {
        refuse("Spot token metadata is unavailable");
    }
    const bool buy = side == OrderSide::buy;
    const Decimal free = available(buy ? *market.quoteTokenIndex : *market.baseTokenIndex, balances);
    // A 25 percent buy with 200 free spends 50, which at a price of 20 gives a size of 2.5. For a
    // sell the share is already in base tokens and is the size itself.
    const Decimal amount = free * (Decimal(percentage) / Decimal(100));
    const Decimal price = ReviewDecimal::parse(priceBound);
    // The price is required for a sell too, and for a buy this check also prevents a division by
    // zero.
    if (!(price > 0)) {
        refuse("Enter a valid price first");
    }
    const Decimal size = buy ? amount / price : amount;
    return OrderPlanner::normalizeSize(size.canonicalText(), market.sizeDecimals);
}

SpotBudgetReads SpotBudgetReads::of(std::shared_ptr<VeltraneAPI> api) {
    // Each function holds its own copy of the shared pointer, so the API object lives as long as
    // any of the reads.
    return SpotBudgetReads{
        [api](std::string address) { return api->spotBalances(std::move(address)); },
        [api](JSONValue::Object request) { return api->info(std::move(request)); },
        [api](std::string address) { return api->orders(std::move(address)); },
    };
}

// The parameters are taken by value because a coroutine can outlive its caller's arguments;
// references could dangle after the first suspension.
Task<void> validateSpotBudget(SpotBudgetReads reads, OrderIntent intent, std::string address,
                              std::optional<std::uint64_t> modifyOID) {
    // In order: a balances failure wins over a mode failure that arrived first, and cancels the mode read.
    auto both = whenAllInOrder([read = reads.spotBalances, address]() { return read(address); },
                               [read = reads.info, address]() {
                                   return read(JSONValue::Object{{"type", JSONValue("userAbstraction")},
                                                                 {"user", JSONValue(address)}});
                               });
    auto [balances, abstraction] = co_await std::move(both);
    // The venue's word goes into the refusal text of an unsupported mode: bounded like any outside text.
    const std::optional<std::string_view> mode = abstraction.string();
    // A reply that is not text gets a substitute word, which validate then compares with the
    // supported modes like any other.
    const std::string accountMode = mode ? OutsideText::message(*mode) : L10n::Common::unknown2();
    if (!modifyOID) {
        SpotOrderBudget::validate(intent, balances, std::nullopt, accountMode);
        co_return;
    }
    // Open orders are fetched only for a modification, and only after the balances and the mode
    // have arrived.
    auto listing = reads.orders(address);
    const std::vector<OpenOrder> orders = co_await std::move(listing);
    const auto replaced = std::find_if(orders.begin(), orders.end(), [&](const OpenOrder& order) {
        // The sign is tested before the cast, since -1 would wrap to 2^64 - 1 and could match a
        // requested id.
        return order.oid >= 0 && static_cast<std::uint64_t>(order.oid) == *modifyOID;
    });
    if (replaced == orders.end()) {
        refuse(L10n::OrderReviewService::theOrderBeingModifiedIsNoLongerOpen());
    }
    SpotOrderBudget::validate(intent, balances, *replaced, accountMode);
}

Task<void> validateSpotBudget(std::shared_ptr<VeltraneAPI> api, OrderIntent intent, std::string address,
                              std::optional<std::uint64_t> modifyOID) {
    // Not a coroutine itself: it passes on the task of the overload above, whose reads keep the
    // API object alive.
    return validateSpotBudget(SpotBudgetReads::of(std::move(api)), std::move(intent), std::move(address), modifyOID);
}

} // namespace veltrane

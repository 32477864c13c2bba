/*
 * Builds the USDC rows of a balances table from account state and a spot reply. Each text amount
 * goes through a reader that turns a refusal into an absent value, so one bad field blanks a
 * figure and leaves the rest of the row standing. The perpetual row, when there is one, is added
 * before the spot reply is searched, so it survives a reply without a USDC entry.
 */
#include "VeltraneCore/design/USDCBalanceReadout.h"

#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

#include <algorithm>

namespace veltrane {

namespace {

std::optional<Decimal> readDecimal(std::optional<std::string_view> text) {
    try {
        return ReviewDecimal::parse(text);
    } catch (const OrderValidationError&) {
        return std::nullopt;
    }
}

bool isAbsentOrZero(const std::optional<Decimal>& value) { return !value || value->isZero(); }

Decimal atLeastZero(const Decimal& value) { return value.sign() < 0 ? Decimal() : value; }

} // namespace

// A missing or different abstraction text counts as separate balances. In unified mode the
// perpetual state is ignored altogether.
std::vector<USDCBalanceReadout> USDCBalanceReadout::rows(const std::optional<AccountState>& state,
                                                         const JSONValue& spot,
                                                         const std::optional<std::string>& abstraction) {
    const bool unified = abstraction && (*abstraction == "unifiedAccount" || *abstraction == "portfolioMargin");
    std::vector<USDCBalanceReadout> result;

    if (!unified && state) {
        USDCBalanceReadout perp{Account::perp, readDecimal(state->marginSummary.accountValue),
                                readDecimal(state->marginSummary.totalMarginUsed), readDecimal(state->withdrawable)};
        // An unreadable figure counts like zero here, so the row appears as soon as one of its
        // three figures reads as non-zero.
        if (!(isAbsentOrZero(perp.total) && isAbsentOrZero(perp.held) && isAbsentOrZero(perp.available))) {
            result.push_back(std::move(perp));
        }
    }

    const JSONValue* entry = nullptr;
    for (const JSONValue& balance : spot["balances"].array()) {
        if (balance["coin"].string() == std::optional<std::string_view>("USDC")) {
            entry = &balance;
            break;
        }
    }
    if (!entry) return result;

    USDCBalanceReadout row{unified ? Account::unified : Account::spot, readDecimal((*entry)["total"].string()),
                           readDecimal((*entry)["hold"].string()), std::nullopt};
    // Without a readable total and a non-negative hold no free amount can be derived; the row
    // still goes out, with its available amount absent.
    if (!row.total || !row.held || row.held->sign() < 0) {
        result.push_back(std::move(row));
        return result;
    }
    const Decimal free = *row.total - *row.held;
    if (!unified) {
        row.available = atLeastZero(free);
        result.push_back(std::move(row));
        return result;
    }

    // The venue's amount available after maintenance, per token; only an unambiguous entry counts.
    const std::optional<std::int64_t> token = (*entry)["token"].int64();
    const JSONValue* match = nullptr;
    int matches = 0;
    for (const JSONValue& element : spot["tokenToAvailableAfterMaintenance"].array()) {
        const auto items = element.array();
        const std::optional<std::int64_t> first = items.empty() ? std::nullopt : items.front().int64();
        if (first == token) {
            ++matches;
            match = &element;
        }
    }
    // None or several entries for the token leave the available amount absent. With total 100,
    // hold 30 and a venue amount of 90, the smaller free amount of 70 is shown; a venue amount of
    // 50 shows 50.
    if (matches == 1 && match->array().size() == 2) {
        if (auto amount = readDecimal(match->array()[1].string())) {
            row.available = atLeastZero(std::min(*amount, free));
        }
    }
    result.push_back(std::move(row));
    return result;
}

} // namespace veltrane

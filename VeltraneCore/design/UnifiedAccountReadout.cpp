/*
 * Computes the unified account figures in one pass over the spot balances and the per-DEX states.
 * It first builds lookup tables (token prices, spot totals, the collateral token of each DEX),
 * then sums margin and position values per token and in US dollars, and last derives the ratio and
 * leverage from those sums. Inconsistent input ends the calculation with an exception, so no
 * partly filled readout is returned.
 */
#include "VeltraneCore/design/UnifiedAccountReadout.h"

#include "VeltraneCore/support/ReviewDecimal.h"

#include <cmath>
#include <cstdint>
#include <unordered_set>

namespace veltrane {

namespace {

using TokenTable = std::unordered_map<std::int64_t, Decimal>;

// A decimal member is taken only as text; anything else reaches the reader as no text and fails there.
Decimal readDecimal(const JSONValue& member) { return ReviewDecimal::parse(member.string()); }

// A token missing from the table counts as zero, so a DEX whose collateral the account does not
// hold ends up with no free collateral instead of an error.
Decimal valueOr0(const TokenTable& table, std::int64_t token) {
    auto found = table.find(token);
    return found == table.end() ? Decimal() : found->second;
}

// Spot balance minus isolated margin: what the token still offers as collateral.
Decimal freeCollateral(const TokenTable& spotTotals, const TokenTable& isolated, std::int64_t token) {
    return valueOr0(spotTotals, token) - valueOr0(isolated, token);
}

} // namespace

UnifiedAccountReadout UnifiedAccountReadout::calculate(const JSONValue& spot, const JSONValue& dexStates,
                                                       std::span<const Market> markets,
                                                       const std::unordered_map<std::string, double>& marks) {
    const JSONValue& balances = spot["balances"];
    if (balances.kind() != JSONValue::Kind::array || dexStates.kind() != JSONValue::Kind::array ||
        dexStates.array().empty()) {
        throw InvalidSnapshot();
    }

    // USDC (token 0) is the unit of account.
    TokenTable prices{{0, Decimal(1)}};
    for (const Market& market : markets) {
        // Spot markets quoted in token 0 supply prices, because their marks are already in the
        // unit of account.
        if (market.kind != Market::Kind::spot || market.quoteTokenIndex != std::optional<std::int64_t>(0) ||
            !market.baseTokenIndex) {
            continue;
        }
        auto mark = marks.find(market.coin);
        // An unusable mark is no error yet: the token just stays unpriced, and the lookup below
        // throws if a figure turns out to need it.
        if (mark == marks.end() || !std::isfinite(mark->second) || !(mark->second > 0)) continue;
        prices.insert_or_assign(*market.baseTokenIndex, Decimal::fromDouble(mark->second));
    }
    // Throws for a token without a positive price, so callers skip zero amounts first where a
    // missing price should not matter.
    auto price = [&prices](std::int64_t token) -> Decimal {
        auto found = prices.find(token);
        if (found == prices.end() || !(found->second > Decimal())) throw InvalidSnapshot();
        return found->second;
    };

    TokenTable spotTotals;
    for (const JSONValue& balance : balances.array()) {
        const Decimal total = readDecimal(balance["total"]);
        const std::optional<std::int64_t> token = balance["token"].int64();
        // A row with a missing, negative or repeated token index is tolerated when its total is
        // zero. With a non-zero total it could not be assigned to one token, so the snapshot is
        // refused. The total is read beforehand, so a malformed one throws in either case.
        if (!token || *token < 0 || spotTotals.contains(*token)) {
            if (total.isZero()) continue;
            throw InvalidSnapshot();
        }
        spotTotals.emplace(*token, total);
    }

    // The venue's own DEX, named "", is collateralised in token 0; the builder markets add the
    // other DEXes.
    std::unordered_map<std::string, std::int64_t> dexCollateral{{"", 0}};
    for (const Market& market : markets) {
        if (market.kind != Market::Kind::perp || !market.isBuilderPerp() || !market.quoteTokenIndex) continue;
        auto [entry, inserted] = dexCollateral.try_emplace(market.perpDex(), *market.quoteTokenIndex);
        // All markets of one DEX must share a collateral token, since its margin is booked under a
        // single token below.
        if (!inserted && entry->second != *market.quoteTokenIndex) throw InvalidSnapshot();
    }

    std::unordered_set<std::string> seenNames;
    TokenTable maintenanceByToken;
    TokenTable isolatedByToken;
    Decimal maintenanceValue;
    Decimal unrealizedValue;
    Decimal crossPositionValue;
    for (const JSONValue& entry : dexStates.array()) {
        const auto pair = entry.array();
        if (entry.kind() != JSONValue::Kind::array || pair.size() != 2) throw InvalidSnapshot();
        const std::optional<std::string_view> name = pair[0].string();
        if (!name) throw InvalidSnapshot();
        // A DEX listed twice would have its margin and positions counted twice.
        if (!seenNames.emplace(*name).second) throw InvalidSnapshot();

        const JSONValue& state = pair[1];
        const JSONValue& assetPositions = state["assetPositions"];
        if (assetPositions.kind() != JSONValue::Kind::array) throw InvalidSnapshot();
        const Decimal maintenance = readDecimal(state["crossMaintenanceMarginUsed"]);
        if (maintenance.sign() < 0) throw InvalidSnapshot();
        // An idle DEX is passed over before the collateral lookup, so one that no market describes
        // does no harm while it has neither margin nor positions.
        if (maintenance.isZero() && assetPositions.array().empty()) continue;

        auto collateral = dexCollateral.find(std::string(*name));
        if (collateral == dexCollateral.end()) throw InvalidSnapshot();
        const std::int64_t token = collateral->second;
        const Decimal tokenPrice = price(token);

        // The margin is kept twice: in token units for the ratio, which compares like with like,
        // and in US dollars for the displayed sum.
        maintenanceByToken[token] += maintenance;
        maintenanceValue += maintenance * tokenPrice;

        for (const JSONValue& assetPosition : assetPositions.array()) {
            const JSONValue& position = assetPosition["position"];
            // A position of size zero is skipped before its other members are read, so those may
            // be missing.
            if (readDecimal(position["szi"]).isZero()) continue;
            unrealizedValue += readDecimal(position["unrealizedPnl"]) * tokenPrice;
            const std::optional<std::string_view> type = position["leverage"]["type"].string();
            if (type == std::optional<std::string_view>("cross")) {
                // The absolute value makes shorts add to the exposure instead of cancelling longs.
                crossPositionValue += readDecimal(position["positionValue"]).abs() * tokenPrice;
            } else if (type == std::optional<std::string_view>("isolated")) {
                const Decimal marginUsed = readDecimal(position["marginUsed"]);
                if (marginUsed.sign() < 0) throw InvalidSnapshot();
                // Isolated margin is set aside per token because it cannot back cross positions;
                // it is later subtracted from the spot total.
                isolatedByToken[token] += marginUsed;
            } else {
                throw InvalidSnapshot();
            }
        }
    }

    Decimal spotValue;
    for (const auto& [token, total] : spotTotals) {
        if (total.isZero()) continue;
        spotValue += total * price(token);
    }

    // Starts at zero, which is the result when no token carries maintenance margin.
    std::optional<Decimal> ratio = Decimal();
    for (const auto& [token, maintenance] : maintenanceByToken) {
        if (!(maintenance > Decimal())) continue;
        const Decimal free = freeCollateral(spotTotals, isolatedByToken, token);
        // One token with margin but nothing free makes the whole ratio absent, whatever the others
        // gave. Otherwise the largest quotient wins: margin 96 against a spot total of 150 with 50
        // isolated gives 96 / 100 = 0.96.
        if (!(free > Decimal())) {
            ratio.reset();
            break;
        }
        const Decimal quotient = maintenance / free;
        if (!(quotient < *ratio)) ratio = quotient;
    }

    // Several DEXes can share a collateral token; the set makes its balance count once.
    std::unordered_set<std::int64_t> collateralTokens;
    for (const auto& [dex, token] : dexCollateral) collateralTokens.insert(token);
    Decimal collateralValue;
    for (std::int64_t token : collateralTokens) {
        const Decimal free = freeCollateral(spotTotals, isolatedByToken, token);
        if (free.isZero()) continue;
        collateralValue += free * price(token);
    }

    std::optional<Decimal> leverage;
    // Cross positions worth 500 over collateral worth 250 give a leverage of 2. Without positive
    // collateral it is zero if there are no cross positions, and stays absent otherwise.
    if (collateralValue > Decimal()) {
        leverage = crossPositionValue / collateralValue;
    } else if (crossPositionValue.isZero()) {
        leverage = Decimal();
    }

    return UnifiedAccountReadout{true, ratio, spotValue, unrealizedValue, maintenanceValue, leverage};
}

} // namespace veltrane

/*
 * Builds a checked snapshot of one isolated position and the margin that can be added to it or
 * taken from it. The constructor refuses unsupported accounts and markets first, then selects the
 * position, reads its amounts and derives equity, mark and removable margin from them. Each step
 * relies on the ones before it: the divisions need the non-zero size and the leverage of at least
 * 1 that isolatedPosition has enforced. A failed check throws, so no partly filled state reaches a
 * caller.
 */
#include "VeltraneCore/orders/IsolatedMarginState.h"

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace veltrane {

namespace {

constexpr const char* unsupportedAccountText = "Margin adjustment requires a classic USDC perpetual account.";
constexpr const char* selectPositionText = "Select an open isolated position.";
constexpr const char* unavailableValueText = "Position value or available balance is unavailable.";
constexpr const char* markUnavailableText = "Position mark is unavailable.";

[[noreturn]] void refuse(const char* sentence) { throw OrderValidationError::invalid(sentence); }

bool supportsAccount(std::string_view owner, const Market& market, std::string_view mode) {
    return Address::isValid(owner) && market.kind == Market::Kind::perp && market.assetID >= 0 &&
           market.assetID <= 9999 && market.coin.find(':') == std::string::npos &&
           (mode == "default" || mode == "disabled") && market.supportedMarginMode();
}

// The one isolated position of the account in the market, with its readable non-zero size.
std::pair<Position, Decimal> isolatedPosition(const Market& market, const AccountState& account) {
    const Position* match = nullptr;
    // The scan goes on after a match, so a second entry for the same coin is refused instead of
    // the first one being picked silently.
    for (const AccountState::AssetPosition& entry : account.assetPositions) {
        if (entry.position.coin != market.coin) continue;
        if (match) refuse(selectPositionText);
        match = &entry.position;
    }
    if (!match || match->leverage.type != "isolated" || match->leverage.value < 1 ||
        match->leverage.value > market.maxLeverage) {
        refuse(selectPositionText);
    }
    // An unreadable size ends in the same sentence as a zero one, not in the reader's own error.
    const std::optional<Decimal> size = ReviewDecimal::parseIfValid(match->szi);
    if (!size || size->isZero()) {
        refuse(selectPositionText);
    }
    return {*match, *size};
}

} // namespace

// With a value of 1000, a tier maximum of 20 and leverage 5, 1000 / 5 = 200 beats the floor of
// 100. At leverage 20 the quotient is only 50, so 100 is kept.
Decimal IsolatedMarginState::requiredMargin(const Decimal& positionValue, std::int64_t tierMaxLeverage,
                                            std::int64_t positionLeverage) {
    const Decimal leverage(std::min(tierMaxLeverage, positionLeverage));
    // A tenth of the notional is the floor whatever the leverage.
    return std::max(positionValue / leverage, positionValue / Decimal(10));
}

IsolatedMarginState::IsolatedMarginState(std::string_view owner, const Market& market, const AccountState& account,
                                         std::string_view mode, const MarginTable& table)
    : market(market), table(table) {
    if (!supportsAccount(owner, market, mode)) {
        refuse(unsupportedAccountText);
    }
    auto [selected, size] = isolatedPosition(market, account);
    position = std::move(selected);
    signedSize = size;

    // Cash may be negative, so it gets no sign check, unlike the two amounts below.
    cash = ReviewDecimal::parse(position.leverage.rawUsd);
    const Decimal positionValue = ReviewDecimal::parse(std::string_view(position.positionValue));
    const Decimal withdrawable = ReviewDecimal::parse(std::string_view(account.withdrawable));
    if (!(positionValue > 0) || withdrawable < 0) {
        refuse(unavailableValueText);
    }

    // A long with cash -800 and value 1000 has equity 200; a short with cash 1200 and the same
    // value also has 200.
    equity = MarginTable::finite(signedSize.sign() > 0 ? cash + positionValue : cash - positionValue);
    mark = MarginTable::finite(positionValue / signedSize.abs());
    if (!(mark > 0)) {
        refuse(markUnavailableText);
    }

    const MarginTier& tier = table.tier(positionValue);
    const Decimal required = requiredMargin(positionValue, tier.maxLeverage, position.leverage.value);
    // Equity 250 against a required 200 leaves 50 removable; equity 150 would give -50, which
    // becomes 0 below.
    Decimal removable = market.allowsIsolatedMarginRemoval() ? equity - required : Decimal(0);
    if (removable < 0) {
        removable = Decimal(0);
    }

    // The parameter hides the member of the same name, hence this->. Lower-casing lets snapshots
    // of one account compare equal whatever the letter case of the input.
    this->owner = asciiLowercased(owner);
    availableToAdd = withdrawable;
    availableToRemove = removable;
}

} // namespace veltrane

#pragma once

// The largest size the account can trade on one side of one perpetual at its current leverage, built
// fresh from each trading-limit reply, and the leverage check of an order against that reply.

#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/Position.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

struct OrderIntent;

class PerpTradingCapacity {
public:
    // Builds the capacity of `side` from the account's trading data (which must pass its validate for
    // this address and market) and, for an order with a limit price, that price: a buy below the mark
    // or a sell at or above it fits more size, in the ratio of mark to limit. The size is cut down to
    // the market's size decimals. Throws OrderValidationError "Enter a valid limit price" for a limit
    // not above zero and "Trading capacity is too large to calculate"; the data's own refusals and the
    // strict decimal reader's error pass on.
    PerpTradingCapacity(const ActiveAssetData& asset, std::string_view address, const Market& market, OrderSide side,
                        const std::optional<std::string>& limitPrice);

    // The limit price a capacity for this intent must be built with: its price for a limit order and
    // for a trigger that executes as a limit; nothing otherwise.
    static std::optional<std::string> limitPrice(const OrderIntent& intent);

    // Refuses an intent this capacity was not built for (market, side, limit price), then, unless it
    // is reduce-only, one at another leverage or with a size not above zero or above the capacity.
    void validate(const OrderIntent& intent) const;

    // The size text (normalised to the market's size decimals) for a whole percentage of the capacity
    // at an integer leverage; at another leverage than the current one, from the available margin.
    std::string percentageSize(std::int64_t requestedLeverage, std::int64_t percentage) const;

    const Decimal& maximumSize() const noexcept { return maximumSize_; }
    const Decimal& availableMargin() const noexcept { return availableMargin_; }
    const Leverage& leverage() const noexcept { return leverage_; }
    OrderSide side() const noexcept { return side_; }
    const Market& market() const noexcept { return market_; }
    const Decimal& mark() const noexcept { return mark_; }
    const std::optional<Decimal>& limit() const noexcept { return limit_; }

    bool operator==(const PerpTradingCapacity&) const = default;

private:
    Decimal maximumSize_;
    Decimal availableMargin_;
    Leverage leverage_;
    OrderSide side_ = OrderSide::buy;
    Market market_;
    Decimal mark_;
    std::optional<Decimal> limit_;
};

// Checks, just before an order is sent, that the account's leverage in the market is still what the
// user reviewed: the same margin type ("Margin mode changed since preview. Review the order again."),
// and, once the intent's leverage has been sent to the venue (`targetApplied`), the intent's leverage
// ("Leverage changed before submission. Review the order again."). A reduce-only intent passes.
void validateLeverage(const ActiveAssetData& asset, const OrderIntent& intent, const std::optional<Leverage>& reviewed,
                      bool targetApplied);

} // namespace veltrane

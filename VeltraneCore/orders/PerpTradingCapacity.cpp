/*
 * Works out how much of a perpetual can be traded on one side and tests orders against that
 * figure. The constructor checks the trading data first, picks the entries of the chosen side,
 * scales the size for a limit price and rounds it down. The checking and sizing methods then work
 * from those stored values, so a capacity speaks for one market, side and limit price. Refusals
 * raised here are thrown as OrderValidationError.
 */
#include "VeltraneCore/orders/PerpTradingCapacity.h"

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

#include <algorithm>
#include <cmath>

namespace veltrane {

namespace {

[[noreturn]] void refuse(std::string sentence) { throw OrderValidationError::invalid(std::move(sentence)); }

constexpr const char* tooLarge = "Trading capacity is too large to calculate";
constexpr const char* refreshCapacity = "Refresh trading capacity for the current market, side and price";

// Tested through the double form as well, so a decimal too large for a double is refused like NaN.
bool isUsable(const Decimal& value) { return !value.isNaN() && std::isfinite(value.toDouble()); }

// A buy limited below the mark, or a sell limited at or above it, buys or sells more units for the
// same margin than at the mark.
bool limitStretchesSize(OrderSide side, const Decimal& limit, const Decimal& mark) {
    // A sell limited exactly at the mark counts as stretching, but the ratio is then 1 and the
    // size stays the same.
    return side == OrderSide::buy ? limit < mark : limit >= mark;
}

// The text must hold a value, as it is read without a test; zero has to be refused here because
// the limit becomes a divisor.
Decimal positiveLimit(const std::optional<std::string>& text) {
    const Decimal limit = ReviewDecimal::parse(*text);
    if (!(limit > 0)) {
        refuse("Enter a valid limit price");
    }
    return limit;
}

// Clamped before the cast, so a count beyond the range of int ends at 1000 or -1000 instead of
// being cut to some other number.
int sizePlaces(std::int64_t sizeDecimals) { return static_cast<int>(std::clamp<std::int64_t>(sizeDecimals, -1000, 1000)); }

} // namespace

PerpTradingCapacity::PerpTradingCapacity(const ActiveAssetData& asset, std::string_view address, const Market& market,
                                         OrderSide side, const std::optional<std::string>& limitPrice)
    : side_(side), market_(market) {
    asset.validate(address, market);
    // Both arrays hold the buy figure at 0 and the sell figure at 1.
    const std::size_t index = side == OrderSide::buy ? 0 : 1;
    const Decimal maxTradeSize = ReviewDecimal::parse(asset.maxTradeSzs[index]);
    const Decimal available = ReviewDecimal::parse(asset.availableToTrade[index]);
    // Taken as zero so that a negative margin ends in the "No available trading capacity" refusal
    // of percentageSize, not in the too-large one.
    availableMargin_ = available < 0 ? Decimal(0) : available;
    leverage_ = asset.leverage;
    mark_ = ReviewDecimal::parse(asset.markPx);

    Decimal capacity = maxTradeSize;
    if (limitPrice) {
        const Decimal limit = positiveLimit(limitPrice);
        if (limitStretchesSize(side, limit, mark_)) {
            // With a largest size of 10 and a mark of 100, a buy limited at 80 gets 10 * 100 / 80
            // = 12.5, while one limited at 120 keeps 10.
            capacity = maxTradeSize * mark_ / limit;
        }
        if (!isUsable(capacity) || capacity < 0) {
            refuse(tooLarge);
        }
        limit_ = limit;
    }
    // Rounding up could allow more than the account can carry: 12.5 with no size decimals becomes
    // 12.
    maximumSize_ = capacity.rounded(sizePlaces(market.sizeDecimals), Decimal::Rounding::down);
}

std::optional<std::string> PerpTradingCapacity::limitPrice(const OrderIntent& intent) {
    const bool limitExecution = intent.kind == OrderKind::limit ||
                                (isConditional(intent.kind) && intent.triggerExecution == TriggerExecution::limit);
    return limitExecution ? std::optional<std::string>(intent.price) : std::nullopt;
}

void PerpTradingCapacity::validate(const OrderIntent& intent) const {
    if (intent.market != market_ || intent.side != side_) {
        refuse(refreshCapacity);
    }
    const auto price = limitPrice(intent);
    // Both must have a limit or both lack one, and the two limits are compared as numbers, not as
    // text.
    if (price.has_value() != limit_.has_value() || (price && ReviewDecimal::parse(*price) != *limit_)) {
        refuse(refreshCapacity);
    }
    // Reduce-only orders shrink a position; capacity does not limit them.
    if (intent.reduceOnly) {
        return;
    }
    // The stored maximum holds for the leverage it was read at, so another leverage is refused
    // before the size is compared.
    if (intent.leverage != leverage_.value) {
        refuse("Refresh trading capacity after changing leverage");
    }
    const Decimal size = ReviewDecimal::parse(intent.size);
    if (!(size > 0) || size > maximumSize_) {
        refuse("Order exceeds the current " + std::string(rawValue(side_)) + " capacity at " +
               std::to_string(intent.leverage) + "×. Reduce the size or review account margin.");
    }
}

std::string PerpTradingCapacity::percentageSize(std::int64_t requestedLeverage, std::int64_t percentage) const {
    if (market_.kind != Market::Kind::perp || percentage < 1 || percentage > 100 || requestedLeverage < 1 ||
        requestedLeverage > market_.maxLeverage) {
        refuse("Select a valid leverage and percentage");
    }
    Decimal base = maximumSize_;
    if (requestedLeverage != leverage_.value) {
        // Worked out anew from the margin: 50 at leverage 10 and a mark of 100 gives 5 units, and
        // a buy limited at 80 stretches that to 6.25.
        base = availableMargin_ * Decimal(requestedLeverage) / mark_;
        if (limit_) {
            if (!(*limit_ > 0)) {
                refuse("Enter a valid limit price");
            }
            if (limitStretchesSize(side_, *limit_, mark_)) {
                base = base * mark_ / *limit_;
            }
        }
        if (!isUsable(base) || base < 0) {
            refuse(tooLarge);
        }
    }
    const Decimal size = base * Decimal(percentage) / Decimal(100);
    if (!isUsable(size)) {
        refuse(tooLarge);
    }
    if (!(size > 0)) {
        refuse("No available trading capacity for this side");
    }
    // A percentage can bring in more decimals than the market takes, such as 25% of 0.5 = 0.125,
    // so the size is normalised last.
    return OrderPlanner::normalizeSize(size.canonicalText(), market_.sizeDecimals);
}

void validateLeverage(const ActiveAssetData& asset, const OrderIntent& intent, const std::optional<Leverage>& reviewed,
                      bool targetApplied) {
    if (intent.reduceOnly) {
        return;
    }
    // A missing review is refused in the same way as a changed margin type.
    if (!reviewed || reviewed->type != asset.leverage.type) {
        refuse("Margin mode changed since preview. Review the order again.");
    }
    // Until the target leverage has been applied, the account may still show its former value, so
    // a difference is let through.
    if (targetApplied && asset.leverage.value != intent.leverage) {
        refuse("Leverage changed before submission. Review the order again.");
    }
}

} // namespace veltrane

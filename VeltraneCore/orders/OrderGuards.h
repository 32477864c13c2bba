#pragma once

// The two guards an order intent can carry, tying it to what it was prepared from, and the order draft
// prepared from a live position. Both guards are immutable values; their checks throw
// OrderValidationError with the sentence the user sees.

#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct OrderIntent;

// What a position action was prepared for.
enum class PositionIntentPurpose { close, protect, reverse };

std::string_view rawValue(PositionIntentPurpose purpose); // "Close position", "Protect position", "Reverse position"
// Exact, case-sensitive match of the whole text.
std::optional<PositionIntentPurpose> parsePositionIntentPurpose(std::string_view text);

// The live position an order was prepared for: its coin, its signed size exactly as the venue wrote it
// (kept as text, so "-1.50" stays "-1.50") and the purpose.
struct PositionIntentGuard {
    std::string coin;
    std::string signedSize;
    PositionIntentPurpose purpose = PositionIntentPurpose::close;

    PositionIntentGuard() = default;
    PositionIntentGuard(std::string coin, std::string signedSize, PositionIntentPurpose purpose)
        : coin(std::move(coin)), signedSize(std::move(signedSize)), purpose(purpose) {}
    // Takes coin and szi from the position unchanged; never fails.
    PositionIntentGuard(const Position& position, PositionIntentPurpose purpose)
        : PositionIntentGuard(position.coin, position.szi, purpose) {}

    // Checks an order against the guarded position alone: it must trade against the position, a
    // whole-position protection must cover exactly the position, a reverse must be a larger market
    // order without reduce-only, and a close or protect must be reduce-only and no larger than the
    // position. Sizes are compared as exact decimals; an unreadable size fails with the rule's text.
    void validateDraft(const OrderIntent& intent) const;

    // The account's current position in the guarded market (absent when there is none) must still be
    // the one recorded ("Position changed. ..."); then validateDraft.
    void validate(const std::optional<Position>& current, const OrderIntent& intent) const;

    bool operator==(const PositionIntentGuard&) const = default;
};

// An order draft prepared from a fraction of a live perpetual position.
struct PositionOrderDraft {
    OrderSide side = OrderSide::sell;
    std::string size;
    OrderKind kind = OrderKind::market;
    bool reduceOnly = true;
    std::int64_t leverage = 0;
    PositionIntentGuard guardValue;

    // Close or protect a fraction (0 < fraction <= 1) of the position, or reverse it (fraction exactly
    // 1: twice the position, at market, without reduce-only). The size is cut down to the market's size
    // decimals; a size that cuts down to zero fails with the size rule's own text.
    static PositionOrderDraft prepare(const Position& position, const Market& market, PositionIntentPurpose purpose,
                                      const Decimal& fraction, OrderKind kind);

    bool operator==(const PositionOrderDraft&) const = default;
};

// Binds a modification to the exact open order it was prepared from, so that it cannot turn into a
// different trade and is refused once the original has changed or gone.
class OrderModificationGuard {
public:
    // The kind under which an open order can be modified, or nothing when it cannot (an unreadable
    // decimal of the order gives nothing here).
    static std::optional<OrderKind> kindFor(const OpenOrder& order);

    // Throws "This order cannot be modified. ..." for a malformed address, an order of another market,
    // an order kindFor refuses, a trigger order on a spot market, or entire-position protection on a
    // builder-deployed market. The address is stored lower-cased.
    OrderModificationGuard(std::string_view address, OpenOrder order, Market market);

    const std::string& address() const noexcept { return address_; }
    const OpenOrder& original() const noexcept { return original_; }
    const Market& market() const noexcept { return market_; }
    OrderKind kind() const noexcept { return kind_; }
    TriggerExecution triggerExecution() const noexcept { return triggerExecution_; }
    std::uint64_t oid() const noexcept { return static_cast<std::uint64_t>(original_.oid); }
    ProtectionSizing protectionSizing() const;

    // The intent must keep the original's market, kind, side, reduce-only setting and quantity mode
    // (and carry a protect position guard when the original protects the entire position).
    void validateDraft(const OrderIntent& intent) const;

    // validateDraft, then the original must still be open, unchanged, in the given account's current
    // orders. A decimal of the orders that does not read raises the strict reader's own error.
    void validate(const std::vector<OpenOrder>& currentOrders, const OrderIntent& intent,
                  std::string_view address) const;

    // For entire-position protection, the protect draft of the whole current position; nothing for
    // other orders.
    std::optional<PositionOrderDraft> positionDraft(const std::optional<Position>& current) const;

    bool operator==(const OrderModificationGuard&) const = default;

private:
    std::string address_;
    OpenOrder original_;
    Market market_;
    OrderKind kind_ = OrderKind::limit;
    TriggerExecution triggerExecution_ = TriggerExecution::limit;
};

} // namespace veltrane

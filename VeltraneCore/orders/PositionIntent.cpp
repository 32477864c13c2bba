/*
 * Turns an open position into the draft of an order that closes, protects or reverses it, and
 * later checks that the order still fits the position. The draft carries a guard built from the
 * position and the purpose. The guard first compares its recorded size with the live one and then
 * applies the rules of its purpose to the order. OrderIntent::validatePosition runs that guard, if
 * there is one, before its own reduce-only rules.
 */
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderPlanner.h"

#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

namespace veltrane {

namespace {

[[noreturn]] void refuse(const char* sentence) { throw OrderValidationError::invalid(sentence); }

// The strict reading of a venue size; unreadable gives nothing, so that each rule reports it in its
// own words.
std::optional<Decimal> readSize(std::string_view text) {
    try {
        return ReviewDecimal::parse(text);
    } catch (const OrderValidationError&) {
        return std::nullopt;
    }
}

// Sell against a long, buy against a short.
OrderSide closingSide(const Decimal& signedSize) { return signedSize.sign() > 0 ? OrderSide::sell : OrderSide::buy; }

constexpr const char* selectPositionText = "Select a live position and a closing fraction between 0 and 100%";

} // namespace

std::string_view rawValue(PositionIntentPurpose purpose) {
    switch (purpose) {
    case PositionIntentPurpose::close: return "Close position";
    case PositionIntentPurpose::protect: return "Protect position";
    case PositionIntentPurpose::reverse: return "Reverse position";
    }
    // Reached for a value outside the enum, which gives empty text.
    return {};
}

std::optional<PositionIntentPurpose> parsePositionIntentPurpose(std::string_view text) {
    // Matches the exact text of rawValue, so both directions stay in step; a new purpose must join
    // this list or its text will not parse.
    for (PositionIntentPurpose purpose :
         {PositionIntentPurpose::close, PositionIntentPurpose::protect, PositionIntentPurpose::reverse}) {
        if (rawValue(purpose) == text) {
            return purpose;
        }
    }
    return std::nullopt;
}

void PositionIntentGuard::validateDraft(const OrderIntent& intent) const {
    const std::optional<Decimal> guarded = readSize(signedSize);
    const std::optional<Decimal> size = readSize(intent.size);
    // A zero size has to be ruled out before closingSide is asked, since that would treat it as a
    // short and answer buy.
    if (intent.market.kind != Market::Kind::perp || intent.market.coin != coin || !guarded || guarded->isZero() ||
        !size || !(size->sign() > 0) || intent.side != closingSide(*guarded)) {
        refuse("Position action must trade the opposite side of the current position");
    }
    const Decimal quantity = guarded->abs();
    // The size must equal the position, not merely fit in it: for a position of -2, an
    // entire-position order of 2 passes and one of 1.5 is refused.
    if (intent.protectionSizing == ProtectionSizing::entirePosition &&
        !(purpose == PositionIntentPurpose::protect && isConditional(intent.kind) && intent.reduceOnly &&
          *size == quantity)) {
        refuse("Entire-position protection must preview the whole current position. Prepare the position action "
               "again.");
    }
    if (purpose == PositionIntentPurpose::reverse) {
        // For a long of 3 the sell must be larger than 3: the first 3 close it and the rest opens
        // the short, which reduce-only would not permit.
        if (intent.reduceOnly || intent.kind != OrderKind::market || !(*size > quantity)) {
            refuse("Reverse requires a market order larger than the current position, without reduce-only");
        }
        return;
    }
    // An order of exactly the position's size passes, as that is a full close.
    if (!intent.reduceOnly || *size > quantity ||
        (purpose == PositionIntentPurpose::protect && !isConditional(intent.kind))) {
        refuse("Closing and protection orders must be reduce-only and no larger than the current position");
    }
}

// Compares the signed sizes as numbers, so a flip from long to short counts as a change, and so
// does a position that is gone or a size that cannot be read on either side. The draft rules run
// afterwards, when the recorded size is known to be the live one.
void PositionIntentGuard::validate(const std::optional<Position>& current, const OrderIntent& intent) const {
    bool same = false;
    if (current && current->coin == coin) {
        const std::optional<Decimal> now = readSize(current->szi);
        const std::optional<Decimal> recorded = readSize(signedSize);
        same = now && recorded && *now == *recorded;
    }
    if (!same) {
        refuse("Position changed. Prepare and preview this position action again.");
    }
    validateDraft(intent);
}

PositionOrderDraft PositionOrderDraft::prepare(const Position& position, const Market& market,
                                               PositionIntentPurpose purpose, const Decimal& fraction, OrderKind kind) {
    if (position.coin != market.coin || market.kind != Market::Kind::perp) {
        refuse(selectPositionText);
    }
    const std::optional<Decimal> signedSize = readSize(position.szi);
    if (!signedSize || signedSize->isZero()) {
        refuse(selectPositionText);
    }
    if (!(fraction > Decimal(0) && fraction <= Decimal(1))) {
        refuse(selectPositionText);
    }
    if (purpose == PositionIntentPurpose::protect && !isConditional(kind)) {
        refuse(selectPositionText);
    }
    // A reversal has one fixed size, so a part of the position cannot be asked for.
    if (purpose == PositionIntentPurpose::reverse && fraction != Decimal(1)) {
        refuse(selectPositionText);
    }
    const bool reverse = purpose == PositionIntentPurpose::reverse;
    // A long of 3 is reversed by selling 6, which leaves a short of 3; closing a quarter of it
    // sells 0.75.
    const Decimal quantity = signedSize->abs() * (reverse ? Decimal(2) : fraction);

    PositionOrderDraft draft;
    draft.size = OrderPlanner::normalizeSize(quantity.canonicalText(), market.sizeDecimals);
    draft.side = closingSide(*signedSize);
    // A reversal is a market order whatever kind the caller passed, as validateDraft demands, and
    // it goes without reduce-only because it must pass through zero.
    draft.kind = reverse ? OrderKind::market : kind;
    draft.reduceOnly = !reverse;
    draft.leverage = position.leverage.value;
    draft.guardValue = PositionIntentGuard(position, purpose);
    return draft;
}

void OrderIntent::validatePosition(const std::optional<Position>& current) const {
    // The guard runs before the reduce-only test because a reversal is not reduce-only and would
    // otherwise go unchecked.
    if (positionGuard) {
        positionGuard->validate(current, *this);
    }
    if (!reduceOnly) {
        return;
    }
    if (market.kind != Market::Kind::perp || !current || current->coin != market.coin) {
        refuse("Reduce-only requires a current position in this market");
    }
    // Read without readSize, so unreadable text throws the reader's own error here instead of one
    // of this function's sentences.
    const Decimal position = ReviewDecimal::parse(std::string_view(current->szi));
    const Decimal quantity = ReviewDecimal::parse(std::string_view(size));
    if (position.isZero() || !(quantity.sign() > 0) || quantity > position.abs() || side != closingSide(position)) {
        refuse("Reduce-only must trade against the current position and cannot exceed its quantity");
    }
}

} // namespace veltrane

/*
 * Reads positions and their leverage from the venue's JSON, writes them back, and derives risk
 * figures from the stored texts. Reading checks that fields are present and of the right type, but
 * keeps amounts as the text received, so a size that is not a number surfaces later, in the
 * accessors. signedQuantity does the strict parse that hasExposure and liquidationDistance build
 * on.
 */
#include "VeltraneCore/venue/Position.h"

#include <cmath>

#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

Leverage Leverage::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a leverage");
    return Leverage(json::requireString(value, "type"), json::requireInt64(value, "value"),
                    json::optionalString(value, "rawUsd"));
}

JSONValue Leverage::toJSON() const {
    json::ObjectBuilder b;
    b.set("type", type).set("value", value).setOptional("rawUsd", rawUsd);
    return b.build();
}

std::optional<Decimal> Position::signedQuantity() const { return ReviewDecimal::parseIfValid(szi); }

bool Position::hasExposure() const {
    auto size = signedQuantity();
    // An unreadable size counts as exposure, so a position is not taken for closed because its
    // text failed to parse.
    return !size || !size->isZero();
}

double Position::pnl() const noexcept { return decimalTextValue(unrealizedPnl); }

std::optional<double> Position::liquidationDistance(double mark) const {
    // The mark is the divisor below, so zero, negative, infinite and NaN marks give no answer.
    if (!std::isfinite(mark) || !(mark > 0)) {
        return std::nullopt;
    }
    auto size = signedQuantity();
    if (!size || size->isZero()) {
        return std::nullopt;
    }
    auto liquidation = ReviewDecimal::parseIfValid(liquidationPx);
    if (!liquidation || !(liquidation->sign() > 0)) {
        return std::nullopt;
    }
    const double liq = liquidation->toDouble();
    // A long is liquidated below the mark and a short above it, so the sign of the size picks the
    // direction. Long with mark 100 and liquidation 80 gives 20; short with liquidation 120 also
    // gives 20; long with mark 75 and liquidation 80 gives about -6.67.
    const double difference = size->sign() > 0 ? mark - liq : liq - mark;
    const double result = difference / mark * 100;
    // Finite inputs can still overflow here, for instance a huge liquidation price over a tiny
    // mark.
    if (!std::isfinite(result)) {
        return std::nullopt;
    }
    return result;
}

Position Position::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a position");
    Position p;
    p.coin = json::requireString(value, "coin");
    p.szi = json::requireString(value, "szi");
    p.entryPx = json::optionalString(value, "entryPx");
    p.liquidationPx = json::optionalString(value, "liquidationPx");
    p.positionValue = json::requireString(value, "positionValue");
    p.unrealizedPnl = json::requireString(value, "unrealizedPnl");
    p.returnOnEquity = json::requireString(value, "returnOnEquity");
    p.marginUsed = json::requireString(value, "marginUsed");
    p.leverage = Leverage::fromJSON(json::requireMember(value, "leverage"));
    return p;
}

JSONValue Position::toJSON() const {
    json::ObjectBuilder b;
    b.set("coin", coin)
        .set("szi", szi)
        .setOptional("entryPx", entryPx)
        .setOptional("liquidationPx", liquidationPx)
        .set("positionValue", positionValue)
        .set("unrealizedPnl", unrealizedPnl)
        .set("returnOnEquity", returnOnEquity)
        .set("marginUsed", marginUsed)
        .set("leverage", leverage.toJSON());
    return b.build();
}

} // namespace veltrane

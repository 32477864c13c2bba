/*
 * Holds a market's figures as texts and turns them into doubles each time one is asked for, so a
 * patched field shows in the next result. change() builds on price() and so follows the mid price
 * when there is one, while oiUSD() uses the mark price throughout.
 */
#include "VeltraneCore/venue/AssetContext.h"

#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

double AssetContext::price() const noexcept {
    if (midPx) {
        return decimalTextValue(*midPx);
    }
    return decimalTextValue(markPx);
}

double AssetContext::change() const noexcept {
    // Parsed with parseDouble() so that an unreadable text can be told from a number. The negated
    // comparison also catches NaN, so the division below has a positive divisor. A price of 110
    // against 100 gives (1.1 - 1) * 100, about 10.
    auto previous = parseDouble(prevDayPx);
    if (!previous || !(*previous > 0)) {
        return 0;
    }
    return (price() / *previous - 1) * 100;
}

double AssetContext::oiUSD() const noexcept {
    // Missing open interest counts as 0, which makes the result 0 too. An interest of 1500 at a
    // mark price of 2 gives 3000.
    const double oi = openInterest ? decimalTextValue(*openInterest) : 0.0;
    return oi * decimalTextValue(markPx);
}

AssetContext AssetContext::fromJSON(const JSONValue& value) {
    json::requireObject(value, "an asset context");
    AssetContext context;
    context.markPx = json::requireString(value, "markPx");
    context.midPx = json::optionalString(value, "midPx");
    context.prevDayPx = json::requireString(value, "prevDayPx");
    context.dayNtlVlm = json::requireString(value, "dayNtlVlm");
    context.funding = json::optionalString(value, "funding");
    context.openInterest = json::optionalString(value, "openInterest");
    context.oraclePx = json::optionalString(value, "oraclePx");
    return context;
}

JSONValue AssetContext::toJSON() const {
    json::ObjectBuilder b;
    b.set("markPx", markPx)
        .setOptional("midPx", midPx)
        .set("prevDayPx", prevDayPx)
        .set("dayNtlVlm", dayNtlVlm)
        .setOptional("funding", funding)
        .setOptional("openInterest", openInterest)
        .setOptional("oraclePx", oraclePx);
    return b.build();
}

} // namespace veltrane

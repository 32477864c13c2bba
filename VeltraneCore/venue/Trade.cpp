/*
 * Converts public trades between JSON and records, and derives their id and notional value. Price
 * and size stay as text, so fromJSON accepts a trade whose numbers are unusable; validNotional is
 * the strict check, while notional multiplies whatever the texts convert to. fromJSON looks the
 * members up once and passes them by position to fromMembers.
 */
#include "VeltraneCore/venue/Trade.h"

#include <charconv>
#include <cmath>

#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

std::string Trade::id() const {
    // One allocation: ids are built for every trade with a link.
    char timeText[24];
    // A 64-bit integer needs at most 20 characters with its sign, so to_chars cannot run out of
    // room and its error code is not looked at.
    char tidText[24];
    const auto timeEnd = std::to_chars(std::begin(timeText), std::end(timeText), time).ptr;
    const auto tidEnd = std::to_chars(std::begin(tidText), std::end(tidText), tid).ptr;
    const auto timeSize = static_cast<std::size_t>(timeEnd - timeText);
    const auto tidSize = static_cast<std::size_t>(tidEnd - tidText);
    std::string id;
    // The extra 2 is for the colons: time 1700, coin BTC and tid 42 need 4 + 3 + 2 + 2 = 11
    // characters for "1700:BTC:42".
    id.reserve(timeSize + coin.size() + tidSize + 2);
    id.append(timeText, timeSize).append(1, ':').append(coin).append(1, ':').append(tidText, tidSize);
    return id;
}

double Trade::notional() const noexcept { return decimalTextValue(px) * decimalTextValue(sz); }

std::optional<double> Trade::validNotional() const noexcept {
    if (coin.empty() || (side != "A" && side != "B") || time < 0 || tid < 0) {
        return std::nullopt;
    }
    auto price = parseDouble(px);
    auto size = parseDouble(sz);
    if (!price || !size || !std::isfinite(*price) || !std::isfinite(*size) || !(*price > 0) || !(*size > 0)) {
        return std::nullopt;
    }
    const double value = *price * *size;
    // Two finite positive factors can still overflow to infinity (1e200 * 1e200) or underflow to
    // zero (1e-200 * 1e-200).
    if (!std::isfinite(value) || !(value > 0)) {
        return std::nullopt;
    }
    return value;
}

Trade Trade::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a trade");
    return fromMembers(json::findMembers(value, jsonKeys));
}

Trade Trade::fromMembers(std::span<const JSONValue* const, 6> members) {
    // These positions mirror the ascending order of jsonKeys; a key added or moved there must be
    // moved here too.
    const JSONValue& coin = *members[0];
    const JSONValue& px = *members[1];
    const JSONValue& side = *members[2];
    const JSONValue& sz = *members[3];
    const JSONValue& tid = *members[4];
    const JSONValue& time = *members[5];
    // Read in this order, so that the first missing or mistyped field is the one reported.
    Trade trade;
    trade.coin = json::requireStringValue(coin, "coin");
    trade.side = json::requireStringValue(side, "side");
    trade.px = json::requireStringValue(px, "px");
    trade.sz = json::requireStringValue(sz, "sz");
    trade.time = json::requireInt64Value(time, "time");
    trade.tid = json::requireInt64Value(tid, "tid");
    return trade;
}

JSONValue Trade::toJSON() const {
    json::ObjectBuilder b;
    b.set("coin", coin).set("side", side).set("px", px).set("sz", sz).set("time", time).set("tid", tid);
    return b.build();
}

} // namespace veltrane

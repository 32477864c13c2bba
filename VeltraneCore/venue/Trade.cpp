#include "venue/Trade.h"

#include <cmath>

#include "support/JSONFields.h"
#include "venue/Market.h"

namespace veltrane {

std::string Trade::id() const { return std::to_string(time) + ":" + coin + ":" + std::to_string(tid); }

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
    if (!std::isfinite(value) || !(value > 0)) {
        return std::nullopt;
    }
    return value;
}

Trade Trade::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a trade");
    Trade trade;
    trade.coin = json::requireString(value, "coin");
    trade.side = json::requireString(value, "side");
    trade.px = json::requireString(value, "px");
    trade.sz = json::requireString(value, "sz");
    trade.time = json::requireInt64(value, "time");
    trade.tid = json::requireInt64(value, "tid");
    return trade;
}

JSONValue Trade::toJSON() const {
    json::ObjectBuilder b;
    b.set("coin", coin).set("side", side).set("px", px).set("sz", sz).set("time", time).set("tid", tid);
    return b.build();
}

} // namespace veltrane

/*
 * Reads an open order from JSON, writes it back and tells whether it protects a whole position.
 * Prices and sizes stay text and children stay raw JSON values, so decoding does not check what
 * they contain. The size text is parsed only when isEntirePositionProtection asks for it.
 */
#include "VeltraneCore/venue/OpenOrder.h"

#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/JSONFields.h"

namespace veltrane {

bool OpenOrder::isEntirePositionProtection() const {
    // Each flag is optional, and an absent one compares unequal to true, so an order that leaves
    // out any of the three does not qualify.
    if (isPositionTpsl != true || isTrigger != true || reduceOnly != true) {
        return false;
    }
    const std::string type = orderType.value_or("");
    if (type != "Stop Market" && type != "Stop Limit" && type != "Take Profit Market" && type != "Take Profit Limit") {
        return false;
    }
    // Zero passes: "0" has sign 0, while "-1" fails. A size that does not parse answers false
    // instead of letting the exception out.
    try {
        return ReviewDecimal::parse(std::string_view(sz)).sign() >= 0;
    } catch (const OrderValidationError&) {
        return false;
    }
}

OpenOrder OpenOrder::fromJSON(const JSONValue& value) {
    json::requireObject(value, "an open order");
    OpenOrder o;
    o.coin = json::requireString(value, "coin");
    o.limitPx = json::requireString(value, "limitPx");
    o.sz = json::requireString(value, "sz");
    o.side = json::requireString(value, "side");
    o.oid = json::requireInt64(value, "oid");
    o.timestamp = json::requireInt64(value, "timestamp");
    o.orderType = json::optionalString(value, "orderType");
    o.reduceOnly = json::optionalBool(value, "reduceOnly");
    o.tif = json::optionalString(value, "tif");
    o.isTrigger = json::optionalBool(value, "isTrigger");
    o.triggerPx = json::optionalString(value, "triggerPx");
    o.isPositionTpsl = json::optionalBool(value, "isPositionTpsl");
    const JSONValue& children = value["children"];
    // Null leaves children unset, whereas an empty array sets an empty list; operator== tells the
    // two apart.
    if (!children.isNull()) {
        if (children.kind() != JSONValue::Kind::array) {
            throw JSONError::typeMismatch("an array for \"children\"", children);
        }
        o.children = std::vector<JSONValue>(children.array().begin(), children.array().end());
    }
    return o;
}

JSONValue OpenOrder::toJSON() const {
    json::ObjectBuilder b;
    b.set("coin", coin)
        .set("limitPx", limitPx)
        .set("sz", sz)
        .set("side", side)
        .set("oid", oid)
        .set("timestamp", timestamp)
        .setOptional("orderType", orderType)
        .setOptional("reduceOnly", reduceOnly)
        .setOptional("tif", tif)
        .setOptional("isTrigger", isTrigger)
        .setOptional("triggerPx", triggerPx)
        .setOptional("isPositionTpsl", isPositionTpsl);
    // Tests whether the list is set, not whether it has elements, so an empty one is written as
    // [].
    if (children) {
        b.set("children", JSONValue(JSONValue::Array(children->begin(), children->end())));
    }
    return b.build();
}

} // namespace veltrane

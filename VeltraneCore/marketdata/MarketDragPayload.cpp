/*
 * Wraps a market reference in a one-member JSON object and reads it back, leaving the inner fields
 * to MarketReference.
 */
#include "VeltraneCore/marketdata/MarketDragPayload.h"

#include "VeltraneCore/support/JSONFields.h"

namespace veltrane {

std::string MarketDragPayload::contentType(std::string_view applicationIdentifier) {
    return "application/vnd." + std::string(applicationIdentifier) + ".market-reference+json";
}

// Spliced in without escaping because the reference's text is already a complete JSON object.
std::string MarketDragPayload::toJSONText() const { return "{\"reference\":" + reference.toJSONText() + "}"; }

MarketDragPayload MarketDragPayload::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a market drag payload");
    return MarketDragPayload{MarketReference::fromJSON(json::requireMember(value, "reference"))};
}

} // namespace veltrane

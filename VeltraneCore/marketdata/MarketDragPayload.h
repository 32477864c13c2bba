#pragma once

// The one item a dragged market carries: {"reference": {...}} under the application's own JSON
// content type, and nothing else, so other programs only ever see that JSON.

#include <string>
#include <string_view>

#include "VeltraneCore/marketdata/MarketReference.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

struct MarketDragPayload {
    MarketReference reference;

    bool operator==(const MarketDragPayload&) const = default;

    // The content type's name for an application identifier ("xyz.example.app" gives
    // "application/vnd.xyz.example.app.market-reference+json").
    static std::string contentType(std::string_view applicationIdentifier);

    // {"reference": <the reference's object>}.
    std::string toJSONText() const;
    // Throws JSONError unless `value` is an object whose "reference" reads as a reference.
    static MarketDragPayload fromJSON(const JSONValue& value);
};

} // namespace veltrane

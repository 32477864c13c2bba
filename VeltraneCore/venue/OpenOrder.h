#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// One resting order as the venue reports it. Identity is `oid`.
struct OpenOrder {
    std::string coin;
    std::string limitPx;
    std::string sz;
    std::string side;
    std::int64_t oid = 0;
    std::int64_t timestamp = 0;
    std::optional<std::string> orderType;
    std::optional<bool> reduceOnly;
    std::optional<std::string> tif;
    std::optional<bool> isTrigger;
    std::optional<std::string> triggerPx;
    std::optional<bool> isPositionTpsl;
    std::optional<std::vector<JSONValue>> children;

    std::int64_t id() const noexcept { return oid; }
    // A reduce-only trigger take-profit or stop-loss attached to the whole position.
    bool isEntirePositionProtection() const;

    static OpenOrder fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const OpenOrder&) const = default;
};

} // namespace veltrane

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// One execution of the account. "B" is a buy; any other side text is a sell.
struct Fill {
    std::optional<std::int64_t> oid;
    std::string coin;
    std::string px;
    std::string sz;
    std::string side;
    std::optional<std::string> dir;
    std::int64_t time = 0;
    std::int64_t tid = 0;
    std::string fee;
    std::optional<std::string> feeToken;
    std::string closedPnl;

    // "<time>:<coin>:<tid>".
    std::string id() const;
    // The venue's direction text trimmed, or "Buy"/"Sell" from the side.
    std::string directionLabel() const;

    static Fill fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const Fill&) const = default;
};

} // namespace veltrane

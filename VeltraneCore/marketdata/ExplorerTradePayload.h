#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/venue/Trade.h"

namespace veltrane {

// One trade of the venue's "trades" channel with the hash of its transaction, when the venue sent one.
struct ExplorerTradePayload {
    // Length of a transaction hash, "0x" included.
    static constexpr std::size_t kHashLength = 66;

    Trade trade;
    std::optional<std::string> hash;

    // The trade's keys sit beside "hash" in one object. A trade that does not read fails the payload
    // (JSONError); a "hash" that is missing, null or not a string is none.
    static ExplorerTradePayload fromJSON(const JSONValue& value);
    // What fromJSON reads, with the hash as a view into `value` (valid while it lives) instead of a copy.
    struct View {
        Trade trade;
        std::optional<std::string_view> hash;
    };
    static View read(const JSONValue& value);

    // "https://", the web application's host of the network, "/explorer/tx/" and the hash as received
    // (letter case kept); none unless the hash is "0x" followed by 64 hexadecimal digits.
    std::optional<std::string> explorerURL(NetworkEnvironment environment) const;
    // The same for a hash kept apart from its payload.
    static std::optional<std::string> explorerURL(std::string_view hash, NetworkEnvironment environment);

    bool operator==(const ExplorerTradePayload&) const = default;
};

} // namespace veltrane

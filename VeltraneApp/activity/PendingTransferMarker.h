#pragma once

// What is kept on disk of a spot/perp transfer between its post and a definite outcome, under
// "funding.transfer.pending." + network in the settings store: a restart after a lost reply still
// knows that the transfer may have moved money.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

struct PendingTransferMarker {
    std::string owner;  // lower-case "0x" address
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    bool toPerp = true;
    std::string amount;  // canonical decimal text
    std::uint64_t nonce = 0;

    // "funding.transfer.pending.mainnet" or "...testnet".
    static std::string storageKey(NetworkEnvironment environment);
    // {"owner", "network", "toPerp", "amount", "nonce" (digits)}.
    std::string encoded() const;
    // None for a text that is not a marker of this form (an owner that is no address included), and a text at
    // the journal's bound or beyond, unread.
    static std::optional<PendingTransferMarker> decode(std::string_view text);
    bool operator==(const PendingTransferMarker&) const = default;
};

} // namespace veltrane

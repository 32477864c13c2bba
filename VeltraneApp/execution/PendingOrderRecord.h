#pragma once

// The marker of an order post whose outcome is not yet known, kept under "execution.order.pending." +
// network in the settings store. It reaches the disk before the order is posted and is removed once
// the venue's answer is definite, the order was found by its client order id, or the trader says the
// account was checked; so a quit or a crash while the order is on its way, or after its reply was
// lost, still names the order at the next start, which looks it up and keeps new orders blocked.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

struct PendingOrderRecord {
    static constexpr std::size_t kMaximumCoinCharacters = 127;

    std::string clientID;  // "0x" and 32 lower-case hexadecimal digits
    std::string owner;     // lower-case "0x" address
    std::string coin;
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    // The wall-clock "expiresAfter" of the signed body, in milliseconds, when it carries one.
    std::optional<std::uint64_t> expiresAfter;

    static std::string storageKey(NetworkEnvironment environment);

    // {"cloid", "owner", "coin", "network", "expiresAfter" (decimal digits, absent without one)}. Throws
    // JSONError for a text that cannot be written (not UTF-8).
    std::string encoded() const;
    // The stored text as a record of `environment`, when every rule holds (a text at the journal's bound or
    // beyond is refused unread): an object of those members, the same network, a client id of "0x" and 32
    // hexadecimal digits and an owner of "0x" and 40 (both kept lower-case), a coin of 1 to 127
    // user-perceived characters and an expiry of decimal digits within 64 bits.
    static std::optional<PendingOrderRecord> read(std::string_view text, NetworkEnvironment environment);

    bool operator==(const PendingOrderRecord&) const = default;
};

} // namespace veltrane

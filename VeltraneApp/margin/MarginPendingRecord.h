#pragma once

// The marker of a margin adjustment that was (or is about to be) posted and whose outcome is not yet
// known, kept under "funding.margin.pending." + network in the settings store. It is written durably
// before the post and removed once the venue's answer is definite or the user has reviewed the
// account, so a restart after a lost reply still shows the review instead of allowing another
// adjustment at once.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

struct MarginPendingRecord {
    static constexpr std::size_t kMaximumCoinCharacters = 127;

    std::string owner;  // lower-case "0x" address
    std::string coin;
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    bool adding = true;
    std::string amount;  // the reviewed USDC amount, a plain decimal text
    std::uint64_t nonce = 0;

    static std::string storageKey(NetworkEnvironment environment);

    // {"owner", "coin", "network", "direction": "add" | "remove", "amount", "nonce" (digits)}. Throws
    // JSONError for a text that cannot be written (not UTF-8).
    std::string encoded() const;
    // The stored text as a record of `environment`, when every rule holds (a text at the journal's bound or
    // beyond is refused unread): an object of those members, the same network, the owner "0x" and 40
    // hexadecimal digits (kept lower-case), a coin of 1 to 127 user-perceived characters, a direction of
    // "add" or "remove", a plain decimal amount with at most six decimals and a nonce of decimal digits
    // within 64 bits.
    static std::optional<MarginPendingRecord> read(std::string_view text, NetworkEnvironment environment);

    bool operator==(const MarginPendingRecord&) const = default;
};

} // namespace veltrane

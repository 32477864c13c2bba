#pragma once

// The one funding operation per network whose result may not be known yet: a CCTP approval or deposit
// the wallet was asked to send, or a withdrawal or send posted to the venue. It is kept in the settings
// store under "funding.pending.<network>" as one JSON object, written durably before the wallet or the
// venue is asked to act, so that a crash or a restart never loses the trace of a signed action.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "VeltraneCore/funding/USDCSourceNetwork.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

struct FundingPendingRecord {
    enum class Kind { retiredDeposit, cctpDeposit, cctpApproval, withdraw, send };

    Kind kind = Kind::withdraw;
    std::string owner;
    std::string amount;
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::string destination;
    std::string source;  // "perp" or "spot", as stored
    std::string token;
    std::optional<std::uint64_t> nonce;
    std::optional<std::string> transactionData;
    std::optional<std::string> hash;
    std::optional<USDCSourceNetwork> sourceNetwork;

    bool operator==(const FundingPendingRecord&) const = default;

    // "funding.pending.mainnet" or "funding.pending.testnet".
    static std::string storageKey(NetworkEnvironment environment);

    // The JSON text; none when the record cannot be written exactly (a nonce beyond the signed 64-bit
    // range, text that is not UTF-8).
    std::optional<std::string> encoded() const;

    // The record of a stored text; none when it is not one: a text at the journal's bound or beyond
    // (unread), a required key ("kind", "owner", "amount",
    // "environment", "destination", "source", "token") missing or not a string, an unknown kind or
    // environment, a nonce that is not a whole number in 0...2^64-1, "transactionData" or "hash" not a
    // string, or "sourceNetwork" not a network's display name. Absent or null optional keys are absent;
    // unknown keys are ignored.
    static std::optional<FundingPendingRecord> decode(std::string_view text);
};

// "legacyDeposit", "cctpDeposit", "cctpApproval", "withdraw", "send".
std::string_view rawValue(FundingPendingRecord::Kind kind) noexcept;
std::optional<FundingPendingRecord::Kind> parseFundingPendingKind(std::string_view text) noexcept;

// "0x" and 40 hex digits of either case, nothing around them.
bool isPendingOwner(std::string_view text) noexcept;
// "0x" and 64 hex digits of either case, nothing around them.
bool isTransactionHash(std::string_view text) noexcept;

} // namespace veltrane

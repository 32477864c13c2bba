#pragma once

#include "VeltraneCore/signing/SessionApproval.h"
#include "VeltraneCore/signing/TradingSessionRecovery.h"
#include "VeltraneCore/support/Bytes.h"

#include <string>
#include <string_view>

namespace veltrane {

// One saved trading session: the sealed recovery record and whether the venue has been seen to list
// its agent.
struct SavedTradingAuthorization {
    TradingSessionRecovery recovery;
    bool verified = false;

    // The stored form: one compact JSON object, keys in the order {"recovery": {"approval": {"id",
    // "owner", "agentAddress", "validUntil", "chainID", "nonce", "environment", "createdAt",
    // "revoking"}, "sealedKey"}, "verified"}. Reading takes the keys in any order and requires every
    // one; it throws JSONError.
    std::string fileText() const;
    static SavedTradingAuthorization fromFileText(std::string_view text);

    bool operator==(const SavedTradingAuthorization&) const = default;
};

// The bytes that tie a sealed key to its network, owner, chain and approval: a fixed format prefix,
// then network, owner, chain id in decimal and the upper-case approval id, joined by "/". A key sealed
// with them opens only with the same bytes.
struct TradingSessionBinding {
    TradingSessionBinding() = delete;

    static constexpr std::string_view kPrefix = "VeltraneX/secret-service-session-binding/v1/";

    static Bytes data(const SessionApproval& approval);
};

} // namespace veltrane

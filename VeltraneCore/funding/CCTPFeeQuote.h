#pragma once

// Circle's fees for a forwarded CCTP burn from one source network to the venue: a protocol fee rate in
// basis points for the network's finality threshold and a fixed forwarding fee in USDC base units,
// stamped with the receipt-clock reading taken before the request. A quote is good for 15 seconds.

#include "VeltraneCore/funding/USDCSourceNetwork.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <cstdint>

namespace veltrane {

struct CCTPFeeQuote {
    static constexpr double kLifetimeSeconds = 15;

    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::uint64_t units = 0;  // the forwarding fee in base units (1 USDC = 1,000,000)
    USDCSourceNetwork sourceNetwork = USDCSourceNetwork::arbitrum;
    Decimal minimumFeeBPS;    // the protocol fee rate, 0 <= rate < 10,000 basis points
    double startedAt = 0;     // receipt-clock seconds

    // The forwarding fee in USDC.
    Decimal amount() const;

    // Reads the fee reply: the one element of the array whose "finalityThreshold" (integer view) is the
    // network's (2000 standard, 1000 fast); its "minimumFee" read as a double, 0 <= rate < 10,000,
    // taken through its shortest decimal text; its "forwardFee"."high" (integer view) at least 1. Throws
    // APIError::malformed("CCTP fee quote is unavailable") for a reply that is not an array and
    // APIError::malformed("CCTP fees changed or are unavailable. Refresh before authorizing.") otherwise.
    static CCTPFeeQuote parse(const JSONValue& reply, NetworkEnvironment environment, double startedAt,
                              USDCSourceNetwork sourceNetwork);

    // Throws WalletError::invalid("CCTP fee quote expired. Prepare a new deposit preview.") unless the
    // quote is for this environment and network, its rate is in range, its forwarding fee not zero, and
    // startedAt <= now < startedAt + 15 (both finite, startedAt >= 0).
    void validate(NetworkEnvironment environment, USDCSourceNetwork sourceNetwork, double now) const;

    // The most a burn of `depositUnits` may pay in fees: the protocol fee rounded up to a whole base
    // unit, plus the forwarding fee. Throws APIError::malformed("Invalid CCTP protocol fee") for a rate
    // out of range and APIError::malformed("CCTP fee exceeds the supported amount") beyond 2^64 - 1.
    std::uint64_t totalUnits(std::uint64_t depositUnits) const;

    bool operator==(const CCTPFeeQuote&) const = default;
};

} // namespace veltrane

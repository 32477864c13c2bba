#pragma once

// A deposit address the Unit bridge issued for an (asset, account) pair, returned only once at least
// two distinct guardian keys have signed a message binding guardian, owner, address, asset and chain.

#include "VeltraneCore/funding/DepositAsset.h"
#include "VeltraneCore/funding/FundingConfiguration.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct UnitDepositAddress {
    DepositAsset asset = DepositAsset::btc;
    std::string owner;  // lower case
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::string address;  // as the bridge returned it

    // Validates and verifies one bridge reply against the environment's guardians (name and P-256 key,
    // in order). APIError::malformed: "Invalid asset deposit address" (bad owner, USDC or an asset not
    // offered, a reply that is not an object, "status" not "OK", an address of the wrong form);
    // "Deposit address signing network mismatch" (a "coinType"/"coin_type" other than the expected);
    // the TEX conversion's texts; "Deposit address could not be verified. Refresh to try again." when
    // fewer than two distinct keys verify.
    static UnitDepositAddress verified(const JSONValue& response, DepositAsset asset, std::string_view owner,
                                       NetworkEnvironment environment,
                                       const std::vector<FundingConfiguration::UnitGuardian>& guardians);

    // The syntax of a deposit address for the asset's chain (checksums aside).
    static bool validAddress(std::string_view address, DepositAsset asset, NetworkEnvironment environment);

    bool operator==(const UnitDepositAddress&) const = default;
};

} // namespace veltrane

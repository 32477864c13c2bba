#pragma once

// The funding service's clients per USDC source network: the CCTP read client and the USDC balance
// reader of each network, a test's or a caller's override where one is registered, else a CCTP
// client for the network's route in the service's environment. Asked anew on every use; nothing is
// cached.

#include <map>
#include <memory>

#include "VeltraneCore/funding/CCTPDepositClient.h"
#include "VeltraneCore/funding/DepositBalanceReadClient.h"
#include "VeltraneCore/funding/USDCSourceNetwork.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

struct FundingNetworkClients {
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::map<USDCSourceNetwork, std::shared_ptr<const CCTPDepositReadClient>> cctpOverrides;
    std::map<USDCSourceNetwork, std::shared_ptr<const DepositBalanceReadClient>> balanceOverrides;
    // How the default clients are built (transport, receipt clock); the process-wide defaults unless set.
    CCTPDepositClient::Options options;
    std::shared_ptr<const FundingConfiguration> configuration = FundingConfiguration::shipped();

    explicit FundingNetworkClients(NetworkEnvironment environment) : environment(environment) {}

    std::shared_ptr<const CCTPDepositReadClient> cctp(USDCSourceNetwork network) const;
    std::shared_ptr<const DepositBalanceReadClient> balance(USDCSourceNetwork network) const;

private:
    std::shared_ptr<const CCTPDepositClient> route(USDCSourceNetwork network) const;
};

} // namespace veltrane

/*
 * Picks the client for a source network: a registered override comes first, and otherwise a new
 * client is built from the network's route.
 */
#include "VeltraneCore/funding/FundingNetworkClients.h"

#include "VeltraneCore/funding/CCTPDepositCreditVerifier.h"

namespace veltrane {

std::shared_ptr<const CCTPDepositClient> FundingNetworkClients::route(USDCSourceNetwork network) const {
    return std::make_shared<const CCTPDepositClient>(CCTPRoute(environment, network, configuration), options);
}

std::shared_ptr<const CCTPDepositReadClient> FundingNetworkClients::cctp(USDCSourceNetwork network) const {
    // A key registered with a null pointer counts as no override, so a client is built for it.
    if (const auto found = cctpOverrides.find(network); found != cctpOverrides.end() && found->second) {
        return found->second;
    }
    return std::make_shared<const VerifiedCCTPDepositClient>(CCTPRoute(environment, network, configuration), options);
}

std::shared_ptr<const DepositBalanceReadClient> FundingNetworkClients::balance(USDCSourceNetwork network) const {
    if (const auto found = balanceOverrides.find(network); found != balanceOverrides.end() && found->second) {
        return found->second;
    }
    return route(network);
}

} // namespace veltrane

#pragma once

// One CCTP source network in one environment, as the deposit logic sees it: the contracts a deposit
// calls, its CCTP domain and finality, the USDC token's typed-data domain, the chain's JSON-RPC
// endpoint and Circle's API base. Network facts come from the registry; the CCTP contracts and Circle's
// base from the funding configuration, which the route holds (the shipped one unless a test gives
// another). `network()` is the wallet's view of the same pair.

#include "VeltraneCore/funding/CCTPNetworkRegistry.h"
#include "VeltraneCore/funding/FundingConfiguration.h"
#include "VeltraneCore/funding/USDCSourceNetwork.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/WalletTransaction.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <cstdint>
#include <memory>
#include <string>

namespace veltrane {

class CCTPRoute {
public:
    CCTPRoute(NetworkEnvironment environment, USDCSourceNetwork sourceNetwork,
              std::shared_ptr<const FundingConfiguration> configuration = FundingConfiguration::shipped());

    NetworkEnvironment environment() const noexcept { return environment_; }
    USDCSourceNetwork sourceNetwork() const noexcept { return sourceNetwork_; }
    const std::shared_ptr<const FundingConfiguration>& configuration() const noexcept { return configuration_; }

    // The registry row of the pair: the definition's mainnet deployment on mainnet, else its testnet one.
    CCTPNetworkDeployment deployment() const;

    std::int64_t sourceDomain() const;
    CCTPFinality finality() const;
    std::uint64_t chainID() const;
    std::string token() const;   // the source chain's USDC contract
    std::string rpcURL() const;  // the registry's endpoint, as written
    EVMDepositNetwork network() const;

    // The configured CCTP contracts (lower case) and Circle's API base. An entry that is not configured
    // throws WalletError::invalid("USDC deposits are unavailable: the CCTP <role> address for
    // <Mainnet|Testnet> is not configured."), role "forwarder", "deposit contract", "TokenMessengerV2"
    // or "Circle API".
    std::string tokenMessenger() const;
    std::string forwarder() const;
    std::string depositContract() const;
    std::string circleURL() const;

    // True exactly for Arbitrum (both environments).
    bool supportsSignatureDeposit() const noexcept { return sourceNetwork_ == USDCSourceNetwork::arbitrum; }
    // "USDC" for Ethereum's testnet token, "USD Coin" everywhere else.
    std::string tokenDomainName() const;
    // The EIP-712 domain separator of the USDC contract: name, version "2", chain id, the contract.
    EthereumSigning::Word domainSeparator() const;

    // Same environment, network and CCTP entries: a route whose contracts changed is another route.
    bool operator==(const CCTPRoute& other) const;

private:
    const FundingConfiguration::CCTPContracts& contracts() const;

    NetworkEnvironment environment_;
    USDCSourceNetwork sourceNetwork_;
    std::shared_ptr<const FundingConfiguration> configuration_;
};

} // namespace veltrane

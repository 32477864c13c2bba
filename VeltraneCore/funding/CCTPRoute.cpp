/*
 * Joins a registry row with the funding configuration to answer what a deposit from one network in
 * one environment needs. Network facts are looked up afresh on each call through deployment() or
 * the definition, while contract addresses go through configured(), which throws when an entry is
 * absent. The domain separator is computed from the same row, so it follows the chain id and token
 * that the other getters report.
 */
#include "VeltraneCore/funding/CCTPRoute.h"

#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/text/l10n/FundingCore.h"

#include <cstring>

namespace veltrane {

namespace {

// Borrows the text without copying. A temporary string passed in lives until the end of the full
// expression, which is long enough for the hash call around it.
std::span<const std::uint8_t> utf8(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Returns a reference into the configuration, which the public getters copy into their result.
// Only an absent entry throws; a present but empty string is passed on.
const std::string& configured(const std::optional<std::string>& entry, std::string_view role,
                              NetworkEnvironment environment) {
    if (!entry) {
        throw WalletError::invalid(L10n::FundingCore::usdcDepositsAreUnavailableTheCctpAddressForIsNotConfigured(
            role, environment == NetworkEnvironment::mainnet ? "Mainnet" : "Testnet"));
    }
    return *entry;
}

} // namespace

// A null pointer is replaced by a default-constructed configuration, so configuration_ can be
// dereferenced everywhere without a check.
CCTPRoute::CCTPRoute(NetworkEnvironment environment, USDCSourceNetwork sourceNetwork,
                     std::shared_ptr<const FundingConfiguration> configuration)
    : environment_(environment), sourceNetwork_(sourceNetwork),
      configuration_(configuration ? std::move(configuration) : std::make_shared<const FundingConfiguration>()) {}

// The definition is a local copy, so moving one half out of it affects nobody else.
CCTPNetworkDeployment CCTPRoute::deployment() const {
    auto definition = CCTPNetworkRegistry::definition(sourceNetwork_);
    return environment_ == NetworkEnvironment::mainnet ? std::move(definition.mainnet) : std::move(definition.testnet);
}

std::int64_t CCTPRoute::sourceDomain() const { return CCTPNetworkRegistry::definition(sourceNetwork_).domain; }
CCTPFinality CCTPRoute::finality() const { return CCTPNetworkRegistry::definition(sourceNetwork_).finality; }
std::uint64_t CCTPRoute::chainID() const { return deployment().chainID; }
std::string CCTPRoute::token() const { return deployment().usdc; }
std::string CCTPRoute::rpcURL() const { return deployment().rpc; }

// Filled by position, so the order has to match EVMDepositNetwork.
EVMDepositNetwork CCTPRoute::network() const {
    auto d = deployment();
    return EVMDepositNetwork{environment_,
                             d.chainID,
                             std::move(d.name),
                             std::move(d.nativeCurrencyName),
                             std::move(d.nativeCurrencySymbol),
                             std::move(d.rpc),
                             std::move(d.explorer),
                             std::move(d.usdc)};
}

const FundingConfiguration::CCTPContracts& CCTPRoute::contracts() const {
    return configuration_->environment(environment_).cctp;
}

std::string CCTPRoute::tokenMessenger() const { return configured(contracts().tokenMessenger, "TokenMessengerV2", environment_); }
std::string CCTPRoute::forwarder() const { return configured(contracts().forwarder, "forwarder", environment_); }
std::string CCTPRoute::depositContract() const {
    return configured(contracts().depositContract, "deposit contract", environment_);
}
std::string CCTPRoute::circleURL() const { return configured(contracts().circleAPI, "Circle API", environment_); }

// This name is hashed into the domain separator; a signature verifies only if the token contract
// uses the same name.
std::string CCTPRoute::tokenDomainName() const {
    return sourceNetwork_ == USDCSourceNetwork::ethereum && environment_ == NetworkEnvironment::testnet ? "USDC"
                                                                                                          : "USD Coin";
}

EthereumSigning::Word CCTPRoute::domainSeparator() const {
    const auto d = deployment();
    // The type string is hashed byte for byte, so even an added space after a comma would change
    // the separator.
    const auto typeHash =
        Keccak256::hash(utf8("EIP712Domain(string name,string version,uint256 chainId,address verifyingContract)"));
    const auto nameHash = Keccak256::hash(utf8(tokenDomainName()));
    const auto versionHash = Keccak256::hash(utf8("2"));
    const auto chainWord = EthereumSigning::word(d.chainID);
    const auto contractWord = EthereumSigning::addressWord(d.usdc);
    // Five words of 32 bytes make 160. EIP-712 encodes the name and version as their hashes, and
    // the order follows the type string.
    std::array<std::uint8_t, 160> encoded{};
    std::memcpy(encoded.data(), typeHash.data(), 32);
    std::memcpy(encoded.data() + 32, nameHash.data(), 32);
    std::memcpy(encoded.data() + 64, versionHash.data(), 32);
    std::memcpy(encoded.data() + 96, chainWord.data(), 32);
    std::memcpy(encoded.data() + 128, contractWord.data(), 32);
    return Keccak256::hash(encoded);
}

// A shared configuration settles the comparison at once; otherwise only the CCTP entries of this
// environment are compared.
bool CCTPRoute::operator==(const CCTPRoute& other) const {
    return environment_ == other.environment_ && sourceNetwork_ == other.sourceNetwork_ &&
           (configuration_ == other.configuration_ || contracts() == other.contracts());
}

} // namespace veltrane

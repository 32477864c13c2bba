#pragma once

// The provider tokens of market-data profiles in the user's secret store (the keyring): one item per
// profile, all under one service name, the account binding the token to the profile's id, network and
// exact endpoint. The one component that reads, writes and deletes these items. An actor: its
// operations run one at a time on its own strand, never on the main thread, and keep no cache (every
// load reads the store). The token leaves it only as a ProviderL4Credential, whose printed forms are
// redacted; every buffer that held it is wiped.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/marketdata/MarketDataCredentialStoring.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/SecretStore.h"

namespace veltrane {

class KeychainMarketDataCredentials final : public Actor,
                                            public MarketDataCredentialStoring,
                                            public std::enable_shared_from_this<KeychainMarketDataCredentials> {
public:
    // The service name's suffix after the application's reverse-domain identifier.
    static constexpr std::string_view kServiceSuffix = ".market-data.quicknode";
    // How the items are named in the desktop's keyring manager.
    static constexpr std::string_view kItemLabel = "VeltraneX market-data provider token";

    // On the shared network runtime when `executor` is absent.
    static std::shared_ptr<KeychainMarketDataCredentials> make(
        std::shared_ptr<SecretStore> store, std::string serviceName,
        std::optional<boost::asio::any_io_executor> executor = std::nullopt);

    KeychainMarketDataCredentials(std::shared_ptr<SecretStore> store, std::string serviceName,
                                  const boost::asio::any_io_executor& executor);

    const std::string& serviceName() const noexcept { return serviceName_; }

    // The profile's id in lower case, "|", its network ("mainnet" or "testnet"), "|", its endpoint's
    // host ":" port.
    static std::string account(const MarketDataProfile& profile);

    // Absent when no item exists. MarketDataCredentialError keychain when the store fails,
    // invalidStoredCredential for an item that is longer than 4,096 bytes or is not a valid token (not
    // UTF-8, a byte outside 0x21 to 0x7E, empty).
    Task<std::optional<ProviderL4Credential>> load(MarketDataProfile profile) override;
    // Validates the token first (ProviderL4ConfigurationError invalidCredential, nothing stored), then
    // replaces the profile's item: exactly one item remains. MarketDataCredentialError keychain when the
    // store fails (a failed write keeps the previous token).
    Task<void> save(std::string token, MarketDataProfile profile) override;
    // Deleting an item that does not exist succeeds; MarketDataCredentialError keychain otherwise.
    Task<void> remove(MarketDataProfile profile) override;

private:
    const std::shared_ptr<SecretStore> store_;
    const std::string serviceName_;
};

} // namespace veltrane

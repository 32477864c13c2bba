#include "VeltraneCore/marketdata/KeychainMarketDataCredentials.h"

#include <utility>

#include <boost/uuid/uuid_io.hpp>

#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/NetworkRuntime.h"

namespace veltrane {

namespace {

MarketDataCredentialError storeFailure(const SecretStoreError& error) {
    return MarketDataCredentialError::keychain(error.status());
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace

std::shared_ptr<KeychainMarketDataCredentials> KeychainMarketDataCredentials::make(
    std::shared_ptr<SecretStore> store, std::string serviceName, std::optional<boost::asio::any_io_executor> executor) {
    return std::make_shared<KeychainMarketDataCredentials>(std::move(store), std::move(serviceName),
                                                           executor ? *executor : NetworkRuntime::shared().executor());
}

KeychainMarketDataCredentials::KeychainMarketDataCredentials(std::shared_ptr<SecretStore> store,
                                                             std::string serviceName,
                                                             const boost::asio::any_io_executor& executor)
    : Actor(executor), store_(std::move(store)), serviceName_(std::move(serviceName)) {}

std::string KeychainMarketDataCredentials::account(const MarketDataProfile& profile) {
    // boost's text of an identifier is lower-case.
    return boost::uuids::to_string(profile.id) + "|" + std::string(rawValue(profile.configuration.environment())) +
           "|" + profile.configuration.authority();
}

Task<std::optional<ProviderL4Credential>> KeychainMarketDataCredentials::load(MarketDataProfile profile) {
    auto self = shared_from_this();
    auto loading = isolatedCall([self, account = account(profile)]() -> std::optional<ProviderL4Credential> {
        std::optional<SecretBytes> stored;
        try {
            stored = self->store_->read(self->serviceName_, account);
        } catch (const SecretStoreError& error) {
            throw storeFailure(error);
        }
        if (!stored) return std::nullopt;
        if (stored->size() > ProviderL4Credential::kMaximumTokenBytes || !ProviderL4Credential::isValidToken(stored->text())) {
            // Valid tokens are visible ASCII, so this also refuses a value that is not UTF-8.
            throw MarketDataCredentialError::invalidStoredCredential();
        }
        return ProviderL4Credential(std::string(stored->text()));
    });
    co_return co_await std::move(loading);
}

Task<void> KeychainMarketDataCredentials::save(std::string token, MarketDataProfile profile) {
    // Refused tokens never reach the store. The credential wipes every copy it held; the argument's
    // own buffer is wiped here, whether or not the token was accepted.
    std::optional<ProviderL4Credential> credential;
    try {
        credential.emplace(std::move(token));
    } catch (...) {
        wipeText(token);
        throw;
    }
    wipeText(token);
    auto self = shared_from_this();
    auto saving = isolatedCall([self, credential = std::move(*credential), account = account(profile)] {
        try {
            self->store_->write(self->serviceName_, account, bytesOf(credential.metadataValue()), kItemLabel);
        } catch (const SecretStoreError& error) {
            throw storeFailure(error);
        }
    });
    co_await std::move(saving);
}

Task<void> KeychainMarketDataCredentials::remove(MarketDataProfile profile) {
    auto self = shared_from_this();
    auto removing = isolatedCall([self, account = account(profile)] {
        try {
            self->store_->remove(self->serviceName_, account);
        } catch (const SecretStoreError& error) {
            throw storeFailure(error);
        }
    });
    co_await std::move(removing);
}

} // namespace veltrane

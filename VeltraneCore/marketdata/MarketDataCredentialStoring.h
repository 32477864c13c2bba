#pragma once

#include <optional>
#include <string>

#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/marketdata/MarketDataProfile.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// Where the provider tokens of profiles are kept: the secret store in the app (one item per profile),
// scripted stand-ins in tests. Every user holds it through this interface.
class MarketDataCredentialStoring {
public:
    virtual ~MarketDataCredentialStoring() = default;

    // The profile's token, or absent when none is saved. Throws MarketDataCredentialError when the
    // store fails or holds an unusable item.
    virtual Task<std::optional<ProviderL4Credential>> load(MarketDataProfile profile) = 0;

    // Stores `token` for the profile, replacing its earlier token. A token the credential refuses
    // throws ProviderL4ConfigurationError invalidCredential before the store is touched; a failing store
    // throws MarketDataCredentialError. The token is never trimmed.
    virtual Task<void> save(std::string token, MarketDataProfile profile) = 0;

    // Deletes the profile's token; deleting one that does not exist succeeds. Throws
    // MarketDataCredentialError.
    virtual Task<void> remove(MarketDataProfile profile) = 0;
};

} // namespace veltrane

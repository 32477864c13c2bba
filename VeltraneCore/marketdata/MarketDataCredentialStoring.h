#pragma once

#include <optional>

#include "l4/ProviderL4Configuration.h"
#include "marketdata/MarketDataProfile.h"
#include "support/Task.h"

namespace veltrane {

// Where the provider token of a profile is kept (the secret store in the app, an in-memory store in
// tests).
class MarketDataCredentialStoring {
public:
    virtual ~MarketDataCredentialStoring() = default;

    // The profile's token, or absent when none is saved. Throws MarketDataCredentialError when the
    // store fails or holds an unusable item, or the credential's own error for a token it refuses.
    virtual Task<std::optional<ProviderL4Credential>> load(MarketDataProfile profile) = 0;
};

} // namespace veltrane

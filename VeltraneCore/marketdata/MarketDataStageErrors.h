#pragma once

// The small error enumerations of the market-data stages above the contract, and the fault a
// feed-quality record gives for needing a resynchronisation. No texts of their own beyond a developer's
// label: the application maps each case to a catalog text.

#include "VeltraneCore/support/Error.h"

#include <optional>

namespace veltrane {

// Why a stream needs resynchronisation (the fault of its feed quality).
enum class MarketDataQualityFault { transport, invalidPayload, bufferOverflow, localContinuity, clockRegression, baselineExpired };

// The market-data engines' failures.
class MarketDataEngineError final : public Error {
public:
    enum class Case { inactiveStream, capacityExceeded, resynchronizationRequired };

    explicit MarketDataEngineError(Case c);
    Case errorCase() const noexcept { return case_; }
    bool operator==(const MarketDataEngineError& other) const noexcept { return case_ == other.case_; }

private:
    Case case_;
};

// Why the L4 source cannot open or keep a provider stream.
class L4MarketDataSourceError final : public Error {
public:
    enum class Case { requiresNewerMacOS, credentialsUnavailable, connectionCapacity, rateLimited, connectionClosed };

    explicit L4MarketDataSourceError(Case c);
    Case errorCase() const noexcept { return case_; }
    bool operator==(const L4MarketDataSourceError& other) const noexcept { return case_ == other.case_; }

private:
    Case case_;
};

// The provider-token store's failures: the secret store refused (with its status), or the stored item
// is not a usable token. Recognised by type; both are described by the one catalog text that the
// keyring could not be accessed.
class MarketDataCredentialError final : public Error {
public:
    enum class Case { keychain, invalidStoredCredential };

    static MarketDataCredentialError keychain(int status);
    static MarketDataCredentialError invalidStoredCredential();

    Case errorCase() const noexcept { return case_; }
    // The secret store's status of a `keychain` failure.
    std::optional<int> status() const noexcept { return status_; }

private:
    MarketDataCredentialError(Case c, std::optional<int> status);
    Case case_;
    std::optional<int> status_;
};

} // namespace veltrane

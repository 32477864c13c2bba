/*
 * Gives each error its description at construction and keeps the case beside it, so callers can
 * branch on the case and not on the text. The engine's labels are fixed literals, while the other
 * two types take catalog texts.
 */
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"

#include "VeltraneCore/text/l10n/MarketDataSettings.h"

#include <string>

namespace veltrane {

namespace {

const char* describe(MarketDataEngineError::Case c) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a case is added.
    switch (c) {
    case MarketDataEngineError::Case::inactiveStream: return "Market data engine: inactive stream";
    case MarketDataEngineError::Case::capacityExceeded: return "Market data engine: capacity exceeded";
    case MarketDataEngineError::Case::resynchronizationRequired: return "Market data engine: resynchronization required";
    }
    // Reached only by a value outside the enumerators; falling off the end would be undefined
    // behaviour.
    return "Market data engine: error";
}

// The L4 source's errors are shown as they are: their descriptions are catalog texts.
std::string describe(L4MarketDataSourceError::Case c) {
    switch (c) {
    case L4MarketDataSourceError::Case::requiresNewerMacOS: return L10n::MarketDataSettings::requiresNewerMacOS();
    case L4MarketDataSourceError::Case::credentialsUnavailable: return L10n::MarketDataSettings::credentialsUnavailable();
    case L4MarketDataSourceError::Case::connectionCapacity: return L10n::MarketDataSettings::connectionCapacity();
    case L4MarketDataSourceError::Case::rateLimited: return L10n::MarketDataSettings::rateLimited();
    case L4MarketDataSourceError::Case::connectionClosed: return L10n::MarketDataSettings::connectionClosed();
    }
    // A value outside the enumerators reads as a closed connection.
    return L10n::MarketDataSettings::connectionClosed();
}

} // namespace

MarketDataEngineError::MarketDataEngineError(Case c) : Error(describe(c)), case_(c) {}

L4MarketDataSourceError::L4MarketDataSourceError(Case c) : Error(describe(c)), case_(c) {}

// Both cases read the same to the user: the store's status is for diagnostics only.
MarketDataCredentialError::MarketDataCredentialError(Case c, std::optional<int> status)
    : Error(L10n::MarketDataSettings::keychainUnavailable()), case_(c), status_(status) {}

// The constructor is private, so the two factories keep the rule that a status is present exactly
// for a keychain failure.
MarketDataCredentialError MarketDataCredentialError::keychain(int status) {
    return MarketDataCredentialError(Case::keychain, status);
}

MarketDataCredentialError MarketDataCredentialError::invalidStoredCredential() {
    return MarketDataCredentialError(Case::invalidStoredCredential, std::nullopt);
}

} // namespace veltrane

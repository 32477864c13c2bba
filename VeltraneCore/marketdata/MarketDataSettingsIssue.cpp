/*
 * Turns each settings issue into its localised sentence, which the thrown error also takes as its
 * message while it keeps the issue itself for the code that reports it.
 */
#include "VeltraneCore/marketdata/MarketDataSettingsIssue.h"

#include "VeltraneCore/text/l10n/MarketDataSettings.h"

namespace veltrane {

std::string title(MarketDataSettingsIssue issue) {
    using Issue = MarketDataSettingsIssue;
    namespace Text = L10n::MarketDataSettings;
    // Without a default label, a compiler that warns about unhandled enum cases can point out an
    // issue added without a sentence.
    switch (issue) {
    case Issue::invalidEndpoint: return Text::invalidEndpoint();
    case Issue::wrongNetwork: return Text::wrongNetwork();
    case Issue::invalidToken: return Text::invalidToken();
    case Issue::missingProfile: return Text::changedConfiguration();
    case Issue::duplicateEndpoint: return Text::duplicateEndpoint();
    case Issue::capacity: return Text::capacity();
    case Issue::keychainUnavailable: return Text::keychainUnavailable();
    case Issue::storageUnavailable: return Text::storageUnavailable();
    case Issue::unreadableSettings: return Text::unreadableSettings();
    case Issue::changedConfiguration: return Text::changedConfiguration();
    case Issue::credentialCleanupFailed: return Text::credentialCleanupFailed();
    case Issue::requiresNewerMacOS: return Text::requiresNewerMacOS();
    }
    // Reached only by a value outside the enum, such as one made by a cast.
    return Text::storageUnavailable();
}

MarketDataSettingsIssueError::MarketDataSettingsIssueError(MarketDataSettingsIssue issue)
    : Error(title(issue)), issue_(issue) {}

} // namespace veltrane

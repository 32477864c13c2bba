#pragma once

// The one failure the market-data settings pane shows for its last operation. A value for the pane and
// a thrown error inside the settings service; its text never quotes user input or a token.

#include <string>

#include "VeltraneCore/support/Error.h"

namespace veltrane {

enum class MarketDataSettingsIssue {
    invalidEndpoint,
    wrongNetwork,
    invalidToken,
    missingProfile,
    duplicateEndpoint,
    capacity,
    keychainUnavailable,
    storageUnavailable,
    unreadableSettings,
    changedConfiguration,
    credentialCleanupFailed,
    requiresNewerMacOS,
};

// The sentence shown for the issue; missingProfile shows the changed-configuration sentence.
std::string title(MarketDataSettingsIssue issue);

// An issue thrown by a settings operation, turned back into the issue when it is reported.
class MarketDataSettingsIssueError final : public Error {
public:
    explicit MarketDataSettingsIssueError(MarketDataSettingsIssue issue);
    MarketDataSettingsIssue issue() const noexcept { return issue_; }

private:
    MarketDataSettingsIssue issue_;
};

} // namespace veltrane

#pragma once

// The isolated-margin panel's confirmation. It first waits for no other wallet operation of the
// workspace to run or to leave its outcome unverified, and for the watched account to be the
// connected wallet (both absent counts as the same; the margin service guards its own state), then
// hands over to the margin service and records in the event feed the detail text it leaves.
//
// Owned by the workspace beside the services it reads; confined to the main thread. A confirmation
// whose workspace went away during the service's work records nothing.

#include "VeltraneCore/support/Task.h"

namespace veltrane {

class ChangeNotifier;
class EventEngine;
struct WalletServices;

class MarginCommands {
public:
    // `owner` is the workspace's notifier: a weak pointer to it says whether the workspace is there.
    MarginCommands(ChangeNotifier& owner, const WalletServices& services, EventEngine& events);
    MarginCommands(const MarginCommands&) = delete;
    MarginCommands& operator=(const MarginCommands&) = delete;

    Task<void> confirmMargin();

private:
    bool marginAllowed() const;

    ChangeNotifier& owner_;
    const WalletServices& services_;
    EventEngine& events_;
};

} // namespace veltrane

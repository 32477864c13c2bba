#pragma once

// The funding sheet's three commands. Each first waits for no other wallet operation of the workspace
// to run or to leave its outcome unverified (the funding service guards its own state), then hands
// over to the funding service and records in the event feed the detail text it leaves.
//
// Owned by the workspace beside the services it reads; confined to the main thread. A command whose
// workspace went away during the service's work records nothing.

#include "VeltraneCore/support/Task.h"

namespace veltrane {

class ChangeNotifier;
class EventEngine;
struct WalletServices;

class FundingCommands {
public:
    // `owner` is the workspace's notifier: a weak pointer to it says whether the workspace is there.
    FundingCommands(ChangeNotifier& owner, const WalletServices& services, EventEngine& events);
    FundingCommands(const FundingCommands&) = delete;
    FundingCommands& operator=(const FundingCommands&) = delete;

    Task<void> previewFunding();
    Task<void> prepareFundingDepositNetwork();
    Task<void> confirmFunding();

    // Nothing else holds the wallet or leaves an outcome unverified; the panel shows the same answer.
    bool fundingAllowed() const;

private:
    ChangeNotifier& owner_;
    const WalletServices& services_;
    EventEngine& events_;
};

} // namespace veltrane

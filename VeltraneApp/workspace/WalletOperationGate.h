#pragma once

// Whether a wallet operation may start: the one answer every command and view that may end in a
// wallet or exchange request asks, and the stricter answers built on it for an order, for protection
// and for the services' pending outcomes. Each view adds only its own conditions on top (a panel's
// own service state, the row it was offered), so a rule that changes here changes for all of them.
//
// Reads, at each call, the wallet services, the placement flow and the presentation router it is
// given; holds no state of its own. Confined to the main thread. It is also the market-data settings
// pane's gate: the pane re-reads it on the workspace's notifier.

#include "VeltraneApp/marketdata/MarketDataSettingsGate.h"

namespace veltrane {

class ChangeNotifier;
class WorkspacePlacementFlow;
class WorkspacePresentationRouter;
struct WalletServices;

class WalletOperationGate final : public MarketDataSettingsGate {
public:
    // `stopped` is the workspace's stopped flag: a stopped workspace places nothing.
    WalletOperationGate(ChangeNotifier& changes, const WalletServices& services,
                        const WorkspacePlacementFlow& placement, const WorkspacePresentationRouter& router,
                        const bool& stopped);
    WalletOperationGate(const WalletOperationGate&) = delete;
    WalletOperationGate& operator=(const WalletOperationGate&) = delete;

    // No wallet-using work runs: no placement, and none of the setup flow, execution, margin,
    // protection, transfer or session services is busy; funding is idle or has failed; the wallet is
    // neither connecting nor verifying ownership; the dashboard recovery is not busy.
    bool canRequestWalletOperation() const override;
    // Whether the router shows a presentation.
    bool presentationShowing() const override;
    ChangeNotifier& gateChanges() override { return changes_; }
    // What a command or a row's button asks: a wallet operation may start and nothing is presented.
    bool canStartWalletOperation() const;

    // No execution, margin, funding, transfer or session work runs, and none of them left an outcome
    // unverified.
    bool accountServicesSettled() const;
    // Whether an order may be placed now: not stopped, the account's services settled, no protection
    // work runs or awaits review, the wallet is neither verifying nor connecting, and neither the
    // dashboard recovery nor the setup flow is busy. Unlike canRequestWalletOperation it also waits for
    // every unverified outcome: a second order must not go out while an earlier one's fate is unknown.
    bool orderOperationsAvailable() const;
    // A wallet is connected and it is the watched account (exact text).
    bool connectedWalletIsWatched() const;
    // Protection may be executed: the account's services settled and the connected wallet is the
    // watched one (the protection service guards its own work).
    bool canExecuteProtection() const;

private:
    ChangeNotifier& changes_;
    const WalletServices& services_;
    const WorkspacePlacementFlow& placement_;
    const WorkspacePresentationRouter& router_;
    const bool& stopped_;
};

} // namespace veltrane

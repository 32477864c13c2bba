#pragma once

// The activity rows' commands that fill the draft or open a panel from a row: a position's close,
// protection or reversal, a resting order's modification, and an isolated position's margin panel.
// Each checks, before it changes anything, that the row still shows what the account holds, then
// switches to the row's market (through the workspace's market selection), fills the draft and
// focuses the main ticket, or hands the position to the margin service.
//
// Owned by the workspace beside the services it reads; confined to the main thread. Every refusal
// leaves the draft as it was, apart from the error it shows.

#include "VeltraneApp/workspace/ActivityCommands.h"

namespace veltrane {

class MarketDirectory;
class WalletOperationGate;
class WorkspaceOrderDraft;
class WorkspaceOrderFocus;
class WorkspacePlacementFlow;
class WorkspacePresentationRouter;
class WorkspaceSelectionCommands;
class WorkspaceTicketCommands;
struct WalletServices;

class WorkspaceActivityCommands final : public ActivityCommands {
public:
    // `ticket` says whether the draft may change now; `selection` is the workspace's market selection,
    // which ends a placement and resets the draft.
    WorkspaceActivityCommands(const WalletServices& services, const WalletOperationGate& walletGate,
                              WorkspacePresentationRouter& router, WorkspaceOrderDraft& draft,
                              WorkspacePlacementFlow& placement, WorkspaceOrderFocus& focus,
                              const MarketDirectory& directory, const WorkspaceTicketCommands& ticket,
                              WorkspaceSelectionCommands& selection);
    WorkspaceActivityCommands(const WorkspaceActivityCommands&) = delete;
    WorkspaceActivityCommands& operator=(const WorkspaceActivityCommands&) = delete;

    // Makes `market` the selected one, as the workspace does.
    void select(const Market& market) override;
    // Fills the draft for a position action (close a fraction, protect, reverse) of a position the
    // account still holds unchanged, switching to its market first, and focuses the main ticket. False,
    // with a draft error and nothing else changed, when refused.
    bool preparePosition(const Position& position, PositionIntentPurpose purpose, const Decimal& fraction,
                         OrderKind kind) override;
    // Opens the margin panel for an isolated position of the watched account, which must be the
    // connected wallet's: only when a wallet operation may start, nothing is presented, the position
    // data are fresh and still show this position, and its market is in the catalog. False, changing
    // nothing, otherwise (also when the service refuses: busy, or an outcome still unverified).
    bool prepareIsolatedMargin(const Position& position) override;
    // Loads a resting order of the watched account into the draft as a modification of it, switching to
    // its market first, and focuses the main ticket. False, changing nothing but the draft error, when
    // the order cannot be modified now: placement running, no account watched, the row changed since it
    // was shown, an unknown market, or the guard's refusal (with its text).
    bool prepareModify(const OpenOrder& order) override;

private:
    const WalletServices& services_;
    const WalletOperationGate& walletGate_;
    WorkspacePresentationRouter& router_;
    WorkspaceOrderDraft& draft_;
    WorkspacePlacementFlow& placement_;
    WorkspaceOrderFocus& focus_;
    const MarketDirectory& directory_;
    const WorkspaceTicketCommands& ticket_;
    WorkspaceSelectionCommands& selection_;
};

} // namespace veltrane

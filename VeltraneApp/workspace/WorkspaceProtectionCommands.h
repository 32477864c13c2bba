#pragma once

// The workspace's side of take-profit and stop-loss work: whether the draft may carry an entry
// bracket, whether its size can, the preparation of an entry bracket or of a resting parent's linked
// orders, and the confirmation of a prepared batch. Whether protection may be executed now is the
// wallet-operation gate's answer.
//
// Owned by the workspace beside the services it reads; confined to the main thread. A confirmation
// whose workspace went away during the protection service's work records nothing.

#include <functional>

#include "VeltraneApp/workspace/ProtectionCommands.h"

namespace veltrane {

class ChangeNotifier;
class EventEngine;
class MarketDirectory;
class WalletOperationGate;
class WorkspaceOrderDraft;
class WorkspacePlacementFlow;
class WorkspacePresentationRouter;
struct WalletServices;

class WorkspaceProtectionCommands final : public ProtectionCommands {
public:
    // `owner` is the workspace's notifier: a weak pointer to it says whether the workspace is there.
    // `receiptClock` gives receipt-clock seconds, the time an entry order is previewed at.
    WorkspaceProtectionCommands(ChangeNotifier& owner, const WalletServices& services,
                                WalletOperationGate& walletGate, WorkspacePresentationRouter& router,
                                WorkspaceOrderDraft& draft, const WorkspacePlacementFlow& placement,
                                const MarketDirectory& directory, EventEngine& events,
                                std::function<double()> receiptClock);
    WorkspaceProtectionCommands(const WorkspaceProtectionCommands&) = delete;
    WorkspaceProtectionCommands& operator=(const WorkspaceProtectionCommands&) = delete;

    // The draft may carry an entry take-profit/stop-loss: a new market or limit order of a selected
    // perpetual market, not prepared from a position.
    bool supportsEntryProtection() const override;
    // Why the draft's size cannot carry a bracket (the USD or the quantity text), or nothing.
    std::optional<std::string> bracketSizeError() const override;
    // Prepares the protection service's entry-with-bracket batch from the draft (opening the protection
    // panel when `present`). False when refused: silently for a closed gate or the wrong draft, with
    // the draft error for a size or an order the planner rejects.
    bool prepareBracket(bool present) override;
    // Prepares the modification of a resting parent's two linked take-profit/stop-loss orders (the
    // take-profit first) and opens the protection panel; false when refused.
    bool prepareLinkedProtection(const OpenOrder& parent) override;
    // Prepares a take-profit/stop-loss pair for the whole of a position the account still holds, on
    // its perpetual market ("Create pair", or "Modify pair" over its existing orders), and opens the
    // protection panel; false when refused.
    bool preparePositionProtection(const Position& position) override;
    // Confirms the prepared batch when the trading session is active, else opens the session panel;
    // records a detail the confirmation leaves as an event.
    Task<void> confirmProtection() override;

private:
    ChangeNotifier& owner_;
    const WalletServices& services_;
    WalletOperationGate& walletGate_;
    WorkspacePresentationRouter& router_;
    WorkspaceOrderDraft& draft_;
    const WorkspacePlacementFlow& placement_;
    const MarketDirectory& directory_;
    EventEngine& events_;
    std::function<double()> receiptClock_;
};

} // namespace veltrane

#pragma once

// The workspace's side of the leverage editor: when it may open, opening it on the account's fresh
// leverage, and applying a confirmed update's outcome to the draft and the trading limits.
//
// Owned by the workspace beside the services it reads; confined to the main thread. A confirmation
// whose workspace went away or stopped during the execution service's work changes nothing.

#include "VeltraneApp/workspace/LeverageCommands.h"

namespace veltrane {

class ChangeNotifier;
class Clock;
class MarketDirectory;
class TradingLimitService;
class WalletOperationGate;
class WorkspaceOrderDraft;
class WorkspacePresentationRouter;
struct WalletServices;

class WorkspaceLeverageCommands final : public LeverageCommands {
public:
    // `owner` is the workspace's notifier: a weak pointer to it says whether the workspace is there;
    // `stopped` is its stopped flag.
    WorkspaceLeverageCommands(ChangeNotifier& owner, const WalletServices& services, WalletOperationGate& walletGate,
                              WorkspacePresentationRouter& router, WorkspaceOrderDraft& draft,
                              TradingLimitService& tradingLimits, const MarketDirectory& directory, const Clock& clock,
                              const bool& stopped);
    WorkspaceLeverageCommands(const WorkspaceLeverageCommands&) = delete;
    WorkspaceLeverageCommands& operator=(const WorkspaceLeverageCommands&) = delete;

    // The watched account's leverage in the selected market from the trading-limit data, while that
    // data is the account's and market's and under 15 s old; none otherwise. The ticket reads it on
    // every redraw.
    std::optional<Leverage> currentMarketLeverage() const override;
    // Whether the leverage editor may open now: a wallet operation may start, nothing is presented, no
    // order outcome is unresolved, the connected wallet is the watched account, its leverage here is
    // fresh, the market is a perpetual the venue lets the account adjust, and no other wallet operation
    // waits for its outcome to be reviewed.
    bool canAdjustLeverage() const override;
    // Opens the leverage editor on the fresh leverage of the connected account, with a new id; a
    // market or snapshot that does not allow it (spot, builder-deployed, no valid leverage, another
    // account's data, an isolated-only market not in isolated mode) leaves it closed, silently.
    void prepareLeverageAdjustment() override;
    // Hands the open editor's update to the execution service, which checks that the editor, the
    // market and the account are still the ones it was opened for before each step up to the post. On
    // success the draft takes the value, the trading limits are read again at once and the editor
    // closes; otherwise the editor stays open with the execution service's outcome.
    Task<void> confirmLeverageAdjustment(LeverageAdjustment adjustment, std::int64_t value) override;

private:
    ChangeNotifier& owner_;
    const WalletServices& services_;
    WalletOperationGate& walletGate_;
    WorkspacePresentationRouter& router_;
    WorkspaceOrderDraft& draft_;
    TradingLimitService& tradingLimits_;
    const MarketDirectory& directory_;
    const Clock& clock_;
    const bool& stopped_;
};

} // namespace veltrane

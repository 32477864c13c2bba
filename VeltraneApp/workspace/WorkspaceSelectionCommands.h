#pragma once

// Market selection: making a market the selected one (from the sidebar, the palette, the activity rows,
// the assistant or a drop on the chart), the chart's timeframe, and the readout of the position left
// behind by the last switch. A selection ends a placement, switches the streams, resets the draft and
// records the market among the recent ones; the selected coin and the timeframe are kept under the
// workspace's keys of its network for the next launch.
//
// Owned by the workspace beside the services it reads; confined to the main thread. The readout is
// published on the notifier it is given (the workspace's).

#include <functional>
#include <optional>
#include <vector>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/workspace/ChartCommands.h"
#include "VeltraneApp/workspace/SidebarCommands.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

class MarketDataService;
class SettingsStore;
class WorkspaceAgent;
class WorkspaceMarketLists;
class WorkspaceOrderDraft;
class WorkspacePlacementFlow;
class WorkspacePresentationRouter;
struct WalletServices;

class WorkspaceSelectionCommands final : public ChartCommands, public SidebarCommands {
public:
    // `notifier` announces the readout; `preferences` under the keys of `environment` keep the selected
    // coin and the timeframe; `receiptClock` gives receipt-clock seconds, the time a switch is made at.
    WorkspaceSelectionCommands(ChangeNotifier& notifier, const WalletServices& services, MarketDataService& market,
                               WorkspaceAgent& agent, WorkspacePresentationRouter& router,
                               WorkspacePlacementFlow& placement, WorkspaceOrderDraft& draft,
                               WorkspaceMarketLists& marketLists, SettingsStore& preferences,
                               NetworkEnvironment environment, std::function<double()> receiptClock);
    WorkspaceSelectionCommands(const WorkspaceSelectionCommands&) = delete;
    WorkspaceSelectionCommands& operator=(const WorkspaceSelectionCommands&) = delete;

    // Makes `market` the selected one: ends a placement, keeps the readout of the position left
    // behind, switches the streams, resets the draft and records the market among the recent ones.
    // Selecting the selected market only closes an open panel.
    void select(const Market& market) override;
    // Shows the chart in `timeframe` and keeps it as the saved timeframe.
    void setTimeframe(Timeframe timeframe) override;
    // Selects the one market the references resolve to; false (changing nothing) otherwise.
    bool openDroppedMarket(const std::vector<MarketReference>& references) override;

    // The watched account's position in the market the last switch left, as it read then.
    const std::optional<PositionPresentationSnapshot>& previousPositionPresentation() const {
        return *previousPositionPresentation_;
    }
    void setPreviousPositionPresentation(std::optional<PositionPresentationSnapshot> value);

private:
    const WalletServices& services_;
    MarketDataService& market_;
    WorkspaceAgent& agent_;
    WorkspacePresentationRouter& router_;
    WorkspacePlacementFlow& placement_;
    WorkspaceOrderDraft& draft_;
    WorkspaceMarketLists& marketLists_;
    SettingsStore& preferences_;
    NetworkEnvironment environment_;
    std::function<double()> receiptClock_;
    Published<std::optional<PositionPresentationSnapshot>> previousPositionPresentation_;
};

} // namespace veltrane

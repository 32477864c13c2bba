#pragma once

// The application's composition root and central observable state. The workspace creates every
// application service of one network in a fixed order, owns them for its whole life, restores its
// persisted state, wires the services' callbacks back to itself, and holds the order draft and the
// trading windows' state. Once started it runs the per-frame tick that publishes buffered market and
// account data and, at most every 0.25 s of frame time, a maintenance pass over the services.
//
// Confined to the main thread. Observed fields are Published<T> on the workspace's one notifier: a
// write of an equal value announces nothing. Handlers and tasks the workspace installs reach it
// through a QPointer and do nothing once it is gone.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/book/BookPieces.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneApp/workspace/SessionLockObservation.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/marketdata/MarketReference.h"
#include "VeltraneCore/venue/Candle.h"
#include "VeltraneApp/workspace/WorkspaceLayout.h"
#include "VeltraneApp/workspace/WorkspaceMarketLists.h"
#include "VeltraneApp/workspace/WorkspaceOrderDraft.h"
#include "VeltraneApp/workspace/WorkspaceOrderFocus.h"
#include "VeltraneApp/workspace/WorkspacePanels.h"
#include "VeltraneApp/workspace/WorkspaceParameters.h"
#include "VeltraneApp/workspace/WorkspacePreferences.h"
#include "VeltraneApp/workspace/WorkspacePresentation.h"
#include "VeltraneApp/workspace/WorkspacePlacementFlow.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/ActivityPieces.h"
#include "VeltraneApp/workspace/ChartPieces.h"
#include "VeltraneApp/workspace/FundingPieces.h"
#include "VeltraneApp/workspace/MarginPieces.h"
#include "VeltraneApp/workspace/ProtectionPieces.h"
#include "VeltraneApp/workspace/SidebarPieces.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WindowPieces.h"
#include "VeltraneApp/workspace/TicketPieces.h"

namespace veltrane {

class AccountService;
class ActivityCommands;
class AgentCommands;
class WorkspaceAgent;
class WorkspaceAgentCommands;
class WorkspaceActivityCommands;
class WorkspaceTransfers;
class DashboardRecoveryService;
class DataFrameClock;
class EventEngine;
class FundingCommands;
class LeverageCommands;
class MarginCommands;
class WalletOperationGate;
class WorkspaceExecution;
class WorkspaceFunding;
class WorkspaceLeverageCommands;
class WorkspaceMargins;
class LocalNotificationService;
class MarketBookTransport;
class MarketDataCredentialStoring;
struct MarketDataProfile;
class MarketBookGate;
class MarketCandles;
class MarketDataRequests;
class MarketDataService;
class MarketDirectory;
class MarketStreamStatus;
class MarketDataSettingsService;
class MarketStreamTransport;
class OrderExecuting;
class WorkspaceReview;
class WorkspaceTicketCommands;
class WorkspaceProtection;
class WorkspaceProtectionCommands;
class WorkspaceSelectionCommands;
class SessionLockMonitor;
class TaskHandle;
class TradingLimitService;
class WorkspaceTradingSession;
class WorkspaceTradingSetup;
class WorkspaceWallet;
struct RememberedDashboard;

class Workspace : public ChangeNotifier,
                  private WorkspacePresentationRouter::Host,
                  private WorkspacePlacementHost {
    Q_OBJECT

public:
    // Builds every service in order and restores the persisted state; starts nothing.
    Workspace(std::shared_ptr<SettingsStore> preferences, WorkspaceParameters parameters = {});
    ~Workspace() override;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    NetworkEnvironment environment() const { return environment_; }
    // "workspace.mainnet." or "workspace.testnet.": the prefix of the workspace's persisted keys.
    std::string keyPrefix() const;

    // MARK: Stored state, in declaration order

    MarketDataService& market() const override { return *market_; }
    MarketDataSettingsService& marketDataSettings() const { return *marketDataSettings_; }
    AccountService& account() const { return *account_; }
    WorkspaceAgent& agent() const { return *agent_; }
    EventEngine& events() const override { return *events_; }
    LocalNotificationService& notifications() const override { return *notifications_; }
    WorkspaceReview& review() const override { return *review_; }
    TradingLimitService& tradingLimits() const { return *tradingLimits_; }
    OrderExecuting& orderExecutor() const { return *orderExecutor_; }
    // The order placement and its review, for the ticket and the order confirmation.
    WorkspacePlacementFlow& placement() override { return placement_; }
    const WorkspacePlacementFlow& placement() const override { return placement_; }
    // The order draft, for the ticket and whoever fills it; its fields keep their own change rules.
    WorkspaceOrderDraft& draft() override { return draft_; }
    const WorkspaceOrderDraft& draft() const override { return draft_; }
    // The shown panels, for the views that read or report them directly (the room for the sidebar).
    WorkspacePanels& panels() { return panels_; }
    const WorkspacePanels& panels() const { return panels_; }
    // The favourites, their order, the sidebar's scope and the recent markets.
    WorkspaceMarketLists& marketLists() { return marketLists_; }
    const WorkspaceMarketLists& marketLists() const { return marketLists_; }
    // The tickets' keyboard focus request, for the tickets that serve it.
    WorkspaceOrderFocus& orderFocus() { return orderFocus_; }
    const WorkspaceOrderFocus& orderFocus() const { return orderFocus_; }
    // The one presentation and its routing, for the views that open, read and close it themselves.
    WorkspacePresentationRouter& router() override { return router_; }
    const WorkspacePresentationRouter& router() const override { return router_; }
    DataFrameClock& frames() const { return *frames_; }
    double lastMaintenance() const { return lastMaintenance_; }
    const std::vector<SessionLockObservation>& lockObservers() const { return lockObservers_; }
    SettingsStore& preferences() const { return *preferences_; }
    const bool& stopped() const override { return *stopped_; }

    void setStopped(bool value) { stopped_.set(value); }

    // MARK: Lifecycle and frame tick

    // Installs the sleep and lock handling (once), hands the frame clock the tick, starts the local
    // notifications and then the market data with the saved coin and timeframe. Returns at once while
    // stopped; otherwise when the market data's start returns. Never fails.
    Task<void> start();
    // One display frame at `time` (frame-clock seconds).
    void tick(double time);

    // MARK: Composition

    // The book transport the market data service asks for a provider profile: the provider's L4 pump
    // over the token store, with an auxiliary socket of `streamTransportFactory` (the default stream
    // socket when empty) on the shared L4 stream budget.
    static std::shared_ptr<MarketBookTransport> makeBookTransport(
        const MarketDataProfile& profile, std::shared_ptr<MarketDataCredentialStoring> credentials,
        const std::function<std::shared_ptr<MarketStreamTransport>()>& streamTransportFactory);
    // Inserts a security event first into the feed (which keeps EventEngine::kMaximumEvents) and
    // forwards it.
    void insertSecurityEvent(const std::string& title, const std::string& detail);

    // MARK: What the views are made with

    // The order-book views, the chart pane, the market sidebar and the order ticket's views.
    BookPieces bookPieces();
    ChartPieces chartPieces();
    SidebarPieces sidebarPieces();
    TicketPieces ticketPieces();
    // What the activity area's, the funding panel's, the margin panels' and the protection panel's
    // views are made with.
    ActivityPieces activityPieces();
    FundingPieces fundingPieces();
    MarginPieces marginPieces();
    ProtectionPieces protectionPieces();
    // What the main window's own views read of the market data.
    WindowPieces windowPieces() const;
    // The services that can hold the wallet, with the watched account, and whether a wallet operation
    // may start: built once, after the services.
    const WalletServices& walletServices() const override { return *walletServices_; }
    WalletOperationGate& walletGate() const override { return *walletGate_; }
    // The leverage editor's commands, built with the gate.
    LeverageCommands& leverageCommands() const;
    // The take-profit/stop-loss commands, built with the gate; the placement flow's entry bracket too.
    ProtectionCommands& protectionCommands() override;
    // The assistant panel's commands, built after the services.
    AgentCommands& agentCommands() const;
    // The ticket's and the book's commands on the draft, and the market selection with the chart's
    // timeframe, built after the services.
    WorkspaceTicketCommands& ticketCommands() const;
    WorkspaceSelectionCommands& selectionCommands() const;
    // The activity rows' position, modification and margin commands, built after the gate.
    ActivityCommands& activityCommands() const;

private:
    friend struct WorkspaceTestAccess;

    void wireCallbacks();
    // The wallet services as the workspace holds them now.
    WalletServices makeWalletServices() const;
    // Step B of the construction: the favourites, sidebar, recent markets, panel flags, activity tab
    // and layout revision read from their keys.
    void restorePersistedState();
    void activeAssetUpdated(const ActiveAssetData& reply);
    void installLockObservers();
    void lockHandler();
    void unlockHandler();
    void clearAccountDrafts();
    void resetTradingSetup();
    void connectionChanged(const std::optional<WalletConnection>& previous,
                           const std::optional<WalletConnection>& current);
    void dashboardRestored(const RememberedDashboard& dashboard);
    void spawn(std::function<Task<void>()> work) override;

    // Persistence and layout (private)

    // Typed reads and writes of the workspace's keys of this network.
    WorkspacePreferences persisted() const;

    // Presentation state (private)

    FrameChanges& frameChanges_;
    NetworkEnvironment environment_;
    boost::asio::any_io_executor main_;
    std::shared_ptr<Clock> clock_;
    std::function<double()> receiptClock_;
    std::shared_ptr<SessionLockMonitor> lockMonitor_;
    std::shared_ptr<MarketDataCredentialStoring> credentials_;
    std::function<std::shared_ptr<MarketStreamTransport>()> streamTransportFactory_;
    // The tasks the handlers started (each holds the workspace weakly).
    std::vector<std::shared_ptr<TaskHandle>> tasks_;

    // The stored fields, numbered in declaration order.
    std::unique_ptr<MarketDataService> market_{};  // 1
    std::unique_ptr<MarketDataSettingsService> marketDataSettings_{};  // 2
    std::unique_ptr<AccountService> account_{};  // 3
    std::unique_ptr<WorkspaceAgent> agent_{};  // 4
    std::unique_ptr<EventEngine> events_{};  // 5
    std::shared_ptr<LocalNotificationService> notifications_{};  // 6
    std::unique_ptr<DashboardRecoveryService> dashboard_{};  // 7
    std::unique_ptr<WorkspaceWallet> wallet_{};  // 8
    std::unique_ptr<WorkspaceTradingSetup> tradingSetup_{};  // 9
    std::unique_ptr<WorkspaceTradingSession> session_{};  // 10
    std::unique_ptr<WorkspaceTransfers> transfers_{};  // 11
    std::unique_ptr<WorkspaceFunding> funds_{};  // 12
    std::unique_ptr<WorkspaceProtection> protection_{};  // 13
    std::unique_ptr<WorkspaceMargins> margins_{};  // 14
    std::unique_ptr<WorkspaceReview> review_{};  // 15
    std::unique_ptr<TradingLimitService> tradingLimits_{};  // 16
    std::unique_ptr<WorkspaceExecution> execution_{};  // 17
    std::shared_ptr<OrderExecuting> orderExecutor_{};  // 18
    WorkspacePlacementFlow placement_{*this, *this, orderFocus_, orderExecutor_, receiptClock_};  // 19–20, 44–47
    // The panel, inspection, leverage editor and cancellation under review, and their routing; it asks
    // the workspace for the services and the order review at each use.
    WorkspacePresentationRouter router_{*this, *this};  // 21–23, 50–51
    WorkspacePanels panels_{*this, [this] { return persisted(); }, [this] { return router_.presentation().has_value(); }};  // 24, 52–55, 60–61
    WorkspaceOrderFocus orderFocus_{*this, panels_};  // 62–64 (the placement flow above holds it by reference)
    WorkspaceOrderDraft draft_{*this};  // 25–40, 42, 43, 48, 49
    WorkspaceMarketLists marketLists_;  // 56–59 (built in the constructor's list: it reads the market catalog)
    std::unique_ptr<DataFrameClock> frames_{};  // 65
    double lastMaintenance_{0};  // 66
    std::vector<SessionLockObservation> lockObservers_{};  // 67
    std::shared_ptr<SettingsStore> preferences_{};  // 68
    Published<bool> stopped_{*this, false};  // 69
    // Built once the services exist (the gate reads the placement flow and the router above).
    std::optional<WalletServices> walletServices_{};
    std::unique_ptr<WalletOperationGate> walletGate_{};
    std::unique_ptr<FundingCommands> fundingCommands_{};
    std::unique_ptr<MarginCommands> marginCommands_{};
    std::unique_ptr<WorkspaceLeverageCommands> leverageCommands_{};
    std::unique_ptr<WorkspaceProtectionCommands> protectionCommands_{};
    std::unique_ptr<WorkspaceActivityCommands> activityCommands_{};
    std::unique_ptr<WorkspaceAgentCommands> agentCommands_{};
    std::unique_ptr<WorkspaceTicketCommands> ticketCommands_{};
    std::unique_ptr<WorkspaceSelectionCommands> selectionCommands_{};  // 41, the readout of the position left
};

} // namespace veltrane

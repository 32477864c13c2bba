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
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/book/BookWorkspace.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneApp/marketdata/MarketDataSettingsGate.h"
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
#include "VeltraneCore/marketdata/SidebarScope.h"
#include "VeltraneApp/workspace/WorkspaceTypes.h"
#include "VeltraneCore/marketdata/MarketReference.h"
#include "VeltraneCore/venue/Candle.h"
#include "VeltraneApp/workspace/WorkspaceLayout.h"
#include "VeltraneApp/workspace/WorkspaceMarketLists.h"
#include "VeltraneApp/workspace/WorkspaceOrderDraft.h"
#include "VeltraneApp/workspace/WorkspacePanels.h"
#include "VeltraneApp/workspace/WorkspacePreferences.h"
#include "VeltraneApp/workspace/WorkspacePresentation.h"
#include "VeltraneApp/workspace/WorkspacePlacementFlow.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/assistant/AgentPositionContext.h"
#include "VeltraneApp/workspace/ActivityWorkspace.h"
#include "VeltraneApp/workspace/ChartWorkspace.h"
#include "VeltraneApp/workspace/FundingWorkspace.h"
#include "VeltraneApp/workspace/MarginWorkspace.h"
#include "VeltraneApp/workspace/ProtectionWorkspace.h"
#include "VeltraneApp/workspace/SidebarWorkspace.h"
#include "VeltraneApp/workspace/TicketWorkspace.h"

namespace veltrane {

class AccountService;
class WorkspaceAgent;
class WorkspaceTransfers;
struct TransferServiceContext;
class DashboardRecoveryService;
class DashboardRecoveryServices;
class DataFrameClock;
class EventEngine;
class WorkspaceExecution;
class WorkspaceFunding;
struct FundingServiceContext;
class WorkspaceMargins;
struct MarginServiceContext;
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
struct OrderDraft;
class WorkspaceReview;
class WorkspaceProtection;
struct ProtectionServiceContext;
class SecretStore;
class SessionLockMonitor;
class TaskHandle;
class TradingLimitService;
class WorkspaceTradingSession;
class WorkspaceTradingSetup;
class VeltraneAPI;
class WorkspaceWallet;
struct LeverageUpdateOperations;
struct RememberedDashboard;

// The four system signals the workspace observes: sleep and screen lock suspend the trading
// session, wake and unlock let it resume.
enum class SessionLockSignal { willSleep, screenLocked, didWake, screenUnlocked };

// One installed observer: the signal and its connection to the monitor.
struct SessionLockObservation {
    SessionLockSignal signal = SessionLockSignal::willSleep;
    QMetaObject::Connection connection;
};

// What the workspace is built with. Every member may be left empty: an empty replacement makes the
// workspace build its default.
struct WorkspaceParameters {
    // Out of line: the services here are only declared.
    WorkspaceParameters();
    ~WorkspaceParameters();
    WorkspaceParameters(WorkspaceParameters&&) noexcept;
    WorkspaceParameters& operator=(WorkspaceParameters&&) noexcept;

    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::shared_ptr<LocalNotificationService> notifications;
    std::shared_ptr<DashboardRecoveryServices> recovery;
    std::unique_ptr<WorkspaceWallet> walletService;
    std::shared_ptr<OrderExecuting> orderExecutor;
    std::unique_ptr<WorkspaceProtection> protectionService;
    // Builds the protection service over the workspace's own services when none is given; without
    // either the workspace has none.
    std::function<std::unique_ptr<WorkspaceProtection>(const ProtectionServiceContext&)> protectionFactory;
    // Reads the active-asset data of an account (address text) in a market.
    std::function<Task<ActiveAssetData>(std::string, Market)> tradingLimitRead;
    std::shared_ptr<LeverageUpdateOperations> leverageOperations;
    std::unique_ptr<WorkspaceTradingSession> sessionService;
    // The services of the subsystems that stand in idle here until they are built.
    std::unique_ptr<EventEngine> eventEngine;
    std::unique_ptr<WorkspaceAgent> agentService;
    std::unique_ptr<DashboardRecoveryService> dashboardService;
    std::unique_ptr<WorkspaceTradingSetup> setupFlow;
    std::unique_ptr<WorkspaceTransfers> transferService;
    // Builds the transfer service over the workspace's own services when none is given; without either
    // the workspace has an idle one.
    std::function<std::unique_ptr<WorkspaceTransfers>(const TransferServiceContext&)> transferFactory;
    std::unique_ptr<WorkspaceFunding> fundingService;
    // Builds the funding service over the workspace's own services when none is given; without either
    // the workspace has an idle one.
    std::function<std::unique_ptr<WorkspaceFunding>(const FundingServiceContext&)> fundingFactory;
    std::unique_ptr<WorkspaceMargins> marginService;
    // Builds the isolated-margin service over the workspace's own services when none is given; without
    // either the workspace has an idle one.
    std::function<std::unique_ptr<WorkspaceMargins>(const MarginServiceContext&)> marginFactory;
    std::unique_ptr<WorkspaceReview> reviewService;
    std::unique_ptr<WorkspaceExecution> executionService;
    std::shared_ptr<MarketDataCredentialStoring> marketDataCredentials;
    std::function<std::shared_ptr<MarketStreamTransport>()> streamTransportFactory;

    // The platform around the workspace (tests give loopback endpoints, virtual clocks and a driven
    // frame clock). Empty members take the application's own.
    // The venue client of the network; one on the venue's hosts when null.
    std::shared_ptr<VeltraneAPI> api;
    // The main thread's executor; MainExecutor::main() when empty.
    boost::asio::any_io_executor main;
    // Where durable settings writes that an operation may wait for are made; on the main thread when
    // empty.
    boost::asio::any_io_executor fileWorker;
    // The wall clock and the services' sleeps; the system clock when null.
    std::shared_ptr<Clock> clock;
    // Receipt-clock seconds; ReceiptClock::now when empty.
    std::function<double()> receiptClock;
    // Where the workspace and its services announce changes; FrameChanges::main() when null.
    FrameChanges* frameChanges = nullptr;
    // The display-frame clock; one on the screen's display link when null.
    std::unique_ptr<DataFrameClock> frames;
    // Sleep, wake, lock and unlock; the login session's on the process's buses when null.
    std::shared_ptr<SessionLockMonitor> lockMonitor;
    // The keyring behind the default market-data credentials; the Secret Service when null.
    std::shared_ptr<SecretStore> secretStore;
};

class Workspace : public ChangeNotifier,
                  public MarketDataSettingsGate,
                  private WorkspacePresentationRouter::Host,
                  public BookWorkspace,
                  public TicketWorkspace,
                  public ActivityWorkspace,
                  public SidebarWorkspace,
                  public ChartWorkspace,
                  public FundingWorkspace,
                  public MarginWorkspace,
                  public ProtectionWorkspace,
                  private WorkspacePlacementHost {
    Q_OBJECT

public:
    // Trade identities the market data service remembers; the account stream sockets' heartbeat.
    static constexpr std::int64_t kTradeIdentityCapacity = 20'000;
    static constexpr double kStreamHeartbeatSeconds = 25;
    // The L4 book transport: its engine and the auxiliary socket's pending limits.
    static constexpr std::int64_t kL4MaximumStreams = 1;
    static constexpr std::int64_t kL4MaximumOrders = 500'000;
    static constexpr std::int64_t kL4MaximumChanges = 1'000'000;
    static constexpr double kL4MaximumSilenceSeconds = 15;
    static constexpr double kL4MaximumBaselineAgeSeconds = 300;
    static constexpr std::int64_t kL4MaximumPendingMessages = 256;
    static constexpr std::int64_t kL4MaximumPendingBytes = 8'388'608;
    // The least frame time between two maintenance passes of the tick.
    static constexpr double kMaintenanceInterval = 0.25;
    // Events the feed keeps.
    static constexpr std::size_t kMaximumEvents = 200;

    // Builds every service in order and restores the persisted state; starts nothing.
    Workspace(std::shared_ptr<SettingsStore> preferences, WorkspaceParameters parameters = {});
    ~Workspace() override;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    NetworkEnvironment environment() const override { return environment_; }
    // "workspace.mainnet." or "workspace.testnet.": the prefix of the workspace's persisted keys.
    std::string keyPrefix() const;

    // MARK: Stored state, in declaration order

    MarketDataService& market() const override { return *market_; }
    // The market data's pieces, for the views that read them.
    const MarketDirectory& marketDirectory() const override;
    MarketBookGate& bookGate() const override;
    const MarketCandles& marketCandles() const override;
    const MarketStreamStatus& marketStatus() const override;
    MarketDataRequests& marketRequests() const override;
    MarketDataSettingsService& marketDataSettings() const { return *marketDataSettings_; }
    AccountService& account() const override { return *account_; }
    WorkspaceAgent& agent() const { return *agent_; }
    EventEngine& events() const override { return *events_; }
    LocalNotificationService& notifications() const override { return *notifications_; }
    DashboardRecoveryService& dashboard() const override { return *dashboard_; }
    WorkspaceWallet& wallet() const override { return *wallet_; }
    WorkspaceTradingSetup& tradingSetup() const override { return *tradingSetup_; }
    WorkspaceTradingSession& session() const override { return *session_; }
    WorkspaceTransfers& transfers() const override { return *transfers_; }
    WorkspaceFunding& funds() const override { return *funds_; }
    WorkspaceProtection& protection() const override { return *protection_; }
    WorkspaceMargins& margins() const override { return *margins_; }
    WorkspaceReview& review() const override { return *review_; }
    TradingLimitService& tradingLimits() const override { return *tradingLimits_; }
    WorkspaceExecution& execution() const override { return *execution_; }
    OrderExecuting& orderExecutor() const { return *orderExecutor_; }
    const std::optional<Overlay>& overlay() const override { return router_.overlay(); }
    const std::optional<L4OrderInspectionTarget>& orderInspection() const { return router_.orderInspection(); }
    const std::optional<LeverageAdjustment>& leverageAdjustment() const override { return router_.leverageAdjustment(); }
    const std::optional<PositionPresentationSnapshot>& previousPositionPresentation() const { return *previousPositionPresentation_; }
    const std::optional<OpenOrder>& cancelReview() const override { return router_.cancelReview(); }
    const std::optional<std::string>& cancelReviewAddress() const { return router_.cancelReviewAddress(); }
    // The order placement and its review, for the ticket and the order confirmation.
    WorkspacePlacementFlow& placement() override { return placement_; }
    const WorkspacePlacementFlow& placement() const override { return placement_; }
    // The order draft, for the ticket and whoever fills it; its fields keep their own change rules.
    WorkspaceOrderDraft& draft() override { return draft_; }
    const WorkspaceOrderDraft& draft() const override { return draft_; }
    // The shown panels, for the views that read or report them directly (the room for the sidebar).
    WorkspacePanels& panels() override { return panels_; }
    const WorkspacePanels& panels() const override { return panels_; }
    // The favourites, their order, the sidebar's scope and the recent markets.
    WorkspaceMarketLists& marketLists() override { return marketLists_; }
    const WorkspaceMarketLists& marketLists() const override { return marketLists_; }
    const boost::uuids::uuid& orderFocusToken() const override { return *orderFocusToken_; }
    const WorkspaceWindowRole& orderFocusTarget() const override { return *orderFocusTarget_; }
    const bool& orderFocusPending() const override { return *orderFocusPending_; }
    DataFrameClock& frames() const { return *frames_; }
    double lastMaintenance() const { return lastMaintenance_; }
    const std::vector<SessionLockObservation>& lockObservers() const { return lockObservers_; }
    SettingsStore& preferences() const override { return *preferences_; }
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
    // Inserts a security event first into the feed (keeping kMaximumEvents) and forwards it.
    void insertSecurityEvent(const std::string& title, const std::string& detail);

    // MARK: Market-data settings gate

    bool canRequestWalletOperation() const override { return router_.canRequestWalletOperation(); }
    bool presentationShowing() const override { return router_.presentationShowing(); }
    ChangeNotifier& gateChanges() override { return *this; }

    // MARK: Book views

    const SharedList<OpenOrder>& bookAccountOrders() const override;
    ChangeNotifier& bookWorkspaceChanges() override { return *this; }
    ChangeNotifier& bookAccountChanges() override;

    // MARK: The views' narrow views of the workspace

    ChangeNotifier& workspaceChanges() override { return *this; }
    const TicketWorkspace& ticketWorkspace() const override { return *this; }
    void dismissOrderInspection(const boost::uuids::uuid& targetID) override {
        router_.dismissOrderInspection(targetID);
    }

    // Order draft

    // A changed slippage is kept under "marketSlippagePercent" when acceptable and, unless an execution
    // runs, drops the order under review. (The other fields are the draft's own.)
    void setSlippagePercent(std::string value) override;
    void setPreviousPositionPresentation(std::optional<PositionPresentationSnapshot> value);
    void setCancelReview(std::optional<OpenOrder> value) { router_.setCancelReview(std::move(value)); }
    void setCancelReviewAddress(std::optional<std::string> value) { router_.setCancelReviewAddress(std::move(value)); }

    // A click on a book price of `coin`: the limit price, the kind that fits the draft, and the main
    // ticket's focus. Nothing while an order is placed or executed; "Waiting for a fresh order book"
    // when the book of that coin is not usable.
    void useBookPrice(const std::string& price, const std::string& coin) override;
    // A click on a book size (base units) of `coin`; refused with a message while the entire position
    // is chosen, or while the book of that coin is not usable.
    void useBookSize(const std::string& size, const std::string& coin);
    // Whether the published book is the selected market's, of `coin`, and fresh; else sets the draft
    // error "Waiting for a fresh order book".
    bool canUseBook(const std::string& coin);
    // The ticket's buy and sell buttons: a new side drops the review, and a position action's guard.
    void selectOrderSide(OrderSide value) override;
    // Switches a protection draft between a fixed quantity and the entire position, while the draft
    // still matches the position it was prepared from; otherwise "Position changed or expired. Prepare
    // the protection again." and false.
    bool setProtectionSizing(ProtectionSizing value) override;
    // Back to a new order with the trade parameters the user chose: no guards, no entry protection,
    // no size, no review.
    void newOrder();
    // Loads a resting order of the watched account into the draft as a modification of it, switching to
    // its market first, and focuses the main ticket. False, changing nothing but the draft error, when
    // the order cannot be modified now: placement running, no account watched, the row changed since it
    // was shown, an unknown market, or the guard's refusal (with its text).
    bool prepareModify(const OpenOrder& order) override;
    // Asks the ticket of one window to take the keyboard focus (for the main window, showing its
    // trading panel).
    void requestOrderFocus(WorkspaceWindowRole role) override;
    // The ticket that takes the requested focus marks the request served, before it focuses.
    void setOrderFocusPending(bool value) override { orderFocusPending_.set(value); }

    // Order intents

    // Whether an order may be placed now: not stopped, and no other wallet- or venue-bound work of the
    // services runs or waits for its outcome to be verified.
    bool orderOperationsAvailable() const override;
    // The validated order of the current draft against the live market data and the watched account;
    // throws OrderValidationError with the first rule the draft breaks. Writes nothing.
    OrderIntent makeOrderIntent() const override;
    // Fills the draft for a position action (close a fraction, protect, reverse) of a position the
    // account still holds unchanged, switching to its market first, and focuses the main ticket. False,
    // with a draft error and nothing else changed, when refused.
    bool preparePosition(const Position& position, PositionIntentPurpose purpose, const Decimal& fraction,
                         OrderKind kind) override;

    // Protection

    // The draft may carry an entry take-profit/stop-loss: a new market or limit order of a selected
    // perpetual market, not prepared from a position.
    bool supportsEntryProtection() const override;
    // Why the draft's size cannot carry a bracket (the USD or the quantity text), or nothing.
    std::optional<std::string> bracketSizeError() const override;
    // Nothing else competes for the wallet or waits for its outcome, and the connected wallet is the
    // watched account (exact text).
    bool canExecuteProtection() const override;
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

    // Order placement and review

    // A new market order of `side`, sized in USD and focused in `role`'s window; places nothing.
    void quickTrade(OrderSide side, WorkspaceWindowRole role);
    // Opens the enable-trading panel for the watched account's wallet, else the WalletConnect panel.
    void enableTrading() override;
    // From the trading-session panel to the enable-trading panel.
    void enableTradingFromSessionManagement();

    // Presentation routing

    // Whether the shown presentation must not be closed now.
    bool presentationDismissDisabled() const override { return router_.presentationDismissDisabled(); }
    // Closes the presentation with `id` when it is still the one shown and may be closed, undoing what
    // it presented; for an order review returns the window that asked for it.
    std::optional<WorkspaceWindowRole> dismissPresentation(const WorkspacePresentation::ID& id) override {
        return router_.dismissPresentation(id);
    }
    // From the WalletConnect panel or the account panel to the watch-only wallet panel.
    void presentWatchWallet() { router_.presentWatchWallet(); }
    // Adds the typed address as a watch-only account from the watch-only wallet panel.
    bool addWatchOnlyWallet(const std::string& address) { return router_.addWatchOnlyWallet(address); }
    // Opens the cancellation review of a resting order of the watched account, or the account panel
    // when the connected wallet is not that account.
    bool requestOrderCancellation(const OpenOrder& order) override { return router_.requestOrderCancellation(order); }
    // The market and signer of the cancellation under review while it may still be confirmed.
    std::optional<CancellationTarget> cancellationTarget(
        const OpenOrder& order, const std::optional<std::string>& expectedAddress) const override {
        return router_.cancellationTarget(order, expectedAddress);
    }
    // Opens the inspection of the individual orders at one price of the book on screen.
    void inspectBookOrders(L4OrderIdentity::Side side, const Decimal& price) override {
        router_.inspectBookOrders(side, price);
    }

    // Funding and margin

    // The funding sheet's and the margin panel's commands: each waits for no other wallet operation
    // to run or to await review, then hands over to its service and records the detail it leaves.
    Task<void> previewFunding() override;
    Task<void> prepareFundingDepositNetwork() override;
    Task<void> confirmFunding() override;
    Task<void> confirmMargin() override;
    // Opens the margin panel for an isolated position of the watched account, which must be the
    // connected wallet's: only when a wallet operation may start, nothing is presented, the position
    // data are fresh and still show this position, and its market is in the catalog. False, changing
    // nothing, otherwise (also when the service refuses: busy, or an outcome still unverified).
    bool prepareIsolatedMargin(const Position& position) override;

    // Leverage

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

    // Assistant

    // Hands a question to the assistant with what it may look at; records an "Agent query" event once
    // answered.
    void askAgent(const std::string& question);
    // Whether the position snapshot of a reply may still be acted upon; none without a snapshot.
    // `now` in receipt-clock seconds.
    std::optional<AgentPositionContext> agentPositionContext(const AgentReply& reply, double now) const;
    // Shows the reply's position or prepares an order from it in the ticket; false with the reason in
    // the draft error (none for a refused viewPosition).
    bool performAgentCommand(AgentPositionCommand command, const AgentReply& reply, double now);

    // Market selection and favourites

    // Makes `market` the selected one: ends a placement, keeps the readout of the position left
    // behind, switches the streams, resets the draft and records the market among the recent ones.
    // Selecting the selected market only closes an open panel.
    void select(const Market& market) override;
    // Shows the chart in `timeframe` and keeps it as the saved timeframe.
    void setTimeframe(Timeframe timeframe) override;
    // Collapses the expanded chart unless something is presented; whether it did.
    bool exitChartExpansion() override;
    // Selects the one market the references resolve to; false (changing nothing) otherwise.
    bool openDroppedMarket(const std::vector<MarketReference>& references) override;

    // Presentation state

    // The one presentation to show, by precedence: the order review, the cancel confirmation, the
    // leverage change, the order inspection, then the panel.
    std::optional<WorkspacePresentation> presentation() const override { return router_.presentation(); }
    void setOverlay(std::optional<Overlay> value) override { router_.setOverlay(value); }
    void setOrderInspection(std::optional<L4OrderInspectionTarget> value) {
        router_.setOrderInspection(std::move(value));
    }
    void setLeverageAdjustment(std::optional<LeverageAdjustment> value) {
        router_.setLeverageAdjustment(std::move(value));
    }

private:
    friend struct WorkspaceTestAccess;

    void wireCallbacks();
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

    // Order intents (private)

    // The planner's draft of the ticket's trade fields on `market` at the reference price `mark`;
    // the trigger, reduce-only, guards and sizing are left at the planner's defaults.
    OrderDraft plannerDraft(const Market& market, double mark) const;

    // Order placement (private)

    // Records a command's outcome text as an activity event; nothing without a text.
    void recordOutcome(const std::string& title, const std::optional<std::string>& detail);
    // Clears the enable-trading flow's operation, ending the trading session when the flow was busy.
    void clearSetupOperation();

    // Order draft (private)

    // No order placement runs and no execution is busy.
    bool draftCommandsAllowed() const;

    // Market selection and favourites (private)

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
    WorkspacePlacementFlow placement_{*this, *this, orderExecutor_};  // 19–20, 44–47
    // The panel, inspection, leverage editor and cancellation under review, and their routing; it asks
    // the workspace for the services and the order review at each use.
    WorkspacePresentationRouter router_{*this, *this};  // 21–23, 50–51
    WorkspacePanels panels_{*this, [this] { return persisted(); }};  // 24, 52–55, 60–61
    WorkspaceOrderDraft draft_{*this};  // 25–40, 42, 43, 48, 49
    Published<std::optional<PositionPresentationSnapshot>> previousPositionPresentation_{*this, std::nullopt};  // 41
    WorkspaceMarketLists marketLists_;  // 56–59 (built in the constructor's list: it reads the market catalog)
    Published<boost::uuids::uuid> orderFocusToken_{*this, {}};  // 62
    Published<WorkspaceWindowRole> orderFocusTarget_{*this, WorkspaceWindowRole::main};  // 63
    Published<bool> orderFocusPending_{*this, false};  // 64
    std::unique_ptr<DataFrameClock> frames_{};  // 65
    double lastMaintenance_{0};  // 66
    std::vector<SessionLockObservation> lockObservers_{};  // 67
    std::shared_ptr<SettingsStore> preferences_{};  // 68
    Published<bool> stopped_{*this, false};  // 69
};

} // namespace veltrane

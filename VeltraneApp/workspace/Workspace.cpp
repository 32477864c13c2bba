/*
 * Builds the application's services in dependency order from given instances, factories or
 * defaults, restores the persisted state and then wires the callbacks that join the services. From
 * then on account, wallet, market and limit changes arrive through those callbacks, and the two
 * reset methods clear the drafts, previews and reviews that belonged to the former account. The
 * methods that return pieces bundle the services and commands a group of views needs. Asynchronous
 * follow-ups go through spawn(), run on main_ and hold the workspace weakly, so they must check it
 * before use.
 */
#include "VeltraneApp/workspace/Workspace.h"

#include <QDBusConnection>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/DataFrameClock.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/marketdata/KeychainMarketDataCredentials.h"
#include "VeltraneCore/marketdata/L4MarketDataPump.h"
#include "VeltraneCore/marketdata/L4StreamBudget.h"
#include "VeltraneCore/marketdata/MarketDataProfileStore.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/marketdata/MarketDataSettingsService.h"
#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/DesktopBus.h"
#include "VeltraneApp/platform/DeviceAuthenticator.h"
#include "VeltraneApp/platform/KeyringWorker.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneApp/session/KeychainTradingSessionPersistence.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneApp/session/TradingSetupFlow.h"
#include "VeltraneApp/session/TradingSessionWallet.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/venue/Candle.h"
#include "VeltraneCore/venue/ReceiptClock.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "VeltraneApp/workspace/FundingCommands.h"
#include "VeltraneApp/workspace/MarginCommands.h"
#include "VeltraneApp/workspace/WorkspaceLeverageCommands.h"
#include "VeltraneApp/workspace/WorkspaceAgentCommands.h"
#include "VeltraneApp/workspace/WorkspaceActivityCommands.h"
#include "VeltraneApp/workspace/WorkspaceProtectionCommands.h"
#include "VeltraneApp/workspace/WorkspaceSelectionCommands.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"
#include "VeltraneApp/workspace/OrderDraftRules.h"
#include "VeltraneApp/workspace/TradingLimitService.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/assistant/AgentService.h"
#include "VeltraneCore/assistant/AgentReadClient.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneApp/wallet/DashboardRecoveryService.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/execution/ExecutionService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneApp/review/OrderReviewService.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"
#include "VeltraneApp/workspace/WorkspaceLimits.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"

namespace veltrane {

// Defaulted here, where the service headers are included: destroying or moving an owning pointer
// needs the type it points to complete.
WorkspaceParameters::WorkspaceParameters() = default;
WorkspaceParameters::~WorkspaceParameters() = default;
WorkspaceParameters::WorkspaceParameters(WorkspaceParameters&&) noexcept = default;
WorkspaceParameters& WorkspaceParameters::operator=(WorkspaceParameters&&) noexcept = default;

// `parameters` is taken by value and emptied piece by piece, so a field that has been moved into a
// member must not be read again further down. marketLists_ receives a lambda in place of the
// market directory because market_ is not built until step 7; calling that lambda earlier would
// dereference an empty pointer.
Workspace::Workspace(std::shared_ptr<SettingsStore> preferences, WorkspaceParameters parameters)
    : ChangeNotifier(parameters.frameChanges ? *parameters.frameChanges : FrameChanges::main()),
      frameChanges_(parameters.frameChanges ? *parameters.frameChanges : FrameChanges::main()),
      environment_(parameters.environment),
      main_(parameters.main ? parameters.main : boost::asio::any_io_executor(MainExecutor::main())),
      clock_(parameters.clock ? parameters.clock : Clock::system()),
      receiptClock_(parameters.receiptClock ? parameters.receiptClock : std::function<double()>(&ReceiptClock::now)),
      lockMonitor_(std::move(parameters.lockMonitor)),
      streamTransportFactory_(std::move(parameters.streamTransportFactory)),
      marketLists_(*this, environment_, [this]() -> const SharedList<Market>& { return market_->directory().markets(); },
                   [this] { return persisted(); }) {
    FrameChanges& changes = frameChanges_;

    // 1. The event feed comes first: the handlers wired last write into it.
    if (parameters.eventEngine) {
        events_ = std::move(parameters.eventEngine);
    } else {
        EventEngine::Options eventOptions;
        eventOptions.main = main_;
        eventOptions.clock = clock_;
        // Read at each recording: the user may switch the number format at any time.
        eventOptions.numberStyle = [this] {
            // The engine exists before preferences_ is set in step 4, hence the null test. Until
            // then, and for a missing or unreadable stored value, the style is commaDot.
            const auto stored = preferences_ ? preferences_->string(NumberFormattingPreferences::key) : std::nullopt;
            return parseNumberFormattingStyle(stored.value_or("")).value_or(NumberFormattingStyle::commaDot);
        };
        events_ = std::make_unique<EventEngine>(changes, std::move(eventOptions));
    }

    // 2. The workspace's own state (the Published fields start at their declared values).
    orderFocus_.renewToken();
    frames_ = parameters.frames ? std::move(parameters.frames) : std::make_unique<DataFrameClock>();

    // 3. The wallet.
    if (parameters.walletService) {
        wallet_ = std::move(parameters.walletService);
    } else {
        WalletService::Options walletOptions;
        walletOptions.main = parameters.main;
        walletOptions.clock = parameters.clock;
        walletOptions.frames = parameters.frameChanges;
        // `preferences` is copied here and moved from in step 4, so with the two steps exchanged
        // the wallet service would receive an empty pointer.
        wallet_ = std::make_unique<WalletService>(nullptr, preferences, defaultWalletConnectProviderFactory(),
                                                  std::move(walletOptions));
    }

    // 4. The preferences, and the draft's stored slippage (a text outside the accepted range is ignored).
    preferences_ = std::move(preferences);
    if (const auto stored = preferences_->string(WorkspacePreferences::slippageKey);
        stored && OrderDraftRules::acceptsSlippage(*stored))
        draft_.setSlippagePercent(*stored);

    // 5. Local notifications.
    notifications_ = parameters.notifications ? std::move(parameters.notifications)
                                              : std::make_shared<LocalNotificationService>(changes);

    // 6. The provider tokens' store.
    if (parameters.marketDataCredentials) {
        // Given credentials win over a given secret store; for the credentials the store matters
        // only in the other branch.
        credentials_ = std::move(parameters.marketDataCredentials);
    } else {
        std::shared_ptr<SecretStore> secrets =
            parameters.secretStore ? parameters.secretStore : std::make_shared<SecretServiceStore>();
        // On the keyring's own thread: a keyring that does not answer never holds a network thread.
        credentials_ = KeychainMarketDataCredentials::make(
            std::move(secrets),
            std::string(kApplicationIdentifier) + std::string(KeychainMarketDataCredentials::kServiceSuffix),
            keyringWorker());
    }

    // 7. Market data, which owns the one venue client of the network.
    MarketDataService::Options marketOptions;
    marketOptions.main = main_;
    marketOptions.clock = clock_;
    marketOptions.receiptClock = receiptClock_;
    marketOptions.frames = &changes;
    marketOptions.api = std::move(parameters.api);
    // Local copies let the transport factory below own what it needs. It captures no `this`, so it
    // does not depend on the workspace's members when the market data service calls it.
    auto credentials = credentials_;
    auto streams = streamTransportFactory_;
    market_ = std::make_unique<MarketDataService>(
        environment_, WorkspaceLimits::kTradeIdentityCapacity, receiptClock_, streamTransportFactory_,
        [credentials, streams](const MarketDataProfile& profile) {
            // Each call builds a pump for the profile it is given, with the credential store and
            // stream factory that were current at construction.
            return makeBookTransport(profile, credentials, streams);
        },
        std::move(marketOptions));
    // Taken from the service and not from `parameters`, whose pointer was moved into the options
    // above. The account, assistant, session, review, limit and execution services built below by
    // default all share this client, and the factories receive it in their contexts.
    const std::shared_ptr<VeltraneAPI> api = market_->api();

    // 8. Provider profiles, applied to the market data without reconnecting.
    const ProviderL4Domains domains = MarketDataProfileStore::domains(*preferences_);
    marketDataSettings_ = std::make_unique<MarketDataSettingsService>(
        *market_, std::make_shared<MarketDataProfileStore>(preferences_, domains), credentials_, domains, changes,
        parameters.fileWorker);

    // 9. The watched account.
    AccountService::Options accountOptions;
    accountOptions.main = main_;
    accountOptions.clock = clock_;
    accountOptions.receiptClock = receiptClock_;
    accountOptions.frames = &changes;
    // A given stream factory serves the market data, the auxiliary book socket and the account
    // alike. Without one, the account falls back to AccountService's own default.
    account_ = std::make_unique<AccountService>(
        api, streamTransportFactory_ ? streamTransportFactory_ : AccountService::defaultTransportFactory(),
        std::move(accountOptions));

    // 10 to 21. The services of the trading road.
    if (parameters.agentService) {
        agent_ = std::move(parameters.agentService);
    } else {
        // The assistant reads through the market data service's venue client.
        AgentService::Options agentOptions;
        agentOptions.main = main_;
        agentOptions.receiptClock = receiptClock_;
        agentOptions.frames = &changes;
        agentOptions.clock = clock_;
        agentOptions.settings = preferences_;
        agent_ = std::make_unique<AgentService>(std::make_shared<AgentReadClient>(api), std::move(agentOptions));
    }
    dashboard_ = parameters.dashboardService
                     ? std::move(parameters.dashboardService)
                     : std::make_unique<DashboardRecoveryService>(environment_, parameters.recovery, changes);
    // The default session needs the concrete WalletService, so a given wallet of another type
    // leads to IdleTradingSession. The same cast is repeated for execution below: such a wallet
    // ends with IdleExecution too, unless an execution service is given.
    if (parameters.sessionService) {
        session_ = std::move(parameters.sessionService);
    } else if (auto* wallet = dynamic_cast<WalletService*>(wallet_.get())) {
        // The trading session over the wallet service, a new core session, and the keyring's
        // persistence when a Secret Service answers (else a session lasts one launch).
        std::shared_ptr<DeviceAuthenticator> authenticator =
            std::make_shared<PolkitDeviceAuthenticator>(DesktopBus::system());
        // Copied and not moved, because the credentials in step 6 use the same parameter. When no
        // store is given, each of the two places makes its own.
        std::shared_ptr<SecretStore> secrets =
            parameters.secretStore ? parameters.secretStore : std::make_shared<SecretServiceStore>();
        TradingSessionService::Options sessionOptions;
        sessionOptions.main = main_;
        sessionOptions.clock = clock_;
        sessionOptions.frames = &changes;
        // One authenticator serves both the session and its persistence, which is why the pointer
        // is copied here and again in the call below.
        sessionOptions.authenticator = authenticator;
        session_ = std::make_unique<TradingSessionService>(
            api, std::make_shared<WalletServiceSessionWallet>(*wallet),
            TradingSession::create(NetworkRuntime::shared().executor()), nullptr,
            KeychainTradingSessionPersistence::live(std::move(secrets), authenticator, clock_), preferences_, nullptr,
            std::move(sessionOptions));
    } else {
        session_ = std::make_unique<IdleTradingSession>();
    }
    // Both calls are made for a given or idle session as well, and before the setup flow is
    // attached to it.
    session_->refreshSavedAuthorizations();
    session_->loadDuration();
    // The default flow is bound to the concrete session by reference. session_ therefore has to be
    // settled before this point and must outlive the flow, which the destructor ensures by
    // resetting the flow first.
    if (parameters.setupFlow) {
        tradingSetup_ = std::move(parameters.setupFlow);
    } else if (auto* service = dynamic_cast<TradingSessionService*>(session_.get())) {
        TradingSetupFlow::Options setupOptions;
        setupOptions.main = main_;
        setupOptions.frames = &changes;
        tradingSetup_ = std::make_unique<TradingSetupFlow>(*service, service->wallet(), std::move(setupOptions));
    } else {
        tradingSetup_ = std::make_unique<IdleTradingSetupFlow>();
    }
    // A ready instance wins over a factory. The factory exists for callers that cannot build the
    // service beforehand, because its context holds the client, wallet and clock settled in the
    // steps above.
    if (parameters.transferService) {
        transfers_ = std::move(parameters.transferService);
    } else if (parameters.transferFactory) {
        transfers_ = parameters.transferFactory(
            TransferServiceContext{api, *wallet_, preferences_, clock_, &changes, parameters.fileWorker});
    }
    // A test of the result and not a final `else`, so it also covers a factory that returned null.
    // transfers_ is dereferenced without a check later, in makeWalletServices() and in
    // connectionChanged(). The funding, protection and margin blocks below keep the same rule.
    if (!transfers_) transfers_ = std::make_unique<IdleBalanceTransferService>();
    if (parameters.fundingService) {
        funds_ = std::move(parameters.fundingService);
    } else if (parameters.fundingFactory) {
        funds_ = parameters.fundingFactory(
            FundingServiceContext{api, *wallet_, preferences_, clock_, &changes, parameters.fileWorker});
    }
    if (!funds_) funds_ = std::make_unique<IdleFundingService>();
    if (parameters.protectionService) {
        protection_ = std::move(parameters.protectionService);
    } else if (parameters.protectionFactory) {
        // Of the four factory contexts this is the one that carries the trading session, so this
        // block must stay below the one that settles session_.
        protection_ = parameters.protectionFactory(
            ProtectionServiceContext{api, *wallet_, *session_, preferences_, clock_, receiptClock_, &changes,
                                     parameters.fileWorker});
    }
    if (!protection_) protection_ = std::make_unique<IdleProtectionService>();
    if (parameters.marginService) {
        margins_ = std::move(parameters.marginService);
    } else if (parameters.marginFactory) {
        margins_ = parameters.marginFactory(
            MarginServiceContext{api, *wallet_, preferences_, clock_, receiptClock_, &changes, parameters.fileWorker});
    }
    if (!margins_) margins_ = std::make_unique<IdleIsolatedMarginService>();
    if (parameters.reviewService) {
        review_ = std::move(parameters.reviewService);
    } else {
        // The default trading session has no builder-fee service, so the review charges no builder fee.
        OrderReviewService::Options reviewOptions;
        reviewOptions.main = main_;
        reviewOptions.receiptClock = receiptClock_;
        reviewOptions.frames = &changes;
        review_ = std::make_unique<OrderReviewService>(std::make_shared<VenueOrderReviewReading>(api, receiptClock_),
                                                       std::nullopt, std::move(reviewOptions));
    }
    TradingLimitService::Options limitOptions;
    limitOptions.main = main_;
    limitOptions.clock = clock_;
    limitOptions.frames = &changes;
    // An empty reader is passed on as it is; the service then reads through `api`.
    tradingLimits_ = std::make_unique<TradingLimitService>(api, std::move(parameters.tradingLimitRead),
                                                           std::move(limitOptions));
    // The default needs both concrete services, the wallet and the session; with either one
    // replaced by another type, execution is idle. Without a given executor, orderExecutor_ below
    // points at this object through a shared pointer with an empty owner. It keeps nothing alive,
    // so execution_ must not be replaced afterwards.
    if (parameters.executionService) {
        execution_ = std::move(parameters.executionService);
    } else if (dynamic_cast<WalletService*>(wallet_.get()) && dynamic_cast<TradingSessionService*>(session_.get())) {
        // Orders are signed by the trading session; its default has no builder-fee service.
        ExecutionService::Options executionOptions;
        executionOptions.main = main_;
        executionOptions.clock = clock_;
        executionOptions.receiptClock = receiptClock_;
        executionOptions.frames = &changes;
        // The leverage operations are copied from the parameters only on this path; a given
        // execution service does not receive them.
        executionOptions.leverageOperations = parameters.leverageOperations;
        // The marker of an order whose outcome is unknown outlives the process.
        executionOptions.preferences = preferences_;
        executionOptions.fileWorker = parameters.fileWorker;
        execution_ = std::make_unique<ExecutionService>(api, *wallet_, *session_, std::move(executionOptions));
    } else {
        execution_ = std::make_unique<IdleExecution>();
    }
    // The execution service unless another executor was given; it lives as long as the workspace.
    orderExecutor_ = parameters.orderExecutor ? std::move(parameters.orderExecutor)
                                              : std::shared_ptr<OrderExecuting>(std::shared_ptr<void>(), execution_.get());

    // The services that can hold the wallet, once, and what reads them all.
    walletServices_.emplace(makeWalletServices());
    // From here on the gate and the commands are handed the services by reference. Replacing one
    // of the owning pointers after this point would leave those references dangling. `*stopped_`
    // likewise refers to the flag itself, so the gate sees it change.
    walletGate_ = std::make_unique<WalletOperationGate>(*this, *walletServices_, placement_, router_, *stopped_);
    fundingCommands_ = std::make_unique<FundingCommands>(*this, *walletServices_, *events_);
    marginCommands_ = std::make_unique<MarginCommands>(*this, *walletServices_, *events_);
    leverageCommands_ = std::make_unique<WorkspaceLeverageCommands>(*this, *walletServices_, *walletGate_, router_, draft_,
                                                                    *tradingLimits_, market_->directory(), *clock_,
                                                                    *stopped_);
    protectionCommands_ = std::make_unique<WorkspaceProtectionCommands>(
        *this, *walletServices_, *walletGate_, router_, draft_, placement_, market_->directory(), *events_, receiptClock_);
    ticketCommands_ = std::make_unique<WorkspaceTicketCommands>(*walletServices_, *walletGate_, router_, draft_, placement_,
                                                                orderFocus_, *review_, market_->directory(),
                                                                market_->bookGate(), *preferences_);
    selectionCommands_ = std::make_unique<WorkspaceSelectionCommands>(*this, *walletServices_, *market_, *agent_, router_,
                                                                      placement_, draft_, marketLists_, *preferences_,
                                                                      environment_, receiptClock_);
    // Takes the ticket and selection commands, so both are built first; the assistant's commands
    // below take this object in turn. The order of these three steps cannot be changed freely.
    activityCommands_ = std::make_unique<WorkspaceActivityCommands>(
        *walletServices_, *walletGate_, router_, draft_, placement_, orderFocus_, market_->directory(), *ticketCommands_,
        *selectionCommands_);
    agentCommands_ = std::make_unique<WorkspaceAgentCommands>(
        *this, *agent_, *market_, *account_, *execution_, *events_, draft_, panels_, router_, *activityCommands_,
        receiptClock_);

    // 22. The persisted workspace state.
    restorePersistedState();

    // 23. The callbacks.
    wireCallbacks();
}

Workspace::~Workspace() {
    // Handlers hold the workspace weakly; cancelling its tasks ends them at their next suspension.
    for (const auto& task : tasks_) task->cancel();
    // Cleared before the members are destroyed, so that a frame arriving during the teardown finds
    // no handler to call.
    if (frames_) frames_->onFrame = nullptr;
    // The setup flow drives the session: it goes first.
    tradingSetup_.reset();
}

// Const covers the owning pointer and not the object behind it, so a const workspace still hands
// out commands that change state. The pointer is set late in the constructor; earlier use would
// dereference null.
LeverageCommands& Workspace::leverageCommands() const { return *leverageCommands_; }
ProtectionCommands& Workspace::protectionCommands() { return *protectionCommands_; }
AgentCommands& Workspace::agentCommands() const { return *agentCommands_; }
WorkspaceTicketCommands& Workspace::ticketCommands() const { return *ticketCommands_; }
WorkspaceSelectionCommands& Workspace::selectionCommands() const { return *selectionCommands_; }
ActivityCommands& Workspace::activityCommands() const { return *activityCommands_; }


// Gives keys a separate prefix per network, so state stored for one is not read back for the
// other. Any environment that is not mainnet gets the testnet prefix.
std::string Workspace::keyPrefix() const {
    // Appended to one string of known capacity: GCC 12 takes the temporaries of a chain of + on
    // literals for overflows of their inline buffers (-Warray-bounds), which they are not.
    const std::string_view network = environment_ == NetworkEnvironment::mainnet ? "mainnet" : "testnet";
    constexpr std::string_view head = "workspace.";
    std::string prefix;
    // For mainnet this is 10 + 7 + 1 = 18, the exact length of "workspace.mainnet.", so the
    // appends below need no further allocation.
    prefix.reserve(head.size() + network.size() + 1);
    prefix.append(head).append(network).append(".");
    return prefix;
}

std::shared_ptr<MarketBookTransport> Workspace::makeBookTransport(
    const MarketDataProfile& profile, std::shared_ptr<MarketDataCredentialStoring> credentials,
    const std::function<std::shared_ptr<MarketStreamTransport>()>& streamTransportFactory) {
    // The factory is asked again for each pump. In the default case the first pair of parentheses
    // after the name obtains the factory and the second one calls it.
    std::shared_ptr<MarketStreamTransport> auxiliary =
        streamTransportFactory ? streamTransportFactory() : MarketDataService::defaultStreamTransportFactory()();
    // The pump builds its engine with one stream, 500,000 orders, 1,000,000 changes, 15 s of silence
    // and a 300 s baseline age; the auxiliary socket keeps at most 256 messages and 8 MiB pending.
    return L4MarketDataPump::make(profile, std::move(credentials), nullptr, std::move(auxiliary),
                                  L4StreamBudget::shared(), WorkspaceLimits::kL4MaximumPendingMessages,
                                  WorkspaceLimits::kL4MaximumPendingBytes);
}

// MARK: Callbacks

void Workspace::wireCallbacks() {
    // The handlers are stored in services that the workspace owns, and a service may call back
    // late, so they test this pointer before use. Wiring is the constructor's last step: what
    // restorePersistedState() changes does not come back through these handlers.
    QPointer<Workspace> weak(this);

    events_->onRecord = [weak](const WorkspaceEvent& event) {
        // A stopped workspace records no further notifications; the event itself is already the
        // engine's affair by then.
        if (!weak || *weak->stopped_) return;
        (void)weak->notifications_->record(event, weak->environment_, weak->account_->address(), true);
    };
    events_->onWithdraw = [weak](const std::string& sourceID) {
        // Not tied to the stopped flag, unlike recording above, so a notification that was already
        // posted can still be withdrawn after a stop.
        if (weak) weak->notifications_->withdraw(sourceID, weak->environment_, weak->account_->address());
    };
    session_->onSecurityEvent = [weak](const std::string& title, const std::string& detail) {
        if (weak) weak->insertSecurityEvent(title, detail);
    };
    account_->onEvents = [weak](std::vector<AccountEvent> events) {
        if (!weak) return;
        // Orders and markets are read at the moment the events arrive, so the engine gets the
        // current lists and not those from when the handler was set.
        weak->events_->consume(events, weak->account_->orders(), weak->market_->directory().markets());
    };
    tradingLimits_->onUpdate = [weak](const ActiveAssetData& reply) {
        if (weak) weak->activeAssetUpdated(reply);
    };
    market_->onLargeTrades = [weak](NotificationTradeBatch batch) {
        if (!weak) return;
        const auto& selected = weak->market_->directory().selected();
        // A batch can arrive for a market the user has just left. Comparing coins drops it, so its
        // trades are not recorded under the symbol of the new selection.
        if (selected && selected->coin == batch.largest.coin) weak->events_->consume(batch, selected->symbol);
    };
    // Runs when the account service resets, and takes away what belongs to the former account: the
    // setup operation, a dashboard recovery, the assistant's work, the limits, the engine's
    // account state and the drafts. The handler uses ticketCommands_ and selectionCommands_
    // through the two reset methods, so both must exist before it is wired.
    account_->onReset = [weak] {
        if (!weak) return;
        weak->resetTradingSetup();
        weak->dashboard_->cancel();
        weak->agent_->cancel(true);
        // Raises the limit service's generation, so a read still under way for the former account
        // publishes nothing.
        weak->tradingLimits_->stop();
        weak->events_->resetAccount();
        weak->clearAccountDrafts();
    };
    wallet_->onConnectionChange = [weak](const std::optional<WalletConnection>& previous,
                                         const std::optional<WalletConnection>& current) {
        if (weak) weak->connectionChanged(previous, current);
    };
    dashboard_->onRestore = [weak](const RememberedDashboard& dashboard) {
        if (weak) weak->dashboardRestored(dashboard);
    };
    wallet_->configureAccounts(environment_);
    wallet_->onWatchAccount = [weak](const std::string& address) {
        if (!weak || *weak->stopped_) return;
        const auto& connection = weak->wallet_->connection();
        const bool connected = connection && connection->address() == address;
        // The source decides what a later disconnection does: connectionChanged() turns a wallet
        // watch into a manual one and leaves a manual watch as it is. Watching the connected
        // wallet's own address is therefore marked as a wallet watch, any other address as manual.
        weak->account_->watch(address, connected ? AccountWatchSource::wallet : AccountWatchSource::manual);
    };
}

// Carries the venue's leverage into the order draft. It runs for each checked reply, about every
// 10 s while a pair is polled, so a leverage set only in the draft is replaced by the account's
// real one.
void Workspace::activeAssetUpdated(const ActiveAssetData& reply) {
    const auto& address = account_->address();
    // Only the reply's address is lowered, so the comparison relies on the account service holding
    // its address in lower case.
    if (!address || *address != asciiLowercased(reply.user)) return;
    const auto& selected = market_->directory().selected();
    // With ETH selected, a reply for BTC ends here, so leverage of one market does not reach a
    // draft for another.
    if (!selected || selected->coin != reply.coin) return;
    // The draft must not change under an order that is being placed or executed; the next reply
    // after it brings the leverage.
    if (execution_->busy() || placement_.placingOrder()) return;
    draft_.setLeverage(reply.leverage.value);
}

// Handles connecting, switching and disconnecting in one order: first everything tied to the old
// wallet is reset, then the watched account is changed, and last the saved session is resumed.
// Resetting later would wipe state that already belongs to the new wallet.
void Workspace::connectionChanged(const std::optional<WalletConnection>& previous,
                                  const std::optional<WalletConnection>& current) {
    resetTradingSetup();
    session_->walletChanged();
    transfers_->walletChanged();
    funds_->walletChanged();
    protection_->walletChanged();
    margins_->walletChanged();
    clearAccountDrafts();

    // After a disconnection nothing is left to resume, so the method ends here. An address that
    // was watched manually is not touched.
    if (!current) {
        // The account stays watched, now as a watch-only address.
        const auto& address = account_->address();
        if (account_->watchSource() == AccountWatchSource::wallet && address) {
            // `address` refers to the account service's own value, which watch() may overwrite
            // while it still reads its argument; the copy keeps the text intact.
            const std::string watched = *address;
            account_->watch(watched, AccountWatchSource::manual);
        }
        return;
    }
    // A new connection to the same address neither watches the account again nor records a second
    // event, but it does go on to resume the session below.
    if (!previous || previous->address() != current->address()) {
        account_->watch(current->address(), AccountWatchSource::wallet);
        if (wallet_->connection()) insertSecurityEvent(L10n::Common::walletConnected(), wallet_->name());
    }
    QPointer<Workspace> weak(this);
    // Copied for the task, because `current` refers to the caller's value and need not exist any
    // more when the task runs.
    const WalletConnection connection = *current;
    spawn([weak, connection]() -> Task<void> {
        // The task starts later than this call. If the user has disconnected or switched wallets
        // by then, the connections differ and the older task ends, leaving the newer connection to
        // its own task.
        if (!weak || *weak->stopped_ || weak->wallet_->connection() != connection) co_return;
        (void)co_await weak->session_->resume(true);
    });
}

void Workspace::dashboardRestored(const RememberedDashboard& dashboard) {
    // A remembered dashboard is only a fallback: a wallet that is connected, or on its way,
    // decides the watched account itself.
    if (*stopped_ || wallet_->connection() || wallet_->connecting()) return;
    account_->watch(dashboard.address, AccountWatchSource::manual);
    QPointer<Workspace> weak(this);
    spawn([weak, dashboard]() -> Task<void> {
        if (!weak || *weak->stopped_) co_return;
        const auto& address = weak->account_->address();
        // The user may have chosen another account between the spawn and this point. Resuming then
        // would bring back a wallet for a dashboard that is no longer shown.
        if (!address || *address != dashboard.address) co_return;
        co_await weak->wallet_->resumeSavedDashboard(dashboard);
    });
}

// Puts wallet and session events into the feed and forwards them to the notifications.
// connectionChanged() uses it for a new wallet, and session_->onSecurityEvent for what the session
// reports.
void Workspace::insertSecurityEvent(const std::string& title, const std::string& detail) {
    // Straight into the feed, past the engine's risk ribbon.
    const WorkspaceEvent event =
        EventEngine::makeEvent(title, detail, false, LocalMessageCategory::security, std::nullopt, true);
    events_->insert(event);
    // Called by hand so that the event also reaches the notifications. The test matters because
    // the handler is empty until wireCallbacks() has set it. After a stop the event still enters
    // the feed, but the handler returns without notifying.
    if (events_->onRecord) events_->onRecord(event);
}

// MARK: The book's, the chart's and the sidebar's pieces

BookPieces Workspace::bookPieces() {
    return BookPieces{*this, market_->bookGate(), market_->directory(), market_->candles(), *market_,
                      account_->orders(), *account_, router_, *ticketCommands_};
}

ChartPieces Workspace::chartPieces() {
    return ChartPieces{*this, market_->candles(), market_->directory(), *market_, panels_, router_, *selectionCommands_};
}

WindowPieces Workspace::windowPieces() const {
    // `*market_` appears twice on purpose: first as the notifier the views observe, last as the
    // interface for requests. The values are matched to the struct's fields by position, so the
    // order here must follow its declaration.
    return WindowPieces{*market_, market_->directory(), market_->candles(), market_->status(), *market_};
}

SidebarPieces Workspace::sidebarPieces() {
    return SidebarPieces{*this,         market_->directory(), environment_, *account_, *stopped_, marketLists_, router_,
                         *selectionCommands_};
}

// MARK: The ticket's pieces

TicketPieces Workspace::ticketPieces() {
    // The view gets the very gate that ticketCommands_ was built with, so what it offers and what
    // a command accepts are decided by the same object.
    return TicketPieces{*this,
                        draft_,
                        placement_,
                        router_,
                        *walletGate_,
                        orderFocus_,
                        panels_,
                        *ticketCommands_,
                        *leverageCommands_,
                        *protectionCommands_,
                        market_->directory(),
                        market_->bookGate(),
                        market_->status(),
                        *walletServices_,
                        *review_,
                        *tradingLimits_,
                        *events_,
                        *preferences_};
}

ActivityPieces Workspace::activityPieces() {
    // Protection commands come along with the activity commands, so a row can lead to either.
    return ActivityPieces{*this,           router_, *walletGate_, panels_, *activityCommands_, *protectionCommands_, *walletServices_, market_->directory(),
                          *events_};
}

FundingPieces Workspace::fundingPieces() {
    // The gate travels beside the commands, since the constructor of FundingCommands is not given
    // it.
    return FundingPieces{*this, router_, *walletGate_, *walletServices_, *fundingCommands_};
}

MarginPieces Workspace::marginPieces() {
    // Serves the leverage adjustment together with the isolated margin, which is why the leverage
    // commands and the trading limits are included.
    return MarginPieces{*this,           router_,         *walletGate_,    panels_,
                        *walletServices_, *marginCommands_, *leverageCommands_, *tradingLimits_,
                        market_->directory(), *preferences_};
}

ProtectionPieces Workspace::protectionPieces() {
    return ProtectionPieces{*this,           router_, *walletGate_, panels_, *walletServices_, *protectionCommands_, *preferences_,
                            environment_};
}

WalletServices Workspace::makeWalletServices() const {
    // Dereferences ten owning pointers, so it may run only after every service block of the
    // constructor has filled its own. The values follow the struct's field order. Once the
    // destructor has reset tradingSetup_, that reference in the struct is no longer valid and must
    // not be read during the rest of the teardown.
    return WalletServices{*wallet_, *session_,    *tradingSetup_, *dashboard_,  *transfers_,
                          *funds_,  *protection_, *margins_,      *execution_, *account_};
}

// MARK: Resets

void Workspace::resetTradingSetup() {
    ticketCommands_->clearSetupOperation();
    // Closes the overlay only when it is the one for enabling trading; another overlay that
    // happens to be open stays.
    if (router_.overlay() == Overlay::enableTrading) router_.setOverlay(std::nullopt);
}

// Reached from an account reset and from a connection change, often both for one user action, so
// each step has to bear being repeated on state that is already empty.
void Workspace::clearAccountDrafts() {
    // Comes first, so that a placement is called off before the preview it belongs to is taken
    // away.
    placement_.cancelOrderPlacement();
    router_.setLeverageAdjustment(std::nullopt);
    selectionCommands_->setPreviousPositionPresentation(std::nullopt);
    // Preview, address and modified order ID describe one preview and are cleared as a set; a
    // leftover ID or address could otherwise be paired with the next preview. The cancel review
    // and its address below go together for the same reason.
    placement_.setPreview(std::nullopt);
    placement_.setPreviewAddress(std::nullopt);
    placement_.setPreviewModifyOID(std::nullopt);
    router_.setCancelReview(std::nullopt);
    router_.setCancelReviewAddress(std::nullopt);
    draft_.clearAccountFields();
    orderFocus_.setPending(false);
    review_->clear();
    // connectionChanged() has already called this once before it gets here, so a single connection
    // change runs it at least twice. The call is needed here for account resets that involve no
    // wallet change.
    margins_->walletChanged();
}

// MARK: Tasks

void Workspace::spawn(std::function<Task<void>()> work) {
    // Finished tasks are let go as new ones start, so the list stays as short as the work in flight.
    std::erase_if(tasks_, [](const std::shared_ptr<TaskHandle>& task) { return task->isFinished(); });
    // The list keeps each handle so that the destructor can cancel what is still running. Work
    // starts on main_, the same executor the services are given.
    tasks_.push_back(std::make_shared<TaskHandle>(TaskHandle::spawn(main_, std::move(work))));
}

} // namespace veltrane

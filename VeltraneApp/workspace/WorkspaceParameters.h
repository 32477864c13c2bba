#pragma once

// What the workspace is built with: the network, the services a caller (the application or a test)
// supplies in place of the workspace's own, the factories of the services built over the workspace's
// other services, and the platform around it. Kept apart from the workspace's header because only the
// callers that build a workspace fill it in.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

class Clock;
class DashboardRecoveryService;
class DashboardRecoveryServices;
class DataFrameClock;
class EventEngine;
class FrameChanges;
class LocalNotificationService;
class MarketDataCredentialStoring;
class MarketStreamTransport;
class OrderExecuting;
class SecretStore;
class SessionLockMonitor;
class VeltraneAPI;
class WorkspaceAgent;
class WorkspaceExecution;
class WorkspaceFunding;
class WorkspaceMargins;
class WorkspaceProtection;
class WorkspaceReview;
class WorkspaceTradingSession;
class WorkspaceTradingSetup;
class WorkspaceTransfers;
class WorkspaceWallet;
struct FundingServiceContext;
struct LeverageUpdateOperations;
struct MarginServiceContext;
struct ProtectionServiceContext;
struct TransferServiceContext;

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

} // namespace veltrane

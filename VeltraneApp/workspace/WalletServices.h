#pragma once

// Every service that can hold the connected wallet or wait for an outcome to be verified, and the
// watched account the wallet must be. Whatever lets a wallet operation start reads them all: the
// wallet-operation gate, the placement flow, the presentation router and the views that start one.
//
// Plain references, built once by the workspace after its services exist; each outlives the struct,
// which the workspace keeps in one place for all of its readers.

namespace veltrane {

class AccountService;
class DashboardRecoveryService;
class WorkspaceExecution;
class WorkspaceFunding;
class WorkspaceMargins;
class WorkspaceProtection;
class WorkspaceTradingSession;
class WorkspaceTradingSetup;
class WorkspaceTransfers;
class WorkspaceWallet;

struct WalletServices {
    WorkspaceWallet& wallet;
    WorkspaceTradingSession& session;
    // The enable-trading flow drives the session; the dashboard recovery reads and signs with the
    // wallet. Neither leaves an outcome to verify, but both hold the wallet while busy.
    WorkspaceTradingSetup& tradingSetup;
    DashboardRecoveryService& dashboard;
    WorkspaceTransfers& transfers;
    WorkspaceFunding& funds;
    WorkspaceProtection& protection;
    WorkspaceMargins& margins;
    WorkspaceExecution& execution;
    AccountService& account;
};

} // namespace veltrane

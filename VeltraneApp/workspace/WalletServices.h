#pragma once

// Every service that can hold the connected wallet or wait for an outcome to be verified, and the
// watched account the wallet must be. Whatever lets a wallet operation start reads them all: the
// views' gates through WalletOperationsWorkspace, and the workspace's own placement flow and
// presentation router through their hosts. The workspace answers them once for all of them.

namespace veltrane {

class AccountService;
class WorkspaceExecution;
class WorkspaceFunding;
class WorkspaceMargins;
class WorkspaceProtection;
class WorkspaceTradingSession;
class WorkspaceTransfers;
class WorkspaceWallet;

class WalletServices {
public:
    virtual ~WalletServices() = default;

    virtual WorkspaceWallet& wallet() const = 0;
    virtual WorkspaceTradingSession& session() const = 0;
    virtual WorkspaceTransfers& transfers() const = 0;
    virtual WorkspaceFunding& funds() const = 0;
    virtual WorkspaceProtection& protection() const = 0;
    virtual WorkspaceMargins& margins() const = 0;
    virtual WorkspaceExecution& execution() const = 0;
    virtual AccountService& account() const = 0;
};

} // namespace veltrane

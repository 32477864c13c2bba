#pragma once

// The wallet requests only funding makes, beside the signing every service shares: switching the wallet
// to a deposit network, asking it to send a reviewed EVM transaction, and bringing the wallet page's
// browser forward. The application's implementation goes through the wallet service.

#include <memory>
#include <string>

#include "VeltraneCore/funding/USDCSourceNetwork.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/signing/WalletTransaction.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class WalletService;

class FundingWalletRequests {
public:
    virtual ~FundingWalletRequests() = default;

    // The wallet's connection once it is on the network's chain.
    virtual Task<WalletConnection> switchDepositNetwork(NetworkEnvironment environment, WalletConnection expected,
                                                        USDCSourceNetwork sourceNetwork) = 0;
    // The hash the wallet returns for the sent transaction; the summary reaches the wallet page only.
    virtual Task<std::string> sendTransaction(WalletTransaction transaction, WalletConnection connection,
                                              std::string summary) = 0;
    virtual void showWalletBrowser() = 0;

    // Over the application's wallet service, which must outlive the result.
    static std::shared_ptr<FundingWalletRequests> over(WalletService& wallet);
    // For a wallet that cannot do any of this: every request is refused with "Reconnect your wallet to
    // approve this action.".
    static std::shared_ptr<FundingWalletRequests> unavailable();
};

} // namespace veltrane

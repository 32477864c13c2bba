/*
 * Carries funding's wallet requests to whichever channel the connected wallet uses. One
 * implementation forwards to the wallet service and, for a transaction, first validates the
 * connection and then picks a WalletConnect provider or the bridge. The other stands in where
 * there is no wallet service and refuses the switch and the transaction. Both kinds of refusal go
 * through the same throwing helper, so callers see one error.
 */
#include "VeltraneApp/funding/FundingWalletRequests.h"

#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"

namespace veltrane {

namespace {

[[noreturn]] void reconnect() { throw WalletError::invalid(L10n::ExecutionService::reconnectYourWalletToApproveThisAction()); }

class ServiceRequests final : public FundingWalletRequests {
public:
    explicit ServiceRequests(WalletService& wallet) : wallet_(wallet) {}

    Task<WalletConnection> switchDepositNetwork(NetworkEnvironment environment, WalletConnection expected,
                                                USDCSourceNetwork sourceNetwork) override {
        return wallet_.switchDepositNetwork(environment, std::move(expected), sourceNetwork);
    }

    Task<std::string> sendTransaction(WalletTransaction transaction, WalletConnection connection,
                                      std::string summary) override {
        co_await wallet_.validateConnection(connection);
        if (wallet_.connectionSource() == WalletService::ConnectionSource::walletConnect) {
            std::shared_ptr<WalletConnectProvider> provider;
            for (const auto& session : wallet_.walletSessions()) {
                // The provider of the session holding exactly this connection is preferred, so
                // with several sessions open the request reaches the wallet that was reviewed.
                // Without a match the service's general provider is used.
                if (session.connection && *session.connection == connection) provider = session.provider;
            }
            if (!provider) provider = wallet_.walletConnect();
            if (!provider) reconnect();
            co_return co_await provider->sendTransaction(std::move(transaction), std::move(connection));
        }
        const auto bridge = wallet_.bridge();
        if (!bridge) reconnect();
        co_return co_await bridge->sendTransaction(std::move(transaction), std::move(connection), std::move(summary),
                                                   true);
    }

    void showWalletBrowser() override { wallet_.showWalletBrowser(); }

private:
    WalletService& wallet_;
};

// Opening the wallet browser does nothing here, while the other two requests throw.
class NoRequests final : public FundingWalletRequests {
public:
    Task<WalletConnection> switchDepositNetwork(NetworkEnvironment, WalletConnection, USDCSourceNetwork) override {
        reconnect();
        // Never reached, but the co_return makes this a coroutine, so the refusal arrives through
        // the awaited task like any other failure.
        co_return WalletConnection::make(std::string(2, '0'), 1, {});
    }
    Task<std::string> sendTransaction(WalletTransaction, WalletConnection, std::string) override {
        reconnect();
        co_return std::string();
    }
    void showWalletBrowser() override {}
};

} // namespace

std::shared_ptr<FundingWalletRequests> FundingWalletRequests::over(WalletService& wallet) {
    return std::make_shared<ServiceRequests>(wallet);
}

std::shared_ptr<FundingWalletRequests> FundingWalletRequests::unavailable() { return std::make_shared<NoRequests>(); }

} // namespace veltrane

#include "session/TradingSessionWallet.h"

#include "wallet/WalletService.h"

namespace veltrane {

const std::optional<WalletConnection>& WalletServiceSessionWallet::connection() const { return wallet_.connection(); }

Task<void> WalletServiceSessionWallet::validateConnection(WalletConnection connection) {
    co_await wallet_.validateConnection(std::move(connection));
}

} // namespace veltrane

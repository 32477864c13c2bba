/*
 * Forwards the session's wallet interface to the wallet service, adding no state, checks or error
 * handling, so results and exceptions pass through unchanged.
 */
#include "VeltraneApp/session/TradingSessionWallet.h"

#include "VeltraneApp/wallet/WalletService.h"

namespace veltrane {

// Hands out a reference, not a snapshot: copy the connection before suspending, as
// TradingSetupFlow::enable() does, to compare it afterwards.
const std::optional<WalletConnection>& WalletServiceSessionWallet::connection() const { return wallet_.connection(); }

std::optional<std::string> WalletServiceSessionWallet::connectionEndReason() const { return wallet_.connectionEndReason(); }

Task<void> WalletServiceSessionWallet::validateConnection(WalletConnection connection) {
    // Awaited without a catch, so a rejected connection reaches the caller as an exception.
    co_await wallet_.validateConnection(std::move(connection));
}

// By-value parameters live in the coroutine frame, so the caller's arguments need not outlast a
// suspension.
Task<WalletSignature> WalletServiceSessionWallet::sign(JSONValue typedData, std::string address, std::string summary,
                                                      std::optional<std::uint64_t> expectedChainID,
                                                      std::optional<WalletConnection> expectedConnection,
                                                      bool automaticallyReview) {
    co_return co_await wallet_.sign(std::move(typedData), std::move(address), std::move(summary), expectedChainID,
                                    std::move(expectedConnection), automaticallyReview);
}

} // namespace veltrane

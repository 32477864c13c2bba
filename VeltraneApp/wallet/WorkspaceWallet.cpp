/*
 * Gives wallets that do not override signing a fallback that refuses every request, whatever its
 * arguments.
 */
#include "VeltraneApp/wallet/WorkspaceWallet.h"

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"

namespace veltrane {

Task<WalletSignature> WorkspaceWallet::sign(JSONValue, std::string, std::string, std::optional<std::uint64_t>,
                                            std::optional<WalletConnection>, bool) {
    throw WalletError::invalid(L10n::ExecutionService::reconnectYourWalletToApproveThisAction());
    // Never reached, but co_return makes this a coroutine, so the error travels through the Task
    // instead of escaping the call itself.
    co_return WalletSignature{};
}

} // namespace veltrane

#include "wallet/WorkspaceWallet.h"

#include "signing/WalletError.h"
#include "text/l10n/ExecutionService.h"

namespace veltrane {

Task<WalletSignature> WorkspaceWallet::sign(JSONValue, std::string, std::string, std::optional<std::uint64_t>,
                                            std::optional<WalletConnection>, bool) {
    throw WalletError::invalid(L10n::ExecutionService::reconnectYourWalletToApproveThisAction());
    co_return WalletSignature{};
}

} // namespace veltrane

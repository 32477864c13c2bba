#include "session/WorkspaceTradingSession.h"

#include "signing/WalletError.h"
#include "text/L10n.h"

namespace veltrane {

Task<std::string> WorkspaceTradingSession::signedRequest(WireValue, std::string) {
    throw WalletError::invalid(
        L10n::ExecutionService::tradingSessionIsUnavailableOpenManageSessionAuthorizationToContinue());
    co_return std::string();
}

} // namespace veltrane

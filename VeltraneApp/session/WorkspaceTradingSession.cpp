/*
 * Refuses each signing request with a wallet error unless a subclass overrides it.
 */
#include "VeltraneApp/session/WorkspaceTradingSession.h"

#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"

namespace veltrane {

Task<std::string> WorkspaceTradingSession::signedRequest(WireValue, std::string) {
    throw WalletError::invalid(
        L10n::ExecutionService::tradingSessionIsUnavailableOpenManageSessionAuthorizationToContinue());
    // Unreached, but co_return makes this a coroutine, so the throw goes through the Task.
    co_return std::string();
}

} // namespace veltrane

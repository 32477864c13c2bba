/*
 * Gives each execution phase two texts: a localized title for display and a fixed English name
 * that does not change with the language. Both are plain switches over the case, and the payload
 * is left out except for the flag of a resting order.
 */
#include "VeltraneApp/execution/WorkspaceExecution.h"

#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/ExecutionService.h"

namespace veltrane {

std::string ExecutionPhase::title() const {
    switch (kind) {
    case Case::resting: return modified ? L10n::Common::orderModified() : L10n::Common::orderPlaced();
    case Case::filled: return L10n::Common::filled();
    case Case::triggered: return L10n::Common::triggerActivated();
    case Case::leverageUpdated: return L10n::Common::leverageUpdated();
    case Case::leverageUnverified: return L10n::Common::checkLeverage();
    case Case::failed: return L10n::Common::rejected();
    case Case::unknown: return L10n::Common::checkOrderStatus();
    case Case::idle: return L10n::Common::readyToExecute();
    case Case::checking: return L10n::Common::checkingAccount();
    case Case::wallet: return L10n::ExecutionService::approveInYourWallet();
    case Case::signing: return L10n::ExecutionService::signingWithTradingSession();
    case Case::submitting: return L10n::Common::submitting();
    case Case::canceled: return L10n::Common::canceled();
    }
    // Reached only by a value outside the enumeration, which gets an empty title. Without a
    // default label, compilers can warn when a new case is not handled above.
    return {};
}

// The views point at string literals, so they stay valid for the whole run and callers need not
// copy them.
std::string_view rawValue(ExecutionPhase::Case kind) {
    using Case = ExecutionPhase::Case;
    switch (kind) {
    case Case::idle: return "idle";
    case Case::checking: return "checking";
    case Case::wallet: return "wallet";
    case Case::signing: return "signing";
    case Case::submitting: return "submitting";
    case Case::canceled: return "canceled";
    case Case::resting: return "resting";
    case Case::filled: return "filled";
    case Case::triggered: return "triggered";
    case Case::leverageUpdated: return "leverageUpdated";
    case Case::leverageUnverified: return "leverageUnverified";
    case Case::failed: return "failed";
    case Case::unknown: return "unknown";
    }
    return {};
}

} // namespace veltrane

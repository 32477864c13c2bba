/*
 * Maps each funding phase to a fixed text equal to its enumerator's name.
 */
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"

namespace veltrane {

// The returned views point to string literals, so they stay valid for the whole run.
std::string_view rawValue(FundingPhase phase) {
    switch (phase) {
    case FundingPhase::idle: return "idle";
    case FundingPhase::checking: return "checking";
    case FundingPhase::authorizing: return "authorizing";
    case FundingPhase::preparingTransaction: return "preparingTransaction";
    case FundingPhase::sendingTransaction: return "sendingTransaction";
    case FundingPhase::signing: return "signing";
    case FundingPhase::submitting: return "submitting";
    case FundingPhase::switchingNetwork: return "switchingNetwork";
    case FundingPhase::checkingStatus: return "checkingStatus";
    case FundingPhase::failed: return "failed";
    }
    // Reached only by a value outside the enumerators, which gives an empty view.
    return {};
}

} // namespace veltrane

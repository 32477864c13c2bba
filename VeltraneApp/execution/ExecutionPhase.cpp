/*
 * Turns an execution phase into its fixed text by one exhaustive switch, with no state of its own.
 */
#include "execution/ExecutionPhase.h"

namespace veltrane {

std::string_view rawValue(ExecutionPhase phase) {
    switch (phase) {
    case ExecutionPhase::idle: return "idle";
    case ExecutionPhase::checking: return "checking";
    case ExecutionPhase::wallet: return "wallet";
    case ExecutionPhase::signing: return "signing";
    case ExecutionPhase::submitting: return "submitting";
    case ExecutionPhase::canceled: return "canceled";
    case ExecutionPhase::resting: return "resting";
    case ExecutionPhase::filled: return "filled";
    case ExecutionPhase::triggered: return "triggered";
    case ExecutionPhase::leverageUpdated: return "leverageUpdated";
    case ExecutionPhase::leverageUnverified: return "leverageUnverified";
    case ExecutionPhase::failed: return "failed";
    case ExecutionPhase::unknown: return "unknown";
    }
    // Reached only by a value outside the enumerators. With no default label, a compiler that
    // checks enum switches can report a phase added without its text.
    return {};
}

} // namespace veltrane

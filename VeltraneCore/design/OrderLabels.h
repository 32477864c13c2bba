#pragma once

// The catalog texts that name the order vocabulary in views: kinds, trigger executions, times in
// force, position purposes and protection sizings, and an order's execution title ("Limit",
// "Stop Market", "TP Limit"). Computed on every call; no state.

#include <string>

#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/OrderVocabulary.h"

namespace veltrane {

std::string localizedTitle(OrderKind kind);
std::string localizedTitle(TriggerExecution execution);
std::string localizedTitle(TimeInForce timeInForce);
std::string localizedTitle(PositionIntentPurpose purpose);
std::string localizedTitle(ProtectionSizing sizing);

// The kind's label; for a stop or take-profit, followed by a space and its trigger execution's.
std::string localizedExecutionTitle(OrderKind kind, TriggerExecution execution);
std::string localizedExecutionTitle(const OrderIntent& intent);

} // namespace veltrane

#pragma once

// The remembered dashboard of the network, as the workspace reaches it: the wallet subsystem's
// recovery service (wallet/DashboardRecoveryService.h).

#include "wallet/DashboardRecoveryService.h"

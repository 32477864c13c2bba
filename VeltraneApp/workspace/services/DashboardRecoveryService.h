#pragma once

// The remembered dashboard of the network, as the workspace reaches it: the wallet subsystem's
// recovery service (wallet/DashboardRecoveryService.h).

#include "VeltraneApp/wallet/DashboardRecoveryService.h"

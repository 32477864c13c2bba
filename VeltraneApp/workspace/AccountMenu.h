#pragma once

// The account popover's content is the wallet subsystem's account menu (wallet/AccountMenu.h).

#include "VeltraneApp/wallet/AccountMenu.h"

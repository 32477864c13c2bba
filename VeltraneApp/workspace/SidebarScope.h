#pragma once

// The sidebar's scopes are plain values of the market-data layer, shared with the sidebar's lists.
#include "marketdata/SidebarScope.h"

#pragma once

// The state of a market data stream in words, as the tape's status dot and the menu bar item say it.

#include <string>

#include "VeltraneCore/marketdata/ConnectionState.h"

namespace veltrane {

const std::string& connectionStateText(ConnectionState state);

} // namespace veltrane

#pragma once

namespace veltrane {

// The state of a stream's connection as the services show it: the account stream's and the market
// streams' alike.
enum class ConnectionState {
    offline,       // nothing is watched or streamed
    connecting,    // the first connection of a watch is being made
    live,          // the stream has delivered what it needs to be current
    reconnecting,  // a connection failed; the next attempt follows after a back-off
    stale,         // a live connection went silent and is being replaced
};

} // namespace veltrane

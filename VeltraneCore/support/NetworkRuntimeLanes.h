#pragma once

// Where a connection does its socket work: a context of a network runtime run by one thread of its own
// (a lane). A context run by several threads wakes a second one to watch the sockets each time the
// first picks up a completion, one more switch between threads for every frame a connection reads; a
// lane's thread watches its own sockets and runs their completions itself.

#include <boost/asio/any_io_executor.hpp>

namespace veltrane {

class NetworkRuntime;

// The next of `runtime`'s lanes, taken in turn. A runtime of one thread has no lanes: its own context
// is the one place. The lanes start on first use, as many as the runtime's threads, stop with the
// runtime, and their work left queued is dropped with the runtime's own. A stopped runtime gives its
// own (stopped) context.
boost::asio::any_io_executor connectionLaneExecutor(NetworkRuntime& runtime);

// The same place as a serial executor for one connection's handlers: a lane as it stands, since its one
// thread never runs two of them at once (a strand over it would only add a queue and a lock to every
// completion), and a strand over the runtime's own context where there is no lane.
boost::asio::any_io_executor connectionSerialExecutor(NetworkRuntime& runtime);

} // namespace veltrane

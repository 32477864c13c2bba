#pragma once

// The thread the application's durable file work runs on (whole-file replacements flushed to disk,
// the saved sessions' files, their keyring items): one thread that does nothing else, so that a slow
// disk holds up neither the main thread nor the network. Started on first use; stopped and joined with
// the other statics at exit, so owners finish (flush) what must reach the disk before that.

#include <boost/asio/any_io_executor.hpp>

namespace veltrane {

boost::asio::any_io_executor fileWorker();

} // namespace veltrane

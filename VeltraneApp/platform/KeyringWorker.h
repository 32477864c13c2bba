#pragma once

// The thread the keyring's calls run on (the provider tokens, the remembered dashboard's lookup): one
// thread that does nothing else, so that a Secret Service that is slow or does not answer (each call
// waits at most its own time limit) holds up neither the main thread, nor the network, nor the disk's
// work. Started on first use; stopped and joined with the other statics at exit.

#include <boost/asio/any_io_executor.hpp>

namespace veltrane {

boost::asio::any_io_executor keyringWorker();

} // namespace veltrane

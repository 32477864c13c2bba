#pragma once

// The async kit's basic vocabulary. An async function of the system returns `Task<T>`; it is started
// with `boost::asio::co_spawn` (or `TaskHandle::spawn`) on an executor: the shared network runtime, an
// actor's strand, the UI's main executor, or a test's io_context.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "VeltraneCore/support/Error.h"

namespace veltrane {

template <class T = void>
using Task = boost::asio::awaitable<T>;

// Throws CancellationError when the running task has been asked to stop. Long loops call it between
// steps; awaiting a kit operation (sleep, OneShot, actor hop) checks on its own.
Task<void> throwIfCancelled();

// True when the running task has been asked to stop.
Task<bool> isCancelled();

} // namespace veltrane

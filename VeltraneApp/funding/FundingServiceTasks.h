#pragma once

// Small helpers of the funding service's coroutines (its own sources only).

#include <memory>

#include "support/Error.h"
#include "support/Task.h"

namespace veltrane::funding {

// Awaits `task`, then requires the service to be alive: a wait that outlives the service ends as
// cancelled, before anything of the service is touched again.
template <class T>
Task<T> awaitAlive(std::shared_ptr<bool> alive, Task<T> task) {
    T value = co_await std::move(task);
    if (!*alive) throw CancellationError();
    co_return value;
}

inline Task<void> awaitAlive(std::shared_ptr<bool> alive, Task<void> task) {
    co_await std::move(task);
    if (!*alive) throw CancellationError();
}

} // namespace veltrane::funding

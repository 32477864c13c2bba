#pragma once

// A service's coroutines hold the service weakly, through a flag its destructor clears. Every wait goes
// through awaitAlive: a wait that outlives the service ends as cancelled, before anything of the service
// is touched again.

#include <memory>
#include <utility>

#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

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

} // namespace veltrane

#pragma once

// How many threads the shared network runtime runs, for the runtime itself and its tests.

#include <cstddef>

namespace veltrane::networkruntime {

// The processors this process may run on: fewer than the machine's when it is pinned (taskset, a
// container's cpuset), which std::thread::hardware_concurrency() does not see. At least one.
std::size_t usableProcessors();

// The threads of the shared runtime for a process that may use `processors` processors.
std::size_t sharedThreadsFor(std::size_t processors);

} // namespace veltrane::networkruntime

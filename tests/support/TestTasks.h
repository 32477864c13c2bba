#pragma once

// Running tasks from a test's own thread.

#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane::test {

// What the future of a spawned task carries: its result in an optional (spawning needs a default value
// that some results lack), nothing for a task without a result.
template <class T>
using SpawnedValue = std::conditional_t<std::is_void_v<T>, void, std::optional<T>>;

// Spawns the task on `executor` with a future of its outcome; takeResult() hands the result over.
template <class T>
std::future<SpawnedValue<T>> spawnWithFuture(const boost::asio::any_io_executor& executor, Task<T> task) {
    if constexpr (std::is_void_v<T>) {
        return boost::asio::co_spawn(executor, std::move(task), boost::asio::use_future);
    } else {
        auto wrapped = [](Task<T> inner) -> Task<std::optional<T>> {
            // Named, not a temporary inside the co_await expression (GCC 12).
            std::optional<T> result = co_await std::move(inner);
            co_return result;
        };
        return boost::asio::co_spawn(executor, wrapped(std::move(task)), boost::asio::use_future);
    }
}

// The result of a task spawned by spawnWithFuture (or its error, rethrown).
template <class T>
T takeResult(std::future<SpawnedValue<T>>& future) {
    if constexpr (std::is_void_v<T>) {
        future.get();
    } else {
        return std::move(*future.get());
    }
}

// Runs a task on the shared network runtime and waits for its result (or rethrows its error).
template <class T>
T runTask(Task<T> task) {
    return boost::asio::co_spawn(NetworkRuntime::shared().executor(), std::move(task), boost::asio::use_future).get();
}

// The error text a task ends with ("" when it succeeds).
template <class T>
std::string errorOf(Task<T> task) {
    try {
        runTask(std::move(task));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// An io_context for a test that lives to the end of the process. A network thread that has just handed
// a task back to it may still be on its way out of Asio's post (releasing its copy of a strand of the
// context) when the test ends, so a context destroyed with the test would be used after it is freed.
// Work still pending when its test ends is never run.
inline boost::asio::io_context& keptIOContext() {
    static auto* const contexts = new std::vector<std::unique_ptr<boost::asio::io_context>>();
    static std::mutex registry;
    std::lock_guard lock(registry);
    contexts->push_back(std::make_unique<boost::asio::io_context>());
    return *contexts->back();
}

} // namespace veltrane::test

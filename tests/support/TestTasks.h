#pragma once

// Running tasks from a test's own thread.

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "support/NetworkRuntime.h"
#include "support/Task.h"

namespace veltrane::test {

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

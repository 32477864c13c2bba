#pragma once

// Running tasks from a test's own thread.

#include <exception>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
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

} // namespace veltrane::test

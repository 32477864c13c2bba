#pragma once

// The one place that says what counts as cancellation. A cancelled task ends with CancellationError;
// an I/O call interrupted by that cancellation reports Asio's operation_aborted, which means the same.

#include <exception>

#include <boost/system/error_code.hpp>

namespace veltrane {

// True for CancellationError and for an aborted I/O operation.
bool isCancellation(const std::exception_ptr& error) noexcept;

// True when an I/O call ended because it was cancelled (operation_aborted).
bool isAbortedIO(const boost::system::error_code& code) noexcept;

} // namespace veltrane

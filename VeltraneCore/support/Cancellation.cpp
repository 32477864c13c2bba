/*
 * Decides whether an error means cancellation, treating the task's own exception and Asio's
 * aborted-operation code alike.
 */
#include "VeltraneCore/support/Cancellation.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "VeltraneCore/support/Error.h"

namespace veltrane {

bool isAbortedIO(const boost::system::error_code& code) noexcept {
    return code == boost::asio::error::operation_aborted;
}

bool isCancellation(const std::exception_ptr& error) noexcept {
    if (!error) {
        return false;
    }
    // An exception_ptr shows its type only when rethrown; every throw is caught here, so none
    // leaves the noexcept function.
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const boost::system::system_error& e) {
        return isAbortedIO(e.code());
    } catch (...) {
        return false;
    }
}

} // namespace veltrane

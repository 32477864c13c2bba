/*
 * Each call returns the executor of the same one-thread runtime, built on first use.
 */
#include "VeltraneApp/platform/FileWorker.h"

#include "VeltraneCore/support/NetworkRuntime.h"

namespace veltrane {

boost::asio::any_io_executor fileWorker() {
    static NetworkRuntime runtime(1);
    return runtime.executor();
}

} // namespace veltrane

/*
 * Builds one runtime on the first call and shares it between later callers.
 */
#include "VeltraneApp/platform/KeyringWorker.h"

#include "VeltraneCore/support/NetworkRuntime.h"

namespace veltrane {

boost::asio::any_io_executor keyringWorker() {
    static NetworkRuntime runtime(1);
    return runtime.executor();
}

} // namespace veltrane

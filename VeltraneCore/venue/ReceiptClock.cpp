#include "VeltraneCore/venue/ReceiptClock.h"

#include <cstdint>
#include <ctime>

namespace veltrane {

namespace {

std::int64_t bootTimeNanoseconds() noexcept {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

} // namespace

double ReceiptClock::now() noexcept {
    // A function-local static is initialised exactly once, so concurrent first callers share it.
    static const std::int64_t origin = bootTimeNanoseconds();
    // Converting whole nanoseconds keeps the reading monotonic: the division is order-preserving.
    return static_cast<double>(bootTimeNanoseconds() - origin) / 1e9;
}

} // namespace veltrane

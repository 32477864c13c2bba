/*
 * Each incoming report passes a chain of refusals that only read the stored fields, and the writes
 * come after the last one, so a refused report leaves no trace.
 */
#include "VeltraneCore/orders/TrackedOrder.h"

#include "VeltraneCore/support/ASCII.h"

namespace veltrane {

TrackedOrder::TrackedOrder(std::string_view owner, std::string coin, std::uint64_t oid, OrderLifecycle status)
    : owner_(asciiLowercased(owner)),
      coin_(std::move(coin)),
      oid_(oid),
      status_(std::move(status)),
      activated_(status_.kind() == OrderLifecycle::Kind::triggered) {}

bool TrackedOrder::apply(const OrderObservation& observation, std::string_view owner) {
    if (asciiLowercased(owner) != owner_) return false;
    if (observation.coin != coin_ || observation.oid != oid_) return false;
    if (timestamp_ && observation.timestamp < *timestamp_) return false;
    // The same terminal status with a later timestamp still passes and moves the timestamp
    // forward.
    if (status_.terminal() && observation.status != status_) return false;
    if (activated_ && observation.status.kind() == OrderLifecycle::Kind::open) return false;
    if (timestamp_ && observation.timestamp == *timestamp_) {
        if (!observation.status.recognized() && status_.recognized()) return false;
        if (observation.status == status_) return false;
    }
    timestamp_ = observation.timestamp;
    status_ = observation.status;
    // The flag is set but not cleared here, so a late open stays refused even after another status
    // has replaced triggered.
    if (status_.kind() == OrderLifecycle::Kind::triggered) activated_ = true;
    return true;
}

} // namespace veltrane

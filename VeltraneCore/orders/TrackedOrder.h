#pragma once

#include "VeltraneCore/orders/OrderLifecycle.h"
#include "VeltraneCore/orders/OrderObservation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane {

// A submitted order followed until the venue reports its outcome. Reports arrive late, twice, out of
// order and from two sources (the account stream and status queries); `apply` takes only those that
// move the order forward, so a finished order never goes back and a triggered one never rests again.
// Owner, coin and order id are fixed; status, timestamp and activation change only through `apply`.
class TrackedOrder {
public:
    // The owner is stored lower-cased. No timestamp yet; activated exactly when `status` is triggered.
    TrackedOrder(std::string_view owner, std::string coin, std::uint64_t oid, OrderLifecycle status);

    const std::string& owner() const noexcept { return owner_; }
    const std::string& coin() const noexcept { return coin_; }
    std::uint64_t oid() const noexcept { return oid_; }
    const OrderLifecycle& status() const noexcept { return status_; }
    // Status time of the last report applied; absent until the first.
    std::optional<std::int64_t> timestamp() const noexcept { return timestamp_; }
    // The order has been seen triggered; stays true.
    bool activated() const noexcept { return activated_; }

    // Takes the report and returns true, or returns false and changes nothing. Refused, in this order:
    // another owner (compared lower-cased), coin or order id; a report older than the stored
    // timestamp; another status after a terminal one; `open` once activated; at the stored timestamp,
    // `unrecognized` over a recognised status, and the status the order already has. An accepted
    // report sets status and timestamp, and activates the order when it is triggered.
    bool apply(const OrderObservation& observation, std::string_view owner);

    bool operator==(const TrackedOrder&) const = default;

private:
    std::string owner_;
    std::string coin_;
    std::uint64_t oid_;
    OrderLifecycle status_;
    std::optional<std::int64_t> timestamp_;
    bool activated_;
};

} // namespace veltrane

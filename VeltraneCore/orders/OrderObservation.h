#pragma once

#include "VeltraneCore/orders/OrderLifecycle.h"
#include "VeltraneCore/support/JSONValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane {

// One order-status record read from the venue: the reply of an order-status query, or one entry of
// the account's order history.
struct OrderObservation {
    std::uint64_t oid = 0;
    std::string coin; // never empty
    OrderLifecycle status = OrderLifecycle::open();
    std::int64_t timestamp = 0; // the venue's "statusTimestamp", never negative; orders one order's reports
    std::optional<std::string> clientID; // "cloid", when the venue sends it as a text

    // Reads {"order":{"oid":…,"coin":…,"cloid":…},"status":…,"statusTimestamp":…} (other members
    // ignored): "oid" and "statusTimestamp" must be JSON integers that are not negative (no fractions,
    // no texts), "coin" and "status" non-empty texts. Throws APIError::malformed "Invalid order status
    // record" otherwise. A "cloid" that is missing, null or not a text leaves `clientID` absent.
    static OrderObservation parse(const JSONValue& record);

    // Reads the reply of an order-status query: {"status":"unknownOid"} gives nothing (the venue does
    // not know the order); {"status":"order","order":record} gives the record read by `parse` (a
    // missing record fails as that does); any other reply throws APIError::malformed "Unrecognized
    // order query response".
    static std::optional<OrderObservation> query(const JSONValue& reply);

    bool operator==(const OrderObservation&) const = default;
};

} // namespace veltrane

/*
 * Turns the venue's order-status JSON into an OrderObservation, or throws APIError::malformed.
 * query unwraps the reply of a status query and hands its record to parse, which checks the shape
 * first and then reads one member after another through two strict helpers.
 */
#include "VeltraneCore/orders/OrderObservation.h"

#include "VeltraneCore/support/APIError.h"

#include <string_view>

namespace veltrane {

namespace {

[[noreturn]] void invalidRecord() { throw APIError::malformed("Invalid order status record"); }

// A JSON integer that is not negative: a number with a point or a text is refused, however it reads.
std::int64_t nonNegativeInteger(const JSONValue& value) {
    if (value.kind() != JSONValue::Kind::integer) invalidRecord();
    const std::optional<std::int64_t> number = value.int64();
    // An integer without a 64-bit reading is refused like a negative one, so the cast to unsigned
    // in parse cannot wrap.
    if (!number || *number < 0) invalidRecord();
    return *number;
}

std::string nonEmptyText(const JSONValue& value) {
    const std::optional<std::string_view> text = value.string();
    if (!text || text->empty()) invalidRecord();
    return std::string(*text);
}

} // namespace

OrderObservation OrderObservation::parse(const JSONValue& record) {
    if (record.kind() != JSONValue::Kind::object) invalidRecord();
    const JSONValue& order = record["order"];
    if (order.kind() != JSONValue::Kind::object) invalidRecord();

    OrderObservation observation;
    observation.oid = static_cast<std::uint64_t>(nonNegativeInteger(order["oid"]));
    observation.coin = nonEmptyText(order["coin"]);
    observation.status = OrderLifecycle::fromVenueStatus(nonEmptyText(record["status"]));
    observation.timestamp = nonNegativeInteger(record["statusTimestamp"]);
    // The one lenient member: a wrong kind is ignored, and an empty text is kept as it is, unlike
    // in "coin".
    if (const auto cloid = order["cloid"].string()) observation.clientID = std::string(*cloid);
    return observation;
}

// A reply that is not an object leaves the status absent, which equals neither text below and so
// ends in the throw.
std::optional<OrderObservation> OrderObservation::query(const JSONValue& reply) {
    const std::optional<std::string_view> status =
        reply.kind() == JSONValue::Kind::object ? reply["status"].string() : std::nullopt;
    if (status == "unknownOid") return std::nullopt;
    if (status == "order") return parse(reply["order"]);
    throw APIError::malformed("Unrecognized order query response");
}

} // namespace veltrane

// The readers of the venue's replies about orders: the exchange receipt of an order, cancel or modify
// action, order-status records and query replies, and the stored form of an order's lifecycle. The
// input is one reply's bytes. A reply is refused only as a stated refusal or as an unreadable reply
// (an unknown outcome); a refusal needs a "status" text other than "ok", never a reply of unknown shape.

#include "FuzzSupport.h"
#include "orders/ExchangeReceipt.h"
#include "orders/ExchangeRejection.h"
#include "orders/OrderLifecycle.h"
#include "orders/OrderObservation.h"
#include "orders/TrackedOrder.h"
#include "support/APIError.h"
#include "support/Decimal.h"

#include <optional>
#include <variant>

namespace {

using namespace veltrane;

enum class Ending { returned, refused, unknown };

// Runs a venue reader: it may end only by returning, with ExchangeRejection or with APIError::malformed.
template <class Step>
Ending venueReader(Step&& step) {
    try {
        step();
        return Ending::returned;
    } catch (const ExchangeRejection&) {
        return Ending::refused;
    } catch (const APIError& e) {
        fuzz::check(e.errorCase() == APIError::Case::malformed, "a reply reader threw an HTTP error");
        return Ending::unknown;
    } catch (...) {
        fuzz::fail("a reply reader threw an error other than a refusal or an unreadable reply");
    }
}

void checkReceipt(const JSONValue& reply) {
    std::optional<ExchangeReceipt> receipt;
    const Ending ending = venueReader([&] { receipt = ExchangeReceipt::parse(reply); });
    const auto status = reply["status"].string();
    if (ending == Ending::refused) {
        fuzz::check(reply.kind() == JSONValue::Kind::object && status && *status != "ok",
                    "a reply without a stated refusal was read as a refusal");
    }
    if (!receipt) return;
    fuzz::check(status && *status == "ok", "a reply without status ok was accepted");
    fuzz::check((receipt->responseType == "default") == receipt->statuses.empty(),
                "a receipt's statuses do not fit its response type");

    for (const auto action : {ExchangeReceipt::Action::order, ExchangeReceipt::Action::cancel}) {
        std::optional<ExchangeReceipt::Status> single;
        const Ending singleEnding = venueReader([&] { single = receipt->singleStatus(action); });
        fuzz::check(singleEnding != Ending::refused, "a single status was read as a refusal");
        if (!single) continue;
        fuzz::check(receipt->statuses.size() == 1 && receipt->statuses.front() == *single,
                    "a single status is not the receipt's one status");
        if (const auto* filled = std::get_if<ExchangeReceipt::Filled>(&*single)) {
            const auto size = Decimal::parse(filled->totalSize);
            const auto price = Decimal::parse(filled->averagePrice);
            fuzz::check(size && size->sign() > 0 && price && price->sign() > 0, "a fill without a positive size and price");
        }
    }
}

void checkObservation(const std::optional<OrderObservation>& observation) {
    if (!observation) return;
    fuzz::check(!observation->coin.empty() && observation->timestamp >= 0, "an order-status record out of its range");
    // A tracked order takes the first report of its own order once, and the same report never again.
    TrackedOrder order("0xABC", observation->coin, observation->oid, observation->status);
    fuzz::check(order.apply(*observation, "0xabc"), "a tracked order refused its first report");
    const TrackedOrder once = order;
    fuzz::check(!order.apply(*observation, "0xABC") && order == once, "a tracked order took a repeated report");
    fuzz::decodeAndRoundTrip<OrderLifecycle>(observation->status.toJSON());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<JSONValue> value;
    fuzz::refusedOnlyByDocumentedErrors([&] { value = JSONValue::parse(fuzz::text(data, size)); });
    if (!value) return 0;

    checkReceipt(*value);

    std::optional<OrderObservation> observation;
    venueReader([&] { observation = OrderObservation::parse(*value); });
    checkObservation(observation);
    std::optional<OrderObservation> queried;
    const Ending queryEnding = venueReader([&] { queried = OrderObservation::query(*value); });
    fuzz::check(queryEnding != Ending::refused, "an order query reply was read as a refusal");
    checkObservation(queried);

    // The stored lifecycle: the whole input, and each member of an object.
    fuzz::decodeAndRoundTrip<OrderLifecycle>(*value);
    for (const auto& member : value->object()) fuzz::decodeAndRoundTrip<OrderLifecycle>(member.second);
    return 0;
}

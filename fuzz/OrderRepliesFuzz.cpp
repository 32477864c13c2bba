// The readers of the venue's replies about orders: the exchange receipt of an order, cancel or modify
// action, order-status records and query replies, the per-leg results of a take-profit / stop-loss
// batch, and the stored forms of an order's lifecycle and a leg's status. The input is one reply's bytes. A reply is refused only as a stated refusal or as an unreadable reply
// (an unknown outcome); a refusal needs a "status" text other than "ok", never a reply of unknown shape.

#include "VeltraneCore/orders/ExchangeReceipt.h"
#include "VeltraneCore/orders/ExchangeRejection.h"
#include "VeltraneCore/orders/OrderLifecycle.h"
#include "VeltraneCore/orders/OrderObservation.h"
#include "VeltraneCore/orders/ProtectionBatch.h"
#include "VeltraneCore/orders/ProtectionReceipt.h"
#include "VeltraneCore/orders/TrackedOrder.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Decimal.h"
#include "fuzz/FuzzSupport.h"

#include <map>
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
    if (receipt->responseType != "default") {
        for (const JSONValue& element : reply["response"]["data"]["statuses"].array()) {
            int outcomes = 0;
            for (const JSONValue::Member& member : element.object()) {
                outcomes += member.first == "error" || member.first == "resting" || member.first == "filled";
            }
            fuzz::check(outcomes <= 1, "a status carrying more than one outcome was read");
        }
    }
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

// A bracket (entry, take-profit, stop-loss of a fixed 0.015) and an entire-position pair.
ProtectionBatch protectionBatch(bool bracket) {
    const auto intent = [](OrderKind kind, ProtectionSizing sizing) {
        OrderIntent i;
        i.market = Market("BTC", "BTC", 3, 5, 40, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt,
                          false, std::nullopt, std::nullopt);
        i.kind = kind;
        i.size = "0.015";
        i.protectionSizing = sizing;
        return i;
    };
    ProtectionBatch batch;
    batch.mode = bracket ? ProtectionBatch::Mode::bracket : ProtectionBatch::Mode::position;
    const ProtectionSizing sizing = bracket ? ProtectionSizing::fixed : ProtectionSizing::entirePosition;
    if (bracket) batch.legs.push_back({ProtectionRole::entry, intent(OrderKind::limit, sizing), "0x1"});
    batch.legs.push_back({ProtectionRole::takeProfit, intent(OrderKind::takeProfit, sizing), "0x2"});
    batch.legs.push_back({ProtectionRole::stopLoss, intent(OrderKind::stop, sizing), "0x3"});
    return batch;
}

// A batch reply is never a failure: one status per leg, a refusal only when stated, an order id at most
// once, a fill only of a positive size that the leg could have filled.
void checkProtectionReceipt(const JSONValue& reply) {
    const auto status = reply["status"].string();
    for (const bool bracket : {true, false}) {
        const ProtectionBatch batch = protectionBatch(bracket);
        std::optional<std::vector<ProtectionLegStatus>> legs;
        try {
            legs = ProtectionReceipt::parse(reply, batch);
        } catch (...) {
            fuzz::fail("a protection batch reply was not read into leg statuses");
        }
        fuzz::check(legs->size() == batch.legs.size(), "not one status per leg");
        std::map<std::uint64_t, int> ids;
        for (std::size_t i = 0; i < legs->size(); ++i) {
            const ProtectionLegStatus& leg = (*legs)[i];
            fuzz::check(leg.kind() != ProtectionLegStatus::Kind::observed, "a reply was read as a later observation");
            if (leg.kind() == ProtectionLegStatus::Kind::rejected) {
                fuzz::check(status.has_value(), "a leg was rejected by a reply without a status");
            }
            if (leg.kind() == ProtectionLegStatus::Kind::waiting) {
                fuzz::check(batch.legs[i].role != ProtectionRole::entry, "an entry leg was read as waiting");
            }
            if (leg.kind() == ProtectionLegStatus::Kind::filled) {
                const auto size = Decimal::parse(leg.size());
                const auto price = Decimal::parse(leg.price());
                fuzz::check(size && size->sign() > 0 && price && price->sign() > 0, "a leg fill without a positive size and price");
                if (bracket) fuzz::check(!(*size > Decimal::parse("0.015").value()), "a fill larger than its leg");
            }
            if (const auto id = leg.orderID()) fuzz::check(++ids[*id] == 1, "two legs were given one order id");
            fuzz::decodeAndRoundTrip<ProtectionLegStatus>(leg.toJSON());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<JSONValue> value;
    fuzz::refusedOnlyByDocumentedErrors([&] { value = JSONValue::parse(fuzz::text(data, size)); });
    if (!value) return 0;

    checkReceipt(*value);
    checkProtectionReceipt(*value);

    std::optional<OrderObservation> observation;
    venueReader([&] { observation = OrderObservation::parse(*value); });
    checkObservation(observation);
    std::optional<OrderObservation> queried;
    const Ending queryEnding = venueReader([&] { queried = OrderObservation::query(*value); });
    fuzz::check(queryEnding != Ending::refused, "an order query reply was read as a refusal");
    checkObservation(queried);

    // The stored lifecycle and leg status: the whole input, and each member of an object.
    fuzz::decodeAndRoundTrip<OrderLifecycle>(*value);
    fuzz::decodeAndRoundTrip<ProtectionLegStatus>(*value);
    for (const auto& member : value->object()) {
        fuzz::decodeAndRoundTrip<OrderLifecycle>(member.second);
        fuzz::decodeAndRoundTrip<ProtectionLegStatus>(member.second);
    }
    return 0;
}

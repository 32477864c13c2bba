/*
 * Builds the ordered wire value that is signed for a protection batch. Each leg is turned into an
 * order object by legWire, and the batch mode decides whether these go into a list of modifies or
 * a grouped list of orders, in the order of the legs. The overload that takes a builder fee starts
 * from the plain action and extends it. No state is kept between calls.
 */
#include "VeltraneCore/signing/ProtectionAction.h"

#include "VeltraneCore/orders/ProtectionBatch.h"
#include "VeltraneCore/signing/BuilderFeeAction.h"
#include "VeltraneCore/signing/ExchangeAction.h"
#include "VeltraneCore/support/OrderValidationError.h"

namespace veltrane::ProtectionAction {

WireValue legWire(const ProtectionLeg& leg) {
    const OrderIntent& intent = leg.intent;
    // The venue sizes an entire-position order from the position when it triggers.
    const std::string size = intent.protectionSizing == ProtectionSizing::entirePosition ? "0" : intent.size;
    return ExchangeAction::orderWire(static_cast<std::uint64_t>(intent.market.assetID), intent.side == OrderSide::buy,
                                     intent.price, size, intent.reduceOnly, intent.kind, intent.trigger, leg.clientID,
                                     intent.triggerExecution, intent.timeInForce);
}

WireValue action(const ProtectionBatch& batch) {
    if (batch.mode == ProtectionBatch::Mode::modify) {
        WireValue::Array modifies;
        modifies.reserve(batch.legs.size());
        for (const ProtectionLeg& leg : batch.legs) {
            // One leg without an order id stops the whole batch: the exception leaves before a
            // value is returned, so no shortened list of modifies can be signed.
            const std::optional<std::uint64_t> oid = leg.originalOID();
            if (!oid) {
                throw OrderValidationError::invalid(
                    "Each replacement must name the order it replaces. Prepare the modification again.");
            }
            modifies.push_back(WireValue::map({{"oid", WireValue::uint(*oid)}, {"order", legWire(leg)}}));
        }
        // "a" belongs to the action, after the list of modifies, not to each modify entry.
        return WireValue::map({
            {"type", WireValue::string("batchModify")},
            {"modifies", WireValue::array(std::move(modifies))},
            {"a", WireValue::bool_(true)},
        });
    }
    WireValue::Array orders;
    orders.reserve(batch.legs.size());
    for (const ProtectionLeg& leg : batch.legs) orders.push_back(legWire(leg));
    // Every mode except modify ends here. Only position is named in the grouping test, so a
    // further mode added to the enum would go out as normalTpsl unless it is handled.
    return WireValue::map({
        {"type", WireValue::string("order")},
        {"orders", WireValue::array(std::move(orders))},
        {"grouping", WireValue::string(batch.mode == ProtectionBatch::Mode::position ? "positionTpsl" : "normalTpsl")},
    });
}

WireValue action(const ProtectionBatch& batch, const std::optional<BuilderFee>& builder) {
    WireValue plain = action(batch);
    // A modification returns before the fee is looked at, so a fee rate that is too high raises no
    // error in that mode.
    if (!builder || batch.mode == ProtectionBatch::Mode::modify) return plain;
    return BuilderFeeAction::appending(*builder, plain);
}

} // namespace veltrane::ProtectionAction

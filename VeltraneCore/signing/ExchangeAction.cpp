/*
 * Assembles exchange actions as ordered key-value trees ready for hashing and signing. Placing and
 * modifying both turn an intent into an order object through the same helper, so the two encode an
 * order identically. The public order builder serves callers that have no intent, and its objects
 * can be gathered into one action. Nothing is stored between calls.
 */
#include "VeltraneCore/signing/ExchangeAction.h"

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/signing/BuilderFeeAction.h"

namespace veltrane::ExchangeAction {

namespace {

// The presence of a trigger price picks the form, not the order kind. With a trigger,
// `timeInForce` is unused; without one, `execution` is unused.
WireValue orderType(OrderKind kind, const std::optional<std::string>& trigger, TriggerExecution execution,
                    TimeInForce timeInForce) {
    if (trigger) {
        return WireValue::map({{"trigger", WireValue::map({
                                               {"isMarket", WireValue::bool_(execution == TriggerExecution::market)},
                                               {"triggerPx", WireValue::string(*trigger)},
                                               {"tpsl", WireValue::string(kind == OrderKind::takeProfit ? "tp" : "sl")},
                                           })}});
    }
    // A market order travels as a limit order that fills at once or is cancelled, whatever time in
    // force was passed. Its price field therefore acts as the worst acceptable price.
    const std::string_view tif = kind == OrderKind::market ? rawValue(TimeInForce::ioc) : rawValue(timeInForce);
    return WireValue::map({{"limit", WireValue::map({{"tif", WireValue::string(std::string(tif))}})}});
}

WireValue intentWire(const OrderIntent& intent, const std::optional<std::string>& cloid) {
    // For an entire-position order the intent's own size is ignored and "0" is sent.
    const std::string size = intent.protectionSizing == ProtectionSizing::entirePosition ? "0" : intent.size;
    return orderWire(static_cast<std::uint64_t>(intent.market.assetID), intent.side == OrderSide::buy, intent.price,
                     size, intent.reduceOnly, intent.kind, intent.trigger, cloid, intent.triggerExecution,
                     intent.timeInForce);
}

} // namespace

WireValue orderWire(std::uint64_t assetID, bool buy, const std::string& price, const std::string& size,
                    bool reduceOnly, OrderKind kind, const std::optional<std::string>& trigger,
                    const std::optional<std::string>& cloid, TriggerExecution triggerExecution,
                    TimeInForce timeInForce) {
    // The entries keep the order in which they are pushed, and that order is hashed, so moving a
    // line changes the signature.
    WireValue::Map entries;
    entries.reserve(7);
    entries.push_back({"a", WireValue::uint(assetID)});
    entries.push_back({"b", WireValue::bool_(buy)});
    entries.push_back({"p", WireValue::string(price)});
    entries.push_back({"s", WireValue::string(size)});
    entries.push_back({"r", WireValue::bool_(reduceOnly)});
    entries.push_back({"t", orderType(kind, trigger, triggerExecution, timeInForce)});
    // Without a client order id the key is left out altogether; an empty or null "c" would be
    // different signed bytes.
    if (cloid) {
        entries.push_back({"c", WireValue::string(*cloid)});
    }
    return WireValue::map(std::move(entries));
}

WireValue place(const OrderIntent& intent, const std::optional<std::string>& cloid) {
    // This is the same test that makes intentWire send size "0". The two must stay in step, so
    // that a zero size goes out with the "positionTpsl" grouping.
    const bool wholePosition = intent.protectionSizing == ProtectionSizing::entirePosition;
    return WireValue::map({
        {"type", WireValue::string("order")},
        {"orders", WireValue::array({intentWire(intent, cloid)})},
        {"grouping", WireValue::string(wholePosition ? "positionTpsl" : "na")},
    });
}

WireValue place(const OrderIntent& intent, const std::optional<std::string>& cloid,
                const std::optional<BuilderFee>& builder) {
    // The plain action is built first and returned unchanged when there is no builder or the fee
    // does not apply, so such orders hash exactly like those of the overload without a builder.
    WireValue action = place(intent, cloid);
    if (!builder) return action;
    const std::optional<BuilderFee> fee = builder->applicable(intent);
    if (!fee) return action;
    return BuilderFeeAction::appending(*fee, action);
}

// Takes the order objects by value so a caller can move a batch in; their order is kept. The
// grouping is fixed, so an entire-position order belongs in `place` instead.
WireValue orderAction(WireValue::Array wires) {
    return WireValue::map({
        {"type", WireValue::string("order")},
        {"orders", WireValue::array(std::move(wires))},
        {"grouping", WireValue::string("na")},
    });
}

WireValue cancel(std::uint64_t assetID, std::uint64_t oid) {
    return WireValue::map({
        {"type", WireValue::string("cancel")},
        {"cancels", WireValue::array({WireValue::map({{"a", WireValue::uint(assetID)}, {"o", WireValue::uint(oid)}})})},
    });
}

// The order is sent in full, not as a difference, so the intent must also carry the values that
// stay the same. No builder fee is attached on this path.
WireValue modify(std::uint64_t oid, const OrderIntent& intent, const std::optional<std::string>& cloid) {
    return WireValue::map({
        {"type", WireValue::string("batchModify")},
        {"modifies", WireValue::array({WireValue::map({{"oid", WireValue::uint(oid)}, {"order", intentWire(intent, cloid)}})})},
        {"a", WireValue::bool_(true)},
    });
}

// Margin mode and leverage travel together, so a caller that changes one must also pass the
// current value of the other.
WireValue leverage(std::uint64_t assetID, std::uint64_t value, bool cross) {
    return WireValue::map({
        {"type", WireValue::string("updateLeverage")},
        {"asset", WireValue::uint(assetID)},
        {"isCross", WireValue::bool_(cross)},
        {"leverage", WireValue::uint(value)},
    });
}

} // namespace veltrane::ExchangeAction

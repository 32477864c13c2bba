#include "orders/OrderVocabulary.h"

namespace veltrane {

namespace {

template <class E, std::size_t N>
std::optional<E> parseAmong(std::string_view text, const std::array<E, N>& cases) {
    for (E e : cases) {
        if (rawValue(e) == text) return e;
    }
    return std::nullopt;
}

} // namespace

std::string_view rawValue(OrderKind kind) {
    switch (kind) {
    case OrderKind::market: return "Market";
    case OrderKind::limit: return "Limit";
    case OrderKind::stop: return "Stop";
    case OrderKind::takeProfit: return "TP";
    }
    return {};
}

std::string_view rawValue(OrderSide side) { return side == OrderSide::buy ? "buy" : "sell"; }

std::string_view rawValue(TriggerExecution execution) {
    return execution == TriggerExecution::market ? "Market" : "Limit";
}

std::string_view rawValue(ProtectionSizing sizing) {
    return sizing == ProtectionSizing::fixed ? "Fixed quantity" : "Entire position";
}

std::string_view rawValue(TimeInForce tif) {
    switch (tif) {
    case TimeInForce::gtc: return "Gtc";
    case TimeInForce::ioc: return "Ioc";
    case TimeInForce::postOnly: return "Alo";
    }
    return {};
}

std::optional<OrderKind> parseOrderKind(std::string_view text) { return parseAmong(text, allOrderKinds); }

std::optional<OrderSide> parseOrderSide(std::string_view text) {
    return parseAmong(text, std::array<OrderSide, 2>{OrderSide::buy, OrderSide::sell});
}

std::optional<TriggerExecution> parseTriggerExecution(std::string_view text) {
    return parseAmong(text, allTriggerExecutions);
}

std::optional<ProtectionSizing> parseProtectionSizing(std::string_view text) {
    return parseAmong(text, allProtectionSizings);
}

std::optional<TimeInForce> parseTimeInForce(std::string_view text) { return parseAmong(text, allTimesInForce); }

std::string_view title(TimeInForce tif) {
    switch (tif) {
    case TimeInForce::gtc: return "Good til canceled";
    case TimeInForce::ioc: return "Immediate or cancel";
    case TimeInForce::postOnly: return "Post only";
    }
    return {};
}

} // namespace veltrane

/*
 * Converts the order enumerations to their fixed texts and back. The rawValue functions hold the
 * texts once; parsing compares its input with rawValue of the listed cases, so a text changed
 * there changes in both directions. The JSON writers wrap rawValue, and the readers go through
 * readRaw, which runs the matching parse function and turns its empty result into a JSONError.
 */
#include "VeltraneCore/orders/OrderVocabulary.h"

namespace veltrane {

namespace {

// A linear search over the given cases. A case missing from the array cannot be parsed even though
// rawValue knows its text, so a new enumerator must be added in both places.
template <class E, std::size_t N>
std::optional<E> parseAmong(std::string_view text, const std::array<E, N>& cases) {
    for (E e : cases) {
        if (rawValue(e) == text) return e;
    }
    return std::nullopt;
}

// E is deduced from the parse function's return type. typeName only completes the message, as in
// "Not a known order kind".
template <class E>
E readRaw(const JSONValue& value, std::optional<E> (*parse)(std::string_view), const char* typeName) {
    const auto text = value.string();
    if (!text) {
        throw JSONError::typeMismatch("a string", value);
    }
    const std::optional<E> parsed = parse(*text);
    if (!parsed) {
        throw JSONError::dataCorrupted(std::string("Not a known ") + typeName);
    }
    return *parsed;
}

} // namespace

std::string_view rawValue(OrderKind kind) {
    switch (kind) {
    case OrderKind::market: return "Market";
    case OrderKind::limit: return "Limit";
    case OrderKind::stop: return "Stop";
    case OrderKind::takeProfit: return "TP";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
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
    // The code differs from the enumerator's name, so "postOnly" does not parse.
    case TimeInForce::postOnly: return "Alo";
    }
    return {};
}

std::optional<OrderKind> parseOrderKind(std::string_view text) { return parseAmong(text, allOrderKinds); }

std::optional<OrderSide> parseOrderSide(std::string_view text) {
    // Sides have no shared array of cases, so they are listed here.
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

JSONValue toJSON(OrderKind kind) { return JSONValue(rawValue(kind)); }
JSONValue toJSON(OrderSide side) { return JSONValue(rawValue(side)); }
JSONValue toJSON(TriggerExecution execution) { return JSONValue(rawValue(execution)); }
JSONValue toJSON(TimeInForce tif) { return JSONValue(rawValue(tif)); }

// The unnamed type_identity argument only selects the overload, since functions cannot differ by
// return type alone.
OrderKind fromJSON(const JSONValue& value, std::type_identity<OrderKind>) {
    return readRaw(value, parseOrderKind, "order kind");
}
OrderSide fromJSON(const JSONValue& value, std::type_identity<OrderSide>) {
    return readRaw(value, parseOrderSide, "order side");
}
TriggerExecution fromJSON(const JSONValue& value, std::type_identity<TriggerExecution>) {
    return readRaw(value, parseTriggerExecution, "trigger execution");
}
TimeInForce fromJSON(const JSONValue& value, std::type_identity<TimeInForce>) {
    return readRaw(value, parseTimeInForce, "time in force");
}

} // namespace veltrane

#pragma once

// The closed sets of words the order road speaks in. Each enumeration has a fixed raw text; parsing is
// an exact, case-sensitive match of the whole text.

#include "VeltraneCore/support/JSONValue.h"

#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

namespace veltrane {

enum class OrderKind { market, limit, stop, takeProfit };
enum class OrderSide { buy, sell };
enum class TriggerExecution { market, limit };
enum class ProtectionSizing { fixed, entirePosition };
enum class TimeInForce { gtc, ioc, postOnly };

std::string_view rawValue(OrderKind kind);          // "Market", "Limit", "Stop", "TP"
std::string_view rawValue(OrderSide side);          // "buy", "sell"
std::string_view rawValue(TriggerExecution execution); // "Market", "Limit"
std::string_view rawValue(ProtectionSizing sizing); // "Fixed quantity", "Entire position"
std::string_view rawValue(TimeInForce tif);         // the venue's codes "Gtc", "Ioc", "Alo"

std::optional<OrderKind> parseOrderKind(std::string_view text);
std::optional<OrderSide> parseOrderSide(std::string_view text);
std::optional<TriggerExecution> parseTriggerExecution(std::string_view text);
std::optional<ProtectionSizing> parseProtectionSizing(std::string_view text);
std::optional<TimeInForce> parseTimeInForce(std::string_view text);

// All cases in declaration order: the order in which the ticket offers them.
inline constexpr std::array<OrderKind, 4> allOrderKinds{OrderKind::market, OrderKind::limit, OrderKind::stop,
                                                         OrderKind::takeProfit};
inline constexpr std::array<TriggerExecution, 2> allTriggerExecutions{TriggerExecution::market,
                                                                       TriggerExecution::limit};
inline constexpr std::array<ProtectionSizing, 2> allProtectionSizings{ProtectionSizing::fixed,
                                                                       ProtectionSizing::entirePosition};
inline constexpr std::array<TimeInForce, 3> allTimesInForce{TimeInForce::gtc, TimeInForce::ioc, TimeInForce::postOnly};

// True for the conditional kinds, stop and take-profit.
constexpr bool isConditional(OrderKind kind) { return kind == OrderKind::stop || kind == OrderKind::takeProfit; }

// The English display text: "Good til canceled", "Immediate or cancel", "Post only".
std::string_view title(TimeInForce tif);

// In JSON, OrderKind, OrderSide, TriggerExecution and TimeInForce are their raw texts. Reading throws
// JSONError typeMismatch for a value that is not a string and dataCorrupted for any other text.
JSONValue toJSON(OrderKind kind);
JSONValue toJSON(OrderSide side);
JSONValue toJSON(TriggerExecution execution);
JSONValue toJSON(TimeInForce tif);
OrderKind fromJSON(const JSONValue& value, std::type_identity<OrderKind>);
OrderSide fromJSON(const JSONValue& value, std::type_identity<OrderSide>);
TriggerExecution fromJSON(const JSONValue& value, std::type_identity<TriggerExecution>);
TimeInForce fromJSON(const JSONValue& value, std::type_identity<TimeInForce>);

} // namespace veltrane

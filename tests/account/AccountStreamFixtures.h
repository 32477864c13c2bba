/*
 * Builds test input in layers: a small spec with defaults becomes a JSON record, and the record is
 * either wrapped in the envelope of its channel or decoded with fromJSON into the type a REST
 * baseline uses. Both routes share one JSON builder, so a streamed record and a baseline record
 * differ only in what the test sets. The last few functions reduce errors, events and orders to
 * plain values that a test can compare in one line.
 */
#pragma once

// Builders of account-channel messages for the account stream's tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/account/AccountStream.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/SocketMessage.h"

namespace veltrane::accounttest {

// One address in mixed and in lower case, and a different one. Streams and messages use the mixed
// form by default, so a test that passes kWatchedLower checks the comparison of letter case.
inline const std::string kWatched = "0xAbCdEf0123456789aBcDeF0123456789ABCDEF01";
inline const std::string kWatchedLower = "0xabcdef0123456789abcdef0123456789abcdef01";
inline const std::string kOther = "0x1111111111111111111111111111111111111111";

inline JSONValue json(std::string_view text) { return JSONValue::parse(text); }

// The parameter type makes a braced list of pairs an object and not an array, which lets calls
// nest.
inline JSONValue object(JSONValue::Object members) { return JSONValue(std::move(members)); }

// The data is present even when it holds a JSON null, which is not the same as a message without
// data.
inline SocketMessage message(std::string channel, JSONValue data) {
    return SocketMessage{std::move(channel), std::move(data)};
}

// With the default of 0, a fill of any time from 0 on falls within the watch.
inline AccountStream makeStream(std::int64_t monitoringSince = 0) { return AccountStream(kWatched, monitoringSince); }

// Coin and size have no default, so {"BTC", "1"} is a complete spec.
struct PositionSpec {
    std::string coin;
    std::string szi;
    std::string leverageType = "cross";
    std::int64_t leverage = 10;
};

inline JSONValue positionJSON(const PositionSpec& p) {
    return object({{"position", object({{"coin", p.coin},
                                        {"szi", p.szi},
                                        {"positionValue", "0"},
                                        {"unrealizedPnl", "0"},
                                        {"returnOnEquity", "0"},
                                        {"marginUsed", "0"},
                                        {"leverage", object({{"type", p.leverageType}, {"value", p.leverage}})}})}});
}

// A clearinghouse state object; `time` absent leaves the member out.
inline JSONValue stateJSON(std::optional<std::int64_t> time, const std::vector<PositionSpec>& positions = {},
                           std::optional<std::string> totalRawUsd = std::nullopt) {
    JSONValue::Array assetPositions;
    for (const auto& p : positions) assetPositions.push_back(positionJSON(p));
    JSONValue::Object summary{{"accountValue", "100"}, {"totalMarginUsed", "0"}, {"totalNtlPos", "0"}};
    // Left out when not given, so a test can tell a missing member from a zero amount.
    if (totalRawUsd) summary.emplace_back("totalRawUsd", *totalRawUsd);
    JSONValue::Object members{{"assetPositions", JSONValue(std::move(assetPositions))},
                              {"marginSummary", JSONValue(std::move(summary))},
                              {"withdrawable", "100"}};
    if (time) members.emplace_back("time", *time);
    return JSONValue(std::move(members));
}

// Goes through the same JSON as the channel message. Here the time is required.
inline AccountState accountState(std::int64_t time, const std::vector<PositionSpec>& positions = {},
                                 std::optional<std::string> totalRawUsd = std::nullopt) {
    return AccountState::fromJSON(stateJSON(time, positions, std::move(totalRawUsd)));
}

// The user stands in the envelope, not in the state. The dex is a JSONValue, so a test can also
// send something other than text.
inline SocketMessage clearinghouse(JSONValue state, std::string user = kWatched, JSONValue dex = "") {
    return message("clearinghouseState",
                   object({{"user", user}, {"dex", std::move(dex)}, {"clearinghouseState", std::move(state)}}));
}

// Tests fill this with designated initializers such as {.oid = 2}. It must stay an aggregate, and
// since designators follow the order of declaration, moving a field can break a call that names
// several.
struct OrderSpec {
    std::int64_t oid = 1;
    std::int64_t timestamp = 100;
    std::string coin = "BTC";
    std::string sz = "1";
    std::string limitPx = "50000";
    std::string side = "B";
};

inline JSONValue orderJSON(const OrderSpec& o, JSONValue::Object extra = {}) {
    JSONValue::Object members{{"coin", o.coin}, {"limitPx", o.limitPx}, {"sz", o.sz},
                              {"side", o.side}, {"oid", o.oid},         {"timestamp", o.timestamp}};
    // Appended, not replaced: a key that repeats one of the six above would be in the list twice.
    for (auto& m : extra) members.push_back(std::move(m));
    return JSONValue(std::move(members));
}

inline OpenOrder openOrder(const OrderSpec& o, JSONValue::Object extra = {}) {
    return OpenOrder::fromJSON(orderJSON(o, std::move(extra)));
}

// An empty array still makes a complete list, one that says no orders are open.
inline SocketMessage openOrders(JSONValue::Array orders, std::string user = kWatched) {
    return message("openOrders", object({{"user", user}, {"dex", ""}, {"orders", JSONValue(std::move(orders))}}));
}

inline JSONValue balanceEntry(std::int64_t token, std::string coin, std::string total) {
    return object({{"coin", coin}, {"token", token}, {"total", total}, {"hold", "0"}});
}

// Also the form mergeREST takes and balances() returns, so tests compare the stream's balances
// with a value built here.
inline JSONValue spotStateJSON(JSONValue::Array balances) {
    return object({{"balances", JSONValue(std::move(balances))}});
}

inline SocketMessage spotState(JSONValue::Array balances, std::string user = kWatched) {
    return message("spotState", object({{"user", user}, {"spotState", spotStateJSON(std::move(balances))}}));
}

// Time, coin and tid make up the fill's identity, as in "1500:ETH:3", so a test varies these to
// get distinct fills. The oid is 1 for each of them.
inline JSONValue fillJSON(std::int64_t time, std::string coin, std::int64_t tid, std::string sz = "1",
                          std::string px = "100", std::string side = "B") {
    return object({{"coin", coin},
                   {"px", px},
                   {"sz", sz},
                   {"side", side},
                   {"time", time},
                   {"tid", tid},
                   {"fee", "0"},
                   {"closedPnl", "0"},
                   {"oid", 1}});
}

inline Fill fill(std::int64_t time, std::string coin, std::int64_t tid, std::string sz = "1") {
    return Fill::fromJSON(fillJSON(time, std::move(coin), tid, std::move(sz)));
}

// `isSnapshot` absent when not given.
inline SocketMessage fillsMessage(JSONValue::Array fills, std::optional<JSONValue> isSnapshot = std::nullopt) {
    JSONValue::Object members{{"user", kWatched}, {"fills", JSONValue(std::move(fills))}};
    // The optional keeps a missing member apart from false, from null and from a value of the
    // wrong type.
    if (isSnapshot) members.emplace_back("isSnapshot", *isSnapshot);
    return message("userFills", JSONValue(std::move(members)));
}

inline SocketMessage fundingsMessage(JSONValue::Array fundings, std::optional<JSONValue> isSnapshot = std::nullopt) {
    JSONValue::Object members{{"user", kWatched}, {"fundings", JSONValue(std::move(fundings))}};
    if (isSnapshot) members.emplace_back("isSnapshot", *isSnapshot);
    return message("userFundings", JSONValue(std::move(members)));
}

inline SocketMessage ledgerMessage(JSONValue::Array updates, std::optional<JSONValue> isSnapshot = std::nullopt) {
    JSONValue::Object members{{"user", kWatched}, {"nonFundingLedgerUpdates", JSONValue(std::move(updates))}};
    if (isSnapshot) members.emplace_back("isSnapshot", *isSnapshot);
    return message("userNonFundingLedgerUpdates", JSONValue(std::move(members)));
}

// The status time is a JSONValue, so a test can give it as a number, as text or as null.
inline JSONValue orderUpdate(const OrderSpec& o, std::string status, JSONValue statusTimestamp,
                             JSONValue::Object orderExtra = {}) {
    return object({{"order", orderJSON(o, std::move(orderExtra))}, {"status", status}, {"statusTimestamp", statusTimestamp}});
}

// The data is the array itself, with no envelope and so no user to name.
inline SocketMessage orderUpdates(JSONValue::Array updates) {
    return message("orderUpdates", JSONValue(std::move(updates)));
}

inline SocketMessage userEvents(JSONValue data) { return message("user", std::move(data)); }

// The text of the APIError::malformed that `body` throws, or a marker of what happened instead.
inline std::string malformedText(const std::function<void()>& body) {
    // Handlers are tried in order, so the specific one stands before the general one. The markers
    // in angle brackets make a wrong outcome, including no error at all, fail the text comparison
    // and show what happened. An exception not derived from std::exception passes through.
    try {
        body();
    } catch (const APIError& error) {
        return error.errorCase() == APIError::Case::malformed ? error.text() : "<http error>";
    } catch (const std::exception& other) {
        return std::string("<other error: ") + other.what() + ">";
    }
    return "<no error>";
}

// Keeps the order of the events, so a comparison checks their sequence as well as their ids.
inline std::vector<std::string> eventIDs(const std::vector<AccountEvent>& events) {
    std::vector<std::string> ids;
    for (const auto& e : events) ids.push_back(e.id);
    return ids;
}

inline std::vector<std::int64_t> oids(const std::vector<OpenOrder>& orders) {
    std::vector<std::int64_t> ids;
    for (const auto& o : orders) ids.push_back(o.oid);
    return ids;
}

} // namespace veltrane::accounttest

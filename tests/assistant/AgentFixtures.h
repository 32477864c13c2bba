/*
 * Gives the assistant's tests a venue they can script, and builds the JSON texts it answers with.
 * A test makes an AgentVenue, scripts replies by request text, runs reads through the real client,
 * and can then inspect the request bodies the server recorded. The text builders nest: position
 * entries go into an account reply, and a market context goes into the catalog replies. They join
 * strings without escaping, so arguments must already be valid inside JSON.
 */
#pragma once

// The assistant's reads against the loopback HTTPS venue: a scripted server, the real venue client and
// the real read client, with the venue's reply texts the tests build from.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/assistant/AgentReadClient.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/LoopbackVenueAPI.h"
#include "tests/support/TestCertificates.h"

namespace veltrane::test {

inline constexpr const char* kAgentOwner = "0x00000000000000000000000000000000000000ab";

// Members are initialized in declaration order, and each later one uses an earlier one: api takes
// server and clock, reads takes api. Reordering them would hand over members not yet constructed.
struct AgentVenue {
    HTTPTestServer server{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000);
    std::shared_ptr<VeltraneAPI> api = loopbackVenueAPI(server, clock);
    std::shared_ptr<AgentReadClient> reads = std::make_shared<AgentReadClient>(api);

    void reply(const std::string& request, const std::string& body, unsigned status = 200) {
        server.script(request, HTTPTestReply::json(body, status));
    }
    // The request bodies the venue received, in order.
    std::vector<JSONValue> bodies() const {
        std::vector<JSONValue> out;
        for (const auto& request : server.received()) out.push_back(JSONValue::parse(request.body));
        return out;
    }
};

inline std::string userRequest(const std::string& type) {
    return R"({"type":")" + type + R"(","user":")" + kAgentOwner + R"("})";
}

// One clearinghouse position entry.
inline std::string positionJSON(const std::string& coin, const std::string& size,
                                const std::optional<std::string>& liquidation = std::nullopt,
                                const std::string& entry = "100", std::int64_t leverage = 10) {
    std::string out = R"({"position":{"coin":")" + coin + R"(","szi":")" + size + R"(","entryPx":")" + entry +
                      R"(","positionValue":"200","unrealizedPnl":"-12.5","returnOnEquity":"0",)"
                      R"("marginUsed":"20","leverage":{"type":"cross","value":)" +
                      std::to_string(leverage) + "}";
    // The key is left out altogether when there is no liquidation price, rather than sent as null.
    // It must go in here, before the two braces that close the position and its entry.
    if (liquidation) out += R"(,"liquidationPx":")" + *liquidation + R"(")";
    return out + "}}";
}

// The margin summary is fixed and is not added up from the positions: two entries with 20 of
// margin each still report a total of 20. An empty list gives an empty array.
inline std::string accountJSON(const std::vector<std::string>& positions, const std::string& withdrawable = "900.5") {
    std::string list;
    for (const auto& p : positions) list += (list.empty() ? "" : ",") + p;
    return R"({"assetPositions":[)" + list +
           R"(],"marginSummary":{"accountValue":"1234.5","totalMarginUsed":"20","totalNtlPos":"200"},"withdrawable":")" +
           withdrawable + R"(","time":7})";
}

// A venue catalog of one perpetual with the given context, and no spot or builder markets.
inline void scriptCatalog(AgentVenue& venue, const std::string& context, const std::string& coin = "ETH") {
    // The reply is a pair: the universe, then the contexts in the same order. With one market
    // there is exactly one context, passed as an unquoted JSON object.
    venue.reply(R"({"type":"metaAndAssetCtxs"})",
                R"([{"universe":[{"name":")" + coin + R"(","szDecimals":4,"maxLeverage":25}]},[)" + context + "]]");
    venue.reply(R"({"type":"spotMetaAndAssetCtxs"})", R"([{"tokens":[],"universe":[]},[]])");
    venue.reply(R"({"type":"perpDexs"})", "[null]");
    venue.reply(R"({"type":"allPerpMetas"})", "[]");
}

// The previous day's price is fixed at 1, so the day's change follows from mark alone: a mark of
// 1.1 is 10 percent up.
inline std::string contextJSON(const std::string& mark, const std::string& openInterest = "1000",
                               const std::string& volume = "5000000") {
    return R"({"markPx":")" + mark + R"(","prevDayPx":"1","dayNtlVlm":")" + volume + R"(","openInterest":")" +
           openInterest + R"("})";
}

}  // namespace veltrane::test

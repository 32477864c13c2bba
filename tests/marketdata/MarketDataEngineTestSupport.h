#pragma once

// Markets, subscriptions and messages shared by the feed-quality, adapter and engine tests.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/marketdata/MarketDataEnvelope.h"
#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/marketdata/MarketKey.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/TestTasks.h"

namespace veltrane::mdtest {

inline MarketKey btc(NetworkEnvironment environment = NetworkEnvironment::mainnet) {
    return MarketKey(environment, MarketKey::Family::perp, "", 0, "BTC");
}

inline MarketKey eth() {
    return MarketKey(NetworkEnvironment::mainnet, MarketKey::Family::perp, "", 1, "ETH");
}

inline const boost::uuids::uuid& profile() {
    static const boost::uuids::uuid id = randomUUID();
    return id;
}

inline MarketDataSubscription subscriptionOf(MarketDataSourceID source, MarketKey market = btc(),
                                             BookGrouping grouping = BookGrouping::full) {
    MarketDataSourceDescriptor descriptor{source, market.environment(), std::nullopt};
    if (source == MarketDataSourceID::providerL4) {
        descriptor.profileID = profile();
    }
    return MarketDataSubscription{std::move(market), grouping, descriptor};
}

// The engine error case the body throws; absent when it throws none.
template <typename F>
std::optional<MarketDataEngineError::Case> engineErrorOf(F&& body) {
    try {
        body();
    } catch (const MarketDataEngineError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// A price-level book JSON with `levels` levels per side around 100 (bids 99, 98, ...; asks 101, 102, ...).
inline JSONValue bookJSON(const std::string& coin, std::int64_t time, int levels = 2, const std::string& size = "1") {
    JSONValue::Array bids;
    JSONValue::Array asks;
    for (int i = 0; i < levels; ++i) {
        bids.push_back(JSONValue(JSONValue::Object{
            {"px", std::to_string(99 - i)}, {"sz", size}, {"n", 1}}));
        asks.push_back(JSONValue(JSONValue::Object{
            {"px", std::to_string(101 + i)}, {"sz", size}, {"n", 1}}));
    }
    return JSONValue(JSONValue::Object{{"coin", coin},
                                       {"time", time},
                                       {"levels", JSONValue(JSONValue::Array{JSONValue(bids), JSONValue(asks)})}});
}

// Runs a task to its result from the test thread. The result travels in an optional, since spawning needs
// a default value that the market-data values do not have.
template <class T>
T run(Task<T> task) {
    auto wrapped = [](Task<T> inner) -> Task<std::optional<T>> {
        // Named, not a temporary inside the co_await expression (GCC 12).
        std::optional<T> result = co_await std::move(inner);
        co_return result;
    };
    return std::move(*test::runTask(wrapped(std::move(task))));
}

inline void run(Task<void> task) {
    test::runTask(std::move(task));
}

} // namespace veltrane::mdtest

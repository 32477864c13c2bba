#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/AccountState.h"
#include "VeltraneCore/venue/AssetContext.h"
#include "VeltraneCore/venue/Candle.h"
#include "VeltraneCore/venue/Fill.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"

namespace veltrane {

// The markets of the catalog with their contexts by coin.
struct AgentCatalog {
    std::vector<Market> markets;
    std::unordered_map<std::string, AssetContext> contexts;
};

// Everything the assistant reports is read through this interface, so that the answers can be built
// against any source of venue data. Addresses are the account's address as text; coins are venue coin
// names; times are milliseconds since 1970. Raw replies are handed back undecoded.
class AgentReading {
public:
    virtual ~AgentReading() = default;

    virtual Task<AgentCatalog> catalog() = 0;
    virtual Task<AccountState> account(std::string address) = 0;
    virtual Task<std::vector<OpenOrder>> orders(std::string address) = 0;
    virtual Task<std::vector<Fill>> fills(std::string address) = 0;
    virtual Task<JSONValue> spotBalances(std::string address) = 0;
    virtual Task<JSONValue> accountMode(std::string address) = 0;
    virtual Task<JSONValue> fundingHistory(std::string coin, std::int64_t start, std::int64_t end) = 0;
    virtual Task<std::vector<Candle>> minuteCandles(std::string coin, std::int64_t start, std::int64_t end) = 0;
};

}  // namespace veltrane

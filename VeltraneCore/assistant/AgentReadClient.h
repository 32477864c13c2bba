#pragma once

#include <memory>

#include "VeltraneCore/assistant/AgentReading.h"

namespace veltrane {

class VeltraneAPI;

// The assistant's reads over the shared venue client: no cache and no state of its own, every call a
// fresh request. The venue client's errors reach the caller as they are, except that the body an HTTP
// error carries is bounded as outside text first.
class AgentReadClient final : public AgentReading {
public:
    explicit AgentReadClient(std::shared_ptr<VeltraneAPI> api) : api_(std::move(api)) {}

    Task<AgentCatalog> catalog() override;
    Task<AccountState> account(std::string address) override;
    Task<std::vector<OpenOrder>> orders(std::string address) override;
    Task<std::vector<Fill>> fills(std::string address) override;
    Task<JSONValue> spotBalances(std::string address) override;
    Task<JSONValue> accountMode(std::string address) override;
    Task<JSONValue> fundingHistory(std::string coin, std::int64_t start, std::int64_t end) override;
    Task<std::vector<Candle>> minuteCandles(std::string coin, std::int64_t start, std::int64_t end) override;

private:
    std::shared_ptr<VeltraneAPI> api_;
};

}  // namespace veltrane

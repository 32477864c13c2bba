#pragma once

// Reaches into the trading-limit service: its polling task, and data for a pair that no venue read
// would give (a market the service does not poll, a reply of another account).

#include <cstdint>
#include <optional>
#include <string>

#include "VeltraneApp/workspace/TradingLimitService.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

struct TradingLimitServiceTestAccess {
    static std::optional<TaskHandle> task(const TradingLimitService& s) {
        if (!s.task_) return std::nullopt;
        return *s.task_;
    }
    // Makes `data` the pair's data as if read at `at` (wall-clock milliseconds).
    static void publish(TradingLimitService& s, const std::string& address, const Market& market, ActiveAssetData data,
                        std::int64_t at) {
        s.identity_ = TradingLimitService::key(address, market);
        s.asset_.set(std::move(data));
        s.updatedAt_.set(at);
        s.loading_.set(false);
    }
};

} // namespace veltrane

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

// The account as the venue reports it: positions, margin summaries, withdrawable amount, reading time.
struct AccountState {
    struct AssetPosition {
        Position position;

        static AssetPosition fromJSON(const JSONValue& value);
        JSONValue toJSON() const;
        bool operator==(const AssetPosition&) const = default;
    };

    struct Summary {
        std::string accountValue;
        std::string totalMarginUsed;
        std::string totalNtlPos;
        std::optional<std::string> totalRawUsd;

        static Summary fromJSON(const JSONValue& value);
        JSONValue toJSON() const;
        bool operator==(const Summary&) const = default;
    };

    std::vector<AssetPosition> assetPositions;
    Summary marginSummary;
    std::optional<Summary> crossMarginSummary;
    std::optional<std::string> crossMaintenanceMarginUsed;
    std::string withdrawable;
    std::int64_t time = 0;

    // The position held in `coin`, if any.
    std::optional<Position> position(std::string_view coin) const;

    // Equal in every field but the reading time.
    bool hasSameFinancialState(const AccountState& other) const;

    static AccountState fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const AccountState&) const = default;
};

} // namespace veltrane

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// A position's leverage: its margin type ("cross" or "isolated" as the venue sends it) and multiple.
struct Leverage {
    std::string type;
    std::int64_t value = 0;
    std::optional<std::string> rawUsd;

    Leverage() = default;
    Leverage(std::string type, std::int64_t value, std::optional<std::string> rawUsd)
        : type(std::move(type)), value(value), rawUsd(std::move(rawUsd)) {}

    static Leverage fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const Leverage&) const = default;
};

// One open position as the venue reports it; amounts are the venue's decimal texts.
struct Position {
    std::string coin;
    std::string szi;
    std::optional<std::string> entryPx;
    std::optional<std::string> liquidationPx;
    std::string positionValue;
    std::string unrealizedPnl;
    std::string returnOnEquity;
    std::string marginUsed;
    Leverage leverage;

    // The signed size as an exact decimal; absent when it does not read strictly.
    std::optional<Decimal> signedQuantity() const;
    // False only for a valid zero size.
    bool hasExposure() const;
    // Unrealised profit and loss as a double; 0 when it is not a number.
    double pnl() const noexcept;
    // Distance from the mark to the liquidation price in percent of the mark (negative once passed).
    std::optional<double> liquidationDistance(double mark) const;

    static Position fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const Position&) const = default;
};

} // namespace veltrane

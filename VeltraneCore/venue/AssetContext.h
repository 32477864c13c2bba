#pragma once

#include <optional>
#include <string>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// A market's live prices, day volume, funding and open interest, as the venue's decimal texts. Fields
// are assignable so the market-data side can patch a context in place.
struct AssetContext {
    std::string markPx;
    std::optional<std::string> midPx;
    std::string prevDayPx;
    std::string dayNtlVlm;
    std::optional<std::string> funding;
    std::optional<std::string> openInterest;
    std::optional<std::string> oraclePx;

    // The mid price when one is given (0 when it does not read), otherwise the mark price.
    double price() const noexcept;
    // Percentage change over 24 hours; 0 without a positive previous price.
    double change() const noexcept;
    // Open interest in quote currency.
    double oiUSD() const noexcept;

    static AssetContext fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const AssetContext&) const = default;
};

} // namespace veltrane

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace veltrane {

// One tradable market, perpetual or spot (builder-deployed perpetuals included), as the venue's catalog
// describes it. A plain value compared field by field.
struct Market {
    enum class Kind { perp, spot };

    std::string coin;
    std::string symbol;
    std::int64_t assetID = 0;
    int sizeDecimals = 0;
    int maxLeverage = 1;
    Kind kind = Kind::perp;
    bool onlyIsolated = false;
    std::optional<std::string> marginMode;
    std::optional<int> baseTokenIndex;
    std::optional<int> quoteTokenIndex;
    bool isStablePair = false;
    std::optional<std::string> collateralSymbol;
    std::optional<int> perpDexIndex;

    bool operator==(const Market&) const = default;
};

} // namespace veltrane

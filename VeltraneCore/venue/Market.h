#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane {

// One tradable market: a perpetual of the venue, a spot pair, or a builder-deployed (DXM-3) perpetual
// whose coin is "<dex>:<asset>". Identity is the coin.
struct Market {
    enum class Kind { perp, spot };

    std::string coin;
    std::string symbol;
    std::int64_t assetID = 0;
    std::int64_t sizeDecimals = 0;
    std::int64_t maxLeverage = 0;
    Kind kind = Kind::perp;
    bool onlyIsolated = false;
    std::optional<std::string> marginMode;
    std::optional<std::int64_t> baseTokenIndex;
    std::optional<std::int64_t> quoteTokenIndex;
    bool isStablePair = false;
    std::optional<std::string> collateralSymbol;
    std::optional<std::int64_t> perpDexIndex;

    Market() = default;
    // Stores the fields unchanged, except that a margin mode of "noCross" or "strictIsolated" makes the
    // market isolated-only.
    Market(std::string coin, std::string symbol, std::int64_t assetID, std::int64_t sizeDecimals,
           std::int64_t maxLeverage, Kind kind, bool onlyIsolated, std::optional<std::string> marginMode,
           std::optional<std::int64_t> baseTokenIndex, std::optional<std::int64_t> quoteTokenIndex, bool isStablePair,
           std::optional<std::string> collateralSymbol, std::optional<std::int64_t> perpDexIndex);

    const std::string& id() const noexcept { return coin; }

    bool isBuilderPerp() const noexcept;
    // Position of the market's entry in its venue's asset-context list.
    std::optional<std::int64_t> contextIndex() const noexcept;
    // The builder dex's name (empty for other markets).
    std::string perpDex() const;
    bool supportedMarginMode() const noexcept;
    bool allowsIsolatedMarginRemoval() const noexcept;
    std::string quoteSymbol() const;
    // "BTC-USDC" for a perpetual, "PURR/USDC" for a spot pair.
    std::string title() const;
    // "Perpetual", "Spot", or "Perpetual · <dex>".
    std::string venueDescription() const;
    std::string iconSymbol() const;

    // Reading takes the stored values as written (onlyIsolated is not derived again).
    static Market fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const Market&) const = default;
};

std::string_view rawValue(Market::Kind kind) noexcept;
std::optional<Market::Kind> parseMarketKind(std::string_view text) noexcept;

// A decimal text read as a double by the C-locale rule over the whole text; 0 when it does not read.
double decimalTextValue(std::string_view text) noexcept;

} // namespace veltrane

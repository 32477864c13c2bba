/*
 * Derives what callers need from a market's stored fields: whether it is builder-deployed, where
 * its context sits, which margin changes it allows and how it is shown, plus its JSON form.
 * isBuilderPerp is the central test, and contextIndex, perpDex, venueDescription and iconSymbol
 * branch on it. The constructor derives the isolated-only flag, while fromJSON fills the fields
 * directly. Reading and writing use the same keys, so a new field has to be added to both.
 */
#include "VeltraneCore/venue/Market.h"

#include "VeltraneCore/support/JSONFields.h"

namespace veltrane {

namespace {

bool isolatedOnlyMode(const std::optional<std::string>& mode) {
    return mode && (*mode == "noCross" || *mode == "strictIsolated");
}

} // namespace

// The isolated-only test reads marginMode_ before it is moved from, because members are
// initialized in declaration order and onlyIsolated is declared before marginMode. Swapping those
// declarations would test a moved-from text.
Market::Market(std::string coin_, std::string symbol_, std::int64_t assetID_, std::int64_t sizeDecimals_,
               std::int64_t maxLeverage_, Kind kind_, bool onlyIsolated_, std::optional<std::string> marginMode_,
               std::optional<std::int64_t> baseTokenIndex_, std::optional<std::int64_t> quoteTokenIndex_,
               bool isStablePair_, std::optional<std::string> collateralSymbol_,
               std::optional<std::int64_t> perpDexIndex_)
    : coin(std::move(coin_)),
      symbol(std::move(symbol_)),
      assetID(assetID_),
      sizeDecimals(sizeDecimals_),
      maxLeverage(maxLeverage_),
      kind(kind_),
      onlyIsolated(onlyIsolated_ || isolatedOnlyMode(marginMode_)),
      marginMode(std::move(marginMode_)),
      baseTokenIndex(baseTokenIndex_),
      quoteTokenIndex(quoteTokenIndex_),
      isStablePair(isStablePair_),
      collateralSymbol(std::move(collateralSymbol_)),
      perpDexIndex(perpDexIndex_) {}

bool Market::isBuilderPerp() const noexcept {
    if (kind == Kind::spot) {
        return false;
    }
    // Either sign is enough: a colon in the coin, or an asset ID in the builder range starting at
    // 100000.
    return coin.find(':') != std::string::npos || assetID >= 100'000;
}

std::optional<std::int64_t> Market::contextIndex() const noexcept {
    if (kind == Kind::spot) {
        return std::nullopt;
    }
    if (!isBuilderPerp()) {
        return assetID;
    }
    if (!perpDexIndex || *perpDexIndex < 1 || *perpDexIndex > 9'999) {
        return std::nullopt;
    }
    // Undoes the catalog's numbering of 100000 + 10000 x dex + position. ID 130007 with dex 3
    // gives 7; with dex 2 it gives 10007, which is out of range and yields nothing.
    const std::int64_t r = assetID - 100'000 - *perpDexIndex * 10'000;
    if (r < 0 || r >= 10'000) {
        return std::nullopt;
    }
    return r;
}

std::string Market::perpDex() const {
    if (!isBuilderPerp()) {
        return {};
    }
    // The coin split at ":" into at most two pieces, empty pieces dropped; the first piece.
    const auto colon = coin.find(':');
    if (colon == std::string::npos) {
        return coin;
    }
    // "abc:XYZ" gives "abc"; ":XYZ" has an empty first piece and gives "XYZ".
    if (colon > 0) {
        return coin.substr(0, colon);
    }
    return coin.substr(1);
}

bool Market::supportedMarginMode() const noexcept {
    return !marginMode || *marginMode == "noCross" || *marginMode == "strictIsolated";
}

// "noCross" allows removal even though such a market is isolated-only; "strictIsolated" and an
// unknown mode do not. The flag decides when there is no mode.
bool Market::allowsIsolatedMarginRemoval() const noexcept {
    if (!marginMode) {
        return !onlyIsolated;
    }
    return *marginMode == "noCross";
}

std::string Market::quoteSymbol() const { return collateralSymbol.value_or("USDC"); }

std::string Market::title() const { return symbol + (kind == Kind::perp ? "-" : "/") + quoteSymbol(); }

std::string Market::venueDescription() const {
    if (kind == Kind::spot) {
        return "Spot";
    }
    if (isBuilderPerp()) {
        // The escapes are the UTF-8 bytes of the middle dot. The space after them matters, as a
        // hex digit there would be read as part of the escape.
        return "Perpetual \xC2\xB7 " + perpDex();
    }
    return "Perpetual";
}

// The catalog strips the dex prefix from a builder market's symbol, so two dexes can share one;
// the full coin tells them apart.
std::string Market::iconSymbol() const { return isBuilderPerp() ? coin : symbol; }

std::string_view rawValue(Market::Kind kind) noexcept { return kind == Market::Kind::perp ? "perp" : "spot"; }

std::optional<Market::Kind> parseMarketKind(std::string_view text) noexcept {
    if (text == "perp") {
        return Market::Kind::perp;
    }
    if (text == "spot") {
        return Market::Kind::spot;
    }
    return std::nullopt;
}

double decimalTextValue(std::string_view text) noexcept { return parseDouble(text).value_or(0.0); }

Market Market::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a market");
    Market market;
    market.coin = json::requireString(value, "coin");
    market.symbol = json::requireString(value, "symbol");
    market.assetID = json::requireInt64(value, "assetID");
    market.sizeDecimals = json::requireInt64(value, "sizeDecimals");
    market.maxLeverage = json::requireInt64(value, "maxLeverage");
    const std::string kindText = json::requireString(value, "kind");
    auto kind = parseMarketKind(kindText);
    // The spelling must match exactly; anything else fails the whole read instead of falling back
    // to a kind.
    if (!kind) {
        throw JSONError::dataCorrupted("\"kind\" is neither \"perp\" nor \"spot\"");
    }
    market.kind = *kind;
    market.onlyIsolated = json::requireBool(value, "onlyIsolated");
    market.marginMode = json::optionalString(value, "marginMode");
    market.baseTokenIndex = json::optionalInt64(value, "baseTokenIndex");
    market.quoteTokenIndex = json::optionalInt64(value, "quoteTokenIndex");
    market.isStablePair = json::requireBool(value, "isStablePair");
    market.collateralSymbol = json::optionalString(value, "collateralSymbol");
    market.perpDexIndex = json::optionalInt64(value, "perpDexIndex");
    return market;
}

JSONValue Market::toJSON() const {
    json::ObjectBuilder b;
    b.set("coin", coin)
        .set("symbol", symbol)
        .set("assetID", assetID)
        .set("sizeDecimals", sizeDecimals)
        .set("maxLeverage", maxLeverage)
        .set("kind", std::string(rawValue(kind)))
        .set("onlyIsolated", onlyIsolated)
        .setOptional("marginMode", marginMode)
        .setOptional("baseTokenIndex", baseTokenIndex)
        .setOptional("quoteTokenIndex", quoteTokenIndex)
        .set("isStablePair", isStablePair)
        .setOptional("collateralSymbol", collateralSymbol)
        .setOptional("perpDexIndex", perpDexIndex);
    return b.build();
}

} // namespace veltrane

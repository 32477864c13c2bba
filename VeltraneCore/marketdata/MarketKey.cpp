/*
 * Builds market keys and carries them to and from JSON, with the constructor as the one place
 * where the field rules are tested. Reading only fetches the five members and passes them on, so a
 * stored key meets the same tests as one built in code. The hash covers the same fields that
 * equality compares.
 */
#include "VeltraneCore/marketdata/MarketKey.h"

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/marketdata/EnumJSON.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/support/JSONFields.h"

namespace veltrane {

namespace {

// At most `limit` bytes and, when not empty, no white space or line break at either end. The L4
// feed's coin rule is the same test for a non-empty text.
bool isCleanText(std::string_view text, std::size_t limit) {
    // Empty text is let through because an empty dex is legal; the coin's own check refuses it
    // separately.
    return text.size() <= limit && (text.empty() || isValidL4Coin(text));
}

} // namespace

MarketKey::MarketKey(NetworkEnvironment environment, Family family, std::string dex, std::int64_t assetID,
                     std::string coin)
    : environment_(environment), family_(family), dex_(std::move(dex)), assetID_(assetID), coin_(std::move(coin)) {
    // The checks read the members, since the dex and coin parameters have already been moved from.
    if (assetID_ < 0) {
        throw MarketDataContractError::invalidMarket();
    }
    if (coin_.empty() || !isCleanText(coin_, 128)) {
        throw MarketDataContractError::invalidMarket();
    }
    if (dex_.size() > 64 || dex_.find(':') != std::string::npos || !isCleanText(dex_, 64)) {
        throw MarketDataContractError::invalidMarket();
    }
    const std::size_t colon = coin_.find(':');
    bool valid = false;
    // A spot key with a dex also lands here and fails on dex_.empty().
    if (family_ == Family::spot || dex_.empty()) {
        valid = dex_.empty() && colon == std::string::npos;
    } else {
        // The dex holds no colon, so the first colon in the coin must end the prefix. With dex
        // "abc", the coin "abc:X" has its colon at 3, the prefix "abc" and 4 < 5, so it passes;
        // "abc:" fails because 4 < 4 is false.
        valid = colon != std::string::npos && std::string_view(coin_).substr(0, colon) == dex_ &&
                colon + 1 < coin_.size();
    }
    if (!valid) {
        throw MarketDataContractError::invalidMarket();
    }
}

MarketKey MarketKey::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a market key");
    const auto environment = json::requireMember(value, "environment").decode<NetworkEnvironment>();
    const auto family = json::requireMember(value, "family").decode<Family>();
    std::string dex = json::requireString(value, "dex");
    const std::int64_t assetID = json::requireInt64(value, "assetID");
    std::string coin = json::requireString(value, "coin");
    return MarketKey(environment, family, std::move(dex), assetID, std::move(coin));
}

JSONValue MarketKey::toJSON() const {
    json::ObjectBuilder b;
    // Qualified because the member toJSON hides the free functions of that name in this scope.
    b.set("environment", veltrane::toJSON(environment_))
        .set("family", veltrane::toJSON(family_))
        .set("dex", dex_)
        .set("assetID", assetID_)
        .set("coin", coin_);
    return b.build();
}

std::string_view rawValue(MarketKey::Family family) noexcept {
    return family == MarketKey::Family::spot ? "spot" : "perp";
}

std::optional<MarketKey::Family> parseMarketKeyFamily(std::string_view text) noexcept {
    if (text == "perp") return MarketKey::Family::perp;
    if (text == "spot") return MarketKey::Family::spot;
    return std::nullopt;
}

JSONValue toJSON(MarketKey::Family family) { return JSONValue(rawValue(family)); }

// The tag argument selects this overload, since functions cannot be overloaded by return type
// alone.
MarketKey::Family fromJSON(const JSONValue& value, std::type_identity<MarketKey::Family>) {
    return marketdata_detail::decodeEnumText(value, "the market family", parseMarketKeyFamily);
}

} // namespace veltrane

std::size_t std::hash<veltrane::MarketKey>::operator()(const veltrane::MarketKey& key) const noexcept {
    std::size_t seed = std::hash<int>{}(static_cast<int>(key.environment()));
    // Each step mixes in the shifted seed, so the result depends on the order of the fields.
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<int>{}(static_cast<int>(key.family())));
    mix(std::hash<std::string>{}(key.dex()));
    mix(std::hash<std::int64_t>{}(key.assetID()));
    mix(std::hash<std::string>{}(key.coin()));
    return seed;
}

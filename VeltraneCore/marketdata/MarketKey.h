#pragma once

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace veltrane {

// The identity of one market on one network. Only valid keys exist: the constructor and the JSON
// reader apply the same rules and throw MarketDataContractError invalidMarket otherwise. Stages
// downstream never check a key again; they compare keys.
class MarketKey {
public:
    enum class Family { perp, spot };

    // Rules, tested in this order: assetID >= 0; coin of 1 to 128 UTF-8 bytes without leading or
    // trailing white space or line break; dex of at most 64 bytes, without ":" and without surrounding
    // white space; a spot key has an empty dex and a coin without ":"; a perp key with an empty dex has
    // a coin without ":"; a perp key with a dex has the coin "<dex>:<name>" (exact case, name not
    // empty, further colons allowed). Nothing is trimmed or case-mapped.
    MarketKey(NetworkEnvironment environment, Family family, std::string dex, std::int64_t assetID, std::string coin);

    NetworkEnvironment environment() const noexcept { return environment_; }
    Family family() const noexcept { return family_; }
    const std::string& dex() const noexcept { return dex_; }
    std::int64_t assetID() const noexcept { return assetID_; }
    const std::string& coin() const noexcept { return coin_; }

    // Keys "environment", "family", "dex", "assetID", "coin", all required. A key that reads but
    // breaks a rule fails with MarketDataContractError invalidMarket, not with a JSONError.
    static MarketKey fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const MarketKey&) const = default;

private:
    NetworkEnvironment environment_;
    Family family_;
    std::string dex_;
    std::int64_t assetID_;
    std::string coin_;
};

// "perp" or "spot".
std::string_view rawValue(MarketKey::Family family) noexcept;
std::optional<MarketKey::Family> parseMarketKeyFamily(std::string_view text) noexcept;
JSONValue toJSON(MarketKey::Family family);
MarketKey::Family fromJSON(const JSONValue& value, std::type_identity<MarketKey::Family>);

} // namespace veltrane

template <>
struct std::hash<veltrane::MarketKey> {
    std::size_t operator()(const veltrane::MarketKey& key) const noexcept;
};

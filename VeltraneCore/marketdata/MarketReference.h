#pragma once

// The portable identity of one market on one network, as a dragged market row carries it. A drop is
// resolved against the catalog of the moment: a reference made on another network, for a market whose
// asset number, kind or token indexes have changed since, or in a format this build does not know,
// resolves to nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

struct MarketReference {
    // The format this build writes and the only one it resolves.
    static constexpr std::int64_t currentVersion = 1;

    std::int64_t version = currentVersion;
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::string coin;
    std::int64_t assetID = 0;
    Market::Kind kind = Market::Kind::perp;
    std::optional<std::int64_t> baseTokenIndex;
    std::optional<std::int64_t> quoteTokenIndex;

    bool operator==(const MarketReference&) const = default;

    // The current version's reference to `market` on `environment`.
    static MarketReference of(const Market& market, NetworkEnvironment environment);

    // Whether this reference names `market` on `environment`: the current version, the same network,
    // and the same coin, asset number, kind and token indexes (an absent index equals only an absent one).
    bool matches(const Market& market, NetworkEnvironment environment) const;

    // The catalog's markets for the references, in reference order, each coin once. All or nothing: an
    // empty list, a coin that names no market or more than one, or a reference that does not match its
    // market gives no result.
    // The JSON object, keys in the order "version", "environment", "coin", "assetID", "kind",
    // "baseTokenIndex", "quoteTokenIndex"; an absent index is left out.
    std::string toJSONText() const;
    // Reads the keys in any order and ignores others. "version" and "assetID" must be integers, "coin"
    // a text, "environment" and "kind" one of their raw texts; the indexes may be absent, null or
    // integers. Any version reads. Throws JSONError otherwise.
    static MarketReference fromJSON(const JSONValue& value);

    static std::optional<std::vector<Market>> resolve(std::span<const MarketReference> references,
                                                      std::span<const Market> catalog, NetworkEnvironment environment);
};

} // namespace veltrane

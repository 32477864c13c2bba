#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "VeltraneCore/venue/AssetContext.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

// The venue's own perpetual and spot markets with their asset contexts, as the catalog parser gives them.
struct MarketCatalog {
    std::vector<Market> markets;
    std::unordered_map<std::string, AssetContext> contexts;
};

// Every market of the catalog: the venue's perpetuals and spot pairs, then the builder-deployed (DXM-3)
// markets. DXM-3 markets have no context here; `warning` says why they are missing or stale.
struct MarketCatalogSnapshot {
    std::vector<Market> markets;
    std::unordered_map<std::string, AssetContext> contexts;
    std::optional<std::string> warning;
};

// The raw directory of builder-deployed perpetual dexes: the replies to "perpDexs" and "allPerpMetas",
// and when both had arrived (wall clock, ms since 1970).
struct DXM3Metadata {
    JSONValue dexs;
    JSONValue metas;
    std::int64_t receivedAt = 0;
};

// The directory cache's answer: metadata when any is at hand, and a warning when a fetch failed.
struct DXM3MetadataResult {
    std::optional<DXM3Metadata> metadata;
    std::optional<std::string> warning;
};

} // namespace veltrane

#pragma once

#include "VeltraneCore/marketdata/BookGrouping.h"
#include "VeltraneCore/marketdata/MarketKey.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace veltrane {

// The kinds of book source. The case names are the texts.
enum class MarketDataSourceID {
    publicL2,         // the venue's public price-level snapshots
    publicFastL2,     // the same, at most 5 levels per side
    webIncrementalL2, // the venue's incremental price-level book (snapshots and deltas)
    nodeL4,           // individual-order blocks from a node
    providerL4,       // individual-order blocks from the provider (wire name "quicknodeL4")
};

std::string_view rawValue(MarketDataSourceID id) noexcept;
std::optional<MarketDataSourceID> parseMarketDataSourceID(std::string_view text) noexcept;
JSONValue toJSON(MarketDataSourceID id);
MarketDataSourceID fromJSON(const JSONValue& value, std::type_identity<MarketDataSourceID>);

// What a source can deliver; fixed per source kind.
struct SourceCapabilities {
    enum class Granularity { priceLevel, individualOrder };
    enum class Continuity { orderedConnection, blockWatermark, sequence };
    enum class OrderCounts { reported, snapshotOnly, derived };
    enum class QueueOrdering { unavailable, unverified, providerOrdered };

    Granularity granularity = Granularity::priceLevel;
    std::optional<std::int64_t> maximumLevelsPerSide; // absent: unbounded
    Continuity continuity = Continuity::orderedConnection;
    OrderCounts orderCounts = OrderCounts::reported;
    QueueOrdering queueOrdering = QueueOrdering::unavailable;
    bool attributedOrders = false;
    bool historicalReplay = false;

    // The capabilities of a source kind.
    static SourceCapabilities of(MarketDataSourceID id) noexcept;

    // Keys "granularity", "maximumLevelsPerSide" (left out when absent; null reads as absent),
    // "continuity", "orderCounts", "queueOrdering", "attributedOrders", "historicalReplay".
    static SourceCapabilities fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const SourceCapabilities&) const = default;
};

std::string_view rawValue(SourceCapabilities::Granularity value) noexcept;
std::string_view rawValue(SourceCapabilities::Continuity value) noexcept;
std::string_view rawValue(SourceCapabilities::OrderCounts value) noexcept;
std::string_view rawValue(SourceCapabilities::QueueOrdering value) noexcept;
JSONValue toJSON(SourceCapabilities::Granularity value);
JSONValue toJSON(SourceCapabilities::Continuity value);
JSONValue toJSON(SourceCapabilities::OrderCounts value);
JSONValue toJSON(SourceCapabilities::QueueOrdering value);
SourceCapabilities::Granularity fromJSON(const JSONValue& value, std::type_identity<SourceCapabilities::Granularity>);
SourceCapabilities::Continuity fromJSON(const JSONValue& value, std::type_identity<SourceCapabilities::Continuity>);
SourceCapabilities::OrderCounts fromJSON(const JSONValue& value, std::type_identity<SourceCapabilities::OrderCounts>);
SourceCapabilities::QueueOrdering fromJSON(const JSONValue& value,
                                           std::type_identity<SourceCapabilities::QueueOrdering>);

// One concrete source: its kind, its network and, for a provider source, the provider profile whose
// endpoint and token it uses. Two profiles on one network are two sources.
struct MarketDataSourceDescriptor {
    MarketDataSourceID id = MarketDataSourceID::publicL2;
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::optional<boost::uuids::uuid> profileID;

    // Depends on `id` alone.
    SourceCapabilities capabilities() const noexcept { return SourceCapabilities::of(id); }

    // Keys "id", "environment", "profileID" (upper-case 36-character text; left out when absent, null
    // reads as absent). Nothing is checked beyond the JSON types.
    static MarketDataSourceDescriptor fromJSON(const JSONValue& value);
    JSONValue toJSON() const;

    bool operator==(const MarketDataSourceDescriptor&) const = default;
};

// What one book stream asks for. Compared only; no JSON form and no hash.
struct MarketDataSubscription {
    MarketKey market;
    BookGrouping grouping = BookGrouping::full;
    MarketDataSourceDescriptor source;

    bool operator==(const MarketDataSubscription&) const = default;
};

// The UUID reading and writing of the market-data forms: the upper-case 36-character text; reading
// accepts hex digits of either case and fails with JSONError otherwise.
JSONValue uuidJSON(const boost::uuids::uuid& id);
boost::uuids::uuid uuidFromJSON(const JSONValue& value, std::string_view what);

} // namespace veltrane

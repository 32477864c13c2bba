/*
 * Gives the source kinds and their capabilities a text and JSON form and fixes what each kind can
 * deliver. Writing goes through the rawValue overloads, and reading searches a table of cases for
 * the one whose rawValue equals the text, so both directions share one spelling. The struct
 * readers and writers are built from these enum conversions and the UUID helpers. Only the types
 * and the required members are checked on reading; whether the capabilities fit a source kind is
 * not.
 */
#include "VeltraneCore/marketdata/MarketDataSource.h"

#include "VeltraneCore/marketdata/EnumJSON.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/support/JSONFields.h"

#include <array>

namespace veltrane {

namespace {

using Capabilities = SourceCapabilities;

// Compares each case's rawValue with the text, exactly and case-sensitively. The overload of
// rawValue is chosen by E, so one template serves all five enums.
template <class E, std::size_t N>
std::optional<E> parseByName(std::string_view text, const std::array<E, N>& cases) {
    for (const E value : cases) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

// These tables must list every case of their enum: a case left out would still be written by
// rawValue but could not be read back.
constexpr std::array kSourceIDs = {MarketDataSourceID::publicL2, MarketDataSourceID::publicFastL2,
                                   MarketDataSourceID::webIncrementalL2, MarketDataSourceID::nodeL4,
                                   MarketDataSourceID::providerL4};
constexpr std::array kGranularities = {Capabilities::Granularity::priceLevel, Capabilities::Granularity::individualOrder};
constexpr std::array kContinuities = {Capabilities::Continuity::orderedConnection,
                                      Capabilities::Continuity::blockWatermark, Capabilities::Continuity::sequence};
constexpr std::array kOrderCounts = {Capabilities::OrderCounts::reported, Capabilities::OrderCounts::snapshotOnly,
                                     Capabilities::OrderCounts::derived};
constexpr std::array kQueueOrderings = {Capabilities::QueueOrdering::unavailable,
                                        Capabilities::QueueOrdering::unverified,
                                        Capabilities::QueueOrdering::providerOrdered};

} // namespace

std::string_view rawValue(MarketDataSourceID id) noexcept {
    switch (id) {
    case MarketDataSourceID::publicL2: return "publicL2";
    case MarketDataSourceID::publicFastL2: return "publicFastL2";
    case MarketDataSourceID::webIncrementalL2: return "webIncrementalL2";
    case MarketDataSourceID::nodeL4: return "nodeL4";
    // The one text that differs from its case name. Stored or sent JSON carries this spelling, so
    // renaming the case must not change it.
    case MarketDataSourceID::providerL4: return "quicknodeL4";
    }
    // The fallbacks after these switches serve only values outside the enum; being noexcept, the
    // functions return a valid text instead of throwing.
    return "publicL2";
}

std::optional<MarketDataSourceID> parseMarketDataSourceID(std::string_view text) noexcept {
    return parseByName(text, kSourceIDs);
}

JSONValue toJSON(MarketDataSourceID id) { return JSONValue(rawValue(id)); }

MarketDataSourceID fromJSON(const JSONValue& value, std::type_identity<MarketDataSourceID>) {
    // The second argument only names the value being decoded; the parser passed last decides which
    // texts are accepted.
    return marketdata_detail::decodeEnumText(value, "the source identifier", parseMarketDataSourceID);
}

std::string_view rawValue(Capabilities::Granularity value) noexcept {
    // Every value other than priceLevel writes as individualOrder, so a third case would need a
    // branch of its own.
    return value == Capabilities::Granularity::priceLevel ? "priceLevel" : "individualOrder";
}

std::string_view rawValue(Capabilities::Continuity value) noexcept {
    switch (value) {
    case Capabilities::Continuity::orderedConnection: return "orderedConnection";
    case Capabilities::Continuity::blockWatermark: return "blockWatermark";
    case Capabilities::Continuity::sequence: return "sequence";
    }
    return "orderedConnection";
}

std::string_view rawValue(Capabilities::OrderCounts value) noexcept {
    switch (value) {
    case Capabilities::OrderCounts::reported: return "reported";
    case Capabilities::OrderCounts::snapshotOnly: return "snapshotOnly";
    case Capabilities::OrderCounts::derived: return "derived";
    }
    return "reported";
}

std::string_view rawValue(Capabilities::QueueOrdering value) noexcept {
    switch (value) {
    case Capabilities::QueueOrdering::unavailable: return "unavailable";
    case Capabilities::QueueOrdering::unverified: return "unverified";
    case Capabilities::QueueOrdering::providerOrdered: return "providerOrdered";
    }
    return "unavailable";
}

JSONValue toJSON(Capabilities::Granularity value) { return JSONValue(rawValue(value)); }
JSONValue toJSON(Capabilities::Continuity value) { return JSONValue(rawValue(value)); }
JSONValue toJSON(Capabilities::OrderCounts value) { return JSONValue(rawValue(value)); }
JSONValue toJSON(Capabilities::QueueOrdering value) { return JSONValue(rawValue(value)); }

Capabilities::Granularity fromJSON(const JSONValue& value, std::type_identity<Capabilities::Granularity>) {
    // parseByName is a template and its table is an argument, so a lambda binds the two into the
    // one-argument parser that decodeEnumText takes.
    return marketdata_detail::decodeEnumText(value, "the granularity",
                                             [](std::string_view t) { return parseByName(t, kGranularities); });
}
Capabilities::Continuity fromJSON(const JSONValue& value, std::type_identity<Capabilities::Continuity>) {
    return marketdata_detail::decodeEnumText(value, "the continuity",
                                             [](std::string_view t) { return parseByName(t, kContinuities); });
}
Capabilities::OrderCounts fromJSON(const JSONValue& value, std::type_identity<Capabilities::OrderCounts>) {
    return marketdata_detail::decodeEnumText(value, "the order counts",
                                             [](std::string_view t) { return parseByName(t, kOrderCounts); });
}
Capabilities::QueueOrdering fromJSON(const JSONValue& value, std::type_identity<Capabilities::QueueOrdering>) {
    return marketdata_detail::decodeEnumText(value, "the queue ordering",
                                             [](std::string_view t) { return parseByName(t, kQueueOrderings); });
}

// Starts from the member defaults, which describe a price-level source on an ordered connection
// with reported counts, and sets only what differs for the kind.
SourceCapabilities SourceCapabilities::of(MarketDataSourceID id) noexcept {
    SourceCapabilities c;
    switch (id) {
    case MarketDataSourceID::publicL2:
    case MarketDataSourceID::publicFastL2:
        // The two public kinds share all other defaults: 20 levels per side for publicL2, 5 for
        // publicFastL2.
        c.maximumLevelsPerSide = id == MarketDataSourceID::publicL2 ? 20 : 5;
        break;
    case MarketDataSourceID::webIncrementalL2:
        c.maximumLevelsPerSide = 20;
        c.orderCounts = OrderCounts::snapshotOnly;
        break;
    case MarketDataSourceID::nodeL4:
    // maximumLevelsPerSide stays absent for both individual-order kinds. The adapter's book check
    // relies on a limit being present and refuses a book for a source without one.
    case MarketDataSourceID::providerL4:
        c.granularity = Granularity::individualOrder;
        c.continuity = Continuity::blockWatermark;
        c.orderCounts = OrderCounts::derived;
        c.queueOrdering = QueueOrdering::unverified;
        c.attributedOrders = true;
        break;
    }
    return c;
}

SourceCapabilities SourceCapabilities::fromJSON(const JSONValue& value) {
    json::requireObject(value, "source capabilities");
    SourceCapabilities c;
    c.granularity = json::requireMember(value, "granularity").decode<Granularity>();
    // The only member that may be missing; all others are required, so a default from the struct
    // never stands in for an absent key.
    c.maximumLevelsPerSide = json::optionalInt64(value, "maximumLevelsPerSide");
    c.continuity = json::requireMember(value, "continuity").decode<Continuity>();
    c.orderCounts = json::requireMember(value, "orderCounts").decode<OrderCounts>();
    c.queueOrdering = json::requireMember(value, "queueOrdering").decode<QueueOrdering>();
    c.attributedOrders = json::requireBool(value, "attributedOrders");
    c.historicalReplay = json::requireBool(value, "historicalReplay");
    return c;
}

JSONValue SourceCapabilities::toJSON() const {
    json::ObjectBuilder b;
    // The qualification is needed because the member toJSON hides the free functions of that name
    // inside this scope.
    b.set("granularity", veltrane::toJSON(granularity))
        .setOptional("maximumLevelsPerSide", maximumLevelsPerSide)
        .set("continuity", veltrane::toJSON(continuity))
        .set("orderCounts", veltrane::toJSON(orderCounts))
        .set("queueOrdering", veltrane::toJSON(queueOrdering))
        .set("attributedOrders", attributedOrders)
        .set("historicalReplay", historicalReplay);
    return b.build();
}

JSONValue uuidJSON(const boost::uuids::uuid& id) { return JSONValue(uuidText(id)); }

// Separates two failures: a value that is not text is a type mismatch, while text that does not
// parse is corrupted data. The argument what only names the field in the error.
boost::uuids::uuid uuidFromJSON(const JSONValue& value, std::string_view what) {
    const auto text = value.string();
    if (!text) {
        throw JSONError::typeMismatch(std::string("a UUID string for ") + std::string(what), value);
    }
    const auto id = parseUUIDText(*text);
    if (!id) {
        throw JSONError::dataCorrupted("The " + std::string(what) + " is not a UUID");
    }
    return *id;
}

MarketDataSourceDescriptor MarketDataSourceDescriptor::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a source descriptor");
    MarketDataSourceDescriptor d;
    d.id = json::requireMember(value, "id").decode<MarketDataSourceID>();
    d.environment = json::requireMember(value, "environment").decode<NetworkEnvironment>();
    // A missing key and an explicit null both leave profileID empty; any other value must be a
    // UUID or the whole descriptor is refused.
    if (const JSONValue& profile = value["profileID"]; !profile.isNull()) {
        d.profileID = uuidFromJSON(profile, "profile identifier");
    }
    return d;
}

JSONValue MarketDataSourceDescriptor::toJSON() const {
    json::ObjectBuilder b;
    b.set("id", veltrane::toJSON(id)).set("environment", veltrane::toJSON(environment));
    // Left out rather than written as null when empty, so a descriptor without a profile has two
    // keys.
    if (profileID) {
        b.set("profileID", uuidJSON(*profileID));
    }
    return b.build();
}

} // namespace veltrane

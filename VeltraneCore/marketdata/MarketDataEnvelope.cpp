/*
 * Reads, checks and writes the envelopes that carry market messages. JSON is read part by part,
 * with the cursor inside the stamp, and the envelope constructor then checks that market, source,
 * stamp and payload agree. Since the value rules sit in the constructors, an envelope built in
 * code passes the same checks as one read from JSON. Malformed members found here raise JSONError,
 * while broken envelope rules raise MarketDataContractError. Writing uses the same member names as
 * reading, so the two sides must change together.
 */
#include "VeltraneCore/marketdata/MarketDataEnvelope.h"

#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/support/JSONFields.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

namespace veltrane {

// Accepts a non-negative JSON integer or a text made of decimal digits alone. A sign, a space, a
// decimal point or an empty text gives no value, as does a floating-point number; leading zeros
// pass, so "007" reads as 7.
std::optional<std::uint64_t> MarketDataWireInteger::unsigned_(const JSONValue& value) noexcept {
    switch (value.kind()) {
    case JSONValue::Kind::integer: {
        const auto integer = value.int64();
        if (!integer || *integer < 0) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(*integer);
    }
    case JSONValue::Kind::string: {
        const std::string_view text = *value.string();
        if (text.empty()) {
            return std::nullopt;
        }
        std::uint64_t result = 0;
        constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
        for (const char c : text) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // Tests for overflow before multiplying, since unsigned arithmetic would wrap
            // silently. At the limit 18446744073709551615, the prefix 1844674407370955161 may
            // still take a 5, but with a 6 the bound drops to 1844674407370955160 and the text is
            // refused.
            if (result > (max - digit) / 10) {
                return std::nullopt;
            }
            result = result * 10 + digit;
        }
        return result;
    }
    default:
        return std::nullopt;
    }
}

namespace {

// A JSON integer of 0 or more; a floating-point number (even a whole one) or a text is refused.
std::optional<std::uint64_t> optionalUnsigned(const JSONValue& object, std::string_view key) {
    const JSONValue& member = object[key];
    // Null means the counter is not given, which is different from 0; a value of the wrong type
    // throws instead of passing as not given.
    if (member.isNull()) {
        return std::nullopt;
    }
    const auto integer = member.kind() == JSONValue::Kind::integer ? member.int64() : std::nullopt;
    if (!integer) {
        throw JSONError::typeMismatch("an integer for \"" + std::string(key) + "\"", member);
    }
    if (*integer < 0) {
        throw JSONError::dataCorrupted("\"" + std::string(key) + "\" must not be negative");
    }
    return static_cast<std::uint64_t>(*integer);
}

// The exact JSON integer of an unsigned value; a value beyond the signed range would be rounded by
// a floating-point number, so it is refused rather than written wrongly.
JSONValue unsignedJSON(std::uint64_t value) {
    // 9223372036854775807 is still written; one more throws. The check also keeps the cast below
    // from changing the value.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw JSONError::unwritable("an unsigned integer beyond the signed 64-bit range");
    }
    return JSONValue(static_cast<std::int64_t>(value));
}

} // namespace

// Both counters are optional, so an empty object gives a cursor with neither.
MarketDataCursor MarketDataCursor::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a market-data cursor");
    return MarketDataCursor{optionalUnsigned(value, "blockHeight"), optionalUnsigned(value, "sequence")};
}

JSONValue MarketDataCursor::toJSON() const {
    json::ObjectBuilder b;
    // An unset counter is left out, not written as 0, so reading it back keeps it unset.
    if (blockHeight) b.set("blockHeight", unsignedJSON(*blockHeight));
    if (sequence) b.set("sequence", unsignedJSON(*sequence));
    return b.build();
}

MarketDataStamp::MarketDataStamp(std::int64_t exchangeMilliseconds, double receiptUptime,
                                 boost::uuids::uuid connectionID, std::uint64_t receiptOrdinal,
                                 std::optional<MarketDataCursor> cursor)
    : exchangeMilliseconds_(exchangeMilliseconds), receiptUptime_(receiptUptime), connectionID_(connectionID),
      receiptOrdinal_(receiptOrdinal), cursor_(std::move(cursor)) {
    // The finite test is needed beside the sign test, because NaN compares false with 0 and would
    // slip through. Time 0 and uptime 0 are allowed, but ordinals start at 1.
    if (exchangeMilliseconds_ < 0 || !std::isfinite(receiptUptime_) || receiptUptime_ < 0 || receiptOrdinal_ < 1) {
        throw MarketDataContractError::invalidEnvelope();
    }
}

MarketDataStamp MarketDataStamp::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a market-data stamp");
    const std::int64_t exchangeMilliseconds = json::requireInt64(value, "exchangeMilliseconds");
    const JSONValue& uptime = json::requireMember(value, "receiptUptime");
    // A whole uptime such as 12 may arrive as a JSON integer, so both numeric kinds are taken. The
    // check must precede the dereference below.
    if (uptime.kind() != JSONValue::Kind::number && uptime.kind() != JSONValue::Kind::integer) {
        throw JSONError::typeMismatch("a number for \"receiptUptime\"", uptime);
    }
    const double receiptUptime = *uptime.double_();
    const boost::uuids::uuid connectionID = uuidFromJSON(json::requireMember(value, "connectionID"), "connection identifier");
    const JSONValue& ordinalValue = json::requireMember(value, "receiptOrdinal");
    if (ordinalValue.kind() != JSONValue::Kind::integer) {
        throw JSONError::typeMismatch("an integer for \"receiptOrdinal\"", ordinalValue);
    }
    // A negative ordinal is as invalid as 0: the stamp rule refuses it.
    const std::int64_t ordinal = *ordinalValue.int64();
    std::optional<MarketDataCursor> cursor;
    if (const JSONValue& member = value["cursor"]; !member.isNull()) {
        cursor = MarketDataCursor::fromJSON(member);
    }
    // Must come before the cast: -1 would turn into 18446744073709551615 and pass the
    // constructor's test for at least 1.
    if (ordinal < 1) {
        throw MarketDataContractError::invalidEnvelope();
    }
    return MarketDataStamp(exchangeMilliseconds, receiptUptime, connectionID, static_cast<std::uint64_t>(ordinal),
                           std::move(cursor));
}

JSONValue MarketDataStamp::toJSON() const {
    json::ObjectBuilder b;
    b.set("exchangeMilliseconds", exchangeMilliseconds_)
        .set("receiptUptime", receiptUptime_)
        .set("connectionID", uuidJSON(connectionID_))
        .set("receiptOrdinal", unsignedJSON(receiptOrdinal_));
    if (cursor_) {
        b.set("cursor", cursor_->toJSON());
    }
    return b.build();
}

namespace {

// The positions matter: fromJSON switches on the index found here, and toJSON writes the same
// names. Reordering this list alone would decode a payload as the wrong case.
constexpr std::array<std::string_view, 4> kPayloadKeys = {"l2Snapshot", "webL2Delta", "nodeL4Block",
                                                          "quicknodeL4Block"};

// Undoes wrapped: a payload's content sits one level down, under the member "_0".
const JSONValue& carried(const JSONValue& wrapper) {
    json::requireObject(wrapper, "a payload case");
    return json::requireMember(wrapper, "_0");
}

JSONValue wrapped(JSONValue value) {
    json::ObjectBuilder b;
    b.set("_0", std::move(value));
    return b.build();
}

} // namespace

// Finds the payload case by its key. Keys outside the list are ignored, so an object with
// "l2Snapshot" and "note" counts one match, while "l2Snapshot" beside "webL2Delta" counts two and
// is refused.
MarketDataPayload MarketDataPayload::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a market-data payload");
    std::size_t found = 0;
    std::size_t which = 0;
    for (const auto& member : value.object()) {
        for (std::size_t i = 0; i < kPayloadKeys.size(); ++i) {
            if (member.first == kPayloadKeys[i]) {
                ++found;
                which = i;
            }
        }
    }
    if (found != 1) {
        throw JSONError::dataCorrupted("Invalid number of keys found, expected one.");
    }
    const JSONValue& inner = carried(value[kPayloadKeys[which]]);
    switch (which) {
    // Only the snapshot is parsed into a typed book here; the other cases keep their raw JSON,
    // whose fields are checked when an envelope is built around them.
    case 0: return l2Snapshot(OrderBook::fromJSON(inner));
    case 1: return webL2Delta(inner);
    case 2: return nodeL4Block(inner);
    default: return providerL4Block(inner);
    }
}

JSONValue MarketDataPayload::toJSON() const {
    json::ObjectBuilder b;
    std::visit(
        [&b](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            // The last branch takes whatever type is left, so a new payload type would be written
            // under the provider block's key unless it gets a branch of its own.
            if constexpr (std::is_same_v<C, L2Snapshot>) {
                b.set("l2Snapshot", wrapped(c.book.toJSON()));
            } else if constexpr (std::is_same_v<C, WebL2Delta>) {
                b.set("webL2Delta", wrapped(c.delta));
            } else if constexpr (std::is_same_v<C, NodeL4Block>) {
                b.set("nodeL4Block", wrapped(c.block));
            } else {
                b.set("quicknodeL4Block", wrapped(c.block));
            }
        },
        value);
    return b.build();
}

namespace {

bool isPriceLevelSource(MarketDataSourceID id) {
    return id == MarketDataSourceID::publicL2 || id == MarketDataSourceID::publicFastL2 ||
           id == MarketDataSourceID::webIncrementalL2;
}

// The block envelopes' cursor: a block height and no sequence.
std::optional<std::uint64_t> blockHeightOf(const MarketDataStamp& stamp) {
    // A cursor that also has a sequence is refused outright, so a block stamped with height 812
    // and sequence 3 yields no height.
    if (!stamp.cursor() || !stamp.cursor()->blockHeight || stamp.cursor()->sequence) {
        return std::nullopt;
    }
    return stamp.cursor()->blockHeight;
}

// Every element of the array names the market's coin (an empty array passes).
bool everyElementOfCoin(const JSONValue& array, const std::string& coin) {
    // A value that is not an array fails, which makes the member mandatory even when a block has
    // nothing to report.
    if (array.kind() != JSONValue::Kind::array) {
        return false;
    }
    for (const JSONValue& element : array.array()) {
        const auto text = element["coin"].string();
        if (!text || *text != coin) {
            return false;
        }
    }
    return true;
}

// Decides whether the payload agrees with everything stated around it. Each payload type has its
// own branch that returns, and any mismatch gives false, which the constructor turns into one
// invalidEnvelope error without saying which rule failed.
bool payloadFits(const MarketKey& market, const MarketDataSourceDescriptor& source, const MarketDataStamp& stamp,
                 bool resetsState, const MarketDataPayload& payload, BookGrouping grouping) {
    if (const auto* snapshot = std::get_if<MarketDataPayload::L2Snapshot>(&payload.value)) {
        // A snapshot must reset state, and its coin and time must repeat those of the market and
        // stamp. It carries no cursor, and its grouping is not restricted here.
        return resetsState && isPriceLevelSource(source.id) && snapshot->book.coin == market.coin() &&
               snapshot->book.time == stamp.exchangeMilliseconds() && !stamp.cursor();
    }
    if (const auto* delta = std::get_if<MarketDataPayload::WebL2Delta>(&payload.value)) {
        // A delta changes an existing book, so it may not claim to reset state, and only the
        // incremental source may send it.
        if (source.id != MarketDataSourceID::webIncrementalL2 || resetsState || stamp.cursor()) {
            return false;
        }
        const auto coin = delta->delta["c"].string();
        if (!coin || *coin != market.coin()) {
            return false;
        }
        const auto time = delta->delta["t"].int64();
        return time && *time == stamp.exchangeMilliseconds();
    }
    if (const auto* node = std::get_if<MarketDataPayload::NodeL4Block>(&payload.value)) {
        // Node blocks never reset state and are accepted only ungrouped, with the full grouping
        // value.
        if (source.id != MarketDataSourceID::nodeL4 || resetsState || grouping != BookGrouping::full) {
            return false;
        }
        const auto height = blockHeightOf(stamp);
        if (!height) {
            return false;
        }
        // The block number may be an integer or digits in a text: 812 and "812" both match height
        // 812. The stamp's exchange time is not compared with the block in this branch.
        const auto number = MarketDataWireInteger::unsigned_(node->block["block_number"]);
        return number && *number == *height && everyElementOfCoin(node->block["events"], market.coin());
    }
    // The three earlier cases have returned, so std::get finds the provider block here; a payload
    // type added without a branch above would make it throw.
    const auto& block = std::get<MarketDataPayload::ProviderL4Block>(payload.value).block;
    // Unlike node blocks, provider blocks may reset state; the block's own flag decides that
    // further down.
    if (source.id != MarketDataSourceID::providerL4 || grouping != BookGrouping::full) {
        return false;
    }
    const auto height = blockHeightOf(stamp);
    if (!height) {
        return false;
    }
    const auto blockHeight = MarketDataWireInteger::unsigned_(block["height"]);
    if (!blockHeight || *blockHeight != *height) {
        return false;
    }
    const auto time = MarketDataWireInteger::unsigned_(block["time"]);
    // The sign is tested before the cast, so a negative time could not match a huge unsigned one.
    if (!time || stamp.exchangeMilliseconds() < 0 ||
        *time != static_cast<std::uint64_t>(stamp.exchangeMilliseconds())) {
        return false;
    }
    const auto snapshot = block["snapshot"].bool_();
    // The block's snapshot flag must equal resetsState in both directions, and a block without a
    // boolean flag is refused.
    return snapshot && *snapshot == resetsState && everyElementOfCoin(block["diffs"], market.coin());
}

} // namespace

// The checks read the members, not the parameters, because the parameters have been moved from by
// then. Schema comes first, then network, then payload, so an envelope that breaks several rules
// reports the earliest of them.
MarketDataEnvelope::MarketDataEnvelope(MarketKey market, MarketDataSourceDescriptor source, MarketDataStamp stamp,
                                       bool resetsState, MarketDataPayload payload, BookGrouping grouping,
                                       std::int64_t schemaVersion)
    : market_(std::move(market)), source_(std::move(source)), stamp_(std::move(stamp)), grouping_(grouping),
      resetsState_(resetsState), payload_(std::move(payload)) {
    if (schemaVersion != kSchemaVersion) {
        throw MarketDataContractError::unsupportedSchema();
    }
    if (market_.environment() != source_.environment) {
        throw MarketDataContractError::mismatchedSource();
    }
    if (!payloadFits(market_, source_, stamp_, resetsState_, payload_, grouping_)) {
        throw MarketDataContractError::invalidEnvelope();
    }
}

// Reads every member before the constructor judges how they fit together, so a malformed payload
// is reported ahead of an unsupported schema version.
MarketDataEnvelope MarketDataEnvelope::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a market-data envelope");
    MarketKey market = MarketKey::fromJSON(json::requireMember(value, "market"));
    MarketDataSourceDescriptor source = MarketDataSourceDescriptor::fromJSON(json::requireMember(value, "source"));
    MarketDataStamp stamp = MarketDataStamp::fromJSON(json::requireMember(value, "stamp"));
    const bool resetsState = json::requireBool(value, "resetsState");
    MarketDataPayload payload = MarketDataPayload::fromJSON(json::requireMember(value, "payload"));
    const BookGrouping grouping = json::requireMember(value, "grouping").decode<BookGrouping>();
    const std::int64_t schemaVersion = json::requireInt64(value, "schemaVersion");
    return MarketDataEnvelope(std::move(market), std::move(source), std::move(stamp), resetsState, std::move(payload),
                              grouping, schemaVersion);
}

JSONValue MarketDataEnvelope::toJSON() const {
    json::ObjectBuilder b;
    // The version written is the constant, which the constructor has already required of every
    // envelope.
    b.set("schemaVersion", kSchemaVersion)
        .set("market", market_.toJSON())
        .set("source", source_.toJSON())
        .set("stamp", stamp_.toJSON())
        .set("grouping", veltrane::toJSON(grouping_))
        .set("resetsState", resetsState_)
        .set("payload", payload_.toJSON());
    return b.build();
}

} // namespace veltrane

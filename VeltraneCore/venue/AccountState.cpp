/*
 * Converts an account state to and from JSON, and answers position lookups and comparisons on the
 * result. Reading goes from the outer object inwards, with nested objects handed to the fromJSON
 * of their own type, and writing mirrors it. The amounts held directly in the state and its
 * summaries stay texts and are not checked as numbers here.
 */
#include "VeltraneCore/venue/AccountState.h"

#include "VeltraneCore/support/JSONFields.h"

namespace veltrane {

// Only the "position" member of the wrapper is kept, so other members in the input do not come
// back out of toJSON().
AccountState::AssetPosition AccountState::AssetPosition::fromJSON(const JSONValue& value) {
    json::requireObject(value, "an asset position");
    return AssetPosition{Position::fromJSON(json::requireMember(value, "position"))};
}

JSONValue AccountState::AssetPosition::toJSON() const {
    json::ObjectBuilder b;
    b.set("position", position.toJSON());
    return b.build();
}

AccountState::Summary AccountState::Summary::fromJSON(const JSONValue& value) {
    json::requireObject(value, "a margin summary");
    Summary s;
    s.accountValue = json::requireString(value, "accountValue");
    s.totalMarginUsed = json::requireString(value, "totalMarginUsed");
    s.totalNtlPos = json::requireString(value, "totalNtlPos");
    s.totalRawUsd = json::optionalString(value, "totalRawUsd");
    return s;
}

JSONValue AccountState::Summary::toJSON() const {
    json::ObjectBuilder b;
    b.set("accountValue", accountValue)
        .set("totalMarginUsed", totalMarginUsed)
        .set("totalNtlPos", totalNtlPos)
        .setOptional("totalRawUsd", totalRawUsd);
    return b.build();
}

// Linear search with an exact, case-sensitive comparison. The first match is returned as a copy,
// so changing it does not alter the account state.
std::optional<Position> AccountState::position(std::string_view coin) const {
    for (const auto& entry : assetPositions) {
        if (entry.position.coin == coin) return entry.position;
    }
    return std::nullopt;
}

// Lists its fields by hand, unlike the defaulted operator==, so a new field in the struct has to
// be added here too or its changes go unnoticed. Summary amounts compare as texts: "10.0" and
// "10.00" count as different.
bool AccountState::hasSameFinancialState(const AccountState& other) const {
    return assetPositions == other.assetPositions && marginSummary == other.marginSummary &&
           crossMarginSummary == other.crossMarginSummary &&
           crossMaintenanceMarginUsed == other.crossMaintenanceMarginUsed && withdrawable == other.withdrawable;
}

AccountState AccountState::fromJSON(const JSONValue& value) {
    json::requireObject(value, "an account state");
    AccountState state;
    state.assetPositions = json::decodeArray<AssetPosition>(json::requireMember(value, "assetPositions"));
    state.marginSummary = Summary::fromJSON(json::requireMember(value, "marginSummary"));
    const JSONValue& cross = value["crossMarginSummary"];
    // Null leaves the summary unset. Anything else has to pass the same checks as the main margin
    // summary.
    if (!cross.isNull()) {
        state.crossMarginSummary = Summary::fromJSON(cross);
    }
    state.crossMaintenanceMarginUsed = json::optionalString(value, "crossMaintenanceMarginUsed");
    state.withdrawable = json::requireString(value, "withdrawable");
    state.time = json::requireInt64(value, "time");
    return state;
}

JSONValue AccountState::toJSON() const {
    JSONValue::Array positions;
    for (const auto& p : assetPositions) {
        positions.push_back(p.toJSON());
    }
    json::ObjectBuilder b;
    b.set("assetPositions", JSONValue(std::move(positions))).set("marginSummary", marginSummary.toJSON());
    // Without a cross summary the key is left out rather than written as null.
    if (crossMarginSummary) {
        b.set("crossMarginSummary", crossMarginSummary->toJSON());
    }
    b.setOptional("crossMaintenanceMarginUsed", crossMaintenanceMarginUsed)
        .set("withdrawable", withdrawable)
        .set("time", time);
    return b.build();
}

} // namespace veltrane

/*
 * Reads the per-position funding out of a clearinghouse-state reply in one pass over its asset
 * positions. Each element must pass the coin, size and funding checks in turn; failing one skips
 * that element and leaves the others unaffected.
 */
#include "VeltraneCore/design/PositionFunding.h"

#include <optional>
#include <string_view>

#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

namespace veltrane {

namespace {

// Only a JSON string holds a venue decimal; a number or anything else reads as absent.
std::optional<Decimal> decimalText(const JSONValue& value) {
    const std::optional<std::string_view> text = value.string();
    if (!text) return std::nullopt;
    try {
        return ReviewDecimal::parse(*text);
    } catch (const OrderValidationError&) {
        return std::nullopt;
    }
}

} // namespace

std::unordered_map<std::string, Decimal> PositionFunding::sinceOpen(const JSONValue& clearinghouseState) {
    std::unordered_map<std::string, Decimal> funding;
    for (const JSONValue& element : clearinghouseState["assetPositions"].array()) {
        const JSONValue& position = element["position"];
        const std::optional<std::string_view> coin = position["coin"].string();
        if (!coin) continue;
        const std::optional<Decimal> size = decimalText(position["szi"]);
        // A size of zero means there is no open position for the funding to belong to.
        if (!size || size->isZero()) continue;
        const std::optional<Decimal> paid = decimalText(position["cumFunding"]["sinceOpen"]);
        if (!paid) continue;
        // The sign flips from the venue's view to the holder's: "1.5" paid is stored as -1.5, and
        // "-0.4" as 0.4 received.
        funding.insert_or_assign(std::string(*coin), -*paid);
    }
    return funding;
}

} // namespace veltrane

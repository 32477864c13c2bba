/*
 * Gives protection roles, batch modes and batches their text forms and basic checks. Reading text
 * back searches a list of the known values and compares each one's rawValue, so writing and
 * parsing share one spelling. A batch carries its own age and legs, and the checks here throw
 * OrderValidationError instead of returning a status. The builders run validateMarket before they
 * plan a leg, while validateFreshness measures a finished batch against the time the caller passes
 * in.
 */
#include "VeltraneCore/orders/ProtectionBatch.h"

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/UUIDText.h"

#include <array>

namespace veltrane {

namespace {

// A role missing from this list still has a raw text but can't be parsed back, so a new enumerator
// belongs here and in rawValue; kAllModes works the same way.
constexpr std::array<ProtectionRole, 3> kAllRoles{ProtectionRole::entry, ProtectionRole::takeProfit,
                                                  ProtectionRole::stopLoss};
constexpr std::array<ProtectionBatch::Mode, 3> kAllModes{ProtectionBatch::Mode::position, ProtectionBatch::Mode::bracket,
                                                         ProtectionBatch::Mode::modify};

constexpr double kValiditySeconds = 30;

} // namespace

std::string_view rawValue(ProtectionRole role) {
    switch (role) {
    case ProtectionRole::entry: return "Entry";
    case ProtectionRole::takeProfit: return "Take profit";
    case ProtectionRole::stopLoss: return "Stop loss";
    }
    // Reached only by a value outside the enumerators, for example one cast from an integer.
    return {};
}

std::optional<ProtectionRole> parseProtectionRole(std::string_view text) {
    for (const ProtectionRole role : kAllRoles) {
        if (rawValue(role) == text) return role;
    }
    return std::nullopt;
}

JSONValue toJSON(ProtectionRole role) { return JSONValue(rawValue(role)); }

ProtectionRole fromJSON(const JSONValue& value, std::type_identity<ProtectionRole>) {
    const auto text = value.string();
    // The type is tested before the text, so a number or null reports a type mismatch and an
    // unknown word reports corrupted data.
    if (!text) throw JSONError::typeMismatch("a string", value);
    const std::optional<ProtectionRole> role = parseProtectionRole(*text);
    if (!role) throw JSONError::dataCorrupted("Not a known protection role");
    return *role;
}

std::string_view rawValue(ProtectionBatch::Mode mode) {
    switch (mode) {
    case ProtectionBatch::Mode::position: return "Position TP / SL";
    case ProtectionBatch::Mode::bracket: return "Entry with TP / SL";
    case ProtectionBatch::Mode::modify: return "Modify TP / SL";
    }
    return {};
}

std::optional<ProtectionBatch::Mode> parseProtectionBatchMode(std::string_view text) {
    for (const ProtectionBatch::Mode mode : kAllModes) {
        if (rawValue(mode) == text) return mode;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> ProtectionLeg::originalOID() const {
    // The modification guard is what separates a replacing leg from a new one; without it there is
    // no id to give.
    if (!intent.modificationGuard) return std::nullopt;
    return intent.modificationGuard->oid();
}

std::string makeProtectionClientID() {
    std::string digits = asciiLowercased(uuidText(randomUUID()));
    // A UUID is written as 36 characters, 4 of them hyphens; erasing those leaves 32 digits, and
    // the prefix makes 34.
    std::erase(digits, '-');
    return "0x" + digits;
}

const Market& ProtectionBatch::market() const {
    // The builders never make one, but a batch is a plain value: one without legs has no market.
    if (legs.empty()) throw OrderValidationError::invalid("This TP/SL batch has no orders. Prepare a fresh review.");
    return legs.front().intent.market;
}

std::optional<OrderIntent> ProtectionBatch::parent() const {
    for (const ProtectionLeg& leg : legs) {
        if (leg.role == ProtectionRole::entry) return leg.intent;
    }
    return std::nullopt;
}

void ProtectionBatch::validateFreshness(double now) const {
    // With createdAt 100, a now of 129.9 passes, 130 is refused, and 99 is refused because the age
    // is negative.
    const double age = now - createdAt;
    // Written so that an age that is not a number fails too.
    if (!(age >= 0 && age < kValiditySeconds)) {
        throw OrderValidationError::invalid("TP/SL preview expired. Prepare a fresh review.");
    }
}

void ProtectionBatch::validateMarket(std::string_view owner, const Market& market) {
    // An absent margin mode passes; a present one must match one of the two texts exactly.
    const bool supported = Address::isValid(owner) && market.kind == Market::Kind::perp && market.assetID >= 0 &&
                           market.assetID <= 9999 && market.coin.find(':') == std::string::npos &&
                           (!market.marginMode || *market.marginMode == "noCross" ||
                            *market.marginMode == "strictIsolated");
    if (!supported) {
        throw OrderValidationError::invalid("Paired protection supports a connected validator perpetual account.");
    }
}

} // namespace veltrane

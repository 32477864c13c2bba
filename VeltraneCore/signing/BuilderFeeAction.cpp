/*
 * Decides whether an order action carries the builder fee and adds it to a copy, after checking
 * the shape of the whole action. Rates are whole numbers in which 1000 stands for one percent, and
 * they are turned into text by integer arithmetic alone. Malformed actions, rates and approvals
 * end in a BuilderFeeError instead of a guessed default.
 */
#include "VeltraneCore/signing/BuilderFeeAction.h"

#include "VeltraneCore/support/ReviewDecimal.h"

#include <set>

namespace veltrane::BuilderFeeAction {

namespace {

// 100 is 0.1% and 1000 is 1%.
constexpr std::int64_t maximumPerpetualRate = 100;
constexpr std::int64_t maximumApprovedRate = 1000;
// Asset ids from here up to (not including) the builder-deployed range are spot markets.
constexpr std::uint64_t firstSpotAsset = 10'000;
constexpr std::uint64_t firstBuilderDeployedAsset = 100'000;

[[noreturn]] void unsupported() { throw BuilderFeeError::make(BuilderFeeError::Case::unsupportedAction); }

// The entries of a map whose keys are all distinct; unsupportedAction otherwise.
const WireValue::Map& distinctEntries(const WireValue& value) {
    const WireValue::Map* entries = value.mapEntries();
    if (!entries) unsupported();
    std::set<std::string_view> keys;
    // A repeated key would let a lookup see one entry while a receiver of the action reads the
    // other.
    for (const auto& entry : *entries) {
        if (!keys.insert(entry.key).second) unsupported();
    }
    return *entries;
}

// Returns the first match, which is the only one because callers run distinctEntries first.
const WireValue* find(const WireValue::Map& entries, std::string_view key) {
    for (const auto& entry : entries) {
        if (entry.key == key) return &entry.value;
    }
    return nullptr;
}

} // namespace

std::string percentageText(std::int64_t tenthsOfBasisPoint) {
    const bool negative = tenthsOfBasisPoint < 0;
    // Unsigned, so that the most negative value has a magnitude too.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(tenthsOfBasisPoint) : static_cast<std::uint64_t>(tenthsOfBasisPoint);
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / 1000);
    std::uint64_t fraction = magnitude % 1000;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        // Padding to three digits keeps the place value: 25 becomes "025" and gives "0.025%", and
        // 1500 leaves 500, which is cut to "5" and gives "1.5%". The fraction is not zero here, so
        // the trimming stops at a digit.
        digits.insert(0, 3 - digits.size(), '0');
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text + "%";
}

std::string percentage(const BuilderFee& fee) { return percentageText(fee.tenthsOfBasisPoint); }

WireValue wire(const BuilderFee& fee) {
    return WireValue::map({
        {"b", WireValue::string(fee.address)},
        {"f", WireValue::uint(static_cast<std::uint64_t>(fee.tenthsOfBasisPoint))},
    });
}

bool isEligible(std::string_view accountValue, std::string_view abstraction) {
    const Decimal value = ReviewDecimal::parse(accountValue);
    if (abstraction != "default" && abstraction != "disabled") return false;
    return value >= Decimal(100);
}

std::int64_t approvedLimit(const JSONValue& reply) {
    if (reply.kind() == JSONValue::Kind::integer) {
        const std::int64_t limit = *reply.int64();
        if (limit >= 0 && limit <= maximumApprovedRate) return limit;
    }
    throw BuilderFeeError::make(BuilderFeeError::Case::invalidApproval);
}

WireValue appending(const BuilderFee& fee, const WireValue& action) {
    const WireValue::Map& entries = distinctEntries(action);
    const WireValue* type = find(entries, "type");
    if (!type || !type->stringValue() || *type->stringValue() != "order") unsupported();
    if (find(entries, "builder")) unsupported();
    const WireValue* orders = find(entries, "orders");
    if (!orders || !orders->arrayElements() || orders->arrayElements()->empty()) unsupported();

    bool qualifies = false;
    // The loop does not stop at the first qualifying order, so a malformed order later in the list
    // still refuses the action.
    for (const WireValue& order : *orders->arrayElements()) {
        const WireValue::Map& fields = distinctEntries(order);
        const WireValue* asset = find(fields, "a");
        const WireValue* buy = find(fields, "b");
        if (!asset || asset->kind() != WireValue::Kind::uint || !buy || buy->kind() != WireValue::Kind::bool_) {
            unsupported();
        }
        const std::uint64_t id = *asset->uintValue();
        // Ids 0 to 9,999 and those from 100,000 up take the perpetual branch; 10,000 to 99,999 are
        // spot.
        if (id < firstSpotAsset || id >= firstBuilderDeployedAsset) {
            // The venue caps the fee on perpetual orders, so a higher rate cannot be sent at all.
            if (fee.tenthsOfBasisPoint > maximumPerpetualRate) {
                // One such order refuses the whole action, even when the others are spot orders.
                throw BuilderFeeError::make(BuilderFeeError::Case::invalidRate);
            }
            qualifies = true;
        } else if (!*buy->boolValue()) {
            // A spot buy leaves the flag alone, so an action of spot buys only goes back without a
            // fee.
            qualifies = true;
        }
    }
    if (!qualifies) return action;

    // Appending to a copy keeps the existing members in their order and puts the fee last.
    WireValue::Map extended = entries;
    extended.push_back({"builder", wire(fee)});
    return WireValue::map(std::move(extended));
}

} // namespace veltrane::BuilderFeeAction

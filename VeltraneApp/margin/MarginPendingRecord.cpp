#include "margin/MarginPendingRecord.h"

#include <charconv>

#include "support/ASCII.h"
#include "support/Address.h"
#include "support/JSONFields.h"
#include "support/JSONValue.h"
#include "support/ReviewDecimal.h"
#include "support/Unicode.h"

namespace veltrane {

namespace {

// Decimal digits only, within 64 bits.
std::optional<std::uint64_t> nonceOf(std::string_view text) {
    if (text.empty() || text.size() > 20) return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

} // namespace

std::string MarginPendingRecord::storageKey(NetworkEnvironment environment) {
    return "funding.margin.pending." + std::string(rawValue(environment));
}

std::string MarginPendingRecord::encoded() const {
    const JSONValue root(JSONValue::Object{
        {"owner", JSONValue(owner)},
        {"coin", JSONValue(coin)},
        {"network", JSONValue(rawValue(environment))},
        {"direction", JSONValue(adding ? "add" : "remove")},
        {"amount", JSONValue(amount)},
        {"nonce", JSONValue(std::to_string(nonce))},
    });
    return root.write();
}

std::optional<MarginPendingRecord> MarginPendingRecord::read(std::string_view text, NetworkEnvironment environment) {
    if (text.size() >= kMaximumBytes) return std::nullopt;
    MarginPendingRecord record;
    std::string direction;
    std::string nonce;
    try {
        const JSONValue root = JSONValue::parse(text);
        json::requireObject(root, "a margin record");
        record.owner = json::requireString(root, "owner");
        record.coin = json::requireString(root, "coin");
        const auto network = parseNetworkEnvironment(json::requireString(root, "network"));
        if (!network) return std::nullopt;
        record.environment = *network;
        direction = json::requireString(root, "direction");
        record.amount = json::requireString(root, "amount");
        nonce = json::requireString(root, "nonce");
    } catch (const JSONError&) {
        return std::nullopt;
    }
    if (record.environment != environment || !Address::isValid(record.owner)) return std::nullopt;
    record.owner = asciiLowercased(record.owner);
    if (record.coin.empty() || graphemeClusterEnds(record.coin).size() > kMaximumCoinCharacters) return std::nullopt;
    if (direction != "add" && direction != "remove") return std::nullopt;
    record.adding = direction == "add";
    if (!ReviewDecimal::isPlainAmount(record.amount, 6)) return std::nullopt;
    const auto value = nonceOf(nonce);
    if (!value) return std::nullopt;
    record.nonce = *value;
    return record;
}

} // namespace veltrane

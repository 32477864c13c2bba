/*
 * Turns a pending margin adjustment into a small JSON text and back. The network is part of both
 * the storage key and the record, so a text found under the wrong key is refused. read() checks
 * the members one after another and stops at the first that breaks a rule, so a caller gets a
 * complete record or nothing.
 */
#include "VeltraneApp/margin/MarginPendingRecord.h"

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/Unicode.h"

namespace veltrane {

std::string MarginPendingRecord::storageKey(NetworkEnvironment environment) {
    return "funding.margin.pending." + std::string(rawValue(environment));
}

std::string MarginPendingRecord::encoded() const {
    // The nonce is written as text: a JSON number above 2^53 can lose digits in readers that hold
    // numbers as doubles.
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
    if (!PendingOutcomeJournal::withinBound(text)) return std::nullopt;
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
    // Done after validation, so records whose addresses differ only in letter case compare equal.
    record.owner = asciiLowercased(record.owner);
    // Counts grapheme clusters rather than bytes: a letter followed by a combining accent is one
    // character.
    if (record.coin.empty() || graphemeClusterEnds(record.coin).size() > kMaximumCoinCharacters) return std::nullopt;
    if (direction != "add" && direction != "remove") return std::nullopt;
    record.adding = direction == "add";
    // "1.123456" can pass, "1.1234567" cannot. The amount stays text, so no rounding enters.
    if (!ReviewDecimal::isPlainAmount(record.amount, 6)) return std::nullopt;
    const auto value = asciiDecimalDigits(nonce);
    if (!value) return std::nullopt;
    record.nonce = *value;
    return record;
}

} // namespace veltrane

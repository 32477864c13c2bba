/*
 * Turns a pending funding operation into JSON text and back. encoded() writes seven members in
 * every record and four more when they are set; decode() takes a text as a whole or gives none, so
 * a caller never gets a half-read record. Both directions use the same rawValue names, which makes
 * those names part of the stored format.
 */
#include "VeltraneCore/funding/FundingPendingRecord.h"

#include <cmath>
#include <limits>

#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"

namespace veltrane {

namespace {

// The count leaves out the prefix: 40 digits need a text of 42 characters. The prefix must be a
// lower-case "0x", while the digits may be of either case.
bool isHexDigits(std::string_view text, std::size_t count) {
    if (text.size() != count + 2 || text.substr(0, 2) != "0x") return false;
    for (const char c : text.substr(2)) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

std::optional<std::string> requiredString(const JSONValue& object, std::string_view key) {
    const auto text = object[key].string();
    if (!text) return std::nullopt;
    return std::string(*text);
}

// Absent or null: no value (true); a string: its text (true); anything else: unreadable (false).
bool optionalString(const JSONValue& object, std::string_view key, std::optional<std::string>& out) {
    const JSONValue& value = object[key];
    // Leaves the output untouched, so an absent key keeps whatever the caller put there; decode()
    // passes optionals that are still empty.
    if (value.isNull()) return true;
    const auto text = value.string();
    if (!text) return false;
    out = std::string(*text);
    return true;
}

// Takes a nonce from either JSON number kind and, like optionalString, returns true without a
// value for null.
bool optionalNonce(const JSONValue& value, std::optional<std::uint64_t>& out) {
    if (value.isNull()) return true;
    if (value.kind() == JSONValue::Kind::integer) {
        const auto n = value.int64();
        if (!n || *n < 0) return false;
        out = static_cast<std::uint64_t>(*n);
        return true;
    }
    if (value.kind() == JSONValue::Kind::number) {
        // Whole values beyond the signed range arrive as numbers.
        const auto d = value.double_();
        // The upper bound is 2^64 and is itself refused, because casting a double that large to 64
        // bits is undefined. The largest double below it is 2^64 - 2048, which fits. A fraction
        // such as 1.5 fails the floor test.
        if (!d || !std::isfinite(*d) || *d < 0 || std::floor(*d) != *d || *d >= 18446744073709551616.0) return false;
        out = static_cast<std::uint64_t>(*d);
        return true;
    }
    return false;
}

} // namespace

std::string_view rawValue(FundingPendingRecord::Kind kind) noexcept {
    switch (kind) {
    // The stored text differs from the enumerator's name. decode() matches these texts, so
    // changing one makes records already stored under it unreadable.
    case FundingPendingRecord::Kind::retiredDeposit: return "legacyDeposit";
    case FundingPendingRecord::Kind::cctpDeposit: return "cctpDeposit";
    case FundingPendingRecord::Kind::cctpApproval: return "cctpApproval";
    case FundingPendingRecord::Kind::withdraw: return "withdraw";
    case FundingPendingRecord::Kind::send: return "send";
    }
    return {};
}

std::optional<FundingPendingRecord::Kind> parseFundingPendingKind(std::string_view text) noexcept {
    // Searching through rawValue keeps the two directions in step. A new kind must also join this
    // list, or its records would encode but not decode.
    for (const auto kind : {FundingPendingRecord::Kind::retiredDeposit, FundingPendingRecord::Kind::cctpDeposit,
                            FundingPendingRecord::Kind::cctpApproval, FundingPendingRecord::Kind::withdraw,
                            FundingPendingRecord::Kind::send}) {
        if (rawValue(kind) == text) return kind;
    }
    return std::nullopt;
}

bool isPendingOwner(std::string_view text) noexcept { return isHexDigits(text, 40); }
bool isTransactionHash(std::string_view text) noexcept { return isHexDigits(text, 64); }

std::string FundingPendingRecord::storageKey(NetworkEnvironment environment) {
    return "funding.pending." + std::string(rawValue(environment));
}

std::optional<std::string> FundingPendingRecord::encoded() const {
    JSONValue::Object members{
        {"kind", JSONValue(rawValue(kind))},
        {"owner", JSONValue(owner)},
        {"amount", JSONValue(amount)},
        {"environment", JSONValue(rawValue(environment))},
        {"destination", JSONValue(destination)},
        {"source", JSONValue(source)},
        {"token", JSONValue(token)},
    };
    if (nonce) {
        // Written only as an exact JSON integer.
        if (*nonce > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        members.emplace_back("nonce", JSONValue(static_cast<std::int64_t>(*nonce)));
    }
    // Unset optionals get no key at all, and decode() reads a missing key back as unset.
    if (transactionData) members.emplace_back("transactionData", JSONValue(*transactionData));
    if (hash) members.emplace_back("hash", JSONValue(*hash));
    if (sourceNetwork) members.emplace_back("sourceNetwork", JSONValue(rawValue(*sourceNetwork)));
    try {
        return JSONValue(std::move(members)).write();
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

std::optional<FundingPendingRecord> FundingPendingRecord::decode(std::string_view text) {
    // The bound comes first, so an oversized text is refused without being parsed.
    if (!PendingOutcomeJournal::withinBound(text)) return std::nullopt;
    JSONValue root;
    try {
        root = JSONValue::parse(text);
    } catch (const Error&) {
        return std::nullopt;
    }
    if (root.kind() != JSONValue::Kind::object) return std::nullopt;
    FundingPendingRecord record;
    const auto kind = requiredString(root, "kind");
    const auto owner = requiredString(root, "owner");
    const auto amount = requiredString(root, "amount");
    const auto environment = requiredString(root, "environment");
    const auto destination = requiredString(root, "destination");
    const auto source = requiredString(root, "source");
    const auto token = requiredString(root, "token");
    // Tests presence and type alone: an empty string passes, and the form of owner, amount,
    // destination, source and token is not examined here.
    if (!kind || !owner || !amount || !environment || !destination || !source || !token) return std::nullopt;
    const auto parsedKind = parseFundingPendingKind(*kind);
    const auto parsedEnvironment = parseNetworkEnvironment(*environment);
    if (!parsedKind || !parsedEnvironment) return std::nullopt;
    record.kind = *parsedKind;
    record.owner = *owner;
    record.amount = *amount;
    record.environment = *parsedEnvironment;
    record.destination = *destination;
    record.source = *source;
    record.token = *token;
    if (!optionalNonce(root["nonce"], record.nonce)) return std::nullopt;
    if (!optionalString(root, "transactionData", record.transactionData)) return std::nullopt;
    if (!optionalString(root, "hash", record.hash)) return std::nullopt;
    std::optional<std::string> network;
    if (!optionalString(root, "sourceNetwork", network)) return std::nullopt;
    if (network) {
        record.sourceNetwork = parseUSDCSourceNetwork(*network);
        // An unknown network name refuses the whole record. Dropping just the field would make it
        // look like a record that names no network.
        if (!record.sourceNetwork) return std::nullopt;
    }
    return record;
}

} // namespace veltrane

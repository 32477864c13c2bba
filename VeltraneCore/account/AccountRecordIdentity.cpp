/*
 * Builds the text keys under which AccountStream's merges hold one record each, and the order they
 * sort by; insertOrderHistory() repeats that order in its own binary search, so the two must
 * change together.
 */
#include "VeltraneCore/account/AccountRecordIdentity.h"

#include <span>

#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/support/Bytes.h"

namespace veltrane::AccountRecordIdentity {

std::string fundingID(const JSONValue& record) {
    std::string id = std::to_string(record["time"].int64().value_or(0));
    id += ':';
    if (auto coin = record["delta"]["coin"].string()) {
        id += *coin;
    }
    return id;
}

std::string recordID(const JSONValue& record) {
    std::string text;
    try {
        text = record.write();
    } catch (const JSONError&) {
        // Unwritable records (non-finite numbers, broken UTF-8) still need an identity.
        text.clear();
    }
    auto digest = Keccak256::hash(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return hex(digest);
}

// The status is part of the key, so an order opened and filled at one timestamp keeps two history
// records, "42:1000:open" and "42:1000:filled".
std::string orderHistoryID(const JSONValue& record) {
    std::string id = std::to_string(record["order"]["oid"].int64().value_or(0));
    id += ':';
    id += std::to_string(record["statusTimestamp"].int64().value_or(0));
    id += ':';
    if (auto status = record["status"].string()) {
        id += *status;
    }
    return id;
}

bool precedes(std::optional<std::int64_t> timeA, std::string_view idA, std::optional<std::int64_t> timeB,
              std::string_view idB) noexcept {
    const std::int64_t a = timeA.value_or(0);
    const std::int64_t b = timeB.value_or(0);
    if (a != b) {
        return a > b;
    }
    // Equal time and identity give false both ways, as std::sort requires of its comparison.
    return idA < idB;
}

} // namespace veltrane::AccountRecordIdentity

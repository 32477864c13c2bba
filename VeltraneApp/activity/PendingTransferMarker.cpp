/*
 * Turns a transfer marker into the JSON text kept on disk and reads it back. decode rebuilds a
 * marker only when all five fields pass their checks, so a caller gets a whole marker or none. The
 * nonce travels as text in both directions, which is why decode parses its digits itself.
 */
#include "VeltraneApp/activity/PendingTransferMarker.h"

#include <charconv>
#include <exception>

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/PendingOutcomeJournal.h"
#include "VeltraneCore/support/ReviewDecimal.h"

namespace veltrane {

// The network is part of the key, so a mainnet marker and a testnet marker can be kept side by
// side.
std::string PendingTransferMarker::storageKey(NetworkEnvironment environment) {
    return std::string("funding.transfer.pending.") +
           (environment == NetworkEnvironment::mainnet ? "mainnet" : "testnet");
}

std::string PendingTransferMarker::encoded() const {
    // The nonce as digits: a JSON number would lose the low digits of a large one.
    return JSONValue(JSONValue::Object{
                         {"owner", JSONValue(owner)},
                         {"network", JSONValue(environment == NetworkEnvironment::mainnet ? "mainnet" : "testnet")},
                         {"toPerp", JSONValue(toPerp)},
                         {"amount", JSONValue(amount)},
                         {"nonce", JSONValue(std::to_string(nonce))},
                     })
        .write();
}

std::optional<PendingTransferMarker> PendingTransferMarker::decode(std::string_view text) {
    if (!PendingOutcomeJournal::withinBound(text)) return std::nullopt;
    JSONValue value;
    try {
        value = JSONValue::parse(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (value.kind() != JSONValue::Kind::object) return std::nullopt;
    const auto owner = value["owner"].string();
    const auto network = value["network"].string();
    const auto toPerp = value["toPerp"].bool_();
    const auto amount = value["amount"].string();
    const auto nonce = value["nonce"].string();
    // The length limit on the nonce fits the largest 64-bit value, 18446744073709551615, which has
    // 20 digits.
    if (!owner || !Address::isValid(*owner) || !network || (*network != "mainnet" && *network != "testnet") ||
        !toPerp || !amount || !ReviewDecimal::isPlainAmount(*amount, 6) || !nonce || nonce->empty() ||
        nonce->size() > 20) {
        return std::nullopt;
    }
    PendingTransferMarker marker;
    // from_chars stops at the first character that is no digit, so "12a" yields 12 with end short
    // of the text and is refused below. A 20-digit number above the 64-bit range comes back as an
    // error instead of wrapping.
    const auto [end, error] = std::from_chars(nonce->data(), nonce->data() + nonce->size(), marker.nonce);
    if (error != std::errc() || end != nonce->data() + nonce->size()) return std::nullopt;
    // Lower case here lets operator== match markers whose stored addresses differed only in letter
    // case.
    marker.owner = asciiLowercased(*owner);
    marker.environment = *network == "mainnet" ? NetworkEnvironment::mainnet : NetworkEnvironment::testnet;
    marker.toPerp = *toPerp;
    marker.amount = std::string(*amount);
    return marker;
}

} // namespace veltrane

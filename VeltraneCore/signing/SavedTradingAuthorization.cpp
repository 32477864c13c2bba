/*
 * Writes a saved trading session to JSON text, reads it back, and derives the bytes that bind its
 * sealed key to the approval. Writing goes through WireValue to fix the key order, while reading
 * goes through JSONValue and accepts the two outer members in any order. Reading either yields a
 * complete record or throws.
 */
#include "VeltraneCore/signing/SavedTradingAuthorization.h"

#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {

std::string SavedTradingAuthorization::fileText() const {
    const SessionApproval& a = recovery.approval;
    // The writer keeps the order given here; JSONValue would sort the keys.
    const WireValue approval = WireValue::map({
        {"id", WireValue::string(uuidText(a.id))},
        {"owner", WireValue::string(a.owner)},
        {"agentAddress", WireValue::string(a.agentAddress)},
        {"validUntil", WireValue::uint(a.validUntil)},
        {"chainID", WireValue::uint(a.chainID)},
        {"nonce", WireValue::uint(a.nonce)},
        {"environment", WireValue::string(std::string(rawValue(a.environment)))},
        {"createdAt", WireValue::uint(a.createdAt)},
        {"revoking", WireValue::bool_(a.revoking)},
    });
    // The sealed key is binary, so it is stored as base64 text inside a JSON string.
    return WireValue::map({
                              {"recovery", WireValue::map({{"approval", approval},
                                                           {"sealedKey", WireValue::string(base64(recovery.sealedKey))}})},
                              {"verified", WireValue::bool_(verified)},
                          })
        .jsonData();
}

SavedTradingAuthorization SavedTradingAuthorization::fromFileText(std::string_view text) {
    const JSONValue value = JSONValue::parse(text);
    if (value.kind() != JSONValue::Kind::object) throw JSONError::typeMismatch("an object", value);
    const JSONValue* recovery = nullptr;
    const JSONValue* verified = nullptr;
    // Members with other names are passed over. Should a name occur twice in the list, the later
    // one is used.
    for (const auto& member : value.object()) {
        if (member.first == "recovery") recovery = &member.second;
        if (member.first == "verified") verified = &member.second;
    }
    if (recovery == nullptr) throw JSONError::keyNotFound("recovery");
    if (verified == nullptr) throw JSONError::keyNotFound("verified");
    // This tests whether the member is a boolean at all, not whether it is true: a stored false
    // passes and is read below.
    if (!verified->bool_()) throw JSONError::typeMismatch("a boolean", *verified);
    SavedTradingAuthorization saved;
    saved.recovery = TradingSessionRecovery::fromJSON(*recovery);
    saved.verified = *verified->bool_();
    return saved;
}

Bytes TradingSessionBinding::data(const SessionApproval& approval) {
    // Only network, owner, chain id and approval id enter the text, so a changed nonce or expiry
    // leaves the bytes as they were. Changing the prefix, the order or the separators would make
    // keys that are already sealed impossible to open.
    const std::string text = std::string(kPrefix) + std::string(rawValue(approval.environment)) + "/" + approval.owner +
                             "/" + std::to_string(approval.chainID) + "/" + uuidText(approval.id);
    return Bytes(text.begin(), text.end());
}

} // namespace veltrane

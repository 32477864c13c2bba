/*
 * Checks, authenticates and stores the sealed form of a trading session. TradingSession calls
 * authenticationData when sealing and again when opening, so both calls must yield identical
 * bytes. On restore it runs validate first, before any decryption. The JSON pair converts a record
 * to and from its stored form, and reading one back checks its structure but not its expiry or
 * network.
 */
#include "VeltraneCore/signing/TradingSessionRecovery.h"

#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/Address.h"
#include "VeltraneCore/support/Base64.h"

#include <algorithm>
#include <cstring>

namespace veltrane {

namespace {

// Names the application, the kind of record and its version; exactly 31 ASCII characters.
constexpr std::string_view kAuthenticationLabel = "VeltraneXPasskeyTradingSession1";
// The label's length fixes where the zero byte and the JSON begin, so a changed length would shift
// the whole authenticated layout.
static_assert(kAuthenticationLabel.size() == 31);

constexpr std::uint64_t kMaxSessionLength = 15'552'000'000; // 180 days in milliseconds
constexpr std::uint64_t kSignedLimit = 1ULL << 63;

// Upper case is refused because TradingSession compares stored addresses with lower-cased text by
// plain equality.
bool isLowerCaseAddress(const std::string& text) {
    return Address::isValid(text) &&
           std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

} // namespace

// Applies the rules an approval from prepareNow already meets, since a stored record may have been
// altered or outlived. All failures share one message.
void TradingSessionRecovery::validate(NetworkEnvironment environment, std::uint64_t now) const {
    const SessionApproval& a = approval;
    // validUntil > createdAt is tested before the subtraction, which could otherwise wrap. With
    // createdAt 1'000'000 and validUntil 4'600'000, a record passes from 1'000'000 up to
    // 4'599'999; a clock behind createdAt is refused too.
    const bool valid = a.environment == environment && !a.revoking && isLowerCaseAddress(a.owner) &&
                       isLowerCaseAddress(a.agentAddress) &&
                       a.agentAddress != "0x0000000000000000000000000000000000000000" && a.chainID > 0 &&
                       a.chainID < kSignedLimit && a.createdAt <= now && a.nonce == a.createdAt &&
                       a.validUntil > a.createdAt && a.validUntil - a.createdAt <= kMaxSessionLength &&
                       now < a.validUntil && a.validUntil < kSignedLimit && sealedKey.size() == 68;
    if (!valid) {
        throw WalletError::invalid("The remembered wallet is expired or belongs to another network");
    }
}

// Joins label, zero byte, JSON and binding. Renaming, adding or reordering a JSON member changes
// these bytes, and records sealed before the change would no longer open.
Bytes TradingSessionRecovery::authenticationData(const SessionApproval& approval,
                                                 std::span<const std::uint8_t> binding) {
    // The approval's JSON form with members sorted by key, compact; the texts hold no character that
    // JSON escapes differently between writers (addresses, identifier, environment).
    const std::string json = WireValue::map({
                                                {"agentAddress", WireValue::string(approval.agentAddress)},
                                                {"chainID", WireValue::uint(approval.chainID)},
                                                {"createdAt", WireValue::uint(approval.createdAt)},
                                                {"environment", WireValue::string(std::string(rawValue(approval.environment)))},
                                                {"id", WireValue::string(uuidText(approval.id))},
                                                {"nonce", WireValue::uint(approval.nonce)},
                                                {"owner", WireValue::string(approval.owner)},
                                                {"revoking", WireValue::bool_(approval.revoking)},
                                                {"validUntil", WireValue::uint(approval.validUntil)},
                                            })
                                 .jsonData();
    // Sized exactly: 300 bytes of JSON and a 16-byte binding give 31 + 1 + 300 + 16 = 348.
    Bytes out(kAuthenticationLabel.size() + 1 + json.size() + binding.size());
    std::uint8_t* p = out.data();
    std::memcpy(p, kAuthenticationLabel.data(), kAuthenticationLabel.size());
    p += kAuthenticationLabel.size();
    *p++ = 0x00;
    std::memcpy(p, json.data(), json.size());
    p += json.size();
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!binding.empty()) {
        std::memcpy(p, binding.data(), binding.size());
    }
    return out;
}

JSONValue TradingSessionRecovery::toJSON() const {
    return JSONValue(JSONValue::Object{{"approval", approval.toJSON()}, {"sealedKey", JSONValue(base64(sealedKey))}});
}

TradingSessionRecovery TradingSessionRecovery::fromJSON(const JSONValue& value) {
    if (value.kind() != JSONValue::Kind::object) throw JSONError::typeMismatch("an object", value);
    const JSONValue* approval = nullptr;
    const JSONValue* sealed = nullptr;
    // Unknown members are ignored, and if a name is repeated the last one wins.
    for (const auto& m : value.object()) {
        if (m.first == "approval") approval = &m.second;
        if (m.first == "sealedKey") sealed = &m.second;
    }
    if (approval == nullptr) throw JSONError::keyNotFound("approval");
    if (sealed == nullptr) throw JSONError::keyNotFound("sealedKey");
    TradingSessionRecovery record;
    record.approval = SessionApproval::fromJSON(*approval);
    const auto text = sealed->string();
    if (!text) throw JSONError::typeMismatch("a Base64 string", *sealed);
    // Only the encoding is checked here; a wrong length is caught later by validate.
    const auto bytes = bytesFromBase64(*text);
    if (!bytes) throw JSONError::dataCorrupted("The member sealedKey is not Base64 text");
    record.sealedKey = *bytes;
    return record;
}

} // namespace veltrane

#include "signing/TradingSessionRecovery.h"

#include "signing/UUIDText.h"
#include "signing/WalletError.h"
#include "support/Address.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace veltrane {

namespace {

// Names the application, the kind of record and its version; exactly 31 ASCII characters.
constexpr std::string_view kAuthenticationLabel = "VeltraneXPasskeyTradingSession1";
static_assert(kAuthenticationLabel.size() == 31);

constexpr std::uint64_t kMaxSessionLength = 15'552'000'000; // 180 days in milliseconds
constexpr std::uint64_t kSignedLimit = 1ULL << 63;

bool isLowerCaseAddress(const std::string& text) {
    return Address::isValid(text) &&
           std::none_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(std::span<const std::uint8_t> data) {
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < data.size(); i += 3) {
        const std::uint32_t n = (std::uint32_t(data[i]) << 16) | (i + 1 < data.size() ? data[i + 1] << 8 : 0) |
                                (i + 2 < data.size() ? data[i + 2] : 0);
        out += kBase64[(n >> 18) & 63];
        out += kBase64[(n >> 12) & 63];
        out += i + 1 < data.size() ? kBase64[(n >> 6) & 63] : '=';
        out += i + 2 < data.size() ? kBase64[n & 63] : '=';
    }
    return out;
}

// Strict standard Base64 with padding; no whitespace.
std::optional<Bytes> fromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    const auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt; // data after padding
            v[k] = value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (padding < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (padding < 1) out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

} // namespace

void TradingSessionRecovery::validate(NetworkEnvironment environment, std::uint64_t now) const {
    const SessionApproval& a = approval;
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
    Bytes out(kAuthenticationLabel.size() + 1 + json.size() + binding.size());
    std::uint8_t* p = out.data();
    std::memcpy(p, kAuthenticationLabel.data(), kAuthenticationLabel.size());
    p += kAuthenticationLabel.size();
    *p++ = 0x00;
    std::memcpy(p, json.data(), json.size());
    p += json.size();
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
    const auto bytes = fromBase64(*text);
    if (!bytes) throw JSONError::dataCorrupted("The member sealedKey is not Base64 text");
    record.sealedKey = *bytes;
    return record;
}

} // namespace veltrane

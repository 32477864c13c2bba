#pragma once

#include "VeltraneCore/signing/SessionApproval.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace veltrane {

// What the application stores so that a trading session survives a restart: the approval the wallet
// signed and the agent key sealed (AES-256-GCM) under a recovery key kept in the secret store. The
// sealed key is 68 bytes: 12-byte nonce, the ciphertext of the 32 key bytes and the last used nonce
// (8 bytes big-endian), 16-byte tag. Its associated data binds it to the approval and to the binding
// bytes the application chooses (storage place and identity).
struct TradingSessionRecovery {
    SessionApproval approval;
    Bytes sealedKey;

    // Accepts the record for `environment` at `now` (milliseconds since 1970) or throws
    // WalletError::invalid("The remembered wallet is expired or belongs to another network").
    void validate(NetworkEnvironment environment, std::uint64_t now) const;

    // The associated data: a fixed 31-character label, one zero byte, the approval as compact JSON
    // with members sorted by key, then the binding bytes.
    static Bytes authenticationData(const SessionApproval& approval, std::span<const std::uint8_t> binding);

    // {"approval": the approval's JSON form, "sealedKey": Base64 text}. Reading throws JSONError for a
    // missing member, a wrong type or text that is not Base64.
    JSONValue toJSON() const;
    static TradingSessionRecovery fromJSON(const JSONValue& value);

    bool operator==(const TradingSessionRecovery&) const = default;
};

} // namespace veltrane

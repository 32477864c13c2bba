#pragma once

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/signing/WireValue.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrane {

// What is signed for a venue action, and the request body that carries the signature.
namespace SigningPayload {

// Keccak-256 of msgpack(action) ‖ nonce (8 bytes) ‖ 00 — or 01 ‖ vault (20 bytes) — and, when an expiry
// is given, 00 ‖ expiry (8 bytes). Throws APIError::malformed("Invalid vault address") for a vault
// that is not "0x" and 40 hex digits.
EthereumSigning::Word actionHash(const WireValue& action, std::uint64_t nonce,
                                 std::optional<std::string_view> vaultAddress,
                                 std::optional<std::uint64_t> expiresAfter);

// The same hash from the action's MessagePack bytes already written.
EthereumSigning::Word actionHashOfMessagePack(std::span<const std::uint8_t> messagePack, std::uint64_t nonce,
                                              std::optional<std::string_view> vaultAddress,
                                              std::optional<std::uint64_t> expiresAfter);

// The EIP-712 "Agent" document a wallet signs for an action (domain "Exchange", chain 1337; source "a"
// on mainnet, "b" on testnet; connectionId the action hash).
JSONValue typedData(const WireValue& action, std::uint64_t nonce, NetworkEnvironment environment,
                    std::optional<std::string_view> vaultAddress, std::optional<std::uint64_t> expiresAfter);

// The compact JSON body {"action", "nonce", "signature", "expiresAfter"} in that order, no vault.
std::string request(const WireValue& action, const WalletSignature& signature, std::uint64_t nonce,
                    std::uint64_t expiresAfter);

// The same body from the action's compact JSON already written.
std::string requestWithActionJSON(std::string_view actionJSON, const WalletSignature& signature, std::uint64_t nonce,
                                  std::uint64_t expiresAfter);

} // namespace SigningPayload

} // namespace veltrane

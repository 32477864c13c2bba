#pragma once

// The sealed form of every message two WalletConnect parties exchange through the relay (type 0): one
// type byte 0, a 12-byte random nonce, then the ChaCha20-Poly1305 ciphertext with its 16-byte tag under
// the topic's symmetric key, all in padded Base64. Opening never throws on what a peer or the relay
// sent: an envelope that is too large, of another type, malformed or not authentic gives nothing, and
// the caller counts it as dropped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "VeltraneCore/support/JSONValue.h"

namespace veltrane::WalletConnectEnvelope {

// The largest message a party seals or opens (the JSON-RPC text).
inline constexpr std::size_t kMaximumPlaintextBytes = 256 * 1024;
inline constexpr std::size_t kNonceBytes = 12;
inline constexpr std::size_t kTagBytes = 16;

using Nonce = std::array<std::uint8_t, kNonceBytes>;

// Seals `plaintext` under the 32-byte key with a fresh random nonce. Throws WalletConnectKeyError when
// the text is over the limit or the library fails, SecureRandomError when no nonce can be had.
std::string seal(std::span<const std::uint8_t> key, std::string_view plaintext);
// The same with a given nonce (known-answer tests and benchmarks).
std::string seal(std::span<const std::uint8_t> key, std::string_view plaintext, const Nonce& nonce);

// The plaintext of a type-0 envelope sealed under the key; nothing when it does not open.
std::optional<std::string> open(std::span<const std::uint8_t> key, std::string_view envelope);

// The JSON-RPC document inside an envelope: an object, read with the JSON reader's depth bound;
// nothing when the envelope does not open or its text is not a JSON object.
std::optional<JSONValue> openMessage(std::span<const std::uint8_t> key, std::string_view envelope);

} // namespace veltrane::WalletConnectEnvelope

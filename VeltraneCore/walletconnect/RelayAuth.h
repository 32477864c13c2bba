#pragma once

// The client's credential at the WalletConnect relay: a JSON Web Token signed with EdDSA by the
// client's own Ed25519 key, whose issuer is that key as a did:key ("did:key:z" and the Base58 of the
// multicodec prefix 0xed 0x01 and the 32 key bytes). It rides in the relay URL's query, so neither the
// token nor the URL ever reaches a log or an error text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "VeltraneCore/signing/LockedBytes.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/walletconnect/WalletConnectKeys.h"

namespace veltrane::RelayAuth {

// The did:key of an Ed25519 public key.
std::string didKey(std::span<const std::uint8_t, 32> publicKey);
// The Ed25519 public key of a did:key; nothing for any other text.
std::optional<WalletConnectKeys::PublicKey> publicKeyOfDidKey(std::string_view text);

// The token: header {"alg": "EdDSA", "typ": "JWT"}, claims {iss, sub, aud, iat, exp = iat + ttl},
// each part in unpadded Base64URL. Throws WalletConnectKeyError when signing fails.
std::string token(const LockedBytes& seed, std::string_view subject, std::string_view audience,
                  std::int64_t issuedAtSeconds, std::int64_t ttlSeconds);

// What a relay checks of a token: the EdDSA header, a signature by the issuer's key, the audience and
// an expiry after `nowSeconds`. The issuer's did:key when all hold, nothing otherwise. Reads at most
// 4,096 characters.
std::optional<std::string> verify(std::string_view token, std::string_view audience, std::int64_t nowSeconds);

// Unpadded Base64URL.
std::string base64URL(std::span<const std::uint8_t> bytes);
std::optional<Bytes> bytesFromBase64URL(std::string_view text);

} // namespace veltrane::RelayAuth

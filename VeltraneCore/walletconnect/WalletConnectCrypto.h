#pragma once

// The Ethereum primitives the WalletConnect client is handed instead of carrying its own: public-key
// recovery from a signature and Keccak-256, both through the system's signing code.

#include <array>
#include <cstdint>
#include <span>

#include "VeltraneCore/support/Bytes.h"

namespace veltrane {

// A signature as the client passes it: the recovery id (0 or 1) and the two 32-byte scalars.
struct WalletConnectSignature {
    std::uint8_t v = 0;
    Bytes r;
    Bytes s;
};

namespace WalletConnectCrypto {

// The 64-byte public key (X then Y, no prefix byte) that signed the 32-byte digest `message`. Throws
// WalletError::invalid "Invalid WalletConnect signature" when v is not 0 or 1 or a scalar is not 32
// bytes; a message of another length gets the signing code's digest error; the signing code's
// recovery errors pass unchanged.
std::array<std::uint8_t, 64> recoverPubKey(const WalletConnectSignature& signature,
                                           std::span<const std::uint8_t> message);

// Keccak-256 of the bytes.
std::array<std::uint8_t, 32> keccak256(std::span<const std::uint8_t> data);

} // namespace WalletConnectCrypto

} // namespace veltrane

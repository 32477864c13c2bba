#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace veltrane {

// Keccak-256 as Ethereum uses it: the original Keccak padding (first pad byte 0x01), not the SHA3-256
// standard's 0x06, so a library SHA3-256 must not stand in for it.
namespace Keccak256 {

using Digest = std::array<std::uint8_t, 32>;

// The 32-byte digest of any input, the empty input included. Stateless: every call starts afresh.
Digest hash(std::span<const std::uint8_t> data);

} // namespace Keccak256

} // namespace veltrane

#pragma once

// Bech32m (BIP 350) texts: a lower-case human-readable part, "1", data characters of the bech32
// alphabet and a six-character checksum. Only the forms this system reads and writes: lower case,
// 5-bit groups regrouped to bytes most significant bit first.

#include "VeltraneCore/support/Bytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::Bech32 {

inline constexpr std::string_view kAlphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";
inline constexpr std::uint32_t kBech32Constant = 1;
inline constexpr std::uint32_t kBech32mConstant = 0x2bc830a3;

// The value of one data character (its place in the alphabet), or nothing (upper case included).
std::optional<std::uint8_t> value(char c) noexcept;
// BIP 173's checksum function over the expanded human-readable part and the data values.
std::uint32_t polymod(std::string_view humanPart, const std::vector<std::uint8_t>& values);
// Whether data values ending in a checksum verify against `constant`.
bool verifies(std::string_view humanPart, const std::vector<std::uint8_t>& values, std::uint32_t constant);
// 5-bit groups to bytes, most significant bit first; nothing when bits are left over (more than four,
// or non-zero padding).
std::optional<Bytes> groupsToBytes(const std::vector<std::uint8_t>& groups);
// Bytes to the bech32m text with that human-readable part.
std::string encodeBech32m(std::string_view humanPart, const Bytes& bytes);

} // namespace veltrane::Bech32

#pragma once

// Base58 in the Bitcoin alphabet, and Base58Check (the payload followed by the first four bytes of its
// double SHA-256).

#include "VeltraneCore/support/Bytes.h"

#include <string>
#include <string_view>

namespace veltrane::Base58 {

inline constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

// Whether every character is of the alphabet.
bool isAlphabetText(std::string_view text) noexcept;
// The bytes as one big-endian number in base 58, a "1" for every leading zero byte.
std::string encode(const Bytes& bytes);
// The payload with its four-byte double-SHA-256 checksum, encoded.
std::string encodeCheck(const Bytes& payload);

} // namespace veltrane::Base58

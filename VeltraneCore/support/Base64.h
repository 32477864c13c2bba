#pragma once

// Standard Base64 (RFC 4648, section 4: "+" and "/", "=" padding), the one implementation of the system.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "VeltraneCore/support/Bytes.h"

namespace veltrane {

// The padded Base64 text of the bytes; empty input gives empty text.
std::string base64(std::span<const std::uint8_t> bytes);

// Reads strict padded Base64: a multiple of four characters of the standard alphabet, "=" only as
// the last one or two characters. Whitespace, the URL-safe alphabet and missing padding give no value.
// Bits that padding leaves over are ignored, as most encoders' readers do.
std::optional<Bytes> bytesFromBase64(std::string_view text);

} // namespace veltrane

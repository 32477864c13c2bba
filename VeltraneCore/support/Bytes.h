#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

using Bytes = std::vector<std::uint8_t>;

// "0x" followed by two lower-case hexadecimal digits per byte; empty input gives "0x".
std::string hex(std::span<const std::uint8_t> bytes);

// Reads hexadecimal text into bytes: an optional lower-case "0x" prefix, then an even number of
// hexadecimal digits in either case. Anything else gives no value.
std::optional<Bytes> bytesFromHex(std::string_view text);

} // namespace veltrane

#pragma once

#include <cstdint>
#include <span>

namespace veltrane {

// Fills `out` from the operating system's cryptographically secure random source. Returns false when
// the source fails; `out` is then left zeroed.
bool secureRandomBytes(std::span<std::uint8_t> out) noexcept;

} // namespace veltrane

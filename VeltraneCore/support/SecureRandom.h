#pragma once

#include "VeltraneCore/support/Error.h"

#include <cstdint>
#include <span>

namespace veltrane {

// The operating system's secure random source failed; nothing that needed the random bytes happened.
class SecureRandomError final : public Error {
public:
    enum class Case { unavailable };

    SecureRandomError() : Error("The secure random source failed") {}
    Case errorCase() const noexcept { return Case::unavailable; }
};

// Fills `out` from the operating system's cryptographically secure random source. Returns false when
// the source fails; `out` is then left zeroed.
bool secureRandomBytes(std::span<std::uint8_t> out) noexcept;

} // namespace veltrane

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace veltrane {

// 10^0 ... 10^19: every power of ten a 64-bit unsigned integer holds, for code that works on decimal
// coefficients as integers.
inline constexpr std::size_t kLargestPowerOfTen64 = 19;
inline constexpr std::array<std::uint64_t, kLargestPowerOfTen64 + 1> kPowersOfTen64 = [] {
    std::array<std::uint64_t, kLargestPowerOfTen64 + 1> powers{};
    std::uint64_t power = 1;
    for (auto& entry : powers) {
        entry = power;
        power *= 10;
    }
    return powers;
}();

} // namespace veltrane

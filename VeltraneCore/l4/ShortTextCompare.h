#pragma once

#include <cstddef>
#include <string_view>

namespace veltrane {

// Byte by byte: the texts the L4 paths compare (a coin, a price) are a few bytes, and a call of memcmp
// for each costs more than they.
inline bool sameShortText(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

} // namespace veltrane

#pragma once

#include <string_view>

namespace veltrane {

// Account addresses: "0x" followed by 40 hexadecimal digits.
class Address {
public:
    Address() = delete;

    // True when the whole text is the lower-case prefix "0x" and exactly 40 hexadecimal digits in
    // any mixture of letter case. Nothing is trimmed, and no mixed-case checksum is examined.
    static bool isValid(std::string_view text) noexcept;
};

} // namespace veltrane

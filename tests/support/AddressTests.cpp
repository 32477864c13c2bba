/*
 * Tables the accepted address form: a lower-case 0x and exactly 40 hex digits in any letter case.
 */
#include "VeltraneCore/support/Address.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

TEST(Address, IsValidTable) {
    const std::string digits = "0123456789abcdef0123456789abcdef01234567";
    ASSERT_EQ(digits.size(), 40u);
    struct Case {
        std::string text;
        bool valid;
    };
    // Several rejected rows have the right total length of 42, so length alone cannot decide:
    // digits plus ab lacks the prefix, and the last row ends in a NUL byte that counts as a
    // character but is no digit.
    const Case cases[] = {
        {"0x" + digits, true},
        {"0x0123456789ABCDEF0123456789ABCDEF01234567", true},
        {"0x0123456789aBcDeF0123456789AbCdEf01234567", true},
        {"0X" + digits, false},
        {"0x" + digits.substr(1), false},
        {"0x" + digits + "8", false},
        {" 0x" + digits, false},
        {"0x" + digits + " ", false},
        {"0x" + digits + "\n", false},
        {"0x" + digits.substr(1) + "g", false},
        {digits + "ab", false},
        {"", false},
        {"0x", false},
        {std::string("0x") + std::string(39, '0') + std::string(1, '\0'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Address::isValid(c.text), c.valid) << '"' << c.text << '"';
    }
}

} // namespace
} // namespace veltrane

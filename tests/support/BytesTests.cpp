/*
 * Checks hex() and bytesFromHex() against fixed inputs: the exact text written for an empty and a
 * two-byte value, and which spellings the parser accepts or turns down.
 */
#include "VeltraneCore/support/Bytes.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(Bytes, HexWritesPrefixAndLowerCaseDigits) {
    EXPECT_EQ(hex(Bytes{}), "0x");
    EXPECT_EQ(hex(Bytes{0x0a, 0xff}), "0x0aff");
}

TEST(Bytes, HexParsingTable) {
    struct Case {
        std::string_view text;
        std::optional<Bytes> expected;
    };
    // Empty text and a bare "0x" give an engaged optional holding no bytes, which is distinct from
    // nullopt, the answer for malformed input.
    const Case cases[] = {
        {"0x", Bytes{}},
        {"", Bytes{}},
        {"ABCD", Bytes{0xab, 0xcd}},
        {"0xabCD", Bytes{0xab, 0xcd}},
        {"0x0aff", Bytes{0x0a, 0xff}},
        {"0xabc", std::nullopt},
        {"0xzz", std::nullopt},
        {"0XAB", std::nullopt},
        {"0x+a", std::nullopt},
        {"0x a", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytesFromHex(c.text), c.expected) << c.text;
    }
}

} // namespace
} // namespace veltrane

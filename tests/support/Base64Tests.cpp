#include "VeltraneCore/support/Base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace veltrane {
namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The test vectors of RFC 4648, section 10, and both letters beyond the alphanumerics.
TEST(Base64, EncodesAndReadsBackTheStandardVectors) {
    struct Case {
        Bytes bytes;
        std::string_view text;
    };
    const Case cases[] = {
        {bytesOf(""), ""},
        {bytesOf("f"), "Zg=="},
        {bytesOf("fo"), "Zm8="},
        {bytesOf("foo"), "Zm9v"},
        {bytesOf("foob"), "Zm9vYg=="},
        {bytesOf("fooba"), "Zm9vYmE="},
        {bytesOf("foobar"), "Zm9vYmFy"},
        {Bytes{0xFB, 0xFF}, "+/8="},
        {Bytes{0x00, 0x00, 0x00}, "AAAA"},
        {Bytes{0xFF, 0xFF, 0xFF, 0xFF}, "/////w=="},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(base64(c.bytes), c.text);
        EXPECT_EQ(bytesFromBase64(c.text), std::optional<Bytes>(c.bytes)) << c.text;
    }
}

TEST(Base64, RefusesEverythingButStrictPaddedText) {
    using namespace std::string_view_literals;
    const std::string_view texts[] = {
        "Zg",        // padding missing
        "Zg=",       // not a multiple of four
        "Zm9vY",     // not a multiple of four
        "Z===",      // three padding characters
        "====",      // nothing but padding
        "=Zg=",      // padding first
        "Zg=a",      // data after padding
        "Zg==Zm8=",  // padding before the last group
        "Zm9v\n",    // whitespace
        "Zm 9v",     // whitespace inside
        "-_8=",      // the URL-safe alphabet
        "Zm\xC3\xA9",  // not the alphabet
        "Zm\0v"sv,     // a NUL inside
    };
    for (std::string_view text : texts) {
        EXPECT_EQ(bytesFromBase64(text), std::nullopt) << text;
    }
}

// Leftover bits below the padding are ignored, as most readers do ("Zh==" and "Zg==" are both "f").
TEST(Base64, IgnoresBitsThatPaddingLeavesOver) {
    EXPECT_EQ(bytesFromBase64("Zh=="), std::optional<Bytes>(bytesOf("f")));
    EXPECT_EQ(bytesFromBase64("Zm9="), std::optional<Bytes>(bytesOf("fo")));
}

} // namespace
} // namespace veltrane

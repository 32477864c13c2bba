#include "VeltraneCore/support/ASCII.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

// Every byte: only A-Z and a-z change, whatever the C locale says about the others.
TEST(ASCII, CaseMappingTouchesOnlyASCIILetters) {
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        const char lower = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
        const char upper = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : c;
        EXPECT_EQ(asciiLowercased(c), lower) << b;
        EXPECT_EQ(asciiUppercased(c), upper) << b;
    }
}

TEST(ASCII, TextsTable) {
    struct Case {
        std::string text;
        std::string lower;
        std::string upper;
    };
    const Case cases[] = {
        {"", "", ""},
        {"0xAbCdEf09", "0xabcdef09", "0XABCDEF09"},
        {"WebSocket", "websocket", "WEBSOCKET"},
        {"@[`{", "@[`{", "@[`{"},                                 // the neighbours of the letters
        {"\xC3\x84pfel \xC3\xA4", "\xC3\x84pfel \xC3\xA4", "\xC3\x84PFEL \xC3\xA4"},  // UTF-8 bytes stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asciiLowercased(c.text), c.lower) << c.text;
        EXPECT_EQ(asciiUppercased(c.text), c.upper) << c.text;
    }
}

TEST(ASCII, EqualsIgnoringCaseTable) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"websocket", "WebSocket", true},
        {"Upgrade", "UPGRADE", true},
        {"websocket", "websocket ", false},
        {"websocket", "websockets", false},
        {"@", "`", false},          // 0x40 and 0x60 differ by the case bit but are not letters
        {"[", "{", false},
        {"\xC3\xA4", "\xC3\x84", false},  // non-ASCII letters are not folded
        {"inf", "INF", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(asciiEqualsIgnoringCase(c.a, c.b), c.equal) << c.a << " | " << c.b;
        EXPECT_EQ(asciiEqualsIgnoringCase(c.b, c.a), c.equal) << c.b << " | " << c.a;
    }
}

} // namespace
} // namespace veltrane

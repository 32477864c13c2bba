#include "support/Unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace veltrane {
namespace {

TEST(Unicode, CanonicalEquivalenceTable) {
    struct Case {
        std::string a;
        std::string b;
        bool equivalent;
    };
    const Case cases[] = {
        {"", "", true},
        {"BTC", "BTC", true},
        {"BTC", "btc", false},
        {"BTC", "BTC ", false},
        {"caf\u00e9", "cafe\u0301", true},           // precomposed and decomposed
        {"\u00c5", "\u212b", true},                  // Latin A with ring and the angstrom sign
        {"\u1e69", "s\u0323\u0307", true},           // combining marks in canonical order
        {"s\u0323\u0307", "s\u0307\u0323", true},    // and out of order
        {"\ufb01", "fi", false},                     // a compatibility ligature is not canonical
        {"caf\u00e9", "cafe", false},
        {"\u65e5\u672c", "\u65e5\u672c", true},
        {"\u65e5\u672c", "\u65e5\u672a", false},
        {"\xff", "\xfe", false},                     // ill-formed input is compared, not rejected
        {"\xff", "\xff", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canonicallyEquivalent(c.a, c.b), c.equivalent) << c.a << " | " << c.b;
        EXPECT_EQ(canonicallyEquivalent(c.b, c.a), c.equivalent) << c.b << " | " << c.a;
    }
}

TEST(Unicode, NormalizedNFCAndASCII) {
    EXPECT_EQ(normalizedNFC("cafe\u0301"), "caf\u00e9");
    EXPECT_EQ(normalizedNFC("caf\u00e9"), "caf\u00e9");
    EXPECT_EQ(normalizedNFC("plain"), "plain");
    EXPECT_EQ(normalizedNFC(""), "");
    EXPECT_TRUE(isASCII(""));
    EXPECT_TRUE(isASCII("0123456789abcdefXYZ~"));
    EXPECT_FALSE(isASCII("0123456789abcdef\u00e9"));
    EXPECT_FALSE(isASCII("\x80"));
}

} // namespace
} // namespace veltrane

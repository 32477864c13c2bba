#include "support/OutsideText.h"

#include <string>

#include <gtest/gtest.h>

#include "support/Unicode.h"

namespace veltrane {
namespace {

TEST(OutsideText, KeepsShortWellFormedTextAndBoundsTheRest) {
    const std::string euro = "\xE2\x82\xAC";
    const std::string ellipsis = "\xE2\x80\xA6";
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string input;
        std::size_t limit;
        std::string expected;
    };
    const Case cases[] = {
        {"short text unchanged", "Invalid subscription", 512, "Invalid subscription"},
        {"exactly the limit", std::string(10, 'a'), 10, std::string(10, 'a')},
        {"one byte over: cut with an ellipsis", std::string(11, 'a'), 10, std::string(7, 'a') + ellipsis},
        {"never splits a character", "abcde" + euro + "fgh", 10, "abcde" + ellipsis},
        {"ill-formed bytes replaced", "a\xFF" "b", 512, "a" + replacement + "b"},
        {"a cut-off sequence replaced", "ok\xE2\x82", 512, "ok" + replacement + replacement},
        {"replacement that grows past the bound is cut", std::string(4, '\xFF'), 10, replacement + replacement + ellipsis},
        {"a bound too small for the ellipsis", "abcdef", 2, ""},
    };
    for (const Case& c : cases) {
        const std::string bounded = boundedOutsideText(c.input, c.limit);
        EXPECT_EQ(bounded, c.expected) << c.name;
        EXPECT_LE(bounded.size(), c.limit) << c.name;
        EXPECT_TRUE(isValidUTF8(bounded)) << c.name;
    }
    EXPECT_EQ(boundedOutsideText(std::string(5'000, 'x')).size(), kOutsideTextLimit);
}

} // namespace
} // namespace veltrane

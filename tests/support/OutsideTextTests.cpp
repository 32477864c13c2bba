#include "support/OutsideText.h"

#include "support/Unicode.h"

#include <gtest/gtest.h>

namespace veltrane {
namespace {

TEST(OutsideText, KeepsShortPlainTextAsItIs) {
    EXPECT_EQ(OutsideText::message("execution reverted"), "execution reverted");
    EXPECT_EQ(OutsideText::name("Wallet\nName"), "Wallet\nName");
    EXPECT_EQ(OutsideText::message(""), "");
}

TEST(OutsideText, CutsAfterTheLimitInUserPerceivedCharacters) {
    const std::string megabyte(1'000'000, 'x');
    EXPECT_EQ(OutsideText::message(megabyte), std::string(500, 'x') + "\xE2\x80\xA6");
    EXPECT_EQ(OutsideText::name(std::string(81, 'n')), std::string(80, 'n') + "\xE2\x80\xA6");
    EXPECT_EQ(OutsideText::name(std::string(80, 'n')), std::string(80, 'n'));
    // "e" with a combining acute accent is one character and is never split.
    std::string accented;
    for (int i = 0; i < 81; ++i) accented += "e\xCC\x81";
    const auto cut = OutsideText::name(accented);
    EXPECT_EQ(graphemeClusters(cut).size(), 81u);  // 80 characters and the ellipsis
    EXPECT_TRUE(cut.starts_with("e\xCC\x81") && cut.ends_with("e\xCC\x81\xE2\x80\xA6"));
}

TEST(OutsideText, ReplacesIllFormedSequencesAndControlCharacters) {
    EXPECT_EQ(OutsideText::message("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(OutsideText::message("a\xE2\x82"), "a\xEF\xBF\xBD");
    EXPECT_EQ(OutsideText::message(std::string("a\0b\tc\x1B[31m\x7F", 11)), "a b c [31m ");
    EXPECT_EQ(OutsideText::message("x\xC2\x85y"), "x y");  // NEL, a C1 control
    EXPECT_TRUE(isValidUTF8(OutsideText::message(std::string(10'000, '\xC3'))));
}

} // namespace
} // namespace veltrane

/*
 * Table-driven checks of the Unicode helpers: canonical equivalence, NFC and NFKC normalization,
 * the ASCII test, UTF-8 validation and the length of a single UTF-8 sequence. Each table pairs an
 * input with its expected answer, and a loop prints the row's text, reason or offset when a check
 * fails. Ill-formed UTF-8 appears as input too, since the helpers must give a defined answer for
 * it.
 */
#include "VeltraneCore/support/Unicode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

TEST(Unicode, CanonicalEquivalenceTable) {
    struct Case {
        std::string a;
        std::string b;
        bool equivalent;
    };
    // Equivalent texts may differ in bytes and even in length: precomposed "café" takes 5 bytes in
    // UTF-8, the decomposed form 6. For the two marks on "s", canonical order puts U+0323 (below
    // the letter) before U+0307 (above it), so the swapped spelling has to be reordered before
    // comparing.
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
        // Equivalence is symmetric, so each row is checked in both directions.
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
    // The one non-ASCII character follows sixteen ASCII bytes, so a check that stopped early would
    // miss it.
    EXPECT_FALSE(isASCII("0123456789abcdef\u00e9"));
    // 0x80 is the lowest byte value outside ASCII.
    EXPECT_FALSE(isASCII("\x80"));
}

TEST(Unicode, NormalizedNFKCFoldsCompatibilityForms) {
    // NFKC also folds compatibility forms, which NFC leaves alone: the ligature U+FB01 becomes
    // "fi" here, while the canonical table above treats the two as different. The CJK and
    // Arabic-Indic rows guard against folding too much.
    const std::pair<std::string, std::string> cases[] = {
        {"close ETH \uff15\uff10\uff05", "close ETH 50%"},        // full-width digits and percent sign
        {"\uff25\uff34\uff28", "ETH"},                              // full-width letters
        {"4\u00a0200 4\u202f200 4\u3000200", "4 200 4 200 4 200"},    // no-break, narrow and ideographic spaces
        {"\u2460", "1"},                                              // a circled digit
        {"\ufb01", "fi"},                                             // a ligature
        {"cafe\u0301", "caf\u00e9"},                                 // composed as NFC does
        {"\u5e73\u4ed3 \u4e09\u5206\u4e4b\u4e00", "\u5e73\u4ed3 \u4e09\u5206\u4e4b\u4e00"},  // CJK stays
        {"\u0665\u0660", "\u0665\u0660"},                          // other scripts' digits stay
        {"plain", "plain"},
        {"", ""},
        {"\xff", "\xff"},                                            // ill-formed bytes carried over
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(normalizedNFKC(text), expected) << text;
    }
}

TEST(Unicode, UTF8ValidityTable) {
    using namespace std::string_literals;
    struct Case {
        // A std::string rather than a C string, because one row holds a NUL byte: its s suffix
        // keeps both bytes where a plain literal would end at the first.
        std::string text;
        bool valid;
        const char* why;
    };
    // Some literals are split, as in "\xC3" "a", because a hex escape takes every hex digit that
    // follows and would swallow the "a". Overlong rows decode to a value that has a shorter form:
    // E0 9F BF gives 0x7FF, which DF BF writes in two bytes. F4 90 80 80 gives 0x110000, one past
    // the largest code point. The digit rows put a bad byte at index 7 or 8, on either side of the
    // first eight-byte boundary.
    const std::vector<Case> cases{
        {"", true, "empty"},
        {"plain ascii text that is longer than eight bytes", true, "ASCII"},
        {"\x00\x7f"s, true, "the ends of ASCII"},
        {"\xC2\x80", true, "U+0080, the smallest two-byte form"},
        {"\xC3\xA9", true, "U+00E9"},
        {"\xDF\xBF", true, "U+07FF"},
        {"\xE0\xA0\x80", true, "U+0800, the smallest three-byte form"},
        {"\xE4\xB8\xAD\xE6\x96\x87", true, "CJK"},
        {"\xED\x9F\xBF", true, "U+D7FF, just below the surrogates"},
        {"\xEE\x80\x80", true, "U+E000, just above the surrogates"},
        {"\xEF\xBF\xBF", true, "U+FFFF"},
        {"\xF0\x90\x80\x80", true, "U+10000, the smallest four-byte form"},
        {"\xF0\x9F\x98\x80", true, "an emoji"},
        {"\xF4\x8F\xBF\xBF", true, "U+10FFFF, the largest"},
        {"12345678\xC3\xA9" "12345678", true, "after and before eight-byte ASCII runs"},
        {"\x80", false, "a lone continuation byte"},
        {"\xBF", false, "a lone continuation byte"},
        {"\xC0\x80", false, "overlong NUL"},
        {"\xC1\xBF", false, "overlong two-byte form"},
        {"\xE0\x80\x80", false, "overlong three-byte form"},
        {"\xE0\x9F\xBF", false, "overlong U+07FF"},
        {"\xF0\x80\x80\x80", false, "overlong four-byte form"},
        {"\xF0\x8F\xBF\xBF", false, "overlong U+FFFF"},
        {"\xED\xA0\x80", false, "surrogate U+D800"},
        {"\xED\xBF\xBF", false, "surrogate U+DFFF"},
        {"\xED\xA0\xBD\xED\xB8\x80", false, "a surrogate pair written as UTF-8 (CESU-8)"},
        {"\xF4\x90\x80\x80", false, "U+110000"},
        {"\xF5\x80\x80\x80", false, "lead byte F5"},
        {"\xF8\x88\x80\x80\x80", false, "five-byte form"},
        {"\xFE", false, "byte FE"},
        {"\xFF", false, "byte FF"},
        {"\xC3", false, "two-byte form cut off"},
        {"\xE4\xB8", false, "three-byte form cut off"},
        {"\xF0\x9F\x98", false, "four-byte form cut off"},
        {"abc\xF0\x9F\x98", false, "cut off after ASCII"},
        {"\xC3" "a", false, "continuation byte missing"},
        {"\xE4" "a\xAD", false, "continuation byte missing in the middle"},
        {"\xF0\x9F\x98" "a", false, "last continuation byte missing"},
        {"1234567\x80", false, "a bad byte at the end of the first eight"},
        {"12345678\x80", false, "a bad byte just after an eight-byte run"},
        {"12345678\xC3\xA9\xFF" "12345678", false, "a bad byte between runs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isValidUTF8(c.text), c.valid) << c.why;
        // The same bytes viewed as unsigned integers, so that the string and span overloads must
        // agree on each row.
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
        EXPECT_EQ(isValidUTF8(bytes), c.valid) << c.why;
    }
}

TEST(Unicode, UTF8SequenceLengthTable) {
    struct Case {
        std::string_view text;
        // A byte offset, not a character index.
        std::size_t at;
        // Bytes in the sequence that starts at `at`, or 0 when no well-formed one starts there.
        std::size_t length;
    };
    // In "a\xC3\xA9" offset 1 skips the "a" and finds a two-byte sequence. The trailing "z" must
    // not be counted with the four bytes before it. In the last row the text begins with a valid
    // sequence, but the lead byte at offset 2 has nothing after it, so the answer is 0.
    const Case cases[] = {
        {"a\xC3\xA9", 1, 2},      {"\xE4\xB8\xAD", 0, 3},  {"\xF0\x9F\x98\x80z", 0, 4},
        {"\xC3", 0, 0},           {"\xE4\xB8", 0, 0},      {"\xC0\x80", 0, 0},
        {"\xED\xA0\x80", 0, 0},   {"\x80", 0, 0},          {"\xF4\x90\x80\x80", 0, 0},
        {"\xC3\xA9\xC3", 2, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8SequenceLength(c.text, c.at), c.length) << c.at;
    }
}

} // namespace
} // namespace veltrane

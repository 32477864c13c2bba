#include "VeltraneCore/support/OutsideText.h"

#include "VeltraneCore/support/Unicode.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace veltrane {
namespace {

TEST(OutsideText, KeepsShortPlainTextAsItIs) {
    EXPECT_EQ(OutsideText::message("execution reverted"), "execution reverted");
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

TEST(OutsideText, LineBreaksBecomeSpaces) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"Wallet\nName", "Wallet Name"},
        {"line one\r\nline two", "line one  line two"},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a b c"},  // U+2028, U+2029
        {"\n", " "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutsideText::message(c.text), c.shown) << c.text;
        EXPECT_EQ(OutsideText::name(c.text), c.shown) << c.text;
    }
}

TEST(OutsideText, BidirectionalFormattingCharactersAreLeftOutAndLettersKept) {
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        // "txt.exe" shown as "exe.txt" by a right-to-left override.
        {"override", "Invoice\xE2\x80\xAEtxt.exe", "Invoicetxt.exe"},
        {"embeddings and pop", "\xE2\x80\xAA" "a\xE2\x80\xAB" "b\xE2\x80\xAC" "c\xE2\x80\xAD" "d", "abcd"},
        {"isolates", "\xE2\x81\xA6" "1\xE2\x81\xA7" "2\xE2\x81\xA8" "3\xE2\x81\xA9", "123"},
        {"marks", "a\xE2\x80\x8E" "b\xE2\x80\x8F" "c\xD8\x9C" "d", "abcd"},
        // Hebrew and Arabic letters stay, as do neighbours of the removed characters.
        {"right-to-left letters", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE2\x80\xAE\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85"},
        // Neighbouring characters of the same blocks are not formatting characters.
        {"dashes and ellipsis", "a\xE2\x80\x94" "b\xE2\x80\xA6" "c\xE2\x81\xA0" "d",
         "a\xE2\x80\x94" "b\xE2\x80\xA6" "c\xE2\x81\xA0" "d"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutsideText::message(c.text), c.shown) << c.name;
        EXPECT_EQ(OutsideText::name(c.text), c.shown) << c.name;
    }
}

TEST(OutsideText, RepliesLoseTheAddressesAndCredentialsTheyEcho) {
    const std::string token = "eyJhbGciOiJFZERTQSJ9.eyJpc3MiOiJkaWQ6a2V5In0.c2lnbmF0dXJl";
    const std::string project = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* name;
        std::string reply;
        std::string shown;
    };
    const Case cases[] = {
        {"the connection URL", "bad request for wss://relay.example/?auth=" + token + "&projectId=" + project + " (closing)",
         "bad request for [address] (closing)"},
        {"a quoted URL", "\"https://node.example/v2/" + project + "\" rate limited", "\"[address]\" rate limited"},
        {"a bare token and project", "token " + token + " not valid for " + project, "token [withheld] not valid for [withheld]"},
        {"a query without a scheme", "?auth=" + token, "?auth=[withheld]"},
        {"several addresses", "ws://a/b then http://c:8080/d?e=f.", "[address] then [address]"},
        {"no scheme before the mark", "odd :// text", "odd :// text"},
        {"plain text", "Publish refused", "Publish refused"},
        {"control bytes and breaks", "limit\x1B[0m\r\nexceeded\xE2\x80\xAE!", "limit [0m  exceeded!"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutsideText::replyMessage(c.reply, {token, project}), c.shown) << c.name;
    }
    // Short withheld texts are not looked for, so a reply keeps its words.
    EXPECT_EQ(OutsideText::replyMessage("a b c", {"a", ""}), "a b c");
    // A token cut by the read limit is still found whole; a long reply ends with the ellipsis.
    const std::string longReply = std::string(16'000 - 10, 'x') + token + std::string(100'000, 'y');
    const std::string shown = OutsideText::replyMessage(longReply, {token});
    EXPECT_EQ(shown, std::string(500, 'x') + "\xE2\x80\xA6");
    const std::string spaced = std::string(15'990, ' ') + token + std::string(100'000, ' ');
    EXPECT_EQ(OutsideText::replyMessage(spaced, {token}).find(token.substr(0, 10)), std::string::npos);
}

// A direction mark or formatting character is left out of what is shown, so it must not hide a token,
// an identifier or an address from the search either: every one of them at every place inside each.
TEST(OutsideText, RepliesWithholdWhatAnInvisibleCharacterSplits) {
    const std::string token = "eyJhbGciOiJFZERTQSJ9.eyJpc3MiOiJkaWQ6a2V5In0.c2lnbmF0dXJl";
    const std::string project = "0123456789abcdef0123456789abcdef";
    const std::string url = "wss://relay.example/?session=42";
    const char* marks[] = {
        "\xE2\x80\x8E", "\xE2\x80\x8F", "\xD8\x9C",                                                  // LRM RLM ALM
        "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",              // U+202A to E
        "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9",                              // U+2066 to 9
    };
    struct Split {
        const char* name;
        const std::string* inside;
        std::string (*reply)(const std::string& token, const std::string& project, const std::string& url);
        const char* shown;
    };
    const Split splits[] = {
        {"the token", &token,
         [](const std::string& t, const std::string& p, const std::string&) {
             return "token " + t + " not valid for " + p;
         },
         "token [withheld] not valid for [withheld]"},
        {"the project", &project,
         [](const std::string& t, const std::string& p, const std::string&) {
             return "project " + p + " over quota (" + t + ")";
         },
         "project [withheld] over quota ([withheld])"},
        {"the address", &url,
         [](const std::string&, const std::string&, const std::string& u) { return "bad request for " + u + " (closing)"; },
         "bad request for [address] (closing)"},
    };
    int checked = 0;
    for (const Split& split : splits) {
        for (std::size_t m = 0; m < std::size(marks); ++m) {
            for (std::size_t at = 1; at < split.inside->size(); ++at) {
                std::string marked = *split.inside;
                marked.insert(at, marks[m]);
                const std::string reply = split.reply(split.inside == &token ? marked : token,
                                                      split.inside == &project ? marked : project,
                                                      split.inside == &url ? marked : url);
                EXPECT_EQ(OutsideText::replyMessage(reply, {token, project}), split.shown)
                    << split.name << ", mark " << m << " at " << at;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 12 * (56 + 31 + 30));

    // A mark after every character of the whole reply still hides nothing.
    std::string everywhere;
    for (const char c : "bad request for wss://relay.example/?auth=" + token + "&projectId=" + project) {
        everywhere += c;
        everywhere += "\xE2\x80\x8F";
    }
    EXPECT_EQ(OutsideText::replyMessage(everywhere, {token, project}), "bad request for [address]");
    // A withheld text is looked for without its own marks, and a mark is not a withheld text.
    EXPECT_EQ(OutsideText::replyMessage("token " + token, {"\xE2\x80\x8E" + token}), "token [withheld]");
    EXPECT_EQ(OutsideText::replyMessage("a\xE2\x80\x8E" "b", {"\xE2\x80\x8E\xE2\x80\x8E\xE2\x80\x8E"}), "ab");
}

} // namespace
} // namespace veltrane

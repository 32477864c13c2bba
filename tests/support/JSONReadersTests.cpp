// The fast reader against Boost.JSON's reading, which it stands in front of: on every text, the fast
// reader either gives exactly the tree the general reading gives or gives up, and it never takes a
// text the general reading refuses. JSONValue::parse and parseJSONWithUniqueKeys then give the
// general reading's tree, or its error text.

#include "VeltraneCore/support/JSONReaders.h"
#include "VeltraneCore/support/JSONUniqueKeys.h"
#include "VeltraneCore/support/JSONValue.h"
#include "tests/support/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane {
namespace {

using Kind = JSONValue::Kind;

// The same tree, case by case: the same kinds, texts and keys byte for byte, numbers bit for bit
// (operator== would take an integer for an equal whole number and texts by canonical equivalence).
::testing::AssertionResult identical(const JSONValue& a, const JSONValue& b) {
    std::vector<std::pair<const JSONValue*, const JSONValue*>> pending{{&a, &b}};
    while (!pending.empty()) {
        const auto [x, y] = pending.back();
        pending.pop_back();
        if (x->kind() != y->kind()) return ::testing::AssertionFailure() << "kinds differ";
        switch (x->kind()) {
        case Kind::object: {
            const auto xm = x->object();
            const auto ym = y->object();
            if (xm.size() != ym.size()) return ::testing::AssertionFailure() << "member counts differ";
            for (std::size_t i = 0; i < xm.size(); ++i) {
                if (xm[i].first != ym[i].first) return ::testing::AssertionFailure() << "keys differ";
                pending.emplace_back(&xm[i].second, &ym[i].second);
            }
            break;
        }
        case Kind::array: {
            const auto xa = x->array();
            const auto ya = y->array();
            if (xa.size() != ya.size()) return ::testing::AssertionFailure() << "element counts differ";
            for (std::size_t i = 0; i < xa.size(); ++i) pending.emplace_back(&xa[i], &ya[i]);
            break;
        }
        case Kind::string:
            if (*x->string() != *y->string()) return ::testing::AssertionFailure() << "texts differ";
            break;
        case Kind::integer:
            if (*x->int64() != *y->int64()) return ::testing::AssertionFailure() << "integers differ";
            break;
        case Kind::number:
            if (std::bit_cast<std::uint64_t>(*x->double_()) != std::bit_cast<std::uint64_t>(*y->double_())) {
                return ::testing::AssertionFailure() << "numbers differ";
            }
            break;
        case Kind::bool_:
            if (*x->bool_() != *y->bool_()) return ::testing::AssertionFailure() << "booleans differ";
            break;
        case Kind::null: break;
        }
    }
    return ::testing::AssertionSuccess();
}

// The text as C++ escapes, for failure messages.
std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 200)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            out += c;
        } else {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    if (text.size() > 200) out += "...";
    return out;
}

// Holds the fast reader to the general one on `text`, in both readings; true when the fast reader
// read it. With `throwing`, also the readings everyone calls, which throw the general reading's
// error text. (Each exception costs much under AddressSanitizer: the many texts go without.)
bool agree(std::string_view text, bool throwing = false) {
    bool read = false;
    for (const bool unique : {false, true}) {
        std::string error;
        const std::optional<JSONValue> general = jsonreaders::readGenerally(text, unique, &error);
        const std::optional<JSONValue> fast = jsonreaders::readFast(text, unique);
        if (!general) {
            EXPECT_FALSE(fast.has_value()) << "the fast reader took a text that is refused: " << shown(text);
            EXPECT_FALSE(error.empty());
        } else if (fast) {
            EXPECT_TRUE(identical(*fast, *general)) << shown(text);
            read = read || !unique;
        }
        if (!throwing) continue;
        try {
            const JSONValue whole = unique ? parseJSONWithUniqueKeys(text) : JSONValue::parse(text);
            EXPECT_TRUE(general.has_value()) << shown(text);
            if (general) {
                EXPECT_TRUE(identical(whole, *general)) << shown(text);
            }
        } catch (const JSONError& refused) {
            EXPECT_FALSE(general.has_value()) << shown(text);
            EXPECT_EQ(refused.what(), error) << shown(text);
        }
    }
    return read;
}

std::string nested(std::size_t depth, std::string_view open, std::string_view inner, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    text += inner;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// Levels of a book, as venues send them: many objects of one shape.
std::string bookText(std::size_t levels) {
    std::string text = R"({"channel":"l2Book","data":{"coin":"BTC","time":1734312345678,"levels":[[)";
    for (std::size_t i = 0; i < levels; ++i) {
        if (i != 0) text += ',';
        text += R"({"px":")" + std::to_string(100000 + i) + R"(.5","sz":"0.)" + std::to_string(1000 + i * 7) +
                R"(","n":)" + std::to_string(i % 40) + '}';
    }
    return text + "]]}}";
}

TEST(JSONReaders, TheFastReaderReadsTheCommonTexts) {
    const std::string texts[] = {
        bookText(200),
        R"({"channel":"trades","data":[{"coin":"BTC","px":"101.5","sz":"0.01","time":1700000000000}]})",
        " [true, false, null, {}, [], -0, 0.5, 1e5, -12.25E-3] \n",
        R"({"a":"tab\t quote\" slash\/ unicode \u00e9 pair \ud83d\ude00 nul \u0000"})",
        "{\"caf\xC3\xA9\":\"\xE4\xB8\xAD\xF0\x9F\x98\x80\"}",
        R"({"z":1,"a":2,"m":{"k":[1,2,{"q":null}]}})",
        R"({"a":1,"a":2})",
        nested(511, "[", "1", "]"),
        nested(511, R"({"k":)", "1", "}"),
        "[1000000000000000000,-9223372036854775808,9223372036854775808,18446744073709551615,"
        "18446744073709551616,-9223372036854775809,123456789012345678901234567890]",
        std::string(300, '7'),
    };
    for (const std::string& text : texts) EXPECT_TRUE(agree(text, true)) << shown(text);
}

TEST(JSONReaders, AgreeOnTheEdgesOfTheGrammar) {
    const std::string texts[] = {
        // Whitespace, the end of the text, what follows a value.
        "", " ", "\t\r\n", "1", " 1 ", "1 2", "[1] x", "[1]]", "{}}", "\"a\"\"b\"", "nul", "tru", "truex",
        "[true1]", "[nullnull]", "falsE", "\xEF\xBB\xBF{}", std::string("1\0", 2), std::string("[\0]", 3),
        "\v1", "\f1",
        // Structure.
        "[", "]", "{", "}", "[1,]", "[,1]", "[1,,2]", "{\"a\":1,}", "{,}", "{\"a\" 1}", "{\"a\":}",
        "{\"a\":1 \"b\":2}", "{1:2}", "{\"a\"::1}", "[1:2]", "{\"a\",1}", "[}", "{]", "{\"a\":1]", "[[]", "[]]",
        "{ \"a\" : 1 , \"b\" : [ 1 , 2 ] }",
        // Numbers: the grammar, the cases and the bounds of the fast reading.
        "0", "-0", "00", "01", "-01", "1.", ".5", "-", "--1", "+1", "-a", "1e", "1e+", "1E-", "1e5", "1E+05",
        "1e-5", "0e0", "-0e0", "0.0", "-0.0", "1.5e300", "1e308", "1e309", "-1e309", "1e999", "1e-999", "1e0000",
        "1e-0400", "2.2250738585072014e-308", "4.9e-324", "1e-400", "0x10", "1_000", "1.2.3", "1e5e5", "Infinity",
        "NaN", "-Infinity", "123456789012345678", "-123456789012345678", "1234567890123456789",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "123456789012345678901", "123456789012345678901e5",
        "123456789012345678901.5", "1234567890.12345678", "1234567890.123456789", "0.000000000000000001",
        "0.1234567890123456789e10", "[1e5,-0,0.1,7]", "1000000000000000000", "-1000000000000000000",
        "9999999999999999999", "99999999999999999999", "-99999999999999999999", "-18446744073709551615",
        "-18446744073709551616", "12345678901234567890e1", "1234567890123456789.0", "-12345678901234567890.5e3",
        std::string(4097, '7'), std::string(5000, '1') + ".5", "-" + std::string(400, '9'), "0" + std::string(30, '1'),
        // Strings: escapes, surrogates, control characters, UTF-8.
        R"("\"\\\/\b\f\n\r\t")", R"("\u0041\u00e9\u4e2d")", R"("\ud83d\ude00")", R"("\ud83d")", R"("\ud83dx")",
        R"("\ud83d\u0041")", R"("\ude00")", R"("\ud83d\ud83d")", R"("\u12")", R"("\u12g4")", R"("\x41")",
        R"("\a")", R"("\)", R"("\u)", "\"abc", "\"", "\"\t\"", "\"\n\"", "\"\x01\"", "\"\x1f\"", "\"\x7f\"",
        "\"\xC3\xA9\"", "\"\xC3\"", "\"\xC3\x28\"", "\"\xC0\x80\"", "\"\xC1\xBF\"", "\"\xE0\x80\x80\"",
        "\"\xE0\xA0\x80\"", "\"\xED\x9F\xBF\"", "\"\xED\xA0\x80\"", "\"\xEF\xBF\xBF\"", "\"\xF0\x8F\xBF\xBF\"",
        "\"\xF0\x90\x80\x80\"", "\"\xF4\x8F\xBF\xBF\"", "\"\xF4\x90\x80\x80\"", "\"\xF5\x80\x80\x80\"",
        "\"\xFF\"", "\"\x80\"", "\"\xE4\xB8\"", "\"\xF0\x9F\x98\"", "\"a\xC3\xA9\\n\xE4\xB8\xAD\"",
        "\"\\n\xC3\"", "\"\\n\x01\"", "\xC3\xA9", "[\"\xC3\xA9\"]", "\"a\xC3\xA9\"x",
        // Strings around the inline limit and the end of the text.
        "\"\"", "\"abcdefghijkl\"", "\"abcdefghijklm\"", "\"abcdefghijklmn\"", "[\"abcdefghijklm\"]",
        "[\"abcdefghijklmnopqrstuvwxyz0123456789\"]", "[\"a\",\"ab\",\"abc\"]",
        // Keys: repeated, normalised, escaped, long, guessed rightly and wrongly.
        R"({"a":1,"a":2})", R"({"b":1,"a":2,"b":3})", "{\"e\xCC\x81\":1,\"\xC3\xA9\":2}", R"({"\u0061":1,"a":2})",
        R"({"a\"b":1})", R"({"a\\":1})", R"({"":1,"":2})", R"({"a":{"a":{"a":1}}})",
        R"([{"px":1,"sz":2},{"px":3,"sz":4},{"py":5,"sz":6},{"p":7,"sz":8},{"pxx":9,"sz":10}])",
        R"([{"px":1},{"px" :2},{"px": 3},{ "px":4},{"px"})", R"([{"px":1},{"px":)", R"([{"px":1},{"px")",
        R"([{"px":1},{"px)", R"([{"px":1},{"px\":1}])", R"([{"px":1},{"px\u0022:1}])",
        R"([{"a":1,"b":2},{"b":3,"a":4},{"a":5,"a":6}])",
        R"([{"averyveryverylongkey":1},{"averyveryverylongkey":2}])", R"([{"abcdefghijklm":1},{"abcdefghijklm":2}])",
        R"([{"abcdefghijkl":1},{"abcdefghijkl":2},{"abcdefghijkX":3}])",
        "[{\"k\":1},{\"k\":2}]", "[{\"k\":1},{\"k\"\x01:2}]", "[{\"k\":1},{\"k\xC3\xA9\":2}]",
        "[{\"\xC3\xA9\":1},{\"\xC3\xA9\":2}]",
        // Nesting around the limit.
        nested(510, "[", "", "]"), nested(511, "[", "", "]"), nested(512, "[", "", "]"), nested(513, "[", "", "]"),
        nested(512, "[", "1", "]"), nested(511, R"({"k":)", "{}", "}"), nested(512, R"({"k":)", "{}", "}"),
        nested(513, R"({"k":)", "{}", "}"), nested(600, "[", "", ""), nested(5000, "[{\"a\":", "", ""),
    };
    for (const std::string& text : texts) agree(text, true);
}

// Every seed of the fuzz targets, whole, cut short at many places, and with single bytes changed.
TEST(JSONReaders, AgreeOnTheFuzzCorporaAndTheirMutations) {
    const std::filesystem::path corpora = std::filesystem::path(test::testsFolder()) / ".." / "fuzz" / "corpus";
    ASSERT_TRUE(std::filesystem::is_directory(corpora)) << corpora;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(corpora)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 100u);
    static constexpr char kReplacements[] = {'"', '\\', '{', '}', '[', ']', ',', ':', ' ', '0', 'e', '-',
                                             'u', '\x01', '\x80', '\xC3'};
    std::size_t read = 0;
    for (const std::filesystem::path& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (agree(text)) ++read;
        // About 64 places in each text, to cut it and to change a byte.
        const std::size_t step = std::max<std::size_t>(1, text.size() / 64);
        for (std::size_t at = 0; at < text.size(); at += step) {
            agree(std::string_view(text).substr(0, at));
            std::string changed = text;
            changed[at] = kReplacements[(at / step) % std::size(kReplacements)];
            agree(changed);
        }
    }
    // The seeds are mostly the replies and messages the fast reader is for.
    EXPECT_GT(read, files.size() / 2);
}

// Texts stitched from pieces of JSON at random, most of them malformed somewhere, with a fixed seed.
TEST(JSONReaders, AgreeOnRandomTexts) {
    static constexpr std::string_view kPieces[] = {
        "{", "}", "[", "]", ",", ":", " ", "\n", "\"px\"", "\"sz\"", "\"n\"", "\"px\":", "\"sz\":", "\"a\\\"b\"",
        "\"\\u00e9\"", "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\xC3\xA9\"", "\"\xC3\"", "\"abcdefghijklmnop\"",
        "\"101.5\"", "0", "-0", "12", "-7", "1.5", "1e5", "1e999", "123456789012345678901", "true", "false",
        "null", "tru", "\"", "\\", "\x01", "\xE4\xB8\xAD", "{\"px\":\"1\",\"sz\":\"2\",\"n\":3}",
    };
    std::mt19937 random(20241230);
    for (int i = 0; i < 4000; ++i) {
        std::string text;
        const int pieces = 1 + static_cast<int>(random() % 24);
        for (int j = 0; j < pieces; ++j) text += kPieces[random() % std::size(kPieces)];
        agree(text);
    }
}

// Well-formed texts of random trees: objects of a few repeated shapes (the keys the fast reader
// guesses, and keys it guesses wrongly), texts with escapes and non-ASCII, numbers of every form, some
// whitespace; with a fixed seed. Each is also read cut short by one byte.
TEST(JSONReaders, AgreeOnRandomTrees) {
    static constexpr std::string_view kKeys[] = {"px", "sz", "n", "p", "pxx", "a", "\\u0061", "caf\xC3\xA9",
                                                 "e\xCC\x81", "k\\n", "averyveryverylongkey", ""};
    static constexpr std::string_view kTexts[] = {"101.5", "0.01", "", "abcdefghijklm", "abcdefghijklmn",
                                                  "tab\\t", "\\u00e9\\ud83d\\ude00", "\xE4\xB8\xAD",
                                                  "quote\\\"", "slash\\/"};
    static constexpr std::string_view kNumbers[] = {"0", "-0", "7", "-12", "1.5", "-0.25", "1e5", "2E-3",
                                                    "123456789012345678", "1234567890123456789",
                                                    "18446744073709551615", "0.1e1", "1e308", "5e-324"};
    static constexpr std::string_view kSpaces[] = {"", "", "", " ", "\n", "\t", "\r\n "};
    std::mt19937 random(1230);
    const auto pick = [&random](const auto& list) { return list[random() % std::size(list)]; };
    std::string text;
    const auto value = [&](auto& self, int depth) -> void {
        text += pick(kSpaces);
        const unsigned what = depth >= 5 ? 2 + random() % 4 : random() % 6;
        switch (what) {
        case 0: {
            text += '{';
            const unsigned members = random() % 5;
            for (unsigned i = 0; i < members; ++i) {
                if (i != 0) text += ',';
                text += pick(kSpaces);
                text += '"';
                // Mostly the keys of one shape, in order.
                text += random() % 4 != 0 ? kKeys[i % 3] : pick(kKeys);
                text += '"';
                text += random() % 8 == 0 ? " :" : ":";
                self(self, depth + 1);
            }
            text += pick(kSpaces);
            text += '}';
            break;
        }
        case 1: {
            text += '[';
            const unsigned elements = random() % 6;
            for (unsigned i = 0; i < elements; ++i) {
                if (i != 0) text += ',';
                self(self, depth + 1);
            }
            text += ']';
            break;
        }
        case 2:
        case 3:
            text += '"';
            text += pick(kTexts);
            text += '"';
            break;
        case 4: text += pick(kNumbers); break;
        default: text += random() % 3 == 0 ? "null" : random() % 2 == 0 ? "true" : "false"; break;
        }
        text += pick(kSpaces);
    };
    std::size_t read = 0;
    for (int i = 0; i < 3000; ++i) {
        text.clear();
        value(value, 0);
        if (agree(text)) ++read;
        agree(std::string_view(text).substr(0, text.size() - 1));
    }
    EXPECT_GT(read, 2000u);
}

} // namespace
} // namespace veltrane

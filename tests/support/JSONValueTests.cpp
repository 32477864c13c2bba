/*
 * Pins down how JSONValue behaves from text to tree and back: the kind a text reads as, the texts
 * that are refused, member lookup, numbers taken out of strings, equality, writing, and how long
 * parts of a tree stay usable. Many tests hold their cases in a local table and run the rows
 * through one loop, streaming the row's text or name into the message so that a failure names its
 * row. Equality counts 1 and 1.0 as equal and 0.0 and -0.0 as equal, so tests that care about the
 * kind or the sign of zero check them separately. The tests share no state except the process
 * locale, which one of them changes and puts back.
 */
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/JSONUniqueKeys.h"
#include "VeltraneCore/support/JSONFields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <charconv>
#include <cmath>
#include <random>
#include <limits>
#include <locale>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

using Kind = JSONValue::Kind;

// NaN is unequal to itself, so a result that should be NaN is checked with std::isnan, and tables
// that use this constant expect either inequality or a refusal.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Puts nothing between the two halves: nested(2, "[", "]") gives "[[]]", whose innermost array is
// empty. The depth therefore equals the number of containers the reader has to open.
std::string nested(std::size_t depth, std::string_view open, std::string_view close) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += open;
    for (std::size_t i = 0; i < depth; ++i) text += close;
    return text;
}

// Turns the thrown error into a value that one EXPECT_EQ can compare. Exceptions of other types
// pass through to the test.
JSONError::Case readingErrorCase(std::string_view text) {
    try {
        JSONValue::parse(text);
    } catch (const JSONError& error) {
        return error.errorCase();
    }
    // Reached when the text was read after all. The failure is recorded without stopping the test,
    // and the returned case differs from the malformed that the callers expect, so their
    // comparison fails as well and the loop goes on to the next text.
    ADD_FAILURE() << "expected a reading error for: " << text;
    return JSONError::Case::dataCorrupted;
}

// A number without fraction or exponent is an integer if it fits in 64 signed bits and otherwise a
// double. 9223372036854775807 stays an integer, while 9223372036854775808, one more, becomes the
// number 2^63. A fraction or an exponent makes it a number whatever its value, and quotes keep it
// a string.
TEST(JSONValue, ReadingChoosesTheCase) {
    struct Case {
        std::string_view text;
        Kind kind;
        JSONValue expected;
    };
    // Some expected doubles differ from the text because it has no exact double.
    // 9007199254740993.0 is 2^53 + 1, halfway between two doubles, and goes to the even one,
    // 9007199254740992. 18446744073709551615 goes up to 2^64, and 1e-400 is too small for a double
    // and reads as zero instead of being refused.
    const Case cases[] = {
        {"true", Kind::bool_, true},
        {"\"true\"", Kind::string, "true"},
        {"\"42\"", Kind::string, "42"},
        {"1", Kind::integer, 1},
        {"-0", Kind::integer, 0},
        {"1.5", Kind::number, 1.5},
        {"null", Kind::null, nullptr},
        {" \n\t 7 \r\n", Kind::integer, 7},
        {"9223372036854775807", Kind::integer, INT64_MAX},
        {"-9223372036854775808", Kind::integer, INT64_MIN},
        {"9223372036854775808", Kind::number, 9223372036854775808.0},
        {"-9223372036854775809", Kind::number, -9223372036854775808.0},
        {"18446744073709551615", Kind::number, 18446744073709551616.0},
        {"0.1", Kind::number, 0.1},
        {"2.2250738585072011e-308", Kind::number, 2.2250738585072011e-308},
        {"9007199254740993.0", Kind::number, 9007199254740992.0},
        {"1e-400", Kind::number, 0.0},
        {"[]", Kind::array, JSONValue::Array{}},
        {"{}", Kind::object, JSONValue::Object{}},
        {"\"a\\u00e9\\ud83d\\ude00\\n\"", Kind::string, "a\u00e9\U0001F600\n"},
    };
    for (const Case& c : cases) {
        const JSONValue value = JSONValue::parse(c.text);
        // The value check alone would let a wrong kind through. -9223372036854775809 has to be a
        // number, yet as a double it is exactly -2^63, which equals the integer INT64_MIN.
        EXPECT_EQ(value.kind(), c.kind) << c.text;
        EXPECT_EQ(value, c.expected) << c.text;
    }
    // Correct rounding, bit for bit, where a fast approximation is often one unit off.
    EXPECT_EQ(*JSONValue::parse("0.30000000000000004").double_(), 0.30000000000000004);
    // The largest finite double, where rounding up by one unit would give infinity.
    EXPECT_EQ(*JSONValue::parse("1.7976931348623157e308").double_(), 1.7976931348623157e308);
    // The smallest positive double, a subnormal, where rounding down by one unit would give zero.
    EXPECT_EQ(*JSONValue::parse("4.9406564584124654e-324").double_(), 4.9406564584124654e-324);
    // Comparing with -0.0 would also accept 0.0, so the sign bit is read directly.
    EXPECT_TRUE(std::signbit(*JSONValue::parse("-0.0").double_()));
}

TEST(JSONValue, ReadingBuildsNestedValues) {
    const JSONValue value = JSONValue::parse(
        R"({"channel":"l2Book","data":{"coin":"BTC","levels":[[{"px":"101.5","sz":"2","n":3}],[]]}})");
    EXPECT_EQ(value["channel"].string(), "l2Book");
    const auto levels = value["data"]["levels"].array();
    // The size checks are ASSERT because the lines after them index into the arrays; with a wrong
    // size, going on would read past the end.
    ASSERT_EQ(levels.size(), 2u);
    ASSERT_EQ(levels[0].array().size(), 1u);
    EXPECT_EQ(levels[0].array()[0]["px"].string(), "101.5");
    EXPECT_EQ(levels[0].array()[0]["n"].int64(), 3);
    EXPECT_TRUE(levels[1].array().empty());
}

TEST(JSONValue, ReadingKeepsEscapedLongAndNonASCIITexts) {
    // Keys unescaped by the parser, keys of enclosing objects that are still open, and raw UTF-8.
    const JSONValue value = JSONValue::parse(
        "{\"x\\n\":{\"y\\t\":{\"z\":1},\"caf\xc3\xa9\":2},\"w\\u0041\":\"v\\\"\",\"plain\":[]}");
    // The keys looked up here are the unescaped ones. The key "x\n" needs unescaping while its
    // object is still open and two more keys are read inside it, so it has to survive the
    // unescaping of "y\t".
    EXPECT_EQ(value["x\n"]["y\t"]["z"], JSONValue(1));
    EXPECT_EQ(value["x\n"]["caf\u00e9"], JSONValue(2));
    EXPECT_EQ(value["wA"].string(), "v\"");
    EXPECT_EQ(value.object().size(), 3u);

    // Texts around the inline capacity, and long escaped texts that arrive in several parts.
    for (std::size_t length : {0u, 1u, 31u, 32u, 33u, 100u, 10000u}) {
        // One plain character repeated, so the text needs no escapes and its written form is the
        // same bytes between quotes.
        const std::string text(length, 'q');
        const JSONValue read = JSONValue::parse("\"" + text + "\"");
        const JSONValue built = text;
        EXPECT_EQ(read.string(), text) << length;
        EXPECT_EQ(built.string(), text) << length;
        EXPECT_EQ(read.write(), "\"" + text + "\"") << length;
    }
    std::string longEscaped;
    std::string longPlain;
    // Every second character is an escape, so the text cannot be taken over from the input in one
    // piece. The 15000 characters read, three per round, come down to 10000 bytes.
    for (int i = 0; i < 5000; ++i) {
        longEscaped += "a\\n";
        longPlain += "a\n";
    }
    // The same long text serves as key and as value, because both have to be put together from
    // their parts.
    const JSONValue parts = JSONValue::parse("{\"" + longEscaped + "\":\"" + longEscaped + "\"}");
    ASSERT_EQ(parts.object().size(), 1u);
    EXPECT_EQ(parts.object()[0].first, longPlain);
    EXPECT_EQ(parts[longPlain].string(), longPlain);
}

// Covers texts that are cut off, forms JSON does not have such as comments, single quotes, leading
// zeros and hexadecimal, bytes that are not UTF-8, lone surrogates, and anything left over after
// the first value. All of them have to give the same case, malformed.
TEST(JSONValue, MalformedTextIsAReadingError) {
    // The rows with a control byte pass their length. A string_view made from "[\0]" without it
    // would end at the zero byte and test "[" instead. The last two rows are well formed as
    // grammar but too large for a double: reading refuses to turn them into infinity.
    const std::string_view cases[] = {
        "",
        "   ",
        "tru",
        "True",
        "nul",
        "[1,]",
        "[1 2]",
        "{\"a\":}",
        "{\"a\" 1}",
        "{'a':1}",
        "{a:1}",
        "{\"a\":1,}",
        "01",
        "1.",
        ".5",
        "+1",
        "-",
        "1e",
        "NaN",
        "Infinity",
        "0x10",
        "\"abc",
        "\"\\x\"",
        "\"\\u00\"",
        "\"\\ud800\"",
        "\"\\udc00x\"",
        std::string_view("\"\x01\"", 3),
        "\"\xff\"",
        "\"\xc3\"",
        "\"\xed\xa0\x80\"",
        std::string_view("[\0]", 3),
        "// comment\n1",
        "1 2",
        "{} x",
        "[",
        "]",
        "{\"a\":1}}",
        "1e400",
        "-1e400",
    };
    for (std::string_view text : cases) {
        EXPECT_EQ(readingErrorCase(text), JSONError::Case::malformed) << text;
    }
}

TEST(JSONValue, ReadingErrorTextsNameTheProblemWithoutQuotingTheInput) {
    try {
        // The stray x comes after a complete member, so the reader has already seen the value that
        // its message must not repeat.
        JSONValue::parse(R"({"secret":"0xabcdef" x})");
        // FAIL returns from the test, so a text that is read by mistake is reported here and the
        // checks in the handler do not run.
        FAIL();
    } catch (const JSONError& error) {
        const std::string text = error.what();
        EXPECT_TRUE(text.starts_with("The JSON text is malformed: ")) << text;
        EXPECT_EQ(text.find("0xabcdef"), std::string::npos) << text;
    }
    try {
        JSONValue::parse("1e400");
        FAIL();
    } catch (const JSONError& error) {
        // 1e400 follows the grammar, so its message has to name the size of the number and not
        // only say that the text is malformed.
        EXPECT_NE(std::string(error.what()).find("too large"), std::string::npos) << error.what();
    }
}

// The bound counts open containers: 512 are read and 513 are refused. The far deeper texts show
// that the refusal is an ordinary JSONError and not a stack overflow.
TEST(JSONValue, NestingIsBoundedAt512Levels) {
    EXPECT_EQ(JSONValue::parse(nested(512, "[", "]")).kind(), Kind::array);
    EXPECT_EQ(readingErrorCase(nested(513, "[", "]")), JSONError::Case::malformed);
    EXPECT_EQ(readingErrorCase(nested(600, "[", "]")), JSONError::Case::malformed);
    EXPECT_EQ(readingErrorCase(nested(100000, "[", "]")), JSONError::Case::malformed);
    EXPECT_EQ(readingErrorCase(nested(600, "{\"a\":", "}")), JSONError::Case::malformed);
    // This text was already shown to be refused above, so the block has no FAIL and looks only at
    // the wording.
    try {
        JSONValue::parse(nested(600, "[", "]"));
    } catch (const JSONError& error) {
        EXPECT_NE(std::string(error.what()).find("nested deeper than 512 levels"), std::string::npos)
            << error.what();
    }
    // An unclosed deep prefix is refused at the bound as well, without reading on.
    EXPECT_EQ(readingErrorCase(std::string(1'000'000, '[')), JSONError::Case::malformed);
}

// Reading and building follow the same rule. The later member replaces the earlier one instead of
// standing beside it, so three members with the key "a" twice give an object of size 2.
TEST(JSONValue, RepeatedKeyKeepsTheLastMember) {
    const JSONValue read = JSONValue::parse(R"({"a":1,"b":2,"a":3})");
    EXPECT_EQ(read["a"], JSONValue(3));
    EXPECT_EQ(read.object().size(), 2u);

    // The replacing value is of another kind than the first, so the whole value has to be swapped,
    // not just a number.
    const JSONValue built(JSONValue::Object{{"a", 1}, {"b", 2}, {"a", "last"}});
    EXPECT_EQ(built["a"].string(), "last");
    EXPECT_EQ(built.object().size(), 2u);
}

// parseJSONWithUniqueKeys refuses what JSONValue::parse settles by keeping the last member. The
// rule applies to each object by itself: the same key in an outer object, an inner one and an
// array element is accepted, and so are equal elements of an array.
TEST(JSONValue, MoneyRepliesRefuseAKeyNamedTwice) {
    struct Case {
        const char* text;
        bool refused;
    };
    const Case cases[] = {
        {R"({"a":1,"b":2,"a":3})", true},
        {R"({"balance":"1","balance":"1000000"})", true},
        {R"({"outer":{"sz":"1","sz":"2"}})", true},
        {R"([{"a":1},{"a":2,"a":2}])", true},
        // Canonically equivalent keys are one key, so naming both is naming it twice.
        {"{\"caf\\u00e9\":1,\"cafe\\u0301\":2}", true},
        {R"({"a":1,"b":{"a":2},"c":[{"a":3}]})", false},
        {R"({"b":1,"a":2})", false},
        {R"([1,2,2])", false},
    };
    for (const Case& c : cases) {
        // A refused text has to give the case malformed together with the message about the
        // repeated key, so a refusal for some other reason does not pass. An accepted text has to
        // give the very tree that the ordinary reader gives.
        if (c.refused) {
            try {
                parseJSONWithUniqueKeys(c.text);
                ADD_FAILURE() << "read " << c.text;
            } catch (const JSONError& error) {
                EXPECT_EQ(error.errorCase(), JSONError::Case::malformed) << c.text;
                EXPECT_NE(std::string(error.what()).find("an object has the same key twice"), std::string::npos)
                    << error.what();
            }
        } else {
            EXPECT_EQ(parseJSONWithUniqueKeys(c.text), JSONValue::parse(c.text)) << c.text;
        }
    }
}

TEST(JSONValue, NeighbouringObjectsReadAsEachReadAlone) {
    // Objects next to one another with the same keys, the same number of keys, the same key bytes
    // split differently, repeated keys and long keys: each reads as it does on its own.
    struct Case {
        const char* text;
        const char* written;
        bool namesAKeyTwice;
    };
    // The third row is the split one: "ab","c" and "a","bc" both join to "abc" with two keys each,
    // so neither the count nor the joined bytes tell the two objects apart. In the fifth row
    // {"a":3,"a":4} shrinks to {"a":4}, and the {"a":5,"b":6} after it must still have both its
    // members.
    const Case cases[] = {
        {R"([{"px":"1","sz":"2","n":3},{"px":"4","sz":"5","n":6}])",
         R"([{"n":3,"px":"1","sz":"2"},{"n":6,"px":"4","sz":"5"}])", false},
        {R"([{"b":1,"a":2},{"a":3,"b":4},{"b":5,"a":6}])", R"([{"a":2,"b":1},{"a":3,"b":4},{"a":6,"b":5}])",
         false},
        {R"([{"ab":1,"c":2},{"a":3,"bc":4},{"ab":5,"c":6}])", R"([{"ab":1,"c":2},{"a":3,"bc":4},{"ab":5,"c":6}])",
         false},
        {R"([{"c":1,"b":2},{"":3,"b":4}])", R"([{"b":2,"c":1},{"":3,"b":4}])", false},
        {R"([{"a":1,"b":2},{"a":3,"a":4},{"a":5,"b":6},{"b":7,"b":8}])", R"([{"a":1,"b":2},{"a":4},{"a":5,"b":6},{"b":8}])",
         true},
        {R"([{"x":{"x":1,"y":2},"y":3},{"x":4,"y":{"x":5,"y":6}}])",
         R"([{"x":{"x":1,"y":2},"y":3},{"x":4,"y":{"x":5,"y":6}}])", false},
        {R"([{"a key longer than sixteen bytes":1,"k":2},{"k":3,"a key longer than sixteen bytes":4}])",
         R"([{"a key longer than sixteen bytes":1,"k":2},{"a key longer than sixteen bytes":4,"k":3}])", false},
        {R"([{},{"a":1},{},{"a":2,"b":3}])", R"([{},{"a":1},{},{"a":2,"b":3}])", false},
    };
    for (const Case& c : cases) {
        const JSONValue whole = JSONValue::parse(c.text);
        // The written text shows the keys in order along with their values, so a value placed
        // under a neighbour's key is seen at once.
        EXPECT_EQ(whole.write(), c.written) << c.text;
        ASSERT_EQ(whole.kind(), Kind::array) << c.text;
        for (const JSONValue& element : whole.array()) {
            // Reads the element again with no neighbours around it. Anything carried over from the
            // object before it would make the two differ.
            EXPECT_EQ(JSONValue::parse(element.write()), element) << c.text;
        }
        if (c.namesAKeyTwice) {
            // The strict reader has to notice a repeat in one object even when its neighbours have
            // the same keys without a repeat.
            EXPECT_THROW(parseJSONWithUniqueKeys(c.text), JSONError) << c.text;
        } else {
            EXPECT_EQ(parseJSONWithUniqueKeys(c.text), whole) << c.text;
        }
    }
}

TEST(JSONValue, CanonicallyEquivalentKeysAreOneKey) {
    // "é" precomposed and as "e" plus a combining accent.
    const JSONValue value = JSONValue::parse("{\"caf\\u00e9\":1,\"cafe\\u0301\":2}");
    // The two spellings fall together and the later member wins, so 2 is left. Both lookups below
    // find it, which means the spelling asked for is matched by equivalence as well and not by its
    // bytes.
    EXPECT_EQ(value.object().size(), 1u);
    EXPECT_EQ(value["caf\u00e9"], JSONValue(2));
    EXPECT_EQ(value["cafe\u0301"], JSONValue(2));
}

// Whatever cannot be found gives a null value: a missing key, and also a subscript on an array, a
// string, a number or null. A caller can therefore chain subscripts without checking each step,
// but cannot tell a missing member from one that holds null.
TEST(JSONValue, SubscriptNeverFails) {
    struct Case {
        const char* name;
        JSONValue value;
        std::string_view key;
        JSONValue expected;
    };
    const Case cases[] = {
        {"array", JSONValue::Array{1, 2}, "0", nullptr},
        {"string", "text", "text", nullptr},
        {"integer", 5, "a", nullptr},
        {"null", nullptr, "a", nullptr},
        {"empty object", JSONValue::Object{}, "a", nullptr},
        {"missing key", JSONValue::Object{{"b", 1}}, "a", nullptr},
        {"present key", JSONValue::Object{{"b", 1}, {"a", "x"}}, "a", "x"},
        {"empty key", JSONValue::Object{{"", true}}, "", true},
        {"prefix is not the key", JSONValue::Object{{"ab", 1}}, "a", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value[c.key], c.expected) << c.name;
        // The kind is compared too, because equality alone does not separate an integer from a
        // number of the same value.
        EXPECT_EQ(c.value[c.key].kind(), c.expected.kind()) << c.name;
    }
    // On a temporary the member comes back by value.
    const JSONValue member = JSONValue::parse(R"({"a":{"b":"c"}})")["a"]["b"];
    EXPECT_EQ(member.string(), "c");
}

// array() and object() answer with something empty for the wrong kind, while the scalar accessors
// answer with nullopt. There is no conversion between booleans and numbers in either direction.
// int64() and double_() do look into strings, which the two tables below cover.
TEST(JSONValue, AccessorsAnswerOnlyForTheirCase) {
    const JSONValue object = JSONValue::Object{{"a", 1}};
    const JSONValue integer = 1;
    const JSONValue text = "1";
    const JSONValue flag = true;
    const JSONValue array = JSONValue::Array{1, "x"};

    EXPECT_TRUE(object.array().empty());
    EXPECT_TRUE(text.array().empty());
    EXPECT_EQ(array.array().size(), 2u);
    EXPECT_FALSE(integer.string().has_value());
    EXPECT_EQ(text.string(), "1");
    EXPECT_FALSE(integer.bool_().has_value());
    EXPECT_FALSE(text.bool_().has_value());
    EXPECT_EQ(flag.bool_(), true);
    EXPECT_FALSE(flag.int64().has_value());
    EXPECT_FALSE(flag.double_().has_value());
    EXPECT_FALSE(object.int64().has_value());
    EXPECT_FALSE(JSONValue().double_().has_value());
    EXPECT_EQ(object.object().size(), 1u);
    EXPECT_TRUE(array.object().empty());
}

// A string counts if the whole of it is one optional sign followed by ASCII digits and the result
// fits. Spaces, fractions, exponents and separators are refused, not skipped. A number counts if
// it is whole and in range, so the double 4.0 gives 4 while the string "4.0" gives nothing.
TEST(JSONValue, Int64Table) {
    struct Case {
        JSONValue value;
        std::optional<std::int64_t> expected;
    };
    // The upper limit for doubles is strict. INT64_MAX itself has no double and rounds to 2^63, so
    // a comparison with the limit converted to double would let 9223372036854775808.0 through and
    // the conversion would overflow. The lower limit, -2^63, is an exact double and is accepted.
    const Case cases[] = {
        {"42", 42},
        {"+42", 42},
        {"-42", -42},
        {"-0", 0},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {" 42", std::nullopt},
        {"42 ", std::nullopt},
        {"4.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"1_000", std::nullopt},
        {"1,000", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"\xd9\xa3", std::nullopt}, // an Arabic-Indic digit is not an ASCII digit
        {4.0, 4},
        {-0.0, 0},
        {4.5, std::nullopt},
        {kNaN, std::nullopt},
        {kInf, std::nullopt},
        {-kInf, std::nullopt},
        {9.3e18, std::nullopt},
        {-9223372036854775808.0, INT64_MIN},
        {9223372036854775808.0, std::nullopt},
        {9223372036854774784.0, 9223372036854774784}, // the largest double below 2^63
        {JSONValue(INT64_MIN), INT64_MIN},
        {true, std::nullopt},
        {nullptr, std::nullopt},
        {JSONValue::Array{1}, std::nullopt},
    };
    for (const Case& c : cases) {
        // The message is evaluated only when the check fails. That matters for the rows with NaN
        // and infinity, for which write() throws.
        EXPECT_EQ(c.value.int64(), c.expected) << c.value.write();
    }
}

// Strings are read by a wider grammar than JSON numbers: a leading plus, a bare point at either
// end, hexadecimal and the names of infinity and NaN in mixed case are taken. The whole string has
// to match, with no spaces around it. Out of range is not an error here: "1e999" gives infinity,
// whereas the JSON number 1e400 is refused by the reader.
TEST(JSONValue, DoubleTable) {
    struct Case {
        JSONValue value;
        std::optional<double> expected;
    };
    // In hexadecimal the exponent after p is a power of two: 0x1p3 is 1 times 8, and 0x.8 is 8/16,
    // or 0.5. Without the 0x prefix a p is refused, as in "1p3". The integer 9007199254740993 is
    // rounded to the nearest double when asked for one, so it loses its last unit.
    const Case cases[] = {
        {"1e-3", 0.001},
        {"0.5", 0.5},
        {"-0.5", -0.5},
        {"+0.5", 0.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"1E3", 1000.0},
        {"1e+3", 1000.0},
        {"0x1p3", 8.0},
        {"0X1P-1", 0.5},
        {"-0x10", -16.0},
        {"0x.8", 0.5},
        {"inf", kInf},
        {"-Infinity", -kInf},
        {"INF", kInf},
        {"1e999", kInf},
        {"-1e999", -kInf},
        {"1e-999", 0.0},
        {"101234.5", 101234.5},
        {"1,5", std::nullopt},
        {" 0.5", std::nullopt},
        {"0.5 ", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"0x", std::nullopt},
        {"0x-1", std::nullopt},
        {"0xg", std::nullopt},
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"infinit", std::nullopt},
        {"nan(1)", std::nullopt},
        {"nano", std::nullopt},
        {"1p3", std::nullopt},
        {1.25, 1.25},
        {JSONValue(9007199254740993), 9007199254740992.0},
        {JSONValue(-3), -3.0},
        {true, std::nullopt},
        {nullptr, std::nullopt},
        {JSONValue::Object{}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.double_(), c.expected) << c.value.write();
    }
    // These three stand outside the table because its comparison cannot express them: NaN equals
    // nothing, and -0.0 equals 0.0.
    EXPECT_TRUE(std::isnan(*JSONValue("nan").double_()));
    EXPECT_TRUE(std::isnan(*JSONValue("-NaN").double_()));
    EXPECT_TRUE(std::signbit(*JSONValue("-0").double_()));
}

TEST(JSONValue, PlainDecimalsReadAsFromCharsReadsThem) {
    // Short plain decimals take a path of their own; it must round as the general one does.
    std::mt19937_64 random(7);
    // The generator has a fixed seed, so a text that fails comes up again at the same round of the
    // next run.
    for (int round = 0; round < 20'000; ++round) {
        // One to seventeen digits. With sixteen or seventeen the digits can exceed 2^53, where
        // whole numbers no longer all have a double of their own and rounding starts to matter.
        const int digits = 1 + static_cast<int>(random() % 17);
        std::string text;
        for (int i = 0; i < digits; ++i) text += static_cast<char>('0' + random() % 10);
        // Picks one of digits + 2 places. For "123" the place 0 gives ".123", 3 gives "123." and 4
        // lies past the end and leaves the text without a point.
        const auto point = random() % (static_cast<std::uint64_t>(digits) + 2);
        if (point <= static_cast<std::uint64_t>(digits)) text.insert(point, ".");
        double expected = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), expected);
        ASSERT_EQ(error, std::errc()) << text;
        // Checks that the reference consumed the whole text; otherwise expected would belong to a
        // shorter number than the one parseDouble is given.
        ASSERT_EQ(end, text.data() + text.size()) << text;
        EXPECT_EQ(parseDouble(text), expected) << text;
        // The sign is put in front of the same digits, so the result has to be the exact negation,
        // with no rounding of its own.
        EXPECT_EQ(parseDouble("-" + text), -expected) << text;
    }
    // Fixed cases for what chance may miss: leading zeros that add digits but no value, fifteen
    // nines, which still fit exactly, and 2^53 + 1, which does not. A second point has to refuse
    // the text and not end the number early.
    EXPECT_EQ(parseDouble("000.0125"), 0.0125);
    EXPECT_EQ(parseDouble("999999999999999"), 999999999999999.0);
    EXPECT_EQ(parseDouble("9007199254740993"), 9007199254740992.0);
    EXPECT_EQ(parseDouble("1..5"), std::nullopt);
    EXPECT_EQ(parseDouble("1.5."), std::nullopt);
}

// findMembers looks up many keys in one call and has to agree with a subscript per key. The
// object's keys are out of order in the text, and the keys asked for include prefixes of one
// another, such as "s" and "sz" or "t", "tid" and "time", as well as ones the object lacks.
TEST(JSONValue, FoundMembersAreWhatTheSubscriptGives) {
    const JSONValue object = JSONValue::parse(
        R"({"time":1,"tid":2,"t":3,"px":"4","hash":null,"\u00e9":5,"":6,"T":7,"coin":"BTC","sz":[1]})");
    // The keys stand in ascending byte order, in which "T" comes before the lowercase letters.
    // Results come back at the same positions, which is what the fixed indexes 3 and 10 below rely
    // on.
    const std::array<std::string_view, 12> keys = {"",   "T",    "a",  "coin", "hash", "px",
                                                   "s",  "side", "sz", "t",    "tid",  "time"};
    const auto found = json::findMembers(object, keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // The pointer is followed even for keys the object lacks, such as "side": those point to a
        // null value and are not null pointers.
        EXPECT_EQ(*found[i], object[keys[i]]) << keys[i];
        EXPECT_EQ(found[i]->isNull(), object[keys[i]].isNull()) << keys[i];
    }
    EXPECT_EQ(found[3]->string(), "BTC");
    EXPECT_EQ(found[10]->int64(), 2);

    // None of these has a member to find, though two come close: an array that contains the
    // object, and a string whose text is one of the keys. The answer still has an entry per key,
    // each pointing to null.
    for (const JSONValue& other : {JSONValue(JSONValue::Array{object}), JSONValue("coin"), JSONValue::parse("{}")}) {
        for (const JSONValue* member : json::findMembers(other, keys)) EXPECT_TRUE(member->isNull());
    }
}

// A number format that swaps the usual signs, so code that formats through a stream with this
// locale would write 1.5 as "1,5" and 1234567 as "1.234.567".
struct CommaDecimal : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The grouping string holds sizes as byte values, so this is the byte 3, groups of three
    // digits, and not the character '3'.
    std::string do_grouping() const override { return "\3"; }
};

// Run once under each changed locale, so the same results are expected both times. It goes through
// the paths where a locale could creep in: numbers in strings, numbers in JSON text including one
// that underflows, and writing both a fraction and an integer long enough to be grouped.
void expectLocaleIndependentNumbers() {
    EXPECT_EQ(JSONValue("0.5").double_(), 0.5);
    EXPECT_EQ(JSONValue("1,5").double_(), std::nullopt);
    EXPECT_EQ(JSONValue("1e400").double_(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(JSONValue::parse("[1.5,1e-400]"), JSONValue(JSONValue::Array{1.5, 0.0}));
    EXPECT_EQ(JSONValue(JSONValue::Array{1.5, 1234567}).write(), "[1.5,1234567]");
}

TEST(JSONValue, NumbersIgnoreTheProcessLocale) {
    // The C++ global locale, as a toolkit may set it.
    const std::locale previousGlobal = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    // The locale takes over the facet made with new and deletes it when the last locale holding it
    // goes, so nothing here has to free it.
    expectLocaleIndependentNumbers();
    // The checks above use EXPECT, so a mismatch does not skip this restore. It also has to come
    // before the C locale is looked at, because installing a named C++ locale sets the C locale as
    // well.
    std::locale::global(previousGlobal);

    // The C locale, with a comma-decimal locale that scripts/install-deps generates.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    bool changed = false;
    // Systems spell the name of the encoding differently. setlocale returns null for a name it
    // does not know and leaves the locale as it was, so trying both does no harm.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            changed = true;
            break;
        }
    }
    // Skipping returns from the test at this point. There is nothing to put back, since no
    // setlocale call has changed anything.
    if (!changed) {
        GTEST_SKIP() << "the C locale de_DE.UTF-8 is not installed (scripts/install-deps generates it); "
                        "only the C++ global locale case ran";
    }
    // Proves that the comma is really in force; under a locale with a point the checks that follow
    // would pass without showing anything.
    EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
    expectLocaleIndependentNumbers();
    // The earlier name was kept as a std::string, since later setlocale calls may overwrite the
    // buffer the first one returned.
    std::setlocale(LC_ALL, previous.c_str());
}

// Integers and numbers are compared by exact value, strings and keys by canonical equivalence,
// arrays in order, and objects without regard to the order they were built in. Kinds other than
// the two numeric ones are not mixed: false is not 0, and an empty object is not an empty array.
TEST(JSONValue, EqualityTable) {
    struct Case {
        const char* name;
        JSONValue a;
        JSONValue b;
        bool equal;
    };
    // INT64_MAX against 2^63 is the row that rules out simply converting the integer to double:
    // the conversion rounds up to 2^63 and would make the two equal. INT64_MIN is a power of two,
    // converts exactly and is equal.
    const Case cases[] = {
        {"integer and number", 1, 1.0, true},
        {"number and integer", 1.0, 1, true},
        {"integer and fraction", 1, 1.5, false},
        {"max integer and 2^63", INT64_MAX, 9223372036854775808.0, false},
        {"min integer and -2^63", INT64_MIN, -9223372036854775808.0, true},
        {"integer and NaN", 0, kNaN, false},
        {"NaN and NaN", kNaN, kNaN, false},
        {"zero and minus zero", 0.0, -0.0, true},
        {"integer zero and minus zero", 0, -0.0, true},
        {"infinity", kInf, kInf, true},
        {"string and integer", "1", 1, false},
        {"false and zero", false, 0, false},
        {"false and null", false, nullptr, false},
        {"null and null", nullptr, nullptr, true},
        {"true and true", true, true, true},
        {"true and false", true, false, false},
        {"canonically equivalent strings", "caf\u00e9", "cafe\u0301", true},
        {"different strings", "abc", "abd", false},
        {"empty strings", "", "", true},
        {"arrays in order", JSONValue::Array{1, 2}, JSONValue::Array{1, 2}, true},
        {"arrays reordered", JSONValue::Array{1, 2}, JSONValue::Array{2, 1}, false},
        {"arrays of different length", JSONValue::Array{1}, JSONValue::Array{1, 1}, false},
        {"objects built in different orders", JSONValue::Object{{"a", 1}, {"b", "x"}},
         JSONValue::Object{{"b", "x"}, {"a", 1.0}}, true},
        {"objects with different keys", JSONValue::Object{{"a", 1}}, JSONValue::Object{{"b", 1}}, false},
        {"objects with different values", JSONValue::Object{{"a", 1}}, JSONValue::Object{{"a", 2}}, false},
        {"object and subset", JSONValue::Object{{"a", 1}, {"b", 2}}, JSONValue::Object{{"a", 1}}, false},
        {"empty object and empty array", JSONValue::Object{}, JSONValue::Array{}, false},
        {"nested NaN", JSONValue::Array{kNaN}, JSONValue::Array{kNaN}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.name;
        // The operands swap places so that mixed pairs, such as an integer and a number, are
        // tested with either kind on the left.
        EXPECT_EQ(c.b == c.a, c.equal) << c.name << " (reversed)";
    }
    // A tree holding NaN is not equal even to itself.
    const JSONValue withNaN = JSONValue::Object{{"x", kNaN}};
    // Both sides are the same object, so answering true early on the ground of identity would fail
    // here.
    EXPECT_FALSE(withNaN == withNaN);
}

// Members come out in key order whatever order they were built in, with no spaces. A whole double
// is written without a fraction, so 3.0 gives "3" and reads back as an integer, which still
// compares equal. Minus zero keeps its fraction because "-0" would read back as the integer 0 and
// lose the sign.
TEST(JSONValue, WritingIsCompactAndSortsMembers) {
    struct Case {
        JSONValue value;
        std::string_view text;
    };
    const Case cases[] = {
        {JSONValue::Object{{"type", "l2Book"}, {"coin", "BTC"}, {"nSigFigs", nullptr}},
         R"({"coin":"BTC","nSigFigs":null,"type":"l2Book"})"},
        {JSONValue::Object{{"b", JSONValue::Array{1, -2, true, false}}, {"a", JSONValue::Object{}}},
         R"({"a":{},"b":[1,-2,true,false]})"},
        {JSONValue::Array{}, "[]"},
        {INT64_MIN, "-9223372036854775808"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {-0.0, "-0.0"},
        {1e21, "1e+21"},
        {3.0, "3"},
        {"a/b", R"("a/b")"},
        {"q\"b\\s\n\r\t\b\f", R"("q\"b\\s\n\r\t\b\f")"},
        {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
        {"caf\u00e9 \U0001F600", "\"caf\u00e9 \U0001F600\""},
        {std::string("a\0b", 3), R"("a\u0000b")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.write(), c.text);
    }
    // Slashes stay plain unless asked for, as the "a/b" row above shows. The option reaches keys
    // as well as values.
    EXPECT_EQ(JSONValue("a/b").write({.escapeSlashes = true}), R"("a\/b")");
    EXPECT_EQ(JSONValue(JSONValue::Object{{"u/v", "w/x"}}).write({.escapeSlashes = true}), R"({"u\/v":"w\/x"})");
}

// The one JSON string escaper, which the tree writer and the signed action encoder both use.
TEST(JSONValue, AppendJSONStringTable) {
    struct Case {
        std::string text;
        bool escapeSlashes;
        std::optional<std::string_view> written; // absent: refused
    };
    // The escapeSlashes flag changes how "/" is written and not what is accepted: C0 AF, a
    // two-byte spelling of the slash, is refused even with the flag set.
    const Case cases[] = {
        {"", false, R"("")"},
        {"plain", false, R"("plain")"},
        {"a/b", false, R"("a/b")"},
        {"a/b", true, R"("a\/b")"},
        {"q\"b\\s\n\r\t\b\f", true, R"("q\"b\\s\n\r\t\b\f")"},
        {std::string("\x00\x01\x1f\x20\x7f", 5), false, "\"\\u0000\\u0001\\u001f \x7f\""},
        {"caf\u00e9 \U0001F600 \u65e5", false, "\"caf\u00e9 \U0001F600 \u65e5\""},
        {"ok\xff", false, std::nullopt},
        {"\xc0\xaf", true, std::nullopt},         // an overlong slash stays refused
        {"\xed\xa0\x80", false, std::nullopt},    // a surrogate
        {"tail \xe4\xb8", false, std::nullopt},   // cut off
    };
    for (const Case& c : cases) {
        // Starting from a string that is not empty shows that the function appends and does not
        // overwrite.
        std::string out = "prefix:";
        const bool written = appendJSONString(out, c.text, c.escapeSlashes);
        EXPECT_EQ(written, c.written.has_value()) << c.text;
        // A refusal has to leave the output as it was. For "ok\xff" the bytes before the bad one
        // are fine, yet neither the opening quote nor "ok" may remain after the prefix.
        EXPECT_EQ(out, "prefix:" + std::string(c.written.value_or(""))) << c.text;
    }
}

// A tree may hold values that have no JSON form; the refusal comes when it is written, not when it
// is built. One such value anywhere, even deep inside or in a key, makes the whole write throw.
TEST(JSONValue, WritingRefusesWhatJSONCannotHold) {
    struct Case {
        const char* name;
        JSONValue value;
    };
    // The byte rows are different ways of breaking UTF-8: C3 lacks its second byte, ED A0 80 would
    // be the surrogate U+D800, and F4 90 80 80 would be U+110000, one past the last code point.
    const Case cases[] = {
        {"NaN", kNaN},
        {"infinity", kInf},
        {"nested minus infinity", JSONValue::Object{{"a", JSONValue::Array{1, -kInf}}}},
        {"invalid UTF-8", std::string("\xff")},
        {"truncated sequence", std::string("\xc3")},
        {"overlong slash", std::string("\xc0\xaf")},
        {"surrogate", std::string("\xed\xa0\x80")},
        {"beyond U+10FFFF", std::string("\xf4\x90\x80\x80")},
        {"invalid key", JSONValue::Object{{std::string("\xfe"), 1}}},
    };
    for (const Case& c : cases) {
        try {
            c.value.write();
            ADD_FAILURE() << c.name << " was written";
        } catch (const JSONError& error) {
            EXPECT_EQ(error.errorCase(), JSONError::Case::unwritable) << c.name;
        }
    }
}

// The texts are picked so that something changes on the way: members out of order, escapes that
// are written differently or not at all, and an integer too long for 64 bits, which is held as a
// double and has to be written with enough digits to give that double again.
TEST(JSONValue, WrittenTreesReadBackEqual) {
    const std::string_view texts[] = {
        R"({"b":[1,2.5,"x",null,true],"a":{"z":{},"y":[]},"c":-9223372036854775808})",
        R"({"z":1,"a":2,"m":{"q":"\/\"\u00e9\ud83d\ude00","b":[[[]]]}})",
        R"([1e300,-1e-300,0.1,123456789012345678901234567890])",
        R"("a\u0000b\u001fc")",
    };
    for (std::string_view text : texts) {
        const JSONValue value = JSONValue::parse(text);
        const std::string written = value.write();
        EXPECT_EQ(JSONValue::parse(written), value) << written;
        // An escaped slash reads as a plain one, so the option alters the text but not the tree.
        EXPECT_EQ(JSONValue::parse(value.write({.escapeSlashes = true})), value) << written;
    }
    // The writer has to manage the deepest tree the reader accepts; a lower bound on writing would
    // leave some read texts impossible to write.
    EXPECT_NO_THROW(JSONValue::parse(JSONValue::parse(nested(512, "[", "]")).write()));
}

// Negative zero stays a number with its sign through a write and a read, and writes the same text again;
// "-0" without a fraction or exponent is the integer 0.
TEST(JSONValue, NegativeZeroStaysANumberThroughAWriteAndARead) {
    // Four spellings of minus zero, each with a fraction or an exponent and therefore a number.
    // They come together in the one written form "-0.0".
    for (std::string_view text : {"-0e0", "-0.0", "-0E+0", "-0.000e-5"}) {
        const JSONValue read = JSONValue::parse(text);
        ASSERT_EQ(read.kind(), Kind::number) << text;
        const std::string written = read.write();
        EXPECT_EQ(written, "-0.0") << text;
        const JSONValue reread = JSONValue::parse(written);
        EXPECT_EQ(reread.kind(), Kind::number) << text;
        EXPECT_TRUE(std::signbit(*reread.double_())) << text;
        EXPECT_EQ(reread.write(), written) << text;
    }
    // In one array, -0e0 keeps its sign while -0 has become the integer 0 and is written without
    // one.
    const JSONValue inArray = JSONValue::parse(R"([-0e0,{"a":-0e0},-0])");
    EXPECT_EQ(inArray.write(), R"([-0.0,{"a":-0.0},0])");
    EXPECT_EQ(JSONValue::parse(inArray.write()).write(), inArray.write());
}

TEST(JSONValue, CopiesAreIndependent) {
    JSONValue original = JSONValue::Object{{"a", JSONValue::Array{1, 2}}};
    JSONValue copy = original;
    // Replaces the original, not the copy, so what is checked next is that the copy keeps the tree
    // when the value it came from lets go of it.
    original = "replaced";
    EXPECT_EQ(copy, JSONValue(JSONValue::Object{{"a", JSONValue::Array{1, 2}}}));
    JSONValue moved = std::move(copy);
    EXPECT_TRUE(copy.isNull()); // NOLINT(bugprone-use-after-move): a moved-from value is null
    EXPECT_EQ(moved["a"].array().size(), 2u);
    // Assigning a member of a tree to the tree itself.
    moved = moved["a"];
    EXPECT_EQ(moved, JSONValue(JSONValue::Array{1, 2}));
    // Here too the source lies inside the tree that the assignment replaces, and this time it is
    // moved from. The assignment has to take the source's value before it lets go of the old tree,
    // or it would read a released element. The cast is needed because array() gives constant
    // elements.
    moved = std::move(const_cast<JSONValue&>(moved.array()[0]));
    EXPECT_EQ(moved, JSONValue(1));
}

// The threads only read the tree, but they copy and drop parts of it at the same time, 8000 rounds
// in all. Whatever bookkeeping the copies have in common with the tree has to stand that, which a
// build with a thread checker shows best.
TEST(JSONValue, SharedTreesCanBeCopiedAcrossThreads) {
    const JSONValue tree = JSONValue::parse(
        R"({"levels":[[{"px":"101.5","sz":"0.25","n":3}],[{"px":"a text longer than the inline capacity","n":1}]]})");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&tree] {
            for (int i = 0; i < 2000; ++i) {
                JSONValue copy = tree;
                JSONValue member = copy["levels"];
                // Drops the copy while the member taken from it is still in use.
                copy = nullptr;
                ASSERT_EQ(member.array().size(), 2u);
            }
        });
    }
    // The threads hold a reference to the tree, so they have to end before it is read for the last
    // time and goes out of scope. Destroying a thread that was not joined would also end the
    // program.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(tree["levels"].array()[1].array()[0]["px"].string(), "a text longer than the inline capacity");
}

// Builds two chains of 200000 arrays, far deeper than any text the reader accepts, since building
// has no such bound. Comparing and releasing them with one function call per level could exhaust
// the stack.
TEST(JSONValue, DeepTreesNeedNoDeepRecursion) {
    constexpr int depth = 200'000;
    JSONValue a;
    JSONValue b;
    for (int i = 0; i < depth; ++i) {
        // Wraps the chain so far in a new outermost array, so the depth grows from the inside out
        // by one level per round.
        a = JSONValue::Array{std::move(a)};
        b = JSONValue::Array{std::move(b)};
    }
    EXPECT_TRUE(a == b);
    try {
        // Writing keeps to a bound and refuses with unwritable, instead of producing text that
        // could not be read back.
        a.write();
        ADD_FAILURE() << "a tree deeper than the reading bound was written";
    } catch (const JSONError& error) {
        EXPECT_EQ(error.errorCase(), JSONError::Case::unwritable);
    }
    {
        const JSONValue shared = a; // dropping one of two owners releases nothing yet
    }
    a = nullptr;
    // Puts an object at the top of the chain, so that the release starts at an object and goes on
    // through arrays.
    b = JSONValue::Object{{"x", std::move(b)}};
    // Both trees are released here, on scope exit, without recursing once per level.
}

TEST(JSONValue, MembersOutliveTheTreeTheyCameFrom) {
    // Keys and texts on both sides of the inline capacities, read and built, so that whatever each
    // node holds of its own is released with it and nothing a kept member still uses.
    const std::string longKey = "a key longer than a string's inline capacity";
    const std::string longText = "a text longer than the inline capacity of a value";
    const JSONValue built = JSONValue::Object{
        {longKey, JSONValue::Object{{"k", longText}, {longKey + "!", JSONValue::Array{longText, 1}}}},
        {"n", JSONValue::Array{JSONValue::Object{{"px", "1.5"}}, JSONValue::Object{{"px", longText}}}}};
    const std::string text = built.write();
    // Runs the same checks on a tree read from text and on one put together in code, as the two
    // may come by their keys and texts in different ways.
    for (const bool read : {true, false}) {
        JSONValue tree = read ? JSONValue::parse(text) : built;
        // Three parts at different depths are kept, the last of them an element of the second, so
        // parts of one tree are held at overlapping levels when the root goes.
        const JSONValue inner = tree[longKey];
        const JSONValue levels = tree["n"];
        const JSONValue level = levels.array()[1];
        tree = nullptr;
        EXPECT_EQ(inner["k"].string(), longText) << read;
        EXPECT_EQ(inner[longKey + "!"].array()[0].string(), longText) << read;
        EXPECT_EQ(levels.array()[0]["px"].string(), "1.5") << read;
        EXPECT_EQ(level["px"].string(), longText) << read;
    }
}

// A read that fails halfway must leave nothing behind for the next one. The refused texts stop at
// different points: inside three open containers, after a key that still waits for its value, and
// at a number too large in an otherwise complete text.
TEST(JSONValue, AReadAfterARefusedOneIsWhole) {
    const std::string good = R"({"a":[1,{"b":"x"}],"c":{"d":[true,null]}})";
    const JSONValue expected = JSONValue::parse(good);
    for (const std::string_view refused :
         {std::string_view(R"({"a":[1,{"b":"x"}],"c":{"d":[true,)"), std::string_view(R"([[{"b":1},2],{"c":)"),
          std::string_view(R"({"a":{"b":[1e999]}})")}) {
        EXPECT_THROW(JSONValue::parse(refused), JSONError) << refused;
        // The strict reader fails in between as well, so the good text follows refusals from both
        // readers.
        EXPECT_THROW(parseJSONWithUniqueKeys(R"({"x":[{"y":1,"y":2}]})"), JSONError);
        const JSONValue again = JSONValue::parse(good);
        EXPECT_EQ(again, expected) << refused;
        EXPECT_EQ(again.write(), expected.write()) << refused;
    }
}

// A record with the static fromJSON that decode looks for. It reads its members from the value and
// reports problems by throwing JSONError.
struct Level {
    std::string px;
    std::int64_t n = 0;

    static Level fromJSON(const JSONValue& value) {
        const auto px = value["px"].string();
        // A missing "px" and one that is null both give a null value from the subscript, so both
        // are reported as not found. A value of some other kind, such as 1, is there but wrong and
        // is reported as a mismatch.
        if (!px) {
            if (value["px"].isNull()) throw JSONError::keyNotFound("px");
            throw JSONError::typeMismatch("a string", value["px"]);
        }
        // int64() also reads digits in a string, so "n":"3" decodes just as 3 does.
        const auto n = value["n"].int64();
        if (!n) throw JSONError::keyNotFound("n");
        // Copies the text, so the record does not depend on the JSONValue it was read from. The
        // test below needs this, since it decodes from a temporary.
        return Level{std::string(*px), *n};
    }
};

TEST(JSONValue, DecodeUsesTheRecordsReader) {
    const Level level = JSONValue::parse(R"({"px":"101.5","n":3})").decode<Level>();
    EXPECT_EQ(level.px, "101.5");
    EXPECT_EQ(level.n, 3);
    try {
        JSONValue::parse(R"({"px":1,"n":3})").decode<Level>();
        FAIL();
    } catch (const JSONError& error) {
        EXPECT_EQ(error.errorCase(), JSONError::Case::typeMismatch);
        // The message joins the expectation passed by fromJSON with a description of the kind that
        // was found.
        EXPECT_STREQ(error.what(), "Expected a string but found an integer");
    }
    try {
        JSONValue::parse(R"({"n":3})").decode<Level>();
        FAIL();
    } catch (const JSONError& error) {
        EXPECT_EQ(error.errorCase(), JSONError::Case::keyNotFound);
        EXPECT_STREQ(error.what(), "The JSON object has no member \"px\"");
    }
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

TEST(JSONValueWriting, PrettyPrintedWithSortedKeysAndPlainSlashes) {
    const JSONValue document = JSONValue::parse(R"({"b":[1,{"y":"a/b","x":null}],"a":{},"c":[]})");
    JSONWriteOptions options;
    options.prettyPrinted = true;
    options.sortedKeys = true;
    // The layout has two spaces per level and a space on both sides of the colon, and empty
    // containers stay on one line as {} and []. The line breaks are part of the expected text,
    // with none at the end.
    EXPECT_EQ(document.write(options), "{\n  \"a\" : {},\n  \"b\" : [\n    1,\n    {\n      \"x\" : null,\n"
                                       "      \"y\" : \"a/b\"\n    }\n  ],\n  \"c\" : []\n}");
    options.prettyPrinted = false;
    // With the layout switched off the sorted form has to match the default output checked next.
    EXPECT_EQ(document.write(options), R"({"a":{},"b":[1,{"x":null,"y":"a/b"}],"c":[]})");
    // Objects are held sorted by key, so the plain compact form lists them in the same order.
    EXPECT_EQ(document.write(), R"({"a":{},"b":[1,{"x":null,"y":"a/b"}],"c":[]})");
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

TEST(JSONValue, KeysLiveAsLongAsAnyPartOfTheirTree) {
    // Keys of every origin: plain, escaped, normalised, repeated in the same shape from one object to
    // the next, and in an object too large for a shape; read and built. Only the inner values are
    // kept, so a key viewed in memory the dropped root held would be read after it was freed.
    std::string wide = "{";
    std::vector<std::string> wideKeys;
    // Twenty members, numbered from 100 so that each name has three digits and sorting by text
    // gives the same order as sorting by number.
    for (int i = 0; i < 20; ++i) {
        wideKeys.push_back("member number " + std::to_string(100 + i));
        wide += (i == 0 ? "\"" : ",\"") + wideKeys.back() + "\":" + std::to_string(i);
    }
    wide += "}";
    const std::string text = R"({"levels":[{"px":"1","sz":"2"},{"px":"3","sz":"4"},{"k\n":1,"cafe\u0301":2}],"wide":)" +
                             wide + "}";
    // The expected keys are in the order the object holds them, not that of the text. In the third
    // object "cafe" with a combining accent has become the precomposed form and comes before
    // "k\n", although it was named second.
    const std::vector<std::vector<std::string>> expectedKeys = {
        {"px", "sz"}, {"px", "sz"}, {"caf\u00e9", "k\n"}};
    std::sort(wideKeys.begin(), wideKeys.end());
    for (const bool reread : {false, true}) {
        JSONValue tree = JSONValue::parse(text);
        // The assignment also drops the first tree, so the keys checked in this pass come from the
        // second read alone.
        if (reread) tree = JSONValue::parse(tree.write()); // keys read from a written tree
        std::vector<JSONValue> levels(tree["levels"].array().begin(), tree["levels"].array().end());
        const JSONValue wideObject = tree["wide"];
        // Goes from a read object to a plain list of members and back to a new value, which gives
        // the built object the same keys by another route.
        JSONValue::Object copied(wideObject.object().begin(), wideObject.object().end());
        const JSONValue built(std::move(copied));
        // From here on only the copied levels, the wide object and the built one are left to keep
        // their keys in memory.
        tree = nullptr;
        ASSERT_EQ(levels.size(), expectedKeys.size());
        for (std::size_t i = 0; i < levels.size(); ++i) {
            std::vector<std::string> keys;
            for (const auto& [key, value] : levels[i].object()) keys.emplace_back(key);
            EXPECT_EQ(keys, expectedKeys[i]) << reread << i;
        }
        for (const JSONValue* object : {&wideObject, &built}) {
            std::vector<std::string> keys;
            for (const auto& [key, value] : object->object()) keys.emplace_back(key);
            EXPECT_EQ(keys, wideKeys) << reread;
            // The number in the name is 100 more than the value, so member 107 holds 7. This shows
            // that lookup still works in a large object and not just that its keys can be listed.
            EXPECT_EQ((*object)["member number 107"], JSONValue(7)) << reread;
        }
    }
}

TEST(JSONValue, TextsAroundTheInlineCapacityReadWhole) {
    // Short texts are copied from the input in one block when the input runs on past them, and by
    // their length at its end: both ways give the text and nothing after it.
    for (std::size_t length = 0; length <= 20; ++length) {
        const std::string text(length, 'q');
        const JSONValue atEnd = JSONValue::parse("\"" + text + "\"");
        // The long run of z ensures that plenty of input follows the short text. A copy that takes
        // in more than the text would bring along the closing quote and what comes after it.
        const JSONValue inside = JSONValue::parse("[\"" + text + "\",\"" + std::string(40, 'z') + "\"]");
        const JSONValue built = text;
        EXPECT_EQ(atEnd.string(), text) << length;
        EXPECT_EQ(inside.array()[0].string(), text) << length;
        EXPECT_EQ(inside.array()[0].write(), "\"" + text + "\"") << length;
        EXPECT_EQ(built.string(), text) << length;
        // Compares a read text with a built one as elements of arrays. Bytes left over behind the
        // end of a short text must not make them differ.
        EXPECT_EQ(JSONValue(JSONValue::Array{inside.array()[0]}), JSONValue(JSONValue::Array{built})) << length;
    }
}

} // namespace
} // namespace veltrane

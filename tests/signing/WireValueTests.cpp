/*
 * Pins the two encodings of one value tree, MessagePack bytes and JSON text, at the points where
 * the written form changes. Hand-written cases cover integer widths, header sizes, escapes and bad
 * UTF-8; the helpers for big-endian bytes and hex are checked separately. At the end TreeReader
 * rebuilds trees from fixture rows, and each tree must yield both the bytes and the JSON stored in
 * its row.
 */
#include "VeltraneCore/signing/WireValue.h"

#include "tests/signing/SigningFixtures.h"

#include <gtest/gtest.h>

#include <charconv>

namespace veltrane {
namespace {

std::string packHex(const WireValue& v) { return hex(v.messagePack()); }

WireValue textOfLength(std::size_t n) { return WireValue::string(std::string(n, 'x')); }

TEST(WireValueTests, CancelActionMatchesKnownBytesAndJSON) {
    // Entry order matters: both encodings keep insertion order, so swapping type and cancels would
    // change the bytes. 12345 is 0x3039, above 255, hence cd 30 39, while 3 fits in the single
    // byte 03.
    const WireValue cancel = WireValue::map({
        {"type", WireValue::string("cancel")},
        {"cancels", WireValue::array({WireValue::map({{"a", WireValue::uint(3)}, {"o", WireValue::uint(12345)}})})},
    });
    EXPECT_EQ(packHex(cancel), "0x82a474797065a663616e63656ca763616e63656c739182a16103a16fcd3039");
    EXPECT_EQ(cancel.jsonData(), R"({"type":"cancel","cancels":[{"a":3,"o":12345}]})");
}

TEST(WireValueTests, IntegerBoundariesUseTheSmallestForm) {
    struct Case {
        WireValue value;
        const char* bytes;
    };
    // The values sit on both sides of the width limits. Unsigned 127 is its own byte, 128 needs cc
    // plus one byte and 256 needs cd plus two; negatives go down to -32 in one byte (e0), then -33
    // becomes d0 df. Non-negative signed values take the unsigned forms, so 300 is cd 01 2c.
    const Case cases[] = {
        {WireValue::uint(0), "0x00"},
        {WireValue::uint(127), "0x7f"},
        {WireValue::uint(128), "0xcc80"},
        {WireValue::uint(255), "0xccff"},
        {WireValue::uint(256), "0xcd0100"},
        {WireValue::uint(65535), "0xcdffff"},
        {WireValue::uint(65536), "0xce00010000"},
        {WireValue::uint(4294967295ULL), "0xceffffffff"},
        {WireValue::uint(4294967296ULL), "0xcf0000000100000000"},
        {WireValue::uint(UINT64_MAX), "0xcfffffffffffffffff"},
        {WireValue::int_(0), "0x00"},
        {WireValue::int_(5), "0x05"},
        {WireValue::int_(300), "0xcd012c"},
        {WireValue::int_(-1), "0xff"},
        {WireValue::int_(-32), "0xe0"},
        {WireValue::int_(-33), "0xd0df"},
        {WireValue::int_(-128), "0xd080"},
        {WireValue::int_(-129), "0xd1ff7f"},
        {WireValue::int_(-32768), "0xd18000"},
        {WireValue::int_(-32769), "0xd2ffff7fff"},
        {WireValue::int_(-2147483648LL), "0xd280000000"},
        {WireValue::int_(-2147483649LL), "0xd3ffffffff7fffffff"},
        {WireValue::int_(INT64_MIN), "0xd38000000000000000"},
        {WireValue::int_(INT64_MAX), "0xcf7fffffffffffffff"},
        {WireValue::bool_(false), "0xc2"},
        {WireValue::bool_(true), "0xc3"},
        {WireValue::null(), "0xc0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(packHex(c.value), c.bytes);
    }
    EXPECT_EQ(WireValue::uint(5).messagePack(), WireValue::int_(5).messagePack());
    EXPECT_EQ(WireValue::int_(-129).jsonData(), "-129");
    EXPECT_EQ(WireValue::uint(UINT64_MAX).jsonData(), "18446744073709551615");
}

TEST(WireValueTests, HeadersOfTextsMapsAndArrays) {
    const auto prefix = [](const WireValue& v, std::size_t n) { return packHex(v).substr(0, 2 + 2 * n); };
    EXPECT_EQ(prefix(textOfLength(31), 1), "0xbf");
    EXPECT_EQ(prefix(textOfLength(32), 2), "0xd920");
    EXPECT_EQ(prefix(textOfLength(255), 2), "0xd9ff");
    EXPECT_EQ(prefix(textOfLength(256), 3), "0xda0100");
    EXPECT_EQ(prefix(textOfLength(65535), 3), "0xdaffff");
    EXPECT_EQ(prefix(textOfLength(65536), 5), "0xdb00010000");
    EXPECT_EQ(packHex(WireValue::string("")), "0xa0");
    EXPECT_EQ(WireValue::string("").jsonData(), "\"\"");

    WireValue::Map map16;
    WireValue::Array array16;
    // Sixteen is the first count that no longer fits in the header byte, which holds 0 to 15.
    for (int i = 0; i < 16; ++i) {
        map16.push_back({std::string(1, static_cast<char>('a' + i)), WireValue::null()});
        array16.push_back(WireValue::null());
    }
    EXPECT_EQ(prefix(WireValue::map(map16), 3), "0xde0010");
    EXPECT_EQ(prefix(WireValue::array(array16), 3), "0xdc0010");
    EXPECT_EQ(packHex(WireValue::map(WireValue::Map{})), "0x80");
    EXPECT_EQ(packHex(WireValue::array({})), "0x90");
    EXPECT_EQ(WireValue::map(WireValue::Map{}).jsonData(), "{}");
    EXPECT_EQ(WireValue::array({}).jsonData(), "[]");

    // 65536 is the first count beyond 16 bits, so the header is dd and four bytes. The size check
    // also shows that a default-constructed element packs to one byte.
    WireValue::Array big(65536);
    const Bytes packed = WireValue::array(big).messagePack();
    EXPECT_EQ(hex(std::span<const std::uint8_t>(packed).first(5)), "0xdd00010000");
    EXPECT_EQ(packed.size(), 5u + 65536u);
}

TEST(WireValueTests, JSONEscapesLikeTheActionWriter) {
    EXPECT_EQ(packHex(WireValue::string("a/b")), "0xa3612f62");
    EXPECT_EQ(WireValue::string("a/b").jsonData(), R"("a\/b")");
    EXPECT_EQ(WireValue::string("q\"b\\\n\t\r\b\f\x01\x1f\x7f").jsonData(),
              "\"q\\\"b\\\\\\n\\t\\r\\b\\f\\u0001\\u001f\x7f\"");
    EXPECT_EQ(WireValue::string("é€😀").jsonData(), "\"é€😀\"");
    // Duplicate keys are written as they stand, in insertion order.
    EXPECT_EQ(WireValue::map({{"b", WireValue::uint(1)}, {"a", WireValue::uint(2)}, {"b", WireValue::uint(3)}}).jsonData(),
              R"({"b":1,"a":2,"b":3})");
}

TEST(WireValueTests, InvalidUTF8CannotBeWrittenAsJSON) {
    // In turn: a byte that never occurs in UTF-8, an overlong form, a surrogate half, and a
    // sequence cut short after valid text. Keys are held to the same rule as values.
    for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "abc\xe2\x82"}) {
        EXPECT_THROW(WireValue::string(bad).jsonData(), WireEncodingError);
        EXPECT_THROW(WireValue::map({{bad, WireValue::null()}}).jsonData(), WireEncodingError);
    }
}

TEST(WireValueTests, BigEndian) {
    EXPECT_EQ(hex(WireValue::bigEndian(0x0102030405060708ULL, 8)), "0x0102030405060708");
    // Only the low bytes are kept: -129 ends in ff 7f. In the next check a width above eight pads
    // with zeros on the left.
    EXPECT_EQ(hex(WireValue::bigEndian(static_cast<std::uint64_t>(-129), 2)), "0xff7f");
    EXPECT_EQ(hex(WireValue::bigEndian(0xABCD, 10)), "0x0000000000000000abcd");
    EXPECT_TRUE(WireValue::bigEndian(7, 0).empty());
}

TEST(WireValueTests, HexConversions) {
    EXPECT_EQ(hex(Bytes{}), "0x");
    EXPECT_EQ(hex(Bytes{0x0a, 0xff}), "0x0aff");
    // An empty result is still a result, distinct from the missing value that bad input gives
    // below.
    EXPECT_EQ(bytesFromHex("0x"), Bytes{});
    EXPECT_EQ(bytesFromHex("ABCD"), (Bytes{0xab, 0xcd}));
    for (const char* bad : {"0xabc", "0xzz", "0XAB"}) {
        EXPECT_FALSE(bytesFromHex(bad).has_value()) << bad;
    }
}

// Builds a tree from the oracle's prefix notation (see tools/gen_signing_oracle.py).
class TreeReader {
public:
    explicit TreeReader(const std::string& text) {
        std::istringstream in(text);
        std::string token;
        while (in >> token) tokens_.push_back(token);
    }
    // Consumes one token and, for m and a, recursively the nodes that follow it, leaving pos_ just
    // past the tree. For example m1 s61 u3 gives {"a":3}: m1 announces one entry, s61 is the key
    // and u3 the value. Running out of tokens throws from at().
    WireValue read() {
        // The reference survives the recursive calls because tokens_ is not changed after
        // construction.
        const std::string& t = tokens_.at(pos_++);
        const auto number = [&](auto& out) {
            const auto r = std::from_chars(t.data() + 1, t.data() + t.size(), out);
            // Both checks are needed: from_chars reads u12x as 12 and stops at the x, which only
            // the pointer test notices.
            if (r.ec != std::errc() || r.ptr != t.data() + t.size()) throw std::runtime_error("bad number " + t);
        };
        switch (t[0]) {
        case 'm': {
            std::size_t n = 0;
            number(n);
            WireValue::Map entries;
            for (std::size_t i = 0; i < n; ++i) {
                // The key is read in its own statement, ahead of the value, to match the token
                // order. It must be a text node.
                std::string key = *read().stringValue();
                entries.push_back({std::move(key), read()});
            }
            return WireValue::map(std::move(entries));
        }
        case 'a': {
            std::size_t n = 0;
            number(n);
            WireValue::Array elements;
            for (std::size_t i = 0; i < n; ++i) elements.push_back(read());
            return WireValue::array(std::move(elements));
        }
        case 's': {
            const Bytes bytes = test::unhex(t.substr(1));
            return WireValue::string(std::string(bytes.begin(), bytes.end()));
        }
        case 'u': {
            std::uint64_t v = 0;
            number(v);
            return WireValue::uint(v);
        }
        case 'i': {
            std::int64_t v = 0;
            number(v);
            return WireValue::int_(v);
        }
        case 't': return WireValue::bool_(true);
        case 'f': return WireValue::bool_(false);
        case 'n': return WireValue::null();
        }
        throw std::runtime_error("bad token " + t);
    }
    bool done() const { return pos_ == tokens_.size(); }

private:
    std::vector<std::string> tokens_;
    std::size_t pos_ = 0;
};

TEST(WireValueTests, MatchesOracleMessagePackAndJSON) {
    const auto rows = test::fixtureRows("msgpack.txt", '\t');
    // Keeps a cut-short fixture from passing with few or no rows.
    ASSERT_GE(rows.size(), 300u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        TreeReader reader(rows[i].at(0));
        const WireValue value = reader.read();
        // read() stops after one tree, so leftover tokens would otherwise go unnoticed.
        ASSERT_TRUE(reader.done()) << "row " << i;
        EXPECT_EQ(packHex(value), "0x" + rows[i].at(1)) << "row " << i;
        const Bytes json = test::unhex(rows[i].at(2));
        EXPECT_EQ(value.jsonData(), std::string(json.begin(), json.end())) << "row " << i;
    }
}

} // namespace
} // namespace veltrane

// The wire decoder against the protobuf runtime's parse followed by the mapping, fed the same bytes: a
// table of messages written byte by byte (every wire type, repeated and misplaced fields, nesting at
// its limit, malformed varints, lengths and texts) and many generated messages, whole and damaged. Both
// must give the same update or refuse with the same error.

#include <google/protobuf/stubs/logging.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "VeltraneCore/l4/ProviderL4BoundedDeserializer.h"
#include "VeltraneCore/l4/ProviderL4StreamError.h"
#include "VeltraneCore/l4/ProviderL4WireDecoder.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "tests/l4/L4StreamTestMessages.h"

namespace veltrane {
namespace {

// What a decoding gave: an update or the error it was refused with.
struct Outcome {
    // outcomeOf fills exactly one of these four and leaves the others empty, so comparing two
    // outcomes compares both the kind of result and its content.
    std::optional<L4BookUpdate> update;
    std::optional<ProviderL4StreamError::Case> streamError;
    std::optional<L4BookError::Case> bookError;
    std::optional<ProviderL4DecodingFailure> failure;

    bool operator==(const Outcome&) const = default;
};

std::string describe(const Outcome& outcome) {
    std::ostringstream out;
    if (outcome.update) {
        out << "update of " << outcome.update->coin() << " height " << outcome.update->height() << " time "
            << outcome.update->time() << (outcome.update->snapshot() ? " snapshot" : "") << " with "
            << outcome.update->changes().size() << " changes";
    }
    if (outcome.streamError) out << "stream error " << static_cast<int>(*outcome.streamError);
    if (outcome.bookError) out << "book error " << static_cast<int>(*outcome.bookError);
    if (outcome.failure) {
        out << "failure of " << rawValue(outcome.failure->field()) << " (" << rawValue(outcome.failure->valueKind())
            << ", type " << outcome.failure->diffType() << ")";
    }
    return out.str();
}

// Turns a call that returns or throws into a value that can be compared. The update is filled only
// once decode has returned. An exception of another type is not caught and fails the test.
template <class Decode>
Outcome outcomeOf(Decode&& decode) {
    Outcome outcome;
    try {
        outcome.update.emplace(decode());
    } catch (const ProviderL4StreamError& error) {
        outcome.streamError = error.errorCase();
    } catch (const L4BookError& error) {
        outcome.bookError = error.errorCase();
    } catch (const ProviderL4DecodingFailure& failure) {
        outcome.failure = failure;
    }
    return outcome;
}

// The reference result comes in two stages: the whole message is parsed first, and only then are
// its values mapped. Damage at the end therefore wins over a faulty diff before it: the result is
// a stream error, and the mapping never runs. The decoder has to give the same precedence. The
// limit of 1 << 24 bytes, 16,777,216, is far above these inputs, so size plays no part.
Outcome byTheRuntime(const std::string& bytes, const std::string& coin, std::int64_t maximumChanges) {
    return outcomeOf([&] {
        L4BookUpdatesUpdate message;
        ProviderL4BoundedDeserializer(1 << 24).deserialize(bytes, message);
        return ProviderL4WireMapping::decode(message, coin, maximumChanges);
    });
}

// The decoder comes in by reference and is used for many messages in turn, so anything one message
// leaves in it can show up as a difference in the next.
Outcome byTheDecoder(ProviderL4WireDecoder& decoder, const std::string& bytes, const std::string& coin,
                     std::int64_t maximumChanges) {
    return outcomeOf([&] { return decoder.decode(bytes, coin, maximumChanges); });
}

// Writers of the wire format, byte by byte.
std::string varint(std::uint64_t value) {
    // Seven bits go into a byte, lowest first, with the top bit set on each byte but the last: 300
    // gives 0xAC 0x02. Zero still gives one byte, and the largest 64-bit value gives ten.
    std::string out;
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
    return out;
}
// A length below 128 written in `bytes` bytes, padded with continuation bytes.
std::string paddedLength(std::size_t length, int bytes) {
    // The count `bytes` must be at least 2, as bytes - 2 is converted to an unsigned size. Length
    // 5 in five bytes is 0x85 0x80 0x80 0x80 0x00: the last byte adds nothing to the value and
    // ends the varint.
    std::string out(1, static_cast<char>(length | 0x80));
    out.append(static_cast<std::size_t>(bytes - 2), '\x80');
    out.push_back('\0');
    return out;
}
std::string tag(std::uint32_t field, std::uint32_t wireType) { return varint((std::uint64_t{field} << 3) | wireType); }
std::string numberField(std::uint32_t field, std::uint64_t value) { return tag(field, 0) + varint(value); }
std::string bytesField(std::uint32_t field, const std::string& value) {
    return tag(field, 2) + varint(value.size()) + value;
}
// A group has no length; it ends at the end tag of the same field number, so groups inside it must
// be closed themselves.
std::string groupOf(std::uint32_t field, const std::string& inside) { return tag(field, 3) + inside + tag(field, 4); }

const std::string kUser = l4test::kOwner;

// A good diff's fields, to which a case adds its own.
std::string diffBody(std::uint64_t oid = 7, const std::string& side = "B", int type = 1) {
    // The fields stand once each, in number order. Since the last occurrence of a field wins, a
    // case overrides one by appending it. Some cases cut by position: the first two bytes are the
    // type's tag and value, and the last three are the size's tag, its length 1 and "2". Changing
    // the order or the width of these fields moves those cuts.
    return numberField(1, static_cast<std::uint64_t>(type)) + bytesField(2, "BTC") + numberField(3, oid) +
           bytesField(4, kUser) + bytesField(5, side) + bytesField(6, "100.5") + bytesField(7, "2");
}
std::string diff(const std::string& body) { return bytesField(3, body); }
std::string header(std::uint64_t height = 42, std::uint64_t time = 1'700'000'000'000) {
    return numberField(2, height) + numberField(1, time);
}
// Builds from the inside out: depth counts the groups around one varint field, so depth 0 is that
// field alone.
std::string nestedGroups(int depth) {
    std::string inside = numberField(1, 5);
    for (int level = 0; level < depth; ++level) inside = groupOf(9, inside);
    return inside;
}

// The table fills this by position: a case that sets accepted to false must also write the limit
// and the coin before it.
struct WireCase {
    const char* name;
    std::string bytes;
    std::int64_t maximumChanges = 100;
    std::string coin = "BTC";
    // Whether the runtime takes the bytes as an update; a check that the table means what it says.
    bool accepted = true;
};

// Each occurrence of a text must be UTF-8, even one that a later field replaces, while a price is
// judged only by the value that remains: an overwritten "-1" passes and an overwritten 0xFF side
// is refused. A known field written with another wire type is skipped like an unknown one, so a
// coin sent as a varint leaves the earlier "BTC" in place.
std::vector<WireCase> cases() {
    const std::string good = diff(diffBody());
    // At the top 100 nested groups pass and 101 do not; a diff takes one level itself, so inside
    // it 99 pass and 100 do not. In the tag 0x88 0x80 0x80 0x80 0x70 the last byte's bits land at
    // 32 to 34 and are dropped, which leaves 8, field 1 as a varint. A ten-byte time keeps only
    // the lowest bit of its last byte: nine 0x80 and a 0x7F give 2^63, which parses but is above
    // the signed range, so the mapping refuses it.
    std::vector<WireCase> list{
        {"nothing at all", ""},
        {"a block of one diff", header() + good},
        {"the serialized test block", l4test::blockOf(9, 10, true, {{}, {.type = 3, .oid = 2, .side = "A"}}).SerializeAsString()},
        {"the last time and height win", header(1, 2) + good + header(3, 4)},
        {"the last text of a diff wins", diff(diffBody() + bytesField(6, "99") + bytesField(4, "0x" + std::string(40, 'B')))},
        {"an invalid price overwritten by a good one", diff(bytesField(6, "-1") + diffBody())},
        {"a good price overwritten by an invalid one", diff(diffBody() + bytesField(6, "abc")), 100, "BTC", false},
        {"snapshot of any non-zero varint", header() + numberField(4, 2) + good},
        {"snapshot set then cleared", header() + numberField(4, 1) + numberField(4, 0) + good},
        {"a ten-byte time drops its overflowing bits", numberField(1, 0) + tag(1, 0) + std::string(9, '\xFF') + "\x01" + good,
         100, "BTC", false},
        {"a ten-byte time of the largest kept bit", tag(1, 0) + std::string(9, '\x80') + "\x7F" + good, 100, "BTC", false},
        {"an eleven-byte varint", tag(1, 0) + std::string(10, '\x80') + "\x01", 100, "BTC", false},
        {"a varint cut at the end", header() + tag(2, 0) + "\x80", 100, "BTC", false},
        {"a padded tag", std::string("\x88\x00", 2) + varint(5) + good},
        {"a five-byte tag with overflowing bits", std::string("\x88\x80\x80\x80\x70", 5) + varint(5) + good},
        {"a six-byte tag", std::string("\x88\x80\x80\x80\x80\x00", 6) + varint(5), 100, "BTC", false},
        {"a five-byte length", tag(3, 2) + paddedLength(diffBody().size(), 5) + diffBody()},
        {"a six-byte length", tag(3, 2) + paddedLength(diffBody().size(), 6) + diffBody(), 100, "BTC", false},
        {"a length beyond the message", header() + tag(3, 2) + varint(500) + diffBody(), 100, "BTC", false},
        {"a text beyond its diff", bytesField(3, diffBody() + tag(6, 2) + varint(3)) + "123", 100, "BTC", false},
        {"a diff cut short", diff(diffBody()).substr(0, 20), 100, "BTC", false},
        {"tag zero", header() + std::string(1, '\0') + good, 100, "BTC", false},
        {"field zero of another wire type", header() + std::string(1, '\x02') + varint(1) + "x" + good, 100, "BTC", false},
        {"a stray end of group at the top", header() + tag(5, 4) + good, 100, "BTC", false},
        {"a stray end of group in a diff", diff(diffBody() + tag(5, 4)), 100, "BTC", false},
        {"wire type 6", header() + tag(9, 6) + good, 100, "BTC", false},
        {"wire type 7 in a diff", diff(diffBody() + tag(9, 7)), 100, "BTC", false},
        {"unknown fields of every wire type", header() + numberField(9, 1) + tag(10, 1) + std::string(8, 'x') +
                                                  bytesField(11, "\xFF\xFE") + tag(12, 5) + "abcd" +
                                                  groupOf(13, numberField(1, 1) + bytesField(2, "\xC0")) + good},
        {"unknown fields of every wire type in a diff",
         diff(diffBody() + numberField(9, 1) + tag(10, 1) + std::string(8, 'x') + bytesField(11, "\xFF") + tag(12, 5) + "abcd" +
              groupOf(13, groupOf(14, tag(15, 1) + std::string(8, 'y'))))},
        {"a fixed64 cut short", header() + tag(10, 1) + "1234567", 100, "BTC", false},
        {"a fixed32 cut short", header() + tag(10, 5) + "123", 100, "BTC", false},
        {"a group closed by another field's end", header() + tag(13, 3) + numberField(1, 1) + tag(14, 4), 100, "BTC", false},
        {"a group never closed", header() + tag(13, 3) + numberField(1, 1), 100, "BTC", false},
        {"a group holding tag zero", header() + tag(13, 3) + std::string(1, '\0') + tag(13, 4), 100, "BTC", false},
        {"a group holding field zero", header() + groupOf(13, std::string(1, '\x01') + "12345678"), 100, "BTC", false},
        {"groups 99 deep", header() + nestedGroups(99) + good},
        {"groups 100 deep", header() + nestedGroups(100) + good},
        {"groups 101 deep", header() + nestedGroups(101) + good, 100, "BTC", false},
        {"groups 98 deep in a diff", diff(diffBody() + nestedGroups(98))},
        {"groups 99 deep in a diff", diff(diffBody() + nestedGroups(99))},
        {"groups 100 deep in a diff", diff(diffBody() + nestedGroups(100)), 100, "BTC", false},
        {"the time as a text", bytesField(1, "12") + good},
        {"the diffs as a varint", header() + numberField(3, 5)},
        {"the coin as a varint", diff(diffBody() + numberField(2, 1))},
        {"the oid as a text", diff(diffBody() + bytesField(3, "8"))},
        {"the type as fixed32", diff(diffBody() + tag(1, 5) + "abcd")},
        {"a coin not UTF-8", diff(diffBody() + bytesField(2, "BT\xC3")), 100, "BTC", false},
        {"a user not UTF-8", diff(diffBody() + bytesField(4, "\x80")), 100, "BTC", false},
        {"a side of an overlong form", diff(diffBody() + bytesField(5, "\xC1\x81")), 100, "BTC", false},
        {"a price holding a surrogate", diff(diffBody() + bytesField(6, "\xED\xA0\x80")), 100, "BTC", false},
        {"a size beyond the last code point", diff(diffBody() + bytesField(7, "\xF4\x90\x80\x80")), 100, "BTC", false},
        {"an overlong three-byte form", diff(diffBody() + bytesField(7, "\xE0\x80\x80")), 100, "BTC", false},
        {"a four-byte code point in a coin", diff(diffBody() + bytesField(2, "\xF0\x9F\x92\xB0"))},
        {"an invalid text that is overwritten", diff(bytesField(5, "\xFF") + diffBody()), 100, "BTC", false},
        {"a type of 2^32 + 1 reads as new", diff(diffBody() + numberField(1, (std::uint64_t{1} << 32) + 1))},
        {"a negative type", diff(diffBody() + numberField(1, ~std::uint64_t{0})), 100, "BTC", false},
        {"type 4", diff(diffBody() + numberField(1, 4)), 100, "BTC", false},
        {"an update to zero", diff(diffBody(7, "A", 2) + bytesField(7, "0"))},
        {"a remove without a size", diff(diffBody(7, "A", 3) + bytesField(7, ""))},
        {"a new order without a size", diff(diffBody() + bytesField(7, "")), 100, "BTC", false},
        {"no side", diff(diffBody() + bytesField(5, "")), 100, "BTC", false},
        {"oid zero", diff(diffBody(0)), 100, "BTC", false},
        {"a short user", diff(diffBody() + bytesField(4, "0x12")), 100, "BTC", false},
        {"a coin with a trailing space", diff(diffBody() + bytesField(2, "BTC ")), 100, "BTC", false},
        {"a price of zero", diff(diffBody() + bytesField(6, "0.0")), 100, "BTC", false},
        {"a diff of another coin", header() + good + diff(diffBody(8) + bytesField(2, "ETH"))},
        {"a faulty diff of another coin", header() + diff(diffBody(8) + bytesField(2, "ETH") + bytesField(6, "x")), 100,
         "BTC", false},
        {"a diff that is empty", diff(""), 100, "BTC", false},
        {"a time above the signed range", numberField(1, std::uint64_t{1} << 63) + good, 100, "BTC", false},
        {"the largest signed time", numberField(1, (std::uint64_t{1} << 63) - 1) + good},
        {"as many diffs as allowed", good + good, 2},
        {"more diffs than allowed", good + good + good, 2, "BTC", false},
        {"more diffs than allowed, then damage", good + good + good + tag(9, 6), 2, "BTC", false},
        {"a faulty diff, then damage", diff(diffBody(0)) + tag(9, 7), 100, "BTC", false},
        {"a time too large after a faulty diff", diff(diffBody(0)) + numberField(1, ~std::uint64_t{0}), 100, "BTC", false},
        {"an invalid requested coin", good, 100, " BTC", false},
        // The fields in the schema's order, each once, as the provider writes them, and the ways such a
        // diff stops being that form part way through.
        {"a diff in the schema's order with a long oid and a long price",
         diff(numberField(1, 2) + bytesField(2, "BTC") + numberField(3, std::uint64_t{1} << 60) + bytesField(4, kUser) +
              bytesField(5, "A") + bytesField(6, "1." + std::string(100, '0')) + bytesField(7, "3"))},
        {"a size of two-byte length in the schema's order",
         diff(diffBody().substr(0, diffBody().size() - 3) + bytesField(7, std::string(130, '1'))), 100, "BTC", false},
        {"the size before the price", diff(numberField(1, 1) + bytesField(2, "BTC") + numberField(3, 7) + bytesField(4, kUser) +
                                           bytesField(5, "B") + bytesField(7, "2") + bytesField(6, "100.5"))},
        {"no type, the rest in order", diff(diffBody().substr(2)), 100, "BTC", false},
        {"the order's owner not UTF-8 in the schema's order",
         diff(numberField(1, 1) + bytesField(2, "BTC") + numberField(3, 7) + bytesField(4, "\xFF") + bytesField(5, "B") +
              bytesField(6, "100.5") + bytesField(7, "2")),
         100, "BTC", false},
        {"the size's length beyond the diff in the schema's order", diff(diffBody().substr(0, diffBody().size() - 1)),
         100, "BTC", false},
        {"the oid cut inside the schema's order", diff(numberField(1, 1) + bytesField(2, "BTC") + tag(3, 0) + "\x80"), 100,
         "BTC", false},
        {"a coin of a four-byte code point in the schema's order",
         diff(numberField(1, 1) + bytesField(2, "\xF0\x9F\x92\xB0") + numberField(3, 7) + bytesField(4, kUser) +
              bytesField(5, "B") + bytesField(6, "100.5") + bytesField(7, "2"))},
        {"a price not UTF-8 after a good coin in the schema's order",
         diff(numberField(1, 1) + bytesField(2, "BTC") + numberField(3, 7) + bytesField(4, kUser) + bytesField(5, "B") +
              bytesField(6, "10\xC3") + bytesField(7, "2")),
         100, "BTC", false},
        {"a padded type, the rest in the schema's order", diff(tag(1, 0) + std::string("\x81\x00", 2) + diffBody().substr(2))},
    };
    return list;
}

// One decoder serves the whole table, so each case also shows that the messages before it, refused
// ones included, left nothing behind that changes the result.
TEST(ProviderL4WireDecoder, EveryMessageOfTheTableDecodesAsTheRuntimeAndTheMappingDecodeIt) {
    // The runtime logs every text field that is not UTF-8.
    const google::protobuf::LogSilencer quiet;
    ProviderL4WireDecoder decoder;
    for (const WireCase& c : cases()) {
        SCOPED_TRACE(c.name);
        const Outcome expected = byTheRuntime(c.bytes, c.coin, c.maximumChanges);
        // Checks the table against the runtime, not the decoder: if an entry's bytes no longer do
        // what the entry says, this fails even when both decodings agree.
        EXPECT_EQ(expected.update.has_value(), c.accepted) << describe(expected);
        const Outcome decoded = byTheDecoder(decoder, c.bytes, c.coin, c.maximumChanges);
        EXPECT_EQ(decoded, expected) << "decoder: " << describe(decoded) << "\nruntime: " << describe(expected);
    }
}

// Random messages: mostly well-formed pieces (known fields, diffs good or faulty, unknown fields), some
// of them damaged afterwards (a byte changed, cut short, a byte put in).
class MessageMaker {
public:
    // All draws come from this one engine, so the seed fixes the run for a given build. The
    // standard leaves the distributions' exact results to the library, so another one may give
    // other messages.
    explicit MessageMaker(std::uint32_t seed) : random_(seed) {}

    // After up to 12 fields, three rolls in ten go to damage: a byte overwritten, perhaps with the
    // same value, the end cut off, or a byte inserted. Zero fields give an empty message, which
    // only the insertion can change.
    std::string message() {
        std::string out;
        const int fields = pick(0, 12);
        for (int i = 0; i < fields; ++i) out += topField();
        switch (pick(0, 9)) {
        case 0:
            // Without the check for an empty string the upper bound would be -1, below the lower
            // one, which the distribution does not allow.
            if (!out.empty()) out[pick(0, static_cast<int>(out.size()) - 1)] = static_cast<char>(pick(0, 255));
            break;
        case 1:
            if (!out.empty()) out.resize(pick(0, static_cast<int>(out.size()) - 1));
            break;
        case 2: out.insert(pick(0, static_cast<int>(out.size())), 1, static_cast<char>(pick(0, 255))); break;
        default: break;
        }
        return out;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    // A uniform 64-bit draw is nearly always nine or ten varint bytes long. The other kinds add
    // zero, small numbers and single bits, and so reach the shorter lengths; 1 << 63 is also the
    // first value above the signed range.
    std::uint64_t anyNumber() {
        switch (pick(0, 4)) {
        case 0: return 0;
        case 1: return static_cast<std::uint64_t>(pick(1, 4));
        case 2: return std::uniform_int_distribution<std::uint64_t>()(random_);
        case 3: return std::uint64_t{1} << pick(0, 63);
        default: return static_cast<std::uint64_t>(pick(1, 1'000'000));
        }
    }
    std::string oneOf(std::initializer_list<const char*> texts) {
        const int at = pick(0, static_cast<int>(texts.size()) - 1);
        return *(texts.begin() + at);
    }
    std::string anyText() {
        std::string text(static_cast<std::size_t>(pick(0, 6)), ' ');
        for (char& c : text) c = static_cast<char>(pick(0, 255));
        return text;
    }
    std::string unknownField() {
        // Numbers from 8 up are outside the known fields of both messages, which end at 4 and 7.
        // From 16 on the tag needs two bytes, as 16 << 3 is 128.
        const auto field = static_cast<std::uint32_t>(pick(8, 40));
        switch (pick(0, 4)) {
        case 0: return numberField(field, anyNumber());
        // Appending eight letters before cutting to eight gives a fixed64 its exact width whatever
        // the text's length: "ab" becomes "abffffff".
        case 1: return tag(field, 1) + anyText().append(8, 'f').substr(0, 8);
        case 2: return bytesField(field, anyText());
        case 3: return tag(field, 5) + "wxyz";
        // Half of the groups hold another unknown field, so each call goes one level deeper with a
        // chance of one in ten and the recursion ends quickly.
        default: return groupOf(field, pick(0, 1) ? unknownField() : std::string());
        }
    }
    // Rolls 9 to 12 draw again, so the nine kinds stay equally likely. Most draws of a known field
    // are good values, which leaves a diff with a few extra fields a fair chance of being
    // accepted.
    std::string diffField() {
        switch (pick(0, 12)) {
        case 0: return numberField(1, pick(0, 5) == 0 ? anyNumber() : static_cast<std::uint64_t>(pick(0, 4)));
        case 1: return bytesField(2, pick(0, 4) ? "BTC" : oneOf({"ETH", "", " BTC", "\xC3\xA9", "\xFF"}));
        case 2: return numberField(3, pick(0, 4) ? static_cast<std::uint64_t>(pick(0, 50)) : anyNumber());
        case 3: return bytesField(4, pick(0, 4) ? kUser : oneOf({"", "0x12", "0xZZ", "0XAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}));
        case 4: return bytesField(5, pick(0, 4) ? oneOf({"A", "B"}) : oneOf({"", "b", "BB", "\xC0\x80"}));
        case 5: return bytesField(6, pick(0, 3) ? oneOf({"100.5", "7", "0.001"}) : oneOf({"", "0", "-1", "1e5", "."}));
        case 6: return bytesField(7, pick(0, 3) ? oneOf({"2", "0", "3.25"}) : oneOf({"", "-2", "x", "\xED\xA0\x80"}));
        case 7: return unknownField();
        // Field 3 is among these and is a number in the schema, so there the value becomes the
        // oid; for the others the field is skipped and an earlier text stays.
        case 8: return numberField(static_cast<std::uint32_t>(pick(2, 7)), anyNumber());  // a text field as a varint
        default: return diffField();
        }
    }
    std::string topField() {
        switch (pick(0, 9)) {
        case 0: return numberField(1, pick(0, 6) ? static_cast<std::uint64_t>(pick(0, 1'000'000)) : anyNumber());
        case 1: return numberField(2, anyNumber());
        case 2: return numberField(4, pick(0, 1) ? static_cast<std::uint64_t>(pick(0, 2)) : anyNumber());
        case 3: return unknownField();
        case 4: return bytesField(1, anyText());  // the time as a text: skipped
        default: {
            // Three diffs in four start as complete ones and then get up to three more fields that
            // may override theirs. The rest start empty and, with three fields at most, cannot
            // hold all seven.
            std::string body = pick(0, 3) ? diffBody(static_cast<std::uint64_t>(pick(1, 30)), pick(0, 1) ? "A" : "B",
                                                     pick(1, 3))
                                          : std::string();
            const int more = pick(0, 3);
            for (int i = 0; i < more; ++i) body += diffField();
            return diff(body);
        }
        }
    }

    std::mt19937 random_;
};

TEST(ProviderL4WireDecoder, GeneratedMessagesWholeAndDamagedDecodeAsTheRuntimeAndTheMappingDecodeThem) {
    const google::protobuf::LogSilencer quiet;
    ProviderL4WireDecoder decoder;
    MessageMaker maker(20'261'228);
    int accepted = 0;
    int refusedAsBytes = 0;
    for (int round = 0; round < 20'000; ++round) {
        const std::string bytes = maker.message();
        // Every seventh round, starting with round 0, allows only two changes, so a message of
        // three diffs or more can run into that limit.
        const std::int64_t maximumChanges = round % 7 == 0 ? 2 : 100;
        const Outcome expected = byTheRuntime(bytes, "BTC", maximumChanges);
        const Outcome decoded = byTheDecoder(decoder, bytes, "BTC", maximumChanges);
        accepted += expected.update.has_value();
        refusedAsBytes += expected.streamError.has_value();
        // The test ends at the first difference. The round number is enough to find the message
        // again in the same build, because the seed is fixed; adding or reordering a draw in the
        // generator gives that round other bytes.
        ASSERT_EQ(decoded, expected) << "round " << round << "\ndecoder: " << describe(decoded)
                                     << "\nruntime: " << describe(expected);
    }
    // The generator reaches both sides: enough messages are taken, enough refused as bytes.
    EXPECT_GT(accepted, 2'000);
    // The two floors are each a tenth of the 20,000 rounds. If a change to the generator made
    // nearly everything pass or nearly everything fail, the comparisons could still succeed while
    // covering one side only, and these checks would fail.
    EXPECT_GT(refusedAsBytes, 2'000);
}

TEST(ProviderL4WireDecoder, ABigBlockAfterwardsLeavesNoRoomKeptAndTheNextBlockDecodesAlone) {
    std::vector<l4test::DiffFields> many(ProviderL4WireDecoder::kLargestKeptDiffs + 10);
    // Numbering starts at 1 because an oid of zero is refused.
    for (std::size_t i = 0; i < many.size(); ++i) many[i].oid = i + 1;
    ProviderL4WireDecoder decoder;
    const std::string big = l4test::blockOf(1, 2, true, many).SerializeAsString();
    // The limit of 1,000,000 must stay above the block's diff count, or the decoder would refuse
    // this block and the second one would not be reached.
    EXPECT_EQ(decoder.decode(big, "BTC", 1'000'000).changes().size(), many.size());
    const std::string small = l4test::blockOf(2, 3, false, {{.oid = 5}}).SerializeAsString();
    const L4BookUpdate update = decoder.decode(small, "BTC", 1'000'000);
    // Were diffs of the first block still there, the count would be larger or the first oid would
    // be 1. The height tells the blocks apart as well: 1 for the first, 2 for this one.
    ASSERT_EQ(update.changes().size(), 1u);
    EXPECT_EQ(update.changes()[0].identity().oid(), 5u);
    EXPECT_EQ(update.height(), 2u);
}

} // namespace
} // namespace veltrane

// Streamed blocks to book updates: valid blocks, each unusable diff field with its failure record (and
// no raw value in it), block-level faults, the coin filter, and the same block as JSON.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "VeltraneCore/support/JSONValue.h"
#include "tests/l4/L4StreamTestMessages.h"
#include "tests/l4/L4TestBlocks.h"

namespace veltrane {
namespace {

using l4test::blockOf;
using l4test::DiffFields;
using Field = ProviderL4DecodingFailure::Field;
using Kind = ProviderL4DecodingFailure::ValueKind;

// Only a ProviderL4DecodingFailure is turned into a value. Anything else thrown escapes to the
// calling test, so a block-level error can't pass for "no failure".
std::optional<ProviderL4DecodingFailure> failureOf(const L4BookUpdatesUpdate& message, const std::string& coin = "BTC") {
    try {
        ProviderL4WireMapping::decode(message, coin, 100);
    } catch (const ProviderL4DecodingFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// Gives nullopt when the block decodes. The limit comes before the coin, so a test that varies the
// coin must spell out the limit as well.
std::optional<L4BookError::Case> mappedErrorOf(const L4BookUpdatesUpdate& message, std::int64_t maximumChanges = 100,
                                             const std::string& coin = "BTC") {
    return l4test::bookErrorOf([&] { ProviderL4WireMapping::decode(message, coin, maximumChanges); });
}

TEST(ProviderL4WireMapping, ValidBlockBecomesAnUpdate) {
    // Sent in upper case and expected back in lower case, so the first diff covers the folding of
    // the address.
    const std::string upper = "0x" + std::string(40, 'A');
    const L4BookUpdatesUpdate message =
        blockOf(42, 1'700'000'000'000, true,
                {{.type = 1, .oid = 7, .user = upper, .side = "B", .px = "100.5", .sz = "2"},
                 {.type = 2, .oid = 8, .side = "A", .px = "101", .sz = "0"},
                 {.type = 3, .oid = 9, .side = "A", .px = "102", .sz = ""},
                 {.type = 1, .coin = "ETH", .oid = 10}});
    // The limit equals the four diffs sent, ETH included, though three changes come out.
    const L4BookUpdate update = ProviderL4WireMapping::decode(message, "BTC", 4);
    const std::string lower = "0x" + std::string(40, 'a');
    // Types 1, 2 and 3 become new, update and remove. An update may carry size "0", which a new
    // order may not, and a removal is accepted with an empty size.
    const L4BookUpdate expected(
        "BTC", 42, 1'700'000'000'000, true,
        {L4OrderChange::new_(L4Order(L4OrderIdentity(7, lower, "BTC", L4OrderIdentity::Side::bid, "100.5"), "2")),
         L4OrderChange::update(L4OrderIdentity(8, lower, "BTC", L4OrderIdentity::Side::ask, "101"), "0"),
         L4OrderChange::remove(L4OrderIdentity(9, lower, "BTC", L4OrderIdentity::Side::ask, "102"))});
    EXPECT_EQ(update, expected);
    // Checked apart from the equality above, so the folded address and the untouched price text
    // stay pinned however loosely identities compare.
    EXPECT_EQ(update.changes()[0].identity().user(), lower);
    EXPECT_EQ(update.changes()[0].identity().rawPrice(), "100.5");
}

TEST(ProviderL4WireMapping, EmptyBlockKeepsHeightTimeAndSnapshot) {
    // Height keeps the full unsigned 64-bit range, unlike time, which must fit a signed 64-bit
    // value.
    const L4BookUpdate update = ProviderL4WireMapping::decode(blockOf(std::numeric_limits<std::uint64_t>::max(), 5, false, {}), "BTC", 1);
    EXPECT_EQ(update.coin(), "BTC");
    EXPECT_EQ(update.height(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(update.time(), 5);
    EXPECT_FALSE(update.snapshot());
    EXPECT_TRUE(update.changes().empty());
}

TEST(ProviderL4WireMapping, EachUnusableFieldGivesItsFailure) {
    // One faulty diff and the failure expected from it. Members left out of `diff` keep their
    // usable defaults, so the named ones alone cause the failure.
    struct Row {
        DiffFields diff;
        Field field;
        Kind kind;
    };
    // Zero is judged by value, so "0.000" counts as zero, while exponents and a trailing point are
    // refused as other. The 129-character coin and price are well formed apart from their length,
    // so they test the length limit.
    const Row rows[] = {
        {{.side = "b"}, Field::side, Kind::other},
        {{.side = ""}, Field::side, Kind::empty},
        {{.side = "BB"}, Field::side, Kind::other},
        {{.oid = 0}, Field::oid, Kind::zero},
        {{.user = "0x" + std::string(39, 'a')}, Field::user, Kind::other},
        {{.user = "0X" + std::string(40, 'a')}, Field::user, Kind::other},
        {{.user = ""}, Field::user, Kind::empty},
        {{.coin = " BTC"}, Field::coin, Kind::other},
        {{.coin = ""}, Field::coin, Kind::empty},
        {{.coin = std::string(129, 'C')}, Field::coin, Kind::other},
        {{.px = "0"}, Field::price, Kind::zero},
        {{.px = "0.000"}, Field::price, Kind::zero},
        {{.px = "-1"}, Field::price, Kind::negative},
        {{.px = "abc"}, Field::price, Kind::other},
        {{.px = ""}, Field::price, Kind::empty},
        {{.px = "1e5"}, Field::price, Kind::other},
        {{.px = "1." }, Field::price, Kind::other},
        {{.px = std::string(129, '1')}, Field::price, Kind::other},
        {{.type = 1, .sz = "0"}, Field::size, Kind::zero},
        {{.type = 1, .sz = "-2"}, Field::size, Kind::negative},
        {{.type = 1, .sz = ""}, Field::size, Kind::empty},
        {{.type = 2, .sz = "-0.5"}, Field::size, Kind::negative},
        {{.type = 2, .sz = "x"}, Field::size, Kind::other},
        // The first unusable field wins, in the order side, oid, user, coin, price, size.
        {{.oid = 0, .side = "C"}, Field::side, Kind::other},
        {{.oid = 0, .user = ""}, Field::oid, Kind::zero},
        {{.coin = "", .user = "x"}, Field::user, Kind::other},
        {{.coin = "", .px = "0"}, Field::coin, Kind::empty},
        {{.type = 1, .px = "-1", .sz = "0"}, Field::price, Kind::negative},
        // An invalid side beats an unrecognised type.
        {{.type = 7, .side = "x"}, Field::side, Kind::other},
    };
    for (const Row& row : rows) {
        // A default, valid diff goes first, so the failure has to come from the second one: a good
        // diff does not save the block.
        const auto failure = failureOf(blockOf(11, 22, true, {{}, row.diff}));
        // Must be an ASSERT, since the optional is dereferenced next.
        ASSERT_TRUE(failure.has_value()) << rawValue(row.field);
        // The failure also carries the block's height, time and snapshot flag, the raw type number
        // (7 in the last row) and whether the diff's coin equals the requested one exactly. For "
        // BTC" that flag is false.
        EXPECT_EQ(*failure, ProviderL4DecodingFailure(row.field, row.kind, 11, 22, true, row.diff.type,
                                                      row.diff.coin == "BTC"))
            << rawValue(row.field) << " " << rawValue(failure->field()) << " " << rawValue(failure->valueKind());
    }
}

TEST(ProviderL4WireMapping, FailureNeverCarriesTheProvidersData) {
    // The address is too short and the user is checked before the coin, so this fails on the user.
    // Both texts are distinctive enough to search for in the message.
    const auto failure = failureOf(blockOf(1, 2, false, {{.coin = "SECRETCOIN", .user = "0xdeadbeefcafe"}}));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->field(), Field::user);
    // The foreign coin shows up as this flag, not by name.
    EXPECT_FALSE(failure->matchesRequestedCoin());
    const std::string text = failure->what();
    EXPECT_EQ(text.find("deadbeef"), std::string::npos);
    EXPECT_EQ(text.find("SECRETCOIN"), std::string::npos);
}

TEST(ProviderL4WireMapping, BlockFaultsAreInvalidPayload) {
    // Time arrives unsigned and is stored signed, so the largest signed value is the last one
    // accepted. The cast comes before the + 1 below because adding to the signed maximum would
    // overflow.
    const auto limit = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(mappedErrorOf(blockOf(1, static_cast<std::uint64_t>(limit), false, {})), std::nullopt);
    EXPECT_EQ(mappedErrorOf(blockOf(1, static_cast<std::uint64_t>(limit) + 1, false, {})), L4BookError::Case::invalidPayload);
    // Exactly the limit passes; one more is refused before any diff is looked at.
    EXPECT_EQ(mappedErrorOf(blockOf(1, 2, false, {{}, {.oid = 2}}), 2), std::nullopt);
    // The third diff has oid 0, which would give an oid failure if it were reached.
    EXPECT_EQ(mappedErrorOf(blockOf(1, 2, false, {{}, {.oid = 2}, {.oid = 0}}), 2), L4BookError::Case::invalidPayload);
    // Types outside 1 to 3 fault the block as a whole and have no Field of their own, even when
    // every other value is usable.
    EXPECT_EQ(mappedErrorOf(blockOf(1, 2, false, {{.type = 0}})), L4BookError::Case::invalidPayload);
    EXPECT_EQ(mappedErrorOf(blockOf(1, 2, false, {{.type = 7}})), L4BookError::Case::invalidPayload);
    // The requested coin is checked last: a faulty diff is reported first.
    EXPECT_EQ(mappedErrorOf(blockOf(1, 2, false, {}), 100, ""), L4BookError::Case::invalidPayload);
    EXPECT_EQ(mappedErrorOf(blockOf(1, 2, false, {{}}), 100, "BTC "), L4BookError::Case::invalidPayload);
    // The same bad coin as above, but now a field failure comes out. Were the coin checked first,
    // a book error would escape from failureOf instead.
    EXPECT_TRUE(failureOf(blockOf(1, 2, false, {{.oid = 0}}), "BTC ").has_value());
}

TEST(ProviderL4WireMapping, DiffsOfOtherCoinsAreValidatedThenDropped) {
    const L4BookUpdate update = ProviderL4WireMapping::decode(
        blockOf(1, 2, false, {{.coin = "ETH", .oid = 1}, {.oid = 2}, {.coin = "btc", .oid = 3}}), "BTC", 3);
    // "btc" is dropped along with "ETH": coins match by exact case.
    ASSERT_EQ(update.changes().size(), 1u);
    EXPECT_EQ(update.changes()[0].identity().oid(), 2u);
    // A bad price on an ETH diff still fails the BTC request, because validation runs before the
    // filter.
    const auto failure = failureOf(blockOf(1, 2, false, {{.coin = "ETH", .px = "0"}}));
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->field(), Field::price);
    EXPECT_FALSE(failure->matchesRequestedCoin());
}

TEST(ProviderL4DecodingFailure, RawValues) {
    // Each value must survive the trip to text and back. A new enumerator has to be added to these
    // lists by hand to be covered.
    for (const Field field : {Field::oid, Field::user, Field::coin, Field::side, Field::price, Field::size}) {
        EXPECT_EQ(parseProviderL4DecodingFailureField(rawValue(field)), field);
    }
    for (const Kind kind : {Kind::empty, Kind::zero, Kind::negative, Kind::other}) {
        EXPECT_EQ(parseProviderL4DecodingFailureValueKind(rawValue(kind)), kind);
    }
    EXPECT_EQ(rawValue(Field::price), "price");
    // The name is "price", not the wire key "px", and the parsing is case-sensitive.
    EXPECT_EQ(parseProviderL4DecodingFailureField("px"), std::nullopt);
    EXPECT_EQ(parseProviderL4DecodingFailureValueKind("Zero"), std::nullopt);
}

// The JSON form of a block.

std::optional<L4BookError::Case> jsonErrorOf(const std::string& text, std::int64_t maximumChanges = 100) {
    // Parsing sits inside the lambda, so its errors pass through bookErrorOf too.
    return l4test::bookErrorOf([&] { ProviderL4BookCodec::decode(JSONValue::parse(text), "BTC", maximumChanges); });
}

// `extra` is spliced in after the last member, so it must begin with a comma. `px` is raw JSON:
// "\"100\"" makes a string, "100" a number. Without `extra` the diff has no type.
std::string jsonDiff(const std::string& extra, const std::string& px = "\"100\"") {
    return R"({"oid":5,"user":")" + l4test::kOwner + R"(","coin":"BTC","side":"B","px":)" + px + R"(,"sz":"1")" +
           extra + "}";
}

// `time` is raw JSON as well, a number unless the caller adds quotes.
std::string jsonBlock(const std::string& diffs, const std::string& time = "7") {
    return R"({"height":3,"time":)" + time + R"(,"snapshot":true,"diffs":[)" + diffs + "]}";
}

TEST(ProviderL4BookCodec, ValidBlockMatchesTheProtobufMapping) {
    // Covers both key spellings and both value forms: a number under diff_type, an enum name under
    // diffType.
    const std::string diffs =
        jsonDiff(R"(,"diff_type":1)") + "," + jsonDiff(R"(,"diffType":"L4_ORDER_DIFF_TYPE_REMOVE")");
    const L4BookUpdate json = ProviderL4BookCodec::decode(JSONValue::parse(jsonBlock(diffs, "\"7\"")), "BTC", 2);
    // User, coin and side come from the DiffFields defaults, which must agree with the values
    // written in jsonDiff.
    const L4BookUpdate wire = ProviderL4WireMapping::decode(
        blockOf(3, 7, true, {{.type = 1, .oid = 5, .px = "100", .sz = "1"}, {.type = 3, .oid = 5, .px = "100"}}),
        "BTC", 2);
    EXPECT_EQ(json, wire);
}

TEST(ProviderL4BookCodec, ShapesAndValues) {
    using C = L4BookError::Case;
    const std::optional<C> ok;
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(R"(,"diff_type":2)"))), ok);
    // A null counts as absent, so the other spelling is used.
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(R"(,"diff_type":null,"diffType":3)"))), ok);
    // Two spellings at once are refused even though 2 and UPDATE mean the same.
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(R"(,"diff_type":2,"diffType":"L4_ORDER_DIFF_TYPE_UPDATE")"))), C::invalidPayload);
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(R"(,"diff_type":0)"))), C::invalidPayload);
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(R"(,"diff_type":1.5)"))), C::invalidPayload);
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(""))), C::invalidPayload);
    // A zero price is a well-formed string with an unusable value, hence invalidOrder. The bare
    // number on the next line has the wrong JSON type, hence invalidPayload.
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(R"(,"diff_type":1)", "\"0\""))), C::invalidOrder);
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(R"(,"diff_type":1)", "100"))), C::invalidPayload);
    // A time given as text must be plain digits: a sign, a fraction or a leading space is refused.
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(R"(,"diff_type":1)"), "\"-7\"")), C::invalidPayload);
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(R"(,"diff_type":1)"), "\"7.0\"")), C::invalidPayload);
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(R"(,"diff_type":1)"), "\" 7\"")), C::invalidPayload);
    // One above the signed 64-bit maximum, the same bound as in the protobuf mapping.
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(R"(,"diff_type":1)"), "9223372036854775808")), C::invalidPayload);
    EXPECT_EQ(jsonErrorOf(R"({"height":3,"time":7,"snapshot":"true","diffs":[]})"), C::invalidPayload);
    // Snapshot may be left out but must be a boolean if present; height, missing on the next line,
    // is required.
    EXPECT_EQ(jsonErrorOf(R"({"height":3,"time":7,"diffs":[]})"), ok);
    EXPECT_EQ(jsonErrorOf(R"({"time":7,"diffs":[]})"), C::invalidPayload);
    // With a negative limit an empty block still passes, while a single diff, as on the next line,
    // is too many.
    EXPECT_EQ(jsonErrorOf(R"({"height":3,"time":7,"diffs":[]})", -1), ok);
    EXPECT_EQ(jsonErrorOf(jsonBlock(jsonDiff(R"(,"diff_type":1)")), -1), C::invalidPayload);
    EXPECT_EQ(jsonErrorOf("[]"), C::invalidPayload);
}

} // namespace
} // namespace veltrane

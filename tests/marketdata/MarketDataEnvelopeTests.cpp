/*
 * Checks which combinations of market, source, stamp, payload and grouping form a valid envelope,
 * and that decoding from JSON applies the same rules as construction. The builder functions return
 * an Args holding a valid set of fields for one payload kind; a test changes a field and calls
 * make, so a refusal can be traced to that change. Time 1000, coin BTC and height 77 appear both
 * in the stamps or markets and in the payload texts, and have to be changed together. Broken
 * envelope rules are expected as contract errors, missing keys and wrong JSON types as JSON
 * errors.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "VeltraneCore/marketdata/MarketDataEnvelope.h"
#include "tests/marketdata/MarketDataTestSupport.h"

using namespace veltrane;
using namespace veltrane::mdtest;

namespace {

using Case = MarketDataContractError::Case;
using ID = MarketDataSourceID;
constexpr auto mainnet = NetworkEnvironment::mainnet;
constexpr auto testnet = NetworkEnvironment::testnet;

// The same id is written out as text in the stamp JSON below, so a change here has to be made
// there too.
const boost::uuids::uuid kConnection{{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0x4d, 0xef, 0x80, 1, 2, 3, 4, 5, 6, 7}};

MarketKey btc(NetworkEnvironment environment = mainnet) {
    return MarketKey(environment, MarketKey::Family::perp, "", 0, "BTC");
}

// The last member stays empty for providerL4 as well; the accepted provider rows show that an
// envelope does not demand it.
MarketDataSourceDescriptor sourceOf(ID id, NetworkEnvironment environment = mainnet) {
    return {id, environment, std::nullopt};
}

// The receipt ordinal is 1, the lowest a stamp accepts, since 0 is refused. The cursor is empty by
// default, as snapshots and web deltas require.
MarketDataStamp stampAt(std::int64_t time = 1000, std::optional<MarketDataCursor> cursor = std::nullopt) {
    return MarketDataStamp(time, 1.5, kConnection, 1, cursor);
}

// Leaves the second cursor member empty. Provider blocks need it so: a cursor of 77 with a
// sequence of 3 is refused.
MarketDataCursor height(std::uint64_t h) { return MarketDataCursor{h, std::nullopt}; }

OrderBook envelopeBook(std::int64_t time = 1000, const std::string& coin = "BTC") {
    return OrderBook{coin, time, {{{"100", "1", 1}}, {{"101", "1", 1}}}};
}

// The defaults together form a valid public snapshot: the book's time and coin equal those of the
// stamp and the market, and the reset flag is set. A builder for another payload kind must replace
// the source, the reset flag and the payload, and also the stamp where a cursor is needed.
struct Args {
    MarketKey market = btc();
    MarketDataSourceDescriptor source = sourceOf(ID::publicL2);
    MarketDataStamp stamp = stampAt();
    bool resetsState = true;
    MarketDataPayload payload = MarketDataPayload::l2Snapshot(envelopeBook());
    BookGrouping grouping = BookGrouping::full;
    std::int64_t schema = 1;

    // The rules are checked here, not when a field is assigned, so an Args may pass through
    // invalid states while a row sets it up.
    MarketDataEnvelope make() const { return MarketDataEnvelope(market, source, stamp, resetsState, payload, grouping, schema); }
};

Args snapshotArgs() { return Args{}; }

// "c" and "t" must equal the market's coin and the stamp's 1000. A delta changes an existing book,
// so the reset flag has to be false.
Args deltaArgs(const char* delta = R"({"c":"BTC","t":1000})") {
    Args a;
    a.source = sourceOf(ID::webIncrementalL2);
    a.resetsState = false;
    a.payload = MarketDataPayload::webL2Delta(JSONValue::parse(delta));
    return a;
}

// The block number may be digit text or an integer, but its value must equal the stamp's cursor
// height of 77.
Args nodeArgs(const char* block = R"({"block_number":"77","events":[{"coin":"BTC"}]})") {
    Args a;
    a.source = sourceOf(ID::nodeL4);
    a.resetsState = false;
    a.stamp = stampAt(1000, height(77));
    a.payload = MarketDataPayload::nodeL4Block(JSONValue::parse(block));
    return a;
}

// Here resets must agree with the block's own "snapshot" flag, and both height and time have to
// match the stamp. Passing one argument without the other is how the rows produce a disagreement.
Args providerArgs(const char* block = R"({"height":77,"time":1000,"snapshot":true,"diffs":[{"coin":"BTC"}]})",
                   bool resets = true) {
    Args a;
    a.source = sourceOf(ID::providerL4);
    a.resetsState = resets;
    a.stamp = stampAt(1000, height(77));
    a.payload = MarketDataPayload::providerL4Block(JSONValue::parse(block));
    return a;
}

TEST(MarketDataEnvelopeTests, EnvelopeRulesInTheirOrder) {
    // The arguments come from a function rather than a value, so they are built inside the
    // error-catching call of the loop. An empty expected case means the envelope is accepted.
    struct Row {
        const char* name;
        std::function<Args()> args;
        std::optional<Case> expected;
    };
    const Row rows[] = {
        {"schema 2 before anything else",
         [] {
             // Both the schema and the network are wrong here; the expected case shows that the
             // schema is checked first.
             Args a = nodeArgs();
             a.schema = 2;
             a.market = btc(testnet);
             return a;
         },
         Case::unsupportedSchema},
        {"network mismatch before payload rules",
         [] {
             // An empty delta would break the payload rules too, so getting mismatchedSource
             // proves the network is compared before the payload is looked at.
             Args a = deltaArgs(R"({})");
             a.market = btc(testnet);
             return a;
         },
         Case::mismatchedSource},
        {"snapshot", snapshotArgs, std::nullopt},
        {"snapshot without reset",
         [] {
             Args a = snapshotArgs();
             a.resetsState = false;
             return a;
         },
         Case::invalidEnvelope},
        {"snapshot from a node source",
         [] {
             // The node source is on mainnet like the market, so the network check passes and the
             // refusal comes from pairing a snapshot with this source.
             Args a = snapshotArgs();
             a.source = sourceOf(ID::nodeL4);
             return a;
         },
         Case::invalidEnvelope},
        {"snapshot time one off",
         [] {
             // The stamp stays at 1000 while the book says 1001: the times must be equal, with no
             // tolerance.
             Args a = snapshotArgs();
             a.payload = MarketDataPayload::l2Snapshot(envelopeBook(1001));
             return a;
         },
         Case::invalidEnvelope},
        {"snapshot of another coin",
         [] {
             Args a = snapshotArgs();
             a.payload = MarketDataPayload::l2Snapshot(envelopeBook(1000, "ETH"));
             return a;
         },
         Case::invalidEnvelope},
        {"snapshot with a cursor",
         [] {
             // A cursor belongs to block payloads; a snapshot carrying one is refused whatever its
             // height.
             Args a = snapshotArgs();
             a.stamp = stampAt(1000, height(1));
             return a;
         },
         Case::invalidEnvelope},
        {"snapshot grouped five",
         [] {
             // Grouping is allowed for a public snapshot, unlike the node and provider blocks
             // further down, which must stay at full.
             Args a = snapshotArgs();
             a.grouping = BookGrouping::five;
             return a;
         },
         std::nullopt},
        {"delta", [] { return deltaArgs(); }, std::nullopt},
        {"delta with reset",
         [] {
             Args a = deltaArgs();
             a.resetsState = true;
             return a;
         },
         Case::invalidEnvelope},
        {"delta time as decimal text", [] { return deltaArgs(R"({"c":"BTC","t":"1000"})"); }, std::nullopt},
        {"delta of another coin", [] { return deltaArgs(R"({"c":"ETH","t":1000})"); }, Case::invalidEnvelope},
        {"delta without coin", [] { return deltaArgs(R"({"t":1000})"); }, Case::invalidEnvelope},
        {"delta time off", [] { return deltaArgs(R"({"c":"BTC","t":999})"); }, Case::invalidEnvelope},
        {"delta from the public source",
         [] {
             // Payload, stamp and reset flag are those of the accepted delta, leaving the source
             // as the only reason for refusal.
             Args a = deltaArgs();
             a.source = sourceOf(ID::publicL2);
             return a;
         },
         Case::invalidEnvelope},
        {"node block", [] { return nodeArgs(); }, std::nullopt},
        {"node block number as integer", [] { return nodeArgs(R"({"block_number":77,"events":[]})"); }, std::nullopt},
        {"node block number negative", [] { return nodeArgs(R"({"block_number":-77,"events":[]})"); },
         Case::invalidEnvelope},
        {"node block number not integral", [] { return nodeArgs(R"({"block_number":77.5,"events":[]})"); },
         Case::invalidEnvelope},
        {"node block number with plus", [] { return nodeArgs(R"({"block_number":"+77","events":[]})"); },
         Case::invalidEnvelope},
        {"node events an object", [] { return nodeArgs(R"({"block_number":77,"events":{}})"); }, Case::invalidEnvelope},
        {"node event of another coin",
         [] { return nodeArgs(R"({"block_number":77,"events":[{"coin":"BTC"},{"coin":"ETH"}]})"); },
         Case::invalidEnvelope},
        {"node block grouped",
         [] {
             Args a = nodeArgs();
             a.grouping = BookGrouping::two;
             return a;
         },
         Case::invalidEnvelope},
        {"node block without cursor",
         [] {
             // Replaces the stamp by one of the same time without a cursor, so the block number
             // has nothing to match.
             Args a = nodeArgs();
             a.stamp = stampAt();
             return a;
         },
         Case::invalidEnvelope},
        {"provider snapshot", [] { return providerArgs(); }, std::nullopt},
        {"provider change block",
         [] { return providerArgs(R"({"height":"77","time":"1000","snapshot":false,"diffs":[]})", false); },
         std::nullopt},
        {"provider snapshot flag differs", [] { return providerArgs(R"({"height":77,"time":1000,"snapshot":true,"diffs":[]})", false); },
         Case::invalidEnvelope},
        {"provider snapshot flag as text",
         [] { return providerArgs(R"({"height":77,"time":1000,"snapshot":"true","diffs":[]})"); }, Case::invalidEnvelope},
        {"provider cursor with a sequence",
         [] {
             // The height of 77 is correct; the sequence beside it is what gets the envelope
             // refused.
             Args a = providerArgs();
             a.stamp = stampAt(1000, MarketDataCursor{77, 3});
             return a;
         },
         Case::invalidEnvelope},
        {"provider grouped two",
         [] {
             Args a = providerArgs();
             a.grouping = BookGrouping::two;
             return a;
         },
         Case::invalidEnvelope},
        {"provider time one off", [] { return providerArgs(R"({"height":77,"time":1001,"snapshot":true,"diffs":[]})"); },
         Case::invalidEnvelope},
        {"provider diff of another coin",
         [] { return providerArgs(R"({"height":77,"time":1000,"snapshot":true,"diffs":[{"coin":"ETH"}]})"); },
         Case::invalidEnvelope},
    };
    for (const Row& row : rows) {
        // Building the arguments and making the envelope both happen inside the lambda, so a
        // contract error from either step is compared with the row.
        EXPECT_EQ(contractErrorOf([&] { row.args().make(); }), row.expected) << row.name;
    }
}

TEST(MarketDataEnvelopeTests, WireIntegerReadsUnsignedNumbersAndDigitTexts) {
    struct Row {
        JSONValue value;
        std::optional<std::uint64_t> expected;
    };
    // The first two rows are the largest 64-bit value and one more: the overflow gives no value
    // instead of wrapping to 0. Digit texts may have leading zeros but no sign, space or fraction.
    // A JSON number stored as floating point is refused even when it is whole, as 5.0 is.
    const Row rows[] = {
        {JSONValue("18446744073709551615"), std::numeric_limits<std::uint64_t>::max()},
        {JSONValue("18446744073709551616"), std::nullopt},
        {JSONValue(0), 0u},
        {JSONValue("0000"), 0u},
        {JSONValue("007"), 7u},
        {JSONValue(-1), std::nullopt},
        {JSONValue(""), std::nullopt},
        {JSONValue(" 1"), std::nullopt},
        {JSONValue("+1"), std::nullopt},
        {JSONValue("-1"), std::nullopt},
        {JSONValue("1.0"), std::nullopt},
        {JSONValue(5.0), std::nullopt},
        {JSONValue(true), std::nullopt},
        {JSONValue(), std::nullopt},
        {JSONValue(JSONValue::Array{JSONValue(1)}), std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MarketDataWireInteger::unsigned_(row.value), row.expected) << row.value.write();
    }
}

TEST(MarketDataEnvelopeTests, StampsExistOnlyValidAndDecodeWithTheSameRules) {
    const char* base = R"({"exchangeMilliseconds":5,"receiptUptime":0.25,)"
                       R"("connectionID":"12345678-9ABC-4DEF-8001-020304050607","receiptOrdinal":1})";
    const MarketDataStamp decoded = MarketDataStamp::fromJSON(JSONValue::parse(base));
    EXPECT_EQ(decoded, MarketDataStamp(5, 0.25, kConnection, 1));
    // A missing "cursor" key decodes to an empty cursor and is not an error.
    EXPECT_FALSE(decoded.cursor().has_value());
    EXPECT_EQ(MarketDataStamp::fromJSON(decoded.toJSON()), decoded);

    struct Row {
        const char* name;
        const char* json;
    };
    // Each text differs from the accepted one in a single field. All are well-formed with the
    // right types, so the error must come from the stamp's rules and not from the JSON reader.
    const Row refused[] = {
        {"ordinal 0", R"({"exchangeMilliseconds":5,"receiptUptime":0.25,"connectionID":"12345678-9ABC-4DEF-8001-020304050607","receiptOrdinal":0})"},
        {"negative time", R"({"exchangeMilliseconds":-1,"receiptUptime":0.25,"connectionID":"12345678-9ABC-4DEF-8001-020304050607","receiptOrdinal":1})"},
        {"negative uptime", R"({"exchangeMilliseconds":5,"receiptUptime":-0.5,"connectionID":"12345678-9ABC-4DEF-8001-020304050607","receiptOrdinal":1})"},
    };
    for (const Row& row : refused) {
        EXPECT_EQ(contractErrorOf([&] { MarketDataStamp::fromJSON(JSONValue::parse(row.json)); }), Case::invalidEnvelope)
            << row.name;
    }
    // JSON has no way to write infinity or NaN, so these two values can only be tried through the
    // constructor.
    EXPECT_EQ(contractErrorOf([] { MarketDataStamp(0, std::numeric_limits<double>::infinity(), kConnection, 1); }),
              Case::invalidEnvelope);
    EXPECT_EQ(contractErrorOf([] { MarketDataStamp(0, std::nan(""), kConnection, 1); }), Case::invalidEnvelope);
    // The uptime must be a real JSON number: the text "1" is a type mismatch, although wire
    // integers in payloads may be digit texts.
    EXPECT_EQ(jsonErrorOf([] {
                  MarketDataStamp::fromJSON(JSONValue::parse(
                      R"({"exchangeMilliseconds":5,"receiptUptime":"1","connectionID":"12345678-9ABC-4DEF-8001-020304050607","receiptOrdinal":1})"));
              }),
              JSONError::Case::typeMismatch);

    const MarketDataStamp withCursor(9, 2.5, kConnection, 3, MarketDataCursor{42, std::nullopt});
    // Pins the exact text: keys in alphabetical order, and the cursor's empty sequence left out
    // rather than written as null.
    EXPECT_EQ(withCursor.toJSON().write(),
              R"({"connectionID":"12345678-9ABC-4DEF-8001-020304050607","cursor":{"blockHeight":42},)"
              R"("exchangeMilliseconds":9,"receiptOrdinal":3,"receiptUptime":2.5})");
    EXPECT_EQ(MarketDataStamp::fromJSON(withCursor.toJSON()), withCursor);
    // A height a JSON integer cannot carry exactly is refused, never rounded.
    const MarketDataStamp huge(9, 2, kConnection, 3, MarketDataCursor{std::numeric_limits<std::uint64_t>::max(), std::nullopt});
    // Such a stamp can be constructed and used in memory; the failure comes only when it is
    // written.
    EXPECT_EQ(jsonErrorOf([&] { huge.toJSON(); }), JSONError::Case::unwritable);
}

TEST(MarketDataEnvelopeTests, PayloadNeedsExactlyOneCaseKey) {
    struct Row {
        const char* json;
        bool accepted;
    };
    // Only known case keys are counted. An extra "other" does no harm beside webL2Delta, but alone
    // it counts as zero keys, and two known keys are as wrong as none.
    const Row rows[] = {
        {R"({"webL2Delta":{"_0":{"c":"BTC"}}})", true},
        {R"({"webL2Delta":{"_0":{"c":"BTC"}},"other":1})", true},
        {R"({"webL2Delta":{"_0":{}},"l2Snapshot":{"_0":{}}})", false},
        {R"({})", false},
        {R"({"other":1})", false},
    };
    for (const Row& row : rows) {
        try {
            // The decoded value is dropped, since only getting past this call matters. Whichever
            // way it ends, one of the two branches compares the outcome with the row.
            MarketDataPayload::fromJSON(JSONValue::parse(row.json));
            EXPECT_TRUE(row.accepted) << row.json;
        } catch (const JSONError& error) {
            EXPECT_FALSE(row.accepted) << row.json;
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.") << row.json;
        }
    }
}

TEST(MarketDataEnvelopeTests, EncodedEnvelopesDecodeEqualAndDecodingValidates) {
    // One envelope of each payload kind, so every encoder and decoder branch is covered.
    for (const Args& args : {snapshotArgs(), deltaArgs(), nodeArgs(), providerArgs()}) {
        const MarketDataEnvelope envelope = args.make();
        const JSONValue json = envelope.toJSON();
        EXPECT_EQ(json["schemaVersion"], JSONValue(1));
        // Goes through written text and back instead of handing over the JSON value, so writing
        // and parsing the numbers is tested too.
        EXPECT_EQ(MarketDataEnvelope::fromJSON(JSONValue::parse(json.write())), envelope) << json.write();
    }
    const MarketDataEnvelope envelope = snapshotArgs().make();
    EXPECT_EQ(envelope.toJSON()["payload"]["l2Snapshot"]["_0"], envelopeBook().toJSON());

    // Decoding reads the keys in order: the first missing one is the one reported.
    const JSONValue encoded = envelope.toJSON();
    JSONValue::Object members;
    for (const auto& member : encoded.object()) {
        // Drops just this key and copies the rest unchanged, so nothing else can cause the
        // missing-key error.
        if (member.first != "schemaVersion") members.emplace_back(member);
    }
    EXPECT_EQ(jsonErrorOf([&] { MarketDataEnvelope::fromJSON(JSONValue(members)); }), JSONError::Case::keyNotFound);

    // A decoded envelope obeys the rules: a schema of 2 is refused with the contract's error.
    JSONValue::Object schema2;
    for (const auto& member : encoded.object()) {
        // Rebuilds the object member by member, keeping the order and swapping a single value.
        schema2.emplace_back(member.first, member.first == "schemaVersion" ? JSONValue(2) : member.second);
    }
    EXPECT_EQ(contractErrorOf([&] { MarketDataEnvelope::fromJSON(JSONValue(schema2)); }), Case::unsupportedSchema);

    // And so does one whose payload no longer fits its stamp.
    JSONValue::Object shifted;
    for (const auto& member : encoded.object()) {
        // The new book has time 7 while the copied stamp still says 1000. Each part decodes on its
        // own; only the comparison between them fails.
        shifted.emplace_back(member.first, member.first == "payload" ? MarketDataPayload::l2Snapshot(envelopeBook(7)).toJSON()
                                                                      : member.second);
    }
    EXPECT_EQ(contractErrorOf([&] { MarketDataEnvelope::fromJSON(JSONValue(shifted)); }), Case::invalidEnvelope);
}

TEST(MarketDataEnvelopeTests, ProvenanceCopiesTheEnvelopeWithoutItsPayload) {
    const MarketDataEnvelope envelope = nodeArgs().make();
    const MarketBookProvenance provenance = MarketBookProvenance::of(envelope);
    EXPECT_EQ(provenance.market, envelope.market());
    EXPECT_EQ(provenance.source, envelope.source());
    EXPECT_EQ(provenance.stamp, envelope.stamp());
    // The node arguments never set a grouping, so this is the default of Args carried through the
    // envelope.
    EXPECT_EQ(provenance.grouping, BookGrouping::full);
    EXPECT_FALSE(provenance.resetsState);
}

} // namespace

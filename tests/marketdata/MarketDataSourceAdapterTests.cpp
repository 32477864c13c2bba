/*
 * Feeds JSON messages to MarketDataSourceAdapter for the public, web, provider and node sources
 * and checks the outcome: an envelope with a stamp and a payload, or a refusal. String builders
 * put the messages together from fragments of JSON text. refusal() runs one message through a new
 * adapter and reduces the outcome to an optional error case, which the tables compare with the
 * expected one. Tests that look at the envelope or need state across messages keep an adapter of
 * their own and call decode on it directly.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <limits>
#include <string>

#include "VeltraneCore/marketdata/L2BookReading.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataSourceAdapter.h"
#include "VeltraneCore/support/Base64.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"
#include "tests/marketdata/MarketDataTestSupport.h"

using namespace veltrane;
using namespace veltrane::mdtest;

namespace {

using Case = MarketDataContractError::Case;
using ID = MarketDataSourceID;

// The prefix and forty hex digits are the form of user the adapter accepts; the identity rows
// below show "0xabc" refused and uppercase digits accepted.
const std::string kUser = "0x" + std::string(40, 'a');

// Compresses the text and returns it as base64, the form in which the web source takes a message
// under "c". The window bits of -15 ask zlib for a raw deflate stream, without the zlib header and
// checksum.
std::string rawDeflated(const std::string& text) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound depends on the stream's settings, so it is asked after deflateInit2. With at
    // least that much room, one deflate call with Z_FINISH reaches Z_STREAM_END; a smaller buffer
    // could make it stop early and need further calls.
    Bytes out(deflateBound(&stream, text.size()) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Trim before encoding: total_out is the number of bytes written, and the unused tail of the
    // buffer would otherwise be encoded behind the end of the stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return base64(out);
}

// Each adapter starts with its own random connection ID and an ordinal of 0, so nothing carries
// over from one to the next. The subscription is for BTC, as the refusals of ETH messages below
// show.
MarketDataSourceAdapter adapterFor(ID source) {
    return MarketDataSourceAdapter(subscriptionOf(source), randomUUID());
}

// Returns the case of the contract error, or nullopt when decode succeeds. contractErrorOf catches
// MarketDataContractError alone, so a JSONError or an APIError leaves this function as an
// exception and fails the calling test.
std::optional<Case> refusal(ID source, const std::string& message, double receivedAt = 1.0) {
    MarketDataSourceAdapter adapter = adapterFor(source);
    const auto result = contractErrorOf([&] { adapter.decode(JSONValue::parse(message), receivedAt); });
    // Success must move the ordinal from 0 to 1 and a refusal must leave it at 0, so each table
    // row also checks that a failed decode uses up no ordinal.
    EXPECT_EQ(adapter.ordinal(), result ? 0u : 1u) << message;
    return result;
}

// extra is pasted straight after the price, so it has to start with its own comma, as kNew does.
// Provider diffs name the side "B" or "A", unlike node events.
std::string providerDiff(const std::string& extra, const std::string& coin = "BTC", const std::string& side = "B") {
    return R"({"coin":")" + coin + R"(","oid":7,"user":")" + kUser + R"(","side":")" + side + R"(","px":"100.5")" +
           extra + "}";
}

// snapshot follows the same comma rule as extra above. An empty string leaves the key out
// altogether, which is not the same input as "snapshot":null.
std::string providerBlock(const std::string& diffs, const std::string& snapshot = R"(,"snapshot":true)") {
    return R"({"height":12,"time":1700000000000,"diffs":[)" + diffs + "]" + snapshot + "}";
}

// diff is pasted as raw JSON: a textual diff must bring its own quotes, and an object its braces.
// oid brings its key and trailing comma, so an empty string gives an event without an order id.
std::string nodeEvent(const std::string& diff, const std::string& coin = "BTC", const std::string& side = "Bid",
                      const std::string& oid = R"("oid":9,)") {
    return R"({"coin":")" + coin + R"(",)" + oid + R"("user":")" + kUser + R"(","side":")" + side +
           R"(","px":"100","raw_book_diff":)" + diff + "}";
}

// The block number is written as text, and the adapter turns it into a numeric cursor. An empty
// events string gives an empty list, which lets a row test the block time alone.
std::string nodeBlock(const std::string& events, const std::string& time = "2025-01-02T03:04:05.678") {
    return R"({"block_number":"42","block_time":")" + time + R"(","events":[)" + events + "]}";
}

const std::string kNew = R"(,"diff_type":"L4_ORDER_DIFF_TYPE_NEW","sz":"2")";

// Sends three messages through one adapter: a snapshot, a delta with time -1 and the same delta
// with time 0. The first gets ordinal 1, the second is refused and the third gets 2, so a refusal
// leaves no gap. The snapshot resets state and the delta does not.
TEST(MarketDataSourceAdapter, OrdinalsCountOnlySuccessfulEnvelopes) {
    MarketDataSourceAdapter adapter = adapterFor(ID::webIncrementalL2);
    const MarketDataEnvelope first = adapter.decode(JSONValue(JSONValue::Object{{"s", bookJSON("BTC", 10)}}), 2.5);
    EXPECT_EQ(first.stamp().receiptOrdinal(), 1u);
    EXPECT_EQ(first.stamp().receiptUptime(), 2.5);
    EXPECT_EQ(first.stamp().connectionID(), adapter.connectionID());
    EXPECT_TRUE(first.resetsState());
    EXPECT_EQ(contractErrorOf([&] { adapter.decode(JSONValue::parse(R"({"u":{"c":"BTC","t":-1,"l":[[],[]],"r":[[],[]]}})"), 3); }),
              Case::invalidPayload);
    const MarketDataEnvelope second =
        adapter.decode(JSONValue::parse(R"({"u":{"c":"BTC","t":0,"l":[[],[]],"r":[[],[]]}})"), 3);
    EXPECT_EQ(second.stamp().receiptOrdinal(), 2u);
    EXPECT_FALSE(second.resetsState());
    EXPECT_EQ(adapter.ordinal(), 2u);
}

TEST(MarketDataSourceAdapter, L2FormsByTheSubscribedSource) {
    const std::string sixLevels = bookJSON("BTC", 10, 6).write();
    // The same book of six levels is refused here and accepted on the next line, which agrees with
    // the limits of 5 and 20 levels per side in the capabilities of the two sources.
    EXPECT_EQ(refusal(ID::publicFastL2, sixLevels), Case::invalidPayload);
    EXPECT_EQ(refusal(ID::publicL2, sixLevels), std::nullopt);
    // A whole book of another coin is a mismatchedMarket, while the ETH delta in the table below
    // is an invalidPayload. Code that tells the cases apart must not expect one case for both.
    EXPECT_EQ(refusal(ID::publicL2, bookJSON("ETH", 10).write()), Case::mismatchedMarket);
    const std::string snapshot = JSONValue(JSONValue::Object{{"s", bookJSON("BTC", 10)}}).write();
    // Used as it is under "u" and deflated under "c". In the outer message "c" holds the
    // compressed text, but inside the delta the same key holds the coin.
    const std::string deltaText = R"({"c":"BTC","t":5,"l":[[],[]],"r":[[],[]]})";
    struct Row {
        std::string message;
        std::optional<Case> expected;
    };
    // A null "s" beside "u" counts as absent, but a real book beside it makes two bodies and is
    // refused. The time may be a number or decimal text. "l" must hold two lists: three are
    // refused, and so is one, also when the delta arrives compressed.
    const Row rows[] = {
        {snapshot, std::nullopt},
        {R"({"u":)" + deltaText + "}", std::nullopt},
        {R"({"c":")" + rawDeflated(deltaText) + R"("})", std::nullopt},
        {R"({"u":)" + deltaText + R"(,"s":null})", std::nullopt},
        {R"({"u":)" + deltaText + R"(,"s":)" + bookJSON("BTC", 10).write() + "}", Case::invalidPayload},
        {R"({"u":{"c":"BTC","t":-1,"l":[[],[]],"r":[[],[]]}})", Case::invalidPayload},
        {R"({"u":{"c":"BTC","t":"7","l":[[],[]],"r":[[],[]]}})", std::nullopt},
        {R"({"u":{"c":"ETH","t":1,"l":[[],[]],"r":[[],[]]}})", Case::invalidPayload},
        {R"({"u":{"c":"BTC","t":1,"l":[[],[],[]],"r":[[],[]]}})", Case::invalidPayload},
        {R"({"u":{"c":"BTC","t":1,"l":[["level contents are the book's business"],[]],"r":[[],[]]}})", std::nullopt},
        {R"({"c":")" + rawDeflated(R"({"c":"BTC","t":1,"l":[[]],"r":[[],[]]})") + R"("})", Case::invalidPayload},
        {R"({"x":1})", Case::invalidPayload},
        // A snapshot message on the web source is a book; the whole-book form is not.
        {bookJSON("BTC", 10).write(), Case::invalidPayload},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(refusal(ID::webIncrementalL2, row.message), row.expected) << row.message;
    }
    // Errors of the book decoder and the inflater pass on unchanged.
    MarketDataSourceAdapter web = adapterFor(ID::webIncrementalL2);
    // These two calls bypass refusal() because the errors are not contract errors: bad base64
    // gives an APIError and an incomplete book a JSONError. Neither may move the ordinal.
    EXPECT_THROW(web.decode(JSONValue::parse(R"({"c":"not base64!"})"), 1), APIError);
    EXPECT_THROW(web.decode(JSONValue::parse(R"({"s":{"coin":"BTC"}})"), 1), JSONError);
    EXPECT_EQ(web.ordinal(), 0u);
}

// The check of a snapshot builds its rows once, and the envelope hands them on with the book; they are
// derived from the book, so an envelope read back from JSON (without them) is still the same envelope.
TEST(MarketDataSourceAdapter, ASnapshotCarriesTheRowsItsCheckBuilt) {
    // Covers both ways a snapshot arrives: the public source takes the bare book, the web source
    // the same book under "s".
    for (const ID source : {ID::publicL2, ID::webIncrementalL2}) {
        MarketDataSourceAdapter adapter = adapterFor(source);
        const JSONValue book = bookJSON("BTC", 10);
        const MarketDataEnvelope envelope =
            adapter.decode(source == ID::publicL2 ? book : JSONValue(JSONValue::Object{{"s", book}}), 1);
        const auto& snapshot = std::get<MarketDataPayload::L2Snapshot>(envelope.payload().value);
        // Asserted, not just expected, because the next lines dereference checked and must not run
        // when it is empty.
        ASSERT_TRUE(snapshot.checked.has_value());
        EXPECT_EQ(snapshot.checked->rows, DepthPresentation(snapshot.book, 20, false, false));
        EXPECT_EQ(snapshot.checked->reading, L2BookReading::valuesOf(snapshot.book));
        const MarketDataEnvelope again = MarketDataEnvelope::fromJSON(envelope.toJSON());
        EXPECT_FALSE(std::get<MarketDataPayload::L2Snapshot>(again.payload().value).checked.has_value());
        // One side has checked and the other has not, so the comparison of envelopes has to leave
        // that field out.
        EXPECT_EQ(again, envelope);
    }
}

TEST(MarketDataSourceAdapter, ReceiptTimesAreChecked) {
    const std::string book = bookJSON("BTC", 10).write();
    EXPECT_EQ(refusal(ID::publicL2, book, 0.0), std::nullopt);
    // The book is valid, so the refusal is an invalidEnvelope and not an invalidPayload. NaN needs
    // care in the check: each ordered comparison with it is false, so a test for "below zero"
    // alone would let it through.
    for (const double bad : {-1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_EQ(refusal(ID::publicL2, book, bad), Case::invalidEnvelope);
    }
}

// Height 12 becomes the cursor and the block's time the exchange stamp. The block goes in with a
// BTC and an ETH diff, and the payload keeps the BTC one only.
TEST(MarketDataSourceAdapter, ProviderBlocks) {
    MarketDataSourceAdapter adapter = adapterFor(ID::providerL4);
    const std::string block = providerBlock(providerDiff(kNew) + "," + providerDiff(kNew, "ETH"));
    const MarketDataEnvelope envelope = adapter.decode(JSONValue::parse(block), 4);
    EXPECT_TRUE(envelope.resetsState());
    EXPECT_EQ(envelope.stamp().exchangeMilliseconds(), 1700000000000);
    EXPECT_EQ(envelope.stamp().cursor(), (MarketDataCursor{12, std::nullopt}));
    const JSONValue& kept = std::get<MarketDataPayload::ProviderL4Block>(envelope.payload().value).block;
    ASSERT_EQ(kept["diffs"].array().size(), 1u);
    EXPECT_EQ(kept["diffs"].array()[0]["coin"], JSONValue("BTC"));

    // Gives the type under the second accepted spelling of the key, and has no size, which a
    // removal does not need.
    const std::string removeOnly = providerDiff(R"(,"diffType":"L4_ORDER_DIFF_TYPE_REMOVE")");
    struct Row {
        std::string block;
        std::optional<Case> expected;
    };
    // A diff may give its type under both spellings if they agree. A new order needs a size above
    // zero in plain digits, so "0" and "1e3" are refused. The time is bounded by a signed 64-bit
    // integer: 9223372036854775807 is accepted as text, and one more is refused. A null "snapshot"
    // is accepted, the text "true" is not.
    const Row rows[] = {
        {providerBlock(removeOnly), std::nullopt},
        {providerBlock(providerDiff(R"(,"diff_type":"L4_ORDER_DIFF_TYPE_NEW","diffType":"L4_ORDER_DIFF_TYPE_REMOVE","sz":"1")")),
         Case::invalidPayload},
        {providerBlock(providerDiff(R"(,"diff_type":"L4_ORDER_DIFF_TYPE_NEW","diffType":"L4_ORDER_DIFF_TYPE_NEW","sz":"1")")),
         std::nullopt},
        {providerBlock(providerDiff(R"(,"diff_type":"L4_ORDER_DIFF_TYPE_UPDATE")")), Case::invalidPayload},
        {providerBlock(providerDiff(R"(,"diff_type":"L4_ORDER_DIFF_TYPE_NEW","sz":"0")")), Case::invalidPayload},
        {providerBlock(providerDiff(R"(,"diff_type":"L4_ORDER_DIFF_TYPE_NEW","sz":"1e3")")), Case::invalidPayload},
        {providerBlock(providerDiff(kNew, "BTC", "Bid")), Case::invalidPayload},
        // A malformed diff of another coin fails the whole block.
        {providerBlock(providerDiff(R"(,"diff_type":"L4_ORDER_DIFF_TYPE_SOMETHING")", "ETH")), Case::invalidPayload},
        {providerBlock(removeOnly, R"(,"snapshot":"true")"), Case::invalidPayload},
        {R"({"height":12,"time":9223372036854775808,"diffs":[]})", Case::invalidPayload},
        {R"({"height":12,"time":"9223372036854775807","diffs":[]})", std::nullopt},
        {R"({"height":-1,"time":1,"diffs":[]})", Case::invalidPayload},
        {R"({"height":1,"time":1,"diffs":{}})", Case::invalidPayload},
        {R"({"height":1,"time":1,"diffs":[],"snapshot":null})", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(refusal(ID::providerL4, row.block), row.expected) << row.block;
    }
    // Without "snapshot" a block does not reset.
    MarketDataSourceAdapter delta = adapterFor(ID::providerL4);
    EXPECT_FALSE(delta.decode(JSONValue::parse(providerBlock(removeOnly, "")), 1).resetsState());
}

TEST(MarketDataSourceAdapter, IdentityFieldsOfL4Entries) {
    // Rebuilds the valid diff member by member and replaces the value of one field, so a refusal
    // can be put down to that field. The new value is parsed as JSON and needs its own quotes if
    // it is text. A field name that the diff does not have would change nothing and test the valid
    // diff.
    const auto diffWith = [](const std::string& field, const std::string& value) {
        JSONValue::Object members;
        const JSONValue diff = JSONValue::parse(providerDiff(kNew));
        for (const auto& [key, member] : diff.object()) {
            members.emplace_back(key, key == field ? JSONValue::parse(value) : member);
        }
        return providerBlock(JSONValue(members).write());
    };
    struct Row {
        std::string field, value;
        bool accepted;
    };
    // 18446744073709551615 is the largest unsigned 64-bit number, so an order id may use that
    // whole range except 0. A price must be above zero: "0.001" passes and "0" does not. The long
    // price is a 1 with 128 zeros, 129 characters in all, and is refused.
    const Row rows[] = {
        {"coin", R"("")", false},           {"oid", "0", false},
        {"oid", R"("18446744073709551615")", true}, {"oid", "1.5", false},
        {"user", R"("0xabc")", false},      {"user", "\"0x" + std::string(40, 'F') + "\"", true},
        {"px", R"("-1")", false},           {"px", "\"1" + std::string(128, '0') + "\"", false},
        {"px", R"("0")", false}, {"px", R"("0.001")", true},
        {"side", R"("A")", true},           {"side", R"("Ask")", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(refusal(ID::providerL4, diffWith(row.field, row.value)),
                  row.accepted ? std::nullopt : std::optional<Case>(Case::invalidPayload))
            << row.field << " " << row.value;
    }
}

// The ETH event is left out of the kept block, as with provider blocks, but a node block does not
// reset state. The stamp holds the parsed time while the kept block still has the text as
// received.
TEST(MarketDataSourceAdapter, NodeBlocks) {
    MarketDataSourceAdapter adapter = adapterFor(ID::nodeL4);
    const std::string block =
        nodeBlock(nodeEvent(R"({"new":{"sz":"1"}})") + "," + nodeEvent(R"("remove")", "ETH"), "2025-01-02T03:04:05.678");
    const MarketDataEnvelope envelope = adapter.decode(JSONValue::parse(block), 1);
    EXPECT_FALSE(envelope.resetsState());
    // 2025-01-02T03:04:05.678Z read as universal time.
    EXPECT_EQ(envelope.stamp().exchangeMilliseconds(), 1735787045678);
    EXPECT_EQ(envelope.stamp().cursor(), (MarketDataCursor{42, std::nullopt}));
    const JSONValue& kept = std::get<MarketDataPayload::NodeL4Block>(envelope.payload().value).block;
    EXPECT_EQ(kept["events"].array().size(), 1u);
    EXPECT_EQ(kept["block_time"], JSONValue("2025-01-02T03:04:05.678"));

    struct Row {
        std::string block;
        std::optional<Case> expected;
    };
    // A diff is the text "remove" or an object with either "new" or "update"; both together and an
    // empty object are refused, and an update needs both sizes. A block time may end in Z but not
    // in an offset. The 1969 time can be read, but it gives a negative stamp, so its refusal is an
    // invalidEnvelope where the unreadable times give invalidPayload.
    const Row rows[] = {
        {nodeBlock(nodeEvent(R"("remove")")), std::nullopt},
        {nodeBlock(nodeEvent(R"("cancel")")), Case::invalidPayload},
        {nodeBlock(nodeEvent(R"({"update":{"origSz":"2","newSz":"1"}})")), std::nullopt},
        {nodeBlock(nodeEvent(R"({"update":{"origSz":"2"}})")), Case::invalidPayload},
        {nodeBlock(nodeEvent(R"({"new":{"sz":"1"},"update":{"origSz":"2","newSz":"1"}})")), Case::invalidPayload},
        {nodeBlock(nodeEvent(R"({})")), Case::invalidPayload},
        {nodeBlock(nodeEvent(R"("remove")", "BTC", "B")), Case::invalidPayload},
        // An event of another coin without an order id fails the whole block.
        {nodeBlock(nodeEvent(R"("remove")") + "," + nodeEvent(R"("remove")", "ETH", "Ask", "")), Case::invalidPayload},
        {nodeBlock("", "2025-01-02T03:04:05.678Z"), std::nullopt},
        {nodeBlock("", "2025-01-02T03:04:05Z"), std::nullopt},
        {nodeBlock("", "2025-02-30T03:04:05.678"), Case::invalidPayload},
        {nodeBlock("", "2025-01-02 03:04:05.678"), Case::invalidPayload},
        {nodeBlock("", "2025-01-02T03:04:05.678+01:00"), Case::invalidPayload},
        {nodeBlock("", "1969-12-31T23:59:59.000"), Case::invalidEnvelope},
        {R"({"block_number":"x","block_time":"2025-01-02T03:04:05","events":[]})", Case::invalidPayload},
        {R"({"block_number":1,"block_time":12,"events":[]})", Case::invalidPayload},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(refusal(ID::nodeL4, row.block), row.expected) << row.block;
    }
}

TEST(MarketDataSourceAdapter, NodeTimeRoundsHalvesAwayFromZero) {
    struct Row {
        const char* text;
        std::optional<std::int64_t> milliseconds;
    };
    // nodeTime returns negative results as they are and leaves the refusal of times before 1970 to
    // the envelope. Text it cannot read gives nullopt and not an exception: a day that does not
    // exist, hour 24, a point without digits or a second Z.
    const Row rows[] = {
        {"1970-01-01T00:00:00", 0},
        {"1970-01-01T00:00:00.0004999", 0},
        {"1970-01-01T00:00:00.0005", 1},
        {"1970-01-01T00:00:00.123456789Z", 123},
        {"1969-12-31T23:59:59.9995", -1},
        {"1969-12-31T23:59:59.99951", 0},
        {"2024-02-29T00:00:00", 1709164800000},
        {"2023-02-29T00:00:00", std::nullopt},
        {"2024-01-01T24:00:00", std::nullopt},
        {"2024-01-01T00:00:00.", std::nullopt},
        {"2024-01-01T00:00:00ZZ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(MarketDataSourceAdapter::nodeTime(JSONValue(row.text)), row.milliseconds) << row.text;
    }
    EXPECT_EQ(MarketDataSourceAdapter::nodeTime(JSONValue(5)), std::nullopt);
}

} // namespace

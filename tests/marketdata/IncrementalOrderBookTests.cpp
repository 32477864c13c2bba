/*
 * Checks an order book that is fed one message at a time: what snapshots and deltas make of it,
 * what it refuses, and that a refusal leaves it without a snapshot. Several tests take a book from
 * seeded, send it JSON built by delta and deltaMessage, and compare its sides in the short form
 * that side writes. Positions and prices in those deltas rely on the levels in snapshotMessage.
 * Compressed deltas are made here with zlib and read back by RawBookDeflate. The later tests
 * compare accepted results with depth rows built afresh from the book's texts.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "VeltraneCore/marketdata/IncrementalOrderBook.h"
#include "VeltraneCore/support/Base64.h"
#include "tests/marketdata/MarketDataTestSupport.h"

using namespace veltrane;
using namespace veltrane::mdtest;

namespace {

// The same text stands for every refusal tested here, so it does not tell which rule was broken. A
// message meant to test one rule should therefore be sound in all other respects.
const std::string kInvalidIncrementalBook = "Invalid order book";

// A raw deflate stream (no zlib header or trailer) of the bytes, made with zlib itself.
Bytes rawDeflate(const std::string& text, int level = Z_BEST_COMPRESSION) {
    z_stream stream{};
    // Negative window bits make zlib leave out its header and trailer; 15 is the largest window,
    // 32 KB.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Sized for the worst case so that the single deflate call below can finish; with too little
    // room it would not return Z_STREAM_END.
    Bytes out(deflateBound(&stream, text.size()) + 16);
    // The input pointer is not const in this zlib interface, although deflate does not write to
    // its input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cut to the bytes written, since leftover zeros would count as input after the end of the
    // stream.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string compressed(const std::string& text) { return base64(rawDeflate(text)); }

// Bids are 100, 99, 98 and asks 101, 102, so position 1 is 99 on the bid side and 102 on the ask
// side. The counts are above zero, which makes a level touched by a delta recognisable by its
// count of 0.
JSONValue snapshotMessage(std::int64_t time = 100) {
    return JSONValue::parse(R"({"s":{"coin":"BTC","time":)" + std::to_string(time) +
                            R"(,"levels":[[{"px":"100","sz":"1","n":2},{"px":"99","sz":"2","n":1},)"
                            R"({"px":"98","sz":"3","n":4}],[{"px":"101","sz":"1","n":1},{"px":"102","sz":"5","n":3}]]}})");
}

// Changes and removals are passed as raw JSON, so a test can give them a wrong shape. The result
// is text and not a JSONValue because the compressed tests need its bytes.
std::string delta(const std::string& changes, const std::string& removals, std::int64_t time = 100,
                  const std::string& coin = "BTC") {
    return R"({"c":")" + coin + R"(","t":)" + std::to_string(time) + R"(,"l":)" + changes + R"(,"r":)" + removals + "}";
}

// The key u marks a plain delta; a compressed one goes under c instead, as a Base64 text.
JSONValue deltaMessage(const std::string& body) { return JSONValue::parse(R"({"u":)" + body + "}"); }

std::vector<std::string> side(const OrderBook& book, std::size_t i) {
    std::vector<std::string> result;
    for (const BookLevel& level : book.levels[i]) {
        result.push_back(level.px + "/" + level.sz + "/" + std::to_string(level.n));
    }
    return result;
}

using Texts = std::vector<std::string>;

IncrementalOrderBook seeded() {
    IncrementalOrderBook book("BTC");
    book.ingest(snapshotMessage());
    return book;
}

TEST(IncrementalOrderBookTests, DeltasReplaceAddAndRemoveLevels) {
    IncrementalOrderBook book = seeded();
    // On the bid side position 1, the 99, goes, 99.5 is inserted, and 100.0 matches the held 100
    // by value and replaces its text too. On the ask side 102 goes and 101.5 comes in. Untouched
    // levels keep their counts, as 98/3/4 shows.
    const OrderBook after = book.ingest(deltaMessage(
        delta(R"([[{"p":"99.5","s":"7"},{"p":"100.0","s":"4"}],[{"p":"101.5","s":"2"}]])", R"([[1],[1]])", 101)));
    EXPECT_EQ(side(after, 0), (Texts{"100.0/4/0", "99.5/7/0", "98/3/4"}));
    EXPECT_EQ(side(after, 1), (Texts{"101/1/1", "101.5/2/0"}));
    EXPECT_EQ(after.time, 101);
    EXPECT_EQ(book.snapshot(), after);

    // Removing position 0 and changing the same price puts it back with count 0.
    const OrderBook back = book.ingest(deltaMessage(delta(R"([[{"p":"100","s":"9"}],[]])", R"([[0],[]])", 101)));
    EXPECT_EQ(side(back, 0), (Texts{"100/9/0", "99.5/7/0", "98/3/4"}));

    // The next snapshot must again carry real counts.
    const auto zeroCount = JSONValue::parse(
        R"({"s":{"coin":"BTC","time":200,"levels":[[{"px":"100","sz":"1","n":0}],[]]}})");
    // The book has held zero counts since the first delta, but that permission does not extend to
    // a snapshot.
    EXPECT_EQ(malformedTextOf([&] { book.ingest(zeroCount); }), kInvalidIncrementalBook);
    EXPECT_FALSE(book.snapshot().has_value());
}

TEST(IncrementalOrderBookTests, EveryRefusalClearsTheSnapshot) {
    // Eighteen levels at prices 50 to 67. Together with the three held bids they make 21, one more
    // than a side may hold.
    std::string twentyLevels = "[";
    for (int i = 0; i < 18; ++i) {
        twentyLevels += std::string(i ? "," : "") + R"({"p":")" + std::to_string(50 + i) + R"(","s":"1"})";
    }
    twentyLevels += "]";
    // The value is exactly 1, so the length of 129 bytes is the only thing wrong with it.
    const std::string long129 = "1." + std::string(127, '0');
    struct Row {
        const char* name;
        JSONValue message;
    };
    // The last two level-count rows differ in where the excess lies. In the first, 18 changes join
    // three held bids. In the second, the closing bracket is cut off to append three more changes,
    // and all held bids are removed, so the 21 levels come from the delta alone. The crossing row
    // puts a bid of 101.5 above the best ask of 101.
    const Row rows[] = {
        {"snapshot of another coin", JSONValue::parse(R"({"s":{"coin":"ETH","time":100,"levels":[[],[]]}})")},
        {"earlier snapshot", snapshotMessage(99)},
        {"one side", JSONValue::parse(R"({"s":{"coin":"BTC","time":100,"levels":[[]]}})")},
        {"not a book", JSONValue::parse(R"({"s":{"coin":"BTC"}})")},
        {"both s and u", JSONValue::parse(R"({"s":{"coin":"BTC","time":100,"levels":[[],[]]},"u":{}})")},
        {"c as a number", JSONValue::parse(R"({"c":5})")},
        {"no known key", JSONValue::parse(R"({"x":1})")},
        {"wrong coin", deltaMessage(delta("[[],[]]", "[[],[]]", 100, "ETH"))},
        {"earlier t", deltaMessage(delta("[[],[]]", "[[],[]]", 99))},
        {"missing t", deltaMessage(R"({"c":"BTC","l":[[],[]],"r":[[],[]]})")},
        {"three change sides", deltaMessage(delta("[[],[],[]]", "[[],[]]"))},
        {"removals not arrays", deltaMessage(delta("[[],[]]", "[1,2]"))},
        {"removal at the level count", deltaMessage(delta("[[],[]]", "[[3],[]]"))},
        {"negative removal", deltaMessage(delta("[[],[]]", "[[-1],[]]"))},
        {"same removal twice", deltaMessage(delta("[[],[]]", "[[1,1],[]]"))},
        {"size 0 is no removal", deltaMessage(delta(R"([[{"p":"97","s":"0"}],[]])", "[[],[]]"))},
        {"negative size", deltaMessage(delta(R"([[{"p":"97","s":"-1"}],[]])", "[[],[]]"))},
        {"price of 129 bytes", deltaMessage(delta(R"([[{"p":")" + long129 + R"(","s":"1"}],[]])", "[[],[]]"))},
        {"repeated price", deltaMessage(delta(R"([[{"p":"97","s":"1"},{"p":"97.00","s":"2"}],[]])", "[[],[]]"))},
        {"21 levels after the delta", deltaMessage(delta("[" + twentyLevels + "," + "[]]", "[[],[]]"))},
        {"crossed after the delta", deltaMessage(delta(R"([[{"p":"101.5","s":"1"}],[]])", "[[],[]]"))},
        {"21 changes", deltaMessage(delta("[" + twentyLevels.substr(0, twentyLevels.size() - 1) +
                                              R"(,{"p":"1","s":"1"},{"p":"2","s":"1"},{"p":"3","s":"1"}],[]])",
                                          "[[0,1,2],[]]"))},
    };
    for (const Row& row : rows) {
        // A fresh book for each row, because the refusal before it has cleared the snapshot and a
        // delta would then be refused for that reason alone.
        IncrementalOrderBook book = seeded();
        EXPECT_EQ(malformedTextOf([&] { book.ingest(row.message); }), kInvalidIncrementalBook) << row.name;
        EXPECT_FALSE(book.snapshot().has_value()) << row.name;
    }
}

TEST(IncrementalOrderBookTests, SnapshotTimesAndDeltasWithoutASnapshot) {
    IncrementalOrderBook book("BTC");
    // A delta has nothing to apply to before the first snapshot, even when it changes nothing.
    EXPECT_EQ(malformedTextOf([&] { book.ingest(deltaMessage(delta("[[],[]]", "[[],[]]"))); }), kInvalidIncrementalBook);
    EXPECT_FALSE(book.snapshot().has_value());
    EXPECT_EQ(malformedTextOf([&] { book.ingest(JSONValue::parse(R"({"s":{"coin":"BTC","time":-1,"levels":[[],[]]}})")); }),
              kInvalidIncrementalBook);
    // Time 0 and two empty sides are accepted, and a null u counts as absent, so this is not a
    // message with both keys.
    EXPECT_NO_THROW(book.ingest(JSONValue::parse(R"({"s":{"coin":"BTC","time":0,"levels":[[],[]]},"u":null})")));
    book.ingest(snapshotMessage(100));
    // Only an earlier time is stale, so a snapshot may repeat the held time.
    EXPECT_NO_THROW(book.ingest(snapshotMessage(100)));
    EXPECT_NO_THROW(book.ingest(deltaMessage(delta("[[],[]]", "[[],[]]", 100))));
    // The time and the removal position may also be given as texts. Position 1 is the ask at 102,
    // which leaves one ask.
    EXPECT_NO_THROW(book.ingest(deltaMessage(R"({"c":"BTC","t":"100","l":[[],[]],"r":[[],["1"]]})")));
    EXPECT_EQ(book.snapshot()->levels[1].size(), 1u);
}

TEST(IncrementalOrderBookTests, ApplyTakesPriceLevelPayloadsOnlyAndPreparesDepth) {
    IncrementalOrderBook book("BTC");
    const OrderBook snapshot = OrderBook::fromJSON(snapshotMessage()["s"]);
    const auto prepared = book.apply(MarketDataPayload::l2Snapshot(snapshot));
    EXPECT_EQ(*prepared.book, snapshot);
    EXPECT_EQ(prepared.depth.bids().size(), 3u);
    EXPECT_EQ(*prepared.depth.spread(), Decimal(1));

    // A payload of another kind is refused like a bad message and costs the held book as well.
    EXPECT_EQ(malformedTextOf([&] { book.apply(MarketDataPayload::providerL4Block(JSONValue::parse("{}"))); }),
              kInvalidIncrementalBook);
    EXPECT_FALSE(book.snapshot().has_value());
}

TEST(IncrementalOrderBookTests, CompressedDeltasInflateWithinTheLimits) {
    IncrementalOrderBook book = seeded();
    const std::string body = delta(R"([[{"p":"97","s":"1"}],[]])", "[[],[]]", 150);
    // The outer c holds the compressed text, while the c inside the inflated body is the coin.
    const OrderBook after = book.ingest(JSONValue::parse(R"({"c":")" + compressed(body) + R"("})"));
    EXPECT_EQ(side(after, 0).back(), "97/1/0");

    // A delta padded with blanks to exactly the inflated limit applies; one byte more is refused.
    std::string padded = body;
    // Blanks after a JSON value are allowed, so the delta means the same at any padded length. It
    // can be applied a second time because its time equals the held one and its price is then
    // simply replaced.
    padded.append(RawBookDeflate::kMaximumInflatedBytes - body.size(), ' ');
    ASSERT_EQ(padded.size(), 262'144u);
    EXPECT_NO_THROW(book.ingest(JSONValue::parse(R"({"c":")" + compressed(padded) + R"("})")));
    EXPECT_EQ(RawBookDeflate::decode(compressed(padded)).size(), 262'144u);
    EXPECT_EQ(malformedTextOf([&] { book.ingest(JSONValue::parse(R"({"c":")" + compressed(padded + " ") + R"("})")); }),
              kInvalidIncrementalBook);
    EXPECT_FALSE(book.snapshot().has_value());

    // Not JSON once inflated.
    IncrementalOrderBook other = seeded();
    // The text is sound Base64 and a sound stream, so the failure appears only when the inflated
    // bytes are parsed. It must still come out as the common refusal and not as a parser error.
    EXPECT_EQ(malformedTextOf([&] { other.ingest(JSONValue::parse(R"({"c":")" + compressed("{not json") + R"("})")); }),
              kInvalidIncrementalBook);
    EXPECT_FALSE(other.snapshot().has_value());
}

TEST(IncrementalOrderBookTests, CompressedTextLengthAndStreamShapeAreChecked) {
    // Stored (uncompressed) deflate blocks of random bytes: the stream is a little longer than its
    // input, so the input size is searched for a Base64 text of an exact length.
    std::mt19937 random(7);
    std::string noise(200'000, '\0');
    // The generator has a fixed seed, so the bytes and the lengths found below are the same in
    // each run.
    for (char& c : noise) c = static_cast<char>(random());
    const auto textOfLength = [&](std::size_t wanted) -> std::string {
        // Base64 writes 4 characters for 3 bytes, so 262,144 characters hold a stream of 196,608
        // bytes. Stored blocks add a few bytes each, so the input that fits is slightly shorter
        // and is looked for downwards from there. If no length fits, the empty result fails the
        // size check that follows.
        for (std::size_t n = wanted * 3 / 4; n > wanted * 3 / 4 - 64; --n) {
            const std::string text = base64(rawDeflate(noise.substr(0, n), Z_NO_COMPRESSION));
            if (text.size() == wanted) return text;
        }
        return {};
    };
    const std::string exact = textOfLength(262'144);
    ASSERT_EQ(exact.size(), 262'144u);
    EXPECT_NO_THROW(RawBookDeflate::decode(exact));
    // Padded Base64 grows in steps of four, so this is the next possible length. The input is
    // still well under the inflated limit, which leaves the text length as the reason for refusal.
    const std::string over = textOfLength(262'148);
    ASSERT_EQ(over.size(), 262'148u);
    EXPECT_EQ(malformedTextOf([&] { RawBookDeflate::decode(over); }), kInvalidIncrementalBook);

    const Bytes stream = rawDeflate(R"({"c":"BTC"})");
    Bytes trailing = stream;
    // A byte after the final block: the stream itself is complete, but the input must end with it.
    trailing.push_back(0);
    // Without its last byte the stream has no proper end, even if the text it holds might already
    // be readable.
    Bytes cut(stream.begin(), stream.end() - 1);
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"trailing input", base64(trailing)},
        {"stream cut short", base64(cut)},
        {"empty", ""},
        {"not Base64", "@@@@"},
        {"unpadded", base64(stream).substr(0, base64(stream).find('=') == std::string::npos ? 3 : base64(stream).find('='))},
        {"zlib framing", [] {
             // deflateInit adds the zlib header and checksum, which a reader of raw deflate must
             // not accept. The two bytes of input fit easily in 64, so one call finishes the
             // stream.
             z_stream s{};
             deflateInit(&s, 9);
             Bytes out(64);
             std::string in = "{}";
             s.next_in = reinterpret_cast<Bytef*>(in.data());
             s.avail_in = 2;
             s.next_out = out.data();
             s.avail_out = 64;
             deflate(&s, Z_FINISH);
             out.resize(s.total_out);
             deflateEnd(&s);
             return base64(out);
         }()},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(malformedTextOf([&] { RawBookDeflate::decode(row.text); }), kInvalidIncrementalBook) << row.name;
    }
    const std::string plain = R"({"c":"BTC"})";
    // The unaltered stream decodes, which shows that the refusals above come from what was done to
    // it.
    EXPECT_EQ(RawBookDeflate::decode(base64(stream)), Bytes(plain.begin(), plain.end()));
}

// A snapshot level whose texts a delta may not keep (here more digits than a decimal holds exactly)
// is shown as the snapshot's depth check reads it; a delta may keep it for its size, never for its
// price, and the rows of every accepted book are those of its texts.
TEST(IncrementalOrderBookTests, TextsADeltaCannotKeepAreReadAsTheSnapshotShowsThem) {
    // One digit before the point and 39 after it make 40 digits in all.
    const std::string longSize = "1." + std::string(39, '1');
    const std::string longPrice = "98." + std::string(39, '1');
    const auto snapshotWith = [](const std::string& px, const std::string& sz) {
        return OrderBook::fromJSON(JSONValue::parse(
            R"({"coin":"BTC","time":100,"levels":[[{"px":"100","sz":"1","n":2},{"px":")" + px + R"(","sz":")" + sz +
            R"(","n":1}],[{"px":"101","sz":"1","n":1}]]})"));
    };
    // Unknown counts are allowed because a delta leaves levels with count 0.
    const auto rowsOf = [](const OrderBook& book) { return DepthPresentation(book, 20, false, true); };

    IncrementalOrderBook book("BTC");
    const auto taken = book.apply(MarketDataPayload::l2Snapshot(snapshotWith("99", longSize)));
    EXPECT_EQ(taken.depth, DepthPresentation(*taken.book, 20, false, false));
    // The delta touches the bid at 100 only. The level at 99 stays, and its long size must come
    // through with its text unchanged and not rounded or rewritten.
    const auto kept = book.apply(MarketDataPayload::webL2Delta(
        JSONValue::parse(delta(R"([[{"p":"100","s":"3"}],[]])", "[[],[]]", 101))));
    EXPECT_EQ(side(*kept.book, 0), (Texts{"100/3/0", "99/" + longSize + "/1"}));
    EXPECT_EQ(kept.depth, rowsOf(*kept.book));
    // Giving 99 a new size replaces the long text, after which the side holds ordinary texts
    // again.
    const auto replaced = book.apply(MarketDataPayload::webL2Delta(
        JSONValue::parse(delta(R"([[{"p":"99","s":"2"}],[]])", "[[],[]]", 102))));
    EXPECT_EQ(side(*replaced.book, 0), (Texts{"100/3/0", "99/2/0"}));
    EXPECT_EQ(replaced.depth, rowsOf(*replaced.book));

    IncrementalOrderBook priced("BTC");
    priced.apply(MarketDataPayload::l2Snapshot(snapshotWith(longPrice, "2")));
    // The change is to 100, yet the delta is refused because the level with the long price would
    // stay in the book.
    EXPECT_EQ(malformedTextOf([&] {
                  priced.apply(MarketDataPayload::webL2Delta(
                      JSONValue::parse(delta(R"([[{"p":"100","s":"3"}],[]])", "[[],[]]", 101))));
              }),
              kInvalidIncrementalBook);
    EXPECT_FALSE(priced.snapshot().has_value());
    // The refusal cleared the book, so the snapshot is given again before the next delta.
    priced.apply(MarketDataPayload::l2Snapshot(snapshotWith(longPrice, "2")));
    // Removing position 1 takes the long price out of the book, so the same kind of delta is now
    // accepted.
    const auto removed = priced.apply(MarketDataPayload::webL2Delta(
        JSONValue::parse(delta(R"([[{"p":"97","s":"3"}],[]])", "[[1],[]]", 101))));
    EXPECT_EQ(side(*removed.book, 0), (Texts{"100/1/2", "97/3/0"}));
    EXPECT_EQ(removed.depth, rowsOf(*removed.book));
}

// The numbers a delta's texts are read as keep the reader's form (leading and trailing zeros kept as
// digits, the fraction's length as the exponent), so the totals and quote amounts of the rows carry
// the same digits as rows read from the texts, long texts included.
TEST(IncrementalOrderBookTests, RowsOfADeltaCarryTheDigitsOfRowsReadFromItsTexts) {
    const std::string nineteen = "1234567890.123456789";
    const std::string twenty = "12345678901.123456789";
    IncrementalOrderBook book("BTC");
    book.ingest(snapshotMessage());
    // The texts are chosen for their form: a leading zero, trailing zeros, and sizes of 19 and 20
    // digits. 0100.50 becomes the new best bid, below the ask, while 99.000 and the long 101
    // replace held levels of the same value.
    const auto applied = book.apply(MarketDataPayload::webL2Delta(JSONValue::parse(delta(
        R"([[{"p":"0100.50","s":"0.0120"},{"p":"99.000","s":"1.50"},{"p":"98","s":")" + nineteen +
            R"("}],[{"p":"101.0000000000000000","s":")" + twenty + R"("}]])",
        "[[],[]]", 101))));
    const DepthPresentation fromTexts(*applied.book, 20, false, true);
    // Writes the coefficient as two 64-bit halves, since std::to_string has no 128-bit form, and
    // then the exponent. A value kept as 150 with exponent -2 thus differs from 15 with exponent
    // -1, which a comparison by value would treat as equal.
    const auto form = [](const std::optional<Decimal>& value) {
        return value ? std::to_string(static_cast<std::uint64_t>(value->coefficient() >> 64)) + ":" +
                           std::to_string(static_cast<std::uint64_t>(value->coefficient())) + "e" +
                           std::to_string(value->exponent())
                     : std::string("none");
    };
    for (const auto& [rows, expected] : {std::pair{&applied.depth.bids(), &fromTexts.bids()},
                                         std::pair{&applied.depth.asks(), &fromTexts.asks()}}) {
        // The lengths must agree before the loop, which indexes both lists by the length of one.
        ASSERT_EQ(rows->size(), expected->size());
        for (std::size_t i = 0; i < rows->size(); ++i) {
            EXPECT_EQ(form((*rows)[i].total), form((*expected)[i].total)) << i;
            EXPECT_EQ(form((*rows)[i].quoteSize), form((*expected)[i].quoteSize)) << i;
            EXPECT_EQ(form((*rows)[i].quoteTotal), form((*expected)[i].quoteTotal)) << i;
        }
    }
    EXPECT_EQ(form(applied.depth.spread()), form(fromTexts.spread()));
}

} // namespace

// A result shares its book with the reducer: one still held while later deltas (merged or written in
// place) and a new snapshot are applied keeps the book it was given, and the reducer's own book moves on.
TEST(IncrementalOrderBookTests, AHeldResultKeepsItsBookThroughLaterDeltas) {
    IncrementalOrderBook book("BTC");
    const auto taken = book.ingestPrepared(snapshotMessage());
    // A new size at a held price, with no level added or removed. The snapshot's result is still
    // held, so its 99/2/1 must not turn into 99/8/0.
    const auto sized = book.ingestPrepared(deltaMessage(delta(R"([[{"p":"99","s":"8"}],[]])", "[[],[]]", 101)));
    // Removes 100 and adds 97, so the levels themselves change and not just a size.
    const auto merged = book.ingestPrepared(deltaMessage(delta(R"([[{"p":"97","s":"6"}],[]])", "[[0],[]]", 102)));
    // Again a size alone, now on the book that merged still holds; merged must keep 97/6/0 while
    // this result shows 97/5/0.
    const auto resized = book.ingestPrepared(deltaMessage(delta(R"([[{"p":"97","s":"5"}],[]])", "[[],[]]", 103)));
    EXPECT_EQ(side(*taken.book, 0), (Texts{"100/1/2", "99/2/1", "98/3/4"}));
    EXPECT_EQ(taken.book->time, 100);
    EXPECT_EQ(side(*sized.book, 0), (Texts{"100/1/2", "99/8/0", "98/3/4"}));
    EXPECT_EQ(side(*merged.book, 0), (Texts{"99/8/0", "98/3/4", "97/6/0"}));
    EXPECT_EQ(side(*resized.book, 0), (Texts{"99/8/0", "98/3/4", "97/5/0"}));
    EXPECT_EQ(merged.book->time, 102);
    for (const auto* prepared : {&taken, &sized, &merged, &resized}) {
        // Unknown counts permit zeros but do not require them, so the same call fits the
        // snapshot's result, whose counts are real.
        EXPECT_EQ(prepared->depth, DepthPresentation(*prepared->book, 20, false, true));
    }
    EXPECT_EQ(book.snapshot(), *resized.book);
    // The time must not be before the held 103, or the snapshot would be refused and the check
    // after it would prove nothing about a replaced book.
    book.ingestPrepared(snapshotMessage(104));
    EXPECT_EQ(side(*resized.book, 0), (Texts{"99/8/0", "98/3/4", "97/5/0"}));
}

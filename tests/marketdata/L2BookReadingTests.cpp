#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VeltraneCore/marketdata/IncrementalOrderBook.h"
#include "VeltraneCore/marketdata/L2BookReading.h"
#include "tests/marketdata/MarketDataTestSupport.h"

using namespace veltrane;
using namespace veltrane::mdtest;

namespace {

using ReadingLevels = std::vector<BookLevel>;

OrderBook readingBook(ReadingLevels bids, ReadingLevels asks, std::int64_t time = 1) { return OrderBook{"BTC", time, {bids, asks}}; }

// The stored form of a number (coefficient and exponent), which equality of values does not compare.
std::string storedForm(const std::optional<Decimal>& value) {
    return value ? std::to_string(static_cast<std::uint64_t>(value->coefficient() >> 64)) + ":" +
                       std::to_string(static_cast<std::uint64_t>(value->coefficient())) + "e" +
                       std::to_string(value->exponent())
                 : std::string("none");
}

void expectRowsOfTheSameDigits(const DepthPresentation& rows, const DepthPresentation& expected, const std::string& name) {
    EXPECT_EQ(rows, expected) << name;
    EXPECT_EQ(storedForm(rows.spread()), storedForm(expected.spread())) << name;
    for (const auto& [side, expectedSide] : {std::pair{&rows.bids(), &expected.bids()}, std::pair{&rows.asks(), &expected.asks()}}) {
        ASSERT_EQ(side->size(), expectedSide->size()) << name;
        for (std::size_t i = 0; i < side->size(); ++i) {
            EXPECT_EQ(storedForm((*side)[i].total), storedForm((*expectedSide)[i].total)) << name << " " << i;
            EXPECT_EQ(storedForm((*side)[i].quoteSize), storedForm((*expectedSide)[i].quoteSize)) << name << " " << i;
            EXPECT_EQ(storedForm((*side)[i].quoteTotal), storedForm((*expectedSide)[i].quoteTotal)) << name << " " << i;
        }
    }
}

// A snapshot is checked once, where it is decoded, and the reducer keeps what the check built: so the
// check must refuse every book the rows of its texts refuse, with the same text, and build the same rows
// digit for digit, whether its values read or some text is left to the rows' own reading.
TEST(L2BookReadingTests, CheckedBooksRefuseAndRowAsTheirTexts) {
    const std::string nines38(38, '9');
    const std::string longPrice = std::string(128, '0') + "3";           // beyond the reader's 128 bytes
    const std::string roundedSize = "1." + std::string(39, '1');         // more digits than are held
    const std::string twentyDigits = "12345678901.123456789";            // past the reader's short form
    struct Row {
        const char* name;
        OrderBook book;
        bool accepted;
    };
    const Row rows[] = {
        {"plain", readingBook({{"100.50", "0.0120", 2}, {"99", "1.50", 1}}, {{"101.000", "2", 3}}), true},
        {"leading zeros", readingBook({{"0100.5", "01", 2}}, {{"0101", "0.50", 1}}), true},
        {"long texts", readingBook({{twentyDigits, twentyDigits, 2}}, {{"12345678902", "1", 1}}), true},
        {"a price past 128 bytes", readingBook({{"2", "1", 1}}, {{longPrice, "1", 1}}), true},
        {"a size held rounded", readingBook({{"2", roundedSize, 1}}, {{"3", "1", 1}}), true},
        {"no levels", readingBook({}, {}), true},
        {"price 1.", readingBook({{"1.", "1", 1}}, {}), false},
        {"price 1e3", readingBook({{"1e3", "1", 1}}, {}), false},
        {"price 0", readingBook({{"0", "1", 1}}, {}), false},
        {"size negative", readingBook({}, {{"1", "-1", 1}}), false},
        {"count 0", readingBook({{"1", "1", 0}}, {}), false},
        {"count 0 with a text past 128 bytes", readingBook({{"1", "1", 0}}, {{longPrice, "1", 1}}), false},
        {"a bad number after a bad count", readingBook({{"2", "1", 0}, {"x", "1", 1}}, {}), false},
        {"rising bids", readingBook({{"2", "1", 1}, {"3", "1", 1}}, {}), false},
        {"running total overflows", readingBook({{"2", nines38, 1}, {"1", "0.5", 1}}, {}), false},
        {"crossed", readingBook({{"100", "1", 1}}, {{"99.9", "1", 1}}), false},
        {"negative time", readingBook({}, {}, -1), false},
        {"one side", OrderBook{"BTC", 1, {{}}}, false},
        {"three sides", OrderBook{"BTC", 1, {{}, {}, {}}}, false},
    };
    for (const Row& row : rows) {
        const auto expected = malformedTextOf([&] { DepthPresentation(row.book, 20, false, false); });
        std::optional<CheckedL2Book> checked;
        EXPECT_EQ(malformedTextOf([&] { checked = CheckedL2Book::of(row.book, 20); }), expected) << row.name;
        EXPECT_EQ(checked.has_value(), row.accepted) << row.name;
        if (checked) {
            expectRowsOfTheSameDigits(checked->rows, DepthPresentation(row.book, 20, false, false), row.name);
        }
    }
}

// The reducer keeps a checked snapshot's rows as they were handed over (the same storage, not rows built
// again), and the values of the check carry its later deltas as its own reading would.
TEST(L2BookReadingTests, TheReducerKeepsTheRowsOfACheckedSnapshot) {
    const OrderBook book =
        readingBook({{"100.5", "1.25", 2}, {"99", "2", 1}, {"98", "3", 4}}, {{"101", "1", 1}, {"102.25", "5", 3}}, 100);
    CheckedL2Book checked = CheckedL2Book::of(book, 20);
    const DepthPresentation::Row* const handedBids = checked.rows.bids().data();
    const DepthPresentation::Row* const handedAsks = checked.rows.asks().data();
    IncrementalOrderBook reducer("BTC");
    const auto taken = reducer.apply(MarketDataPayload::l2Snapshot(book, std::move(checked)));
    EXPECT_EQ(taken.depth.bids().data(), handedBids);
    EXPECT_EQ(taken.depth.asks().data(), handedAsks);
    EXPECT_EQ(*taken.book, book);
    expectRowsOfTheSameDigits(taken.depth, DepthPresentation(book, 20, false, false), "snapshot");

    IncrementalOrderBook reading("BTC");
    EXPECT_EQ(reading.apply(MarketDataPayload::l2Snapshot(book)).depth, taken.depth);
    const auto delta = MarketDataPayload::webL2Delta(JSONValue::parse(
        R"({"c":"BTC","t":101,"l":[[{"p":"100.5","s":"0.75"},{"p":"97","s":"1"}],[{"p":"101.5","s":"2"}]],"r":[[1],[0]]})"));
    const auto kept = reducer.apply(delta);
    const auto read = reading.apply(delta);
    EXPECT_EQ(*kept.book, *read.book);
    expectRowsOfTheSameDigits(kept.depth, read.depth, "delta");
    // A copied payload's checked rows serve as well.
    IncrementalOrderBook copied("BTC");
    const MarketDataPayload payload = MarketDataPayload::l2Snapshot(book, CheckedL2Book::of(book, 20));
    EXPECT_EQ(copied.apply(payload).depth, taken.depth);
    EXPECT_EQ(copied.apply(delta).depth, read.depth);
}

} // namespace

// Which ladder rows flash when a book arrives: new prices only, staggered by row position, not
// restarted while running, and reset by a change of coin or grouping.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "VeltraneApp/book/DepthFlashState.h"

using namespace veltrane;

namespace {

using Pulse = DepthFlashState::Pulse;

// Bids and asks given best first; every level has size 1 and one order.
OrderBook bookOf(const std::vector<std::string>& bids, const std::vector<std::string>& asks, std::string coin = "BTC") {
    // The whole suite relies on this layout: levels[0] holds the bids and levels[1] the asks.
    // Levels stay in the order given, so an index into either list is also the row position under
    // which bids() and asks() report a pulse.
    OrderBook book{std::move(coin), 1, {{}, {}}};
    for (const auto& px : bids) book.levels[0].push_back(BookLevel{px, "1", 1});
    for (const auto& px : asks) book.levels[1].push_back(BookLevel{px, "1", 1});
    return book;
}

// Ten bids 100, 99, ... 91 and ten asks 101 ... 110.
OrderBook tenByTen() {
    // Whole-number prices leave gaps on purpose. A test can write "96.5" into row 3 and get a
    // price that no other row holds, while the bids stay in descending order.
    std::vector<std::string> bids;
    std::vector<std::string> asks;
    for (int i = 0; i < 10; ++i) {
        bids.push_back(std::to_string(100 - i));
        asks.push_back(std::to_string(101 + i));
    }
    return bookOf(bids, asks);
}

// The start must equal the time passed to update() exactly, because it is handed through without
// arithmetic. The delay is a decimal fraction, so it gets a tiny tolerance.
void expectNear(const Pulse& pulse, double startedAt, double delay) {
    EXPECT_DOUBLE_EQ(pulse.startedAt, startedAt);
    EXPECT_NEAR(pulse.delay, delay, 1e-12);
}

TEST(DepthFlashStateTests, TheFirstBookOnlyFillsThePreviousPrices) {
    DepthFlashState state;
    EXPECT_FALSE(state.previousPrices());
    // The last two arguments are the number of visible rows per side and the current time in
    // seconds. With no earlier book to compare against, all twenty prices would count as new, so
    // this call must store them without starting a pulse.
    state.update(tenByTen(), BookGrouping::full, 20, 10);
    ASSERT_TRUE(state.previousPrices());
    EXPECT_EQ(state.previousPrices()->size(), 20U);
    EXPECT_TRUE(state.bids().empty());
    EXPECT_TRUE(state.asks().empty());
    EXPECT_EQ(state.coin(), "BTC");
    EXPECT_EQ(state.grouping(), BookGrouping::full);
}

TEST(DepthFlashStateTests, TheStaggerTableGivesTheDelays) {
    const double expected[] = {0, 0.40, 0.20, 0.15, 0.10, 0.25, 0.35, 0.05, 0.45, 0.30};
    // Running to 20 checks that the table repeats after ten phases: phase 13 must give the same
    // 0.15 as phase 3.
    for (int phase = 0; phase < 20; ++phase) EXPECT_NEAR(DepthFlashState::delay(phase), expected[phase % 10], 1e-12);
}

TEST(DepthFlashStateTests, ANewBidAtPositionThreeFlashesAfterFifteenHundredths) {
    DepthFlashState state;
    OrderBook book = tenByTen();
    state.update(book, BookGrouping::full, 20, 10);
    book.levels[0][3].px = "96.5";  // between 97 and 96: a price the previous book did not hold
    state.update(book, BookGrouping::full, 20, 11);
    ASSERT_EQ(state.bids().size(), 1U);
    ASSERT_TRUE(state.bids().contains(3));
    expectNear(state.bids().at(3), 11, 0.15);
    EXPECT_TRUE(state.asks().empty());
}

// Asks are staggered in the opposite direction to bids. With ten visible rows the best ask, row 0,
// has phase 10 - 1 - 0 = 9 and waits 0.30 s; with four it has phase 3 and waits 0.15 s. The pulse
// is still stored under row 0, not under its phase.
TEST(DepthFlashStateTests, TheAskStaggerCountsFromTheDeepestVisibleAsk) {
    struct Row {
        const char* name;
        std::int64_t visible;
        double delay;
    };
    const Row rows[] = {{"ten visible: phase 9", 10, 0.30}, {"four visible: phase 3", 4, 0.15}};
    for (const Row& row : rows) {
        DepthFlashState state;
        OrderBook book = tenByTen();
        state.update(book, BookGrouping::full, row.visible, 10);
        book.levels[1][0].px = "100.5";  // a new best ask
        state.update(book, BookGrouping::full, row.visible, 11);
        ASSERT_EQ(state.asks().size(), 1U) << row.name;
        expectNear(state.asks().at(0), 11, row.delay);
    }
}

TEST(DepthFlashStateTests, ARunningPulseIsKeptAndAnEndedOneRestarted) {
    struct Row {
        const char* name;
        double age;
        double startedAt;
    };
    // A pulse with delay 0.2 runs until 0.2 + 0.8 s after its start.
    const Row rows[] = {{"0.5 s old: kept", 0.5, 10}, {"1.5 s old: restarted", 1.5, 11.5}};
    for (const Row& row : rows) {
        DepthFlashState state;
        OrderBook book = tenByTen();
        // This first call only fills the known prices. The pulse under test starts with the next
        // update, at 10, and ends at 10 + 0.2 + 0.8 = 11. An update at 10.5 therefore finds it
        // running and one at 11.5 finds it over.
        state.update(book, BookGrouping::full, 20, 9);
        book.levels[0][2].px = "97.5";
        state.update(book, BookGrouping::full, 20, 10);
        ASSERT_TRUE(state.bids().contains(2)) << row.name;
        expectNear(state.bids().at(2), 10, 0.20);
        // The price has to change again, since an unchanged 97.5 would be known by now and could
        // not restart anything, whatever the age of the pulse.
        book.levels[0][2].px = "97.25";  // another new price at the same row
        state.update(book, BookGrouping::full, 20, 10 + row.age);
        expectNear(state.bids().at(2), row.startedAt, 0.20);
    }
}

// Known prices form one set across both sides and are compared by value, not by text or size. Here
// the set is 100, 99, 101 and 102, so a price that changes sides is still known.
TEST(DepthFlashStateTests, KnownPricesNeverFlash) {
    DepthFlashState state;
    state.update(bookOf({"100", "99"}, {"101", "102"}), BookGrouping::full, 20, 10);
    // 100 moved from the bids to the asks, 99 changed its size, and "101.0" is the old 101.
    OrderBook book = bookOf({"99", "98.5"}, {"100", "101.0"});
    book.levels[0][0].sz = "7";
    state.update(book, BookGrouping::full, 20, 11);
    ASSERT_EQ(state.bids().size(), 1U);
    EXPECT_TRUE(state.bids().contains(1));  // only 98.5 is new
    EXPECT_TRUE(state.asks().empty());
}

TEST(DepthFlashStateTests, OnlyVisibleRowsFlashAndPulsesBeyondThemAreDropped) {
    DepthFlashState state;
    OrderBook book = tenByTen();
    state.update(book, BookGrouping::full, 8, 10);
    book.levels[0][7].px = "93.5";  // row 7, visible
    book.levels[0][9].px = "91.5";  // row 9, deeper than 8 rows
    state.update(book, BookGrouping::full, 8, 11);
    ASSERT_EQ(state.bids().size(), 1U);
    EXPECT_TRUE(state.bids().contains(7));
    state.update(book, BookGrouping::full, 7, 12);  // seven rows now: row 7 is out
    EXPECT_TRUE(state.bids().empty());
    // Zero and negative row counts are accepted input and must leave no pulses.
    state.update(book, BookGrouping::full, 0, 13);
    state.update(book, BookGrouping::full, -1, 14);
    EXPECT_TRUE(state.bids().empty());
}

TEST(DepthFlashStateTests, ACoinOrGroupingChangeOrNoBookResets) {
    struct Row {
        const char* name;
        std::optional<OrderBook> book;
        BookGrouping grouping;
        bool keepsIdentity;
    };
    // The best bid differs from the first book's, so it would flash if the reset did not come
    // before the comparison.
    OrderBook changed = tenByTen();
    changed.levels[0][0].px = "100.5";
    OrderBook otherCoin = changed;
    otherCoin.coin = "ETH";
    const Row rows[] = {
        {"other grouping", changed, BookGrouping::five, true},
        {"other coin", otherCoin, BookGrouping::full, true},
        {"no book", std::nullopt, BookGrouping::full, false},
    };
    for (const Row& row : rows) {
        DepthFlashState state;
        OrderBook book = tenByTen();
        state.update(book, BookGrouping::full, 20, 10);
        // This ask pulse starts at 11 with delay 0.30 and runs until 12.1. It is still running at
        // the update at 12, so its disappearance there comes from the reset and not from its age.
        book.levels[1][0].px = "100.75";
        state.update(book, BookGrouping::full, 20, 11);
        ASSERT_FALSE(state.asks().empty()) << row.name;
        state.update(row.book, row.grouping, 20, 12);
        EXPECT_TRUE(state.bids().empty()) << row.name;
        EXPECT_TRUE(state.asks().empty()) << row.name;
        // After a change of coin or grouping, the state holds the new book's prices, coin and
        // grouping. Without a book all three are cleared.
        EXPECT_EQ(state.previousPrices().has_value(), row.keepsIdentity) << row.name;
        EXPECT_EQ(state.coin().has_value(), row.keepsIdentity) << row.name;
        EXPECT_EQ(state.grouping().has_value(), row.keepsIdentity) << row.name;
        if (!row.book) continue;
        // The book after the change is the first of its kind: it only refills the prices.
        OrderBook after = *row.book;
        // Row 1 held 99 in the book that caused the reset, so 99.5 is new against the prices
        // stored then and flashes at once.
        after.levels[0][1].px = "99.5";
        state.update(after, row.grouping, 20, 13);
        ASSERT_TRUE(state.bids().contains(1)) << row.name;
    }
}

TEST(DepthFlashStateTests, AnUnreadablePriceNeverFlashesAndIsNotRemembered) {
    DepthFlashState state;
    state.update(bookOf({"100", "abc"}, {"101"}), BookGrouping::full, 20, 10);
    // Only 100 and 101 are stored; "abc" is skipped without disturbing its neighbours.
    EXPECT_EQ(state.previousPrices()->size(), 2U);
    state.update(bookOf({"100", "xyz"}, {"101", "1.2.3"}), BookGrouping::full, 20, 11);
    EXPECT_TRUE(state.bids().empty());
    EXPECT_TRUE(state.asks().empty());
}

TEST(DepthFlashStateTests, APriceWrittenOtherwiseIsTheSamePrice) {
    DepthFlashState state;
    // The digits exceed what a double can hold, so this price differs from the one ending in .4
    // further down only if the comparison is exact.
    const std::string longOne = "1234567890123456789012345678901234567.5";  // 38 digits
    state.update(bookOf({"100", "0.5", "-1", longOne}, {"101.25", "1000"}), BookGrouping::full, 20, 10);
    EXPECT_EQ(state.previousPrices()->size(), 6U);
    EXPECT_TRUE(state.previousPrices()->contains(*Decimal::parse("100.000")));
    EXPECT_TRUE(state.previousPrices()->contains(*Decimal::parse("-1")));
    // Ignoring trailing zeros must not change the magnitude: 100 and 1000 are stored, yet 10 is
    // not.
    EXPECT_FALSE(state.previousPrices()->contains(*Decimal::parse("10")));
    state.update(bookOf({"1e2", "00.50", "-1.0", "0" + longOne + "0", "0.50000000000000000000000"},
                        {"101.250", "1.0E3"}),
                 BookGrouping::full, 20, 11);
    EXPECT_TRUE(state.bids().empty());
    EXPECT_TRUE(state.asks().empty());
    // Each of these is a price the book before did not hold.
    state.update(bookOf({"10", "0.05", "-2", "1234567890123456789012345678901234567.4"}, {"101.2", "100.0e1"}),
                 BookGrouping::full, 20, 12);
    // All four bids are new, including 0.05 against 0.5 and the long price that differs in its
    // last digit. Of the asks only 101.2 is new, as 100.0e1 equals the known 1000.
    EXPECT_EQ(state.bids().size(), 4U);
    EXPECT_EQ(state.asks().size(), 1U);
    EXPECT_TRUE(state.asks().contains(0));
}

TEST(DepthFlashStateTests, PricesOutOfOrderAreStillFound) {
    DepthFlashState state;
    state.update(bookOf({"95", "100", "97"}, {"110", "101"}), BookGrouping::full, 20, 10);
    state.update(bookOf({"97", "95", "100"}, {"101", "110", "105"}), BookGrouping::full, 20, 11);
    EXPECT_TRUE(state.bids().empty());
    ASSERT_EQ(state.asks().size(), 1U);
    // The lookup may not assume sorted input, and the key is the position in the list as given:
    // 105 stands third, so it is row 2, although by price it would be second.
    EXPECT_TRUE(state.asks().contains(2));
}

} // namespace

// The numbers the L4 reducer hands on with each view, and the depth rows built from them: every number
// is what reading its level's text gives (stored form included), and the rows are those of the texts,
// on a table of books and on random ones; the engine's prepared books carry the rows of the texts.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "VeltraneCore/l4/L4BookReducer.h"
#include "VeltraneCore/marketdata/DepthPresentation.h"
#include "VeltraneCore/marketdata/L4MarketDataEngine.h"
#include "VeltraneCore/support/Clock.h"
#include "tests/l4/L4TestBlocks.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"

namespace veltrane {
namespace {

using l4test::add;
using l4test::changes;
using l4test::remove;
using l4test::snapshot;
using Side = L4OrderIdentity::Side;

// Compares the parts a decimal is stored as, not just its value: 15 with exponent -1 and 150 with
// exponent -2 are equal amounts but count as different here. The tests need this strictness
// because a number that lost or gained a zero at the end would still pass a comparison by value.
bool sameStoredForm(const Decimal& a, const Decimal& b) {
    return a.isNaN() == b.isNaN() && a.sign() == b.sign() && a.coefficient() == b.coefficient() &&
           a.exponent() == b.exponent();
}

// Row equality is asked first, then total, fraction and the two optional quote amounts are
// compared again by hand, the decimals down to their stored form. Fractions must match exactly,
// with no tolerance. The length check has to come first, since the loop indexes both vectors by
// the size of `a`.
bool sameRows(const std::vector<DepthPresentation::Row>& a, const std::vector<DepthPresentation::Row>& b) {
    if (a.size() != b.size()) return false;
    // Two absent amounts are equal and one absent amount is a difference. The presence check
    // stands before the dereference, so `*y` is reached when both sides hold a value.
    const auto sameOptional = [](const std::optional<Decimal>& x, const std::optional<Decimal>& y) {
        return x.has_value() == y.has_value() && (!x || sameStoredForm(*x, *y));
    };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!(a[i] == b[i]) || !sameStoredForm(a[i].total, b[i].total) || a[i].fraction != b[i].fraction ||
            !sameOptional(a[i].quoteSize, b[i].quoteSize) || !sameOptional(a[i].quoteTotal, b[i].quoteTotal)) {
            return false;
        }
    }
    return true;
}

// The rows of the texts and of the reducer's numbers, equal down to the stored forms; and each number
// is the text's as Decimal::parse reads it. False (with a message) where the numbers are given and
// anything differs; `given` says whether they were.
::testing::AssertionResult rowsAgree(const L4BookReducer& reducer, const L4BookView& view, bool& given) {
    // The numbers come from the reducer and the texts from the view, so the view passed in must be
    // the one its latest apply returned; an earlier view would be compared with another book's
    // numbers.
    const auto& values = reducer.appliedViewValues();
    // One filled side is enough to count as given, so a book with asks alone is still checked in
    // full. A book with no levels at all reads as not given.
    given = !values[0].empty() || !values[1].empty();
    if (!given) {
        return ::testing::AssertionSuccess();
    }
    // Holds the numbers in the type the DepthPresentation constructor takes spans of. The spans
    // point into these vectors, so they must be complete before the spans are made.
    std::array<std::vector<DepthPresentation::LevelValues>, 2> read;
    for (std::size_t side = 0; side < 2; ++side) {
        const std::vector<BookLevel>& levels = view.book.levels[side];
        // Guards the indexing below: both lists are walked with one index, so a differing count
        // has to end the check here.
        if (values[side].size() != levels.size()) return ::testing::AssertionFailure() << "count of side " << side;
        for (std::size_t i = 0; i < levels.size(); ++i) {
            const std::optional<Decimal> price = Decimal::parse(levels[i].px);
            const std::optional<Decimal> size = Decimal::parse(levels[i].sz);
            if (!price || !sameStoredForm(*price, values[side][i].price)) {
                return ::testing::AssertionFailure() << "price " << levels[i].px;
            }
            if (!size || !sameStoredForm(*size, values[side][i].size)) {
                return ::testing::AssertionFailure() << "size " << levels[i].sz;
            }
            // The reducer's numbers go in, not the freshly parsed ones. With the parsed ones, the
            // comparison of rows below would no longer test what the reducer handed on.
            read[side].push_back(DepthPresentation::LevelValues{values[side][i].price, values[side][i].size});
        }
    }
    using Values = std::span<const DepthPresentation::LevelValues>;
    // Both presentations get the same view and the same last three arguments, so the source of the
    // numbers is the one thing that can make them differ.
    const DepthPresentation fromTexts(view.book, 20, false, false);
    const DepthPresentation fromValues(view.book, {Values(read[0]), Values(read[1])}, 20, false, false);
    // The order of the conditions matters for the spread: its presence is compared before its
    // value, so by the time both are dereferenced, either both exist or the check has already
    // failed.
    if (!(fromValues == fromTexts) || !sameRows(fromValues.bids(), fromTexts.bids()) ||
        !sameRows(fromValues.asks(), fromTexts.asks()) || fromValues.priceDecimals() != fromTexts.priceDecimals() ||
        fromValues.spread().has_value() != fromTexts.spread().has_value() ||
        (fromValues.spread() && !sameStoredForm(*fromValues.spread(), *fromTexts.spread()))) {
        return ::testing::AssertionFailure() << "rows differ";
    }
    return ::testing::AssertionSuccess();
}

L4BookReducer makeReducer() { return L4BookReducer(NetworkEnvironment::mainnet, "BTC", 100'000, 100'000); }

TEST(L4DepthValues, ATableOfBooksGivesTheNumbersOfTheTextsAndTheirRows) {
    // One book per row, sent as a single snapshot. `given` is the expected answer to whether the
    // reducer hands on numbers for that book at all.
    struct Row {
        const char* name;
        std::vector<std::array<const char*, 3>> orders; // side ("B"/"A"), price, size
        bool given;
    };
    // Kept in a named string because the row stores a bare pointer to its characters, which must
    // stay valid until the loop has ended. Written without its point, the price has more than
    // twenty digits, too many for 64 bits.
    const std::string longPrice = "100.000000000000000000001";
    // Some rows sit close to a limit. Sizes 0.25 and 0.75 at price 10 make exactly 1, which has to
    // be stored as the level's text reads. 9999999999999999999 fits in 64 unsigned bits, but twice
    // that, 19999999999999999998, is above 18446744073709551615, so that row expects no numbers.
    // The row with the long ask expects none for its plain bid at 99 either: numbers are withheld
    // for the whole view, not per side.
    const Row rows[] = {
        {"integers", {{"B", "100", "1"}, {"B", "99", "2"}, {"A", "101", "3"}}, true},
        {"fractions with zeros at the end", {{"B", "100.50", "1.50"}, {"B", "100.5", "0.50"}, {"A", "100.750", "2.000"}},
         true},
        {"sizes adding up to whole numbers", {{"B", "10", "0.25"}, {"B", "10", "0.75"}, {"A", "11", "1.5"}, {"A", "11", "0.5"}},
         true},
        {"leading zeros", {{"B", "0099.5", "007"}, {"A", "0100", "0.0010"}}, true},
        {"small prices", {{"B", "0.0001", "1000"}, {"B", "0.00009", "1"}, {"A", "0.00011", "20"}}, true},
        {"nineteen digits", {{"B", "1.000000000000000001", "1234567890.123456789"}, {"A", "2", "1"}}, true},
        {"one side only", {{"A", "5", "1"}, {"A", "6", "1"}}, true},
        {"a price beyond the plain fast form", {{"B", "99", "1"}, {"A", longPrice.c_str(), "1"}}, false},
        {"a total beyond 64 bits", {{"B", "99", "9999999999999999999"}, {"B", "99", "9999999999999999999"}}, false},
        {"no levels", {}, true},
    };
    for (const Row& row : rows) {
        L4BookReducer reducer = makeReducer();
        std::vector<L4OrderChange> list;
        // Each order gets its own id, so orders at one price add up in their level.
        std::uint64_t oid = 1;
        for (const auto& order : row.orders) {
            list.push_back(add(oid++, *order[0] == 'B' ? Side::bid : Side::ask, order[1], order[2]));
        }
        const L4BookView view = reducer.apply(snapshot(1, std::move(list)));
        bool given = false;
        EXPECT_TRUE(rowsAgree(reducer, view, given)) << row.name;
        // "No levels" gives both (empty) sides: nothing to tell apart from not given.
        if (!row.orders.empty()) {
            // Needed because rowsAgree also succeeds when no numbers are given; without this check
            // a reducer that withheld them for each book would pass.
            EXPECT_EQ(given, row.given) << row.name;
        }
    }
}

// After a block is refused, the numbers of the view before it must not remain readable, or they
// could be paired with a book that no longer holds.
TEST(L4DepthValues, AFailedBlockLeavesNoNumbers) {
    L4BookReducer reducer = makeReducer();
    reducer.apply(snapshot(1, {add(1, Side::bid, "10", "1"), add(2, Side::ask, "11", "1")}));
    // Shows that there were numbers to lose; otherwise the empty lists below would prove nothing.
    ASSERT_EQ(reducer.appliedViewValues()[0].size(), 1u);
    // Order 7 was not in the snapshot, so its removal makes the block fail.
    EXPECT_THROW(reducer.apply(changes(2, {remove(7, Side::bid, "10")})), L4BookError);
    EXPECT_TRUE(reducer.appliedViewValues()[0].empty());
    EXPECT_TRUE(reducer.appliedViewValues()[1].empty());
}

// Random books of many price and size forms, changed block by block: wherever the numbers are given
// they are the texts' and give the texts' rows, and they are given for nearly every block.
TEST(L4DepthValues, RandomBooksGiveTheNumbersOfTheTextsAndTheirRows) {
    // The fixed seed makes one build draw the same books on each run, so a reported book and
    // height can be found again.
    std::mt19937_64 random(20'261'230);
    // Gives 0 to n - 1; n must be above zero because of the remainder.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };
    // A decimal text of `units` with `fraction` digits after the point, and `zeros` more zeros there.
    const auto text = [](std::uint64_t units, int fraction, int zeros, int leading) {
        // For example, 5 units with 3 fraction digits are padded to "0005" and become "0.005"; two
        // more zeros give "0.00500", and one leading zero "00.00500". The value is the same in the
        // last three forms.
        std::string digits = std::to_string(units);
        if (fraction > 0) {
            while (static_cast<int>(digits.size()) <= fraction) digits.insert(digits.begin(), '0');
            digits.insert(digits.end() - fraction, '.');
        }
        if (zeros > 0) {
            // Without the point, the zeros would change the value: 5 with two zeros would read 500
            // instead of 5.00.
            if (fraction == 0) digits += '.';
            digits += std::string(static_cast<std::size_t>(zeros), '0');
        }
        return std::string(static_cast<std::size_t>(leading), '0') + digits;
    };
    int given = 0;
    int blocks = 0;
    for (int book = 0; book < 40; ++book) {
        L4BookReducer reducer = makeReducer();
        // Remembers what a later removal has to name, with the price in the very text it was added
        // with.
        struct Resting {
            std::uint64_t oid;
            Side side;
            std::string price;
        };
        std::vector<Resting> resting;
        std::uint64_t nextOID = 1;
        // Drawn once per book, so that all its prices share one scale. With 2 digits, bids run
        // from 9.41 to 10.00 and asks from 10.01 to 10.60; a scale drawn per order could put a bid
        // above an ask.
        const int fraction = pick(5);
        const auto newOrder = [&](std::vector<L4OrderChange>& list) {
            const Side side = pick(2) == 0 ? Side::bid : Side::ask;
            // Bids at or below 1,000 price units, asks above, so the book never crosses.
            const std::uint64_t units = side == Side::bid ? 1'000 - static_cast<std::uint64_t>(pick(60))
                                                          : 1'001 + static_cast<std::uint64_t>(pick(60));
            // Extra zeros vary from order to order, so one price can reach the reducer in several
            // spellings.
            const std::string price = text(units, fraction, pick(4) == 0 ? pick(3) : 0, pick(8) == 0 ? 1 : 0);
            // The 1 added to the draw keeps sizes above zero.
            const std::string size = text(1 + static_cast<std::uint64_t>(pick(5'000)), pick(6), pick(3) == 0 ? pick(3) : 0, 0);
            list.push_back(add(nextOID, side, price, size));
            // The id is advanced here, after the change above has used it, so both records name
            // the same order.
            resting.push_back(Resting{nextOID++, side, price});
        };
        std::vector<L4OrderChange> first;
        // With 60 possible prices on each side, 200 orders are bound to share levels, so sizes get
        // summed.
        for (int i = 0; i < 200; ++i) newOrder(first);
        L4BookView view = reducer.apply(snapshot(1, std::move(first)));
        // Each pass first checks the view of the block before it, starting with the snapshot, and
        // then applies the next block.
        for (std::uint64_t height = 2; height < 12; ++height) {
            bool givenHere = false;
            ASSERT_TRUE(rowsAgree(reducer, view, givenHere)) << "book " << book << " height " << height;
            given += givenHere ? 1 : 0;
            ++blocks;
            std::vector<L4OrderChange> list;
            // Removals are drawn before the new orders are made, so they name orders that rested
            // before this block. As many are added as removed, which keeps the book at 200 orders.
            for (int i = 0; i < 30 && !resting.empty(); ++i) {
                const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(resting.size())));
                list.push_back(remove(resting[at].oid, resting[at].side, resting[at].price));
                // Forgetting the order at once keeps it from being drawn again, since a second
                // removal would name an order that is gone.
                resting.erase(resting.begin() + static_cast<std::ptrdiff_t>(at));
            }
            for (int i = 0; i < 30; ++i) newOrder(list);
            view = reducer.apply(changes(height, std::move(list)));
        }
    }
    // 40 books with 10 checks each make 400 blocks, and numbers are required for each one. This
    // also keeps the test from passing on blocks that rowsAgree had nothing to compare for.
    EXPECT_EQ(given, blocks);
}

// The engine's prepared book carries the rows the texts of its book give.
TEST(L4DepthValues, ThePreparedBookCarriesTheRowsOfItsTexts) {
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000, 100.0);
    L4MarketDataStreams engine(1, L4MarketDataStreams::kMaximumOrders, L4MarketDataStreams::kMaximumChanges,
                               MarketDataQuality::kEnginePolicy, clock);
    const L4MarketDataStreamHandle handle = engine.open(mdtest::subscriptionOf(MarketDataSourceID::providerL4));
    const std::string longPrice = "100.000000000000000000001";
    // The second block brings in the price for which the table above expects no numbers, and the
    // third takes it out again. The prepared rows therefore have to be right before, during and
    // after a stretch where the reducer's numbers are missing.
    const std::vector<L4BookUpdate> blocks = {
        snapshot(1, {add(1, Side::bid, "99.50", "1.25"), add(2, Side::bid, "99.5", "0.75"), add(3, Side::ask, "100", "3")}),
        changes(2, {add(4, Side::ask, longPrice, "1")}),
        changes(3, {remove(4, Side::ask, longPrice), add(5, Side::bid, "98", "0.010")}),
    };
    for (const L4BookUpdate& block : blocks) {
        const PreparedMarketBook prepared = engine.ingest(block, handle, clock->monotonicSeconds());
        // Built from the texts of the prepared book itself, with the arguments the engine's own
        // depth is expected to match.
        const DepthPresentation fromTexts(prepared.book, 20, false, false);
        EXPECT_EQ(prepared.depth, fromTexts) << block.height();
        EXPECT_TRUE(sameRows(prepared.depth.bids(), fromTexts.bids())) << block.height();
        EXPECT_TRUE(sameRows(prepared.depth.asks(), fromTexts.asks())) << block.height();
        EXPECT_EQ(prepared.depth.priceDecimals(), fromTexts.priceDecimals()) << block.height();
    }
}

} // namespace
} // namespace veltrane

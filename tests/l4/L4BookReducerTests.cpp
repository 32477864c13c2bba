/*
 * Drives a book reducer through sequences of blocks and compares what its reads return with totals
 * worked out by hand. A snapshot has to come first; changes blocks then build on it with rising
 * heights, and a refused block empties the book until another snapshot arrives. Views give the
 * best levels of both sides, while order pages walk one level by ascending id with a cursor tied
 * to that level's revision. The blocks come from short helpers such as add, update and remove, and
 * each test makes its own reducer, so no state passes between tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "VeltraneCore/l4/L4BookReducer.h"
#include "tests/l4/L4TestBlocks.h"

using namespace veltrane;
using namespace veltrane::l4test;

namespace {

using Status = L4BookReducer::Status;
using ErrorCase = L4BookError::Case;

L4BookReducer makeReducer(std::int64_t maximumOrders = 100, std::int64_t maximumChanges = 100) {
    return L4BookReducer(NetworkEnvironment::mainnet, "BTC", maximumOrders, maximumChanges);
}

// Bids 1 (size 1) and 2 (size 2) at 100, ask 3 (size 1) at 101; height and time 10.
L4BookReducer baseBook(std::int64_t maximumOrders = 100, std::int64_t maximumChanges = 100) {
    L4BookReducer reducer = makeReducer(maximumOrders, maximumChanges);
    // With maximumOrders at 3 these orders fill the book exactly, which the capacity rows below
    // rely on.
    reducer.apply(snapshot(10, {add(1, Side::bid, "100", "1"), add(2, Side::bid, "100", "2"),
                                add(3, Side::ask, "101", "1")}));
    return reducer;
}

// Shows the two ways a read answers on an emptied book: order and ordersSortedByID return nothing,
// while view and orderPage throw. The changes block has height 100, far above the heights used
// before, so its refusal can come only from the missing snapshot and not from the watermark.
void expectEmptiedAndAwaitingSnapshot(L4BookReducer& reducer) {
    EXPECT_EQ(reducer.status(), Status::resynchronizationRequired);
    EXPECT_EQ(reducer.orderCount(), 0);
    EXPECT_FALSE(reducer.order(1).has_value());
    EXPECT_TRUE(reducer.ordersSortedByID(Side::bid, Decimal(100)).empty());
    EXPECT_EQ(bookErrorOf([&] { reducer.view(20); }), ErrorCase::snapshotRequired);
    EXPECT_EQ(bookErrorOf([&] { reducer.orderPage(Side::bid, Decimal(100), std::nullopt, 10); }),
              ErrorCase::snapshotRequired);
    EXPECT_EQ(bookErrorOf([&] { reducer.apply(changes(100, {})); }), ErrorCase::snapshotRequired);
}

TEST(L4BookReducerTests, EveryRefusalEmptiesTheBookAndDemandsASnapshotWithTheWatermarkKept) {
    // This is 10 to the power -40. Added to the 3 already resting at bid 100 it needs 41 digits,
    // more than the 38 a Decimal holds, so the level's total can't be exact.
    const std::string tiny = "0." + std::string(39, '0') + "1";
    // Rows that leave out the limits get 100 for both. The block is a function, so it is built
    // when its row runs.
    struct Row {
        const char* name;
        std::function<L4BookUpdate()> block;
        ErrorCase expected;
        std::int64_t maximumOrders = 100;
        std::int64_t maximumChanges = 100;
    };
    // Each block breaks one rule against baseBook. The watermark rows pass the time as the last
    // argument to keep the other value acceptable: snapshot(9, {}, 10) is wrong in height alone.
    // In the projection row both levels are exact, 10^30 + 2 at 100 and 0.000000001 at 99, but
    // their sum would need 31 + 9 = 40 digits. Capacity is checked at each addition and not at the
    // end of the block, so adding a fourth order before removing one is refused.
    const Row rows[] = {
        {"coin", [] { return L4BookUpdate("ETH", 11, 11, false, {}); }, ErrorCase::invalidPayload},
        {"too many changes",
         [] {
             // Four changes against a limit of three. The orders themselves are fine and would fit
             // the book.
             return changes(11, {add(5, Side::bid, "99", "1"), add(6, Side::bid, "99", "1"), add(7, Side::bid, "99", "1"),
                                 add(8, Side::bid, "99", "1")});
         },
         ErrorCase::invalidPayload, 100, 3},
        {"same height", [] { return changes(10, {}); }, ErrorCase::invalidWatermark},
        {"lower snapshot height", [] { return snapshot(9, {}, 10); }, ErrorCase::invalidWatermark},
        {"time backwards", [] { return changes(11, {}, 9); }, ErrorCase::invalidWatermark},
        {"snapshot time backwards", [] { return snapshot(11, {}, 9); }, ErrorCase::invalidWatermark},
        {"update in snapshot", [] { return snapshot(11, {update(1, Side::bid, "100", "3")}); }, ErrorCase::invalidOrder},
        {"remove in snapshot", [] { return snapshot(11, {remove(1, Side::bid, "100")}); }, ErrorCase::invalidOrder},
        {"snapshot duplicate",
         [] { return snapshot(11, {add(8, Side::bid, "90", "1"), add(8, Side::bid, "91", "1")}); },
         ErrorCase::duplicateOrder},
        {"new of a resting id", [] { return changes(11, {add(1, Side::bid, "99", "1")}); }, ErrorCase::duplicateOrder},
        {"new twice", [] { return changes(11, {add(9, Side::bid, "99", "1"), add(9, Side::bid, "99", "1")}); },
         ErrorCase::duplicateOrder},
        {"update unknown", [] { return changes(11, {update(9, Side::bid, "100", "1")}); }, ErrorCase::unknownOrder},
        {"remove unknown", [] { return changes(11, {remove(9, Side::bid, "100")}); }, ErrorCase::unknownOrder},
        {"update at another price", [] { return changes(11, {update(1, Side::bid, "99", "1")}); },
         ErrorCase::identityChanged},
        {"update by another owner", [] { return changes(11, {update(1, Side::bid, "100", "1", 1)}); },
         ErrorCase::identityChanged},
        {"remove on the other side", [] { return changes(11, {remove(3, Side::bid, "101")}); },
         ErrorCase::identityChanged},
        {"remove twice after a zero update",
         [] {
             // An update to zero leaves a record that one removal may use up. The second removal
             // then finds neither an order nor a record.
             return changes(11, {update(1, Side::bid, "100", "0"), remove(1, Side::bid, "100"),
                                 remove(1, Side::bid, "100")});
         },
         ErrorCase::unknownOrder},
        {"a new order drops the zero-size record of its id",
         [] {
             // The addition clears the zero-size record, so the first removal takes the new order
             // and the second finds nothing. If the record had stayed, that second removal would
             // wrongly be matched with it.
             return changes(11, {update(1, Side::bid, "100", "0"), add(1, Side::bid, "100", "1"),
                                 remove(1, Side::bid, "100"), remove(1, Side::bid, "100")});
         },
         ErrorCase::unknownOrder},
        {"remove by another owner after a zero update",
         [] { return changes(11, {update(1, Side::bid, "100", "0"), remove(1, Side::bid, "100", 1)}); },
         ErrorCase::identityChanged},
        {"capacity", [] { return changes(11, {add(4, Side::bid, "99", "1")}); }, ErrorCase::capacityExceeded, 3},
        {"add before remove at capacity",
         [] { return changes(11, {add(4, Side::bid, "99", "1"), remove(1, Side::bid, "100")}); },
         ErrorCase::capacityExceeded, 3},
        {"inexact level size", [tiny] { return changes(11, {add(4, Side::bid, "100", tiny)}); },
         ErrorCase::arithmeticOverflow},
        {"inexact projection total",
         [] { return changes(11, {add(4, Side::bid, "99", "0.000000001"), update(1, Side::bid, "100", "1" + std::string(30, '0'))}); },
         ErrorCase::arithmeticOverflow},
        {"crossed", [] { return changes(11, {add(4, Side::ask, "99.9", "1")}); }, ErrorCase::crossedBook},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        L4BookReducer reducer = baseBook(row.maximumOrders, row.maximumChanges);
        // Built outside the checked call, so an error from building the block can't pass for a
        // refusal by the reducer.
        const L4BookUpdate block = row.block();
        EXPECT_EQ(bookErrorOf([&] { reducer.apply(block); }), row.expected);
        expectEmptiedAndAwaitingSnapshot(reducer);
        // The watermark survived: a lower snapshot is refused, one at the same height accepted.
        EXPECT_EQ(bookErrorOf([&] { reducer.apply(snapshot(9, {}, 10)); }), ErrorCase::invalidWatermark);
        // A changes block at height 10 would be refused here; a snapshot may repeat the height of
        // the watermark because it replaces the book instead of advancing it.
        EXPECT_NO_THROW(reducer.apply(snapshot(10, {add(1, Side::bid, "100", "1")})));
        EXPECT_EQ(reducer.status(), Status::live);
        EXPECT_EQ(reducer.orderCount(), 1);
    }
}

TEST(L4BookReducerTests, ANewReducerRefusesChangesUntilASnapshot) {
    L4BookReducer reducer = makeReducer();
    EXPECT_EQ(reducer.status(), Status::awaitingSnapshot);
    // Even this first refusal moves the status from awaitingSnapshot to resynchronizationRequired.
    // It sets no watermark from the refused block, so the snapshot at the same height 1 goes
    // through.
    EXPECT_EQ(bookErrorOf([&] { reducer.apply(changes(1, {})); }), ErrorCase::snapshotRequired);
    EXPECT_EQ(reducer.status(), Status::resynchronizationRequired);
    const L4BookView view = reducer.apply(snapshot(1, {add(1, Side::bid, "100", "1")}));
    EXPECT_EQ(reducer.status(), Status::live);
    EXPECT_EQ(view.orderCount, 1);
}

TEST(L4BookReducerTests, ConstructionClampsLimitsAndRefusesBadCoins) {
    // Limits out of range are pulled to the nearest bound instead of being refused: 0 and -5
    // become 1, and 3,000,000 becomes 2,000,000. A bad coin has no nearest valid value, so the
    // constructor throws.
    const L4BookReducer low(NetworkEnvironment::testnet, "BTC", 0, -5);
    EXPECT_EQ(low.maximumOrders(), 1);
    EXPECT_EQ(low.maximumChanges(), 1);
    const L4BookReducer high(NetworkEnvironment::testnet, "BTC", 3'000'000, 3'000'000);
    EXPECT_EQ(high.maximumOrders(), 2'000'000);
    EXPECT_EQ(high.maximumChanges(), 2'000'000);
    EXPECT_EQ(high.environment(), NetworkEnvironment::testnet);
    EXPECT_EQ(high.coin(), "BTC");
    for (const char* coin : {"", " BTC", "BTC\n"}) {
        EXPECT_EQ(bookErrorOf([&] { L4BookReducer(NetworkEnvironment::mainnet, coin, 1, 1); }), ErrorCase::invalidPayload);
    }
}

TEST(L4BookReducerTests, WatermarksAcceptExactlyMaximumChangesEqualTimesAndSnapshotsAtTheSameHeight) {
    L4BookReducer reducer = baseBook(100, 3);
    // Three changes meet the limit of three, and time 10 equals the time of the base snapshot.
    // Time may stand still, but the height of a changes block has to rise.
    EXPECT_NO_THROW(reducer.apply(
        changes(11, {add(5, Side::bid, "99", "1"), add(6, Side::bid, "99", "1"), add(7, Side::bid, "99", "1")}, 10)));
    EXPECT_NO_THROW(reducer.apply(snapshot(11, {add(5, Side::bid, "99", "1")}, 10)));
    EXPECT_EQ(reducer.orderCount(), 1);
    // An empty changes block only advances the watermark.
    const L4BookView view = reducer.apply(changes(12, {}, 12));
    EXPECT_EQ(view.height, 12u);
    EXPECT_EQ(view.book.time, 12);
    EXPECT_EQ(view.orderCount, 1);
    // The same empty block a second time is refused, because its height 12 is no longer above the
    // watermark.
    EXPECT_EQ(bookErrorOf([&] { reducer.apply(changes(12, {}, 12)); }), ErrorCase::invalidWatermark);

    // A new connection forgets the watermark, so height 1 is accepted although the book had
    // reached 12.
    reducer.resetForNewConnection();
    EXPECT_EQ(reducer.status(), Status::awaitingSnapshot);
    EXPECT_NO_THROW(reducer.apply(snapshot(1, {}, 1)));
    EXPECT_EQ(reducer.status(), Status::live);
    // Unlike the reset, invalidating keeps the watermark of height 1. The snapshot at height 0
    // carries an acceptable time, so its height is what gets it refused.
    reducer.invalidate();
    EXPECT_EQ(reducer.status(), Status::resynchronizationRequired);
    EXPECT_EQ(bookErrorOf([&] { reducer.apply(snapshot(0, {}, 1)); }), ErrorCase::invalidWatermark);
}

TEST(L4BookReducerTests, SnapshotsReplaceTheWholeBook) {
    L4BookReducer reducer = baseBook();
    reducer.apply(snapshot(11, {add(7, Side::ask, "105", "2")}));
    EXPECT_FALSE(reducer.order(1).has_value());
    EXPECT_EQ(reducer.orderCount(), 1);
    EXPECT_EQ(reducer.order(7)->identity().rawPrice(), "105");
    // An empty snapshot is a valid state of the market: the book is live with no orders, which is
    // different from a book still waiting for a snapshot.
    const L4BookView empty = reducer.apply(snapshot(12, {}));
    EXPECT_EQ(reducer.status(), Status::live);
    EXPECT_EQ(empty.orderCount, 0);
    EXPECT_EQ(empty.priceLevelCount, 0);
    EXPECT_TRUE(empty.book.bids().empty());
}

// The book keeps its memory from one snapshot to the next and gives most of it back when a snapshot
// is far smaller: neither may leave anything of the earlier book behind.
TEST(L4BookReducerTests, SnapshotsOfAnySizeLeaveNothingOfTheEarlierBook) {
    // Even i are bids and odd i are asks. The term i / 2 % 50 is evaluated first and runs from 0
    // to 49, so bids lie at 951 to 1000 and asks at 1001 to 1050. That makes 100 levels, with
    // 20,000 orders per side spread over 50 prices, or 400 to a level.
    const auto bigSnapshot = [](std::uint64_t height, std::uint64_t firstID) {
        std::vector<L4OrderChange> list;
        for (std::uint64_t i = 0; i < 40'000; ++i) {
            const bool bid = i % 2 == 0;
            list.push_back(add(firstID + i, bid ? Side::bid : Side::ask,
                               std::to_string(bid ? 1000 - i / 2 % 50 : 1001 + i / 2 % 50), "1", static_cast<int>(i % 7)));
        }
        return snapshot(height, std::move(list));
    };
    L4BookReducer reducer = makeReducer(100'000, 100'000);
    reducer.apply(bigSnapshot(1, 1));
    EXPECT_EQ(reducer.orderCount(), 40'000);

    // Id 7 was a bid at 997 in the big snapshot (i = 6, and 1000 - 3) and is an ask at 6 now.
    // Anything left of the earlier record would show in its side or price.
    const L4BookView small = reducer.apply(snapshot(2, {add(90'001, Side::bid, "5", "2"), add(7, Side::ask, "6", "1")}));
    EXPECT_EQ(small.orderCount, 2);
    EXPECT_EQ(small.priceLevelCount, 2);
    EXPECT_FALSE(reducer.order(1).has_value());
    EXPECT_EQ(reducer.order(7)->identity().rawPrice(), "6");
    EXPECT_TRUE(reducer.ordersSortedByID(Side::bid, Decimal(1000)).empty());
    // Changes have to work on the shrunken book too, not just reads.
    EXPECT_NO_THROW(reducer.apply(changes(3, {update(90'001, Side::bid, "5", "3"), remove(7, Side::ask, "6")})));

    // Back to a big book with other ids; the old ones are unknown.
    const L4BookView big = reducer.apply(bigSnapshot(4, 500'000));
    EXPECT_EQ(big.orderCount, 40'000);
    EXPECT_EQ(big.priceLevelCount, 100);
    EXPECT_EQ(big.book.bids()[0].n, 400);
    EXPECT_FALSE(reducer.order(90'001).has_value());
    // Id 1 was a bid at 1000 in the first snapshot, and a level at 1000 exists again. The removal
    // must still fail, because orders are looked up by id and this one is gone.
    EXPECT_EQ(bookErrorOf([&] { reducer.apply(changes(5, {remove(1, Side::bid, "1000")})); }), ErrorCase::unknownOrder);
}

TEST(L4BookReducerTests, RemovalsFreeCapacityForLaterAdditionsInTheSameBlock) {
    L4BookReducer reducer = makeReducer(2);
    reducer.apply(snapshot(1, {add(1, Side::bid, "100", "1"), add(2, Side::bid, "100", "1")}));
    // The order within the block matters. The removal brings the count from 2 to 1 before the
    // addition brings it back to the limit; the other way round the block would be refused.
    EXPECT_NO_THROW(reducer.apply(changes(2, {remove(1, Side::bid, "100"), add(3, Side::bid, "99", "1")})));
    EXPECT_EQ(reducer.orderCount(), 2);
}

TEST(L4BookReducerTests, AZeroSizeUpdateMayBeFollowedByOneRemovalInTheSameBlockOnly) {
    L4BookReducer reducer = baseBook();
    // The update already takes order 1 out of the level, and the removal after it is accepted
    // without counting it out a second time: order 2 remains with size 2.
    const L4BookView view = reducer.apply(changes(11, {update(1, Side::bid, "100", "0"), remove(1, Side::bid, "100")}));
    EXPECT_EQ(view.orderCount, 2);
    EXPECT_EQ(view.book.bids()[0].sz, "2");
    EXPECT_EQ(view.book.bids()[0].n, 1);
    // The zero-size record lasts no longer than its block, so the same removal one block later
    // names an unknown order.
    EXPECT_EQ(bookErrorOf([&] { reducer.apply(changes(12, {remove(1, Side::bid, "100")})); }), ErrorCase::unknownOrder);
}

TEST(L4BookReducerTests, AnUpdateMayRewriteThePriceTextWhileTheLevelKeepsItsOwn) {
    L4BookReducer reducer = baseBook();
    // "100.0" equals 100 by value, so this is not a change of identity. The order takes over the
    // new text while the level keeps showing "100", and the total 1.50 + 2 is written as "3.5"
    // without the trailing zero.
    const L4BookView view = reducer.apply(changes(11, {update(1, Side::bid, "100.0", "1.50")}));
    EXPECT_EQ(reducer.order(1)->identity().rawPrice(), "100.0");
    EXPECT_EQ(reducer.order(1)->rawSize(), "1.50");
    EXPECT_EQ(view.book.bids()[0].px, "100");
    EXPECT_EQ(view.book.bids()[0].sz, "3.5");
}

TEST(L4BookReducerTests, AnOrderKeepsItsExactTextsAndSizeThroughEveryFormTheyTake) {
    // The price text against its level's ("100"), size texts short and long, coefficients within
    // 64 bits and beyond, and back; each step shows the order's own texts and its size's stored form.
    struct Step {
        const char* price;
        const char* size;
        const char* levelTotal; // bids at 100: orders 1 (size 1), 2 (size 2) and this one
    };
    // Each total is 3 plus the step's size, the 3 being orders 1 and 2. The 30-digit sizes don't
    // fit in 64 bits, and the steps after them return to short values, so the change of form is
    // tried in both directions.
    const Step steps[] = {
        {"100", "1", "4"},
        {"100.000", "0.0000000000001", "3.0000000000001"},
        {"100", "123456789012345678901234567890", "123456789012345678901234567893"},
        {"100.0", "123456789012345678901234567890.5", "123456789012345678901234567893.5"},
        {"100.00", "2.50", "5.5"},
        {"100", "0.000000000000000000000000000000000001", "3.000000000000000000000000000000000001"},
        {"100", "3", "6"},
    };
    L4BookReducer reducer = baseBook();
    std::uint64_t height = 11;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.price) + " " + step.size);
        // Compares addresses to find the first step, which works because the loop takes the steps
        // by reference. Order 7 has to be added once before it can be updated.
        const bool first = &step == &steps[0];
        const L4BookView view = reducer.apply(changes(height++, {first ? add(7, Side::bid, step.price, step.size)
                                                                       : update(7, Side::bid, step.price, step.size)}));
        const std::optional<L4Order> order = reducer.order(7);
        ASSERT_TRUE(order.has_value());
        EXPECT_EQ(order->identity().rawPrice(), step.price);
        EXPECT_EQ(order->rawSize(), step.size);
        // Comparing coefficient and exponent is stricter than comparing values, since one number
        // can be stored in several forms.
        const Decimal written = L4Decimal::nonnegative(step.size);
        EXPECT_EQ(order->size().coefficient(), written.coefficient());
        EXPECT_EQ(order->size().exponent(), written.exponent());
        EXPECT_EQ(view.book.bids()[0].px, "100");
        EXPECT_EQ(view.book.bids()[0].sz, step.levelTotal);
        // Order 7 comes last because the ids at this level are 1, 2 and 7.
        EXPECT_EQ(reducer.ordersSortedByID(Side::bid, Decimal(100)).back(), *order);
    }
    // Its record, freed with texts of its own and taken by the next new order, keeps nothing of them.
    reducer.apply(changes(height++, {update(7, Side::bid, "100.0", "0.0000000000001")}));
    const L4BookView view = reducer.apply(changes(height++, {remove(7, Side::bid, "100.0"), add(8, Side::bid, "100", "4")}));
    EXPECT_FALSE(reducer.order(7).has_value());
    EXPECT_EQ(reducer.order(8)->identity().rawPrice(), "100");
    EXPECT_EQ(reducer.order(8)->rawSize(), "4");
    EXPECT_EQ(view.book.bids()[0].sz, "7");
    const L4OrderPage page = reducer.orderPage(Side::bid, Decimal(100), std::nullopt, 10);
    // The page holds orders 1, 2 and 8, so index 2 is the new order. The page is checked as well
    // as order(8), so both ways of reading must show the new texts.
    ASSERT_EQ(page.orders.size(), 3u);
    EXPECT_EQ(page.orders[2].identity().rawPrice(), "100");
    EXPECT_EQ(page.orders[2].rawSize(), "4");
}

TEST(L4BookReducerTests, ARemovalFollowedByANewOrderReplacesIt) {
    L4BookReducer reducer = baseBook();
    // An update can't move an order to another side, price or owner, but a removal and an addition
    // in one block can reuse the id for all three. Afterwards asks rest at 101 and 102, and bid
    // 100 holds order 2 alone.
    const L4BookView view =
        reducer.apply(changes(11, {remove(1, Side::bid, "100"), add(1, Side::ask, "102", "4", 2)}));
    EXPECT_EQ(reducer.order(1)->identity().side(), Side::ask);
    EXPECT_EQ(reducer.order(1)->identity().user(), userOf(2));
    EXPECT_EQ(view.book.asks().size(), 2u);
    EXPECT_EQ(view.book.bids()[0].sz, "2");
}

TEST(L4BookReducerTests, EqualBestPricesAreNotCrossed) {
    L4BookReducer reducer = baseBook();
    // An ask at 100 meets the best bid at 100. The book counts as crossed only when the best bid
    // is above the best ask, as with the ask at 99.9 in the refusal table.
    EXPECT_NO_THROW(reducer.apply(changes(11, {add(4, Side::ask, "100", "1")})));
    EXPECT_EQ(reducer.view(5).book.asks()[0].px, "100");
}

TEST(L4BookReducerTests, EveryLevelNamedByABlockGetsItsNewRevisionAndOthersKeepTheirs) {
    L4BookReducer reducer = baseBook();
    reducer.apply(changes(11, {add(4, Side::bid, "99", "1")}));
    // Asks for a page of one order, because only the revision of the level is of interest.
    const auto revision = [&](Side side, int price) {
        return reducer.orderPage(side, Decimal(price), std::nullopt, 1).levelRevision;
    };
    const auto before100 = revision(Side::bid, 100);
    const auto before99 = revision(Side::bid, 99);
    const auto before101 = revision(Side::ask, 101);
    // Two empty revisions would compare equal, so the comparisons below mean something only once
    // all three are known to exist.
    ASSERT_TRUE(before100 && before99 && before101);
    EXPECT_EQ(before100, before101); // both from the snapshot
    EXPECT_NE(before99, before100);
    // A zero-size update and its removal name level 100; an update to the same size names 101.
    reducer.apply(changes(12, {add(5, Side::bid, "100", "1"), remove(5, Side::bid, "100"), update(3, Side::ask, "101", "1")}));
    // Order 5 comes and goes within the block, so level 100 ends with the orders it had before.
    // Its revision changes all the same, because being named in a block is what counts and not the
    // net effect.
    EXPECT_NE(revision(Side::bid, 100), before100);
    // Levels named by the same block share one revision, across both sides.
    EXPECT_EQ(revision(Side::bid, 100), revision(Side::ask, 101));
    EXPECT_EQ(revision(Side::bid, 99), before99);
}

TEST(L4BookReducerTests, ViewsCutEachSideAndCountEveryLevel) {
    std::vector<L4OrderChange> list;
    std::uint64_t oid = 1;
    // Bids run from 100 down to 71 and asks from 101 up to 105, which gives 30 + 5 = 35 levels.
    for (int i = 0; i < 30; ++i) {
        list.push_back(add(oid++, Side::bid, std::to_string(100 - i), "1"));
    }
    for (int i = 0; i < 5; ++i) {
        list.push_back(add(oid++, Side::ask, std::to_string(101 + i), "2"));
    }
    L4BookReducer reducer = makeReducer();
    // The view returned by apply is cut at 20 levels per side, so the last bid shown is 100 - 19 =
    // 81. The level count still covers the whole book.
    const L4BookView view = reducer.apply(snapshot(5, std::move(list)));
    EXPECT_EQ(view.book.bids().size(), 20u);
    EXPECT_EQ(view.book.asks().size(), 5u);
    EXPECT_EQ(view.priceLevelCount, 35);
    EXPECT_EQ(view.maximumLevelsPerSide, 20);
    EXPECT_EQ(view.book.bids()[0].px, "100");
    EXPECT_EQ(view.book.bids()[19].px, "81");
    EXPECT_EQ(view.book.asks()[0].px, "101");
    EXPECT_EQ(view.book.coin, "BTC");
    EXPECT_EQ(view.height, 5u);

    // maximumLevelsPerSide repeats the depth asked for, even when the side holds just 30 levels.
    const L4BookView deep = reducer.view(1000);
    EXPECT_EQ(deep.book.bids().size(), 30u);
    EXPECT_EQ(deep.maximumLevelsPerSide, 1000);
    EXPECT_EQ(reducer.view(3).book.bids().size(), 3u);
    // The depth must lie between 1 and 1000. A value outside is refused and not clamped, unlike
    // the limits given to the constructor.
    EXPECT_EQ(bookErrorOf([&] { reducer.view(0); }), ErrorCase::capacityExceeded);
    EXPECT_EQ(bookErrorOf([&] { reducer.view(1001); }), ErrorCase::capacityExceeded);
    EXPECT_EQ(reducer.status(), Status::live); // a refused read changes nothing
}

// Thousands of levels leave and come back at the same values under other texts: the book finds
// each price's level by value, starts a level that comes back with the text of its new first order,
// and keeps nothing of a level that left. Every bid level holds one order of size 1 (id = 10 x price);
// asks stay at 100,000 and up.
TEST(L4BookReducerTests, ThousandsOfLevelsLeaveAndComeBackUnderNewTexts) {
    constexpr int kLevels = 3000;
    L4BookReducer reducer = makeReducer(20'000, 20'000);
    std::vector<L4OrderChange> list;
    for (int price = 1; price <= kLevels; ++price) {
        // The last digit of a bid's id tells its generation: 0 for the whole prices here, 5 for
        // the halves and 7 for the prices that come back. An order left from an earlier step can
        // therefore be told apart by its id.
        list.push_back(add(10 * static_cast<std::uint64_t>(price), Side::bid, std::to_string(price), "1"));
        list.push_back(add(1'000'000 + static_cast<std::uint64_t>(price), Side::ask, std::to_string(100'000 + price), "1"));
    }
    // Moving from the list leaves its content unspecified, so it is cleared before it is filled
    // again.
    reducer.apply(snapshot(1, std::move(list)));

    // Odd prices leave; halves between them come.
    list.clear();
    for (int price = 1; price <= kLevels; price += 2) {
        list.push_back(remove(10 * static_cast<std::uint64_t>(price), Side::bid, std::to_string(price)));
        list.push_back(add(10 * static_cast<std::uint64_t>(price) + 5, Side::bid, std::to_string(price) + ".5", "2"));
    }
    L4BookView view = reducer.apply(changes(2, std::move(list)));
    // 1500 even prices, 1500 halves and 3000 asks: as many levels as before, though half of the
    // bid levels were exchanged.
    EXPECT_EQ(view.priceLevelCount, 2 * kLevels);
    EXPECT_EQ(view.orderCount, 2 * kLevels);
    // Best bids: 3000, 2999.5, 2998, 2997.5, ...
    const L4BookView deep2 = reducer.view(1000);
    ASSERT_EQ(deep2.book.bids().size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
        // Index i maps to 3000 - i in both generations, because a half takes the place of the odd
        // price below it. For i = 1 that is 2999, shown as "2999.5", which still lies between 3000
        // and 2998.
        const int whole = kLevels - static_cast<int>(i);
        const bool even = whole % 2 == 0;
        EXPECT_EQ(deep2.book.bids()[i].px, even ? std::to_string(whole) : std::to_string(whole) + ".5") << i;
        EXPECT_EQ(deep2.book.bids()[i].sz, even ? "1" : "2") << i;
        EXPECT_EQ(deep2.book.bids()[i].n, 1) << i;
    }
    // The neighbour 2999.5 exists at this point, so the lookup has to match the exact price and
    // not the nearest level.
    EXPECT_TRUE(reducer.ordersSortedByID(Side::bid, Decimal(2999)).empty());
    EXPECT_FALSE(reducer.order(29'990).has_value());

    // The odd prices come back written with a point, the halves leave.
    list.clear();
    for (int price = 1; price <= kLevels; price += 2) {
        list.push_back(remove(10 * static_cast<std::uint64_t>(price) + 5, Side::bid, std::to_string(price) + ".5"));
        // The text with ".0" differs from the first one, "2999" against "2999.0", so a text kept
        // from the level that left would show up in the view.
        list.push_back(add(10 * static_cast<std::uint64_t>(price) + 7, Side::bid, std::to_string(price) + ".0", "3"));
    }
    view = reducer.apply(changes(3, std::move(list)));
    EXPECT_EQ(view.priceLevelCount, 2 * kLevels);
    const L4BookView deep3 = reducer.view(1000);
    ASSERT_EQ(deep3.book.bids().size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
        const int whole = kLevels - static_cast<int>(i);
        const bool even = whole % 2 == 0;
        EXPECT_EQ(deep3.book.bids()[i].px, even ? std::to_string(whole) : std::to_string(whole) + ".0") << i;
        EXPECT_EQ(deep3.book.bids()[i].sz, even ? "1" : "3") << i;
    }
    const std::vector<L4Order> back = reducer.ordersSortedByID(Side::bid, Decimal(2999));
    ASSERT_EQ(back.size(), 1u);
    // 10 x 2999 + 7: the order of the last generation, not 29,990 or 29,995 from the earlier ones.
    EXPECT_EQ(back[0].identity().oid(), 29'997u);
    EXPECT_EQ(back[0].identity().rawPrice(), "2999.0");
    EXPECT_TRUE(reducer.ordersSortedByID(Side::bid, Decimal::parse("2999.5").value()).empty());
    // An update at the old text of a level that left and came back names the same level by value.
    view = reducer.apply(changes(4, {update(29'997, Side::bid, "2999", "4")}));
    // Index 1 is the level at 2999. Its size becomes 4, but its text stays "2999.0", since an
    // update does not rename a level.
    EXPECT_EQ(reducer.view(1000).book.bids()[1].sz, "4");
    EXPECT_EQ(reducer.view(1000).book.bids()[1].px, "2999.0");
    // A removal naming a price whose level left is refused.
    EXPECT_EQ(bookErrorOf([&] { reducer.apply(changes(5, {remove(29'997, Side::bid, "2999.5")})); }),
              ErrorCase::identityChanged);
}

// Seven orders at bid 100 with ids 1...7, applied at height 1.
L4BookReducer sevenAt100() {
    L4BookReducer reducer = makeReducer();
    std::vector<L4OrderChange> list;
    // The ids are given out of order, so an ascending page can't just mirror the order of
    // insertion. Order 20 at 99 gives the cursor test a second level to touch without touching
    // 100.
    for (std::uint64_t oid : {5, 1, 7, 3, 2, 6, 4}) {
        list.push_back(add(oid, Side::bid, "100", "1"));
    }
    list.push_back(add(20, Side::bid, "99", "1"));
    reducer.apply(snapshot(1, std::move(list)));
    return reducer;
}

// Keeps the order of the page, so comparing with a list of ids checks the sorting as well as the
// content.
std::vector<std::uint64_t> idsOf(const L4OrderPage& page) {
    std::vector<std::uint64_t> ids;
    for (const L4Order& order : page.orders) {
        ids.push_back(order.identity().oid());
    }
    return ids;
}

TEST(L4OrderPageTests, PagesWalkALevelInAscendingIDs) {
    const L4BookReducer reducer = sevenAt100();
    const L4OrderPage first = reducer.orderPage(Side::bid, Decimal(100), std::nullopt, 3);
    EXPECT_EQ(idsOf(first), (std::vector<std::uint64_t>{1, 2, 3}));
    // The totals describe the whole level and not the page: 7 orders with a size of 7, although
    // the page holds 3.
    EXPECT_EQ(first.totalOrderCount, 7);
    EXPECT_EQ(first.totalSize, Decimal(7));
    EXPECT_EQ(first.height, 1u);
    ASSERT_TRUE(first.nextCursor.has_value());
    EXPECT_EQ(first.nextCursor->afterOID, 3u);
    // Each cursor names the last id already returned, so the second page starts after 3 and the
    // third after 6. The third is short and carries no cursor, which ends the walk.
    const L4OrderPage second = reducer.orderPage(Side::bid, Decimal(100), first.nextCursor, 3);
    EXPECT_EQ(idsOf(second), (std::vector<std::uint64_t>{4, 5, 6}));
    ASSERT_TRUE(second.nextCursor.has_value());
    const L4OrderPage third = reducer.orderPage(Side::bid, Decimal(100), second.nextCursor, 3);
    EXPECT_EQ(idsOf(third), (std::vector<std::uint64_t>{7}));
    EXPECT_FALSE(third.nextCursor.has_value());

    // The edge case of a page that is exactly full: three orders with a limit of three. No order
    // follows, so no cursor may be given, or a caller would fetch an empty page.
    L4BookReducer three = makeReducer();
    three.apply(snapshot(1, {add(3, Side::ask, "5", "1"), add(1, Side::ask, "5", "1"), add(2, Side::ask, "5", "1")}));
    const L4OrderPage only = three.orderPage(Side::ask, Decimal(5), std::nullopt, 3);
    EXPECT_EQ(idsOf(only), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_FALSE(only.nextCursor.has_value());

    // Without a cursor, asking for a price with no level is not an error. It gives an empty page
    // with zero totals and no revision.
    const L4OrderPage nothing = reducer.orderPage(Side::ask, Decimal(100), std::nullopt, 3);
    EXPECT_TRUE(nothing.orders.empty());
    EXPECT_EQ(nothing.totalOrderCount, 0);
    EXPECT_TRUE(nothing.totalSize.isZero());
    EXPECT_FALSE(nothing.levelRevision.has_value());
    EXPECT_FALSE(nothing.nextCursor.has_value());
}

TEST(L4OrderPageTests, RefusesBadRequestsBeforeLookingAtTheBook) {
    // This reducer has no snapshot yet. If the book were looked at first, the bad requests below
    // would report snapshotRequired instead of their own error.
    L4BookReducer fresh = makeReducer();
    EXPECT_EQ(queryErrorOf([&] { fresh.orderPage(Side::bid, Decimal(100), std::nullopt, 0); }),
              L4BookQueryError::Case::invalidLimit);
    EXPECT_EQ(queryErrorOf([&] { fresh.orderPage(Side::bid, Decimal(100), std::nullopt, 501); }),
              L4BookQueryError::Case::invalidLimit);
    // NaN needs its own row because it is neither above nor below zero, so a check for values of
    // zero or less need not catch it.
    for (const Decimal& price : {Decimal(0), Decimal(-1), Decimal::nan()}) {
        EXPECT_EQ(queryErrorOf([&] { fresh.orderPage(Side::bid, price, std::nullopt, 10); }),
                  L4BookQueryError::Case::invalidPrice);
    }
    // With a valid limit and price the request gets as far as the book, and there the missing
    // snapshot is reported.
    EXPECT_EQ(bookErrorOf([&] { fresh.orderPage(Side::bid, Decimal(100), std::nullopt, 10); }), ErrorCase::snapshotRequired);
    const L4BookReducer reducer = sevenAt100();
    // 500 is the largest limit accepted, and 501 was refused above. The page simply holds the 7
    // orders there are.
    EXPECT_EQ(reducer.orderPage(Side::bid, Decimal(100), std::nullopt, 500).orders.size(), 7u);
}

TEST(L4OrderPageTests, CursorsBelongToOneBookSidePriceAndLevelRevision) {
    L4BookReducer reducer = sevenAt100();
    // The level has 7 orders and the page takes 3, so a cursor is certain to exist and may be
    // dereferenced.
    const L4OrderPageCursor cursor = *reducer.orderPage(Side::bid, Decimal(100), std::nullopt, 3).nextCursor;
    // 100.0 is the same price by value.
    EXPECT_EQ(idsOf(reducer.orderPage(Side::bid, *Decimal::parse("100.0"), cursor, 3)),
              (std::vector<std::uint64_t>{4, 5, 6}));

    // Edits a copy, so the original cursor stays valid for the steps that follow. Side and price
    // are those of the request and not of the cursor, which lets a good cursor be tried on the
    // wrong level.
    const auto invalid = [&](std::function<void(L4OrderPageCursor&)> edit, Side side = Side::bid, int price = 100) {
        L4OrderPageCursor edited = cursor;
        edit(edited);
        return queryErrorOf([&] { reducer.orderPage(side, Decimal(price), edited, 3); });
    };
    // There is no ask level at 100, yet the answer is invalidCursor and not staleCursor: whether
    // the cursor fits the request is decided before its revision is compared.
    EXPECT_EQ(invalid([](auto&) {}, Side::ask), L4BookQueryError::Case::invalidCursor);
    EXPECT_EQ(invalid([](auto&) {}, Side::bid, 99), L4BookQueryError::Case::invalidCursor);
    EXPECT_EQ(invalid([](auto& c) { c.coin = "ETH"; }), L4BookQueryError::Case::invalidCursor);
    EXPECT_EQ(invalid([](auto& c) { c.environment = NetworkEnvironment::testnet; }), L4BookQueryError::Case::invalidCursor);
    // Order ids start at 1, so a cursor after id 0 can't have come from a page.
    EXPECT_EQ(invalid([](auto& c) { c.afterOID = 0; }), L4BookQueryError::Case::invalidCursor);
    // Changing one bit of the revision leaves a cursor that fits the request but no longer matches
    // the level, which is reported as stale. A caller can then start again from the first page.
    EXPECT_EQ(invalid([](auto& c) { c.levelRevision[0] ^= 1; }), L4BookQueryError::Case::staleCursor);

    // A block touching only another price keeps the cursor; one naming the level makes it stale.
    reducer.apply(changes(2, {update(20, Side::bid, "99", "2")}));
    EXPECT_NO_THROW(reducer.orderPage(Side::bid, Decimal(100), cursor, 3));
    // Order 7 already has size 1, so nothing in the level changes except its revision. That alone
    // is enough to end the walk.
    reducer.apply(changes(3, {update(7, Side::bid, "100", "1")}));
    EXPECT_EQ(queryErrorOf([&] { reducer.orderPage(Side::bid, Decimal(100), cursor, 3); }),
              L4BookQueryError::Case::staleCursor);

    // A level emptied since makes its cursor stale.
    const L4OrderPageCursor at99 = [&] {
        // Uses a reducer of its own, because the level must be emptied completely. A limit of 1 on
        // two orders makes sure that a cursor is issued.
        L4BookReducer other = makeReducer();
        other.apply(snapshot(1, {add(1, Side::bid, "99", "1"), add(2, Side::bid, "99", "1")}));
        const L4OrderPageCursor issued = *other.orderPage(Side::bid, Decimal(99), std::nullopt, 1).nextCursor;
        other.apply(changes(2, {remove(1, Side::bid, "99"), remove(2, Side::bid, "99")}));
        // Without a cursor the emptied level would give an empty page. With one it is an error, so
        // a caller in the middle of a walk learns that the level changed instead of taking the
        // walk as finished.
        EXPECT_EQ(queryErrorOf([&] { other.orderPage(Side::bid, Decimal(99), issued, 1); }),
                  L4BookQueryError::Case::staleCursor);
        return issued;
    }();
    (void)at99;
}

TEST(L4OrderPageTests, ReadsFindNothingAfterInvalidation) {
    L4BookReducer reducer = sevenAt100();
    // Read before the invalidation to show that the level was filled, so the empty result at the
    // end is the effect of invalidate.
    const auto sorted = reducer.ordersSortedByID(Side::bid, Decimal(100));
    ASSERT_EQ(sorted.size(), 7u);
    EXPECT_EQ(sorted.front().identity().oid(), 1u);
    EXPECT_EQ(sorted.back().identity().oid(), 7u);
    reducer.invalidate();
    EXPECT_EQ(bookErrorOf([&] { reducer.view(20); }), ErrorCase::snapshotRequired);
    EXPECT_EQ(bookErrorOf([&] { reducer.orderPage(Side::bid, Decimal(100), std::nullopt, 3); }), ErrorCase::snapshotRequired);
    EXPECT_FALSE(reducer.order(1).has_value());
    EXPECT_TRUE(reducer.ordersSortedByID(Side::bid, Decimal(100)).empty());
}

TEST(L4OrderPageTests, OrdersSortedByIDAscend) {
    L4BookReducer reducer = makeReducer();
    // Order 12 joins the level at 7 because "7.00" is the same value, and it keeps its own text.
    // The ids are sorted as numbers: as texts, "12" and "30" would come before "7".
    reducer.apply(snapshot(1, {add(30, Side::ask, "7", "1"), add(7, Side::ask, "7", "1"), add(12, Side::ask, "7.00", "1")}));
    std::vector<std::uint64_t> ids;
    for (const L4Order& order : reducer.ordersSortedByID(Side::ask, Decimal(7))) {
        ids.push_back(order.identity().oid());
    }
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{7, 12, 30}));
    EXPECT_EQ(reducer.order(12)->identity().rawPrice(), "7.00");
    EXPECT_EQ(reducer.order(12)->identity(), ident(12, Side::ask, "7.00"));
}

} // namespace

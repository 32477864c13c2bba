/*
 * Checks how questions about the resting orders of an L4 book are built, answered and verified. A
 * provenance becomes an inspection target or a visible-orders context, that becomes a request with
 * a limit, and L4OrderQueries answers it from an L4BookReducer under a given stamp. The refusal
 * tests take such an answer, spoil it and expect validate to name the error case for the request
 * at hand. The small BTC book of baseBook and the default provenance are shared, so the expected
 * ids and counts below follow from that one snapshot.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/support/APIError.h"
#include "tests/l4/L4TestBlocks.h"
#include "tests/support/DecimalText.h"

using namespace veltrane;
using namespace veltrane::l4test;

namespace {

using IE = L4OrderInspectionError::Case;
constexpr auto queryMainnet = NetworkEnvironment::mainnet;
constexpr auto queryTestnet = NetworkEnvironment::testnet;
const boost::uuids::uuid kQueryConnection{{9, 8, 7, 6, 5, 4, 0x43, 2, 0x81, 0, 1, 2, 3, 4, 5, 6}};
const boost::uuids::uuid kProfile{{1, 1, 1, 1, 1, 1, 0x41, 1, 0x81, 1, 1, 1, 1, 1, 1, 1}};

// Only L4OrderInspectionError is turned into a value; nullopt means the body returned normally. An
// exception of another type passes through and fails the calling test, so a wrong error type
// cannot be mistaken for acceptance.
template <typename F>
std::optional<IE> inspectionErrorOf(F&& body) {
    try {
        body();
    } catch (const L4OrderInspectionError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

MarketKey btcKey(NetworkEnvironment environment = queryMainnet) {
    return MarketKey(environment, MarketKey::Family::perp, "", 0, "BTC");
}

// The height also serves as the stamp's time, so queryStampAt(10) fits a book whose time is 10. A
// cursor that is passed in wins even when it holds no height; leaving it out gives a cursor at the
// stamp's height. This helper therefore cannot make a stamp without a cursor.
MarketDataStamp queryStampAt(std::uint64_t height, std::optional<MarketDataCursor> cursor = std::nullopt) {
    return MarketDataStamp(static_cast<std::int64_t>(height), 1, kQueryConnection, 1,
                           cursor ? cursor : MarketDataCursor{height, std::nullopt});
}

// The defaults form the one accepted provenance, and each argument spoils a single property of it.
// The market stays BTC on mainnet whatever sourceNetwork says, which is how a source and a market
// on different networks are produced.
MarketBookProvenance provenanceOf(MarketDataSourceID id = MarketDataSourceID::providerL4,
                                std::optional<boost::uuids::uuid> profile = kProfile,
                                NetworkEnvironment sourceNetwork = queryMainnet, BookGrouping grouping = BookGrouping::full) {
    return MarketBookProvenance{btcKey(), {id, sourceNetwork, profile}, queryStampAt(10), grouping, true};
}

using test::dec;

// Bids 1, 2 at 100 and 4 at 99; asks 3 at 101 and 5 at 102; height and time 10.
L4BookReducer baseBook() {
    L4BookReducer reducer(queryMainnet, "BTC", 100, 100);
    reducer.apply(snapshot(10, {add(1, Side::bid, "100", "1"), add(2, Side::bid, "100", "2"), add(4, Side::bid, "99", "1"),
                                add(3, Side::ask, "101", "1"), add(5, Side::ask, "102", "3")}));
    return reducer;
}

TEST(L4OrderQueriesTests, OnlyAFullProviderBookWithAProfileCanBeAskedAbout) {
    struct Row {
        const char* name;
        MarketBookProvenance provenance;
        bool accepted;
    };
    // The first row is the control; each other row departs from it in one argument, so a refusal
    // can be traced to that property.
    const Row rows[] = {
        {"provider book", provenanceOf(), true},
        {"node L4", provenanceOf(MarketDataSourceID::nodeL4), false},
        {"price-level source", provenanceOf(MarketDataSourceID::publicL2), false},
        {"no profile", provenanceOf(MarketDataSourceID::providerL4, std::nullopt), false},
        {"testnet source for a mainnet market", provenanceOf(MarketDataSourceID::providerL4, kProfile, queryTestnet), false},
        {"grouped five", provenanceOf(MarketDataSourceID::providerL4, kProfile, queryMainnet, BookGrouping::five), false},
    };
    for (const Row& row : rows) {
        const auto expected = row.accepted ? std::nullopt : std::optional(IE::invalidTarget);
        // The same provenance goes to the target here and to the context below, and both must
        // reach the same verdict: a book that cannot be inspected cannot be listed either.
        EXPECT_EQ(inspectionErrorOf([&] { L4OrderInspectionTarget(row.provenance, Side::bid, Decimal(100)); }), expected)
            << row.name;
        EXPECT_EQ(inspectionErrorOf([&] { L4VisibleOrdersContext{row.provenance}; }), expected) << row.name;
    }
}

TEST(L4OrderQueriesTests, TargetsNeedAPositivePriceAndEachHasItsOwnIdentity) {
    // Zero is the boundary itself, and NaN is tried separately because it is neither zero nor
    // negative.
    for (const Decimal& price : {Decimal(0), Decimal(-1), Decimal::nan()}) {
        EXPECT_EQ(inspectionErrorOf([&] { L4OrderInspectionTarget(provenanceOf(), Side::bid, price); }), IE::invalidTarget);
    }
    const L4OrderInspectionTarget target(provenanceOf(), Side::bid, Decimal(100));
    // changing applies the price rule of the constructor again, so a valid target cannot be turned
    // into an invalid one.
    EXPECT_EQ(inspectionErrorOf([&] { target.changing(Side::ask, Decimal(0)); }), IE::invalidTarget);
    // Side and price are the same as before, yet the result is a different target: equality
    // includes the id, and changing issues a new one. Market, source and connection carry over.
    const L4OrderInspectionTarget again = target.changing(Side::bid, Decimal(100));
    EXPECT_NE(again, target);
    EXPECT_NE(again.id(), target.id());
    EXPECT_EQ(again.market(), target.market());
    EXPECT_EQ(again.source(), target.source());
    // The connection id reaches the target through the stamp inside its provenance; provenanceOf
    // sets it nowhere else.
    EXPECT_EQ(again.connectionID(), kQueryConnection);
}

TEST(L4OrderQueriesTests, RequestsCheckLimitsCursorsAndRevisions) {
    const L4BookReducer reducer = baseBook();
    const L4OrderInspectionTarget target(provenanceOf(), Side::bid, Decimal(100));
    // Level 100 holds orders 1 and 2, so a page of one leaves an order over and nextCursor is set.
    // The dereference relies on that.
    const L4OrderPageCursor cursor = *reducer.orderPage(Side::bid, Decimal(100), std::nullopt, 1).nextCursor;
    // 0 and 501 lie just outside the accepted range, 1 and 500 are its two ends.
    for (const std::int64_t limit : {0, 501}) {
        EXPECT_EQ(inspectionErrorOf([&] { L4OrderInspectionRequest(target, std::nullopt, std::nullopt, limit); }),
                  IE::invalidTarget);
    }
    for (const std::int64_t limit : {1, 500}) {
        EXPECT_FALSE(inspectionErrorOf([&] { L4OrderInspectionRequest(target, std::nullopt, std::nullopt, limit); }));
    }
    // Each change alters one field of a copy of the good cursor, so the request must compare side,
    // coin, network and price with its target separately.
    struct Row {
        const char* name;
        std::function<void(L4OrderPageCursor&)> change;
    };
    const Row rows[] = {
        {"other side", [](L4OrderPageCursor& c) { c.side = Side::ask; }},
        {"other coin", [](L4OrderPageCursor& c) { c.coin = "ETH"; }},
        {"other network", [](L4OrderPageCursor& c) { c.environment = queryTestnet; }},
        {"other price", [](L4OrderPageCursor& c) { c.price = Decimal(99); }},
    };
    for (const Row& row : rows) {
        L4OrderPageCursor changed = cursor;
        row.change(changed);
        EXPECT_EQ(inspectionErrorOf([&] { L4OrderInspectionRequest(target, changed, std::nullopt, 10); }), IE::invalidTarget)
            << row.name;
    }
    L4LevelRevision other = cursor.levelRevision;
    // Flipping one bit gives a revision that surely differs from the cursor's, whatever the
    // level's revision is.
    other[0] ^= 1;
    // A cursor and an explicit revision that disagree are refused when the request is built,
    // before any book is read.
    EXPECT_EQ(inspectionErrorOf([&] { L4OrderInspectionRequest(target, cursor, other, 10); }), IE::invalidTarget);
    // Without an explicit revision the request takes over the cursor's, which ties later pages to
    // the level as the first page saw it. With neither, no revision is expected.
    EXPECT_EQ(L4OrderInspectionRequest(target, cursor, std::nullopt, 10).expectedLevelRevision(), cursor.levelRevision);
    EXPECT_FALSE(L4OrderInspectionRequest(target, std::nullopt, std::nullopt, 10).expectedLevelRevision().has_value());
}

TEST(L4OrderQueriesTests, InspectionPagesComeFromTheReducerAndAreChecked) {
    L4BookReducer reducer = baseBook();
    const L4OrderInspectionTarget target(provenanceOf(), Side::bid, Decimal(100));
    const L4OrderInspectionRequest first(target, std::nullopt, std::nullopt, 1);
    const L4OrderInspectionPage page = L4OrderQueries::inspect(reducer, first, queryStampAt(10));
    ASSERT_EQ(page.page.orders.size(), 1u);
    EXPECT_EQ(page.page.orders[0].identity().oid(), 1u);
    // The total counts the whole level, not the page: one order is returned, two are resting at
    // 100.
    EXPECT_EQ(page.page.totalOrderCount, 2);

    // No revision is given here, but the cursor brings one along. That is why this same request
    // can be refused once the level has changed.
    const L4OrderInspectionRequest second(target, page.page.nextCursor, std::nullopt, 10);
    EXPECT_EQ(L4OrderQueries::inspect(reducer, second, queryStampAt(10)).page.orders[0].identity().oid(), 2u);

    // The level changes: the old cursor is refused as a changed level.
    reducer.apply(changes(11, {add(6, Side::bid, "100", "1")}));
    EXPECT_EQ(inspectionErrorOf([&] { L4OrderQueries::inspect(reducer, second, queryStampAt(11)); }), IE::changedLevel);

    struct Row {
        const char* name;
        std::function<L4OrderInspectionPage()> page;
        const L4OrderInspectionRequest* request;
        IE expected;
    };
    // After the change at height 11, level 100 holds orders 1, 2 and 6, so this page has three
    // orders and a total of 3. It is built for a copy of target, which keeps the id and so still
    // matches the requests below.
    const auto base = [&] { return L4OrderQueries::inspect(reducer, L4OrderInspectionRequest(target, std::nullopt, std::nullopt, 4), queryStampAt(11)); };
    const L4OrderInspectionRequest limit4(target, std::nullopt, std::nullopt, 4);
    const L4OrderInspectionRequest limit2(target, std::nullopt, std::nullopt, 2);
    // A made-up revision that the level is not expected to have; the last two rows rely on the
    // mismatch.
    const L4OrderInspectionRequest expecting(target, std::nullopt, L4LevelRevision{1}, 4);
    const Row rows[] = {
        {"another target with the same fields", [&] {
             // A page is matched to its request by target identity. An equal side and price under
             // a new id still counts as the answer to another question.
             auto p = base();
             p.target = target.changing(Side::bid, Decimal(100));
             return p;
         }, &limit4, IE::invalidResponse},
        {"stamp without cursor", [&] {
             auto p = base();
             // The stamp is built directly because queryStampAt would fill in a cursor.
             p.stamp = MarketDataStamp(11, 1, kQueryConnection, 1);
             return p;
         }, &limit4, IE::invalidResponse},
        {"cursor without height", [&] {
             auto p = base();
             // Here the cursor is present but empty, which must be refused just as a missing
             // cursor is.
             p.stamp = queryStampAt(11, MarketDataCursor{std::nullopt, std::nullopt});
             return p;
         }, &limit4, IE::invalidResponse},
        {"more orders than the limit", [&] { return base(); }, &limit2, IE::invalidResponse},
        {"more orders than its total", [&] {
             auto p = base();
             // Three orders against a total of 2: a page may hold fewer orders than its total,
             // never more.
             p.page.totalOrderCount = 2;
             return p;
         }, &limit4, IE::invalidResponse},
        {"an order of another level", [&] {
             auto p = base();
             // Order 4 rests at 99. Replacing the last order keeps the count at three, so the
             // wrong price level is what remains to be found.
             p.page.orders.back() = *reducer.order(4);
             return p;
         }, &limit4, IE::invalidResponse},
        {"expected revision missing", [&] {
             auto p = base();
             // When a revision is expected, a page without one counts as a changed level rather
             // than as a malformed answer.
             p.page.levelRevision.reset();
             return p;
         }, &expecting, IE::changedLevel},
        {"another revision", [&] { return base(); }, &expecting, IE::changedLevel},
    };
    for (const Row& row : rows) {
        // The page is built outside inspectionErrorOf, so an error raised while querying is not
        // taken for one raised by validate.
        const L4OrderInspectionPage answer = row.page();
        EXPECT_EQ(inspectionErrorOf([&] { answer.validate(*row.request); }), row.expected) << row.name;
    }
    // The control for the rows above: the unaltered page passes, so their refusals come from the
    // changes made.
    EXPECT_FALSE(inspectionErrorOf([&] { base().validate(limit4); }));
}

TEST(L4OrderQueriesTests, VisibleOrdersComeBestLevelFirstWithinTheLimit) {
    const L4BookReducer reducer = baseBook();
    const L4VisibleOrdersContext context{provenanceOf()};
    const L4VisibleOrdersRequest orders{context, 2, L4BookDisplayMode::orders, std::nullopt};
    const L4VisibleOrdersSnapshot snapshot = L4OrderQueries::visibleOrders(reducer, orders, queryStampAt(10));
    // The limit applies to each side by itself. Orders 1 and 2 at 100 use up the two bids, and
    // order 4 at 99 is left out.
    ASSERT_EQ(snapshot.bids.size(), 2u);
    EXPECT_EQ(snapshot.bids[0].identity().oid(), 1u);
    EXPECT_EQ(snapshot.bids[1].identity().oid(), 2u);
    ASSERT_EQ(snapshot.asks.size(), 2u);
    EXPECT_EQ(snapshot.asks[0].identity().oid(), 3u);
    EXPECT_EQ(snapshot.asks[1].identity().oid(), 5u);
    // The price levels are not cut down to the listed orders: 99 is still in the book although no
    // listed bid rests there.
    EXPECT_EQ(snapshot.book.bids().size(), 2u);

    // Depth mode leaves both order lists empty and gives single orders for the expanded level
    // alone. The level is written as 100.0 to show that it is found by value, not by its text.
    const L4VisibleOrdersRequest depth{context, 5, L4BookDisplayMode::depth, L4DisplayedLevel{Side::bid, dec("100.0")}};
    const L4VisibleOrdersSnapshot ladder = L4OrderQueries::visibleOrders(reducer, depth, queryStampAt(10));
    EXPECT_TRUE(ladder.bids.empty() && ladder.asks.empty());
    ASSERT_TRUE(ladder.expandedLevel.has_value());
    EXPECT_EQ(ladder.expandedLevel->orders.size(), 2u);
    EXPECT_EQ(ladder.expandedLevel->totalOrderCount, 2);
}

TEST(L4OrderQueriesTests, SnapshotChecksRefuseWhatDoesNotAnswerTheRequest) {
    const L4BookReducer reducer = baseBook();
    const L4VisibleOrdersContext context{provenanceOf()};
    const L4VisibleOrdersRequest orders{context, 5, L4BookDisplayMode::orders, std::nullopt};
    const L4VisibleOrdersRequest depth{context, 5, L4BookDisplayMode::depth, std::nullopt};
    const L4VisibleOrdersRequest expanded{context, 5, L4BookDisplayMode::depth, L4DisplayedLevel{Side::bid, Decimal(100)}};
    const auto answer = [&](const L4VisibleOrdersRequest& request) {
        return L4OrderQueries::visibleOrders(reducer, request, queryStampAt(10));
    };
    // An expected value of nullopt marks a change after which the snapshot must still be accepted.
    struct Row {
        const char* name;
        const L4VisibleOrdersRequest* request;
        std::function<void(L4VisibleOrdersSnapshot&)> change;
        std::optional<IE> expected;
    };
    const Row rows[] = {
        {"51 bid levels", &depth, [](L4VisibleOrdersSnapshot& s) {
             s.book.levels[0].clear();
             // The prices run from 100 down to 50, in falling order and below the best ask of 101,
             // so the book is neither unsorted nor crossed.
             for (int i = 0; i < 51; ++i) s.book.levels[0].push_back({std::to_string(100 - i), "1", 1});
         }, IE::invalidResponse},
        {"depth mode with an order", &depth, [&](L4VisibleOrdersSnapshot& s) { s.bids.push_back(*reducer.order(1)); },
         IE::invalidResponse},
        {"orders mode with empty lists", &orders, [](L4VisibleOrdersSnapshot& s) { s.bids.clear(); s.asks.clear(); },
         std::nullopt},
        {"equal prices need rising ids", &orders, [&](L4VisibleOrdersSnapshot& s) {
             // Orders 1 and 2 share the price 100 and are swapped, while 4 at 99 keeps its place.
             // Price order is intact; the order of ids within the level is not.
             s.bids = {*reducer.order(2), *reducer.order(1), *reducer.order(4)};
         }, IE::invalidResponse},
        {"asks must rise", &orders, [&](L4VisibleOrdersSnapshot& s) { s.asks = {*reducer.order(5), *reducer.order(3)}; },
         IE::invalidResponse},
        {"same id in both lists", &orders, [&](L4VisibleOrdersSnapshot& s) { s.asks.push_back(*reducer.order(1)); },
         IE::invalidResponse},
        {"more orders than the limit", &orders, [&](L4VisibleOrdersSnapshot& s) {
             s.bids.push_back(*reducer.order(4));
             s.bids.insert(s.bids.begin(), s.bids.begin(), s.bids.end());
         }, IE::invalidResponse},
        {"another mode", &orders, [](L4VisibleOrdersSnapshot& s) { s.mode = L4BookDisplayMode::depth; s.bids.clear(); s.asks.clear(); },
         IE::invalidResponse},
        {"book time off the stamp", &depth, [](L4VisibleOrdersSnapshot& s) { s.book.time = 9; }, IE::invalidResponse},
        {"expanded page with 4 orders", &expanded, [&](L4VisibleOrdersSnapshot& s) {
             s.expandedLevel->orders = {*reducer.order(1), *reducer.order(1), *reducer.order(2), *reducer.order(2)};
             // The total is raised together with the list, so the page does not fail for holding
             // more orders than its own total.
             s.expandedLevel->totalOrderCount = 4;
         }, IE::invalidResponse},
        {"level count differs from the page total", &expanded, [](L4VisibleOrdersSnapshot& s) {
             // The first bid level is the expanded one at 100, whose page reports a total of 2.
             s.book.levels[0][0].n = 5;
         }, IE::invalidResponse},
        {"unasked expanded page", &depth, [&](L4VisibleOrdersSnapshot& s) {
             // The page is genuine and comes from the same book; it is refused because the depth
             // request names no expanded level.
             s.expandedLevel = reducer.orderPage(Side::bid, Decimal(100), std::nullopt, 3);
         }, IE::invalidResponse},
    };
    for (const Row& row : rows) {
        // A new snapshot is taken for each row, so changes do not pile up from one row to the
        // next.
        L4VisibleOrdersSnapshot snapshot = answer(*row.request);
        row.change(snapshot);
        EXPECT_EQ(inspectionErrorOf([&] { snapshot.validate(*row.request); }), row.expected) << row.name;
    }
    // A crossed book fails with the depth check's own error, not as a mismatched answer.
    L4VisibleOrdersSnapshot crossed = answer(depth);
    // An ask of 99.5 lies below the best bid of 100.
    crossed.book.levels[1][0].px = "99.5";
    try {
        crossed.validate(depth);
        // Reached only when validate returns normally; without this line a missing check would let
        // the test pass.
        ADD_FAILURE() << "a crossed book passed";
    } catch (const APIError& error) {
        EXPECT_EQ(error.text(), "Crossed or invalid order book");
    }
}

TEST(L4OrderQueriesTests, DisplayModesAndLevelsCompareByValue) {
    EXPECT_EQ(parseL4BookDisplayMode("orders"), L4BookDisplayMode::orders);
    EXPECT_EQ(rawValue(L4BookDisplayMode::depth), "depth");
    // Parsing is case-sensitive, and an unknown text gives an empty result instead of an
    // exception.
    EXPECT_FALSE(parseL4BookDisplayMode("Depth").has_value());
    // The inner parentheses are needed: the preprocessor would otherwise split the macro arguments
    // at the comma inside the braces.
    EXPECT_EQ((L4DisplayedLevel{Side::bid, dec("100.0")}), (L4DisplayedLevel{Side::bid, Decimal(100)}));
    EXPECT_NE((L4DisplayedLevel{Side::bid, Decimal(100)}), (L4DisplayedLevel{Side::ask, Decimal(100)}));
}

} // namespace

// The market data service's state rules: announcements of published fields, the book rule, the
// pending-book rule, applying a catalog, and the book gate that every book passes.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/MarketDataServiceFixture.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Access = MarketDataServiceTestAccess;

using test::kProviderDomains;

using test::providerProfileOn;

// Puts the service into a known state through the test access or its own calls, then reads the
// published fields and counts their announcements. The state tests cover what a write changes and
// announces, the gate tests which books are let in. A book that passes the gate waits as the
// pending book until flushFrame publishes it, so the gate tests mostly look at the pending book
// and the received count. Contexts take a similar path: they are changed in the context book,
// marked dirty and published by the next flush.
MarketDataSourceDescriptor providerSource(const MarketDataProfile& profile) {
    return {MarketDataSourceID::providerL4, profile.configuration.environment(), profile.id};
}

// The other two fields are fixed, so contexts made here differ in nothing but their mark.
AssetContext contextWithMark(std::string mark) {
    AssetContext context;
    context.markPx = std::move(mark);
    context.prevDayPx = "1";
    context.dayNtlVlm = "1";
    return context;
}

// MARK: Book rule

TEST(MarketDataServiceStateTests, AnEqualBookWriteAnnouncesOnlyTheRevisionAndTheRows) {
    MarketDataServiceFixture f;
    const OrderBook book = bookOf("BTC", 5);
    Access::writeBook(f.s(), book);
    EXPECT_EQ(Access::bookAnnouncements(f.s()), 1U);
    EXPECT_EQ(f.s().bookGate().bookRevision(), 1U);
    ASSERT_TRUE(f.s().bookGate().bookDepth());
    // Book, revision and rows are announced separately, yet they share one waiting signal. It is
    // flushed here so that the count after the second write starts from zero.
    EXPECT_EQ(f.frames.pendingCount(), 1U);
    f.frames.flush();

    Access::writeBook(f.s(), book);
    // The book's own count stays at 1 because its value did not change, while the revision moves
    // with every write in this test. A reader that must notice an equal book therefore has to
    // follow the revision, not the book.
    EXPECT_EQ(Access::bookAnnouncements(f.s()), 1U);
    EXPECT_EQ(f.s().bookGate().bookRevision(), 2U);
    EXPECT_EQ(Access::revisionAnnouncements(f.s()), 2U);
    EXPECT_EQ(Access::depthAnnouncements(f.s()), 2U);
    EXPECT_EQ(f.frames.pendingCount(), 1U);  // one signal for the whole write

    // Clearing the book is a write too: it takes the rows away and still moves the revision on,
    // from 2 to 3.
    Access::writeBook(f.s(), std::nullopt);
    EXPECT_FALSE(f.s().bookGate().bookDepth());
    EXPECT_EQ(f.s().bookGate().bookRevision(), 3U);
}

TEST(MarketDataServiceStateTests, ABookLikeThePendingOneTakesItsRowsUnrecomputed) {
    MarketDataServiceFixture f;
    const OrderBook pending = bookOf("BTC", 2);
    // Rows of another book stand for "prepared elsewhere": the rule must not build its own.
    const DepthPresentation prepared(bookOf("BTC", 2, 7), 20, false, true);
    Access::setPending(f.s(), pending, prepared, std::nullopt);
    OrderBook later = pending;
    // The time differs from the pending book's and the rows are still taken over, so the match
    // does not depend on the time.
    later.time = 3;
    Access::writeBook(f.s(), later);
    EXPECT_EQ(f.s().bookGate().bookDepth(), prepared);

    // This book differs from the pending one in more than its time, so its rows must be built
    // afresh. The expected rows use the same settings as the prepared ones, which leaves the book
    // as the sole difference.
    OrderBook other = bookOf("BTC", 4, 2);
    Access::writeBook(f.s(), other);
    EXPECT_EQ(f.s().bookGate().bookDepth(), DepthPresentation(other, 20, false, true));
}

TEST(MarketDataServiceStateTests, ABookTheRowsRefuseIsShownWithoutRows) {
    MarketDataServiceFixture f;
    OrderBook crossed = bookOf("BTC", 1);
    // One price is changed so that the two sides cross. The book is still written as it stands,
    // and the empty rows are how a reader learns that they could not be built.
    crossed.levels[1][0].px = "90";
    Access::writeBook(f.s(), crossed);
    EXPECT_EQ(f.s().bookGate().book(), crossed);
    EXPECT_FALSE(f.s().bookGate().bookDepth());
}

TEST(MarketDataServiceStateTests, ClearingThePendingBookClearsItsRowsAndProvenance) {
    MarketDataServiceFixture f;
    BookStream stream(keyOf(f.btc), publicSource());
    // The stream supplies book, rows and provenance together, so all three are set before the
    // clearing.
    const PreparedMarketBook prepared = stream.next(bookOf("BTC", 1), 100);
    Access::setPending(f.s(), prepared.book, prepared.depth, prepared.provenance);
    Access::clearPending(f.s());
    EXPECT_FALSE(Access::pendingBook(f.s()));
    EXPECT_FALSE(Access::pendingDepth(f.s()));
    EXPECT_FALSE(Access::pendingProvenance(f.s()));
}

// MARK: Catalog

TEST(MarketDataServiceStateTests, ACatalogReplacesTheSelectionOnlyWhenItsMarketChanged) {
    MarketDataServiceFixture f;
    const Market eth = perpMarket("ETH", 1);
    f.selectBTC();
    // Selecting BTC may already have announced the selection, so the checks below compare with
    // this count instead of zero.
    const auto before = Access::selectedAnnouncements(f.s());

    // BTC is missing from this catalog. The selection is kept as it was rather than cleared or
    // moved to ETH.
    f.s().directory().applyCatalog({eth}, {}, 0, 100);
    EXPECT_EQ(f.s().directory().selected(), f.btc);
    EXPECT_EQ(Access::selectedAnnouncements(f.s()), before);

    f.s().directory().applyCatalog({f.btc, eth}, {}, 0, 100);
    EXPECT_EQ(Access::selectedAnnouncements(f.s()), before);

    // Same coin, other leverage: the selected market is now out of date, so it is replaced and
    // announced exactly once.
    const Market raised = perpMarket("BTC", 0, 40);
    f.s().directory().applyCatalog({raised, eth}, {}, 0, 100);
    EXPECT_EQ(f.s().directory().selected(), raised);
    EXPECT_EQ(Access::selectedAnnouncements(f.s()), before + 1);
    EXPECT_EQ(f.s().directory().markets().size(), 2U);
}

TEST(MarketDataServiceStateTests, MarksOfDroppedCoinsLeaveTheDisplay) {
    MarketDataServiceFixture f;
    f.s().directory().applyCatalog({f.btc, perpMarket("ETH", 1)},
                       {{"BTC", contextWithMark("100")}, {"ETH", contextWithMark("5")}}, 0, f.now());
    // The marks reach the display with the frame, so the flush is needed before they can be
    // counted.
    f.s().flushFrame(f.now());
    EXPECT_EQ(f.s().directory().displayMarks().size(), 2U);
    EXPECT_EQ(f.s().directory().contexts()->size(), 2U);

    // No flush follows this catalog: the dropped coin has to leave the display within the call
    // itself, not with the next frame.
    f.s().directory().applyCatalog({f.btc}, {{"BTC", contextWithMark("100")}}, 0, f.now());
    EXPECT_EQ(f.s().directory().displayMarks().size(), 1U);
    EXPECT_TRUE(f.s().directory().displayMarks().contains("BTC"));
}

TEST(MarketDataServiceStateTests, AReloadOfTheSameCatalogStillDropsTheMarksOfCoinsItLacks) {
    const Market eth = perpMarket("ETH", 1);
    struct Case {
        const char* name;
        // What happens after the catalog {BTC, ETH} or {BTC} was applied twice and published.
        std::vector<Market> first;
        bool streamETH;
    };
    const std::vector<Case> cases = {
        {"a smaller catalog after the same one twice", {perpMarket("BTC", 0), eth}, false},
        {"a coin streamed after the catalog was checked", {perpMarket("BTC", 0)}, true},
    };
    for (const Case& c : cases) {
        MarketDataServiceFixture f;
        AssetContextMap contexts{{"BTC", contextWithMark("100")}};
        // In the second case ETH is left out here, because it has to arrive by the stream and not
        // with the catalog.
        if (c.first.size() == 2) contexts.emplace("ETH", contextWithMark("5"));
        // The second round applies a catalog equal to the first. That repetition is the point:
        // having seen the same catalog before must not make the later, different check be skipped.
        for (int round = 0; round < 2; ++round) {
            f.s().directory().applyCatalog(c.first, contexts, f.s().directory().contextRevision(), f.now());
            f.s().flushFrame(f.now());
        }
        if (c.streamETH) {
            // ETH gets a context and a mark although the catalog never listed it, so comparing the
            // old and the new catalog would not reveal it.
            Access::contexts(f.s()).applyStream({{"ETH", contextWithMark("5")}}, f.now());
            Access::markContextsDirty(f.s());
            f.s().flushFrame(f.now());
        }
        // Both marks must be on display first, or the removal checked below would prove nothing.
        ASSERT_EQ(f.s().directory().displayMarks().size(), 2U) << c.name;

        f.s().directory().applyCatalog({f.btc}, {{"BTC", contextWithMark("100")}}, f.s().directory().contextRevision(), f.now());
        // The whole map is compared, so this covers both that ETH is gone and that BTC kept its
        // mark of 100.
        EXPECT_EQ(f.s().directory().displayMarks(), (MarketDirectory::MarkMap{{"BTC", 100.0}})) << c.name;
    }
}

TEST(MarketDataServiceStateTests, ThePublishedContextsFollowTheBookAndAReaderKeepsWhatItHeld) {
    MarketDataServiceFixture f;
    MarketContextBook& book = Access::contexts(f.s());
    // Marks the contexts dirty whether or not they changed, flushes, and returns how many
    // announcements that one flush made. The published contexts are compared with the book each
    // time, so a change that was announced but not fully carried over fails here as well.
    const auto publish = [&] {
        Access::markContextsDirty(f.s());
        const auto before = Access::contextsAnnouncements(f.s());
        f.s().flushFrame(f.now());
        EXPECT_EQ(*f.s().directory().contexts(), book.contexts());
        return Access::contextsAnnouncements(f.s()) - before;
    };
    AssetContextMap first;
    // The starting marks run from 10 to 49, so the 7 written to each coin below is a real change
    // for all forty.
    for (int i = 0; i < 40; ++i) first.emplace("C" + std::to_string(i), contextWithMark(std::to_string(10 + i)));
    book.mergeREST(first, 0, f.now());
    EXPECT_EQ(publish(), 1U);
    // The dirty mark alone is not enough for an announcement; the published contexts must really
    // differ.
    EXPECT_EQ(publish(), 0U) << "nothing changed";

    // Every coin changed alone, wherever it stands in the map.
    for (const auto& [coin, context] : first) {
        book.applyStream({{coin, contextWithMark("7")}}, f.now());
        EXPECT_EQ(publish(), 1U) << coin;
    }
    // A reader keeps the contexts it holds while the next ones are published.
    const SharedValue<AssetContextMap> held = f.s().directory().contexts();
    book.applyStream({{"C3", contextWithMark("8")}}, f.now());
    EXPECT_EQ(publish(), 1U);
    EXPECT_EQ(held->at("C3").markPx, "7");
    // A coin the book gains, and a mid alone.
    book.mergeREST({{"NEW", contextWithMark("1")}}, book.revision(), f.now());
    EXPECT_EQ(publish(), 1U);
    // Only a mid is delivered for C5. That C5 can be found at all also shows that the merge of NEW
    // before it added a coin without dropping the others.
    book.applyMids({{"C5", "6.5"}});
    EXPECT_EQ(publish(), 1U);
    EXPECT_EQ(f.s().directory().contexts()->at("C5").midPx, "6.5");
}

TEST(MarketDataServiceStateTests, MarksThatMoveWhileManyCoinsArriveReachBothMarkMaps) {
    MarketDataServiceFixture f;
    MarketContextBook& book = Access::contexts(f.s());
    AssetContextMap contexts;
    // The first frame holds C0 to C7 with marks 10 to 17.
    for (int i = 0; i < 8; ++i) contexts.emplace("C" + std::to_string(i), contextWithMark(std::to_string(10 + i)));
    book.mergeREST(contexts, 0, f.now());
    Access::markContextsDirty(f.s());
    f.s().flushFrame(f.now());
    // The held coins' marks move in the frame that adds enough coins to regrow both maps.
    for (int i = 0; i < 300; ++i) contexts.insert_or_assign("C" + std::to_string(i), contextWithMark(std::to_string(20 + i)));
    book.mergeREST(contexts, book.revision(), f.now());
    Access::markContextsDirty(f.s());
    f.s().flushFrame(f.now());
    MarketDirectory::MarkMap expected;
    // Written out independently of the service: C0 is 20 and C299 is 319.
    for (int i = 0; i < 300; ++i) expected.emplace("C" + std::to_string(i), 20.0 + i);
    EXPECT_EQ(f.s().directory().freshMarks(), expected);
    EXPECT_EQ(f.s().directory().displayMarks(), expected);
}

// MARK: Book gate

TEST(MarketDataServiceGateTests, PreparedBooksOfAnotherStreamAreRefusedUntouched) {
    const MarketDataProfile profile = providerProfileOn(NetworkEnvironment::mainnet);
    // A row names the stream a book comes from and the profile that is set in the service. The
    // book delivered is the same BTC book in every row, even for the other coin, so the refusal
    // has to rest on the stream's description and not on the book's content.
    struct Row {
        const char* name;
        MarketKey market;
        MarketDataSourceDescriptor source;
        BookGrouping grouping;
        std::optional<MarketDataProfile> selectedProfile;
    };
    const Market btc = perpMarket("BTC", 0);
    const Row rows[] = {
        {"other coin", MarketKey(NetworkEnvironment::mainnet, MarketKey::Family::perp, "", 1, "ETH"), publicSource(),
         BookGrouping::full, std::nullopt},
        {"other network", keyOf(btc, NetworkEnvironment::testnet), publicSource(NetworkEnvironment::testnet),
         BookGrouping::full, std::nullopt},
        {"other grouping", keyOf(btc), publicSource(), BookGrouping::fiveByTwo, std::nullopt},
        {"provider without a profile", keyOf(btc), providerSource(profile), BookGrouping::full, std::nullopt},
        {"another profile", keyOf(btc), providerSource(providerProfileOn(NetworkEnvironment::mainnet)), BookGrouping::full,
         profile},
        {"public book while a profile is set", keyOf(btc), publicSource(), BookGrouping::full, profile},
        {"another asset id", MarketKey(NetworkEnvironment::mainnet, MarketKey::Family::perp, "", 9, "BTC"),
         publicSource(), BookGrouping::full, std::nullopt},
    };
    for (const Row& row : rows) {
        // A fresh service for each row keeps a pending book or a received count from carrying over
        // into the next.
        MarketDataServiceFixture f;
        f.selectBTC();
        // This sets the expected source along with the profile, so the gate compares against a
        // consistent pair.
        Access::setProfile(f.s(), row.selectedProfile);
        BookStream stream(row.market, row.source, row.grouping);
        EXPECT_FALSE(f.s().bufferPreparedBook(stream.next(bookOf("BTC", 1), 100), "BTC")) << row.name;
        EXPECT_FALSE(Access::pendingBook(f.s())) << row.name;
        // A refused book leaves no trace in the metrics either: it does not count as received.
        EXPECT_EQ(f.s().bookGate().bookMetrics().received, 0) << row.name;
    }
}

TEST(MarketDataServiceGateTests, AQualityThatContradictsItsBookIsAnInvalidEnvelope) {
    MarketDataServiceFixture f;
    f.selectBTC();
    BookStream stream(keyOf(f.btc), publicSource());
    const PreparedMarketBook first = stream.next(bookOf("BTC", 1), 100);
    // Taken from the same stream, so its quality fits the market and source of the first book but
    // carries a later stamp.
    const PreparedMarketBook second = stream.next(bookOf("BTC", 2), 101);

    PreparedMarketBook noSubscription = first;
    // A quality that was never begun names no subscription to compare with the book.
    noSubscription.quality = MarketDataQuality(MarketDataQuality::kEnginePolicy);
    PreparedMarketBook otherStamp = first;
    otherStamp.quality = second.quality;
    PreparedMarketBook syncing = first;
    syncing.quality = MarketDataQuality(MarketDataQuality::kEnginePolicy);
    // Market, grouping, source and connection all fit the first book, so this case does not fail
    // for the reasons of the other two. It is left in the syncing state, which does not go with a
    // delivered book.
    syncing.quality.begin(MarketDataSubscription{keyOf(f.btc), BookGrouping::full, publicSource()},
                          first.provenance.stamp.connectionID());
    syncing.quality.markSyncing();

    for (const PreparedMarketBook* prepared : {&noSubscription, &otherStamp, &syncing}) {
        try {
            // A contradiction inside the envelope is thrown, whereas a sound book of another
            // stream is refused by returning false. Callers have to handle both.
            f.s().bufferPreparedBook(*prepared, "BTC");
            ADD_FAILURE() << "accepted";
        } catch (const MarketDataContractError& error) {
            EXPECT_EQ(error.errorCase(), MarketDataContractError::Case::invalidEnvelope);
        }
        // Checked inside the loop because the three share one service: a book left pending by one
        // would otherwise blur the next result.
        EXPECT_FALSE(Access::pendingBook(f.s()));
    }
}

TEST(MarketDataServiceGateTests, OnlyAnAcceptedProviderBookClearsTheProviderIssue) {
    const MarketDataProfile profile = providerProfileOn(NetworkEnvironment::mainnet);
    {
        MarketDataServiceFixture f;
        f.selectBTC();
        Access::setProfile(f.s(), profile);
        Access::setIssue(f.s(), L4ConnectionIssue(L4ConnectionIssue::Case::snapshotTimedOut));
        BookStream stream(keyOf(f.btc), providerSource(profile));
        EXPECT_TRUE(f.s().bufferPreparedBook(stream.next(bookOf("BTC", 1), 100), "BTC"));
        // The issue, the quality and the connection state change as soon as the book is buffered;
        // no frame has been flushed here.
        EXPECT_FALSE(f.s().bookGate().l4ConnectionIssue());
        EXPECT_EQ(f.s().bookGate().bookQuality(), stream.quality);
        EXPECT_EQ(f.s().status().connection(), ConnectionState::live);
    }
    {
        MarketDataServiceFixture f;
        f.selectBTC();
        Access::setIssue(f.s(), L4ConnectionIssue(L4ConnectionIssue::Case::snapshotTimedOut));
        BookStream stream(keyOf(f.btc), publicSource());
        // The public book is accepted too, but it says nothing about the provider, so the issue
        // must remain.
        EXPECT_TRUE(f.s().bufferPreparedBook(stream.next(bookOf("BTC", 1), 100), "BTC"));
        EXPECT_TRUE(f.s().bookGate().l4ConnectionIssue());
    }
}

TEST(MarketDataServiceGateTests, BookTimesOnlyMoveForwardWithinAConnection) {
    MarketDataServiceFixture f;
    f.selectBTC();
    // The id is kept so that a second stream can present itself as the same connection further
    // down.
    const boost::uuids::uuid connection = randomUUID();
    BookStream stream(keyOf(f.btc), publicSource(), BookGrouping::full, connection);
    EXPECT_TRUE(f.s().bufferPreparedBook(stream.next(bookOf("BTC", 10), 100), "BTC"));
    // The content differs while the time stays at 10. Equal times must pass, or a changed book
    // with the same time would be lost.
    EXPECT_TRUE(f.s().bufferPreparedBook(stream.next(bookOf("BTC", 10, 2), 100.1), "BTC"));  // equal time

    // The same connection again, told by a record that started over: an older time is dropped.
    BookStream replay(keyOf(f.btc), publicSource(), BookGrouping::full, connection);
    EXPECT_FALSE(f.s().bufferPreparedBook(replay.next(bookOf("BTC", 9), 100.2), "BTC"));
    // A new connection starts without a floor.
    BookStream reconnected(keyOf(f.btc), publicSource());
    // Time 8 is below the 10 already accepted, yet it passes: the floor belongs to the connection,
    // and a reconnected venue may start with an older book.
    EXPECT_TRUE(f.s().bufferPreparedBook(reconnected.next(bookOf("BTC", 8), 100.3), "BTC"));

    // Books without provenance: an equal time passes, an older one is dropped.
    MarketDataServiceFixture g;
    g.selectBTC();
    EXPECT_TRUE(Access::bufferStreamBook(g.s(), bookOf("BTC", 20), 100));
    EXPECT_TRUE(Access::bufferStreamBook(g.s(), bookOf("BTC", 20, 2), 100));
    EXPECT_FALSE(Access::bufferStreamBook(g.s(), bookOf("BTC", 19), 100));
    // Two of the three books were accepted; the one dropped for its time 19 is not counted.
    EXPECT_EQ(g.s().bookGate().bookMetrics().received, 2);
}

TEST(MarketDataServiceGateTests, SnapshotsOnlyFillInBeforeTheStreamAndNeverRepeatATime) {
    MarketDataServiceFixture f;
    f.selectBTC();
    EXPECT_TRUE(Access::bufferSnapshot(f.s(), bookOf("BTC", 5), 100));
    EXPECT_FALSE(Access::bufferSnapshot(f.s(), bookOf("BTC", 5, 2), 100));  // the pending book's time
    // The flush turns the pending book into the published one, so the next line tests the same
    // time against the other of the two places.
    f.s().flushFrame(100);
    ASSERT_TRUE(f.s().bookGate().book());
    EXPECT_FALSE(Access::bufferSnapshot(f.s(), bookOf("BTC", 5, 2), 100.1));  // the published book's time
    // Time 6 is newer than the published 5, and no stream book has arrived, so a further snapshot
    // may still fill in.
    EXPECT_TRUE(Access::bufferSnapshot(f.s(), bookOf("BTC", 6), 100.1));
    EXPECT_EQ(f.s().status().connection(), ConnectionState::offline);  // a snapshot says nothing of the stream

    EXPECT_TRUE(Access::bufferStreamBook(f.s(), bookOf("BTC", 7), 100.2));
    // Time 50 is far newer than the stream's 7 and is refused all the same: once the stream has
    // delivered, snapshots are out whatever their time.
    EXPECT_FALSE(Access::bufferSnapshot(f.s(), bookOf("BTC", 50), 100.3));
}

TEST(MarketDataServiceGateTests, AnUnsoundReceiptTimeIsRefusedBeforeAnythingChanges) {
    // The three need different checks: NaN makes any ordering comparison false, so testing for a
    // negative value would miss it, and infinity is not negative either, while -1 is finite.
    for (const double now : {std::numeric_limits<double>::quiet_NaN(), -1.0, std::numeric_limits<double>::infinity()}) {
        MarketDataServiceFixture f;
        f.selectBTC();
        try {
            Access::bufferStreamBook(f.s(), bookOf("BTC", 1), now);
            ADD_FAILURE() << now;
        } catch (const APIError& error) {
            // The wording is compared character by character, so changing the message means
            // changing this line.
            EXPECT_STREQ(error.what(), "Invalid order book receipt clock");
        }
        EXPECT_FALSE(Access::pendingBook(f.s()));
    }
}

TEST(MarketDataServiceGateTests, BooksOfAnotherCoinThanTheSelectedOneAreDropped) {
    MarketDataServiceFixture f;
    f.selectBTC();
    // The book's own coin is checked against the selection, here ETH against BTC, even for books
    // that come without provenance.
    EXPECT_FALSE(Access::bufferStreamBook(f.s(), bookOf("ETH", 1), 100));
}

TEST(MarketDataServiceStateTests, TheOtherNetworksProfileIsAnInvalidSubscription) {
    MarketDataServiceFixture f;
    // No profile is always a valid choice, whatever the network. The service of this fixture runs
    // on mainnet, which is why the testnet profile below is the one refused.
    EXPECT_NO_THROW(f.s().validateL4Profile(std::nullopt));
    EXPECT_NO_THROW(f.s().validateL4Profile(providerProfileOn(NetworkEnvironment::mainnet)));
    try {
        f.s().validateL4Profile(providerProfileOn(NetworkEnvironment::testnet));
        ADD_FAILURE() << "passed";
    } catch (const MarketDataContractError& error) {
        EXPECT_EQ(error.errorCase(), MarketDataContractError::Case::invalidSubscription);
    }
}

} // namespace

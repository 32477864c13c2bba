// The book's caption (market, source, depth limit, feed state) and the check that the published book
// is the provider's individual-order book of the selected market.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "tests/app/MarketDataServiceFixture.h"

using namespace veltrane;
using namespace veltrane::test;

namespace {

using Access = MarketDataServiceTestAccess;

using test::kProviderDomains;

// A random id by default means two calls give two different profiles, even though network, host
// and domains are equal. A test that needs the same profile twice must keep the returned value.
MarketDataProfile profileOf(boost::uuids::uuid id = randomUUID()) {
    return MarketDataProfile{id, ProviderL4Configuration(NetworkEnvironment::mainnet, "node3.main.l4provider.test", kProviderDomains)};
}

Market named(Market market, std::string symbol) {
    market.symbol = std::move(symbol);
    return market;
}

MarketDataSourceDescriptor providerSource(const MarketDataProfile& profile) {
    return {MarketDataSourceID::providerL4, NetworkEnvironment::mainnet, profile.id};
}

// The given time becomes the stamp's exchange time, which the snapshot test compares with the
// book's own time. The other stamp values stay fixed or random because no case here depends on
// them.
MarketBookProvenance provenanceOf(const Market& market, MarketDataSourceDescriptor source, std::int64_t time) {
    return MarketBookProvenance{keyOf(market), source, MarketDataStamp(time, 100, randomUUID(), 1), BookGrouping::full,
                                true};
}

const std::string kIssue = L4ConnectionIssue(L4ConnectionIssue::Case::authenticationFailed).detail();

// No book is written in these cases. The source part of the caption must therefore come from the
// provenance alone, and the two L4 sources carry no depth limit because they get no levels text.
TEST(MarketDataServiceCaptionTests, EachSourceIsNamedWithItsDepthLimit) {
    const MarketDataProfile profile = profileOf();
    const struct {
        MarketDataSourceDescriptor source;
        std::string caption;
    } cases[] = {
        {publicSource(), "BTC · Public L2 · Up to 20 levels per side · " + kIssue},
        {{MarketDataSourceID::publicFastL2, NetworkEnvironment::mainnet, std::nullopt},
         "BTC · Fast L2 · Up to 5 levels per side · " + kIssue},
        {{MarketDataSourceID::webIncrementalL2, NetworkEnvironment::mainnet, std::nullopt},
         "BTC · Incremental L2 · Up to 20 levels per side · " + kIssue},
        {{MarketDataSourceID::nodeL4, NetworkEnvironment::mainnet, std::nullopt}, "BTC · Node L4 · " + kIssue},
        {providerSource(profile), "BTC · QuickNode L4 · " + kIssue},
    };
    for (const auto& c : cases) {
        // A new fixture for each row keeps the issue and provenance of one source from reaching
        // the next.
        MarketDataServiceFixture f;
        const Market btc = named(f.btc, "BTC");
        Access::select(f.s(), btc);
        // The provider's problem replaces the feed state.
        Access::setIssue(f.s(), L4ConnectionIssue(L4ConnectionIssue::Case::authenticationFailed));
        Access::setProvenance(f.s(), provenanceOf(btc, c.source, 1));
        EXPECT_EQ(f.s().bookGate().bookQualityCaption(), c.caption);
    }
}

TEST(MarketDataServiceCaptionTests, WithoutASourceOnlyTheMarketAndTheState) {
    MarketDataServiceFixture f;
    // Nothing selected and no book: the caption starts with the separator.
    EXPECT_EQ(f.s().bookGate().bookQualityCaption(), " · Offline");
    // With nothing selected, the coin of the book names the market. Once BTC is selected its
    // symbol takes precedence, although the ETH book is still in place.
    Access::writeBook(f.s(), bookOf("ETH", 5));
    EXPECT_EQ(f.s().bookGate().bookQualityCaption(), "ETH · Offline");
    Access::select(f.s(), named(f.btc, "BTC"));
    EXPECT_EQ(f.s().bookGate().bookQualityCaption(), "BTC · Offline");
}

TEST(MarketDataServiceCaptionTests, TheSubscribedSourceIsNamedBeforeTheFirstBook) {
    MarketDataServiceFixture f;
    const Market btc = named(f.btc, "BTC");
    Access::select(f.s(), btc);
    Access::setConnection(f.s(), ConnectionState::connecting);
    MarketDataQuality quality(MarketDataQuality::kEnginePolicy);
    // The quality tracker knows the source from the subscription it began with. There is no
    // provenance yet, so this is what lets the caption name Public L2 while still connecting.
    quality.begin(MarketDataSubscription{keyOf(btc), BookGrouping::full, publicSource()}, randomUUID());
    Access::setQuality(f.s(), quality);
    const std::string caption = f.s().bookGate().bookQualityCaption();
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // The state text after the last separator is left open.
    EXPECT_EQ(caption.rfind("BTC · Public L2 · Up to 20 levels per side · ", 0), 0U) << caption;
}

TEST(MarketDataServiceCaptionTests, ALiveBookReadsLive) {
    MarketDataServiceFixture f;
    const Market btc = named(f.btc, "BTC");
    Access::select(f.s(), btc);
    Access::setConnection(f.s(), ConnectionState::live);
    BookStream stream(keyOf(btc), publicSource());
    // A buffered book is not visible until a frame publishes it, so the caption is read after the
    // flush. Both steps use the same clock reading, which leaves the book no age.
    ASSERT_TRUE(f.s().bufferPreparedBook(stream.next(bookOf("BTC", 7), f.now()), "BTC"));
    f.s().flushFrame(f.now());
    EXPECT_EQ(f.s().bookGate().bookQualityCaption(), "BTC · Public L2 · Up to 20 levels per side · Live");
}

// Each row but the first breaks one condition, so a false result points to that condition. The
// first row meets them all and shows that the setup itself can yield a snapshot.
TEST(MarketDataServiceCaptionTests, TheL4SnapshotIsThePublishedBookOfTheActiveProfileAndMarket) {
    const MarketDataProfile profile = profileOf();
    enum class Change { none, otherProfile, publicSource, otherTime, otherCoin, unbuildableMarket, noProfile };
    const struct {
        Change change;
        bool shown;
    } cases[] = {
        {Change::none, true},          {Change::otherProfile, false}, {Change::publicSource, false},
        {Change::otherTime, false},    {Change::otherCoin, false},    {Change::unbuildableMarket, false},
        {Change::noProfile, false},
    };
    for (const auto& c : cases) {
        MarketDataServiceFixture f;
        Market btc = f.btc;
        if (c.change == Change::unbuildableMarket) btc.assetID = -1;
        Access::select(f.s(), btc);
        if (c.change != Change::noProfile) Access::setProfile(f.s(), profile);
        MarketDataSourceDescriptor source = providerSource(profile);
        // The new profile differs from the active one in its id alone, so the match must be made
        // on the id and not on the configuration.
        if (c.change == Change::otherProfile) source = providerSource(profileOf());
        if (c.change == Change::publicSource) source = publicSource();
        const OrderBook book = bookOf(c.change == Change::otherCoin ? "ETH" : "BTC", 42);
        Access::writeBook(f.s(), book);
        // The key comes from the untouched fixture market, so in the unbuildable case just the
        // selected market is bad. With a book time of 42, a stamp of 43 marks the provenance as
        // belonging to another book.
        Access::setProvenance(f.s(), provenanceOf(f.btc, source, c.change == Change::otherTime ? 43 : 42));
        const auto snapshot = f.s().bookGate().l4DisplaySnapshot();
        EXPECT_EQ(snapshot.has_value(), c.shown) << static_cast<int>(c.change);
        if (snapshot) {
            EXPECT_EQ(snapshot->book, book);
            EXPECT_EQ(snapshot->stamp.exchangeMilliseconds(), 42);
        }
    }
}

} // namespace

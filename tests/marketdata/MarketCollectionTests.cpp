/*
 * Checks how saved market references and coin lists are turned into markets of a catalog. Small
 * builders make markets, positions and orders, and tables of named cases run them through
 * MarketReference::resolve, orderedFavoriteCoins and MarketCollection::markets. Results are
 * compared as lists of coins, so order and repeats count as much as membership. A coin found twice
 * in the catalog is ambiguous throughout and gives neither a resolved reference nor a row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VeltraneCore/marketdata/MarketCollection.h"
#include "VeltraneCore/marketdata/MarketReference.h"
#include "VeltraneCore/marketdata/SidebarScope.h"

namespace veltrane {
namespace {

// The coin serves as the symbol too. It is copied into coin first and moved into symbol last; the
// other way round, coin would be filled from a moved-from string.
Market perp(std::string coin, std::int64_t assetID) {
    Market market;
    market.coin = coin;
    market.symbol = std::move(coin);
    market.assetID = assetID;
    market.kind = Market::Kind::perp;
    return market;
}

// Unlike a perp, a spot market's symbol differs from its coin, and it has token indexes. That lets
// tests tell sorting by title from sorting by coin.
Market spot(std::string coin, std::string symbol, std::int64_t assetID, std::int64_t base, std::int64_t quote) {
    Market market;
    market.coin = std::move(coin);
    market.symbol = std::move(symbol);
    market.assetID = assetID;
    market.kind = Market::Kind::spot;
    market.baseTokenIndex = base;
    market.quoteTokenIndex = quote;
    return market;
}

// No result and an empty result both give an empty list, so a test that cares about the difference
// has to check has_value() as well.
std::vector<std::string> coinsOf(const std::optional<std::vector<Market>>& markets) {
    std::vector<std::string> coins;
    if (markets) {
        for (const Market& market : *markets) coins.push_back(market.coin);
    }
    return coins;
}

// DUP is there twice under different asset numbers, so its coin alone doesn't say which market is
// meant.
const std::vector<Market> kCatalog = {perp("BTC", 0), perp("ETH", 1), perp("SOL", 5),
                                      spot("@107", "PURR", 10107, 107, 0), perp("DUP", 7), perp("DUP", 8)};

// Takes the first market with that coin, so DUP refers to asset 7. For a coin outside the catalog
// it builds a complete version 1 reference by hand, so that resolving it fails for the unknown
// coin and not for a missing field.
MarketReference ref(const std::string& coin) {
    for (const Market& market : kCatalog) {
        if (market.coin == coin) return MarketReference::of(market, NetworkEnvironment::mainnet);
    }
    return MarketReference{1, NetworkEnvironment::mainnet, coin, 99, Market::Kind::perp, {}, {}};
}

TEST(MarketReference, ResolvesAllOrNothingInReferenceOrderWithoutRepeats) {
    const auto mainnet = NetworkEnvironment::mainnet;
    // Each of these starts from a reference that resolves and changes one field, so a rejection
    // can come from that field alone. For example, movedETH asks for asset 2 where the catalog has
    // ETH as 1.
    MarketReference testnetBTC = ref("BTC");
    testnetBTC.environment = NetworkEnvironment::testnet;
    MarketReference futureBTC = ref("BTC");
    futureBTC.version = 2;
    MarketReference movedETH = ref("ETH");
    movedETH.assetID = 2;
    MarketReference spotWithoutIndex = ref("@107");
    spotWithoutIndex.baseTokenIndex.reset();
    MarketReference spotAsPerp = ref("@107");
    spotAsPerp.kind = Market::Kind::perp;

    struct Case {
        const char* name;
        std::vector<MarketReference> references;
        std::vector<std::string> coins;  // empty: no result
    };
    const std::vector<Case> cases = {
        {"one market", {ref("BTC")}, {"BTC"}},
        {"repeat kept once", {ref("BTC"), ref("ETH"), ref("BTC")}, {"BTC", "ETH"}},
        {"spot with token indexes", {ref("@107")}, {"@107"}},
        {"unknown coin rejects the whole list", {ref("BTC"), ref("XYZ")}, {}},
        {"ambiguous coin", {ref("DUP")}, {}},
        {"other network", {testnetBTC}, {}},
        {"future version", {futureBTC}, {}},
        {"changed asset number", {movedETH}, {}},
        {"absent index against a present one", {spotWithoutIndex}, {}},
        {"changed kind", {spotAsPerp}, {}},
        {"empty list", {}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto resolved = MarketReference::resolve(test.references, kCatalog, mainnet);
        // Covers the empty list too: it must give no result at all, not an empty list of markets.
        EXPECT_EQ(resolved.has_value(), !test.coins.empty());
        EXPECT_EQ(coinsOf(resolved), test.coins);
    }
}

TEST(MarketReference, MatchesOnlyItsOwnMarketOnItsOwnNetwork) {
    const MarketReference btc = ref("BTC");
    EXPECT_TRUE(btc.matches(kCatalog[0], NetworkEnvironment::mainnet));
    EXPECT_FALSE(btc.matches(kCatalog[0], NetworkEnvironment::testnet));
    EXPECT_FALSE(btc.matches(kCatalog[1], NetworkEnvironment::mainnet));
    EXPECT_EQ(btc, MarketReference::of(kCatalog[0], NetworkEnvironment::mainnet));
}

TEST(SidebarScope, RawValuesAndVisibleScopes) {
    // Every scope must survive the way to text and back. The checks below show that parsing is
    // exact: "favorites" in lower case is not accepted. Recent has a raw value although it isn't a
    // visible scope.
    for (SidebarScope scope : kAllSidebarScopes) EXPECT_EQ(parseSidebarScope(rawValue(scope)), scope);
    EXPECT_EQ(rawValue(SidebarScope::favorites), "Favorites");
    EXPECT_EQ(rawValue(SidebarScope::recent), "Recent");
    EXPECT_FALSE(parseSidebarScope("favorites"));
    EXPECT_FALSE(parseSidebarScope(""));
    EXPECT_FALSE(parseSidebarScope("Watchlist"));
    EXPECT_TRUE(isVisible(SidebarScope::favorites));
    EXPECT_TRUE(isVisible(SidebarScope::markets));
    EXPECT_FALSE(isVisible(SidebarScope::positions));
    EXPECT_FALSE(isVisible(SidebarScope::orders));
    EXPECT_FALSE(isVisible(SidebarScope::recent));
}

TEST(MarketCollection, NormalizedDropsEmptyTextsAndRepeats) {
    const std::vector<std::string> coins = {"ETH", "", "eth", "ETH", "SOL", "", "SOL"};
    // The first occurrence sets the place, and case matters: ETH stays first, eth is kept as a
    // different coin, and the later ETH and SOL are dropped with the empty texts.
    EXPECT_EQ(MarketCollection::normalized(coins), (std::vector<std::string>{"ETH", "eth", "SOL"}));
    EXPECT_TRUE(MarketCollection::normalized({}).empty());
}

TEST(MarketCollection, FavouriteOrderPlacedFirstThenByTitleThenMissingByText) {
    const std::vector<Market> catalog = {perp("SOL", 5), perp("BTC", 0), perp("ETH", 1),
                                         spot("@1", "ZETA", 10001, 1, 0)};
    // Placed favourites come first, then unplaced ones in the catalog by title, then those the
    // catalog lacks. So "@1" follows SOL because its title is ZETA, though "@1" itself sorts
    // before "SOL", and AAA comes after ETH. DOGE in the order adds nothing, as it is no
    // favourite.
    struct Case {
        const char* name;
        std::set<std::string> favorites;
        std::vector<std::string> order;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"user order kept", {"BTC", "ETH", "SOL"}, {"SOL", "BTC", "ETH"}, {"SOL", "BTC", "ETH"}},
        {"unplaced ones after the placed", {"BTC", "ETH", "SOL"}, {"ETH"}, {"ETH", "BTC", "SOL"}},
        {"by title, not by coin", {"@1", "SOL"}, {}, {"SOL", "@1"}},
        {"missing from the catalog last, in text order", {"ZZZ", "AAA", "ETH"}, {}, {"ETH", "AAA", "ZZZ"}},
        {"dirty order equals the clean one", {"BTC", "ETH"}, {"ETH", "", "ETH", "DOGE", "BTC"}, {"ETH", "BTC"}},
        {"no favourites", {}, {"BTC"}, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(MarketCollection::orderedFavoriteCoins(test.favorites, test.order, catalog), test.expected);
    }
}

// The size stays text, so a test can pass "0.0" or something that is no number.
Position positionIn(std::string coin, std::string size) {
    Position position;
    position.coin = std::move(coin);
    position.szi = std::move(size);
    return position;
}

OpenOrder orderIn(std::string coin) {
    OpenOrder order;
    order.coin = std::move(coin);
    return order;
}

// Takes a plain list directly; with just the overload above, the call would first copy the list
// into an optional.
std::vector<std::string> coinsOf(const std::vector<Market>& markets) {
    std::vector<std::string> coins;
    for (const Market& market : markets) coins.push_back(market.coin);
    return coins;
}

TEST(MarketCollection, MarketsOfEachScope) {
    // "aave" sorts after every upper-case title; "DUP" is listed twice, so never; "@107" is spot PURR.
    const std::vector<Market> catalog = {perp("SOL", 5), perp("BTC", 0), perp("aave", 9), perp("ETH", 1),
                                         spot("@107", "PURR", 10107, 107, 0), perp("DUP", 7), perp("DUP", 8)};
    // Both zero spellings drop their markets, while "abc" keeps SOL listed, so an unreadable size
    // doesn't hide a position. A negative size counts as open. That leaves SOL and aave, as @107
    // is spot and DUP is ambiguous.
    const std::vector<Position> positions = {positionIn("BTC", "0"), positionIn("ETH", "0.0"), positionIn("SOL", "abc"),
                                             positionIn("@107", "5"), positionIn("DUP", "1"), positionIn("aave", "-2")};
    // ETH has two orders but makes one row, and it comes before @107 although the order for @107
    // is first in this list.
    const std::vector<OpenOrder> orders = {orderIn("@107"), orderIn("ETH"), orderIn("DUP"), orderIn("ETH")};
    struct Case {
        const char* name;
        SidebarScope scope;
        std::set<std::string> favorites;
        std::vector<std::string> order;
        std::vector<std::string> recent;
        std::string query;
        std::vector<std::string> expected;
        // Last and false by default, so cases that use the full catalog can leave it out.
        bool emptyCatalog = false;
    };
    // The query "t" matches ETH and BTC in two scopes with different results: favourites keep the
    // user's order, ETH then BTC, while recent is ranked, BTC then ETH. A query of blanks and line
    // breaks counts as none. The recent list SOL, "", DUP, BTC, SOL, X then shrinks to SOL and
    // BTC, losing the empty text, the ambiguous coin, the repeat and the unknown one.
    const std::vector<Case> cases = {
        {"markets by title with case", SidebarScope::markets, {}, {}, {}, "", {"BTC", "ETH", "@107", "SOL", "aave"}},
        {"markets ranked by a query", SidebarScope::markets, {}, {}, {}, "so", {"SOL"}},
        {"favourites in the user's order", SidebarScope::favorites, {"BTC", "ETH", "SOL", "DUP"}, {"SOL", "BTC"}, {}, "",
         {"SOL", "BTC", "ETH"}},
        {"a filter keeps the favourite order", SidebarScope::favorites, {"BTC", "ETH", "SOL"}, {"SOL", "ETH", "BTC"}, {},
         "t", {"ETH", "BTC"}},
        {"a favourite missing from the catalog is unlisted", SidebarScope::favorites, {"BTC", "GONE"}, {"GONE", "BTC"},
         {}, "", {"BTC"}},
        {"a dirty order lists like the clean one", SidebarScope::favorites, {"BTC", "ETH"},
         {"ETH", "", "ETH", "XRP", "BTC"}, {}, "", {"ETH", "BTC"}},
        {"a coin listed twice is no favourite row", SidebarScope::favorites, {"DUP"}, {"DUP"}, {}, "", {}},
        {"positions: zero sizes unlisted, malformed listed, spot never", SidebarScope::positions, {}, {}, {}, "",
         {"SOL", "aave"}},
        {"orders: spot listed, each market once", SidebarScope::orders, {}, {}, {}, "", {"ETH", "@107"}},
        {"recent with a blank query in recent order", SidebarScope::recent, {}, {}, {"SOL", "", "DUP", "BTC", "SOL", "X"},
         " \n", {"SOL", "BTC"}},
        {"recent with a query ranked", SidebarScope::recent, {}, {}, {"SOL", "ETH", "BTC"}, "t", {"BTC", "ETH"}},
        {"empty catalog: markets", SidebarScope::markets, {}, {}, {}, "", {}, true},
        {"empty catalog: favourites", SidebarScope::favorites, {"BTC"}, {"BTC"}, {}, "", {}, true},
        {"empty catalog: recent", SidebarScope::recent, {}, {}, {"BTC"}, "", {}, true},
        {"empty catalog: positions", SidebarScope::positions, {}, {}, {}, "", {}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::vector<Market> none;
        // Positions and orders are the same in every case, so with the empty catalog an empty
        // result shows that rows come from the catalog alone.
        const auto listed = MarketCollection::markets(test.scope, test.emptyCatalog ? none : catalog, test.favorites,
                                                      test.recent, positions, orders, test.query, test.order);
        EXPECT_EQ(coinsOf(listed), test.expected);
    }
    // The favourite missing from the catalog still ends the favourite order.
    EXPECT_EQ(MarketCollection::orderedFavoriteCoins({"BTC", "GONE"}, std::vector<std::string>{"GONE", "BTC"}, catalog),
              (std::vector<std::string>{"GONE", "BTC"}));
    // With no order given, the coin found in the catalog goes before the missing one; in the check
    // above, the user's placing puts GONE first.
    EXPECT_EQ(MarketCollection::orderedFavoriteCoins({"BTC", "GONE"}, std::vector<std::string>{}, catalog),
              (std::vector<std::string>{"BTC", "GONE"}));
}

} // namespace
} // namespace veltrane

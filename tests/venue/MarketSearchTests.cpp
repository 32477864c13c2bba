#include <gtest/gtest.h>

#include "venue/MarketSearch.h"

namespace veltrane {
namespace {

Market perp(std::string coin, std::string symbol, std::int64_t id = 0) {
    return Market(coin, symbol, id, 2, 10, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                  std::nullopt, std::nullopt);
}

Market spot(std::string coin, std::string symbol) {
    return Market(coin, symbol, 10'001, 2, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt,
                  std::nullopt);
}

TEST(MarketSearch, ScoresFollowTheRules) {
    const Market btc = perp("BTC", "BTC");
    struct Case {
        std::string query;
        Market market;
        std::optional<std::int64_t> score;
    };
    for (const Case& c : std::vector<Case>{
             {"", btc, 0},
             {" \t", btc, 0},
             {"btc", btc, 1000},
             {"b t c", btc, 1000},
             {"BT", btc, 792},
             {"BT", spot("@5", "WBTC"), 591},
             {"xyz", perp("xyz:ABC", "ABC", 110'000), 493},
             {"BC", btc, 92},
             {"BTCUSDC", btc, std::nullopt},
             {"XBT", btc, std::nullopt},
             {"-usdc", btc, 592},
             {"ß", perp("SS", "SS"), 1000},            // full upper-casing: ß becomes SS
             {"e\xCC\x81", perp("\xC3\x89", "\xC3\x89"), 1000},  // é decomposed equals É composed
             {"\xE2\x80\x83" "btc\xC2\xA0", btc, 1000},  // em space and no-break space removed
         }) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(MarketSearch::score(c.query, c.market), c.score);
    }
}

TEST(MarketSearch, ResultsAreRankedThenOrderedByTitleAndCoin) {
    std::vector<Market> markets = {perp("ETH", "ETH"), perp("BTC", "BTC"), spot("@2", "BTC"), spot("@1", "BTC"),
                                   perp("abc:BTC", "BTC", 110'000), perp("SOL", "SOL"), perp("BTC", "BTC")};
    auto all = MarketSearch::results("", markets);
    ASSERT_EQ(all.size(), markets.size());
    std::vector<std::string> order;
    for (const auto& m : all) order.push_back(m.title() + "|" + m.coin);
    // Titles ascend (hyphen before slash), then coins; equal entries keep input order.
    EXPECT_EQ(order, (std::vector<std::string>{"BTC-USDC|BTC", "BTC-USDC|BTC", "BTC-USDC|abc:BTC", "BTC/USDC|@1",
                                               "BTC/USDC|@2", "ETH-USDC|ETH", "SOL-USDC|SOL"}));

    auto btc = MarketSearch::results("btc", markets);
    ASSERT_EQ(btc.size(), 5u);
    EXPECT_EQ(btc[0].coin, "BTC");
    EXPECT_EQ(btc[1].coin, "BTC");
    EXPECT_EQ(btc[4].coin, "@2");
    EXPECT_TRUE(MarketSearch::results("zzz", markets).empty());
}

} // namespace
} // namespace veltrane

#include <gtest/gtest.h>

#include "VeltraneCore/venue/MarketSearch.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {
namespace {

Market searchPerp(std::string coin, std::string symbol, std::int64_t id = 0) {
    return Market(coin, symbol, id, 2, 10, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                  std::nullopt, std::nullopt);
}

Market searchSpot(std::string coin, std::string symbol) {
    return Market(coin, symbol, 10'001, 2, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt,
                  std::nullopt);
}

TEST(MarketSearch, ScoresFollowTheRules) {
    const Market btc = searchPerp("BTC", "BTC");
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
             {"BT", searchSpot("@5", "WBTC"), 591},
             {"xyz", searchPerp("xyz:ABC", "ABC", 110'000), 493},
             {"BC", btc, 92},
             {"BTCUSDC", btc, std::nullopt},
             {"XBT", btc, std::nullopt},
             {"-usdc", btc, 592},
             {"ß", searchPerp("SS", "SS"), 1000},            // full upper-casing: ß becomes SS
             {"e\xCC\x81", searchPerp("\xC3\x89", "\xC3\x89"), 1000},  // é decomposed equals É composed
             {"\xE2\x80\x83" "btc\xC2\xA0", btc, 1000},  // em space and no-break space removed
             // Characters are user-perceived characters: Q with a combining dot (no composed form) is
             // one character, neither Q nor the dot.
             {"q\xCC\x87", searchPerp("Q\xCC\x87", "Q\xCC\x87"), 1000},
             {"q", searchPerp("Q\xCC\x87", "Q\xCC\x87"), std::nullopt},
             {"\xCC\x87", searchPerp("Q\xCC\x87", "Q\xCC\x87"), std::nullopt},
             {"\xF0\x9F\x87\xA9", searchPerp("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"),
              std::nullopt},  // one regional indicator of a flag
             {"\xC3\xB6", searchPerp("\xC3\x84\xC3\x96", "\xC3\x84\xC3\x96"), 593},  // ö inside ÄÖ-USDC
             {"\xC3\xA4" "c", searchPerp("\xC3\x84" "BC", "\xC3\x84" "BC"), 92},        // ä, c in order in ÄBC
             {"z:\xC3\xA9", searchPerp("xyz:\xC3\x89", "ABC", 110'000), 495},            // inside the coin
             {"z:\xC3\xA9", searchPerp("xyz:E\xCC\x81", "ABC", 110'000), 495},           // decomposed coin
             {"-\xC3\xA9", searchSpot("@7", "\xC3\x89T\xC3\x89"), std::nullopt},
             {"t\xC3\xA9/", searchSpot("@7", "\xC3\x89T\xC3\x89"), 592},
         }) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(MarketSearch::score(c.query, c.market), c.score);
    }
}

TEST(MarketSearch, ResultsAreRankedThenOrderedByTitleAndCoin) {
    std::vector<Market> markets = {searchPerp("ETH", "ETH"), searchPerp("BTC", "BTC"), searchSpot("@2", "BTC"), searchSpot("@1", "BTC"),
                                   searchPerp("abc:BTC", "BTC", 110'000), searchPerp("SOL", "SOL"), searchPerp("BTC", "BTC")};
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

// Scores and order do not depend on earlier calls (prepared names are kept between keystrokes): the
// same texts in other combinations, and a second run, give what each market's score says.
TEST(MarketSearch, ResultsFollowScoresAcrossRepeatedCalls) {
    const std::vector<Market> first = {searchPerp("\xC3\x84" "BC", "\xC3\x84" "BC"), searchPerp("xyz:\xC3\x84" "BC", "\xC3\x84" "BC", 110'000),
                                       searchSpot("@3", "\xC3\x84" "BC"), searchPerp("BTC", "BTC"), searchPerp("\xC3\x96L", "\xC3\x96L")};
    const std::vector<Market> second = {searchSpot("\xC3\x84" "BC", "\xC3\x96L"), searchPerp("\xC3\x96L", "\xC3\x84" "BC"),
                                        searchPerp("\xC3\x84" "BC", "\xC3\x84" "BC")};
    for (int round = 0; round < 2; ++round) {
        for (const auto* markets : {&first, &second}) {
            for (std::string_view query : {"", "\xC3\xA4", "\xC3\xA4" "bc", "\xC3\xB6", "c", "xyz", "@3"}) {
                SCOPED_TRACE(std::string(query) + " round " + std::to_string(round));
                const auto found = MarketSearch::results(query, *markets);
                std::vector<std::int64_t> scores;
                for (const Market& m : found) {
                    const auto score = MarketSearch::score(query, m);
                    ASSERT_TRUE(score.has_value()) << m.title();
                    scores.push_back(*score);
                }
                EXPECT_TRUE(std::is_sorted(scores.rbegin(), scores.rend()));
                std::size_t matching = 0;
                for (const Market& m : *markets) matching += MarketSearch::score(query, m).has_value() ? 1 : 0;
                EXPECT_EQ(found.size(), matching);
            }
        }
    }
    const auto second2 = MarketSearch::results("\xC3\xA4", second);
    ASSERT_EQ(second2.size(), 3u);
    EXPECT_EQ(second2[0].coin, "\xC3\x84" "BC");  // the symbol equals the query
    EXPECT_EQ(MarketSearch::score("\xC3\xA4" "bc", second[0]), 1000);  // the coin equals the query
    EXPECT_EQ(MarketSearch::score("\xC3\xB6l", second[0]), 1000);       // the symbol equals the query
}

} // namespace
} // namespace veltrane

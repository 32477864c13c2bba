/*
 * Follows how close each position's mark price is to its liquidation price and warns when the
 * distance drops below 5 % of the mark. One PositionRiskMonitor keeps state between update calls:
 * the coins at risk, which silence repeated warnings, and the coins it could not judge. Each call
 * takes the positions, the marks by coin and a flag telling whether the account data is current.
 * Tests of single inputs therefore use a new monitor per row, while the others depend on the order
 * of their calls.
 */
#include "VeltraneCore/orders/PositionRiskMonitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace veltrane {
namespace {

using Marks = std::unordered_map<std::string, double>;
using Coins = std::set<std::string>;

// Value, margin and leverage are the same for every position, so differing outcomes come from the
// size, the liquidation price and the mark.
Position monitoredPosition(std::string coin, std::string szi, std::optional<std::string> liquidation) {
    Position p;
    p.coin = std::move(coin);
    p.szi = std::move(szi);
    p.liquidationPx = std::move(liquidation);
    p.positionValue = "100";
    p.marginUsed = "10";
    p.leverage = Leverage("cross", 10, std::nullopt);
    return p;
}

// Keeps order and duplicates, so comparing the result also checks the order of the warnings.
std::vector<std::string> coins(const std::vector<PositionRiskWarning>& warnings) {
    std::vector<std::string> result;
    for (const PositionRiskWarning& w : warnings) {
        result.push_back(w.coin);
    }
    return result;
}

TEST(PositionRiskMonitorTests, WarnsOnceWhenAPositionEntersTheRiskBand) {
    PositionRiskMonitor monitor;
    // At mark 100 the distance is (100 - 96) / 100 = 4 %, inside the band.
    const std::vector<Position> positions{monitoredPosition("BTC", "1", "96")};

    const auto first = monitor.update(positions, {{"BTC", 100}}, true);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].coin, "BTC");
    EXPECT_DOUBLE_EQ(first[0].distance, 4);
    EXPECT_EQ(monitor.atRisk(), Coins{"BTC"});
    EXPECT_TRUE(monitor.unavailable().empty());

    // The same input again gives no warning because BTC is already in the at-risk set, where it
    // has to stay.
    EXPECT_TRUE(monitor.update(positions, {{"BTC", 100}}, true).empty());
    EXPECT_EQ(monitor.atRisk(), Coins{"BTC"});

    // (102 - 96) / 102: about 5.88 %, out of the band.
    EXPECT_TRUE(monitor.update(positions, {{"BTC", 102}}, true).empty());
    // Leaving the band must clear the coin, otherwise the next entry would pass without a warning.
    EXPECT_TRUE(monitor.atRisk().empty());

    // Back in: a new warning.
    EXPECT_EQ(coins(monitor.update(positions, {{"BTC", 100}}, true)), std::vector<std::string>{"BTC"});
}

// The sign of the size picks the direction: (mark - liquidation) / mark for a long and
// (liquidation - mark) / mark for a short. A price already past liquidation gives a negative
// distance and still warns. The bound is strict, so exactly 5 % stays quiet.
TEST(PositionRiskMonitorTests, DistanceOfEachPosition) {
    struct Case {
        const char* name;
        const char* szi;
        const char* liquidation;
        double mark;
        std::optional<double> warning; // the distance warned about, if any
    };
    const Case cases[] = {
        {"long at 4 %", "1", "96", 100, 4},
        {"short at 4 %", "-1", "104", 100, 4},
        {"long past its liquidation price", "1", "101", 100, -1},
        {"short past its liquidation price", "-0.5", "99", 100, -1},
        {"exactly 5 %", "1", "95", 100, std::nullopt},
        {"short exactly 5 %", "-1", "105", 100, std::nullopt},
        {"just inside 5 %", "1", "95.001", 100, 4.999},
        {"far away", "2", "50", 100, std::nullopt},
    };
    for (const Case& c : cases) {
        // With a shared monitor, BTC would remain at risk from an earlier row and later warnings
        // would be suppressed.
        PositionRiskMonitor monitor;
        const auto warnings = monitor.update({monitoredPosition("BTC", c.szi, c.liquidation)}, {{"BTC", c.mark}}, true);
        if (c.warning) {
            ASSERT_EQ(warnings.size(), 1u) << c.name;
            // 95.001 has no exact double, so the distance is compared within a tolerance.
            EXPECT_NEAR(warnings[0].distance, *c.warning, 1e-9) << c.name;
            EXPECT_EQ(monitor.atRisk(), Coins{"BTC"}) << c.name;
        } else {
            EXPECT_TRUE(warnings.empty()) << c.name;
            EXPECT_TRUE(monitor.atRisk().empty()) << c.name;
        }
        EXPECT_TRUE(monitor.unavailable().empty()) << c.name;
    }
}

// A coin is unavailable when its size, mark or liquidation price is unusable. A held position
// without a liquidation price is not, provided its size and mark can be read. A flat position
// needs no mark at all.
TEST(PositionRiskMonitorTests, CoinsThatCannotBeJudged) {
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Position position;
        Marks marks;
        bool unavailable;
    };
    // In the last row 10^160 / 10^-300 is about 10^460, beyond the largest double of roughly 1.8 x
    // 10^308, so the coin counts as unavailable instead of very far or very near.
    const Case cases[] = {
        {"no mark", monitoredPosition("BTC", "1", "96"), {}, true},
        {"mark 0", monitoredPosition("BTC", "1", "96"), {{"BTC", 0}}, true},
        {"negative mark", monitoredPosition("BTC", "1", "96"), {{"BTC", -100}}, true},
        {"infinite mark", monitoredPosition("BTC", "1", "96"), {{"BTC", infinity}}, true},
        {"mark not a number", monitoredPosition("BTC", "1", "96"), {{"BTC", std::nan("")}}, true},
        {"unreadable size", monitoredPosition("BTC", "1e2", "96"), {{"BTC", 100}}, true},
        {"unreadable size, no liquidation price", monitoredPosition("BTC", "x", std::nullopt), {{"BTC", 100}}, true},
        {"no mark, no liquidation price", monitoredPosition("BTC", "1", std::nullopt), {}, true},
        {"unreadable liquidation price", monitoredPosition("BTC", "1", "9 6"), {{"BTC", 100}}, true},
        {"liquidation price 0", monitoredPosition("BTC", "1", "0"), {{"BTC", 100}}, true},
        {"no liquidation price", monitoredPosition("BTC", "1", std::nullopt), {{"BTC", 100}}, false},
        {"flat position", monitoredPosition("BTC", "0.000", "96"), {}, false},
        {"distance beyond a double", monitoredPosition("BTC", "1", "1" + std::string(160, '0')), {{"BTC", 1e-300}}, true},
    };
    for (const Case& c : cases) {
        PositionRiskMonitor monitor;
        // No row warns or marks a coin at risk, so the unavailable set is the only place where a
        // failed judgement shows.
        EXPECT_TRUE(monitor.update({c.position}, c.marks, true).empty()) << c.name;
        EXPECT_TRUE(monitor.atRisk().empty()) << c.name;
        EXPECT_EQ(monitor.unavailable(), c.unavailable ? Coins{"BTC"} : Coins{}) << c.name;
    }
}

// Being unable to judge a coin is not the same as the coin being out of danger, so its at-risk
// state survives the gap.
TEST(PositionRiskMonitorTests, ACoinAtRiskStaysAtRiskWhileUnjudged) {
    PositionRiskMonitor monitor;
    const std::vector<Position> positions{monitoredPosition("BTC", "1", "96"), monitoredPosition("ETH", "-2", "2100")};
    // The ETH short starts at (2100 - 2000) / 2000 = exactly 5 %, just outside the band, so only
    // BTC warns.
    const Marks marks{{"BTC", 100}, {"ETH", 2000}};
    EXPECT_EQ(coins(monitor.update(positions, marks, true)), std::vector<std::string>{"BTC"});

    // The mark of BTC disappears: unavailable, still at risk, no warning.
    EXPECT_TRUE(monitor.update(positions, {{"ETH", 2000}}, true).empty());
    EXPECT_EQ(monitor.atRisk(), Coins{"BTC"});
    EXPECT_EQ(monitor.unavailable(), Coins{"BTC"});

    // It returns, still inside the band: no second warning.
    EXPECT_TRUE(monitor.update(positions, marks, true).empty());
    EXPECT_EQ(monitor.atRisk(), Coins{"BTC"});
    EXPECT_TRUE(monitor.unavailable().empty());

    // ETH comes within 4.76 % and warns; BTC, already reported, does not; order follows the positions.
    const std::vector<Position> both{monitoredPosition("ETH", "-2", "2100"), monitoredPosition("BTC", "1", "96.5")};
    // A mark of 2004 brings ETH just under 5 %, while BTC at 3.5 % was at risk already.
    const auto warnings = monitor.update(both, {{"BTC", 100}, {"ETH", 2004}}, true);
    EXPECT_EQ(coins(warnings), std::vector<std::string>{"ETH"});
    EXPECT_EQ(monitor.atRisk(), (Coins{"BTC", "ETH"}));

    // A closed position leaves the set.
    EXPECT_TRUE(monitor.update({monitoredPosition("ETH", "-2", "2100")}, {{"ETH", 2004}}, true).empty());
    // BTC goes because it is no longer among the positions, unlike above, where it was held but
    // had no mark.
    EXPECT_EQ(monitor.atRisk(), Coins{"ETH"});
}

// With the flag false nothing enters or leaves the at-risk set, even if the positions passed in
// suggest otherwise.
TEST(PositionRiskMonitorTests, StaleAccountDataJudgesNothing) {
    PositionRiskMonitor monitor;
    EXPECT_EQ(coins(monitor.update({monitoredPosition("BTC", "1", "96")}, {{"BTC", 100}}, true)),
              std::vector<std::string>{"BTC"});

    // ETH would be only about 0.1 % from liquidation at 1001, SOL is flat, and DOGE has a size
    // that cannot be read.
    const std::vector<Position> positions{monitoredPosition("ETH", "1", "1000"), monitoredPosition("SOL", "0", "10"),
                                          monitoredPosition("DOGE", "?", std::nullopt)};
    EXPECT_TRUE(monitor.update(positions, {{"ETH", 1001}}, false).empty());
    EXPECT_EQ(monitor.atRisk(), Coins{"BTC"});
    // BTC is listed although it is missing from the positions, because its at-risk state is
    // carried over unjudged. SOL is left out since a flat position has nothing to judge.
    EXPECT_EQ(monitor.unavailable(), (Coins{"BTC", "DOGE", "ETH"}));

    // Judged again: ETH warns now, BTC (no longer held) leaves.
    EXPECT_EQ(coins(monitor.update(positions, {{"ETH", 1001}}, true)), std::vector<std::string>{"ETH"});
    EXPECT_EQ(monitor.atRisk(), Coins{"ETH"});
    // Current data resolves ETH and BTC, but DOGE's size is still unreadable.
    EXPECT_EQ(monitor.unavailable(), Coins{"DOGE"});
}

} // namespace
} // namespace veltrane

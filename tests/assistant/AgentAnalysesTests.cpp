// The observation analyses (volatility, funding, hypothetical PnL) and the freshness of a reply.

#include "VeltraneCore/assistant/AgentPositionAnalysis.h"
#include "VeltraneCore/assistant/AgentReply.h"
#include "VeltraneCore/assistant/CandleVolatility.h"
#include "VeltraneCore/assistant/FundingObservation.h"

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/OrderValidationError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace veltrane {
namespace {

constexpr std::int64_t kMinute = 60'000;
// The start is rounded down to a whole minute: 1'700'000'000'000 leaves 20'000 over, so kBase is
// 1'699'999'980'000.
constexpr std::int64_t kBase = 1'700'000'000'000 - (1'700'000'000'000 % kMinute);

// A candle closes on the last millisecond before the next one opens, so candles 0 and 1 adjoin
// without overlap. The width stays one minute whatever interval says, which lets a test relabel a
// candle without moving it.
Candle candle(std::int64_t minute, std::string close, std::string coin = "ETH", std::string interval = "1m") {
    Candle c;
    c.t = kBase + minute * kMinute;
    c.T = c.t + kMinute - 1;
    c.s = std::move(coin);
    c.i = std::move(interval);
    c.c = std::move(close);
    return c;
}

std::vector<Candle> consecutive(int count) {
    std::vector<Candle> candles;
    for (int i = 0; i < count; ++i) candles.push_back(candle(i, std::to_string(100 + i % 3)));
    return candles;
}

// Returns the text of what f throws, or an empty string when f returns normally, so comparing with
// an expected sentence also fails if nothing was refused.
template <class F>
std::string analysisFailure(F f) {
    try {
        f();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// A now at which the candles built with it have closed: the last of 61 closes just before kBase
// plus 61 minutes, so none is dropped as still forming.
const std::int64_t kLater = kBase + 1000 * kMinute;

TEST(CandleVolatilityTests, CountsCandlesReturnsAndGaps) {
    auto candles = consecutive(61);
    auto v = CandleVolatility::calculate(candles, "ETH", kLater);
    EXPECT_EQ(v.candleCount, 61);
    EXPECT_EQ(v.returnCount, 60);
    EXPECT_EQ(v.gapCount, 0);
    EXPECT_EQ(v.startTime, kBase);
    EXPECT_EQ(v.endTime, kBase + 60 * kMinute);

    // Removing minute 30 leaves 60 candles and 59 neighbouring pairs. Minutes 29 and 31 are two
    // minutes apart, so that pair counts as a gap and yields no return, which leaves 58.
    candles.erase(candles.begin() + 30);
    v = CandleVolatility::calculate(candles, "ETH", kLater);
    EXPECT_EQ(v.candleCount, 60);
    EXPECT_EQ(v.returnCount, 58);
    EXPECT_EQ(v.gapCount, 1);
}

TEST(CandleVolatilityTests, ReturnsAreLogReturnsOfTheCloses) {
    const std::vector<Candle> candles = {candle(0, "100"), candle(1, "101")};
    const auto v = CandleVolatility::calculate(candles, "ETH", kLater);
    EXPECT_NEAR(v.changePercent, 1.0, 1e-9);
    // With a single return the realized figure is that return itself, 100 * ln(1.01) = 0.99503.
    // Subtracting the mean first would give 0 here.
    EXPECT_NEAR(v.realizedPercent, 100 * std::log(1.01), 1e-9);
    EXPECT_NEAR(v.realizedPercent, 0.995, 1e-3);
}

TEST(CandleVolatilityTests, IgnoresCandlesStillFormingOrOfAnotherSeriesEvenWithBadPrices) {
    std::vector<Candle> candles = {candle(0, "100"), candle(1, "101")};
    auto forming = candle(2, "abc");
    const std::int64_t now = forming.T;  // closes exactly now: still forming
    candles.push_back(forming);
    // Both of these open at minute 1 with unusable prices. Coin and interval must be filtered
    // before prices are checked and repeated open times merged, or they would throw or displace
    // the close of 101.
    candles.push_back(candle(1, "-1", "BTC"));
    candles.push_back(candle(1, "0", "ETH", "5m"));
    const auto v = CandleVolatility::calculate(candles, "ETH", now);
    EXPECT_EQ(v.candleCount, 2);
}

TEST(CandleVolatilityTests, RefusesBadDataAndTooFewCandles) {
    // The first candle is good, so the refusal has to come from the second close. inf and nan are
    // here because common text-to-double conversions accept them.
    for (const std::string close : {"0", "-1", "abc", "inf", "nan", ""}) {
        const std::vector<Candle> candles = {candle(0, "100"), candle(1, close)};
        EXPECT_EQ(analysisFailure([&] { CandleVolatility::calculate(candles, "ETH", kLater); }), "波动率数据包含无效价格。")
            << close;
    }
    // The price is good but the candle closes before it opens, which is refused with the same
    // sentence as a bad price.
    auto backwards = candle(1, "100");
    backwards.T = backwards.t - 1;
    const std::vector<Candle> reversed = {candle(0, "100"), backwards};
    EXPECT_EQ(analysisFailure([&] { CandleVolatility::calculate(reversed, "ETH", kLater); }), "波动率数据包含无效价格。");

    const std::vector<Candle> one = {candle(0, "100")};
    EXPECT_EQ(analysisFailure([&] { CandleVolatility::calculate(one, "ETH", kLater); }),
              "已完成的一分钟 K 线不足，无法计算波动率。");
    // Two candles are enough by count, yet they open two minutes apart, so there is no return to
    // measure and the sentence differs.
    const std::vector<Candle> apart = {candle(0, "100"), candle(2, "101")};
    EXPECT_EQ(analysisFailure([&] { CandleVolatility::calculate(apart, "ETH", kLater); }),
              "没有连续的一分钟 K 线，无法计算波动率。");
    // The same open time twice counts once, and the later one gives the close.
    const std::vector<Candle> repeated = {candle(0, "100"), candle(1, "500"), candle(1, "101")};
    const auto v = CandleVolatility::calculate(repeated, "ETH", kLater);
    EXPECT_EQ(v.candleCount, 2);
    EXPECT_NEAR(v.changePercent, 1.0, 1e-9);
}

FundingObservation funding(std::string_view json, std::int64_t start = 1000, std::int64_t end = 5000) {
    return FundingObservation::calculate(JSONValue::parse(json), "ETH", start, end);
}

TEST(FundingObservationTests, SummarisesTheRatesInsideTheWindow) {
    // Both ends of the window count: 1000 and 5000 are in, 9000 is out. The second record for 3000
    // has the same value in other digits and is merged. That leaves 0.0001, 0.0003 and 0, a sum of
    // 0.0004 over 3 records.
    const auto o = funding(R"([{"coin":"ETH","time":1000,"fundingRate":"0.0001"},
                                {"coin":"ETH","time":3000,"fundingRate":0.0003},
                                {"coin":"ETH","time":"5000","fundingRate":0},
                                {"coin":"ETH","time":9000,"fundingRate":"0.5"},
                                {"coin":"ETH","time":3000,"fundingRate":"0.00030"}])");
    EXPECT_EQ(o.count, 3);
    EXPECT_DOUBLE_EQ(o.latest, 0);
    EXPECT_NEAR(o.cumulative, 0.0004, 1e-12);
    EXPECT_NEAR(o.average, 0.0004 / 3, 1e-12);
}

TEST(FundingObservationTests, RefusesRepliesThatDoNotFit) {
    struct Row {
        std::string json;
        std::string message;
    };
    // The BTC record lies outside the window and still refuses the reply, so the market is checked
    // before the window is applied. Each 1e308 is finite, but their sum overflows a double, so the
    // total is checked as well.
    const std::vector<Row> rows = {
        {R"({"coin":"ETH"})", "资金费率数据格式无效。"},
        {"[]", "请求时间范围内没有资金费率记录。"},
        {R"([{"coin":"ETH","time":9000,"fundingRate":"0.1"}])", "请求时间范围内没有资金费率记录。"},
        {R"([{"coin":"ETH","time":2000,"fundingRate":"0.1"},{"coin":"BTC","time":99999,"fundingRate":"0.1"}])",
         "资金费率数据与请求的市场不符。"},
        {R"([{}])", "资金费率数据与请求的市场不符。"},
        {R"([1])", "资金费率数据与请求的市场不符。"},
        {R"([{"coin":"ETH","time":2000,"fundingRate":true}])", "资金费率数据与请求的市场不符。"},
        {R"([{"coin":"ETH","time":2000,"fundingRate":"inf"}])", "资金费率数据与请求的市场不符。"},
        {R"([{"coin":"ETH","time":2.5,"fundingRate":"0.1"}])", "资金费率数据与请求的市场不符。"},
        {R"([{"coin":"ETH","time":2000,"fundingRate":"0.0001"},{"coin":"ETH","time":2000,"fundingRate":"0.0002"}])",
         "同一期资金费率出现相互冲突的记录。"},
        {R"([{"coin":"ETH","time":2000,"fundingRate":"1e308"},{"coin":"ETH","time":3000,"fundingRate":"1e308"}])",
         "资金费率合计超出可用范围。"},
    };
    for (const auto& row : rows) {
        try {
            funding(row.json);
            ADD_FAILURE() << row.json;
        } catch (const APIError& error) {
            EXPECT_EQ(error.errorCase(), APIError::Case::malformed);
            EXPECT_EQ(std::string(error.what()), row.message) << row.json;
        }
    }
}

Position position(std::string size, std::optional<std::string> entry = "100") {
    Position p;
    p.coin = "ETH";
    p.szi = std::move(size);
    p.entryPx = std::move(entry);
    return p;
}

TEST(AgentPositionAnalysisTests, ProfitAndLossAtATarget) {
    // The result is signed size times target minus entry, with the entry at 100: 2 * (110 - 100) =
    // 20, and a short of -2 gives -20 for the same rise.
    const auto pnl = [](std::string size, std::string target) {
        return AgentPositionAnalysis::hypotheticalPnL(position(std::move(size)), *Decimal::parse(target))
            .canonicalText();
    };
    EXPECT_EQ(pnl("2", "110"), "20");
    EXPECT_EQ(pnl("2", "90"), "-20");
    EXPECT_EQ(pnl("-2", "110"), "-20");

    const auto refused = [](Position p, std::string target) {
        return analysisFailure([&] { AgentPositionAnalysis::hypotheticalPnL(p, *Decimal::parse(target)); });
    };
    EXPECT_EQ(refused(position("2"), "0"), "目标价格或入场价格不可用。");
    EXPECT_EQ(refused(position("2", std::nullopt), "10"), "目标价格或入场价格不可用。");
    EXPECT_EQ(refused(position("0"), "10"), "没有可计算的仓位。");
    // An entry that is present but zero gets the sentence for no position, whereas an absent entry
    // gets the one for prices.
    EXPECT_EQ(refused(position("2", "0"), "10"), "没有可计算的仓位。");
    EXPECT_EQ(refused(position("abc"), "10"), "Account data contains an invalid decimal value");
}

TEST(AgentReplyTests, FreshForFifteenSecondsFromTheQuestion) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double startedAt;
        double now;
        bool fresh;
    };
    // The age, now minus startedAt, must lie from 0 to 15 inclusive: 115 passes and the next
    // double above it does not. A start of -0.0 counts as zero, but -1 is refused although its age
    // is 1. 1e300 against itself has age 0 and is still refused, so the size of the time is
    // bounded too.
    const std::vector<Row> rows = {
        {100, 100, true},    {100, 110, true},
        {100, 115, true},    {100, 115.000001, false},
        {100, 99, false},    {100, std::nextafter(115.0, 200.0), false},
        {0, 0, true},        {0, 15, true},
        {-0.0, 0, true},     {-0.0, 15, true},
        {-0.0, 15.5, false}, {-1, 0, false},
        {inf, inf, false},   {-inf, 0, false},
        {nan, 0, false},     {100, inf, false},
        {100, nan, false},   {1e300, 1e300, false},
    };
    for (const auto& row : rows) {
        AgentReply reply;
        reply.startedAt = row.startedAt;
        EXPECT_EQ(reply.isFresh(row.now), row.fresh) << row.startedAt << " at " << row.now;
    }
    // The id does not depend on the value: the same label with 1 and with 2 gives equal ids.
    const AgentMetric a{"Fee · USDC", "1"};
    const AgentMetric b{"Fee · USDC", "2"};
    EXPECT_EQ(a.id(), b.id());
}

}  // namespace
}  // namespace veltrane

// The tool answers over the real read client and venue client on the loopback HTTPS venue, with a
// manual wall clock and a real trade observation window.

#include "VeltraneCore/assistant/AgentResponder.h"

#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/text/TextCatalog.h"
#include "tests/assistant/AgentFixtures.h"
#include "tests/support/TestTasks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using test::kAgentOwner;

// Both are in milliseconds, the unit of the clock, the candle bounds and the trade times in these
// tests.
constexpr std::int64_t kResponderMinute = 60'000;
constexpr std::int64_t kResponderHour = 3'600'000;

// Requests name this market by its coin, "ETH", while the answers below call it "ETH-USDC".
Market eth() {
    Market m;
    m.coin = "ETH";
    m.symbol = "ETH";
    m.kind = Market::Kind::perp;
    return m;
}

// The flag says that the question itself named the market. The order, fill and position tests
// depend on it: with false they cover the whole account even though a market is passed, with true
// they are narrowed to that market.
AgentQuery query(AgentTool tool, std::optional<Market> market = eth(), bool explicitMarket = true) {
    return AgentQuery{tool, std::move(market), explicitMarket};
}

// For tools that carry no figure of their own. Reduce, protection and scenario hold a fraction or
// a price and go through query() directly.
AgentQuery plainQuery(AgentTool::Case c, std::optional<Market> market = eth(), bool explicitMarket = true) {
    return query(AgentTool::plain(c), std::move(market), explicitMarket);
}

// Members are built in the order they are declared, and the later ones use the earlier:
// preferences takes the store, and the responder takes the reads, the clock, the preferences and
// the catalog. Keep the responder last, so that it is also destroyed first.
struct Responder {
    test::AgentVenue venue;
    InMemorySettingsStore store;
    NumberFormattingPreferences preferences{store};
    TextCatalog catalog;
    AgentResponder responder{
        venue.reads, venue.clock, preferences, catalog, NetworkRuntime::shared().executor(), [](std::int64_t ms) {
            // Times in an answer become "t" plus the raw milliseconds, so expected texts don't
            // depend on a time zone or locale.
            return "t" + std::to_string(ms);
        }};

    // The clock moves only when a test sets it, so a request body computed here matches the one
    // the responder builds later from the same instant.
    std::int64_t now() const { return venue.clock->wallMilliseconds(); }

    // Blocks until the reply is there. Passing std::nullopt as owner stands for no watched
    // account, and leaving out the window stands for no observed trades.
    AgentReply ask(AgentQuery q, std::optional<std::string> owner = std::string(kAgentOwner),
                   std::optional<TradeObservationWindow> window = std::nullopt) {
        return test::runTask(responder.respond("question", std::move(q), std::move(owner), std::move(window)));
    }
    // The counterpart of ask() for questions that must fail; it hands back the error's message.
    std::string failure(AgentQuery q, std::optional<std::string> owner = std::string(kAgentOwner)) {
        return test::errorOf(responder.respond("question", std::move(q), std::move(owner), std::nullopt));
    }
    void account(const std::vector<std::string>& positions, const std::string& withdrawable = "900.5") {
        venue.reply(test::userRequest("clearinghouseState"), test::accountJSON(positions, withdrawable));
    }
    // The range ends 1 ms before the current minute and starts 61 minutes before that end. At
    // 1,700,000,070,000 the minute began at 1,700,000,040,000, so the end is 1,700,000,039,999 and
    // the start 1,699,996,379,999. The body must be worked out before the clock is moved again.
    std::string candleRequest() const {
        const std::int64_t end = now() - now() % kResponderMinute - 1;
        return R"({"type":"candleSnapshot","req":{"coin":"ETH","interval":"1m","startTime":)" +
               std::to_string(end - 61 * kResponderMinute) + R"(,"endTime":)" + std::to_string(end) + "}}";
    }
    // Completed one-minute candles of ETH ending before the current minute.
    std::string candles(int count, int gapAt = -1) const {
        const std::int64_t minuteStart = now() - now() % kResponderMinute;
        std::string list;
        for (int i = 0; i < count; ++i) {
            // Skipping an index leaves a hole in time, because the later candles keep their own
            // minutes and closes.
            if (i == gapAt) continue;
            // Candle i opens count - i minutes before the current one, so the last closes 1 ms
            // before the current minute starts. With count 4 and a gap at 1, the closes are 100,
            // 102 and 103, opening 4, 2 and 1 minutes back.
            const std::int64_t t = minuteStart - (count - i) * kResponderMinute;
            list += (list.empty() ? "" : ",") + std::string(R"({"t":)") + std::to_string(t) + R"(,"T":)" +
                    std::to_string(t + kResponderMinute - 1) + R"(,"s":"ETH","i":"1m","o":"1","h":"1","l":"1","c":")" +
                    std::to_string(100 + i) + R"(","v":"1","n":1})";
        }
        return "[" + list + "]";
    }
};

// Keeps the order of the metrics, so comparing with a list checks order and completeness together.
std::vector<std::string> titles(const AgentReply& reply) {
    std::vector<std::string> out;
    for (const auto& m : reply.metrics) out.push_back(m.title);
    return out;
}

std::string value(const AgentReply& reply, const std::string& title) {
    for (const auto& m : reply.metrics) {
        if (m.title == title) return m.value;
    }
    return "<none>";
}

bool endsWith(const std::string& text, const std::string& end) {
    // The length is compared first because the subtraction is unsigned and would wrap around for a
    // text shorter than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// With neither market nor account, help must still answer, and without a request to the venue.
TEST(AgentResponderMarketTests, HelpNeedsNothing) {
    Responder r;
    const auto reply = r.ask(plainQuery(AgentTool::Case::help, std::nullopt), std::nullopt);
    EXPECT_EQ(reply.source, "Local command assistant");
    EXPECT_EQ(reply.accountAddress, std::nullopt);
    EXPECT_TRUE(reply.metrics.empty());
    EXPECT_EQ(reply.question, "question");
    EXPECT_TRUE(r.venue.server.received().empty());
}

TEST(AgentResponderMarketTests, FundingReportsTheLastDayInPercent) {
    Responder r;
    // Takes the time as a parameter because the body changes with the clock: 86,400,000 ms are the
    // 24 hours up to now.
    const auto request = [&](std::int64_t now) {
        return R"({"type":"fundingHistory","coin":"ETH","startTime":)" + std::to_string(now - 86'400'000) +
               R"(,"endTime":)" + std::to_string(now) + "}";
    };
    // Rates of 0.0003 and 0.0001 give a latest rate of 0.0100%, an average of 0.0002 or 0.0200%,
    // and a total of 0.0004 or 0.0400%.
    r.venue.reply(request(r.now()), R"([{"coin":"ETH","time":)" + std::to_string(r.now() - 1000) +
                                        R"(,"fundingRate":"0.0003"},{"coin":"ETH","time":)" + std::to_string(r.now()) +
                                        R"(,"fundingRate":"0.0001"}])");
    const auto reply = r.ask(plainQuery(AgentTool::Case::funding));
    EXPECT_EQ(reply.answer.rfind("ETH-USDC returned 2 funding-rate records over the past 24 hours.", 0), 0u);
    EXPECT_EQ(titles(reply), (std::vector<std::string>{"Latest rate", "Average per period", "Historical total"}));
    EXPECT_EQ(value(reply, "Latest rate"), "0.0100%");
    EXPECT_EQ(value(reply, "Average per period"), "0.0200%");
    EXPECT_EQ(value(reply, "Historical total"), "0.0400%");
    EXPECT_EQ(reply.source, "Query snapshot");
    // The reply carries the watched account even though funding reads nothing about it.
    EXPECT_EQ(reply.accountAddress, std::optional<std::string>(kAgentOwner));

    // One millisecond later the request body differs, so the empty list is scripted for a request
    // of its own. No records must be an error, not a reply with zero rates.
    r.venue.clock->setWallMilliseconds(r.now() + 1);
    r.venue.reply(request(r.now()), "[]");
    EXPECT_EQ(r.failure(plainQuery(AgentTool::Case::funding)), "请求时间范围内没有资金费率记录。");
    EXPECT_EQ(r.failure(plainQuery(AgentTool::Case::funding, std::nullopt)),
              "Select a market first or include a market name in your question.");
}

TEST(AgentResponderMarketTests, OpenInterestNeedsAUsableFigure) {
    // Missing, unparsable and infinite figures are refused alike. "inf" is the case that a plain
    // conversion to a floating-point number would let through.
    for (const std::string interest : {"", "abc", "inf"}) {
        Responder r;
        test::scriptCatalog(r.venue, test::contextJSON("2000", interest));
        EXPECT_EQ(r.failure(plainQuery(AgentTool::Case::openInterest)), "Open interest is unavailable for this market.")
            << interest;
    }
    Responder r;
    // Only the volume is unreadable here, and it must not fail the question: it is shown as a
    // compact 0. The interest of 1,000 at a mark of 2,000 gives the value of $2,000,000.00.
    test::scriptCatalog(r.venue, test::contextJSON("2000", "1000", "not a number"));
    const auto reply = r.ask(plainQuery(AgentTool::Case::openInterest));
    const NumberDisplay display;
    EXPECT_EQ(titles(reply), (std::vector<std::string>{"Open interest", "Open interest value", "24h volume"}));
    EXPECT_EQ(value(reply, "Open interest"), display.price(1000) + " ETH");
    EXPECT_EQ(value(reply, "Open interest value"), "$2,000,000.00");
    EXPECT_EQ(value(reply, "24h volume"), Format::compact(r.preferences, 0));
}

TEST(AgentResponderMarketTests, VolatilityAsksForTheCompletedMinutesOfTheLastHour) {
    Responder r;
    // 30 seconds into a minute: the request ends 1 ms before that minute and starts 61 minutes earlier.
    const std::int64_t minuteStart = 1'700'000'040'000 - 1'700'000'040'000 % kResponderMinute;
    r.venue.clock->setWallMilliseconds(minuteStart + 30'000);
    // Spelled out from minuteStart instead of taken from candleRequest(), so that the assertion
    // below checks the helper itself. The risk tests script their candle reads through that
    // helper.
    const std::string expected = R"({"type":"candleSnapshot","req":{"coin":"ETH","interval":"1m","startTime":)" +
                                 std::to_string(minuteStart - 1 - 61 * kResponderMinute) + R"(,"endTime":)" +
                                 std::to_string(minuteStart - 1) + "}}";
    ASSERT_EQ(r.candleRequest(), expected);
    // The closes are 100, 102 and 103 with a minute missing after the first. The step from 100 to
    // 102 crosses the gap and gives no return, so one sample is left, 102 to 103. The price change
    // still runs from the first close to the last, 100 to 103, or +3.00%.
    r.venue.reply(expected, r.candles(4, 1));
    const auto reply = r.ask(plainQuery(AgentTool::Case::volatility));
    EXPECT_EQ(reply.answer,
              "ETH-USDC returned 3 completed one-minute candles spanning 3 minutes. Volatility is the square root of "
              "the sum of squared consecutive log returns; incomplete candles and 1 time gaps are excluded.");
    EXPECT_EQ(titles(reply),
              (std::vector<std::string>{"Realized volatility", "Period price change", "Return samples"}));
    EXPECT_EQ(value(reply, "Return samples"), "1");
    EXPECT_EQ(value(reply, "Period price change"), "+3.00%");
}

// The price comes before the size, both as text. Side "B" is reported as a taker buy and "A" as a
// taker sell.
Trade trade(std::int64_t time, std::int64_t tid, std::string px, std::string sz, std::string side = "B") {
    return Trade{"ETH", std::move(side), std::move(px), std::move(sz), time, tid};
}

TEST(AgentResponderMarketTests, LargeTradesDescribeTheObservedWindow) {
    Responder r;
    const std::int64_t now = r.now();
    {
        // Having no window is an ordinary answer, not an error, and the tool needs no account.
        const auto reply = r.ask(plainQuery(AgentTool::Case::largeTrades), std::nullopt);
        EXPECT_EQ(reply.source, "Trade observation window");
        EXPECT_EQ(reply.answer.rfind("No trades have been observed for ETH-USDC.", 0), 0u);
    }
    {
        // The whole hour watched, no trade of $10,000.
        TradeObservationWindow window("ETH", 100);
        // Connected for two hours, so the past hour is covered in full. The one trade is worth 100
        // × 1 = $100, below the $10,000 line, hence the zero count.
        window.connect(now - 2 * kResponderHour);
        const std::vector<Trade> small = {trade(now - 10'000, 1, "100", "1")};
        window.ingest(small, now - 10'000);
        const auto reply = r.ask(plainQuery(AgentTool::Case::largeTrades), std::nullopt, window);
        EXPECT_EQ(reply.source, "One-hour trade observation window");
        EXPECT_TRUE(endsWith(reply.answer,
                             "Continuously connected over the past hour. These results cover the connected period."))
            << reply.answer;
        EXPECT_EQ(value(reply, "≥ $10k"), "0 trades");
    }
    {
        // 45 of 60 minutes, an eviction and an invalid record.
        TradeObservationWindow window("ETH", 2);
        // The window holds two trades. Of the three readable ones, the $100 trade is the oldest
        // and is pushed out. The record priced "abc" must not take up a place, or the $20,000
        // trade would be gone as well.
        window.connect(now - 45 * kResponderMinute);
        const std::vector<Trade> trades = {
            trade(now - 3 * kResponderMinute, 1, "100", "1"), trade(now - 2 * kResponderMinute, 2, "20000", "1"),
            trade(now - kResponderMinute, 3, "30000", "1", "A"), trade(now - kResponderMinute, 4, "abc", "1")};
        window.ingest(trades, now - kResponderMinute);
        const auto reply = r.ask(plainQuery(AgentTool::Case::largeTrades), std::nullopt, window);
        // The largest trade comes first, whatever its side or time. Each limit on the data has its
        // own sentence, in this order, and find() is used because the passage stands inside a
        // longer answer.
        EXPECT_NE(reply.answer.find("Connected for 45.0 minutes of the past hour. Unobserved periods cannot establish "
                                    "whether large trades occurred. The storage limit evicted data; these statistics "
                                    "are incomplete. Records with invalid prices or times were excluded; these "
                                    "statistics are incomplete. Largest trades: Taker sell $30,000.00 · t" +
                                    std::to_string(now - kResponderMinute) + "; Taker buy $20,000.00 · t" +
                                    std::to_string(now - 2 * kResponderMinute) + "."),
                  std::string::npos)
            << reply.answer;
        EXPECT_EQ(value(reply, "≥ $10k"), "2 trades");
        EXPECT_EQ(value(reply, "Taker buy notional"), "$20,000.00");
        EXPECT_EQ(value(reply, "Taker sell notional"), "$30,000.00");
    }
}

// With the mark at 100, the distance is the gap between mark and liquidation price as a share of
// the mark: 95 gives 5.0%, 96 gives 4.0%, 100 gives 0.0%. The first row fixes the boundary:
// exactly 5% doesn't count as below 5%.
TEST(AgentResponderPositionTests, RiskNotesFollowTheLiquidationDistance) {
    struct Row {
        std::string liquidation;
        std::string note;
        std::string distance;
    };
    const std::vector<Row> rows = {
        {"95", "Liquidation distance changes with price, margin and account positions.", "5.0%"},
        {"96", "The current liquidation distance is below 5%.", "4.0%"},
        {"100", "The current price is near the liquidation price. Check the latest account state.", "0.0%"},
    };
    for (const auto& row : rows) {
        Responder r;
        r.account({test::positionJSON("ETH", "2", row.liquidation)});
        test::scriptCatalog(r.venue, test::contextJSON("100"));
        // Volatility is an extra in the risk answer, so losing its read must not fail the
        // question. The answer quotes the status and the body, and the volatility metric is left
        // out, which leaves three titles.
        r.venue.reply(r.candleRequest(), "boom", 500);  // the candle read fails
        const auto reply = r.ask(plainQuery(AgentTool::Case::risk));
        EXPECT_EQ(reply.answer, row.note + " One-minute volatility is temporarily unavailable: the venue answered with status 500, "
                                         "saying \u201cboom\u201d");
        EXPECT_EQ(titles(reply),
                  (std::vector<std::string>{"Position value", "Unrealized PnL", "Liquidation distance"}));
        EXPECT_EQ(value(reply, "Liquidation distance"), row.distance);
        // Two ETH at the mark of 100.
        EXPECT_EQ(value(reply, "Position value"), "$200.00");
        // The mark goes out with the position, so a reader of the reply has the price its figures
        // were computed from.
        EXPECT_EQ(reply.positionMark, std::optional<double>(100));
        EXPECT_EQ(reply.source, "Query snapshot");
        ASSERT_TRUE(reply.position);
        EXPECT_EQ(reply.position->szi, "2");
        // Risk only describes the position and prepares nothing to be confirmed.
        EXPECT_FALSE(reply.action);
    }
}

TEST(AgentResponderPositionTests, RiskWithVolatilityAndWithoutAMark) {
    Responder r;
    // The zero-size entry comes first on purpose: the tool must pass over it and pick the short of
    // 1.5 that follows.
    r.account({test::positionJSON("ETH", "0"), test::positionJSON("ETH", "-1.5", "150")});
    test::scriptCatalog(r.venue, test::contextJSON("100"));
    // Three candles without a gap give two returns, the count quoted in the answer. Now that the
    // read succeeds, the volatility metric joins as the fourth title.
    r.venue.reply(r.candleRequest(), r.candles(3));
    auto reply = r.ask(plainQuery(AgentTool::Case::risk));
    EXPECT_EQ(reply.position->szi, "-1.5");
    EXPECT_EQ(titles(reply).size(), 4u);
    EXPECT_EQ(titles(reply).back(), "1m realized volatility");
    EXPECT_TRUE(endsWith(reply.answer,
                         " Volatility uses 2 consecutive one-minute returns; no candle gaps observed. "
                         "Historical volatility does not bound future prices."))
        << reply.answer;

    // No context for the coin: the readout gets mark 0, so no distance can be judged.
    Responder bare;
    bare.account({test::positionJSON("ETH", "1", "50")});
    // The context is scripted for BTC, so the catalog read succeeds but holds nothing for ETH.
    test::scriptCatalog(bare.venue, test::contextJSON("100"), "BTC");
    bare.venue.reply(bare.candleRequest(), "[]");
    reply = bare.ask(plainQuery(AgentTool::Case::risk));
    EXPECT_EQ(value(reply, "Liquidation distance"), "\u2014");
    // The zero that stands in for a missing mark must not leave the responder as if it were a
    // price.
    EXPECT_EQ(reply.positionMark, std::nullopt);
    EXPECT_EQ(reply.answer.rfind("Mark price or position risk data is unavailable.", 0), 0u);
}

// These four tools compute with the size, so an unreadable one like "abc" ends the question with
// an error. For them just the account reply is scripted.
TEST(AgentResponderPositionTests, PreparingToolsNeedAReadableQuantity) {
    const std::string unavailable =
        "The reported position quantity is unavailable. Refresh the account before preparing an action.";
    const std::vector<AgentQuery> preparing = {
        query(AgentTool::reduce(*Decimal::parse("0.25"))),
        query(AgentTool::protection(OrderKind::stop, *Decimal::parse("90"))),
        plainQuery(AgentTool::Case::reverse),
        query(AgentTool::scenario(*Decimal::parse("110"))),
    };
    for (const auto& q : preparing) {
        Responder r;
        r.account({test::positionJSON("ETH", "abc")});
        EXPECT_EQ(r.failure(q), unavailable) << rawValue(q.tool.kind());
    }
    // Risk accepts the same position, since it can still report the other figures, and it passes
    // the venue's text on unchanged.
    Responder r;
    r.account({test::positionJSON("ETH", "abc")});
    test::scriptCatalog(r.venue, test::contextJSON("100"));
    r.venue.reply(r.candleRequest(), "[]");
    EXPECT_EQ(r.ask(plainQuery(AgentTool::Case::risk)).position->szi, "abc");

    // A position in another coin doesn't count, and the message names the market that was asked
    // about.
    Responder none;
    none.account({test::positionJSON("BTC", "1")});
    EXPECT_EQ(none.failure(plainQuery(AgentTool::Case::reverse)), "The observed account has no ETH-USDC position.");
}

// When both are missing, the tool decides which is reported: reduce asks for the account first,
// risk for the market first. The checks come before any read, so the server must have received
// nothing.
TEST(AgentResponderPositionTests, MissingAccountAndMarketAreReportedInTheirOrder) {
    Responder r;
    const auto noMarket = std::optional<Market>();
    EXPECT_EQ(r.failure(query(AgentTool::reduce(*Decimal::parse("0.5")), noMarket), std::nullopt),
              "Watch an account in Account before querying positions, orders or fills.");
    EXPECT_EQ(r.failure(plainQuery(AgentTool::Case::risk, noMarket), std::nullopt),
              "Select a market first or include a market name in your question.");
    EXPECT_EQ(r.failure(plainQuery(AgentTool::Case::orders), std::nullopt),
              "Watch an account in Account before querying positions, orders or fills.");
    EXPECT_TRUE(r.venue.server.received().empty());
}

TEST(AgentResponderPositionTests, ActionsCarryThePositionAndTheQuestionsFigures) {
    Responder r;
    // Scripted once, the account reply serves all three questions below.
    r.account({test::positionJSON("ETH", "2")});
    auto reply = r.ask(query(AgentTool::reduce(*Decimal::parse("0.25"))));
    EXPECT_EQ(reply.answer,
              "Prepare to reduce the ETH position by 25%. Next, review and edit the order, then preview "
              "and confirm it.");
    ASSERT_TRUE(reply.action);
    // The action keeps the exact decimal fraction, while the answer shows it as 25%.
    EXPECT_EQ(std::get<AgentAction::Reduce>(reply.action->value).fraction.canonicalText(), "0.25");

    reply = r.ask(query(AgentTool::protection(OrderKind::takeProfit, *Decimal::parse("62.5"))));
    EXPECT_EQ(reply.answer,
              "Prepare a fixed-quantity, reduce-only take profit for ETH at 62.5. Check the trigger "
              "price and quantity in the order panel.");
    // The trigger price is handed on as text, so it stays as it was asked and isn't rounded
    // through a floating-point number.
    EXPECT_EQ(std::get<AgentAction::Protection>(reply.action->value).price, "62.5");

    reply = r.ask(query(AgentTool::scenario(*Decimal::parse("110"))));
    // On 2 ETH, +$20.00 is a gain of 10 per unit at the target of 110. A scenario carries the
    // position but no action, as it leaves nothing to confirm.
    EXPECT_EQ(value(reply, "PnL at target price"), "+$20.00");
    EXPECT_EQ(value(reply, "Target price"), "110");
    EXPECT_FALSE(reply.action);
    EXPECT_TRUE(reply.position);
}

// The extra text goes in raw just before the closing brace, so it must start with a comma, as the
// callers' texts do.
std::string order(const std::string& coin, std::int64_t oid, const std::string& extra = "") {
    return R"({"coin":")" + coin + R"(","limitPx":"100","sz":"1","side":"B","oid":)" + std::to_string(oid) +
           R"(,"timestamp":1)" + extra + "}";
}

// Joins ready-made JSON objects into an array; no items give "[]".
std::string list(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
    return "[" + out + "]";
}

// The metric counts all nine orders while the text stops at eight and says so.
TEST(AgentResponderAccountTests, OrdersListTheFirstEight) {
    std::vector<std::string> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(order("ETH", i, R"(,"orderType":"Limit","reduceOnly":true)"));
    Responder r;
    r.venue.reply(test::userRequest("frontendOpenOrders"), list(nine));
    auto reply = r.ask(plainQuery(AgentTool::Case::orders, eth(), false));
    EXPECT_EQ(reply.answer.rfind("The current account has 9 open orders. The first 8 are shown below; see Open orders "
                                 "for the rest.\nETH · Buy 1 @ 100 · Limit · Reduce only\n",
                                 0),
              0u)
        << reply.answer;
    // One heading and eight order lines make nine lines, hence eight line breaks and none at the
    // end.
    EXPECT_EQ(std::count(reply.answer.begin(), reply.answer.end(), '\n'), 8);
    EXPECT_EQ(value(reply, "Open orders"), "9");

    // Two orders go, the last of the remaining seven gets a type of 2,000 letters, and one BTC
    // order is added. That makes exactly eight, the most that can be listed without the note about
    // the first 8.
    nine.pop_back();
    nine.pop_back();
    nine.back() = order("ETH", 8, std::string(R"(,"orderType":")") + std::string(2000, 'L') + "\"");
    nine.push_back(order("BTC", 9));
    r.venue.reply(test::userRequest("frontendOpenOrders"), list(nine));
    // The market passed is ETH but the question didn't name it, so the BTC order must be listed
    // too.
    reply = r.ask(plainQuery(AgentTool::Case::orders, eth(), false));
    EXPECT_EQ(reply.answer.find("The first 8"), std::string::npos);
    // An order without a type or reduce-only flag ends with "Order"; a huge venue text is bounded.
    EXPECT_TRUE(endsWith(reply.answer, "BTC · Buy 1 @ 100 · Order")) << reply.answer;
    // The whole answer stays below 1,500 bytes although one order type alone has 2,000, so the
    // venue's text must be cut, with "…" marking the cut.
    EXPECT_LT(reply.answer.size(), 1500u);
    EXPECT_NE(reply.answer.find("LLL…"), std::string::npos);

    // Named: only that market's orders.
    r.venue.reply(test::userRequest("frontendOpenOrders"), list({order("BTC", 1)}));
    // The same market, now named in the question, leaves out the BTC order, and an empty result is
    // an answer and not an error.
    reply = r.ask(plainQuery(AgentTool::Case::orders));
    EXPECT_EQ(reply.answer, "No open orders were returned for the requested scope.");
}

// Without a token the feeToken field is left out altogether, which is how the tests reach the
// "Asset not supplied" total.
std::string fill(std::int64_t time, std::int64_t tid, const std::string& fee, std::optional<std::string> token) {
    return R"({"coin":"ETH","px":"100","sz":"1","side":"A","time":)" + std::to_string(time) + R"(,"tid":)" +
           std::to_string(tid) + R"(,"fee":")" + fee + R"(","closedPnl":"0")" +
           (token ? R"(,"feeToken":")" + *token + "\"" : std::string()) + "}";
}

TEST(AgentResponderAccountTests, FillsCountOnceAndTotalFeesByAsset) {
    Responder r;
    // The first two entries are the same fill, with equal time and tid, and must count once: three
    // fills, and USDC fees of 0.5 - 0.1 = 0.4. Counting it twice would give 0.9. The times come as
    // 10, 30, 20 to show that the answer sorts the newest first.
    std::vector<std::string> fills = {fill(10, 1, "0.5", "USDC"), fill(10, 1, "0.5", "USDC"),
                                      fill(30, 2, "-0.1", "USDC"), fill(20, 3, "0.01", std::nullopt)};
    r.venue.reply(test::userRequest("userFills"), list(fills));
    auto reply = r.ask(plainQuery(AgentTool::Case::fills, eth(), false));
    EXPECT_EQ(titles(reply), (std::vector<std::string>{"Returned fills", "Fee · Asset not supplied", "Fee · USDC"}));
    EXPECT_EQ(value(reply, "Returned fills"), "3");
    EXPECT_EQ(value(reply, "Fee · USDC"), "0.4");
    EXPECT_EQ(reply.answer,
              "This query covers up to the latest 2,000 account fills, rather than the complete history. "
              "3 fills were returned. Fees are totaled by asset; negative fees are rebates.\nRecent "
              "fills:\nt30 · ETH · Sell 1 @ 100\nt20 · ETH · Sell 1 @ 100\nt10 · ETH · Sell 1 @ 100");

    fills.clear();
    // Six named assets and one without a name make seven fee totals. Six are shown, the unnamed
    // one first, so B6 drops out.
    for (int i = 1; i <= 6; ++i) fills.push_back(fill(i, i, "1", "B" + std::to_string(i)));
    fills.push_back(fill(7, 7, "1", std::nullopt));
    r.venue.reply(test::userRequest("userFills"), list(fills));
    reply = r.ask(plainQuery(AgentTool::Case::fills));
    EXPECT_EQ(titles(reply), (std::vector<std::string>{"Returned fills", "Fee · Asset not supplied", "Fee · B1",
                                                       "Fee · B2", "Fee · B3", "Fee · B4", "Fee · B5"}));
    EXPECT_NE(reply.answer.find(" filtered to ETH-USDC,"), std::string::npos);

    // Exponent notation isn't accepted as an amount. One such fee fails the whole question, so no
    // total is shown that silently leaves a fill out.
    r.venue.reply(test::userRequest("userFills"), list({fill(1, 1, "1e3", "USDC")}));
    EXPECT_EQ(r.failure(plainQuery(AgentTool::Case::fills)), "Account data contains an invalid decimal value");
}

// A size of 0 is dropped, but the unreadable "x" is kept and shown as unavailable, because it may
// be an open position.
TEST(AgentResponderAccountTests, PositionsListTheNonZeroOnes) {
    Responder r;
    r.account({test::positionJSON("ETH", "2"), test::positionJSON("BTC", "0"), test::positionJSON("SOL", "x")});
    auto reply = r.ask(plainQuery(AgentTool::Case::positions, std::nullopt, false));
    EXPECT_EQ(reply.answer,
              "ETH · Long 10× · Quantity 2 · Unrealized PnL −$12.50\n"
              "SOL · Direction unavailable 10× · Quantity Unavailable · Unrealized PnL −$12.50");
    EXPECT_EQ(value(reply, "Position count"), "2");
    EXPECT_FALSE(reply.position);
    // Naming ETH narrows the list to one entry, and the reply then carries that position. The list
    // of two above carried none.
    reply = r.ask(plainQuery(AgentTool::Case::positions));
    EXPECT_EQ(value(reply, "Position count"), "1");
    EXPECT_TRUE(reply.position);
}

// The same balances must follow the chosen style, grouping and decimal mark alike. Trailing zeros
// go: "25000.0" becomes 25,000 and "1250.50" becomes 1,250.5.
TEST(AgentResponderAccountTests, BalanceAmountsAreWrittenInTheTradersStyle) {
    struct Row {
        NumberFormattingStyle style;
        std::string line;
    };
    const Row rows[] = {
        {NumberFormattingStyle::commaDot, "USDC #0 · Total 25,000 · On hold 1,250.5"},
        {NumberFormattingStyle::dotComma, "USDC #0 · Total 25.000 · On hold 1.250,5"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.style)));
        Responder r;
        r.preferences.select(row.style);
        r.account({test::positionJSON("ETH", "2")}, "900.5");
        r.venue.reply(test::userRequest("spotClearinghouseState"),
                      R"({"balances":[{"coin":"USDC","token":0,"total":"25000.0","hold":"1250.50"}]})");
        r.venue.reply(test::userRequest("userAbstraction"), R"("unifiedAccount")");
        const auto reply = r.ask(plainQuery(AgentTool::Case::balances, std::nullopt, false));
        // The leading line break makes sure that the balance starts a line of its own.
        EXPECT_NE(reply.answer.find("\n" + row.line), std::string::npos) << reply.answer;
    }
}

// The mode decides which metrics appear. Unified and portfolio margin accounts show just the
// position count, as the answer points to the spot balances; the other modes add the perp figures
// instead.
TEST(AgentResponderAccountTests, BalancesFollowTheAccountMode) {
    struct Row {
        std::string mode;
        std::string spot;
        std::vector<std::string> titles;
        std::string answer;
    };
    const std::string three = "Perpetual and spot balances are shown separately.";
    // The spot data covers the odd shapes: a token given as number or text, a zero total that is
    // dropped, and an object without balances, which reads as none. The third row has no coin, a
    // total that is a number and not text, and an unreadable token, so it is listed with dashes
    // and "#?". A mode that isn't a string, 42, reads as Unknown.
    const std::vector<Row> rows = {
        {R"("unifiedAccount")",
         R"({"balances":[{"coin":"USDC","token":0,"total":"12.5","hold":"1"},{"coin":"X","token":"7","total":"0.0","hold":"0"}]})",
         {"Position count"},
         "Account balance mode: unifiedAccount. For unified or portfolio margin accounts, use spot balances as the "
         "trading account balance.\nUSDC #0 · Total 12.5 · On hold 1"},
        {R"("portfolioMargin")",
         "{}",
         {"Position count"},
         "Account balance mode: portfolioMargin. For unified or portfolio margin accounts, use spot balances as the "
         "trading account balance. No nonzero spot balances were returned."},
        {R"("default")",
         R"({"balances":[{"total":3,"token":"x"}]})",
         {"Perp account value", "Margin used", "Withdrawable USDC"},
         "Account balance mode: default. " + three + "\nToken #? · Total \u2014 · On hold \u2014"},
        {"42",
         R"({"balances":[{"coin":"USDC","total":"0"}]})",
         {"Perp account value", "Margin used", "Withdrawable USDC"},
         "Account balance mode: Unknown. " + three + " No nonzero spot balances were returned."},
    };
    for (const auto& row : rows) {
        Responder r;
        // The BTC entry has size zero, so the position count must be 1.
        r.account({test::positionJSON("ETH", "2"), test::positionJSON("BTC", "0")}, "900.5");
        r.venue.reply(test::userRequest("spotClearinghouseState"), row.spot);
        r.venue.reply(test::userRequest("userAbstraction"), row.mode);
        const auto reply = r.ask(plainQuery(AgentTool::Case::balances, std::nullopt, false));
        EXPECT_EQ(reply.answer, row.answer);
        EXPECT_EQ(titles(reply), row.titles);
        if (row.titles.size() == 1) {
            EXPECT_EQ(value(reply, "Position count"), "1");
        } else {
            EXPECT_EQ(value(reply, "Withdrawable USDC"), "900.5");
        }
    }
}

// Two of the three replies are good, yet the failed account read ends the question: no partial
// answer is given. The message keeps the status and the start of the body, cut well below its
// 1,048,576 bytes.
TEST(AgentResponderAccountTests, AFailingReadEndsTheQuestionWithItsBoundedError) {
    Responder r;
    r.venue.reply(test::userRequest("clearinghouseState"), std::string(1 << 20, 'e'), 502);
    r.venue.reply(test::userRequest("spotClearinghouseState"), "{}");
    r.venue.reply(test::userRequest("userAbstraction"), R"("default")");
    const auto error = r.failure(plainQuery(AgentTool::Case::account, std::nullopt, false));
    EXPECT_EQ(error.rfind("HTTP 502: eee", 0), 0u);
    EXPECT_LT(error.size(), 2'600u);
}

}  // namespace
}  // namespace veltrane

namespace veltrane {
namespace {

// Reads started together: when the first awaited one fails, the others are given up before the
// question ends.
// How long the test waits for the venue to see a request arrive or be given up (a bound, not a timing).
constexpr std::chrono::seconds kPatience{30};

TEST(AgentResponderConcurrencyTests, AFailedReadCancelsTheReadsStartedWithIt) {
    using test::HTTPTestHold;
    using test::HTTPTestReply;
    {
        Responder r;
        // The hold is shared between the scripted reply and the test, which uses it to see the
        // request arrive and to let the reply go.
        auto account = std::make_shared<HTTPTestHold>();
        auto spot = std::make_shared<HTTPTestHold>();
        // Holding the failure back lets the test choose the moment it arrives, after the other
        // read is under way.
        r.venue.server.script(test::userRequest("clearinghouseState"),
                              HTTPTestReply::held(account, HTTPTestReply::json("down", 503)));
        r.venue.server.script(test::userRequest("spotClearinghouseState"),
                              HTTPTestReply::held(spot, HTTPTestReply::json("{}")));
        r.venue.reply(test::userRequest("userAbstraction"), R"("default")");
        // Started without waiting for the result, because this thread has to release the hold.
        // Running it with runTask would block here before the release.
        auto pending = test::spawnWithFuture(
            NetworkRuntime::shared().executor(),
            r.responder.respond("q", plainQuery(AgentTool::Case::balances), std::string(kAgentOwner), std::nullopt));
        ASSERT_TRUE(account->waitUntilHeld(1, kPatience));
        // Both requests must have reached the venue before the failure is let go. Otherwise the
        // spot read might not have started, and there would be nothing to give up.
        ASSERT_TRUE(spot->waitUntilHeld(1, kPatience));
        account->release();
        EXPECT_THROW(test::takeResult<AgentReply>(pending), APIError);
        // The spot reply is still held at this point, so its request can end only by being
        // dropped. Releasing it earlier would let the read finish and prove nothing.
        EXPECT_TRUE(spot->waitUntilAbandoned(kPatience));
        // A reply still held would keep its connection (and itself) alive past the server.
        spot->release();
    }
    {
        Responder r;
        auto account = std::make_shared<HTTPTestHold>();
        auto catalog = std::make_shared<HTTPTestHold>();
        r.venue.server.script(test::userRequest("clearinghouseState"),
                              HTTPTestReply::held(account, HTTPTestReply::json("down", 503)));
        test::scriptCatalog(r.venue, test::contextJSON("100"));
        // The builder directory is read once here, so that no fetch of it outlives the test's venue.
        test::runTask(r.venue.reads->catalog());
        // Scripted after the first catalog read, so that read gets its ordinary reply and the one
        // made by the risk question is held.
        r.venue.server.script(R"({"type":"metaAndAssetCtxs"})",
                              HTTPTestReply::held(catalog, HTTPTestReply::json("[]")));
        auto pending = test::spawnWithFuture(
            NetworkRuntime::shared().executor(),
            r.responder.respond("q", plainQuery(AgentTool::Case::risk), std::string(kAgentOwner), std::nullopt));
        ASSERT_TRUE(account->waitUntilHeld(1, kPatience));
        ASSERT_TRUE(catalog->waitUntilHeld(1, kPatience));
        account->release();
        try {
            test::takeResult<AgentReply>(pending);
            ADD_FAILURE() << "no error";
        } catch (const APIError& error) {
            // The question must report the account's own failure, not an error from the catalog
            // read that was cancelled because of it.
            EXPECT_EQ(std::string(error.what()), "HTTP 503: down");
        }
        EXPECT_TRUE(catalog->waitUntilAbandoned(kPatience));
        catalog->release();
    }
}

}  // namespace
}  // namespace veltrane

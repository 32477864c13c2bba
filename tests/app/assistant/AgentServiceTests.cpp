// The assistant service over the real read client and venue client, against the loopback HTTPS venue on
// a stand-in main thread the test drives. Held replies keep a question in flight for as long as a test
// needs it; the receipt clock is a number the test moves.

#include "VeltraneApp/assistant/AgentService.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QLocale>
#include <QTimeZone>

#include "VeltraneApp/design/ActivityTime.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/assistant/AgentFixtures.h"
#include "tests/support/StandInMainExecutor.h"

namespace veltrane {
namespace {

using test::HTTPTestHold;
using test::HTTPTestReply;
using test::kAgentOwner;

// Coin and symbol hold the same text, so a test built on this market can't show which of the two a
// lookup matched.
Market perp(const std::string& coin, std::int64_t assetID) {
    Market market;
    market.coin = coin;
    market.symbol = coin;
    market.assetID = assetID;
    market.sizeDecimals = 4;
    market.maxLeverage = 25;
    market.kind = Market::Kind::perp;
    return market;
}

// The one key under which the account request is scripted, so held, plain and failing replies all
// answer the same request.
const std::string kAccount = test::userRequest("clearinghouseState");

// Everything the service and its callbacks point at lives here: the clock number, the frames, the
// recorded lookups and the completion count. The callbacks capture this fixture's address, so it
// has to stay in place and outlive the tasks it started.
struct AgentServiceFixture {
    // With no respond given, questions go on to the scripted venue. A test that passes one
    // supplies the reply itself and can see the parsed query it was given.
    explicit AgentServiceFixture(AgentService::Respond respond = {}, std::shared_ptr<SettingsStore> settings = {},
                                 std::optional<QLocale> locale = std::nullopt) {
        AgentService::Options options;
        // A given locale brings UTC with it, so the expected clock text doesn't depend on the time
        // zone of the machine running the test.
        if (locale) {
            options.locale = *locale;
            options.zone = QTimeZone::utc();
        }
        options.settings = std::move(settings);
        options.main = loop.executor();
        // Reads the field at every call instead of copying it, so setting now between asking and
        // settling moves the service's clock.
        options.receiptClock = [this] { return now; };
        options.frames = &frames;
        options.clock = venue.clock;
        options.worker = NetworkRuntime::shared().executor();
        options.respond = std::move(respond);
        // Options are moved from here, so they must be complete by this line; anything set later
        // would not reach the service.
        service = std::make_unique<AgentService>(venue.reads, std::move(options));
    }

    // The order matters. The service goes first, so tasks still under way end without it; then
    // they are run to their end while the members their callbacks write to still exist. A task
    // left running past this point could touch a destroyed fixture.
    ~AgentServiceFixture() {
        service.reset();
        EXPECT_EQ(test::runTasksToEnd(loop, tasks), "") << "still running";
        loop.poll();
    }

    // Asks with the fixture's catalog, ETH selected and the owner watched; counts the lookups and the
    // completions.
    std::shared_ptr<TaskHandle> ask(const std::string& question, std::optional<Market> selected = perp("ETH", 1)) {
        // Both lookups note the coin they were asked for before answering, so a test can check
        // which coins were looked up and how often, whatever the answer was.
        AgentObservations observations;
        observations.tradeWindow = [this](const std::string& coin) -> std::optional<TradeObservationWindow> {
            windowLookups.push_back(coin);
            return std::nullopt;
        };
        // Returns the mark as it stands when the service looks it up; a test sets it empty before
        // asking to act as if none were known.
        observations.mark = [this](const std::string& coin) -> std::optional<double> {
            markLookups.push_back(coin);
            return mark;
        };
        // A null result means no task was started, not that nothing happened: a question the
        // parser can't read still leaves a reply, while one asked during another or over the
        // length limit leaves none.
        auto task = service->ask(question, markets, selected, std::string(kAgentOwner), std::move(observations),
                                 [this] { ++completions; });
        // Keeps a copy of the handle under the question's text, so the destructor can run the task
        // to its end and name it if it hangs, even when the test ignored the result.
        if (task) tasks.emplace_back(question, *task);
        return task;
    }

    // Waits for the service to stop being busy, which says nothing about success. Callers check
    // the reply afterwards, since a failed read settles as well.
    bool settle() { return loop.runUntil([&] { return !service->busy(); }); }

    // The account's reply, kept back until the test releases the hold.
    std::shared_ptr<HTTPTestHold> holdAccount() {
        // The hold is shared by the scripted reply and the test: the server keeps the request
        // waiting on it, and the test releases it later through its own pointer.
        auto hold = std::make_shared<HTTPTestHold>();
        venue.server.script(kAccount, HTTPTestReply::held(hold, HTTPTestReply::json(test::accountJSON(
                                                                  {test::positionJSON("ETH", "0.5")}))));
        return hold;
    }

    void account(const std::string& size = "0.5") {
        venue.reply(kAccount, test::accountJSON({test::positionJSON("ETH", size, std::string("1500"))}));
    }

    // A reference, so destroying the fixture does not destroy the loop along with the other
    // members.
    test::StandInMainLoop& loop = test::StandInMainLoop::make();
    test::AgentVenue venue;
    FrameChanges frames;
    // Replies asked at this time are fresh up to and including 115, which is where the 115,
    // 115.001 and 116 in the expiry tests come from.
    double now = 100;
    // Differs from the 1800 that the risk test scripts at the venue, so a reply's mark tells
    // whether it came from this snapshot or from the venue.
    std::optional<double> mark = 2000;
    SharedList<Market> markets{std::vector<Market>{perp("BTC", 0), perp("ETH", 1)}};
    std::unique_ptr<AgentService> service;
    std::vector<std::pair<std::string, TaskHandle>> tasks;
    std::vector<std::string> windowLookups;
    std::vector<std::string> markLookups;
    int completions = 0;
};

TEST(AgentServiceTests, StartsEmptyAndATickWithoutAReplyIsNotExpired) {
    AgentServiceFixture f;
    EXPECT_FALSE(f.service->reply());
    EXPECT_FALSE(f.service->busy());
    EXPECT_FALSE(f.service->replyExpired());
    EXPECT_EQ(f.service->task(), nullptr);
    // However late the clock, expiry needs a reply whose age can be measured.
    f.service->tick(1e9);
    EXPECT_FALSE(f.service->replyExpired());
}

TEST(AgentServiceTests, APositionQuestionIsAnsweredFromTheVenueWithTheAskTimeAndMark) {
    AgentServiceFixture f;
    f.account();
    const auto task = f.ask("reduce ETH 25%");
    ASSERT_NE(task, nullptr);
    EXPECT_TRUE(f.service->busy());
    EXPECT_FALSE(f.service->reply());
    // Moves the clock between asking and answering, so a start time taken at the answer would be
    // 103 and fail the check for 100. The reply is then 3 seconds old, well within its 15.
    f.now = 103;
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.service->reply());
    const AgentReply& reply = *f.service->reply();
    EXPECT_EQ(reply.question, "reduce ETH 25%");
    ASSERT_TRUE(reply.position);
    EXPECT_EQ(reply.position->coin, "ETH");
    ASSERT_TRUE(reply.action);
    EXPECT_EQ(reply.accountAddress, std::optional<std::string>(kAgentOwner));
    // Fresh from the question, not from the answer.
    EXPECT_EQ(reply.startedAt, 100);
    EXPECT_EQ(reply.positionMark, std::optional<double>(2000));
    EXPECT_FALSE(f.service->replyExpired());
    EXPECT_EQ(f.service->task(), nullptr);
    EXPECT_EQ(f.completions, 1);
}

// The answers' times read as the activity tables' do: the trader's 12- or 24-hour clock, whichever
// the locale keeps, never a style of the assistant's own.
TEST(AgentServiceTests, AnswerTimesFollowTheTablesClock) {
    // 2025-12-06 15:46:40 UTC.
    constexpr std::int64_t kFillTime = 1'765'036'000'000;
    // The fill is spliced around the time constant so that the JSON and the expected text can't
    // drift apart. Its side "A" is what the answer words as Sell.
    const std::string fills = "[" R"({"coin":"ETH","px":"100","sz":"1","side":"A","time":)" + std::to_string(kFillTime) +
                              R"(,"tid":1,"fee":"0.5","closedPnl":"0","feeToken":"USDC"})" "]";
    struct Case {
        QLocale locale;
        bool twelveHour;
    };
    for (const Case& c : {Case{QLocale(QLocale::English, QLocale::UnitedStates), true},
                          Case{QLocale(QLocale::English, QLocale::UnitedKingdom), false},
                          Case{QLocale(QLocale::German, QLocale::Germany), false}}) {
        SCOPED_TRACE(c.locale.name().toStdString());
        // A new fixture for each locale, since the service takes its locale when it is built.
        AgentServiceFixture f({}, {}, c.locale);
        f.venue.reply(test::userRequest("userFills"), fills);
        ASSERT_NE(f.ask("fills"), nullptr);
        ASSERT_TRUE(f.settle());
        ASSERT_TRUE(f.service->reply());
        const std::string& answer = f.service->reply()->answer;
        const std::string table =
            ActivityTime::timeWithSeconds(kFillTime, c.locale, QTimeZone::utc()).toStdString();
        // The expected time comes from the tables' own function, and the coin, side, size and
        // price follow it on the same line of the answer.
        EXPECT_NE(answer.find(table + " · ETH · Sell 1 @ 100"), std::string::npos) << answer;
        // Pins the clock style in literal text as well, because the comparison above would still
        // pass if the shared function changed style. 15:46:40 reads as 3:46:40 PM on a 12-hour
        // clock.
        if (c.twelveHour) {
            EXPECT_NE(answer.find("3:46:40"), std::string::npos) << answer;
            EXPECT_NE(answer.find("PM"), std::string::npos) << answer;
        } else {
            EXPECT_NE(answer.find("15:46:40"), std::string::npos) << answer;
            EXPECT_EQ(answer.find("PM"), std::string::npos) << answer;
        }
    }
}

TEST(AgentServiceTests, AQuestionWhileBusyChangesNothing) {
    AgentServiceFixture f;
    const auto hold = f.holdAccount();
    const auto first = f.ask("reduce ETH 25%");
    ASSERT_NE(first, nullptr);
    const auto generation = f.service->generation();
    // Refused with a null task: the generation, the current task and the missing reply all stay as
    // the first question left them.
    EXPECT_EQ(f.ask("what is the open interest for eth"), nullptr);
    EXPECT_EQ(f.service->generation(), generation);
    EXPECT_EQ(f.service->task(), first);
    EXPECT_TRUE(f.service->busy());
    EXPECT_FALSE(f.service->reply());
    // The single lookup belongs to the first question; the refused one added none.
    EXPECT_EQ(f.markLookups.size(), 1u);
    hold->release();
    ASSERT_TRUE(f.settle());
    // The held question is still the one answered, and the refused one adds no completion of its
    // own.
    EXPECT_EQ(f.service->reply()->question, "reduce ETH 25%");
    EXPECT_EQ(f.completions, 1);
}

TEST(AgentServiceTests, AnUnparsableQuestionIsAnsweredByTheParserWithoutATask) {
    AgentServiceFixture f;
    const auto generation = f.service->generation();
    // Nothing but white space reaches the parser, which answers on the spot. The loop is not run
    // in this test, so the reply and the completion must both be there when ask returns.
    EXPECT_EQ(f.ask(" \n\t "), nullptr);
    ASSERT_TRUE(f.service->reply());
    const AgentReply& reply = *f.service->reply();
    EXPECT_EQ(reply.answer, "请输入一个工作台问题。");
    EXPECT_EQ(reply.source, "Local query parser");
    // No account was read for this answer, so it names none, although the question was asked with
    // an owner being watched.
    EXPECT_EQ(reply.accountAddress, std::nullopt);
    EXPECT_EQ(reply.startedAt, 100);
    EXPECT_FALSE(f.service->busy());
    EXPECT_EQ(f.service->task(), nullptr);
    // Starting no task also means starting no new generation.
    EXPECT_EQ(f.service->generation(), generation);
    EXPECT_EQ(f.completions, 1);
    EXPECT_TRUE(f.windowLookups.empty());
    EXPECT_TRUE(f.markLookups.empty());
}

// Takes the question by value so that the coroutine frame owns it. With a reference, the text
// could be gone by the time the task runs.
Task<AgentReply> echo(std::string question) {
    AgentReply reply;
    reply.question = std::move(question);
    co_return reply;
}

// The trader's number style is the one stored when the question is asked: the settings change it
// while the service lives.
TEST(AgentServiceTests, AQuestionsNumbersAreReadInTheStyleStoredWhenItIsAsked) {
    // The test and the service share this store, so a style written here between two questions is
    // the one the next question is read in.
    auto settings = std::make_shared<InMemorySettingsStore>();
    // Declared before the fixture, so it outlives the service whose respond callback writes to it.
    std::vector<AgentTool> asked;
    AgentServiceFixture f(
        [&asked](std::string question, AgentQuery query, std::optional<std::string>,
                 std::optional<TradeObservationWindow>) {
            // The tool is recorded when the callback is called, not when its task runs. The lambda
            // is no coroutine itself, so its capture isn't needed once it has handed on echo's
            // task.
            asked.push_back(query.tool);
            return echo(std::move(question));
        },
        settings);
    struct Ask {
        const char* style;
        const char* question;
        const char* trigger;
    };
    // In spaceComma the space groups digits, so "4 200" is 4200; in dotComma "3.800,50" is
    // 3800.50, the same value commaDot writes as "3,800.50". The commaDot row has to stay last,
    // because the refusals after the loop are read in the style it leaves stored.
    for (const Ask ask : {Ask{"spaceComma", "ETH stop loss at 4 200", "4200"},
                          Ask{"dotComma", "ETH stop loss at 3.800,50", "3800.50"},
                          Ask{"commaDot", "ETH stop loss at 3,800.50", "3800.50"}}) {
        SCOPED_TRACE(ask.question);
        settings->setString(NumberFormattingPreferences::key, ask.style);
        // Emptied for each row, so the size check below counts this question's calls alone.
        asked.clear();
        ASSERT_NE(f.ask(ask.question), nullptr) << (f.service->reply() ? f.service->reply()->answer : "");
        ASSERT_TRUE(f.settle());
        ASSERT_EQ(asked.size(), 1u);
        // Compares the whole tool, so a wrong order kind fails as well as a wrong amount.
        EXPECT_TRUE(asked.front() == AgentTool::protection(OrderKind::stop, *Decimal::parse(ask.trigger)))
            << asked.front().amount().canonicalText();
    }
    // Read in the default style, the same text is refused whole rather than cut to 3.
    EXPECT_EQ(f.ask("ETH stop loss at 3.800,50"), nullptr);
    ASSERT_TRUE(f.service->reply());
    EXPECT_EQ(f.service->reply()->answer, "无法按所选的数字格式完整读取 3.800,50，请按该格式输入数字，例如 4,200.50。");
    EXPECT_EQ(f.service->reply()->source, "Local query parser");
    // A number too long to hold exactly is the trader's number, not account data.
    EXPECT_EQ(f.ask("what if ETH reaches " + std::string(45, '7')), nullptr);
    ASSERT_TRUE(f.service->reply());
    EXPECT_EQ(f.service->reply()->answer,
              "数字 " + std::string(24, '7') + "\u2026 的有效数字超过 38 位，无法精确读取，请检查输入的数字。");
}

// The answer writes the trigger it read in the same style, also after the settings changed it.
TEST(AgentServiceTests, TheAnswerWritesItsFiguresInTheStyleTheQuestionWasReadIn) {
    auto settings = std::make_shared<InMemorySettingsStore>();
    AgentServiceFixture f({}, settings);
    f.account();
    struct Ask {
        const char* style;
        const char* question;
        const char* shown;
    };
    // One service answers both rows, so the second shows that the style isn't fixed by the first
    // question. The space before the number and the full stop after it pin the whole figure: "4
    // 200,50" or "4200.5" would not match.
    for (const Ask ask : {Ask{"spaceComma", "ETH stop loss at 4 200,5", " at 4 200,5. "},
                          Ask{"dotComma", "ETH stop loss at 3.800,25", " at 3.800,25. "}}) {
        SCOPED_TRACE(ask.question);
        settings->setString(NumberFormattingPreferences::key, ask.style);
        ASSERT_NE(f.ask(ask.question), nullptr) << (f.service->reply() ? f.service->reply()->answer : "");
        ASSERT_TRUE(f.settle());
        ASSERT_TRUE(f.service->reply());
        EXPECT_NE(f.service->reply()->answer.find(ask.shown), std::string::npos) << f.service->reply()->answer;
    }
}

TEST(AgentServiceTests, AQuestionLongerThanTheFieldAllowsIsRefusedWithoutATask) {
    AgentServiceFixture f;
    // Counted in UTF-16 code units, as the field counts: 1,000 CJK characters are 3,000 bytes.
    std::string longest;
    for (int i = 0; i < WorkspaceAgent::kMaximumQuestionLength; ++i) longest += "仓";
    // One code unit over the bound. Unlike a blank question, this one gets no reply and no
    // completion, and it is turned away before a lookup or a request is made.
    EXPECT_EQ(f.ask(longest + "x"), nullptr);
    EXPECT_FALSE(f.service->reply());
    EXPECT_FALSE(f.service->busy());
    EXPECT_EQ(f.completions, 0);
    EXPECT_TRUE(f.markLookups.empty());
    EXPECT_TRUE(f.venue.server.received().empty());
    // At the bound the question is parsed and answered.
    EXPECT_NE(f.ask(longest), nullptr);
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.service->reply());
    EXPECT_EQ(f.completions, 1);
}

TEST(AgentServiceTests, CancellingAHeldQuestionEndsItAtOnceAndDropsTheLateAnswer) {
    AgentServiceFixture f;
    const auto hold = f.holdAccount();
    const auto task = f.ask("reduce ETH 25%");
    ASSERT_NE(task, nullptr);
    // The task does not begin until the loop turns. Without this poll no request would go out and
    // there would be nothing to hold.
    f.loop.poll();
    ASSERT_TRUE(hold->waitUntilHeld());
    // The service lets go of the task at once, while the task itself may take some more turns of
    // the loop to end. The test's own handle is what lets it watch that.
    f.service->cancel(false);
    EXPECT_FALSE(f.service->busy());
    EXPECT_EQ(f.service->task(), nullptr);
    EXPECT_TRUE(task->isCancelRequested());
    // The read in flight is given up, not waited for.
    ASSERT_TRUE(f.loop.runUntil([&] { return task->isFinished(); }));
    EXPECT_TRUE(hold->waitUntilAbandoned());
    // Released only after the read was abandoned, so the answer is truly late; the poll then gives
    // anything it queued a chance to run before the checks.
    hold->release();
    f.loop.poll();
    EXPECT_FALSE(f.service->reply());
    EXPECT_FALSE(f.service->busy());
    EXPECT_EQ(f.completions, 0);
}

TEST(AgentServiceTests, AClearingCancelRemovesAnExpiredReply) {
    AgentServiceFixture f;
    f.account();
    f.ask("reduce ETH 25%");
    ASSERT_TRUE(f.settle());
    // The time is passed in, and f.now stays at 100. Asked at 100, the reply is exactly 15 seconds
    // old here and still fresh; a thousandth of a second more expires it.
    f.service->tick(115);
    EXPECT_FALSE(f.service->replyExpired());
    f.service->tick(115.001);
    EXPECT_TRUE(f.service->replyExpired());
    // Passing true drops the finished reply too, and the expiry mark goes with it, so no stale
    // mark is left to meet the next reply.
    f.service->cancel(true);
    EXPECT_FALSE(f.service->reply());
    EXPECT_FALSE(f.service->replyExpired());
}

TEST(AgentServiceTests, AnEarlierQuestionEndingAfterANewOneLeavesTheNewOneBusy) {
    AgentServiceFixture f;
    auto firstHold = std::make_shared<HTTPTestHold>();
    auto secondHold = std::make_shared<HTTPTestHold>();
    int served = 0;
    // The count tells the two questions apart: the first is held before the second is asked, so
    // request one gets 0.5 and request two 0.7. The size in the published reply then shows whose
    // answer it is.
    f.venue.server.setHandler([&](const test::HTTPTestRequest&) {
        const std::string body = test::accountJSON({test::positionJSON("ETH", ++served == 1 ? "0.5" : "0.7")});
        return HTTPTestReply::held(served == 1 ? firstHold : secondHold, HTTPTestReply::json(body));
    });
    const auto first = f.ask("reduce ETH 25%");
    f.loop.poll();
    ASSERT_TRUE(firstHold->waitUntilHeld());
    // Makes room for the next question although the first read is still held at the server.
    f.service->cancel(false);
    const auto second = f.ask("reduce ETH 50%");
    ASSERT_NE(second, nullptr);
    f.loop.poll();
    ASSERT_TRUE(secondHold->waitUntilHeld());
    firstHold->release();
    // The cancelled task ends while the second is current. Had its ending cleared the service's
    // state without checking whose it was, the new question would no longer be busy here.
    ASSERT_TRUE(f.loop.runUntil([&] { return first->isFinished(); }));
    EXPECT_TRUE(f.service->busy());
    EXPECT_EQ(f.service->task(), second);
    EXPECT_FALSE(f.service->reply());
    EXPECT_EQ(f.completions, 0);
    secondHold->release();
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service->reply()->question, "reduce ETH 50%");
    EXPECT_EQ(f.service->reply()->position->szi, "0.7");
    EXPECT_EQ(f.completions, 1);
}

TEST(AgentServiceTests, AnAnswerPublishedSixteenSecondsAfterItsQuestionIsAlreadyExpired) {
    AgentServiceFixture f;
    const auto hold = f.holdAccount();
    f.ask("reduce ETH 25%");
    f.loop.poll();
    ASSERT_TRUE(hold->waitUntilHeld());
    // 116 less the start at 100 is 16 seconds, over the limit of 15. No tick follows, so the
    // reply's age has to be judged when it is published.
    f.now = 116;
    hold->release();
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.service->reply());
    EXPECT_EQ(f.service->reply()->startedAt, 100);
    EXPECT_TRUE(f.service->replyExpired());
}

TEST(AgentServiceTests, TheLookupsAreCalledOnlyWhenTheQuestionNeedsThemAndAtMostOnce) {
    struct Case {
        const char* question;
        bool selected;
        std::vector<std::string> windows;
        std::vector<std::string> marks;
    };
    // A coin named in the question wins over the selected market, as in the BTC row asked with ETH
    // selected. With neither, there is no coin to look up. The reduction needs a mark but no trade
    // window.
    for (const Case& c : {Case{"ETH whales", false, {"ETH"}, {"ETH"}},
                          Case{"show large trades observed over the past hour", false, {}, {}},
                          Case{"show large trades observed over the past hour", true, {"ETH"}, {"ETH"}},
                          Case{"reduce BTC 25%", true, {}, {"BTC"}},
                          Case{"show open orders", false, {}, {}}}) {
        SCOPED_TRACE(c.question);
        AgentServiceFixture f;
        // An empty array answers whatever the questions request, so each one settles; what the
        // answers say doesn't matter to this test.
        f.venue.server.setDefault(HTTPTestReply::json("[]"));
        f.ask(c.question, c.selected ? std::optional(perp("ETH", 1)) : std::nullopt);
        ASSERT_TRUE(f.settle());
        // Comparing whole lists also catches a repeat, since a second lookup would give two
        // entries where one is expected.
        EXPECT_EQ(f.windowLookups, c.windows);
        EXPECT_EQ(f.markLookups, c.marks);
    }
}

TEST(AgentServiceTests, EachAnswerGetsTheMarkItsRuleGives) {
    // A risk answer keeps the mark it computed; a reduction of the question's market gets the snapshot
    // taken when asking.
    {
        AgentServiceFixture f;
        f.account();
        // The venue gives 1800 while the snapshot says 2000, so the check below can tell the two
        // sources apart.
        test::scriptCatalog(f.venue, test::contextJSON("1800"));
        f.ask("LIQUIDATION RISK ETH");
        ASSERT_TRUE(f.settle());
        ASSERT_TRUE(f.service->reply());
        // Checked first, because an incomplete answer would make the mark comparison below
        // misleading.
        ASSERT_EQ(f.service->reply()->source == "Query incomplete", false) << f.service->reply()->answer;
        EXPECT_EQ(f.service->reply()->positionMark, std::optional<double>(1800));
    }
    {
        AgentServiceFixture f;
        f.account();
        f.mark = std::nullopt;
        f.ask("reduce ETH 25%");
        ASSERT_TRUE(f.settle());
        EXPECT_EQ(f.service->reply()->positionMark, std::nullopt);
    }
    // A position of another coin than the question's market gets none.
    AgentServiceFixture f([](std::string question, AgentQuery, std::optional<std::string>,
                             std::optional<TradeObservationWindow>) -> Task<AgentReply> {
        // This lambda can be a coroutine itself because it captures nothing that could be gone
        // when its body runs.
        AgentReply reply;
        reply.question = std::move(question);
        reply.position = Position{};
        reply.position->coin = "BTC";
        // Neither this 7 nor the snapshot's 2000 may reach the published reply: the position is in
        // BTC while the question was about ETH.
        reply.positionMark = 7;
        co_return reply;
    });
    f.ask("reduce ETH 25%");
    ASSERT_TRUE(f.settle());
    EXPECT_EQ(f.service->reply()->positionMark, std::nullopt);
}

TEST(AgentServiceTests, AFailedReadIsSaidInWordsWithTheVenuesMessage) {
    struct Row {
        int status;
        std::string body;
        std::string answer;
    };
    // An empty body is worded as "no message". A body that has text is quoted without its own full
    // stop, so the sentence doesn't end with two.
    const std::vector<Row> rows = {
        {404, "", "The account could not be read: the venue answered with status 404 and no message."},
        {429, "Too many requests.",
         "The account could not be read: the venue answered with status 429, saying \u201cToo many requests\u201d."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        AgentServiceFixture f;
        f.venue.reply(kAccount, row.body, row.status);
        f.ask("reduce ETH 25%");
        ASSERT_TRUE(f.settle());
        ASSERT_TRUE(f.service->reply());
        EXPECT_EQ(f.service->reply()->answer, row.answer);
        EXPECT_EQ(f.service->reply()->source, "Query incomplete");
    }
}

TEST(AgentServiceTests, AFailedAnswerShowsTheBoundedErrorAsQueryIncomplete) {
    AgentServiceFixture f;
    // Far longer than the limit checked below, so a message that carried the whole body would
    // fail.
    const std::string body(200'000, 'x');
    f.venue.reply(kAccount, body, 500);
    f.ask("reduce ETH 25%");
    ASSERT_TRUE(f.settle());
    ASSERT_TRUE(f.service->reply());
    const AgentReply& reply = *f.service->reply();
    EXPECT_EQ(reply.source, "Query incomplete");
    // A failed answer still names the account it was asked about, and it counts as one completion
    // like a successful one.
    EXPECT_EQ(reply.accountAddress, std::optional<std::string>(kAgentOwner));
    EXPECT_FALSE(reply.answer.empty());
    // Bounded where it is worded: at most 500 characters of the venue's body (and an ellipsis).
    EXPECT_LT(reply.answer.size(), 1'000u);
    EXPECT_FALSE(reply.position);
    EXPECT_EQ(f.completions, 1);
}

TEST(AgentServiceTests, AServiceGoneBeforeItsTaskRunsEndsItWithoutEffect) {
    AgentServiceFixture f;
    f.account();
    const auto task = f.ask("reduce ETH 25%");
    ASSERT_NE(task, nullptr);
    // The loop has not run since the question, so the task is queued but not started. It has to
    // find the service gone and end before it sends a request, which the empty list of received
    // requests shows.
    f.service.reset();
    ASSERT_TRUE(f.loop.runUntil([&] { return task->isFinished(); }));
    EXPECT_EQ(f.completions, 0);
    EXPECT_TRUE(f.venue.server.received().empty());
}

TEST(AgentServiceTests, AServiceGoneWhileReadingEndsTheTaskWithoutEffect) {
    AgentServiceFixture f;
    auto hold = std::make_shared<HTTPTestHold>();
    f.venue.server.script(kAccount, HTTPTestReply::held(hold, HTTPTestReply::json(test::accountJSON({}))));
    const auto task = f.ask("reduce ETH 25%");
    f.loop.poll();
    ASSERT_TRUE(hold->waitUntilHeld());
    // Here the read is already under way. The service goes before the hold is released, so the
    // reply comes back with no service left to publish it or to report completion.
    f.service.reset();
    hold->release();
    ASSERT_TRUE(f.loop.runUntil([&] { return task->isFinished(); }));
    EXPECT_EQ(f.completions, 0);
}

} // namespace
} // namespace veltrane

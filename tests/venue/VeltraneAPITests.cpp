/*
 * Runs VeltraneAPI against a local HTTP server and checks what is sent, how replies and errors are
 * turned into results, and how calls behave when they overlap, are cancelled or start on another
 * executor. The server answers from scripts or a handler and records what it received, so a test
 * can also show that a refused call sent nothing. Time comes from a manual clock, which makes the
 * default candle range predictable.
 */
#include <cmath>
#include <future>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/DrivenContext.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestTasks.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

namespace veltrane {
namespace {

using test::HTTPTestReply;
using test::HTTPTestServer;
using test::runTask;

// Members are built in the order written and destroyed in reverse. The server and the clock must
// exist before the constructor body passes them to the API, and the fixture lets go of the API
// before the server stops.
struct APIFixture {
    HTTPTestServer server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000);
    std::shared_ptr<VeltraneAPI> api;

    APIFixture() {
        HTTPTransportOptions options;
        // Has to stay well above the 1.5 second reply delay used by the overlap test, or the
        // transport would give up on those calls first.
        options.timeLimit = std::chrono::seconds(5);
        api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(options),
                                  VeltraneAPI::Options{server.url(""), clock});
    }
};

// Keeps the message and loses the exception type, so tests that care about the type use
// EXPECT_THROW or a catch of their own. Something not derived from std::exception passes straight
// through.
std::string descriptionOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(VeltraneAPI, InfoPostsTheMapAndReadsTheReply) {
    APIFixture f;
    f.server.script(R"({"type":"meta"})", HTTPTestReply::json(R"({"universe":[]})"));
    f.server.script(R"({"type":"nothing"})", HTTPTestReply::json("null"));
    f.server.script(R"({"type":"empty"})", HTTPTestReply::json(""));
    f.server.script(R"({"type":"broken"})", HTTPTestReply::json("busy", 500));
    JSONValue reply = runTask(f.api->info({{"type", JSONValue("meta")}}));
    EXPECT_EQ(reply, JSONValue::parse(R"({"universe":[]})"));
    // Taken before the further calls below, so exactly one request is expected in it.
    auto received = f.server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].target, "/info");
    EXPECT_EQ(received[0].body, R"({"type":"meta"})");

    // The literal null is a valid JSON reply and comes back as a null value, while a body with
    // nothing in it is a decoding error.
    EXPECT_TRUE(runTask(f.api->info({{"type", JSONValue("nothing")}})).isNull());
    EXPECT_THROW(runTask(f.api->info({{"type", JSONValue("empty")}})), JSONError);
    try {
        runTask(f.api->info({{"type", JSONValue("broken")}}));
        // Reached only when the call did not throw; without it a missing error would pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const APIError& e) {
        EXPECT_EQ(e.status(), 500);
        // The body "busy" is not JSON, yet it appears in the message unchanged, so a failed status
        // must be handled before any attempt to parse the reply.
        EXPECT_STREQ(e.what(), "HTTP 500: busy");
    }
    // A request that cannot be written is refused before anything is sent.
    const auto before = f.server.received().size();
    // NaN has no form in JSON, which makes this request impossible to write.
    EXPECT_THROW(runTask(f.api->info({{"type", JSONValue("x")}, {"bad", JSONValue(std::nan(""))}})), JSONError);
    EXPECT_EQ(f.server.received().size(), before);
}

TEST(VeltraneAPI, ExchangePostsTheBytesUnchanged) {
    APIFixture f;
    f.server.setHandler([](const test::HTTPTestRequest& r) {
        return HTTPTestReply::json(r.target == "/exchange" ? R"({"status":"ok"})" : "{}");
    });
    // Deliberately not JSON: parsing the body and writing it out again could not reproduce it, so
    // equality on the server side shows that the text is passed through as given.
    const std::string body = "not json {";
    EXPECT_EQ(runTask(f.api->exchange(body))["status"], JSONValue("ok"));
    EXPECT_EQ(f.server.received().at(0).body, body);
    EXPECT_EQ(f.server.received().at(0).target, "/exchange");
    EXPECT_STREQ(APIError::http(429, "").what(), "HTTP 429: ");
    EXPECT_STREQ(APIError::malformed("Invalid candle time range").what(), "Invalid candle time range");
}

TEST(VeltraneAPI, TwoInfoCallsAreInFlightTogether) {
    APIFixture f;
    HTTPTestReply slow = HTTPTestReply::json("1");
    // The delay must be longer than the 1.2 seconds waited below. If the second call queued behind
    // the first, it could not arrive before 1.5 seconds and the wait would fail.
    slow.delay = std::chrono::milliseconds(1'500);
    f.server.setDefault(slow);
    // Spawning with a future starts the call without blocking the test, which waiting for each
    // call in turn would not allow.
    auto a = boost::asio::co_spawn(NetworkRuntime::shared().executor(), f.api->info({{"type", JSONValue("a")}}),
                                   boost::asio::use_future);
    auto b = boost::asio::co_spawn(NetworkRuntime::shared().executor(), f.api->info({{"type", JSONValue("b")}}),
                                   boost::asio::use_future);
    // The second request arrives while the first still waits for its reply.
    EXPECT_TRUE(f.server.waitForRequests(2, std::chrono::milliseconds(1'200)));
    // Both results are collected before the fixture goes away; get also rethrows an error from
    // either call.
    a.get();
    b.get();
    EXPECT_EQ(f.server.connectionCount(), 2u);
}

// The reply is read on the API's executor, not on the caller's: a caller on the main thread would
// otherwise read megabytes of history there. Both contexts are driven by the test; the API's context
// runs nothing but what the call hands it.
TEST(VeltraneAPI, AReplyIsReadOnTheAPIsExecutorAndNotOnTheCallers) {
    HTTPTestServer server;
    server.script(R"({"type":"meta"})", HTTPTestReply::json(R"({"universe":[1]})"));
    test::DrivenContext apiSide;
    test::DrivenContext caller;
    HTTPTransportOptions options;
    options.timeLimit = std::chrono::seconds(5);
    // Built directly instead of through create, so that the API can be given an executor that the
    // test controls.
    const auto api = std::make_shared<VeltraneAPI>(
        NetworkEnvironment::mainnet, HTTPTransport(options),
        VeltraneAPI::Options{server.url(""), std::make_shared<ManualClock>(1'700'000'000'000)}, apiSide.executor());
    auto reply = test::spawnWithFuture(caller.executor(), api->info({{"type", JSONValue("meta")}}));
    std::size_t ranOnTheAPI = 0;
    // One thread advances both contexts: the condition drains the API's context between steps of
    // the caller's. Without that inner loop, work handed to the API's side would never run and the
    // reply would not complete. Waiting for zero seconds only polls the future.
    caller.driveUntil([&] {
        while (apiSide.step()) {
            ++ranOnTheAPI;
        }
        return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    EXPECT_EQ(test::takeResult<JSONValue>(reply), JSONValue::parse(R"({"universe":[1]})"));
    // The count shows that the call really used the API's context; the right reply alone would
    // also come from reading it on the caller's.
    EXPECT_GT(ranOnTheAPI, 0U);
}

// Builds one candle whose closing time is one millisecond after its start, so candle(3) has t 3
// and T 4. The defaults fit the BTC one-hour queries below, and a test overrides only the part
// that should not match.
std::string candle(std::int64_t t, const char* coin = "BTC", const char* interval = "1h") {
    return R"({"t":)" + std::to_string(t) + R"(,"T":)" + std::to_string(t + 1) + R"(,"s":")" + coin + R"(","i":")" +
           interval + R"(","o":"1","h":"2","l":"0.5","c":"1.5","v":"10","n":4})";
}

TEST(VeltraneAPI, CandlesSendTheRangeAndCheckTheReply) {
    APIFixture f;
    JSONValue lastRequest;
    // The candles arrive as 3, 1, 2, and the call has to return them sorted by time.
    std::string replyBody = "[" + candle(3) + "," + candle(1) + "," + candle(2) + "]";
    // Captures by reference, so assigning a new replyBody changes the next answer without
    // installing another handler. lastRequest is read only after a call has finished.
    f.server.setHandler([&](const test::HTTPTestRequest& r) {
        lastRequest = JSONValue::parse(r.body);
        return HTTPTestReply::json(replyBody);
    });
    const std::int64_t now = f.clock->wallMilliseconds();
    auto candles = runTask(f.api->candles("BTC", Timeframe::h1, std::nullopt, std::nullopt));
    // The default range is 500 candles back from the clock: 500 x 3,600,000 ms is 1,800,000,000
    // ms, so with now at 1,700,000,000,000 the start is 1,698,200,000,000.
    EXPECT_EQ(lastRequest, JSONValue::parse(R"({"type":"candleSnapshot","req":{"coin":"BTC","interval":"1h","startTime":)" +
                                            std::to_string(now - 1'800'000'000) + R"(,"endTime":)" +
                                            std::to_string(now) + "}}"));
    ASSERT_EQ(candles.size(), 3u);
    EXPECT_EQ(candles[0].t, 1);
    EXPECT_EQ(candles[2].t, 3);

    // A range with equal ends is valid. The reply still holds candles 1 to 3, outside that range,
    // and this is not an error.
    EXPECT_NO_THROW(runTask(f.api->candles("BTC", Timeframe::h1, 500, 500)));
    const auto sent = f.server.received().size();
    EXPECT_EQ(descriptionOf([&] { runTask(f.api->candles("BTC", Timeframe::h1, 501, 500)); }),
              "Invalid candle time range");
    // An omitted start does not bypass the check: an end of 1,000 ms is less than a single
    // one-minute candle after zero.
    EXPECT_EQ(descriptionOf([&] { runTask(f.api->candles("BTC", Timeframe::m1, std::nullopt, 1'000)); }),
              "Invalid candle time range");
    EXPECT_EQ(f.server.received().size(), sent);

    // The first candle fits and the second does not; one foreign candle is enough to refuse the
    // whole reply.
    replyBody = "[" + candle(1) + "," + candle(2, "ETH") + "]";
    EXPECT_EQ(descriptionOf([&] { runTask(f.api->candles("BTC", Timeframe::h1, 0, 10)); }),
              "Candle snapshot does not match the requested market");
    // The interval is checked as well as the coin, under the same message.
    replyBody = "[" + candle(1, "BTC", "4h") + "]";
    EXPECT_EQ(descriptionOf([&] { runTask(f.api->candles("BTC", Timeframe::h1, 0, 10)); }),
              "Candle snapshot does not match the requested market");
    replyBody = "[]";
    EXPECT_TRUE(runTask(f.api->candles("BTC", Timeframe::h1, 0, 10)).empty());
    replyBody = R"([{"t":1}])";
    EXPECT_THROW(runTask(f.api->candles("BTC", Timeframe::h1, 0, 10)), JSONError);
}

TEST(VeltraneAPI, AccountQueriesSendTheStatedRequests) {
    APIFixture f;
    const std::string address = "0xABCDEF0000000000000000000000000000000001";
    // Replies are scripted for particular request bodies, so the calls below get usable data only
    // when type, coin and address are sent as written here, with the address keeping its capitals.
    f.server.script(R"({"type":"l2Book","coin":"ETH"})",
                    HTTPTestReply::json(R"({"coin":"BTC","time":1,"levels":[[],[]]})"));
    f.server.script(R"({"type":"clearinghouseState","user":")" + address + "\"}",
                    HTTPTestReply::json(R"({"assetPositions":[],"marginSummary":{"accountValue":"1","totalMarginUsed":"0","totalNtlPos":"0"},"withdrawable":"1","time":7})"));
    f.server.script(R"({"type":"frontendOpenOrders","user":")" + address + "\"}",
                    HTTPTestReply::json(R"([{"coin":"BTC","limitPx":"1","sz":"2","side":"B","oid":9,"timestamp":3}])"));
    f.server.script(R"({"type":"userFills","user":")" + address + "\"}",
                    HTTPTestReply::json(R"([{"coin":"BTC","px":"1","sz":"2","side":"B","time":5,"tid":6,"fee":"0","closedPnl":"0"}])"));
    f.server.script(R"({"type":"spotClearinghouseState","user":")" + address + "\"}", HTTPTestReply::json("null"));

    EXPECT_EQ(runTask(f.api->book("ETH")).coin, "BTC");  // the reply is not compared with the request
    EXPECT_EQ(runTask(f.api->account(address)).time, 7);
    EXPECT_EQ(runTask(f.api->orders(address)).at(0).oid, 9);
    // The identifier joins time, coin and tid, here 5, BTC and 6.
    EXPECT_EQ(runTask(f.api->fills(address)).at(0).id(), "5:BTC:6");
    EXPECT_TRUE(runTask(f.api->spotBalances(address)).isNull());
    for (const auto& r : f.server.received()) {
        EXPECT_EQ(r.target, "/info");
    }
}

TEST(VeltraneAPI, CancelledCallSendsNothing) {
    APIFixture f;
    f.server.setDefault(HTTPTestReply::json("{}"));
    bool cancelled = false;
    std::promise<void> started;
    auto handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&]() -> Task<void> {
        try {
            // Set on the task's strand in the same step that goes on into the sleep, so the cancel
            // posted to that strand after it arrives finds the task asleep.
            started.set_value();
            // Nothing advances the manual clock, so the hour never passes and only the cancel can
            // end this sleep.
            co_await f.clock->sleep(std::chrono::hours(1));
        } catch (const CancellationError&) {
        }
        // By default Asio throws its own error at the next co_await of a cancelled coroutine.
        // Turning that off lets execution reach the API call, which must then notice the
        // cancellation itself and report it as CancellationError.
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        try {
            JSONValue::Object request{{"type", JSONValue("meta")}};
            auto pending = f.api->info(std::move(request));
            co_await std::move(pending);
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    started.get_future().wait();
    handle.cancel();
    // The task refers to locals of this test, so it must have finished before they are read or
    // destroyed.
    runTask(handle.completion());
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(f.server.connectionCount(), 0u);
}

} // namespace
} // namespace veltrane

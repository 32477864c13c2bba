// Open-interest caps: freshness of a snapshot, the cap list reader, the read against a loopback venue
// and the check of an intent against a snapshot.

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/PerpOpenInterestSnapshot.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/TestTasks.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/uuid/random_generator.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <string>

namespace veltrane {
namespace {

using test::errorOf;
using test::HTTPTestReply;
using test::HTTPTestServer;
using test::runTask;

// Mixed case on purpose: requests must carry this spelling unchanged, while a snapshot stores the
// lowercase form below.
constexpr const char* address = "0xABCDEF0000000000000000000000000000000001";
constexpr const char* owner = "0xabcdef0000000000000000000000000000000001";
// One text covers both staleness and a mismatch of intent, market, account or network, so a test
// that expects it must vary one thing at a time to show which check fired.
constexpr const char* expiredText = "Market open-interest check changed or expired. Refresh the preview.";
constexpr const char* atLimitText =
    "Market open interest is at its limit. Reduce an existing position or wait for capacity before opening, "
    "increasing or reversing a position.";

const std::string capRequest = R"({"type":"perpsAtOpenInterestCap","dex":""})";
const std::string accountRequest =
    std::string(R"({"type":"clearinghouseState","user":")") + address + R"(","dex":""})";

Market eth() {
    return Market("ETH", "ETH", 1, 4, 25, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
                  std::nullopt, std::nullopt);
}

// Each call draws a new random id, so two calls with equal arguments give different intents. A
// snapshot and the check against it must therefore use the same object or a copy of it.
OrderIntent intent(OrderSide side, std::string size, Market market = eth()) {
    OrderIntent i;
    i.id = boost::uuids::random_generator()();
    i.market = std::move(market);
    i.side = side;
    i.kind = OrderKind::market;
    i.size = std::move(size);
    i.price = "2000";
    i.referencePrice = "2000";
    return i;
}

// Only the coin and the signed size vary; a negative szi is a short. The other amounts stay fixed
// whatever the size, so they don't have to agree with it.
std::string positionJSON(const std::string& coin, const std::string& szi) {
    return R"({"position":{"coin":")" + coin + R"(","szi":")" + szi +
           R"(","entryPx":"2000","positionValue":"4000","unrealizedPnl":"0","returnOnEquity":"0","marginUsed":"400",)"
           R"("leverage":{"type":"cross","value":10}}})";
}

std::string accountJSON(const std::vector<std::string>& positions) {
    std::string list;
    // The comma is chosen before the append, so the first entry gets none and an empty vector
    // yields an empty array.
    for (const std::string& p : positions) list += (list.empty() ? "" : ",") + p;
    return R"({"assetPositions":[)" + list +
           R"(],"marginSummary":{"accountValue":"1000","totalMarginUsed":"0","totalNtlPos":"0"},"withdrawable":"1000","time":7})";
}

// A receipt clock that gives the listed readings in turn (the last one again once they run out).
PerpOpenInterestSnapshot::Now readings(std::deque<double> times) {
    // The queue sits behind a shared_ptr, so copies of the returned function draw from one
    // sequence instead of each restarting it. With {100, 101} the calls give 100, 101, 101 and so
    // on. The list must not be empty, as front() is read unconditionally.
    return [times = std::make_shared<std::deque<double>>(std::move(times))]() {
        const double t = times->front();
        if (times->size() > 1) times->pop_front();
        return t;
    };
}

// The server is declared first, so it exists before the constructor body asks for its URL and is
// destroyed only after this struct has released its api pointer.
struct Venue {
    HTTPTestServer server;
    std::shared_ptr<VeltraneAPI> api;

    explicit Venue(NetworkEnvironment environment = NetworkEnvironment::mainnet) {
        HTTPTransportOptions options;
        options.timeLimit = std::chrono::seconds(5);
        api = VeltraneAPI::create(environment, HTTPTransport(options),
                                  VeltraneAPI::Options{server.url(""), std::make_shared<ManualClock>(0)});
    }

    // The default readings put the start of the read at 100 and its end at 101. They are separate
    // from the ManualClock given to the API.
    Task<std::optional<PerpOpenInterestSnapshot>> read(const OrderIntent& i, std::deque<double> times = {100, 101}) {
        return openInterestSnapshot(api, i, address, readings(std::move(times)));
    }
};

// Builds a snapshot by hand, without a venue, as a mainnet read from 100 to 101 for this intent.
// Leaving szi empty means the account holds no position in the market, which differs from a
// position of size "0".
PerpOpenInterestSnapshot snapshot(const OrderIntent& i, bool atCap, std::optional<std::string> szi) {
    PerpOpenInterestSnapshot s;
    s.owner = owner;
    s.environment = NetworkEnvironment::mainnet;
    s.market = i.market;
    s.atCap = atCap;
    s.startedAt = 100;
    s.observedAt = 101;
    s.intentID = i.id;
    if (szi) {
        // Decoding the same JSON shape that the account reply uses spares the tests from filling
        // in a Position field by field.
        s.position = JSONValue::parse(positionJSON(i.market.coin, *szi))["position"].decode<Position>();
    }
    return s;
}

// Returns the error text, or an empty string when validate accepts. The default time of 105 is 5
// seconds after the start at 100, well inside the 15-second lifetime, so by default age is not
// what fails.
std::string validationError(const PerpOpenInterestSnapshot& s, const OrderIntent& i,
                            const std::string& account = address,
                            NetworkEnvironment environment = NetworkEnvironment::mainnet, double now = 105) {
    try {
        s.validate(i, account, environment, now);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

TEST(PerpOpenInterestSnapshotTests, FreshForFifteenSecondsFromTheStartOfTheRead) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        double startedAt;
        double observedAt;
        double now;
        bool fresh;
    };
    // Age counts from startedAt, not observedAt: at 114.999 it is 14.999 and still fresh, at 115
    // it is exactly 15 and expired. The current time may equal observedAt but not precede it,
    // which is why 100.5 fails against 101. Negative, non-finite or reversed times are refused,
    // while zero is a valid reading.
    const Case cases[] = {
        {100, 101, 101, true},      {100, 101, 114, true},  {100, 101, 114.999, true},
        {100, 101, 115, false},     {100, 101, 100, false}, {100, 101, 100.5, false},
        {-1, 101, 105, false},      {nan, 101, 105, false}, {infinity, infinity, infinity, false},
        {100, nan, 105, false},     {100, 101, nan, false}, {102, 101, 105, false},
        {0, 0, 0, true},
    };
    for (const Case& c : cases) {
        // Owner, market and intent stay unset because freshness depends on the times alone.
        PerpOpenInterestSnapshot s;
        s.startedAt = c.startedAt;
        s.observedAt = c.observedAt;
        EXPECT_EQ(s.isFresh(c.now), c.fresh) << c.startedAt << " " << c.observedAt << " at " << c.now;
    }
}

TEST(PerpOpenInterestSnapshotTests, CapListReader) {
    // Returns an empty string when the list is accepted, so comparing with an expected text also
    // catches a missing error. An exception of another type is not caught and fails the test.
    const auto errorOfList = [](const std::string& json) {
        try {
            PerpOpenInterestSnapshot::cappedMarkets(JSONValue::parse(json));
        } catch (const APIError& e) {
            EXPECT_EQ(e.errorCase(), APIError::Case::malformed) << json;
            return std::string(e.what());
        }
        return std::string();
    };
    // The array is left unclosed so that one string serves both sides of the limit: closing it
    // gives 10,000 distinct names, adding "X" first gives 10,001.
    std::string distinct = "[";
    for (int i = 0; i < 10'000; ++i) distinct += (i ? ",\"C" : "\"C") + std::to_string(i) + "\"";
    EXPECT_EQ(PerpOpenInterestSnapshot::cappedMarkets(JSONValue::parse(distinct + "]")).size(), 10'000u);
    // A list that is too long gets the same text as a reply that is no array at all; bad entries
    // inside an acceptable array get the other text.
    EXPECT_EQ(errorOfList(distinct + ",\"X\"]"), "Market open-interest limits are unavailable");
    EXPECT_EQ(errorOfList(R"({"coins":["BTC"]})"), "Market open-interest limits are unavailable");
    EXPECT_EQ(errorOfList("null"), "Market open-interest limits are unavailable");

    // The raw strings leave the escapes to the JSON parser, so the reader sees real newlines, tabs
    // and Unicode spaces. Whitespace at either end, duplicates, an empty name, a "dex:" prefix and
    // non-strings each reject the whole list rather than just the entry.
    for (const char* bad : {R"([""])", R"([" BTC"])", R"(["BTC "])", R"(["BTC\n"])", R"(["\tBTC"])",
                            R"(["BTC\u00a0"])", R"(["\u2028BTC"])", R"(["BTC","ETH","BTC"])", R"(["dex:BTC"])",
                            R"([1])", R"([null])", R"([["BTC"]])"}) {
        EXPECT_EQ(errorOfList(bad), "Invalid validator open-interest limits") << bad;
    }
    EXPECT_TRUE(PerpOpenInterestSnapshot::cappedMarkets(JSONValue::parse("[]")).empty());
    // An inner space is allowed and letter case is kept, unlike the outer whitespace refused
    // above.
    EXPECT_EQ(PerpOpenInterestSnapshot::cappedMarkets(JSONValue::parse(R"(["BTC","kPEPE","A B"])")),
              (std::set<std::string>{"A B", "BTC", "kPEPE"}));
}

TEST(PerpOpenInterestSnapshotTests, ReadsTheCapListAndOnlyAtTheCapTheAccount) {
    // Testnet differs from the fixture's default, so the environment checked below has to come
    // from the API object.
    Venue venue(NetworkEnvironment::testnet);
    venue.server.script(capRequest, HTTPTestReply::json(R"(["BTC"])"));
    const OrderIntent order = intent(OrderSide::buy, "1");
    const auto free = runTask(venue.read(order));
    ASSERT_TRUE(free.has_value());
    EXPECT_FALSE(free->atCap);
    EXPECT_FALSE(free->position.has_value());
    EXPECT_EQ(free->owner, owner);
    EXPECT_EQ(free->environment, NetworkEnvironment::testnet);
    EXPECT_EQ(free->market, order.market);
    EXPECT_EQ(free->intentID, order.id);
    EXPECT_EQ(free->startedAt, 100);
    EXPECT_EQ(free->observedAt, 101);
    // One request in total: ETH is not in the list, so the account was not needed.
    ASSERT_EQ(venue.server.received().size(), 1u);
    EXPECT_EQ(venue.server.received()[0].target, "/info");
    // Both sides are parsed first, so whitespace in the body sent doesn't matter.
    EXPECT_EQ(JSONValue::parse(venue.server.received()[0].body), JSONValue::parse(capRequest));

    // At the cap: the account is read with the address as given, and the market's position kept.
    venue.server.script(capRequest, HTTPTestReply::json(R"(["ETH","BTC"])"));
    // BTC comes first in the account, so taking the first position instead of matching the coin
    // would fail the checks below.
    venue.server.script(accountRequest,
                        HTTPTestReply::json(accountJSON({positionJSON("BTC", "1"), positionJSON("ETH", "-2.5")})));
    const auto capped = runTask(venue.read(order));
    ASSERT_TRUE(capped.has_value());
    EXPECT_TRUE(capped->atCap);
    ASSERT_TRUE(capped->position.has_value());
    EXPECT_EQ(capped->position->coin, "ETH");
    EXPECT_EQ(capped->position->szi, "-2.5");
    // The server's record grows across reads: one request from the first and two from this one,
    // which puts the account request at index 2.
    ASSERT_EQ(venue.server.received().size(), 3u);
    EXPECT_EQ(JSONValue::parse(venue.server.received()[2].body), JSONValue::parse(accountRequest));

    // At the cap without a position in the market.
    venue.server.script(accountRequest, HTTPTestReply::json(accountJSON({positionJSON("BTC", "1")})));
    const auto none = runTask(venue.read(order));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->atCap);
    EXPECT_FALSE(none->position.has_value());
}

TEST(PerpOpenInterestSnapshotTests, ReadFailures) {
    Market spot = eth();
    spot.kind = Market::Kind::spot;
    spot.assetID = 10'001;
    Market builder = eth();
    // This market changes both the coin prefix and the asset number; the next one changes only the
    // number, showing that 10,000 is refused even with a plain coin name.
    builder.coin = "dex:ETH";
    builder.assetID = 110'000;
    Market highAsset = eth();
    highAsset.assetID = 10'000;

    Venue venue;
    // A spot intent has no snapshot and sends nothing.
    EXPECT_FALSE(runTask(venue.read(intent(OrderSide::buy, "1", spot))).has_value());
    const std::string validatorText = "Open-interest checks require a validator perpetual market";
    EXPECT_EQ(errorOf(venue.read(intent(OrderSide::buy, "1", builder))), validatorText);
    EXPECT_EQ(errorOf(venue.read(intent(OrderSide::buy, "1", highAsset))), validatorText);
    // A malformed address is reported with the same text as an unsupported market.
    EXPECT_EQ(errorOf(openInterestSnapshot(venue.api, intent(OrderSide::buy, "1"), "0xABC", readings({100}))),
              validatorText);
    // Checked after all four calls: these refusals come before any request goes out.
    EXPECT_TRUE(venue.server.received().empty());

    struct Case {
        const char* name;
        std::string capReply;
        std::string accountReply;
        std::deque<double> times;
        std::string text;
    };
    // An empty capReply stands for an HTTP 500 and an empty accountReply for no account script.
    // The two clock cases use an empty cap list, so only time can fail them: 100 to 115 uses up
    // the full 15 seconds, and 100 to 99 runs backwards. The size "1e3" shows that exponent
    // notation is not accepted as a decimal.
    const Case cases[] = {
        {"two positions in the market", R"(["ETH"])",
         accountJSON({positionJSON("ETH", "1"), positionJSON("ETH", "2")}), {100, 101},
         "Duplicate position in open-interest check"},
        {"unreadable size", R"(["ETH"])", accountJSON({positionJSON("ETH", "1e3")}), {100, 101},
         "Account data contains an invalid decimal value"},
        {"cap list of another shape", R"({})", "", {100, 101}, "Market open-interest limits are unavailable"},
        {"read of the whole lifetime", R"([])", "", {100, 115}, expiredText},
        {"clock went back", R"([])", "", {100, 99}, expiredText},
        {"venue failure", "", "", {100, 101}, "HTTP 500: busy"},
    };
    for (const Case& c : cases) {
        venue.server.script(capRequest, c.capReply.empty() ? HTTPTestReply::json("busy", 500)
                                                           : HTTPTestReply::json(c.capReply));
        if (!c.accountReply.empty()) venue.server.script(accountRequest, HTTPTestReply::json(c.accountReply));
        EXPECT_EQ(errorOf(venue.read(intent(OrderSide::sell, "1"), c.times)), c.text) << c.name;
    }
}

TEST(PerpOpenInterestSnapshotTests, CancellationEndsTheReadBetweenRequests) {
    // The caller gives up while the cap list is on its way: the account is never asked for.
    std::vector<std::string> sent;
    // Created empty because the fake request below must hold the handle before the task it cancels
    // has been spawned.
    auto handle = std::make_shared<TaskHandle>();
    // Takes the place of the HTTP call and logs each body, so the number of requests can be
    // counted without a server.
    PerpOpenInterestSnapshot::InfoRequest info = [&sent, handle](JSONValue::Object body) -> Task<JSONValue> {
        sent.push_back(JSONValue(body).write());
        handle->cancel();
        // The request signal reaches the task through its strand; let it arrive before the reply.
        auto executor = co_await boost::asio::this_coro::executor;
        co_await boost::asio::post(executor, boost::asio::use_awaitable);
        // The reply puts ETH at its cap, so a read that missed the cancellation would go on to
        // request the account and sent would reach 2.
        co_return JSONValue::parse(R"(["ETH"])");
    };
    bool finished = false;
    // The task runs on another thread: it starts reading only once the handle it cancels through is set.
    OneShot<Unit> handleSet;
    *handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&, info, handleSet]() -> Task<void> {
        auto ready = handleSet;
        co_await ready.wait();
        auto read = PerpOpenInterestSnapshot::read(intent(OrderSide::sell, "1"), address,
                                                   NetworkEnvironment::mainnet, info, readings({100, 101}));
        co_await std::move(read);
        // Runs only if the read returns normally; cancellation surfaces as an exception from the
        // co_await above and skips it.
        finished = true;
    });
    handleSet.complete(Unit{});
    // Waiting here also keeps sent and finished, which the task uses by reference, alive until it
    // has ended.
    runTask(handle->completion());
    EXPECT_TRUE(isCancellation(handle->error()));
    EXPECT_FALSE(finished);
    EXPECT_EQ(sent.size(), 1u);
}

TEST(PerpOpenInterestSnapshotTests, AtTheCapOnlyReducingAPositionPasses) {
    struct Case {
        const char* name;
        std::optional<std::string> position;
        OrderSide side;
        const char* size;
        bool reduceOnly;
        std::string text;
    };
    // The order must trade against the position and not exceed it. From 2, selling 2 leaves 0 and
    // passes; selling 2.5 would leave -0.5, a reversal, and buying 0.1 would raise it to 2.1. An
    // oversized reduce-only order gets its own text instead of the limit text.
    const Case cases[] = {
        {"sell all of a long", "2", OrderSide::sell, "2", false, ""},
        {"reduce-only sell of part", "2", OrderSide::sell, "0.5", true, ""},
        {"buy back part of a short", "-2", OrderSide::buy, "1", false, ""},
        {"reversal", "2", OrderSide::sell, "2.5", false, atLimitText},
        {"increase", "2", OrderSide::buy, "0.1", false, atLimitText},
        {"no position", std::nullopt, OrderSide::sell, "1", false, atLimitText},
        {"zero position", "0", OrderSide::sell, "1", false, atLimitText},
        {"zero size", "2", OrderSide::sell, "0", false, atLimitText},
        {"reduce-only larger than the position", "2", OrderSide::sell, "3", true,
         "Reduce-only must trade against the current position and cannot exceed its quantity"},
        {"unreadable size", "2", OrderSide::sell, "abc", false, "Account data contains an invalid decimal value"},
    };
    for (const Case& c : cases) {
        OrderIntent order = intent(c.side, c.size);
        order.reduceOnly = c.reduceOnly;
        // The flag is set before this call, and the same order goes into both the snapshot and the
        // check so that their ids match.
        EXPECT_EQ(validationError(snapshot(order, true, c.position), order), c.text) << c.name;
        // Below the cap nothing but identity and freshness counts.
        if (c.text != "Account data contains an invalid decimal value") {
            // Cleared so that the reduce-only sell of 3 against 2 becomes a plain order, which is
            // accepted when the market is not capped.
            order.reduceOnly = false;
            EXPECT_EQ(validationError(snapshot(order, false, c.position), order), "") << c.name;
        }
    }
}

TEST(PerpOpenInterestSnapshotTests, BelongsToOneIntentAccountNetworkAndTime) {
    const OrderIntent order = intent(OrderSide::sell, "1");
    // Not at the cap and without a position, so only identity and time can make the checks below
    // fail.
    const PerpOpenInterestSnapshot s = snapshot(order, false, std::nullopt);
    EXPECT_EQ(validationError(s, order), "");
    // The account matches in either letter case.
    EXPECT_EQ(validationError(s, order, owner), "");

    OrderIntent other = order;
    other.id = boost::uuids::random_generator()();
    OrderIntent otherMarket = order;
    // The coin stays ETH; a change in leverage alone is enough, so the market is compared by more
    // than its name.
    otherMarket.market.maxLeverage = 20;
    EXPECT_EQ(validationError(s, other), expiredText);
    EXPECT_EQ(validationError(s, otherMarket), expiredText);
    // Differs from the right address only in the last digit.
    EXPECT_EQ(validationError(s, order, "0xABCDEF0000000000000000000000000000000002"), expiredText);
    EXPECT_EQ(validationError(s, order, address, NetworkEnvironment::testnet), expiredText);
    EXPECT_EQ(validationError(s, order, address, NetworkEnvironment::mainnet, 115), expiredText);
    // Later than the start at 100 but earlier than the observation at 101, so the snapshot doesn't
    // count as fresh yet.
    EXPECT_EQ(validationError(s, order, address, NetworkEnvironment::mainnet, 100.5), expiredText);
}

} // namespace
} // namespace veltrane

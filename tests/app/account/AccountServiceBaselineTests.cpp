// The account service's REST side: the refresh loop's schedule, the five-request baseline and the fee
// rates.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/app/AccountServiceFixture.h"

namespace veltrane {
namespace {

using namespace veltrane::accounttest;
using namespace std::chrono_literals;
using AccountAccess = AccountServiceTestAccess;
using test::AccountServiceFixture;
using test::HTTPTestReply;
using test::kOtherAddress;

// Moves virtual time on in steps of the refresh loop's 5 s, letting each pass end.
void passFor(AccountServiceFixture& f, std::chrono::seconds total) {
    // The last step is cut to what remains: a total of 12 s moves the clock by 5, 5 and 2 s. An
    // ASSERT that fails in here leaves this helper, not the test that called it.
    for (auto done = 0s; done < total; done += 5s) {
        f.advance(std::min<std::chrono::seconds>(5s, total - done));
        // The loop has to be at rest again before time moves on, or a pass still running would
        // blur which step its requests belong to.
        ASSERT_TRUE(f.runUntil([&] { return f.restingBetweenPasses(); }));
    }
}

TEST(AccountServiceBaseline, OnePassSendsTheFiveRequestsThenRepeatsEveryFiveSecondsUntilLiveThenEveryMinute) {
    AccountServiceFixture f;
    auto session = f.watchAndSettle();
    ASSERT_TRUE(session);
    std::vector<JSONValue> bodies;
    for (const auto& request : f.venue.received()) {
        bodies.push_back(JSONValue::parse(request.body));
        EXPECT_EQ(request.target, "/info");
    }
    // This tail closes the JSON object that body() opens, so body("userFills") parses as an object
    // holding that type and the watched address in lower case.
    const std::string user = R"(","user":")" + kWatchedLower + R"("})";
    auto body = [&](const std::string& type) { return JSONValue::parse(R"({"type":")" + type + user); };
    for (const JSONValue& expected :
         {JSONValue::parse(R"({"type":"clearinghouseState","dex":"","user":")" + kWatchedLower + R"("})"),
          body("frontendOpenOrders"), body("userFills"), body("spotClearinghouseState"), body("userAbstraction"),
          body("userFees")}) {
        // Whole bodies are compared, so a request sent twice or for another user fails here as
        // well as a missing one.
        EXPECT_EQ(std::count(bodies.begin(), bodies.end(), expected), 1) << expected.write();
    }
    // The five requests of the baseline and the one for the fee rates.
    EXPECT_EQ(bodies.size(), 6U);
    EXPECT_EQ(f.service->abstraction(), "default");
    EXPECT_FALSE(f.service->loading());

    passFor(f, 5s);
    EXPECT_EQ(f.requests("clearinghouseState"), 2U);
    ASSERT_TRUE(f.makeLive(*session));
    // The wait chosen before the stream went live still runs out after 5 s. The pass at 10 s is
    // the first to find the stream live, and it sets the next one for 70 s.
    passFor(f, 5s);
    EXPECT_EQ(f.requests("clearinghouseState"), 3U);
    // 59 s after that pass nothing may have been sent; the one second added below completes the
    // minute and brings the fourth request.
    f.advance(59s);
    ASSERT_TRUE(f.runUntil([&] { return f.restingBetweenPasses(); }));
    EXPECT_EQ(f.requests("clearinghouseState"), 3U);
    f.advance(1s);
    ASSERT_TRUE(f.runUntil([&] { return f.requests("clearinghouseState") == 4 && f.restingBetweenPasses(); }));
}

TEST(AccountServiceBaseline, AFailedRequestMergesNothingAndTheLowestNumberedFailureIsShown) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, HTTPTestReply>> failures;
        std::string shown;
    };
    // In the second case the spot failure is listed first, yet the clearinghouse message is the
    // one expected: the order of the requests decides, not the order of the scripts.
    const Case cases[] = {
        {"spot fails", {{"spotClearinghouseState", HTTPTestReply::json("spot down", 500)}}, "HTTP 500: spot down"},
        {"clearinghouse and spot fail",
         {{"spotClearinghouseState", HTTPTestReply::json("spot down", 500)},
          {"clearinghouseState", HTTPTestReply::json("state down", 502)}},
         "HTTP 502: state down"},
        {"open orders do not decode", {{"frontendOpenOrders", HTTPTestReply::json(R"([{"coin":1}])")}}, ""},
    };
    for (const Case& c : cases) {
        AccountServiceFixture f;
        for (const auto& [type, reply] : c.failures) f.script(type, reply);
        // The fills request succeeds in every case, so an empty fills list below proves that a
        // good reply is dropped along with the failed one.
        f.script("userFills", HTTPTestReply::json("[" + fillJSON(5, "BTC", 1).write() + "]"));
        f.service->watch(kWatched, AccountWatchSource::manual);
        ASSERT_TRUE(f.runUntil([&] { return f.restingBetweenPasses(); })) << c.name;
        ASSERT_TRUE(f.service->error()) << c.name;
        // An empty text means that some error must be shown but its wording is not checked.
        if (!c.shown.empty()) {
            EXPECT_EQ(f.service->error(), c.shown) << c.name;
        }
        EXPECT_FALSE(f.service->loading()) << c.name;
        EXPECT_FALSE(f.service->abstraction()) << c.name;
        const AccountStream* stream = AccountAccess::stream(*f.service);
        EXPECT_FALSE(stream->account()) << c.name;
        EXPECT_TRUE(stream->fills().empty()) << c.name;
        EXPECT_FALSE(AccountAccess::dirty(*f.service)) << c.name;
    }
}

TEST(AccountServiceBaseline, APassEndingAfterAnAddressSwitchChangesNothing) {
    AccountServiceFixture f;
    HTTPTestReply slow = HTTPTestReply::json(stateJSON(0).write());
    // The delay keeps the old address's pass in flight while the watch is switched.
    slow.delay = 200ms;
    f.script("clearinghouseState", slow, kWatchedLower);
    // The new watch's own first pass is still under way when the checks below run.
    HTTPTestReply late = HTTPTestReply::json(R"("default")");
    late.delay = 2s;
    f.script("userAbstraction", late, kOtherAddress);
    // If the old pass were still let through, this value would show up in abstraction(), which is
    // expected to be empty below.
    f.script("userAbstraction", HTTPTestReply::json(R"("unifiedAccount")"), kWatchedLower);

    f.service->watch(kWatched, AccountWatchSource::manual);
    // The switch must come after the old pass has sent its request; switching earlier would not
    // test a pass that ends late.
    ASSERT_TRUE(f.runUntil([&] { return f.requests("clearinghouseState") == 1; }));
    // The handle is taken before the second watch() starts a pass of its own, since it is the old
    // pass whose end is awaited.
    const auto oldPass = AccountAccess::refreshTask(*f.service);
    ASSERT_TRUE(oldPass);
    f.service->watch(kOtherAddress, AccountWatchSource::manual);
    ASSERT_TRUE(f.runUntil([&] { return oldPass->isFinished(); }));
    f.loop.poll();

    // Still loading, because the new address's pass waits for its delayed reply; the end of the
    // old pass must not clear the flag for it.
    EXPECT_TRUE(f.service->loading());
    EXPECT_FALSE(f.service->error());
    EXPECT_FALSE(f.service->abstraction());
    EXPECT_FALSE(AccountAccess::dirty(*f.service));
    EXPECT_EQ(f.service->address(), kOtherAddress);
}

TEST(AccountServiceBaseline, ASuccessfulPassClearsTheErrorOnlyWhileLive) {
    AccountServiceFixture f;
    auto session = f.watchAndSettle();
    ASSERT_TRUE(session);
    // The refused address sets the error but leaves the present watch running, so the next pass
    // still succeeds. With the stream not yet live, that success leaves the message standing.
    f.service->watch("not an address", AccountWatchSource::manual);
    passFor(f, 5s);
    EXPECT_EQ(f.service->error(), "Enter a 42-character Ethereum address");

    ASSERT_TRUE(f.makeLive(*session));
    // The error is raised afresh after the stream went live, so that there is surely one for the
    // pass to clear.
    f.service->watch("not an address", AccountWatchSource::manual);
    passFor(f, 5s);  // the pass that found the stream live: the next one is a minute away
    EXPECT_FALSE(f.service->error());
}

// The fee age is measured on the receipt clock: setting the wall clock back does not stop the refresh.
TEST(AccountServiceBaseline, FeesAreFetchedAgainAfterSixtySecondsAndAFailureKeepsTheShownRates) {
    AccountServiceFixture f;
    f.watchAndSettle();
    ASSERT_EQ(f.requests("userFees"), 1U);
    const auto rates = UserFeeRates::fromResponse(JSONValue::parse(test::kFeesReply));
    EXPECT_EQ(f.service->fees(), rates);
    EXPECT_EQ(f.service->displayFees(), rates);
    EXPECT_EQ(f.service->feesUpdatedAt(), f.clock->wallMilliseconds());
    // One hour back: an age taken from the wall clock would be negative from here on, and the
    // fetch expected at 60 s would not come.
    f.clock->setWallMilliseconds(f.clock->wallMilliseconds() - 3'600'000);

    passFor(f, 55s);
    f.advance(4s);
    // Passes fall on multiples of 5 s, so the call is made directly to try the age at 59 s.
    AccountAccess::refreshFees(*f.service);  // 59 s after the success
    EXPECT_FALSE(AccountAccess::feesRunning(*f.service));
    EXPECT_EQ(f.requests("userFees"), 1U);
    f.advance(1s);  // the pass at 60 s
    ASSERT_TRUE(f.runUntil([&] { return f.requests("userFees") == 2 && f.restingBetweenPasses(); }));
    // The date shown follows the wall clock, so it is now earlier than the one after the first
    // fetch.
    EXPECT_EQ(f.service->feesUpdatedAt(), f.clock->wallMilliseconds());

    f.script("userFees", HTTPTestReply::json("fees down", 503));
    // The passes run from 65 s to 120 s, and only the last finds the rates 60 s old, which makes
    // one more request, the one that fails.
    passFor(f, 60s);
    EXPECT_EQ(f.requests("userFees"), 3U);
    // The failure empties fees(), while displayFees() goes on giving the last rates that were
    // fetched.
    EXPECT_FALSE(f.service->fees());
    EXPECT_EQ(f.service->displayFees(), rates);
    EXPECT_EQ(f.service->feesError(), "HTTP 503: fees down");
    // The failure did not move the age: the next pass fetches again.
    passFor(f, 5s);
    EXPECT_EQ(f.requests("userFees"), 4U);
}

} // namespace
} // namespace veltrane

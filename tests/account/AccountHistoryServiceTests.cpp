#include "VeltraneCore/account/AccountHistoryService.h"

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/support/HTTPTestServer.h"
#include "tests/support/StandInMainExecutor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using Kind = AccountHistoryKind;
using Period = AccountHistoryPeriod;
using test::HTTPTestReply;
using test::HTTPTestRequest;
using test::HTTPTestServer;

const std::string address = "0xabcdef0123456789abcdef0123456789abcdef01";
const std::string otherAddress = "0x1111111111111111111111111111111111111111";
constexpr std::int64_t now = 3'000'000'000;

std::string fundingAt(std::int64_t time, const std::string& coin = "ETH") {
    return R"({"time":)" + std::to_string(time) + R"(,"delta":{"coin":")" + coin + R"(","usdc":"-1"}})";
}

std::string orderAt(std::int64_t oid, std::int64_t time) {
    return R"({"order":{"oid":)" + std::to_string(oid) + R"(,"coin":"BTC"},"status":"filled","statusTimestamp":)" +
           std::to_string(time) + "}";
}

// The venue over a loopback server, and the service on a stand-in main thread driven by the test.
struct Fixture {
    test::StandInMainLoop& loop = test::StandInMainLoop::make();
    HTTPTestServer server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(now);
    std::shared_ptr<AccountHistoryService> service;
    int changes = 0;

    Fixture() {
        auto api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(), VeltraneAPI::Options{server.url(""), clock});
        service = AccountHistoryService::create(api, {loop.executor(), {}, clock, 4});
        service->onChange = [this] { ++changes; };
    }

    std::vector<JSONValue> bodies() const {
        std::vector<JSONValue> out;
        for (const auto& r : server.received()) out.push_back(JSONValue::parse(r.body));
        return out;
    }

    bool finish(const std::optional<TaskHandle>& handle) {
        return handle && loop.runUntil([&] { return handle->isFinished(); });
    }
};

// Answers every funding request with one record a millisecond after its start, so each page moves on.
HTTPTestReply advancingFunding(const HTTPTestRequest& request) {
    auto body = JSONValue::parse(request.body);
    return HTTPTestReply::json("[" + fundingAt(body["startTime"].int64().value_or(0) + 1) + "]");
}

TEST(AccountHistoryService, LoadsFourPagesPerCallWithTheStatedBodiesAndContinues) {
    Fixture f;
    f.server.setHandler(advancingFunding);
    f.service->bind(std::string_view("0xABCDEF0123456789abcdef0123456789ABCDEF01"));
    EXPECT_EQ(f.service->address(), address);
    auto handle = f.service->load(Kind::funding, Period::month, true, now);
    EXPECT_TRUE(f.service->state(Kind::funding).loading);
    EXPECT_EQ(f.service->state(Kind::funding).period, Period::month);
    ASSERT_TRUE(f.finish(handle));

    auto bodies = f.bodies();
    ASSERT_EQ(bodies.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bodies[i], JSONValue::parse(R"({"type":"userFunding","user":")" + address + R"(","startTime":)" +
                                              std::to_string(408'000'000 + i) + R"(,"endTime":3000000000})"));
    }
    auto state = f.service->state(Kind::funding);
    EXPECT_FALSE(state.loading);
    EXPECT_FALSE(state.error);
    ASSERT_TRUE(state.cursor);
    EXPECT_EQ(state.cursor->records().size(), 4u);
    EXPECT_EQ(state.cursor->records().front().id, "408000004:ETH");
    EXPECT_EQ(state.cursor->coverage(), AccountHistoryCoverage::more);

    // Load more continues the same cursor: the end time is not looked at.
    ASSERT_TRUE(f.finish(f.service->load(Kind::funding, std::nullopt, false, -1)));
    bodies = f.bodies();
    ASSERT_EQ(bodies.size(), 8u);
    EXPECT_EQ(bodies[4]["startTime"], JSONValue(408'000'004));
    EXPECT_EQ(f.service->state(Kind::funding).cursor->records().size(), 8u);
}

TEST(AccountHistoryService, AFailingPageKeepsEarlierPagesAndLoadMoreRetriesIt) {
    Fixture f;
    std::atomic<int> calls{0};
    f.server.setHandler([&](const HTTPTestRequest& request) {
        if (++calls == 3) {
            return HTTPTestReply::json("busy", 500);
        }
        return advancingFunding(request);
    });
    f.service->bind(address);
    ASSERT_TRUE(f.finish(f.service->load(Kind::funding, Period::week, true, now)));
    auto state = f.service->state(Kind::funding);
    EXPECT_EQ(state.error, "HTTP 500: busy");
    EXPECT_FALSE(state.loading);
    EXPECT_EQ(state.cursor->records().size(), 2u);

    ASSERT_TRUE(f.finish(f.service->load(Kind::funding, std::nullopt, false, now)));
    auto bodies = f.bodies();
    EXPECT_EQ(bodies[3]["startTime"], bodies[2]["startTime"]);
    state = f.service->state(Kind::funding);
    EXPECT_FALSE(state.error);
    EXPECT_EQ(state.cursor->records().size(), 6u);
}

TEST(AccountHistoryService, OrderHistoryIsHandedOnAsItsNewestRecords) {
    Fixture f;
    std::string reply = "[";
    for (int i = 0; i < 2'500; ++i) {
        reply += (i ? "," : "") + orderAt(i, 1'000'000 + i);
    }
    reply += "]";
    f.server.setDefault(HTTPTestReply::json(reply));
    std::vector<std::pair<std::string, std::vector<JSONValue>>> handedOn;
    f.service->onOrdersLoaded = [&](const std::string& a, const std::vector<JSONValue>& records) {
        handedOn.emplace_back(a, records);
    };
    f.service->bind(address);
    ASSERT_TRUE(f.finish(f.service->ensureLoaded(Kind::orders)));
    EXPECT_EQ(f.bodies(), std::vector<JSONValue>{JSONValue::parse(R"({"type":"historicalOrders","user":")" + address + R"("})")});
    ASSERT_EQ(handedOn.size(), 1u);
    EXPECT_EQ(handedOn[0].first, address);
    ASSERT_EQ(handedOn[0].second.size(), 2'000u);
    EXPECT_EQ(handedOn[0].second.front(), JSONValue::parse(orderAt(2'499, 1'002'499)));
    EXPECT_EQ(handedOn[0].second.back(), JSONValue::parse(orderAt(500, 1'000'500)));
    auto state = f.service->state(Kind::orders);
    EXPECT_EQ(state.cursor->records().size(), 2'500u);
    EXPECT_EQ(state.cursor->coverage(), AccountHistoryCoverage::exhausted);
    // Loaded and complete: a second ensureLoaded starts nothing, a load without reset neither.
    EXPECT_FALSE(f.service->ensureLoaded(Kind::orders));
    EXPECT_FALSE(f.service->load(Kind::orders, std::nullopt, false, now));
    EXPECT_FALSE(f.service->state(Kind::orders).loading);
    EXPECT_EQ(f.server.received().size(), 1u);
}

TEST(AccountHistoryService, StopCancelsARequestInFlightAndItsResultIsDropped) {
    // Declared before the fixture, so they outlive its server thread, which may still be waking from
    // the wait when the test ends.
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    Fixture f;
    f.server.setHandler([&](const HTTPTestRequest& request) {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
        return advancingFunding(request);
    });
    f.service->bind(address);
    auto handle = f.service->load(Kind::funding, Period::month, true, now);
    f.loop.poll();  // the load sends its first request
    ASSERT_TRUE(f.server.waitForRequests(1));
    f.service->stop(Kind::funding);
    EXPECT_FALSE(f.service->state(Kind::funding).loading);
    ASSERT_TRUE(f.finish(handle));
    EXPECT_TRUE(handle->isCancelRequested());
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    released.notify_all();
    f.loop.poll();
    auto state = f.service->state(Kind::funding);
    EXPECT_FALSE(state.loading);
    EXPECT_FALSE(state.error);  // the cancelled request's failure is not reported
    EXPECT_TRUE(state.cursor->records().empty());
}

// A reader that does not give up when its task is cancelled: its replies come only when the test
// answers, so a result can arrive after its load was stopped or replaced.
struct HeldReplies {
    std::mutex mutex;
    std::vector<OneShot<JSONValue>> pending;
    std::vector<JSONValue> requests;

    std::size_t count() {
        std::lock_guard lock(mutex);
        return pending.size();
    }
    OneShot<JSONValue> at(std::size_t i) {
        std::lock_guard lock(mutex);
        return pending.at(i);
    }
};

Task<JSONValue> readHeld(std::shared_ptr<HeldReplies> held, JSONValue::Object request) {
    OneShot<JSONValue> reply;
    {
        std::lock_guard lock(held->mutex);
        held->pending.push_back(reply);
        held->requests.emplace_back(std::move(request));
    }
    auto waiting = reply.waitHandlingCancellation([](boost::asio::cancellation_type) {});
    co_return co_await std::move(waiting);
}

struct HeldFixture {
    test::StandInMainLoop& loop = test::StandInMainLoop::make();
    // Where pages are merged when the test steps the merges itself.
    test::StandInMainLoop& background = test::StandInMainLoop::make();
    std::shared_ptr<HeldReplies> held = std::make_shared<HeldReplies>();
    std::shared_ptr<AccountHistoryService> service;

    explicit HeldFixture(bool steppedMerges = false) {
        auto reader = [held = held](JSONValue::Object request) { return readHeld(held, std::move(request)); };
        AccountHistoryService::Options options{loop.executor(), {}, std::make_shared<ManualClock>(now), 1};
        if (steppedMerges) {
            options.background = background.executor();
        }
        service = AccountHistoryService::create(reader, options);
    }
    bool waitForRequests(std::size_t n) {
        return loop.runUntil([&] { return held->count() >= n; });
    }
    bool finish(const std::optional<TaskHandle>& handle) {
        return handle && loop.runUntil([&] { return handle->isFinished(); });
    }
};

JSONValue page(std::initializer_list<std::int64_t> times) {
    JSONValue::Array elements;
    for (auto t : times) elements.push_back(JSONValue::parse(fundingAt(t)));
    return JSONValue(std::move(elements));
}

TEST(AccountHistoryService, ResultsOfStaleLoadsAreDroppedByTheirToken) {
    HeldFixture f;
    f.service->bind(address);

    // Stopped after its reply came but before the load ran on: the load is not yet told of its
    // cancellation when it resumes, and only the token keeps the reply out.
    auto first = f.service->load(Kind::funding, Period::month, true, now);
    ASSERT_TRUE(f.waitForRequests(1));
    f.held->at(0).complete(page({500'000'000}));
    f.service->stop(Kind::funding);
    ASSERT_TRUE(f.finish(first));
    EXPECT_TRUE(f.service->state(Kind::funding).cursor->records().empty());
    EXPECT_FALSE(f.service->state(Kind::funding).loading);

    // Replaced by a reset: only the newer load's reply lands, whichever arrives first.
    auto older = f.service->load(Kind::funding, std::nullopt, true, now);
    ASSERT_TRUE(f.waitForRequests(2));
    auto newer = f.service->load(Kind::funding, std::nullopt, true, now);
    ASSERT_TRUE(f.waitForRequests(3));
    f.held->at(2).complete(page({600'000'000}));
    ASSERT_TRUE(f.finish(newer));
    f.held->at(1).fail(APIError::http(500, "late"));
    ASSERT_TRUE(f.finish(older));
    auto state = f.service->state(Kind::funding);
    ASSERT_EQ(state.cursor->records().size(), 1u);
    EXPECT_EQ(state.cursor->records()[0].time, 600'000'000);
    EXPECT_FALSE(state.error);
    EXPECT_FALSE(state.loading);

    // Unbound from the address meanwhile: the reply finds no state to write.
    auto orphan = f.service->load(Kind::funding, std::nullopt, false, now);
    ASSERT_TRUE(f.waitForRequests(4));
    f.service->bind(otherAddress);
    f.held->at(3).complete(page({700'000'000}));
    ASSERT_TRUE(f.finish(orphan));
    EXPECT_EQ(f.service->state(Kind::funding), AccountHistoryReadState{});
}

TEST(AccountHistoryService, AMergedPageOfAStoppedLoadIsDroppedByItsTokenAlone) {
    HeldFixture f(true);
    f.service->bind(address);
    auto handle = f.service->load(Kind::funding, Period::month, true, now);
    ASSERT_TRUE(f.waitForRequests(1));
    f.held->at(0).complete(page({500'000'000}));
    f.loop.poll();        // the reply is taken and handed to the merge
    f.background.poll();  // merged; the result waits in the main queue
    // Stopped now, the load resumes with its merged page before it learns of the cancellation.
    f.service->stop(Kind::funding);
    ASSERT_TRUE(f.finish(handle));
    auto state = f.service->state(Kind::funding);
    EXPECT_TRUE(state.cursor->records().empty());
    EXPECT_FALSE(state.loading);
    EXPECT_FALSE(state.error);
}

TEST(AccountHistoryService, AResetOfTheSamePeriodShowsTheOldRecordsUntilItsFirstPage) {
    HeldFixture f;
    f.service->bind(address);
    auto first = f.service->load(Kind::funding, Period::week, true, now);
    ASSERT_TRUE(f.waitForRequests(1));
    f.held->at(0).complete(page({2'500'000'000}));
    ASSERT_TRUE(f.finish(first));
    auto old = f.service->state(Kind::funding).cursor;

    auto reset = f.service->load(Kind::funding, std::nullopt, true, now + 1);
    ASSERT_TRUE(f.waitForRequests(2));
    EXPECT_EQ(f.service->state(Kind::funding).cursor, old);
    EXPECT_TRUE(f.service->state(Kind::funding).loading);
    EXPECT_EQ(f.held->requests.at(1)["endTime"], JSONValue(now + 1));
    // Another period while loading: cancelled, and an empty cursor of that period at once.
    auto other = f.service->load(Kind::funding, Period::quarter, false, now);
    ASSERT_TRUE(other);
    auto state = f.service->state(Kind::funding);
    EXPECT_EQ(state.period, Period::quarter);
    EXPECT_TRUE(state.cursor->records().empty());
    EXPECT_TRUE(reset->isCancelRequested());
    // A load without reset of the same period while loading is the running load.
    auto again = f.service->load(Kind::funding, std::nullopt, false, now);
    ASSERT_TRUE(again);
    EXPECT_EQ(f.held->count(), 2u);  // the quarter's request not yet issued from the queue
    ASSERT_TRUE(f.waitForRequests(3));
    EXPECT_EQ(f.held->count(), 3u);
    f.held->at(1).complete(page({2'600'000'000}));
    f.held->at(2).complete(page({}));
    ASSERT_TRUE(f.finish(other));
    EXPECT_TRUE(again->isFinished());
    EXPECT_EQ(f.service->state(Kind::funding).cursor->coverage(), AccountHistoryCoverage::exhausted);
}

TEST(AccountHistoryService, BindingAndLoadsWithoutAnAddressOrAWindow) {
    HeldFixture f;
    EXPECT_EQ(f.service->state(Kind::ledger), AccountHistoryReadState{});
    EXPECT_EQ(f.service->state(Kind::ledger).period, Period::available);
    EXPECT_FALSE(f.service->load(Kind::ledger, Period::week, true, now));
    EXPECT_FALSE(f.service->ensureLoaded(Kind::ledger));
    EXPECT_EQ(f.held->count(), 0u);

    f.service->bind(address);
    auto running = f.service->load(Kind::ledger, Period::week, true, now);
    ASSERT_TRUE(running);
    // The same address in capitals: nothing changes, the load goes on.
    f.service->bind(std::string_view("0xABCDEF0123456789ABCDEF0123456789ABCDEF01"));
    EXPECT_TRUE(f.service->state(Kind::ledger).loading);
    EXPECT_FALSE(running->isCancelRequested());

    // A negative end time for a new window: the error, no task, the period kept.
    EXPECT_FALSE(f.service->load(Kind::funding, Period::month, true, -1));
    auto failed = f.service->state(Kind::funding);
    EXPECT_EQ(failed.error, "Invalid account history end time");
    EXPECT_EQ(failed.period, Period::available);
    EXPECT_FALSE(failed.cursor);

    // An invalid text unbinds: every load cancelled and every state cleared.
    for (const std::string& bad : {" " + address, address.substr(0, 41)}) {
        f.service->bind(address);
        f.service->bind(std::string_view(bad));
        EXPECT_FALSE(f.service->address());
        EXPECT_EQ(f.service->state(Kind::ledger), AccountHistoryReadState{});
        EXPECT_EQ(f.service->state(Kind::funding), AccountHistoryReadState{});
    }
    EXPECT_TRUE(running->isCancelRequested());
    // The held reader ignores cancellation: answer it if the load got as far as asking.
    f.loop.poll();
    if (f.held->count() == 1) {
        f.held->at(0).complete(page({}));
    }
    ASSERT_TRUE(f.finish(running));
    EXPECT_EQ(f.service->state(Kind::ledger), AccountHistoryReadState{});
}

} // namespace
} // namespace veltrane

// The process-wide L4 stream budget: concurrent streams, grants per minute on its own clock, and the
// clock readings it refuses.

#include "VeltraneCore/marketdata/L4StreamBudget.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/marketdata/MarketStreamBudgetError.h"
#include "VeltraneCore/support/Clock.h"
#include "tests/support/TestTasks.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using Lease = L4StreamBudget::Lease;
using SourceCase = L4MarketDataSourceError::Case;

// What one acquire ended with: a lease, a source refusal or a clock refusal.
struct Granted {
    bool operator==(const Granted&) const = default;
};
using Outcome = std::variant<Granted, SourceCase, MarketStreamBudgetError::Case>;

Outcome outcomeOf(const std::shared_ptr<L4StreamBudget>& budget, Lease* lease = nullptr) {
    try {
        const Lease granted = runTask(budget->acquire());
        if (lease) *lease = granted;
        return Granted{};
    } catch (const L4MarketDataSourceError& error) {
        return error.errorCase();
    } catch (const MarketStreamBudgetError& error) {
        return error.errorCase();
    }
}

Lease grant(const std::shared_ptr<L4StreamBudget>& budget) { return runTask(budget->acquire()); }

// A budget reading a virtual clock that starts at 1000 s.
struct Virtual {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 1000.0);
    std::shared_ptr<L4StreamBudget> budget;

    explicit Virtual(std::int64_t streams = 4, std::int64_t perMinute = 30)
        : budget(L4StreamBudget::make(streams, perMinute, [clock = clock] { return clock->monotonicSeconds(); })) {}
};

TEST(L4StreamBudget, TheSharedBudgetKeepsTheProvidersLimits) {
    EXPECT_EQ(L4StreamBudget::shared()->maximumStreams(), 4);
    EXPECT_EQ(L4StreamBudget::shared()->attemptsPerMinute(), 30);
    EXPECT_EQ(L4StreamBudget::shared().get(), L4StreamBudget::shared().get());
}

TEST(L4StreamBudget, FourStreamsAtOnceAndTheFifthWaitsForARelease) {
    Virtual v;
    std::vector<Lease> leases;
    for (int i = 0; i < 4; ++i) leases.push_back(grant(v.budget));
    EXPECT_EQ(outcomeOf(v.budget), Outcome(SourceCase::connectionCapacity));
    runTask(v.budget->release(leases[2]));
    EXPECT_EQ(outcomeOf(v.budget), Outcome(Granted{}));
    EXPECT_EQ(outcomeOf(v.budget), Outcome(SourceCase::connectionCapacity));
    // Leases are distinct.
    EXPECT_NE(leases[0], leases[1]);
}

TEST(L4StreamBudget, ThirtyGrantsAMinuteAndAGrantCountsForLessThanSixtySeconds) {
    Virtual v;
    for (int i = 0; i < 30; ++i) {
        runTask(v.budget->release(grant(v.budget)));
        v.clock->advance(1s);
    }
    // At 1030 s: thirty grants made from 1000 s to 1029 s.
    EXPECT_EQ(outcomeOf(v.budget), Outcome(SourceCase::rateLimited));
    v.clock->advance(29s + 999ms);
    EXPECT_EQ(outcomeOf(v.budget), Outcome(SourceCase::rateLimited));
    // At 1060 s the grant of 1000 s is exactly 60 s old and no longer counts.
    v.clock->advance(1ms);
    EXPECT_EQ(outcomeOf(v.budget), Outcome(Granted{}));
    // The refusals above used up nothing, but the new grant filled the freed slot.
    EXPECT_EQ(outcomeOf(v.budget), Outcome(SourceCase::rateLimited));
    v.clock->advance(1s);
    EXPECT_EQ(outcomeOf(v.budget), Outcome(Granted{}));
}

TEST(L4StreamBudget, RefusalsUseNoRateSlotAndReleasesGiveNoneBack) {
    Virtual v(1, 3);
    Lease held;
    ASSERT_EQ(outcomeOf(v.budget, &held), Outcome(Granted{}));
    // Many capacity refusals: none of them counts as a grant.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(outcomeOf(v.budget), Outcome(SourceCase::connectionCapacity));
    runTask(v.budget->release(held));
    runTask(v.budget->release(grant(v.budget)));
    Lease third;
    ASSERT_EQ(outcomeOf(v.budget, &third), Outcome(Granted{}));
    // At capacity and out of rate at once: capacity is reported first.
    EXPECT_EQ(outcomeOf(v.budget), Outcome(SourceCase::connectionCapacity));
    runTask(v.budget->release(third));
    // Three grants within the minute: releasing them gave no slot back.
    EXPECT_EQ(outcomeOf(v.budget), Outcome(SourceCase::rateLimited));
}

TEST(L4StreamBudget, ReleasingTwiceOrAForeignLeaseChangesNothing) {
    Virtual v(2);
    Virtual other(2);
    const Lease first = grant(v.budget);
    const Lease foreign = grant(other.budget);
    grant(v.budget);
    runTask(v.budget->release(first));
    runTask(v.budget->release(first));
    runTask(v.budget->release(foreign));
    runTask(v.budget->release(Lease{}));
    // One slot came back, once: a second lease fits, a third does not.
    EXPECT_EQ(outcomeOf(v.budget), Outcome(Granted{}));
    EXPECT_EQ(outcomeOf(v.budget), Outcome(SourceCase::connectionCapacity));
}

TEST(L4StreamBudget, ClockReadingsThatAreRefusedLeaveTheBudgetAsItWas) {
    // Readings scripted one per acquire.
    auto reading = std::make_shared<double>(0);
    const auto budget = L4StreamBudget::make(3, 3, [reading] { return *reading; });
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Step {
        double at;
        Outcome expected;
    };
    const Step steps[] = {
        {-0.0, Granted{}},                                     // negative zero is zero
        {5.0, Granted{}},
        {5.0, Granted{}},                                      // equal to the previous reading
        {4.999, MarketStreamBudgetError::Case::invalidClock},  // earlier
        {-1.0, MarketStreamBudgetError::Case::invalidClock},
        {nan, MarketStreamBudgetError::Case::invalidClock},
        {inf, MarketStreamBudgetError::Case::invalidClock},
        {-inf, MarketStreamBudgetError::Case::invalidClock},
        // The last reading is still 5 s: 5 s is accepted again, and the three grants still count.
        {5.0, SourceCase::connectionCapacity},
    };
    std::vector<Lease> leases;
    for (const Step& step : steps) {
        *reading = step.at;
        Lease lease;
        EXPECT_EQ(outcomeOf(budget, &lease), step.expected) << step.at;
        if (std::holds_alternative<Granted>(step.expected)) leases.push_back(lease);
    }
    for (const Lease& lease : leases) runTask(budget->release(lease));
    // The window still holds the three grants (0, 5, 5): full until the first ages out at 60 s.
    *reading = 59.999;
    EXPECT_EQ(outcomeOf(budget), Outcome(SourceCase::rateLimited));
    *reading = 60.0;
    EXPECT_EQ(outcomeOf(budget), Outcome(Granted{}));
    // A refused reading after a refusal of capacity or rate also leaves the window as it was.
    *reading = 59.0;
    EXPECT_EQ(outcomeOf(budget), Outcome(MarketStreamBudgetError::Case::invalidClock));
    *reading = 64.999;
    EXPECT_EQ(outcomeOf(budget), Outcome(SourceCase::rateLimited));
}

TEST(L4StreamBudget, RefusalsCarryTheCatalogTexts) {
    Virtual v(1, 30);
    grant(v.budget);
    try {
        grant(v.budget);
        FAIL() << "granted beyond capacity";
    } catch (const L4MarketDataSourceError& error) {
        EXPECT_STREQ(error.what(), "The local L4 connection limit has been reached.");
    }
    EXPECT_STREQ(L4MarketDataSourceError(SourceCase::rateLimited).what(),
                 "L4 reconnect attempts are limited. Retrying shortly.");
}

} // namespace
} // namespace veltrane

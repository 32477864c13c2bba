/*
 * Checks what the market stream budget grants and refuses when it is driven with explicit times. A
 * test acquires a lease, counts frames against it and releases it, and a helper turns a thrown
 * refusal into a value that can be compared. Connections, subscriptions and user addresses come
 * back with a release, while past attempts go on counting until they are sixty seconds old. Times
 * may not go backwards within one budget, so the order of the calls in a test matters.
 */
#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/support/JSONValue.h"
#include "tests/support/TestTasks.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace veltrane {
namespace {

using test::runTask;
using Lease = MarketStreamBudget::Lease;
using Limits = MarketStreamBudget::Limits;
using Case = MarketStreamBudgetError::Case;
using Subscriptions = std::vector<JSONValue::Object>;

JSONValue::Object book(const std::string& coin) {
    return JSONValue::Object{{"type", JSONValue("l2Book")}, {"coin", JSONValue(coin)}};
}

// This subscription names a user, so it takes a user slot as well as a subscription slot, while a
// book takes only the latter.
JSONValue::Object fills(const std::string& user) {
    return JSONValue::Object{{"type", JSONValue("userFills")}, {"user", JSONValue(user)}};
}

// A valid address whose last digits are the number.
std::string address(int number) {
    // Decimal digits are also hex digits, so padding with zeros to 40 gives a valid address: 11
    // becomes 38 zeros and then 11. The number must not be negative, as a minus sign is no hex
    // digit.
    std::string digits = std::to_string(number);
    return "0x" + std::string(40 - digits.size(), '0') + digits;
}

// The second argument keeps the coins of two calls apart: 999 from 0 gives C0 to C998, and 2 from
// 999 gives C999 and C1000.
Subscriptions subscriptionsOf(int count, int first = 0) {
    Subscriptions out;
    for (int i = 0; i < count; ++i) out.push_back(book("C" + std::to_string(first + i)));
    return out;
}

// The budget's refusal of a task; absent when it succeeds.
template <class T>
std::optional<MarketStreamBudgetError> budgetRefusal(Task<T> task) {
    // Only the budget's own error is caught; any other exception passes through and fails the
    // test. On success the lease is dropped without a release, so its connection stays taken,
    // which the capacity tests rely on.
    try {
        runTask(std::move(task));
    } catch (const MarketStreamBudgetError& error) {
        return error;
    }
    return std::nullopt;
}

// A NaN time is refused as an invalid clock, so a call that forgot its time shows up at once.
std::shared_ptr<MarketStreamBudget> budgetWith(Limits limits = {}) {
    // Every call below passes its time; a clock reading would be a fault of the test.
    return MarketStreamBudget::make(limits, [] { return std::numeric_limits<double>::quiet_NaN(); });
}

TEST(MarketStreamBudget, ConnectionRateWindowRefusesTheThirtyFirstWithTheTimeUntilTheOldestAgesOut) {
    auto budget = budgetWith();
    for (int second = 0; second < 30; ++second) {
        // Each lease goes back at once, so the limit of ten connections is never met. The attempt
        // itself stays in the window.
        const Lease lease = runTask(budget->acquire({}, second));
        runTask(budget->release(lease));
    }
    // The wait is the oldest attempt plus 60 minus now: 0 + 60 - 30 = 30 here, and 0.5 at 59.5 s.
    EXPECT_EQ(budgetRefusal(budget->acquire({}, 30.0)), MarketStreamBudgetError::connectionRateLimit(30));
    EXPECT_EQ(budgetRefusal(budget->acquire({}, 59.5)), MarketStreamBudgetError::connectionRateLimit(0.5));
    // The attempt made at 0 s is exactly 60 s old at 60 s and no longer counts.
    EXPECT_EQ(budgetRefusal(budget->acquire({}, 60.0)), std::nullopt);
    // The refusals were not attempts: the window now holds 1...29 and 60, so one more fits.
    EXPECT_EQ(budgetRefusal(budget->acquire({}, 60.0)), MarketStreamBudgetError::connectionRateLimit(1));
}

TEST(MarketStreamBudget, MessageRateWindowRefusesTheNextFrameWithTheTimeUntilTheOldestAgesOut) {
    auto budget = budgetWith();
    const Lease lease = runTask(budget->acquire({book("BTC")}, 10.0));
    // All 2000 frames carry the same time, so they fill the window together and leave it together
    // at 70 s.
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(budgetRefusal(budget->willSend(lease, 10.0)), std::nullopt) << i;
    }
    const auto refused = budgetRefusal(budget->willSend(lease, 15.0));
    ASSERT_TRUE(refused);
    // The oldest frame was sent at 10 s, so at 15 s the wait is 10 + 60 - 15 = 55.
    EXPECT_EQ(*refused, MarketStreamBudgetError::messageRateLimit(55));
    EXPECT_EQ(refused->retryAfter(), 55);
    EXPECT_STREQ(refused->what(), "Market data rate limit reached. Waiting before reconnecting…");
    // The expected wait is written as a calculation because 69.999 has no exact double. A plain
    // 0.001 could differ in the last bits and fail the exact comparison.
    EXPECT_EQ(budgetRefusal(budget->willSend(lease, 69.999)), MarketStreamBudgetError::messageRateLimit((10.0 - 69.999) + 60.0));
    EXPECT_EQ(budgetRefusal(budget->willSend(lease, 70.0)), std::nullopt);
}

TEST(MarketStreamBudget, EachCapacityHoldsExactlyAtItsLimit) {
    // An absent refusal means the step has to succeed, and its lease is then held for the rest of
    // the scenario.
    struct Step {
        Subscriptions request;
        std::optional<Case> refused;
    };
    struct Scenario {
        const char* name;
        Limits limits;
        std::vector<Step> steps;
    };
    // With 999 subscriptions held, a request for two is refused whole and takes nothing, so a
    // request for one still fits as the thousandth. In the 4096 scenario the entries are equal and
    // cost one slot once duplicates are dropped, yet 4097 of them are refused: the length of the
    // request is limited before duplicates are taken out.
    const std::vector<Scenario> scenarios = {
        {"ten connections", Limits{},
         {{{}, {}}, {{}, {}}, {{}, {}}, {{}, {}}, {{}, {}}, {{}, {}}, {{}, {}}, {{}, {}}, {{}, {}}, {{}, {}},
          // The eleventh is refused for the connection even though its subscriptions would not fit either.
          {subscriptionsOf(1001), Case::connectionCapacity}}},
        {"a thousand subscriptions", Limits{},
         {{subscriptionsOf(999), {}}, {subscriptionsOf(2, 999), Case::subscriptionCapacity}, {subscriptionsOf(1, 999), {}}, {subscriptionsOf(1, 1000), Case::subscriptionCapacity},
          {{}, {}}}},
        {"ten user addresses", Limits{},
         {{{fills(address(1)), fills(address(2)), fills(address(3)), fills(address(4)), fills(address(5)),
            fills(address(6)), fills(address(7)), fills(address(8)), fills(address(9))},
           {}},
          // One new address and one already held: exactly the tenth slot.
          {{fills(address(10)), fills(address(1))}, {}},
          {{fills(address(11))}, Case::userCapacity},
          // Addresses that other leases already name cost nothing.
          {{fills(address(5)), fills(address(10))}, {}}}},
        {"a request of 4096 subscriptions", Limits{},
         {{Subscriptions(4097, book("BTC")), Case::subscriptionCapacity}, {Subscriptions(4096, book("BTC")), {}}}},
        {"no connections at all", Limits(-5, 30, 1000, 10, 2000), {{{}, Case::connectionCapacity}}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Each scenario gets its own budget, because the leases of the one before were not
        // released.
        auto budget = budgetWith(scenario.limits);
        double now = 0;
        for (const Step& step : scenario.steps) {
            const auto refused = budgetRefusal(budget->acquire(step.request, now));
            // Half a second per step keeps the times rising, and no scenario has enough steps to
            // reach the thirty attempts per minute.
            now += 0.5;
            if (step.refused) {
                ASSERT_TRUE(refused);
                EXPECT_EQ(refused->errorCase(), *step.refused);
            } else {
                EXPECT_EQ(refused, std::nullopt);
            }
        }
    }
}

TEST(MarketStreamBudget, ReleasingReturnsTheConnectionSubscriptionsAndUsersButNotTheRateWindow) {
    // In order, the limits are connections, connection attempts per minute, subscriptions, user
    // addresses and frames per minute. All but the last are small enough for a single lease or a
    // few attempts to use them up.
    auto budget = budgetWith(Limits(1, 3, 2, 1, 100));
    const Lease first = runTask(budget->acquire({book("BTC"), fills(address(1))}, 0.0));
    EXPECT_EQ(budgetRefusal(budget->acquire({}, 1.0))->errorCase(), Case::connectionCapacity);
    runTask(budget->release(first));
    // Released twice: nothing more comes back, and the lease can no longer send.
    runTask(budget->release(first));
    EXPECT_EQ(budgetRefusal(budget->willSend(first, 1.0))->errorCase(), Case::inactiveLease);

    // Both subscription slots and the one user slot are free again.
    const Lease second = runTask(budget->acquire({book("ETH"), fills(address(2))}, 2.0));
    EXPECT_EQ(second.subscriptions.size(), 2U);
    runTask(budget->release(second));
    // Refusals were not attempts: two grants so far, the limit is three.
    EXPECT_EQ(budgetRefusal(budget->acquire(subscriptionsOf(3), 3.0))->errorCase(), Case::subscriptionCapacity);
    const Lease third = runTask(budget->acquire({}, 3.0));
    runTask(budget->release(third));
    // The grants were made at 0, 2 and 3 s. The oldest leaves the window at 60, which is 56 s
    // after 4.
    EXPECT_EQ(budgetRefusal(budget->acquire({}, 4.0)), MarketStreamBudgetError::connectionRateLimit(56));
}

TEST(MarketStreamBudget, TimesMustBeFiniteNotNegativeAndNeverGoBack) {
    auto budget = budgetWith();
    for (const double bad : {-1.0, -0.001, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(budgetRefusal(budget->acquire({}, bad)), MarketStreamBudgetError::invalidClock()) << bad;
    }
    // Negative zero is not below zero, so it counts as time 0. It is accepted after infinity was
    // refused, which shows that a refused time is not remembered as the latest one.
    const Lease lease = runTask(budget->acquire({}, -0.0));
    EXPECT_EQ(budgetRefusal(budget->willSend(lease, 5.0)), std::nullopt);
    // An equal time is allowed; only an earlier one is refused, even if just by a millisecond.
    EXPECT_EQ(budgetRefusal(budget->willSend(lease, 5.0)), std::nullopt);
    EXPECT_EQ(budgetRefusal(budget->willSend(lease, 4.999)), MarketStreamBudgetError::invalidClock());
    EXPECT_STREQ(MarketStreamBudgetError::invalidClock().what(), "Market data connection is unavailable. Reconnecting…");

    // Without a time the budget reads its clock.
    double clock = 100;
    // The clock is captured by reference, so changing the variable moves the budget's time. One
    // attempt per minute is allowed, so the attempt at 100 leaves a wait of 100 + 60 - 130 = 30.
    auto clocked = MarketStreamBudget::make(Limits(10, 1, 1000, 10, 2000), [&clock] { return clock; });
    runTask(clocked->acquire({}));
    clock = 130;
    EXPECT_EQ(budgetRefusal(clocked->acquire({})), MarketStreamBudgetError::connectionRateLimit(30));
}

TEST(MarketStreamBudget, NormalisationDropsDuplicatesAndLowerCasesUsers) {
    const std::string mixed = "0xABCDEF0123456789abcdef0123456789ABCDEF01";
    const std::string lower = "0xabcdef0123456789abcdef0123456789abcdef01";
    // The first two entries are the same subscription once the address is in lower case, and the
    // order of the keys does not matter. Five entries become three, in the order in which they
    // first appear.
    const Subscriptions request = {
        fills(mixed),
        JSONValue::Object{{"user", JSONValue(lower)}, {"type", JSONValue("userFills")}},
        book("BTC"),
        JSONValue::Object{{"coin", JSONValue("BTC")}, {"type", JSONValue("l2Book")}},
        book("ETH"),
    };
    const auto normalized = MarketStreamBudget::normalize(request);
    ASSERT_EQ(normalized.subscriptions.size(), 3U);
    EXPECT_EQ(JSONValue(normalized.subscriptions[0]), JSONValue(fills(lower)));
    EXPECT_EQ(JSONValue(normalized.subscriptions[1]), JSONValue(book("BTC")));
    EXPECT_EQ(JSONValue(normalized.subscriptions[2]), JSONValue(book("ETH")));
    EXPECT_EQ(normalized.users, std::set<std::string>{lower});

    const auto empty = MarketStreamBudget::normalize({});
    EXPECT_TRUE(empty.subscriptions.empty());
    EXPECT_TRUE(empty.users.empty());
}

TEST(MarketStreamBudget, MalformedSubscriptionsAreRefused) {
    // A type has to be a string that is not empty. A user may be missing, but one that is given
    // has to be a string of a lower-case 0x and exactly 40 hex digits.
    const std::vector<std::pair<const char*, JSONValue::Object>> cases = {
        {"no type", {{"coin", JSONValue("BTC")}}},
        {"empty type", {{"type", JSONValue("")}}},
        {"numeric type", {{"type", JSONValue(1)}}},
        {"numeric user", {{"type", JSONValue("userFills")}, {"user", JSONValue(1)}}},
        {"null user", {{"type", JSONValue("userFills")}, {"user", JSONValue(nullptr)}}},
        {"capital X", {{"type", JSONValue("userFills")}, {"user", JSONValue("0X" + std::string(40, 'a'))}}},
        {"39 digits", {{"type", JSONValue("userFills")}, {"user", JSONValue("0x" + std::string(39, 'a'))}}},
        {"not hex", {{"type", JSONValue("userFills")}, {"user", JSONValue("0x" + std::string(39, 'a') + "g")}}},
    };
    auto budget = budgetWith();
    for (const auto& [name, subscription] : cases) {
        SCOPED_TRACE(name);
        // The valid book in front shows that one malformed entry refuses the whole request.
        EXPECT_EQ(budgetRefusal(budget->acquire({book("BTC"), subscription}, 0.0)), MarketStreamBudgetError::invalidSubscription());
    }
    // None of the refusals took anything: all ten connections are still there.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(budgetRefusal(budget->acquire({book("BTC")}, 1.0)), std::nullopt) << i;
    }
}

TEST(MarketStreamBudget, LimitsAreClampedAndTheSharedBudgetKeepsTheVenueLimits) {
    // Negative limits become 0, and each limit also has its own ceiling, so one value of a million
    // ends up as 10,000 or 100,000 depending on the field.
    EXPECT_EQ(Limits(-5, -5, -5, -5, -5), Limits(0, 0, 0, 0, 0));
    const Limits high(1'000'000, 1'000'000, 1'000'000, 1'000'000, 1'000'000);
    EXPECT_EQ(high, Limits(10'000, 100'000, 100'000, 10'000, 100'000));
    Limits edited;
    // Setting a field directly goes past the clamping done by the constructor, so the budget has
    // to clamp again when it is made.
    edited.messagesPerMinute = 5'000'000;
    EXPECT_EQ(MarketStreamBudget::make(edited)->limits().messagesPerMinute, 100'000);

    // Both calls return the same object, so its users share one set of limits. This test only
    // reads it, since a lease taken here would still count for other tests in the process.
    EXPECT_EQ(MarketStreamBudget::shared().get(), MarketStreamBudget::shared().get());
    EXPECT_EQ(MarketStreamBudget::shared()->limits(), Limits(10, 30, 1000, 10, 2000));

    // A limit of 0 on a rate: the window is empty, so the wait is a whole window.
    auto noRate = budgetWith(Limits(10, 0, 1000, 10, 2000));
    EXPECT_EQ(budgetRefusal(noRate->acquire({}, 7.0)), MarketStreamBudgetError::connectionRateLimit(60));
}

} // namespace
} // namespace veltrane

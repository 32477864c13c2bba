// The one retry policy of the reconnecting streams: the waits it hands out, failure after failure, and
// after a connection delivered.

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "VeltraneCore/support/RetryBackoff.h"

using namespace veltrane;
using namespace std::chrono_literals;

namespace {

// The backoff comes in by reference, so every wait drawn here also advances the caller's object;
// the checks after the call depend on that.
std::vector<std::chrono::nanoseconds> waits(RetryBackoff& backoff, int count) {
    std::vector<std::chrono::nanoseconds> taken;
    for (int i = 0; i < count; ++i) taken.push_back(backoff.next());
    return taken;
}

TEST(RetryBackoff, EachFailureDoublesTheWaitUpToTheLongestAndADeliveryStartsAgain) {
    struct Case {
        const char* name;
        RetryBackoff::Policy policy;
        std::vector<std::chrono::nanoseconds> expected;
    };
    const Case cases[] = {
        {"streams", RetryBackoff::kStreams, {1s, 2s, 4s, 8s, 16s, 30s, 30s}},
        {"refusals", {30s, 600s}, {30s, 60s, 120s, 240s, 480s, 600s, 600s}},
        {"longest below twice the first", {3s, 5s}, {3s, 5s, 5s}},
        {"first is longest", {7s, 7s}, {7s, 7s}},
    };
    for (const Case& c : cases) {
        RetryBackoff backoff(c.policy);
        // Looking at the wait must not use it up: if this call advanced the backoff, the list
        // drawn next would begin at its second entry.
        EXPECT_EQ(backoff.wait(), c.policy.first) << c.name;
        // Every expected list ends with the longest wait twice, which shows that the cap holds
        // once reached. For 30s and 600s, doubling 480s would give 960s, so 600s is handed out,
        // and then again.
        EXPECT_EQ(waits(backoff, static_cast<int>(c.expected.size())), c.expected) << c.name;
        EXPECT_EQ(backoff.wait(), c.policy.longest) << c.name;
        backoff.reset();
        EXPECT_EQ(backoff.next(), c.policy.first) << c.name;
        EXPECT_EQ(backoff.policy(), c.policy) << c.name;
    }
}

TEST(RetryBackoff, TheStreamsPolicyIsTheDefault) {
    RetryBackoff backoff;
    EXPECT_EQ(backoff.policy(), RetryBackoff::kStreams);
    EXPECT_EQ(RetryBackoff::kStreams.first, 1s);
    EXPECT_EQ(RetryBackoff::kStreams.longest, 30s);
}

} // namespace

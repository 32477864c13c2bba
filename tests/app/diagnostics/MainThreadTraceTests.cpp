// The stall rule of the main-thread trace, given its times: a stall begins once the heartbeat is later
// than the threshold, is reported once, and ends with the first beat after it, measured from the last
// beat before it to that one.

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/diagnostics/MainThreadTrace.h"

namespace veltrane {
namespace {

using Change = StallDetector::Change;
constexpr std::int64_t ms = 1'000'000;

TEST(StallDetector, AStallBeginsPastTheThresholdIsReportedOnceAndEndsWithTheNextBeat) {
    struct Step {
        enum { beat, look } kind;
        std::int64_t at;
        Change expected = Change::none;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // The finished stall's start and length once it ended.
        std::int64_t since = 0;
        std::int64_t length = 0;
    };
    const std::vector<Case> cases = {
        {"no beat yet: nothing to judge", {{Step::look, 500 * ms}}},
        {"beats every 5 ms: never a stall",
         {{Step::beat, 0}, {Step::look, 4 * ms}, {Step::beat, 5 * ms}, {Step::look, 54 * ms}, {Step::beat, 55 * ms},
          {Step::look, 56 * ms}}},
        {"exactly the threshold is not yet a stall", {{Step::beat, 0}, {Step::look, 50 * ms}}},
        {"a 120 ms gap: began once, ended with the beat",
         {{Step::beat, 10 * ms},
          {Step::look, 61 * ms, Change::began},
          {Step::look, 90 * ms},
          {Step::look, 120 * ms},
          {Step::beat, 130 * ms},
          {Step::look, 131 * ms, Change::ended},
          {Step::look, 132 * ms}},
         10 * ms,
         120 * ms},
        {"a second stall after the first",
         {{Step::beat, 0},
          {Step::look, 70 * ms, Change::began},
          {Step::beat, 80 * ms},
          {Step::look, 81 * ms, Change::ended},
          {Step::look, 131 * ms, Change::began},
          {Step::beat, 200 * ms},
          {Step::look, 201 * ms, Change::ended}},
         80 * ms,
         120 * ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StallDetector detector(std::chrono::milliseconds(50));
        for (const Step& step : c.steps) {
            if (step.kind == Step::beat) {
                detector.beat(step.at);
                continue;
            }
            EXPECT_EQ(detector.look(step.at), step.expected) << "at " << step.at / ms << " ms";
        }
        EXPECT_EQ(detector.finished().since, c.since);
        EXPECT_EQ(detector.finished().length, c.length);
    }
}

TEST(StallDetector, TheStallSoFarGrowsWhileItLasts) {
    StallDetector detector(std::chrono::milliseconds(50));
    detector.beat(100 * ms);
    ASSERT_EQ(detector.look(160 * ms), Change::began);
    EXPECT_EQ(detector.current().since, 100 * ms);
    EXPECT_EQ(detector.current().length, 60 * ms);
    ASSERT_EQ(detector.look(400 * ms), Change::none);
    EXPECT_EQ(detector.current().length, 300 * ms);
}

} // namespace
} // namespace veltrane

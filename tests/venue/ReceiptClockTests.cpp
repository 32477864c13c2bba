/*
 * Samples a shared clock in one thread and in four, checking that readings start near zero, count
 * in seconds and never go backwards.
 */
#include "VeltraneCore/venue/ReceiptClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace veltrane {
namespace {

TEST(ReceiptClock, StartsNearZeroAndNeverDecreases) {
    const double first = ReceiptClock::now();
    EXPECT_GE(first, 0.0);
    // The origin is the first use in this process; the test program has not run for an hour.
    EXPECT_LT(first, 3600.0);
    double previous = first;
    for (int i = 0; i < 100000; ++i) {
        const double next = ReceiptClock::now();
        ASSERT_GE(next, previous);
        previous = next;
    }
    // The sleep lasts at least 20 ms; asking for 0.015 s leaves some tolerance.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(ReceiptClock::now() - first, 0.015);
}

TEST(ReceiptClock, ThreadsShareOneOrigin) {
    const double before = ReceiptClock::now();
    // Atomic because several threads may write it at once.
    std::atomic<bool> ordered = true;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            double previous = ReceiptClock::now();
            // The thread starts after before was read, so a lower value would mean a separate
            // origin.
            if (previous < before) ordered = false;
            for (int i = 0; i < 10000; ++i) {
                const double next = ReceiptClock::now();
                if (next < previous) ordered = false;
                previous = next;
            }
        });
    }
    // Joining must come before ordered is read.
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(ordered);
    EXPECT_GE(ReceiptClock::now(), before);
}

} // namespace
} // namespace veltrane

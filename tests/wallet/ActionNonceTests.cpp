/*
 * Checks that ActionNonce yields the larger of the clock and its last value plus one, so results
 * keep rising when the clock stalls or goes back. Clocks and counters too near the top of the
 * 64-bit range are refused with a WalletError and leave the counter as it was.
 */
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/wallet/ActionNonce.h"

#include <gtest/gtest.h>

using namespace veltrane;

TEST(ActionNonce, StrictlyIncreasesWithinOneMillisecondAndWhenTheClockStepsBack) {
    ActionNonce nonce;
    EXPECT_EQ(nonce.next(std::int64_t{1'700'000'000'000}), 1'700'000'000'000u);
    EXPECT_EQ(nonce.next(std::int64_t{1'700'000'000'000}), 1'700'000'000'001u);
    EXPECT_EQ(nonce.next(std::int64_t{1'699'999'000'000}), 1'700'000'000'002u);  // the clock stepped back
    // Once the clock is ahead of the counter again, the nonce jumps to it instead of counting on
    // to ...003.
    EXPECT_EQ(nonce.next(std::int64_t{1'700'000'000'500}), 1'700'000'000'500u);
    EXPECT_EQ(nonce.last(), 1'700'000'000'500u);
}

TEST(ActionNonce, RefusesAClockOrCounterOutsideTheSupportedRange) {
    const std::string text = "Signing clock is outside the supported range.";
    const std::uint64_t limit = 18'446'744'073'709'431'615ULL;  // 2^64 - 120,001
    EXPECT_EQ(limit, UINT64_MAX - 120'000u);
    struct Case {
        std::uint64_t last;
        std::uint64_t now;
        bool refused;
    };
    // The bound is exclusive for both inputs. With last = limit - 1 and now = 5 the result is
    // limit itself, which is still handed out, but the following call would be refused. For
    // UINT64_MAX, adding one would wrap to 0.
    const Case cases[] = {
        {0, limit, true},          {0, limit - 1, false},   {limit, 5, true},
        {limit - 1, 5, false},     {UINT64_MAX, 0, true},
    };
    for (const auto& c : cases) {
        ActionNonce nonce(c.last);
        if (c.refused) {
            try {
                nonce.nextAt(c.now);
                ADD_FAILURE() << c.last << " " << c.now;
            } catch (const WalletError& e) {
                EXPECT_EQ(e.text(), text);
                EXPECT_EQ(nonce.last(), c.last);  // unchanged
            }
        } else {
            EXPECT_EQ(nonce.nextAt(c.now), std::max(c.now, c.last + 1));
        }
    }
    ActionNonce beforeEpoch;
    // A negative time must be refused before it is treated as unsigned, where -1 would turn into a
    // huge value.
    EXPECT_THROW(beforeEpoch.next(std::int64_t{-1}), WalletError);
}

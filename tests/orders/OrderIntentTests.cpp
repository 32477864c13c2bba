/*
 * Pins how long an order preview stays fresh, and the text and amounts derived from an
 * OrderIntent. Both tests build on kindIntent, which fills one fixed order and varies just the
 * kind and trigger execution, so the expected numbers follow from that shared setup.
 */
#include "VeltraneCore/orders/OrderIntent.h"

#include "VeltraneCore/support/OrderValidationError.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace veltrane {
namespace {

OrderIntent kindIntent(OrderKind kind, TriggerExecution execution = TriggerExecution::market) {
    OrderIntent i;
    i.kind = kind;
    i.triggerExecution = execution;
    i.size = "2";
    i.price = "100";
    i.referencePrice = "100";
    i.leverage = 5;
    i.createdAt = 1000.0;
    return i;
}

TEST(OrderIntentTests, FreshnessWindow) {
    const OrderIntent i = kindIntent(OrderKind::limit);
    struct Case {
        double now;
        bool fresh;
    };
    // validateFreshness throws when the preview is stale. With createdAt at 1000, ages 0 and
    // 29.999 pass, while 30, a time before creation and NaN are refused.
    const Case cases[] = {{1000.0, true},       {1029.999, true}, {1030.0, false},
                          {999.999, false},     {1e9, false},     {std::numeric_limits<double>::quiet_NaN(), false}};
    for (const Case& c : cases) {
        try {
            i.validateFreshness(c.now);
            EXPECT_TRUE(c.fresh) << c.now;
        } catch (const OrderValidationError& e) {
            EXPECT_FALSE(c.fresh) << c.now;
            EXPECT_STREQ(e.what(), "Preview expired. Create a fresh preview using current market data.");
        }
    }
}

TEST(OrderIntentTests, TitlesAndAmounts) {
    EXPECT_EQ(kindIntent(OrderKind::takeProfit, TriggerExecution::limit).executionTitle(), "TP Limit");
    EXPECT_EQ(kindIntent(OrderKind::stop, TriggerExecution::market).executionTitle(), "Stop Market");
    // Plain limit and market orders ignore the trigger execution in their title.
    EXPECT_EQ(kindIntent(OrderKind::limit, TriggerExecution::market).executionTitle(), "Limit");
    EXPECT_EQ(kindIntent(OrderKind::market, TriggerExecution::limit).executionTitle(), "Market");
    // Size 2 at reference price 100 is a notional of 200, and leverage 5 makes that 40 of margin.
    EXPECT_DOUBLE_EQ(kindIntent(OrderKind::limit).initialMargin(), 40.0);
    EXPECT_DOUBLE_EQ(kindIntent(OrderKind::limit).notional(), 200.0);
    OrderIntent broken = kindIntent(OrderKind::limit);
    // A price that does not parse gives a notional of 0, not an exception.
    broken.referencePrice = "1,5";
    EXPECT_DOUBLE_EQ(broken.notional(), 0.0);
    OrderIntent whole = kindIntent(OrderKind::takeProfit);
    EXPECT_EQ(whole.sizeSummary(), "2");
    whole.protectionSizing = ProtectionSizing::entirePosition;
    EXPECT_EQ(whole.sizeSummary(), "Entire position at trigger");
}

} // namespace
} // namespace veltrane

// The risk panel's texts, warnings and gauge (the texts decided from the figures, the gauge drawn on
// a real widget) and the modification summary's lines for the orders a modification can replace.

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <QLabel>

#include <gtest/gtest.h>

#include "VeltraneApp/design/Metric.h"
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneApp/ticket/OrderModificationSummaryView.h"
#include "VeltraneApp/ticket/OrderRiskMetrics.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneCore/venue/Market.h"
#include "tests/support/DecimalText.h"

namespace veltrane {
namespace {

using test::dec;

// A long of 1 filled at 100, liquidated at 80, with equity well above maintenance.
OrderRiskFigures longOne() {
    // No warning applies to these figures: equity 1000 is far above maintenance 5, no margin is
    // missing and there is a liquidation price. A test that changes one figure therefore sees just
    // the effect of that change.
    OrderRiskFigures f;
    f.marginMode = "cross";
    f.resultingSignedSize = dec("1");
    f.assumedFillPrice = dec("100");
    f.resultingEntryPrice = dec("100");
    f.projectedEquity = dec("1000");
    f.initialMarginRequired = dec("10");
    f.maintenanceMarginRequired = dec("5");
    f.additionalMarginRequired = dec("0");
    f.liquidationPrice = dec("80");
    f.tierMaxLeverage = 50;
    return f;
}

TEST(OrderRiskMetrics, TheDistanceIsOnTheSafeSideForLongsAndShortsAlike) {
    struct Row {
        const char* size;
        const char* liquidation;
        const char* distance;
    };
    // All rows fill at 100. The long at 90 has (100 - 90) / 100 = 10 % left and the short at 110
    // has (110 - 100) / 100 = 10 %. The long at 103 gives (100 - 103) / 100 = -3 %, with the sign
    // kept. Size 0 at 110 would read -10 % if it were treated as a long.
    const std::vector<Row> rows = {
        {"-1", "110", "10.00%"},  // short: liquidated above the fill
        {"1", "90", "10.00%"},    // long: liquidated below it
        {"1", "103", "-3.00%"},   // past liquidation
        {"0", "110", "10.00%"},   // an empty position counts as a short
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        OrderRiskFigures f = longOne();
        f.resultingSignedSize = dec(row.size);
        f.liquidationPrice = dec(row.liquidation);
        EXPECT_EQ(orderRiskMetricsText(f, "ETH", NumberFormattingStyle::commaDot).distance, row.distance);
    }
}

TEST(OrderRiskMetrics, TextsOfTheScenario) {
    OrderRiskFigures f = longOne();
    const OrderRiskMetricsText text = orderRiskMetricsText(f, "ETH", NumberFormattingStyle::commaDot);
    EXPECT_EQ(text.position, "1 ETH");
    EXPECT_EQ(text.entry, "100");
    EXPECT_EQ(text.liquidation, "80");
    EXPECT_EQ(text.distance, "20.00%");
    // The distance is (100 - 80) / 100 = 20 %. The gauge's name gives it as a whole number with
    // the word percent, while the visible text keeps two decimals.
    EXPECT_EQ(text.gaugeName, "Estimated liquidation distance 20 percent");
    EXPECT_EQ(text.marginTitle, "Est. cross initial margin");
    EXPECT_EQ(text.initialMargin, "$10.00");
    EXPECT_EQ(text.maintenance, "$5.00");
    // An absent value means that the warning doesn't apply, which is different from an empty text.
    EXPECT_EQ(text.belowMaintenance, std::nullopt);
    EXPECT_EQ(text.shortfall, std::nullopt);
    EXPECT_EQ(text.noLiquidation, std::nullopt);
    // The 100 is the assumed fill price and the 50 the tier's maximum leverage. The escape is the
    // multiplication sign.
    EXPECT_EQ(text.assumptions,
              "Assumes a full fill at 100, with other markets fixed and the upper fee estimate deducted. Funding and "
              "future account changes are excluded. Resulting tier: 50\u00d7 maximum.");
    EXPECT_EQ(text.isolatedNote, std::nullopt);
}

TEST(OrderRiskMetrics, WarningsAndTheirExceptions) {
    struct Row {
        const char* name;
        // A plain function pointer, so the lambdas in the rows can't capture anything. Each one
        // edits a fresh longOne(), and no row depends on the one before it.
        void (*change)(OrderRiskFigures&);
        bool below;
        bool shortfall;
        bool noLiquidation;
        bool isolated;
        const char* marginTitle;
        const char* position;
    };
    // The first two rows fix the edge of the maintenance warning: equity 5 against maintenance 5
    // already warns, 5.01 doesn't.
    const std::vector<Row> rows = {
        {"equity equal to maintenance", [](OrderRiskFigures& f) { f.projectedEquity = dec("5"); }, true, false, false,
         false, "Est. cross initial margin", "1 ETH"},
        {"equity just above maintenance", [](OrderRiskFigures& f) { f.projectedEquity = dec("5.01"); }, false, false,
         false, false, "Est. cross initial margin", "1 ETH"},
        {"short of margin", [](OrderRiskFigures& f) { f.additionalMarginRequired = dec("12.5"); }, false, true, false,
         false, "Est. cross initial margin", "1 ETH"},
        {"no liquidation price", [](OrderRiskFigures& f) { f.liquidationPrice.reset(); }, false, false, true, false,
         "Est. cross initial margin", "1 ETH"},
        {"isolated, pending leverage",
         [](OrderRiskFigures& f) {
             f.marginMode = "isolated";
             // The note on isolated margin is expected with both figures set. The margin title
             // also loses the word "cross" in this mode.
             f.pendingIsolatedLeverage = true;
         },
         false, false, false, true, "Est. initial margin", "1 ETH"},
        // Closing: no position is left, so neither the maintenance nor the liquidation warning applies.
        {"closed",
         [](OrderRiskFigures& f) {
             f.resultingSignedSize = dec("0");
             f.resultingEntryPrice.reset();
             // With a position left, equity 0 against maintenance 5 would warn, and so would the
             // missing price in the next line. The resulting size of 0 has to silence both.
             f.projectedEquity = dec("0");
             f.liquidationPrice.reset();
         },
         false, false, false, false, "Est. cross initial margin", "Closed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OrderRiskFigures f = longOne();
        row.change(f);
        const OrderRiskMetricsText text = orderRiskMetricsText(f, "ETH", NumberFormattingStyle::commaDot);
        EXPECT_EQ(text.belowMaintenance.has_value(), row.below);
        EXPECT_EQ(text.shortfall.has_value(), row.shortfall);
        EXPECT_EQ(text.noLiquidation.has_value(), row.noLiquidation);
        EXPECT_EQ(text.isolatedNote.has_value(), row.isolated);
        EXPECT_EQ(text.marginTitle, row.marginTitle);
        EXPECT_EQ(text.position, row.position);
    }
    // The rows check only whether a shortfall is present. This checks its wording, with 12.5
    // filled up to two decimals as $12.50.
    OrderRiskFigures f = longOne();
    f.additionalMarginRequired = dec("12.5");
    EXPECT_EQ(orderRiskMetricsText(f, "ETH", NumberFormattingStyle::commaDot).shortfall,
              "Scenario margin shortfall: $12.50. Trading capacity is checked separately.");
}

TEST(OrderRiskMetrics, TheGaugeMarkerColourAndPlace) {
    struct Row {
        const char* distance;
        bool warns;
        // The marker's place along the gauge, from 0 at the left end to 1 at the right: 1 -
        // distance / 30, held within those ends. 4.99 gives about 0.834, 45 would give -0.5 and
        // becomes 0, and -3 would give 1.1 and becomes 1.
        double fraction;
    };
    const std::vector<Row> rows = {
        {"4.99", true, 1 - 4.99 / 30}, {"5", false, 1 - 5.0 / 30}, {"45", false, 0}, {"30", false, 0}, {"-3", true, 1},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.distance);
            const double d = dec(row.distance).toDouble();
            // The sell colour is the warning. It applies below 5 %, while 5 itself still has the
            // buy colour, in both schemes.
            EXPECT_EQ(riskGaugeMarkerColor(d, scheme), row.warns ? ticketSellColor(scheme) : ticketBuyColor(scheme));
            EXPECT_NEAR(riskGaugeFraction(d), row.fraction, 1e-12);
        }
    }

    // On the widget: a long filled at 100 and liquidated at 55 is 45 % away, at the left end; at 103 it is
    // past liquidation, at the right end.
    OrderRiskFigures f = longOne();
    f.liquidationPrice = dec("55");
    OrderRiskMetrics panel(f, "ETH", NumberFormattingStyle::commaDot, ColorScheme::dark, ColorSchemeContrast::standard,
                           2);
    // The width is doubled to match the scale of 2 passed to the panel.
    panel.resize(394 * 2, 400);
    panel.show();
    // isVisible() is true only once the parent is shown too, so the panel has to be shown before
    // this check.
    ASSERT_TRUE(panel.gauge()->isVisible());
    EXPECT_EQ(panel.gauge()->height(), 12);  // 6 points at 200 %
    // The marker stays inside the gauge: at fraction 0 its left edge is at 0, and at fraction 1
    // its right edge, checked below, meets the gauge's width.
    EXPECT_EQ(panel.gauge()->markerRect().left(), 0);
    EXPECT_EQ(panel.gauge()->markerColor(), ticketBuyColor(ColorScheme::dark));
    f.liquidationPrice = dec("103");
    // The same panel takes the new figures, so the marker's place and colour must both follow
    // without the widget being built again.
    panel.setRisk(f, "ETH", NumberFormattingStyle::commaDot);
    EXPECT_DOUBLE_EQ(panel.gauge()->markerRect().right(), panel.gauge()->width());
    EXPECT_EQ(panel.gauge()->markerColor(), ticketSellColor(ColorScheme::dark));
}

TEST(OrderRiskMetrics, AClosingScenarioHidesTheMaintenanceAndLiquidationRowsAndTheGauge) {
    OrderRiskFigures f = longOne();
    f.resultingSignedSize = dec("0");
    f.projectedEquity = dec("0");  // would be below maintenance, were a position left
    f.liquidationPrice.reset();
    OrderRiskMetrics panel(f, "ETH", NumberFormattingStyle::commaDot, ColorScheme::light, ColorSchemeContrast::standard,
                           1);
    panel.resize(394, 400);
    panel.show();
    // The resulting entry price is still 100 in these figures, so the text "Closed" comes from the
    // size of 0 and not from a missing entry.
    EXPECT_EQ(panel.positionMetric()->valueLabel()->text(), QStringLiteral("Closed"));
    // The metrics keep a dash as their value when there is no liquidation price to show or to
    // measure a distance from.
    EXPECT_EQ(panel.liquidationMetric()->valueLabel()->text(), QStringLiteral("\u2014"));
    EXPECT_EQ(panel.distanceMetric()->valueLabel()->text(), QStringLiteral("\u2014"));
    EXPECT_FALSE(panel.gauge()->isVisible());
    EXPECT_FALSE(panel.belowMaintenanceLabel()->isVisible());
    EXPECT_FALSE(panel.noLiquidationLabel()->isVisible());
    // Also shows that the panel itself is visible, so the gauge and the two warnings above are
    // hidden in their own right.
    EXPECT_TRUE(panel.assumptionsLabel()->isVisible());
    // By default a QLabel guesses whether its text is rich text. Plain text shows markup
    // characters as they are.
    EXPECT_EQ(panel.assumptionsLabel()->textFormat(), Qt::PlainText);
}

// MARK: Modification summary

OpenOrder restingLimit() {
    // Prices and sizes are strings, and the summary shows them as they came: 2999.50 and 1.2500
    // keep their trailing zeros.
    OpenOrder order;
    order.coin = "ETH";
    order.limitPx = "2999.50";
    order.sz = "1.2500";
    order.side = "B";
    order.oid = 4242;
    order.orderType = "Limit";
    order.reduceOnly = false;
    order.tif = "Gtc";
    order.isTrigger = false;
    order.triggerPx = "0.0";
    order.isPositionTpsl = false;
    return order;
}

TEST(OrderModificationSummary, LinesForEachKindOfReplacedOrder) {
    const std::string caution =
        "The replacement can be placed even if the original order fills or is canceled first. Review the resulting "
        "exposure before confirming.";
    struct Row {
        const char* name;
        OpenOrder order;
        OrderKind kind;
        const char* size;
        // Without a value, the summary has no trigger line at all.
        std::optional<std::string> trigger;
    };
    // The three variants start from the same resting order and keep its number and limit price, so
    // the caption and the price bound are the same for all rows.
    OpenOrder stop = restingLimit();
    stop.orderType = "Stop Market";
    stop.isTrigger = true;
    stop.reduceOnly = true;
    stop.triggerPx = "2800";
    OpenOrder untyped = stop;
    // With no type, the trigger line ends after the separator and its space, so the expected text
    // has a trailing space.
    untyped.orderType.reset();
    OpenOrder entire = stop;
    entire.isPositionTpsl = true;
    // The size is 0.0 here, and the summary must name the entire position instead of showing that
    // zero.
    entire.sz = "0.0";
    entire.children = std::vector<JSONValue>{};
    // The kind passed in decides whether the trigger is shown, not the order's own flag: the same
    // stop order has a trigger line as a stop and none as a limit or market.
    const std::vector<Row> rows = {
        // A plain limit reports a trigger price of its own; a limit guard never shows it.
        {"plain limit", restingLimit(), OrderKind::limit, "Current size 1.2500", std::nullopt},
        {"limit guard with a trigger price", stop, OrderKind::limit, "Current size 1.2500", std::nullopt},
        {"market guard with a trigger price", stop, OrderKind::market, "Current size 1.2500", std::nullopt},
        {"stop", stop, OrderKind::stop, "Current size 1.2500", "Current trigger 2800 USDC \u00b7 Stop Market"},
        {"trigger order without a type", untyped, OrderKind::takeProfit, "Current size 1.2500",
         "Current trigger 2800 USDC \u00b7 "},
        {"entire position", entire, OrderKind::stop, "Current size \u00b7 Entire position at trigger",
         "Current trigger 2800 USDC \u00b7 Stop Market"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The texts are made without a widget, so each line is compared exactly. The view's test
        // below covers how they are put on screen.
        const auto text = OrderModificationSummaryText::of(row.order, row.kind);
        EXPECT_EQ(text.caption, "Replacing order #4242");
        EXPECT_EQ(text.size, row.size);
        EXPECT_EQ(text.priceBound, "Current price bound 2999.50 USDC");
        EXPECT_EQ(text.trigger, row.trigger);
        EXPECT_EQ(text.caution, caution);
    }
}

TEST(OrderModificationSummary, TheViewOfAGuardShowsItsLinesAsPlainText) {
    Market eth("ETH", "ETH", 1, 4, 25, Market::Kind::perp, false, std::nullopt, std::nullopt, std::nullopt, false,
               std::nullopt, std::nullopt);
    // The view is given no kind of its own and gets everything about the order from this guard.
    // For a resting limit that must lead to no trigger line.
    const OrderModificationGuard guard("0x2b5ad5c4795c026514f8317c7a215e218dccd6cf", restingLimit(), eth);
    OrderModificationSummaryView view(guard, ColorScheme::light, ColorSchemeContrast::standard, 1);
    view.resize(394, 200);
    view.show();
    EXPECT_EQ(view.sizeLabel()->text(), QStringLiteral("Current size 1.2500"));
    // Checked after show(), so the label is hidden itself and not merely inside a window that
    // isn't shown yet.
    EXPECT_FALSE(view.triggerLabel()->isVisible());
    EXPECT_TRUE(view.cautionLabel()->isVisible());
    EXPECT_EQ(view.priceBoundLabel()->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace veltrane

// The transfer panel's header animation on the animation's own time (set by hand, never waited for):
// the section slides open and shut over the shared 0.22 s ease-in-out while `expanded` follows the
// click at once, a second click turns it round from where it stands, and a desktop that asks for less
// motion gets the end state at once. Also the reviewed amount's figures, set in digits of one width.

#include <cmath>

#include <QFontMetricsF>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include "VeltraneApp/design/Motion.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "tests/app/BalanceTransferPanelFixture.h"

namespace veltrane {
namespace {

using test::TransferPanelWorld;

// Sets the paused animation to `ms` and lets the layouts follow (no time passes for the animation).
void at(TransferPanelWorld& f, int ms) {
    f.panel()->motion()->setCurrentTime(ms);
    test::settleEvents();
}

// The clip shows `reveal` of the section's whole height.
void expectReveal(TransferPanelWorld& f, double reveal, const char* where) {
    SCOPED_TRACE(where);
    BalanceTransferPanel* panel = f.panel();
    EXPECT_NEAR(panel->reveal(), reveal, 1e-6);
    const int whole = panel->sections()->height();
    ASSERT_GT(whole, 0);
    EXPECT_NEAR(panel->body()->height(), reveal * whole, 1.0);
}

double eased(int ms) { return Motion::normal().curve.valueForProgress(ms / 220.0); }

TEST(BalanceTransferPanelMotion, TheHeaderSlidesTheSectionOpenAndShutOverTheSharedEaseInOut) {
    TransferPanelWorld f;
    f.finishMotion = false;
    f.open();
    BalanceTransferPanel* panel = f.panel();
    ASSERT_NE(panel, nullptr);
    QVariantAnimation* motion = panel->motion();
    EXPECT_EQ(motion->duration(), 220);
    EXPECT_EQ(motion->easingCurve(), Motion::normal().curve);
    EXPECT_FALSE(panel->body()->isVisible());

    // Opening: the state and the chevron at once, the section over the animation's time.
    QTest::mouseClick(panel->header(), Qt::LeftButton);
    ASSERT_EQ(motion->state(), QAbstractAnimation::Running);
    motion->pause();
    EXPECT_TRUE(panel->expanded());
    EXPECT_EQ(panel->chevron()->name(), QStringLiteral("chevron.up"));
    EXPECT_TRUE(panel->body()->isVisible());
    EXPECT_TRUE(panel->amountField()->isVisible());
    for (const int ms : {0, 55, 110, 165}) {
        at(f, ms);
        expectReveal(f, eased(ms), "opening");
    }
    EXPECT_NEAR(eased(110), 0.5, 1e-3);
    at(f, 220);
    EXPECT_EQ(motion->state(), QAbstractAnimation::Stopped);
    expectReveal(f, 1, "open");
    // Open, the clip is as tall as the section and follows its changes.
    f.s().setAmount("abc");
    f.click(panel->previewButton());
    ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
    ASSERT_TRUE(panel->detail()->isVisible());
    expectReveal(f, 1, "open with a detail line");

    // Closing: collapsed at once, the section slides shut and then leaves the layout.
    QTest::mouseClick(panel->header(), Qt::LeftButton);
    ASSERT_EQ(motion->state(), QAbstractAnimation::Running);
    motion->pause();
    EXPECT_FALSE(panel->expanded());
    EXPECT_EQ(panel->chevron()->name(), QStringLiteral("chevron.down"));
    at(f, 110);
    expectReveal(f, 0.5, "closing");
    EXPECT_TRUE(panel->amountField()->isVisible());
    at(f, 220);
    EXPECT_EQ(panel->reveal(), 0);
    EXPECT_FALSE(panel->body()->isVisible());
    EXPECT_FALSE(panel->amountField()->isVisible());
    EXPECT_FALSE(panel->detail()->isVisible());
}

TEST(BalanceTransferPanelMotion, ASecondClickTurnsTheSectionRoundFromWhereItStands) {
    TransferPanelWorld f;
    f.finishMotion = false;
    f.open();
    BalanceTransferPanel* panel = f.panel();
    ASSERT_NE(panel, nullptr);
    QTest::mouseClick(panel->header(), Qt::LeftButton);
    panel->motion()->pause();
    at(f, 110);
    QTest::mouseClick(panel->header(), Qt::LeftButton);
    panel->motion()->pause();
    EXPECT_FALSE(panel->expanded());
    const double turned = eased(110);
    EXPECT_NEAR(panel->motion()->startValue().toDouble(), turned, 1e-9);
    at(f, 0);
    expectReveal(f, turned, "turned");
    at(f, 110);
    expectReveal(f, turned * (1 - eased(110)), "half way back");
    at(f, 220);
    EXPECT_FALSE(panel->body()->isVisible());
}

// A desktop that asks for less motion, as the account sheet's factory reports it or as it changes
// while the panel is open: each click shows the end state at once.
TEST(BalanceTransferPanelMotion, ReducedMotionShowsTheEndStateAtOnce) {
    for (const bool fromFactory : {true, false}) {
        SCOPED_TRACE(fromFactory ? "from the factory" : "set on the panel");
        TransferPanelWorld f;
        f.finishMotion = false;
        f.reduceMotion = fromFactory;
        f.open();
        BalanceTransferPanel* panel = f.panel();
        ASSERT_NE(panel, nullptr);
        if (!fromFactory) {
            // Turned on half way through an opening: the opening ends there and then.
            QTest::mouseClick(panel->header(), Qt::LeftButton);
            panel->motion()->pause();
            at(f, 110);
            // As the window passes a changed desktop setting to its sheet.
            f.host->setReduceMotion(true);
            EXPECT_EQ(panel->motion()->state(), QAbstractAnimation::Stopped);
            test::settleEvents();
            expectReveal(f, 1, "ended at once");
            QTest::mouseClick(panel->header(), Qt::LeftButton);
            test::settleEvents();
            ASSERT_FALSE(panel->expanded());
        }
        EXPECT_TRUE(panel->reduceMotion());
        EXPECT_FALSE(panel->body()->isVisible());
        QTest::mouseClick(panel->header(), Qt::LeftButton);
        EXPECT_EQ(panel->motion()->state(), QAbstractAnimation::Stopped);
        test::settleEvents();
        EXPECT_TRUE(panel->amountField()->isVisible());
        expectReveal(f, 1, "opened");
        QTest::mouseClick(panel->header(), Qt::LeftButton);
        EXPECT_EQ(panel->motion()->state(), QAbstractAnimation::Stopped);
        EXPECT_FALSE(panel->body()->isVisible());
        EXPECT_FALSE(panel->amountField()->isVisible());
    }
}

// The reviewed amount in the 25-point medium figures' font, whose digits all have one width.
TEST(BalanceTransferPanelMotion, TheReviewedAmountUsesDigitsOfOneWidth) {
    for (const double scale : {1.0, 2.0}) {
        TransferPanelWorld f;
        f.scale = scale;
        f.open();
        BalanceTransferPanel* panel = f.panel();
        ASSERT_NE(panel, nullptr);
        f.click(panel->header());
        f.s().setAmount("18.1");
        f.click(panel->previewButton());
        ASSERT_TRUE(f.runUntil([&] { return f.s().preview().has_value(); }));
        QLabel* amount = panel->reviewAmount();
        EXPECT_TRUE(amount->isVisible());
        EXPECT_EQ(amount->text(), QStringLiteral("18.1 USDC"));
        const QFont font = amount->font();
        EXPECT_NEAR(workspaceFontPixelSize(font), 25 * scale, 1e-6);
        const QFontMetricsF metrics(font);
        for (const QChar digit : QStringLiteral("0123456789")) {
            EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(digit), metrics.horizontalAdvance(QLatin1Char('1'))) << digit.toLatin1();
        }
        EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QStringLiteral("18.1")), metrics.horizontalAdvance(QStringLiteral("88.8")));
    }
}

} // namespace
} // namespace veltrane

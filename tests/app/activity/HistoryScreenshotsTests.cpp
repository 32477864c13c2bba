// Screenshots of the history tabs for review (build/<preset>/screenshots/history/): the trade history
// with more pages to load, the order history after a failed load (its warning line and the table's
// unavailable text), and the funding history in an area narrower than its content, in both schemes at
// 100 % and 200 % text. Runs in the screenshot run (VT_SHELL_SCREENSHOTS), under a virtual X display
// when xvfb-run is installed, so that the panel is drawn by the platform the program runs on.

#include <string>

#include <QGuiApplication>
#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/HistoryFixture.h"

namespace veltrane {
namespace {

using test::HistoryRig;

constexpr std::int64_t kScreenshotStart = 1'699'900'000'000;

void save(QWidget* widget, const QString& name) {
    const QString folder = test::screenshotFolder(QStringLiteral("history"));
    if (folder.isEmpty()) return;
    EXPECT_TRUE(test::saveChecked(*widget, folder + QLatin1Char('/') + name));
}

// Shown as a window of its own in the scene palette of the application's windows (so the toolkit's
// scroll bars take the scheme's colours); on a display, once the window system has exposed it.
void expose(HistoryRig& r, ColorScheme scheme) {
    r.view->setPalette(SceneWindow::coloured(r.view->palette(), scheme));
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(r.view.get()));
    }
    r.settle();
}

TEST(HistoryScreenshots, TradeHistoryAndOrderHistoryWithAnErrorInBothSchemesAtBothSizes) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    const std::string extras[] = {
        R"("dir":"Open Long","fee":"0.019","feeToken":"USDC")",
        R"("dir":"Close Short","fee":"0.4312","feeToken":"USDC")",
        R"("fee":"0.0021")",
        R"("dir":"Long > Short","fee":"n/a","feeToken":"USDC")",
    };
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (double scale : {1.0, 2.0}) {
            const QString tail = test::screenshotSuffix(scheme, scale);
            HistoryRig r(scheme, scale, static_cast<int>(1200 * scale), static_cast<int>(410 * scale));
            r.catalog({test::perpMarket("BTC", "BTC-USD", 0), test::perpMarket("ETH", "ETH-USD", 1)});
            r.venue.pageSize = 3;
            for (int i = 0; i < 20; ++i) {
                const std::int64_t time = kScreenshotStart + i * 3'600'000;
                r.venue.records["userFillsByTime"].push_back(
                    {time, test::fillAt(time, i, extras[i % 4], i % 3 == 0 ? "A" : "B")});
            }
            r.watch();
            expose(r, scheme);
            ASSERT_TRUE(r.show(ActivityTab::trades));
            save(r.view.get(), QStringLiteral("trade-history") + tail);

            r.venue.failing = r.venue.count();
            ASSERT_TRUE(r.show(ActivityTab::history));
            ASSERT_TRUE(r.state(AccountHistoryKind::orders).error.has_value());
            save(r.view.get(), QStringLiteral("order-history-error") + tail);
        }
    }
}

TEST(HistoryScreenshots, FundingHistoryInANarrowAreaScrollsSideways) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (double scale : {1.0, 2.0}) {
            HistoryRig r(scheme, scale, static_cast<int>(520 * scale), static_cast<int>(410 * scale));
            r.catalog({test::perpMarket("ETH", "ETH-USD", 1)});
            for (int i = 0; i < 12; ++i) {
                const std::int64_t time = kScreenshotStart + i * 3'600'000;
                r.venue.records["userFunding"].push_back(
                    {time, test::fundingAt(time, i % 2 == 0 ? R"("0.0001")" : R"("-0.00003125")")});
            }
            r.watch();
            expose(r, scheme);
            ASSERT_TRUE(r.show(ActivityTab::funding));
            save(r.view.get(), QStringLiteral("funding-history-narrow") + test::screenshotSuffix(scheme, scale));
        }
    }
}

} // namespace
} // namespace veltrane

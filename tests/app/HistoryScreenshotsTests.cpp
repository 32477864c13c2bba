// Screenshots of the history tabs for review (build/<preset>/screenshots/history/): the trade history
// with more pages to load, and the order history after a failed load (its warning line and the table's
// unavailable text), in both schemes at 100 % and 200 % text.

#include <string>

#include <QPixmap>

#include <gtest/gtest.h>

#include "ContentWindow.h"
#include "HistoryFixture.h"

namespace veltrane {
namespace {

using test::HistoryRig;

// Time of the oldest fill; the others follow at even steps, the last at kStart + 68,400,000.
constexpr std::int64_t kStart = 1'699'900'000'000;

void save(QWidget* widget, const QString& name) {
    const QString folder = test::screenshotFolder(QStringLiteral("history"));
    // Without a folder nothing is written, and the test still runs its other assertions.
    if (folder.isEmpty()) return;
    EXPECT_TRUE(widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png")));
}

QString suffix(ColorScheme scheme, double scale) {
    // Dark at 2.0 gives "-dark-200", which keeps the four combinations from overwriting each
    // other's pictures.
    return QStringLiteral("-%1-%2").arg(scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"),
                                        QString::number(static_cast<int>(scale * 100)));
}

TEST(HistoryScreenshots, TradeHistoryAndOrderHistoryWithAnErrorInBothSchemesAtBothSizes) {
    // Includes the awkward rows: one with neither direction nor fee token, and one whose fee is
    // not a number.
    const std::string extras[] = {
        R"("dir":"Open Long","fee":"0.019","feeToken":"USDC")",
        R"("dir":"Close Short","fee":"0.4312","feeToken":"USDC")",
        R"("fee":"0.0021")",
        R"("dir":"Long > Short","fee":"n/a","feeToken":"USDC")",
    };
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (double scale : {1.0, 2.0}) {
            const QString tail = suffix(scheme, scale);
            // The view grows with the text: 1200 x 410 at 1.0, 2400 x 820 at 2.0.
            HistoryRig r(scheme, scale, static_cast<int>(1200 * scale), static_cast<int>(410 * scale));
            r.catalog({test::perpMarket("BTC", "BTC-USD", 0), test::perpMarket("ETH", "ETH-USD", 1)});
            // Far fewer than the 20 fills, so one page leaves more to load.
            r.venue.pageSize = 3;
            // Appended oldest first, because the venue cuts its pages in list order.
            for (int i = 0; i < 20; ++i) {
                const std::int64_t time = kStart + i * 3'600'000;
                r.venue.records["userFillsByTime"].push_back(
                    {time, test::fillAt(time, i, extras[i % 4], i % 3 == 0 ? "A" : "B")});
            }
            r.watch();
            ASSERT_TRUE(r.show(ActivityTab::trades));
            save(r.view.get(), QStringLiteral("trade-history") + tail);

            // Requests are numbered from 0, so the count so far is the number of the next one:
            // after one request, number 1 fails. It has to be set before the tab is shown.
            r.venue.failing = r.venue.count();
            ASSERT_TRUE(r.show(ActivityTab::history));
            // show() also returns true when a load ends in failure, so the error is checked
            // separately.
            ASSERT_TRUE(r.state(AccountHistoryKind::orders).error.has_value());
            save(r.view.get(), QStringLiteral("order-history-error") + tail);
        }
    }
}

} // namespace
} // namespace veltrane

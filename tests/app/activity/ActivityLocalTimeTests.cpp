// The activity panel's time texts in the time zone and locale the process is started with, as a user's
// desktop session gives them: ctest runs this suite once per locale with TZ=Europe/Berlin and LC_ALL set
// (app.ActivityLocalTime.en_US, app.ActivityLocalTime.de_DE). Nothing here names the zone or the locale
// to the code under test; the ordinary run of the suite skips.

#include <algorithm>
#include <vector>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "VeltraneApp/activity/ActivityTableLayout.h"
#include "VeltraneApp/activity/OpenOrdersTableModel.h"
#include "tests/app/ActivityFixture.h"

namespace veltrane {
namespace {

// 2026-01-15 14:05:09 UTC: 15:05:09 in Berlin, on winter time (GMT+1).
const std::int64_t kJanuary = QDateTime(QDate(2026, 1, 15), QTime(14, 5, 9), QTimeZone::utc()).toMSecsSinceEpoch();

struct Expected {
    QString locale;
    QString journalStart;   // the day and the time of day, no year, no seconds
    QString journalHas;     // what else the short text holds
    QString helpStart;      // the full instant: its day first
    QString helpTime;       // and its time with seconds
};

TEST(ActivityLocalTime, JournalTimeAndItsHelpFollowTheProcessZoneAndLocale) {
    const QString locale = qEnvironmentVariable("VT_LOCAL_TIME_LOCALE");
    if (locale.isEmpty()) GTEST_SKIP() << "only in the runs given a zone and a locale";
    ASSERT_EQ(QTimeZone::systemTimeZoneId(), QByteArrayLiteral("Europe/Berlin"));
    ASSERT_EQ(QLocale::system().name(), locale);

    const std::vector<Expected> table{
        {QStringLiteral("en_US"), QStringLiteral("01/15 3:05"), QStringLiteral("PM"), QStringLiteral("Jan 15, 2026, "),
         QStringLiteral("3:05:09")},
        {QStringLiteral("de_DE"), QStringLiteral("15.01 15:05"), QString(), QStringLiteral("15. Jan"),
         QStringLiteral("2026 15:05:09")},
    };
    const auto expected = std::find_if(table.begin(), table.end(), [&](const Expected& e) { return e.locale == locale; });
    ASSERT_NE(expected, table.end()) << locale.toStdString();

    const QString journal = ActivityTime::journalTime(kJanuary);
    EXPECT_TRUE(journal.startsWith(expected->journalStart)) << journal.toStdString();
    EXPECT_TRUE(journal.contains(expected->journalHas)) << journal.toStdString();
    EXPECT_FALSE(journal.contains(QStringLiteral("2026"))) << journal.toStdString();
    EXPECT_FALSE(journal.contains(QStringLiteral(":09"))) << journal.toStdString();

    const QString help = ActivityTime::fullInstant(kJanuary);
    EXPECT_TRUE(help.startsWith(expected->helpStart)) << help.toStdString();
    EXPECT_TRUE(help.contains(expected->helpTime)) << help.toStdString();
    EXPECT_TRUE(help.endsWith(QStringLiteral("GMT+1"))) << help.toStdString();

    // The open-orders table shows a resting order's time through the same defaults.
    test::ActivityRig r;
    OpenOrder order = test::limitOrder("BTC", 1);
    order.timestamp = kJanuary;
    r.watch({order});
    r.w().panels().setActivity(ActivityTab::orders);
    r.settle();
    OpenOrdersTableModel* model = r.view->ordersModel();
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->data(model->index(0, 0), Qt::ToolTipRole).toString(), help);
    EXPECT_EQ(model->cell(0, 0).text, ActivityTime::timeOfDay(kJanuary));
    EXPECT_TRUE(model->cell(0, 0).text.contains(locale == QStringLiteral("de_DE") ? QStringLiteral("15:05")
                                                                                  : QStringLiteral("3:05")))
        << model->cell(0, 0).text.toStdString();
}

} // namespace
} // namespace veltrane

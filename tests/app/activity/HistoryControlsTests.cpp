// The controls above the history tables over the real history service on the loopback venue: the
// state before any load, loading with Stop (which keeps what arrived), the caption of each coverage
// (more, all pages loaded, the timestamp boundary, the 100,000-record limit), a failed page with its
// warning line and Retry continuing the cursor, and a period choice starting a fresh window.

#include <chrono>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include "VeltraneApp/activity/ActivityTableLayout.h"
#include "VeltraneApp/design/QuietButton.h"
#include "tests/app/HistoryFixture.h"

namespace veltrane {
namespace {

using test::HistoryRig;
using Kind = AccountHistoryKind;

using test::kHistoryStart;

// Feeds records to a local venue, lets the real history service page through them, and reads the
// result back from the controls, the table models and the service's state. Most tests follow the
// same order: fill the venue, call `watch()`, open a tab so that loading starts, wait until it is
// idle, then compare. Holding or failing a chosen request freezes the load between two pages.
// Expected captions are built with the app's own time format and the fixture's clock, so they do
// not depend on the machine's time.
QString journal(std::int64_t milliseconds) { return ActivityTime::journalTime(milliseconds); }

// Switching between the kinds must not load anything by itself, which the request count of zero at
// the end confirms. Fills and orders carry a note about the exchange's limit; funding and ledger
// have none, so their caption label is hidden rather than left empty.
TEST(HistoryControls, BeforeTheFirstLoadAllAvailableZeroRecordsNoLoadMoreAndOnlyTheLimitNote) {
    HistoryRig r;
    struct Case {
        Kind kind;
        QString caption;
    };
    const std::vector<Case> cases{
        {Kind::fills, QStringLiteral("The exchange provides only its latest 10,000 fills.")},
        {Kind::orders, QStringLiteral("The exchange provides only its latest 2,000 historical orders.")},
        {Kind::funding, QString()},
        {Kind::ledger, QString()},
    };
    for (const Case& c : cases) {
        r.controls()->setKind(c.kind);
        EXPECT_EQ(r.controls()->rangePicker()->currentText(), QStringLiteral("All available"));
        EXPECT_EQ(r.controls()->rangePicker()->accessibleName(), QStringLiteral("Range"));
        EXPECT_EQ(r.controls()->countLabel()->text(), QStringLiteral("0 records"));
        EXPECT_TRUE(r.controls()->pagingButton()->isHidden());
        EXPECT_FALSE(r.controls()->refreshButton()->isHidden());
        EXPECT_EQ(r.controls()->refreshButton()->toolTip(), QStringLiteral("Refresh"));
        EXPECT_EQ(r.controls()->captionLabel()->fullText(), c.caption);
        EXPECT_EQ(r.controls()->captionLabel()->isHidden(), c.caption.isEmpty());
        EXPECT_TRUE(r.controls()->errorLabel()->isHidden());
    }
    EXPECT_EQ(r.venue.count(), 0u);
}

TEST(HistoryControls, LoadingShowsTheIndicatorAndStopWhichEndsItKeepingTheRecords) {
    HistoryRig r;
    r.venue.pageSize = 2;
    for (int i = 0; i < 10; ++i) r.venue.records["userFillsByTime"].push_back({kHistoryStart + i, test::fillAt(kHistoryStart + i, i)});
    // Requests are counted from zero, so this holds the second one. The first page arrives with
    // its 2 records and the load then stays open, which gives the test a steady moment to look at
    // the loading state.
    r.venue.holding = 1;
    r.watch();
    r.w().panels().setActivity(ActivityTab::trades);
    r.settle();
    ASSERT_TRUE(r.v.f.runUntil([&] {
        const auto cursor = r.state(Kind::fills).cursor;
        return cursor && cursor->records().size() == 2;
    }));
    // Two waits are needed: the one above sees the first page stored, this one sees the second
    // request reach the venue. Without it, Stop could be pressed before there is a request to
    // interrupt.
    ASSERT_TRUE(r.venue.hold->waitUntilHeld());
    r.settle();
    HistoryControls* controls = r.controls();
    EXPECT_TRUE(r.state(Kind::fills).loading);
    EXPECT_FALSE(controls->busyIndicator()->isHidden());
    EXPECT_FALSE(controls->stopButton()->isHidden());
    EXPECT_EQ(controls->stopButton()->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(controls->refreshButton()->isHidden());
    EXPECT_TRUE(controls->pagingButton()->isHidden());
    EXPECT_EQ(controls->countLabel()->text(), QStringLiteral("2 records"));

    // The venue is still holding the second page, so the load ends through Stop and not through an
    // answer. The 2 records stay in the cursor and the table, and Load more appears because the
    // end of the history was not reached.
    r.click(controls->stopButton());
    EXPECT_FALSE(r.state(Kind::fills).loading);
    EXPECT_EQ(r.state(Kind::fills).cursor->records().size(), 2u);
    EXPECT_TRUE(controls->busyIndicator()->isHidden());
    EXPECT_FALSE(controls->refreshButton()->isHidden());
    EXPECT_FALSE(controls->pagingButton()->isHidden());
    EXPECT_EQ(controls->pagingButton()->text(), QStringLiteral("Load more"));
    EXPECT_EQ(r.view->tradeHistoryModel()->rowCount(), 2);
}

TEST(HistoryControls, TheCaptionNamesTheRangeAndItsCoverageAndOnlyMoreOffersLoadMore) {
    struct Case {
        const char* name;
        ActivityTab tab;
        Kind kind;
        std::string type;
        std::size_t pageSize;
        std::vector<test::HistoryRecordText> records;
        // How many records the cursor keeps, which can be fewer than the venue has: pages overlap,
        // and the total is capped.
        std::size_t held;
        QString suffix;
        bool loadMore;
        // The capacity case reads, parses and sorts a page of 100,001 records, most of the usual bound's
        // time on a loaded machine under the sanitizers.
        std::chrono::seconds bound{};
    };
    const auto fills = [](int count, bool sameTime) {
        std::vector<test::HistoryRecordText> out;
        for (int i = 0; i < count; ++i) {
            // With `sameTime`, only the index passed to `fillAt` differs between the fills.
            // Otherwise they lie one millisecond apart, so a page can start from the time of the
            // last record before it.
            const std::int64_t time = sameTime ? kHistoryStart : kHistoryStart + i;
            out.push_back({time, test::fillAt(time, i)});
        }
        return out;
    };
    std::vector<test::HistoryRecordText> capacity;
    capacity.reserve(100'001);
    // One more than the limit, and the case's page size of 200,000 delivers them all at once, so
    // the cap has to cut within a page: 100,000 are kept.
    for (int i = 0; i < 100'001; ++i) capacity.push_back({kHistoryStart + i, test::fundingAt(kHistoryStart + i)});
    const QString fillsNote = QStringLiteral(" \u00b7 The exchange provides only its latest 10,000 fills.");
    // In the first case each page starts at the time of the last record held, so it repeats that
    // record: 2 records come from the first page, then one new one from each further page, and 5
    // after four pages, with more left. Three records on a page of 500 mean the end. In the
    // boundary case a full page of 500 shares one timestamp, so the next page would start at the
    // same time and bring nothing new.
    const std::vector<Case> cases{
        {"more", ActivityTab::trades, Kind::fills, "userFillsByTime", 2, fills(10, false), 5,
         QStringLiteral(" \u00b7 More pages may be available") + fillsNote, true},
        {"short pages", ActivityTab::trades, Kind::fills, "userFillsByTime", 500, fills(3, false), 3,
         QStringLiteral(" \u00b7 All returned pages loaded") + fillsNote, false},
        {"boundary", ActivityTab::trades, Kind::fills, "userFillsByTime", 500, fills(600, true), 500,
         QStringLiteral(" \u00b7 The exchange page cannot advance beyond %1; coverage is incomplete").arg(journal(kHistoryStart)) +
             fillsNote,
         false},
        {"capacity", ActivityTab::funding, Kind::funding, "userFunding", 200'000, capacity, 100'000,
         QStringLiteral(" \u00b7 100000 record limit reached; select a shorter range"), false, std::chrono::minutes(3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryRig r;
        r.venue.pageSize = c.pageSize;
        r.venue.records[c.type] = c.records;
        r.watch();
        ASSERT_TRUE(r.show(c.tab, c.bound));
        const AccountHistoryReadState state = r.state(c.kind);
        ASSERT_TRUE(state.cursor);
        EXPECT_FALSE(state.error.has_value());
        EXPECT_EQ(state.cursor->records().size(), c.held);
        const QString through = QStringLiteral("Available history through ") + journal(r.v.f.clock->wallMilliseconds());
        // The label may shorten what it shows, so the comparison uses the full text, and the
        // tooltip has to carry the same.
        EXPECT_EQ(r.controls()->captionLabel()->fullText(), through + c.suffix);
        EXPECT_EQ(r.controls()->captionLabel()->toolTip(), through + c.suffix);
        EXPECT_EQ(r.controls()->pagingButton()->isHidden(), !c.loadMore);
        EXPECT_EQ(r.controls()->countLabel()->text(), QStringLiteral("%1 records").arg(c.held));
    }
}

TEST(HistoryControls, AFailedPageShowsTheWarningAndRetryContinuesWithoutClearing) {
    for (ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        HistoryRig r(scheme);
        r.venue.pageSize = 2;
        for (int i = 0; i < 10; ++i) r.venue.records["userFunding"].push_back({kHistoryStart + i, test::fundingAt(kHistoryStart + i)});
        // Again counted from zero: the first page succeeds and the second fails, so there are 2
        // records to keep beside the error.
        r.venue.failing = 1;
        r.watch();
        ASSERT_TRUE(r.show(ActivityTab::funding));
        AccountHistoryReadState state = r.state(Kind::funding);
        ASSERT_TRUE(state.error.has_value());
        ASSERT_EQ(state.cursor->records().size(), 2u);
        HistoryControls* controls = r.controls();
        EXPECT_FALSE(controls->errorLabel()->isHidden());
        EXPECT_EQ(controls->errorLabel()->fullText(), QString::fromStdString(*state.error));
        EXPECT_EQ(controls->errorLabel()->toolTip(), QString::fromStdString(*state.error));
        // The colour is checked on the label itself and then against fixed values for each scheme,
        // so a warning that ignores the scheme is caught.
        EXPECT_EQ(controls->errorLabel()->palette().color(QPalette::WindowText), controls->warningColor());
        EXPECT_EQ(controls->warningColor(), scheme == ColorScheme::dark ? QColor::fromRgbF(0.76f, 0.62f, 0.39f)
                                                                        : QColor::fromRgbF(0.52f, 0.36f, 0.13f));
        EXPECT_EQ(controls->pagingButton()->text(), QStringLiteral("Retry"));
        // The rows stay; the table does not say the history is unavailable.
        EXPECT_EQ(r.view->historyModel(Kind::funding)->rowCount(), 2);

        r.click(controls->pagingButton());
        ASSERT_TRUE(r.idle(Kind::funding));
        // Request 2 is the retry, after the good page and the failed one. It starts at the time of
        // the last record held, `kHistoryStart + 1`, and not at the beginning. Four more pages of
        // 2 then add one new record each, taking the total from 2 to 6.
        EXPECT_EQ(r.venue.body(2)["startTime"].int64(), kHistoryStart + 1);
        state = r.state(Kind::funding);
        EXPECT_FALSE(state.error.has_value());
        EXPECT_EQ(state.cursor->records().size(), 6u);
        EXPECT_TRUE(controls->errorLabel()->isHidden());
        EXPECT_EQ(r.view->historyModel(Kind::funding)->rowCount(), 6);
    }
}

TEST(HistoryControls, PastSevenDaysReloadsOrderHistoryFromSevenDaysBeforeTheChoice) {
    HistoryRig r;
    r.venue.records["historicalOrders"] = {{kHistoryStart, test::orderAt(1, kHistoryStart)}};
    r.watch();
    ASSERT_TRUE(r.show(ActivityTab::history));
    ASSERT_EQ(r.venue.count(), 1u);
    // The minute separates the moment of the choice from that of the first load. Without it, a
    // window wrongly kept from the first load would end at the same time and go unnoticed.
    r.v.f.clock->setWallMilliseconds(r.v.f.clock->wallMilliseconds() + 60'000);
    const std::int64_t chosen = r.v.f.clock->wallMilliseconds();
    QComboBox* picker = r.controls()->rangePicker();
    picker->setCurrentIndex(0);
    // Setting the index in code does not emit `activated`, which Qt sends only for a choice made
    // by the user, so the test emits it itself.
    Q_EMIT picker->activated(0);
    ASSERT_TRUE(r.idle(Kind::orders));
    EXPECT_EQ(r.venue.count(), 2u);
    const AccountHistoryReadState state = r.state(Kind::orders);
    EXPECT_EQ(state.period, AccountHistoryPeriod::week);
    // Seven days in milliseconds: 7 × 86,400,000 = 604,800,000. Both ends are counted from the
    // moment of the choice.
    EXPECT_EQ(state.cursor->window().start(), chosen - 604'800'000);
    EXPECT_EQ(state.cursor->window().end(), chosen);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Past 7 days"));
    EXPECT_TRUE(r.controls()->captionLabel()->fullText().startsWith(journal(chosen - 604'800'000) +
                                                                   QStringLiteral(" \u2013 ") + journal(chosen) +
                                                                   QStringLiteral(" \u00b7 All returned pages loaded")));
}

TEST(HistoryControls, ACaptionLongerThanTwoLinesIsCutAndKeepsTheWholeTextAsItsTooltip) {
    QFont font;
    font.setPixelSize(10);
    const QString text = QString(QStringLiteral("word ")).repeated(200).trimmed();
    // 200 words cannot fit in two lines of 200 pixels, so the result holds exactly one line break
    // and ends in an ellipsis. Text that fits comes back unchanged, without either.
    const QString shown = ClampedLabel::clamp(text, font, 200, 2);
    EXPECT_EQ(shown.count(QLatin1Char('\n')), 1);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("\u2026")));
    EXPECT_EQ(ClampedLabel::clamp(QStringLiteral("short"), font, 200, 2), QStringLiteral("short"));
}

} // namespace
} // namespace veltrane

// The workspace window's columns and the persistence of split sizes, with real widgets offscreen: the
// dividers are dragged with QTest's mouse, the delayed save runs on a test-driven context against a
// manual clock, and the sizes land in an in-memory settings store that counts its writes.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QSplitterHandle>
#include <QTest>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "tests/app/LayoutCheck.h"
#include "tests/support/CountingSettingsStore.h"
#include "VeltraneApp/shell/SplitPersistence.h"
#include "VeltraneApp/shell/WorkspaceColumnLimits.h"
#include "VeltraneApp/shell/WorkspaceColumnsLayout.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;

constexpr char kName[] = "workspace.mainnet.layout.v1.0.columns";
constexpr char kSizesKey[] = "workspace.mainnet.layout.v1.0.columns.sizes";

using CountingStore = test::CountingSettingsStore;

void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

std::vector<int> sizesOf(const QSplitter& split) {
    const QList<int> sizes = split.sizes();
    return {sizes.begin(), sizes.end()};
}

// Drags the divider before pane `index` by `dx` points, in `steps` moves.
void drag(QSplitter& split, int index, int dx, int steps = 1) {
    QSplitterHandle* handle = split.handle(index);
    // Points in the split's coordinates, which stay put while the handle follows the mouse.
    const QPoint start = handle->mapTo(&split, QPoint(handle->width() / 2, handle->height() / 2));
    const auto inHandle = [&](int offset) { return handle->mapFrom(&split, start + QPoint(offset, 0)); };
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, inHandle(0));
    for (int step = 1; step <= steps; ++step) QTest::mouseMove(handle, inHandle(dx * step / steps));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, inHandle(dx));
    settle();
}

struct Rig {
    explicit Rig(double scale = 1, int width = 1440) : layout(scale) {
        layout.setSidebar(new QLabel(QStringLiteral("Sidebar")));
        layout.setContent(new QLabel(QStringLiteral("Content")));
        layout.setInspector(new QLabel(QStringLiteral("Inspector")));
        QObject::connect(&layout, &WorkspaceColumnsLayout::sidebarVisibilityChanged,
                         [this](bool visible) { sidebarReports.push_back(visible); });
        QObject::connect(&layout, &WorkspaceColumnsLayout::inspectorVisibilityChanged,
                         [this](bool visible) { inspectorReports.push_back(visible); });
        layout.resize(width, 700);
        layout.show();
        settle();
    }

    QSplitter& split() { return *layout.splitController(); }

    WorkspaceColumnsLayout layout;
    std::vector<bool> sidebarReports;
    std::vector<bool> inspectorReports;
};

// MARK: - Columns

TEST(WorkspaceColumnsLayout, TheColumnsKeepTheirWidthLimitsAtEachTextScale) {
    struct Case {
        double scale;
        int sidebarMinimum, sidebarMaximum, contentMinimum, inspectorMinimum, inspectorMaximum;
    };
    // 225–356.25, at least 726.25 and 356.25–475 at 1.25, held in whole points inside the limits.
    for (const Case c : {Case{1, 180, 285, 581, 285, 380}, Case{1.25, 225, 356, 727, 357, 475},
                         Case{2, 360, 570, 1162, 570, 760}}) {
        SCOPED_TRACE(c.scale);
        WorkspaceColumnsLayout layout(c.scale);
        QSplitter& split = *layout.splitController();
        EXPECT_EQ(split.widget(0)->minimumWidth(), c.sidebarMinimum);
        EXPECT_EQ(split.widget(0)->maximumWidth(), c.sidebarMaximum);
        EXPECT_EQ(split.widget(1)->minimumWidth(), c.contentMinimum);
        EXPECT_EQ(split.widget(2)->minimumWidth(), c.inspectorMinimum);
        EXPECT_EQ(split.widget(2)->maximumWidth(), c.inspectorMaximum);
        EXPECT_EQ(split.orientation(), Qt::Horizontal);
        EXPECT_EQ(split.handleWidth(), 1);
    }
}

TEST(WorkspaceColumnsLayout, TheViewsReplaceThePlaceholdersAndFillTheirColumns) {
    Rig r;
    auto* sidebar = new QLabel(QStringLiteral("Markets"));
    QPointer<QWidget> before = r.layout.sidebar();
    r.layout.setSidebar(sidebar);
    settle();
    EXPECT_TRUE(before.isNull());
    EXPECT_EQ(r.layout.sidebar(), sidebar);
    EXPECT_EQ(sidebar->width(), r.split().widget(0)->width());
    EXPECT_TRUE(sidebar->isVisible());
}

TEST(WorkspaceColumnsLayout, TheColumnsSeeTheLayoutsTextScaleAndItsLimitsFollowIt) {
    Rig r(1, 2000);
    setWorkspaceTextScale(&r.layout, 1.25);
    settle();
    for (QWidget* view : {r.layout.sidebar(), r.layout.content(), r.layout.inspector()}) {
        EXPECT_EQ(workspaceTextScale(view), 1.25);
    }
    EXPECT_EQ(r.split().widget(0)->minimumWidth(), 225);
    EXPECT_EQ(r.split().widget(2)->maximumWidth(), 475);
    EXPECT_GE(sizesOf(r.split())[0], 225);
    EXPECT_GE(sizesOf(r.split())[2], 357);
}

TEST(WorkspaceColumnsLayout, FlagsCollapseAndExpandAndAnAgreeingFlagChangesNothing) {
    Rig r;
    const auto shown = sizesOf(r.split());
    ASSERT_GT(shown[0], 0);
    ASSERT_GT(shown[2], 0);

    r.layout.setSidebarVisible(true);  // agrees already
    settle();
    EXPECT_EQ(sizesOf(r.split()), shown);

    r.layout.setSidebarVisible(false);
    settle();
    EXPECT_TRUE(r.layout.splitController()->sidebarCollapsed());
    EXPECT_FALSE(r.layout.splitController()->inspectorCollapsed());
    r.layout.setInspectorVisible(false);
    settle();
    EXPECT_TRUE(r.layout.splitController()->inspectorCollapsed());

    r.layout.setSidebarVisible(true);
    r.layout.setInspectorVisible(true);
    settle();
    EXPECT_EQ(sizesOf(r.split()), shown);
    // A change that came in through a flag is not reported back as a user's change.
    EXPECT_TRUE(r.sidebarReports.empty());
    EXPECT_TRUE(r.inspectorReports.empty());
}

TEST(WorkspaceColumnsLayout, DraggingADividerPastAColumnCollapsesItAndWritesItsFlagOnly) {
    Rig r;
    drag(r.split(), 2, 400);  // the inspector's divider, far to the right
    EXPECT_TRUE(r.layout.splitController()->inspectorCollapsed());
    EXPECT_EQ(r.inspectorReports, std::vector<bool>{false});
    EXPECT_TRUE(r.sidebarReports.empty());  // re-reported, but it agrees
    EXPECT_FALSE(r.layout.inspectorVisible());

    drag(r.split(), 1, -300);  // the sidebar's divider, far to the left
    EXPECT_TRUE(r.layout.splitController()->sidebarCollapsed());
    EXPECT_EQ(r.sidebarReports, std::vector<bool>{false});
    EXPECT_EQ(r.inspectorReports, std::vector<bool>{false});

    drag(r.split(), 1, 250);  // and out again
    EXPECT_FALSE(r.layout.splitController()->sidebarCollapsed());
    EXPECT_EQ(r.sidebarReports, (std::vector<bool>{false, true}));
}

TEST(WorkspaceColumnsLayout, NarrowingTheWindowShrinksTheContentAndNeverCollapses) {
    Rig r(1, 1510);
    const auto wide = sizesOf(r.split());
    for (const int width : {1400, 1200, 1100, 1048}) {
        SCOPED_TRACE(width);
        r.layout.resize(width, 700);
        settle();
        const auto sizes = sizesOf(r.split());
        EXPECT_GE(sizes[1], 581);
        if (width - 2 - 581 >= wide[0] + wide[2]) {
            EXPECT_EQ(sizes[0], wide[0]);
            EXPECT_EQ(sizes[2], wide[2]);
        } else {
            // Then the outer columns, towards their minimums.
            EXPECT_EQ(sizes[1], 581);
            EXPECT_GE(sizes[0], 180);
            EXPECT_GE(sizes[2], 285);
        }
        EXPECT_EQ(sizes[0] + sizes[1] + sizes[2] + 2, width);
        EXPECT_FALSE(r.layout.splitController()->anyCollapsed());
        EXPECT_TRUE(r.layout.sidebarHasRoom());
    }
    EXPECT_TRUE(r.sidebarReports.empty());
    EXPECT_TRUE(r.inspectorReports.empty());
}

// Narrower than the three at their minimums (the content at its least, here its minimum), the sidebar
// has no room: it is collapsed and the collapse reported as a drag's would be, so that its flag says
// what is drawn, its view is hidden, and the inspector keeps its minimum inside the split. Wide again,
// the outer columns get their widths back before the content grows; the sidebar stays as reported.
TEST(WorkspaceColumnsLayout, ASidebarWithoutRoomIsCollapsedAndReportedAndTheTicketGetsItsWidthBack) {
    Rig r(1, 1510);
    std::vector<bool> rooms;
    QObject::connect(&r.layout, &WorkspaceColumnsLayout::sidebarRoomChanged, [&](bool room) { rooms.push_back(room); });
    const auto wide = sizesOf(r.split());
    // Squeezed first: the outer columns give up their widths towards their minimums.
    r.layout.resize(1050, 700);
    settle();
    ASSERT_LT(sizesOf(r.split())[2] + sizesOf(r.split())[0], wide[0] + wide[2]);
    for (const int width : {1040, 900, 600}) {
        SCOPED_TRACE(width);
        r.layout.resize(width, 700);
        settle();
        const auto sizes = sizesOf(r.split());
        EXPECT_FALSE(r.layout.sidebarHasRoom());
        EXPECT_EQ(sizes[0], 0);
        EXPECT_FALSE(r.layout.sidebarVisible());
        EXPECT_FALSE(r.layout.sidebar()->isVisible());
        EXPECT_GE(sizes[2], 285);
        EXPECT_LE(r.split().widget(2)->geometry().right(), r.split().width() - 1);
        EXPECT_LE(r.split().widget(1)->geometry().right(), r.split().widget(2)->geometry().left());
    }
    EXPECT_EQ(r.sidebarReports, std::vector<bool>{false});
    EXPECT_EQ(rooms, std::vector<bool>{false});
    EXPECT_EQ(r.layout.minimumSizeHint().width(), 285 + 2);
    // A flag asking for the sidebar without room is answered with what is drawn.
    r.layout.setSidebarVisible(true);
    settle();
    EXPECT_EQ(sizesOf(r.split())[0], 0);
    EXPECT_EQ(r.sidebarReports, (std::vector<bool>{false, false}));
    EXPECT_FALSE(r.layout.sidebarVisible());
    // Wide enough again: the inspector has its width back, the content the rest.
    r.layout.resize(1510, 700);
    settle();
    EXPECT_TRUE(r.layout.sidebarHasRoom());
    EXPECT_EQ(rooms, (std::vector<bool>{false, true}));
    EXPECT_EQ(sizesOf(r.split())[2], wide[2]);
    EXPECT_EQ(sizesOf(r.split())[0], 0);
    r.layout.setSidebarVisible(true);
    settle();
    EXPECT_EQ(sizesOf(r.split()), wide);
    EXPECT_TRUE(r.layout.sidebar()->isVisible());
    EXPECT_TRUE(r.inspectorReports.empty());
}

// With a content that may narrow below its minimum, a narrow window still has room for the sidebar:
// shown there, it takes the content's width down to the least, and every column keeps its minimum.
TEST(WorkspaceColumnsLayout, ShowingTheSidebarInANarrowWindowNarrowsTheContentAndCutsNoColumn) {
    Rig r(1, 1024);
    r.layout.setContentLeastWidth(400);
    r.layout.setSidebarVisible(false);
    settle();
    ASSERT_TRUE(r.layout.sidebarHasRoom());
    // Without the least, the window had no room for it at first.
    r.sidebarReports.clear();
    r.layout.setSidebarVisible(true);
    settle();
    const auto sizes = sizesOf(r.split());
    EXPECT_GE(sizes[0], 180);
    EXPECT_GE(sizes[1], 400);
    EXPECT_GE(sizes[2], 285);
    EXPECT_EQ(sizes[0] + sizes[1] + sizes[2] + 2, 1024);
    EXPECT_LE(r.split().widget(2)->geometry().right(), 1023);
    EXPECT_TRUE(r.layout.sidebar()->isVisible());
    EXPECT_TRUE(r.sidebarReports.empty());
    // Hiding the inspector and showing it again keeps the sidebar: both fit.
    r.layout.setInspectorVisible(false);
    settle();
    r.layout.setInspectorVisible(true);
    settle();
    EXPECT_GT(sizesOf(r.split())[0], 0);
    EXPECT_GE(sizesOf(r.split())[2], 285);
    EXPECT_TRUE(r.sidebarReports.empty());
}

// The columns and their dividers cover the split from edge to edge: no band of nothing between them.
void expectTiled(QSplitter& split) {
    std::vector<std::pair<int, int>> spans;
    QString shown;
    // A collapsed column is parked outside the split; a divider reaches a little past its line.
    const QList<int> sizes = split.sizes();
    for (int i = 0; i < split.count(); ++i) {
        if (sizes.value(i) == 0) continue;
        QWidget* column = split.widget(i);
        spans.emplace_back(column->x(), column->x() + column->width());
        shown += QStringLiteral(" %1+%2").arg(column->x()).arg(column->width());
    }
    std::sort(spans.begin(), spans.end());
    int x = 0;
    for (const auto& [left, right] : spans) {
        EXPECT_LE(left, x + split.handleWidth()) << "a gap at " << x << " in" << shown.toStdString();
        x = std::max(x, right);
    }
    // Up to the right edge, or to the divider of a collapsed last column.
    EXPECT_LE(x, split.width()) << shown.toStdString();
    EXPECT_GE(x + split.handleWidth(), split.width()) << shown.toStdString();
}

TEST(WorkspaceColumnsLayout, ATextSizeChangedWhileAColumnIsHiddenLeavesNoEmptyBand) {
    // Hidden at one text size, the text size changed, then shown again: the columns still fill the
    // window at every step, and the shown column comes back within its limits at the new size.
    struct Case {
        double from, to;
        bool sidebar;
    };
    for (const Case c : {Case{2, 1, true}, Case{2, 1, false}, Case{1, 2, true}, Case{1, 2, false}}) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << (c.sidebar ? " sidebar" : " inspector"));
        Rig r(c.from, 2400);
        const auto hide = [&](bool visible) {
            if (c.sidebar) r.layout.setSidebarVisible(visible);
            else r.layout.setInspectorVisible(visible);
            settle();
        };
        hide(false);
        expectTiled(r.split());
        setWorkspaceTextScale(&r.layout, c.to);
        settle();
        expectTiled(r.split());
        hide(true);
        expectTiled(r.split());
        const WorkspaceColumnLimits limits = workspaceColumnLimits(c.to);
        const int shown = sizesOf(r.split())[c.sidebar ? 0 : 2];
        EXPECT_GE(shown, std::ceil(c.sidebar ? limits.sidebarMinimum : limits.inspectorMinimum));
        EXPECT_LE(shown, std::floor(c.sidebar ? limits.sidebarMaximum : limits.inspectorMaximum));
    }
}

TEST(WorkspaceColumnsLayout, AReportPendingWhenTheLayoutGoesReachesNobody) {
    int reports = 0;
    {
        auto r = std::make_unique<Rig>();
        QObject::connect(&r->layout, &WorkspaceColumnsLayout::inspectorVisibilityChanged, [&](bool) { ++reports; });
        QSplitterHandle* handle = r->split().handle(2);
        const QPoint start(handle->width() / 2, handle->height() / 2);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(handle, start + QPoint(400, 0));
        ASSERT_TRUE(r->layout.splitController()->inspectorCollapsed());
    }
    settle();
    EXPECT_EQ(reports, 0);
}

// MARK: - Split persistence

// The store, clock and context outlive the split (whose child the persistence is).
struct PersistenceWorld {
    CountingStore store;
    boost::asio::io_context io;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

struct PersistenceRig : PersistenceWorld, Rig {
    explicit PersistenceRig(double scale = 1, int width = 1440, bool bindNow = true)
        : Rig(scale, width),
          persistence(new SplitPersistence(&split(), store, SplitPersistence::Options{clock, io.get_executor()})) {
        if (bindNow) bind(scale);
    }

    ~PersistenceRig() {
        // Its save task ends (cancelled) on the context before the context goes.
        delete persistence;
        io.restart();
        io.poll();
    }

    void bind(double scale, std::string name = kName) {
        persistence->bind(std::move(name), WorkspaceSplitRole::columns, true, scale);
        run();
    }

    void run() {
        for (int i = 0; i < 3; ++i) {
            settle();
            io.restart();
            io.poll();
        }
    }

    void advance(std::chrono::nanoseconds duration) {
        run();
        clock->advance(duration, [this] {
            io.restart();
            io.poll();
        });
        run();
    }

    std::optional<std::string> stored() const { return store.string(kSizesKey); }
    std::optional<std::vector<double>> storedSizes() const { return storedSplitSizes(store, kName, 1); }
    // The split's sizes as they are stored: at text scale 1.
    std::vector<double> currentSizes(double scale = 1) {
        std::vector<double> sizes;
        for (const int size : sizesOf(split())) sizes.push_back(size / scale);
        return sizes;
    }

    SplitPersistence* persistence;
};

TEST(SplitPersistence, NothingStoredGivesThePreferredSizesFittedToTheSplit) {
    PersistenceRig r;  // 1440 wide, 1-point dividers: 1438 available
    EXPECT_EQ(sizesOf(r.split()), (std::vector<int>{210, 918, 310}));
    // The dividers (1 point thick) at 210 and 1129: the columns after them start one point later.
    EXPECT_EQ(r.split().widget(1)->x(), 211);
    EXPECT_EQ(r.split().widget(2)->x(), 1130);
    EXPECT_TRUE(r.persistence->restored());
}

TEST(SplitPersistence, StoredSizesAreRestoredAtTheirTextScale) {
    struct Case {
        double scale;
        int width;
        std::vector<int> sizes;
    };
    // 200, 900, 300 at scale 1; at 1.25 they become 250, 1125, 375 before fitting into 1798.
    for (const Case& c : {Case{1, 1440, {200, 938, 300}}, Case{1.25, 1800, {250, 1173, 375}}}) {
        SCOPED_TRACE(c.scale);
        PersistenceRig r(c.scale, c.width, false);
        r.store.inner().setString(kSizesKey, "[200,900,300]");
        r.bind(c.scale);
        EXPECT_EQ(sizesOf(r.split()), c.sizes);
    }
}

TEST(SplitPersistence, UnusableStoredSizesGiveThePreferredOnes) {
    for (const char* stored : {"[200,900]", "[200,0,300]", "[200,\"x\",300]", "not json", "{\"a\":1}"}) {
        SCOPED_TRACE(stored);
        PersistenceRig r(1, 1440, false);
        r.store.inner().setString(kSizesKey, stored);
        r.bind(1);
        EXPECT_EQ(sizesOf(r.split()), (std::vector<int>{210, 918, 310}));
    }
}

TEST(SplitPersistence, ADragIsStoredOnceAfterTheQuietPeriod) {
    PersistenceRig r;
    const int writesBefore = r.store.totalWrites;
    drag(r.split(), 1, 40, 4);  // the sidebar about 40 wider, in four moves
    r.advance(170ms);
    EXPECT_FALSE(r.stored().has_value());
    drag(r.split(), 1, -10, 2);  // still dragging: the delay starts again
    r.advance(170ms);
    EXPECT_FALSE(r.stored().has_value());
    r.advance(10ms);
    ASSERT_TRUE(r.stored().has_value());
    EXPECT_EQ(r.currentSizes(), (std::vector<double>{240, 888, 310}));
    EXPECT_EQ(r.storedSizes(), (std::vector<double>{240, 888, 310}));
    EXPECT_EQ(r.store.totalWrites, writesBefore + 1);

    // The same sizes again write nothing.
    drag(r.split(), 1, 10, 1);
    drag(r.split(), 1, -10, 1);
    r.advance(1s);
    EXPECT_EQ(r.store.totalWrites, writesBefore + 1);
}

TEST(SplitPersistence, SizesAreStoredAtTextScaleOne) {
    PersistenceRig r(1.25, 1800);
    drag(r.split(), 1, 320 - sizesOf(r.split())[0]);
    ASSERT_EQ(sizesOf(r.split())[0], 320);
    r.advance(1s);
    ASSERT_TRUE(r.stored().has_value());
    EXPECT_EQ(r.storedSizes().value_or(std::vector<double>{}).at(0), 256) << *r.stored();
}

TEST(SplitPersistence, WhileAColumnIsCollapsedNothingIsStoredOrRestored) {
    PersistenceRig r;
    r.layout.setInspectorVisible(false);
    r.run();
    drag(r.split(), 1, 30);
    r.advance(1s);
    EXPECT_FALSE(r.stored().has_value());

    // A new binding (another layout revision) waits until the inspector shows again.
    r.bind(1, "workspace.mainnet.layout.v1.1.columns");
    EXPECT_FALSE(r.persistence->restored());
    r.layout.setInspectorVisible(true);
    r.run();
    EXPECT_TRUE(r.persistence->restored());
    EXPECT_EQ(sizesOf(r.split()), (std::vector<int>{210, 918, 310}));
}

TEST(SplitPersistence, ANewBindingStoresWhatIsPendingAndStartsOver) {
    PersistenceRig r;
    drag(r.split(), 1, 20);
    r.run();
    ASSERT_TRUE(r.persistence->pending().has_value());
    r.bind(1, "workspace.mainnet.layout.v1.1.columns");  // the layout was reset
    ASSERT_TRUE(r.stored().has_value());
    EXPECT_EQ(r.storedSizes(), (std::vector<double>{230, 898, 310}));
    // Nothing is stored under the new name: the preferred sizes come back.
    EXPECT_EQ(sizesOf(r.split()), (std::vector<int>{210, 918, 310}));
    r.advance(1s);
    EXPECT_FALSE(r.store.string("workspace.mainnet.layout.v1.1.columns.sizes").has_value());
}

TEST(SplitPersistence, TheTextScaleIsClamped) {
    PersistenceRig r(1, 1440, false);
    for (const auto& [given, used] : std::vector<std::pair<double, double>>{
             {2.5, 2}, {0.5, 1}, {std::numeric_limits<double>::infinity(), 1}, {std::nan(""), 1}, {1.5, 1.5}}) {
        r.persistence->bind(kName, WorkspaceSplitRole::columns, false, given);
        EXPECT_EQ(r.persistence->textScale(), used) << given;
    }
}

TEST(SplitPersistence, ADisabledBindingTouchesNothing) {
    PersistenceRig r(1, 1440, false);
    const auto before = sizesOf(r.split());
    r.persistence->bind(kName, WorkspaceSplitRole::columns, false, 1);
    r.run();
    drag(r.split(), 1, 20);
    r.advance(1s);
    EXPECT_FALSE(r.persistence->restored());
    EXPECT_FALSE(r.stored().has_value());
    EXPECT_NE(sizesOf(r.split()), before);
}

// MARK: - Screenshots

TEST(WorkspaceColumnsLayout, ScreenshotsAtTwoTextSizes) {
    const QByteArray root = qgetenv("VT_SCREENSHOTS_DIR");
    if (root.isEmpty()) GTEST_SKIP() << "no screenshot folder named";
    const QString folder = QString::fromLocal8Bit(root) + QStringLiteral("/shell");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const double scale : {1.0, 2.0}) {
        PersistenceRig r(scale, static_cast<int>(1440 * scale));
        const QString suffix = QStringLiteral("-") + QString::number(qRound(scale * 100));
        ASSERT_TRUE(test::saveChecked(r.layout, folder + QStringLiteral("/WorkspaceColumnsLayout") + suffix +
                                         QStringLiteral(".png")));
    }
}

} // namespace
} // namespace veltrane

// The menu-bar item in the desktop's tray, over a tray that the test stands in for (offscreen there is
// none): off by default, made and removed with the setting, its popover closed by any new
// configuration, and what the popover shows before a market is chosen.

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/application/ApplicationSettings.h"
#include "VeltraneApp/application/ExecutionWindow.h"
#include "VeltraneApp/application/WorkspaceApplicationDelegate.h"
#include "VeltraneApp/application/WorkspaceMenuBarController.h"
#include "VeltraneApp/platform/TrayBackend.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/app/LayoutCheck.h"

namespace veltrane {
namespace {

using test::settleEvents;

struct StandInTray final : TrayBackend {
    struct Item final : TrayItem {
        explicit Item(int& alive) : alive(alive) { ++alive; }
        ~Item() override { --alive; }
        QRect geometry() const override { return QRect(40, 0, 24, 24); }
        int& alive;
    };
    bool available() const override { return true; }
    std::unique_ptr<TrayItem> makeItem(const QIcon& icon, const QString& name) override {
        EXPECT_FALSE(icon.isNull());
        EXPECT_EQ(name.toStdString(), "VeltraneX");
        auto made = std::make_unique<Item>(alive);
        last = made.get();
        return made;
    }
    void click(QPoint at = QPoint()) { last->onActivated(at); }
    int alive = 0;
    Item* last = nullptr;
};

struct MenuBarTest : ::testing::Test {
    MenuBarTest() {
        fixture.tray = tray;
        app = fixture.make();
        app->openWindow(WindowID::workspace);
        settleEvents();
    }
    WorkspaceMenuBarController& controller() { return app->delegate().menuBar(); }
    void open() {
        tray->click();
        settleEvents();
    }

    test::ApplicationFixture fixture;
    std::shared_ptr<StandInTray> tray = std::make_shared<StandInTray>();
    std::unique_ptr<VeltraneApp> app;
};

TEST_F(MenuBarTest, OffByDefaultAndMadeAndRemovedWithTheSetting) {
    EXPECT_FALSE(controller().hasItem());
    EXPECT_EQ(tray->alive, 0);
    app->settings().setMenuBarVisible(true);
    EXPECT_TRUE(controller().hasItem());
    EXPECT_EQ(tray->alive, 1);
    open();
    ASSERT_NE(controller().popover(), nullptr);
    EXPECT_TRUE(controller().popover()->isVisible());
    // Turned off while open: the popover closes and the item goes at once.
    app->settings().setMenuBarVisible(false);
    EXPECT_EQ(controller().popover(), nullptr);
    EXPECT_FALSE(controller().hasItem());
    EXPECT_EQ(tray->alive, 0);
}

TEST_F(MenuBarTest, ATextSizeOrAppearanceChangeClosesThePopover) {
    app->settings().setMenuBarVisible(true);
    open();
    ASSERT_NE(controller().popover(), nullptr);
    app->settings().setTextSizeRaw("200");
    EXPECT_EQ(controller().popover(), nullptr);
    EXPECT_TRUE(controller().hasItem());
    open();
    ASSERT_NE(controller().content(), nullptr);
    EXPECT_EQ(controller().content()->width(), 560);
    app->settings().setAppearance("dark");
    EXPECT_EQ(controller().popover(), nullptr);
    // A click on the item toggles the popover.
    open();
    EXPECT_NE(controller().popover(), nullptr);
    open();
    EXPECT_EQ(controller().popover(), nullptr);
}

// A click the tray reports with its place opens the popover there, not at the item's rectangle nor at
// the pointer.
TEST_F(MenuBarTest, ThePopoverOpensWhereTheTrayReportsTheClick) {
    app->settings().setMenuBarVisible(true);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint reported(area.left() + area.width() / 3, area.top() + 30);
    tray->click(reported);
    settleEvents();
    QWidget* popover = controller().popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(popover->pos(), reported);
    // Near the screen's right and bottom edges it stays whole inside the screen's available area.
    tray->click();
    settleEvents();
    ASSERT_EQ(controller().popover(), nullptr);
    tray->click(area.bottomRight() - QPoint(2, 2));
    settleEvents();
    ASSERT_NE(controller().popover(), nullptr);
    EXPECT_TRUE(area.contains(controller().popover()->frameGeometry()))
        << controller().popover()->frameGeometry().x() << "," << controller().popover()->frameGeometry().y();
}

// Where the popover opens: at the place the tray reports, kept inside the available area of the screen
// it is on (or the nearest, for a place on a panel the area leaves out), upwards near the bottom;
// without a reported place at the item, then at the pointer, then centred on the primary screen.
TEST(MenuBarPopoverPosition, AtTheReportedPlaceInsideTheScreenElseTheItemThePointerOrTheCentre) {
    const std::vector<QRect> areas{QRect(0, 32, 1920, 1048), QRect(1920, 0, 1280, 1024)};
    const QSize size(280, 200);
    struct Case {
        const char* what;
        QPoint reported;
        QRect item;
        std::optional<QPoint> cursor;
        QPoint expected;
    };
    const Case cases[] = {
        {"reported below a top panel", {1500, 40}, {}, QPoint(10, 500), {1500, 40}},
        {"reported on the top panel, outside the area", {1500, 12}, {}, std::nullopt, {1500, 32}},
        {"reported near the right edge", {1900, 40}, {}, std::nullopt, {1640, 40}},
        {"reported on a bottom panel: upwards", {800, 1070}, {}, std::nullopt, {800, 870}},
        {"reported on the second screen", {3100, 10}, {}, std::nullopt, {2920, 10}},
        {"not reported: below the item", {0, 0}, QRect(600, 0, 24, 24), QPoint(5, 500), {600, 32}},
        {"not reported, no item: the pointer", {0, 0}, {}, QPoint(300, 500), {300, 500}},
        {"not reported, the pointer off every screen: the centre", {0, 0}, {}, QPoint(-50, -50), {820, 456}},
        {"nothing known: the centre", {0, 0}, {}, std::nullopt, {820, 456}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPoint at = WorkspaceMenuBarController::popoverPosition(c.reported, c.item, c.cursor, size, areas);
        EXPECT_EQ(at, c.expected) << at.x() << "," << at.y();
    }
}

TEST_F(MenuBarTest, ThePopoverSchemeFollowsTheStoredAppearance) {
    app->settings().setMenuBarVisible(true);
    struct Case {
        const char* appearance;
        ColorScheme scheme;
    };
    // "system" follows the desktop, which the test's application reads as light.
    for (const Case& c : {Case{"light", ColorScheme::light}, Case{"system", ColorScheme::light},
                          Case{"dark", ColorScheme::dark}, Case{"sepia", ColorScheme::dark}}) {
        SCOPED_TRACE(c.appearance);
        app->settings().setAppearance(c.appearance);
        open();
        ASSERT_NE(controller().content(), nullptr);
        EXPECT_EQ(controller().content()->colorScheme(), c.scheme);
        open();
    }
    EXPECT_FALSE(preferredColorScheme("system").has_value());
}

TEST_F(MenuBarTest, BeforeAMarketThePopoverShowsTheProductAndNoPrice) {
    app->settings().setMenuBarVisible(true);
    open();
    MenuBarWorkspace* content = controller().content();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->title().toStdString(), "VeltraneX");
    EXPECT_FALSE(content->showsIcon());
    EXPECT_EQ(content->price().toStdString(), "\u2014");
    EXPECT_EQ(content->accountLine().toStdString(), "0 positions \u00b7 0 open orders");
    EXPECT_EQ(content->streamState().toStdString(), "Offline");
}

TEST_F(MenuBarTest, QuickExecutionClosesThePopoverAndOpensTheWindow) {
    app->settings().setMenuBarVisible(true);
    open();
    ASSERT_NE(controller().content(), nullptr);
    auto* button = controller().content()->findChild<QAbstractButton*>(QStringLiteral("open.execution"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    settleEvents();
    EXPECT_EQ(controller().popover(), nullptr);
    ASSERT_NE(app->executionWindow(), nullptr);
    EXPECT_TRUE(app->executionWindow()->isVisible());
}

// The desktop's panel may be light or dark: the item's icon shows strongly contrasting pixels on both.
TEST(MenuBarItem, TheIconReadsOnLightAndDarkPanels) {
    const QIcon icon = WorkspaceMenuBarController::itemIcon();
    for (const int side : {16, 22, 32}) {
        for (const QColor panel : {QColor(0x1e, 0x1e, 0x1e), QColor(0x2d, 0x2d, 0x3a), QColor(0xf6, 0xf6, 0xf6), QColor(Qt::white)}) {
            QImage drawn(side, side, QImage::Format_ARGB32);
            drawn.fill(panel);
            QPainter painter(&drawn);
            painter.drawPixmap(0, 0, icon.pixmap(side, side));
            painter.end();
            int strong = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const double a = test::layout_check::luminance(drawn.pixelColor(x, y));
                    const double b = test::layout_check::luminance(panel);
                    if ((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) >= 3) ++strong;
                }
            }
            EXPECT_GE(strong, side * side / 20) << side << " px on " << panel.name().toStdString();
        }
    }
}

TEST(MenuBarItem, WithoutATrayThereIsNoItemAndNoFailure) {
    test::ApplicationFixture fixture;
    auto app = fixture.make();
    app->openWindow(WindowID::workspace);
    app->settings().setMenuBarVisible(true);
    WorkspaceMenuBarController& controller = app->delegate().menuBar();
    EXPECT_FALSE(controller.hasItem());
    controller.togglePopover();
    EXPECT_EQ(controller.popover(), nullptr);
}

} // namespace
} // namespace veltrane

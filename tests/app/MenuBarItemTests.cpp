// The menu-bar item in the desktop's tray, over a tray that the test stands in for (offscreen there is
// none): off by default, made and removed with the setting, its popover closed by any new
// configuration, and what the popover shows before a market is chosen.

#include <algorithm>
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "ApplicationFixture.h"
#include "LayoutCheck.h"
#include "application/ApplicationSettings.h"
#include "application/ExecutionWindow.h"
#include "application/WorkspaceApplicationDelegate.h"
#include "application/WorkspaceMenuBarController.h"
#include "platform/TrayBackend.h"

namespace veltrane {
namespace {

using test::settleEvents;

// Stands in for the desktop's tray: makeItem hands the controller an item, and click() plays a
// user's click by calling the handler set on the newest one. The tray keeps no ownership. `last`
// is a plain pointer that is not cleared when the item dies, so click() may be called only while
// `alive` is above zero.
struct StandInTray final : TrayBackend {
    struct Item final : TrayItem {
        // Counts itself in the tray's own counter, held by reference, so a test sees at once
        // whether the controller created or dropped its item. The tray must outlive the item.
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
    void click() { last->onActivated(); }
    int alive = 0;
    Item* last = nullptr;
};

struct MenuBarTest : ::testing::Test {
    MenuBarTest() {
        // Set before make(), so the application is built with this tray already in place.
        fixture.tray = tray;
        app = fixture.make();
        app->openWindow(WindowID::workspace);
        settleEvents();
    }
    WorkspaceMenuBarController& controller() { return app->delegate().menuBar(); }
    // A click toggles, so calling this with the popover already open closes it.
    void open() {
        tray->click();
        settleEvents();
    }

    test::ApplicationFixture fixture;
    std::shared_ptr<StandInTray> tray = std::make_shared<StandInTray>();
    // Declared last and so destroyed first: an item the application still holds can then count
    // itself out of a tray that is still alive.
    std::unique_ptr<VeltraneApp> app;
};

TEST_F(MenuBarTest, OffByDefaultAndMadeAndRemovedWithTheSetting) {
    EXPECT_FALSE(controller().hasItem());
    EXPECT_EQ(tray->alive, 0);
    // No events are settled between the change and the checks, so the item has to appear within
    // the setter call itself.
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
    // Only the popover goes; the item stays and can be clicked again.
    EXPECT_TRUE(controller().hasItem());
    open();
    ASSERT_NE(controller().content(), nullptr);
    // Measured on a popover opened after the change, so it is laid out at text size "200".
    EXPECT_EQ(controller().content()->width(), 560);
    app->settings().setAppearance("dark");
    EXPECT_EQ(controller().popover(), nullptr);
    // A click on the item toggles the popover.
    open();
    EXPECT_NE(controller().popover(), nullptr);
    open();
    EXPECT_EQ(controller().popover(), nullptr);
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
        // Closes the popover again, so that the next case starts without one and its click opens
        // rather than closes.
        open();
    }
    // "system" yields no scheme of its own, so the light result above came from the desktop.
    EXPECT_FALSE(preferredColorScheme("system").has_value());
}

TEST_F(MenuBarTest, BeforeAMarketThePopoverShowsTheProductAndNoPrice) {
    app->settings().setMenuBarVisible(true);
    open();
    MenuBarWorkspace* content = controller().content();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->title().toStdString(), "VeltraneX");
    EXPECT_FALSE(content->showsIcon());
    // An em dash takes the place of the price while there is none.
    EXPECT_EQ(content->price().toStdString(), "\u2014");
    EXPECT_EQ(content->accountLine().toStdString(), "0 positions \u00b7 0 open orders");
    EXPECT_EQ(content->streamState().toStdString(), "Offline");
}

TEST_F(MenuBarTest, QuickExecutionClosesThePopoverAndOpensTheWindow) {
    app->settings().setMenuBarVisible(true);
    open();
    ASSERT_NE(controller().content(), nullptr);
    // Found by its Qt object name, so renaming the button breaks this lookup.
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
            // The panel colour goes in first: where the icon is transparent the pixel keeps it,
            // has a contrast ratio of 1 and is not counted.
            drawn.fill(panel);
            QPainter painter(&drawn);
            painter.drawPixmap(0, 0, icon.pixmap(side, side));
            // Painting has to end before the pixels are read back.
            painter.end();
            int strong = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    const double a = test::layout_check::luminance(drawn.pixelColor(x, y));
                    const double b = test::layout_check::luminance(panel);
                    // Lighter over darker, so the ratio works for either kind of panel. On a panel
                    // of luminance 1, a pixel counts from 0.30 down: 1.05 / 0.35 = 3.
                    if ((std::max(a, b) + 0.05) / (std::min(a, b) + 0.05) >= 3) ++strong;
                }
            }
            // At least a twentieth of the area, in integer division: 12 of 256 pixels at side 16,
            // 24 of 484 at 22, 51 of 1024 at 32.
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
    // Called directly, since without an item there is nothing to click; it must return without
    // making a popover.
    controller.togglePopover();
    EXPECT_EQ(controller.popover(), nullptr);
}

} // namespace
} // namespace veltrane

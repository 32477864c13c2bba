// The Settings window as a keyboard user and a screen reader use it, through the whole application
// offscreen: every way of choosing an appearance applies it like a click and keeps it for the next
// start, the choices are one group of radio buttons, the text-size picker shows the size in use
// however it was set, the pane's controls grow with the text, and Escape or Ctrl+W close the
// secondary windows.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/app/ApplicationFixture.h"
#include "VeltraneApp/application/SceneWindow.h"
#include "VeltraneApp/design/KeyboardFocusMark.h"
#include "VeltraneApp/application/SettingsWindow.h"
#include "VeltraneApp/application/WorkspaceWindow.h"
#include "VeltraneApp/window/WorkspaceView.h"
#include "VeltraneApp/settings/GeneralSettingsView.h"
#include "VeltraneApp/settings/SettingsWindowContent.h"

namespace veltrane {
namespace {

using test::ApplicationFixture;
using test::settleEvents;

GeneralSettingsView* generalPane(SceneWindow* window) {
    auto* settings = qobject_cast<SettingsWindow*>(window);
    return settings != nullptr && settings->content() != nullptr ? settings->content()->general() : nullptr;
}

QAbstractButton* segment(GeneralSettingsView* pane, const char* value) {
    for (QAbstractButton* button : pane->appearancePicker()->buttons()) {
        if (button->property("appearance").toString() == QLatin1String(value)) return button;
    }
    return nullptr;
}

// A font's size in whichever unit it was given.
double sizeOf(const QFont& font) { return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF(); }

SceneWindow* openActive(VeltraneApp& app, WindowID id) {
    SceneWindow* window = app.openWindow(id);
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    settleEvents();
    return window;
}

// The first action a screen reader offers on a control ("Toggle" for a radio button, "Press" for a
// push button), done through the accessibility interface as the bridge does it.
bool doFirstAccessibleAction(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (accessible == nullptr || accessible->actionInterface() == nullptr) return false;
    const QStringList names = accessible->actionInterface()->actionNames();
    if (names.isEmpty()) return false;
    accessible->actionInterface()->doAction(names.front());
    return true;
}

TEST(SettingsAccess, DarkChosenAnyWayAppliesToEveryWindowAndSurvivesARestart) {
    struct Way {
        const char* name;
        std::function<void(GeneralSettingsView*)> choose;
    };
    const std::vector<Way> ways = {
        {"click", [](GeneralSettingsView* pane) { QTest::mouseClick(segment(pane, "dark"), Qt::LeftButton); }},
        {"space",
         [](GeneralSettingsView* pane) {
             segment(pane, "dark")->setFocus();
             QTest::keyClick(segment(pane, "dark"), Qt::Key_Space);
         }},
        {"return",
         [](GeneralSettingsView* pane) {
             segment(pane, "dark")->setFocus();
             QTest::keyClick(segment(pane, "dark"), Qt::Key_Return);
         }},
        {"arrow from Light",
         [](GeneralSettingsView* pane) {
             QAbstractButton* light = segment(pane, "light");
             light->setFocus();
             QTest::keyClick(light, Qt::Key_Left);
         }},
        {"accessible action",
         [](GeneralSettingsView* pane) { EXPECT_TRUE(doFirstAccessibleAction(segment(pane, "dark"))); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        ApplicationFixture fixture;
        fixture.preferences->setString("appearance", "light");
        {
            auto app = fixture.make();
            SceneWindow* workspace = app->openWindow(WindowID::workspace);
            SceneWindow* settings = openActive(*app, WindowID::settings);
            GeneralSettingsView* pane = generalPane(settings);
            ASSERT_NE(pane, nullptr);
            ASSERT_TRUE(segment(pane, "light")->isChecked());
            way.choose(pane);
            settleEvents();
            EXPECT_EQ(fixture.preferences->string("appearance"), "dark");
            EXPECT_EQ(app->colorScheme(), ColorScheme::dark);
            EXPECT_EQ(workspace->colorScheme(), ColorScheme::dark);
            EXPECT_EQ(settings->colorScheme(), ColorScheme::dark);
            // The rebuilt pane shows the choice.
            GeneralSettingsView* rebuilt = generalPane(app->window(WindowID::settings));
            ASSERT_NE(rebuilt, nullptr);
            EXPECT_TRUE(segment(rebuilt, "dark")->isChecked());
            EXPECT_FALSE(segment(rebuilt, "light")->isChecked());
        }
        settleEvents();
        auto restarted = fixture.make();
        EXPECT_EQ(restarted->colorScheme(), ColorScheme::dark);
    }
}

// The arrows move the choice, not only the focus: each press chooses, applies and stores the
// neighbouring appearance at once (Dark, Light, System in a row), the focus following it into the pane
// the new scheme rebuilds; at either end the choice stays. The group is entered by Tab at the choice.
TEST(SettingsAccess, TheArrowKeysMoveTheAppearanceChoiceAndTheFocusFollows) {
    struct Step {
        Qt::Key key;
        const char* chosen;
    };
    const Step steps[] = {
        {Qt::Key_Right, "system"}, {Qt::Key_Right, "system"}, {Qt::Key_Left, "light"}, {Qt::Key_Up, "dark"},
        {Qt::Key_Left, "dark"},    {Qt::Key_Down, "light"},   {Qt::Key_Down, "system"}, {Qt::Key_Up, "light"},
    };
    ApplicationFixture fixture;
    fixture.preferences->setString("appearance", "light");
    auto app = fixture.make();
    app->openWindow(WindowID::workspace);
    SceneWindow* settings = openActive(*app, WindowID::settings);
    GeneralSettingsView* pane = generalPane(settings);
    ASSERT_NE(pane, nullptr);
    // Back from the next control, the keyboard lands on the chosen segment, the group's one Tab stop.
    pane->textSizePicker()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pane->textSizePicker(), Qt::Key_Tab, Qt::ShiftModifier);
    settleEvents();
    ASSERT_EQ(QApplication::focusWidget(), segment(pane, "light"));
    std::string_view previous = "light";
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.chosen) + " after key " + std::to_string(step.key));
        QTest::keyClick(QApplication::focusWidget(), step.key);
        settleEvents();
        EXPECT_EQ(fixture.preferences->string("appearance"), step.chosen);
        pane = generalPane(app->window(WindowID::settings));
        ASSERT_NE(pane, nullptr);
        QAbstractButton* chosen = segment(pane, step.chosen);
        EXPECT_TRUE(chosen->isChecked());
        // The window's focus is on the choice (the offscreen platform may drop the activation while
        // the content is rebuilt; the window takes it back as it was).
        ASSERT_EQ(settings->focusWidget(), chosen);
        const bool kept = settings->isActiveWindow();
        if (!kept) {
            settings->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
            settleEvents();
        }
        ASSERT_EQ(QApplication::focusWidget(), chosen);
        // The keyboard's ring moved to it (an activation's focus carries none).
        if (kept && step.chosen != previous) { EXPECT_NE(keyboardFocusMark(settings), nullptr); }
        previous = step.chosen;
        if (std::string_view(step.chosen) != "system") {
            EXPECT_EQ(app->colorScheme(), std::string_view(step.chosen) == "dark" ? ColorScheme::dark : ColorScheme::light);
        }
        for (QAbstractButton* button : pane->appearancePicker()->buttons()) {
            EXPECT_EQ((button->focusPolicy() & Qt::TabFocus) == Qt::TabFocus, button == chosen)
                << button->property("appearance").toString().toStdString();
        }
    }
}

TEST(SettingsAccess, TheAppearanceChoicesAreOneGroupOfNamedRadioButtons) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    GeneralSettingsView* pane = generalPane(openActive(*app, WindowID::settings));
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->appearancePicker()->exclusive());
    std::vector<std::string> names;
    int stops = 0;
    for (QAbstractButton* button : pane->appearancePicker()->buttons()) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::RadioButton);
        EXPECT_EQ(accessible->state().checkable, 1);
        names.push_back(accessible->text(QAccessible::Name).toStdString());
        // One Tab stop for the group; the arrows move the choice.
        stops += (button->focusPolicy() & Qt::TabFocus) == Qt::TabFocus ? 1 : 0;
    }
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(names, (std::vector<std::string>{"Dark", "Light", "System"}));
    // The checked one reads as checked, the others not.
    QAccessibleInterface* system = QAccessible::queryAccessibleInterface(segment(pane, "system"));
    QAccessibleInterface* dark = QAccessible::queryAccessibleInterface(segment(pane, "dark"));
    EXPECT_EQ(system->state().checked, 1);
    EXPECT_EQ(dark->state().checked, 0);
}

TEST(SettingsAccess, TheTextSizePickerShowsTheSizeSetByTheCommandsAndThePaneGrowsWithIt) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* settings = openActive(*app, WindowID::settings);
    GeneralSettingsView* pane = generalPane(settings);
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->textSizePicker()->currentText(), QStringLiteral("100%"));
    const double segmentFont = sizeOf(segment(pane, "dark")->font());
    const double toggleFont = sizeOf(pane->menuBarToggle()->font());
    const int segmentHeight = segment(pane, "dark")->sizeHint().height();
    ASSERT_GT(segmentFont, 0);
    ASSERT_GT(toggleFont, 0);

    // Ctrl+Plus three times: 125 %, 150 %, 200 %.
    for (int step = 0; step < 3; ++step) {
        QTest::keyClick(settings, Qt::Key_Plus, Qt::ControlModifier);
        settleEvents();
    }
    ASSERT_EQ(fixture.preferences->string("workspaceTextSize"), "200");
    ASSERT_EQ(settings->textScale(), 2);
    pane = generalPane(app->window(WindowID::settings));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->textSizePicker()->currentText(), QStringLiteral("200%"));
    EXPECT_DOUBLE_EQ(sizeOf(segment(pane, "dark")->font()), 2 * segmentFont);
    EXPECT_DOUBLE_EQ(sizeOf(pane->menuBarToggle()->font()), 2 * toggleFont);
    EXPECT_GE(segment(pane, "dark")->sizeHint().height(), 1.8 * segmentHeight);

    // Back to 150 % from the other command.
    QTest::keyClick(settings, Qt::Key_Minus, Qt::ControlModifier);
    settleEvents();
    EXPECT_EQ(pane->textSizePicker()->currentText(), QStringLiteral("150%"));
}

TEST(SettingsAccess, EscapeAndCtrlWCloseTheSecondaryWindows) {
    struct Case {
        WindowID id;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {WindowID::settings, Qt::Key_Escape, Qt::NoModifier},
        {WindowID::settings, Qt::Key_W, Qt::ControlModifier},
        {WindowID::execution, Qt::Key_Escape, Qt::NoModifier},
        {WindowID::execution, Qt::Key_W, Qt::ControlModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.id) * 100 + c.key);
        ApplicationFixture fixture;
        auto app = fixture.make();
        SceneWindow* workspace = app->openWindow(WindowID::workspace);
        QPointer<SceneWindow> window = openActive(*app, c.id);
        QWidget* target = window->focusWidget() != nullptr ? window->focusWidget() : window.data();
        QTest::keyClick(target, c.key, c.modifiers);
        settleEvents();
        EXPECT_TRUE(window.isNull() || !window->isVisible());
        // The main window stays.
        EXPECT_TRUE(workspace->isVisible());
    }
}

// Tab goes region by region in reading order (toolbar, sidebar, header, chart, book, activity, ticket,
// status bar) and round again; Shift+Tab goes back the same way.
TEST(SettingsAccess, TabTakesTheWorkspaceRegionByRegionInReadingOrder) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    auto* window = qobject_cast<WorkspaceWindow*>(openActive(*app, WindowID::workspace));
    ASSERT_NE(window, nullptr);
    window->resize(1600, 1000);
    settleEvents();
    const std::vector<QWidget*> regions = window->view()->readingRegions();
    const auto regionOf = [&regions](QWidget* widget) {
        for (std::size_t i = 0; i < regions.size(); ++i) {
            if (regions[i] != nullptr && (regions[i] == widget || regions[i]->isAncestorOf(widget))) return int(i);
        }
        return -1;
    };
    const auto press = [&](bool forward) {
        QWidget* from = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window;
        QTest::keyClick(from, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        settleEvents();
        return QApplication::focusWidget();
    };
    // Into the regions first.
    for (int i = 0; i < 5 && regionOf(QApplication::focusWidget()) < 0; ++i) press(true);
    ASSERT_GE(regionOf(QApplication::focusWidget()), 0);
    std::vector<int> order;
    std::vector<QWidget*> forward;
    for (int i = 0; i < 120; ++i) {
        QWidget* focused = press(true);
        ASSERT_NE(focused, nullptr);
        order.push_back(regionOf(focused));
        forward.push_back(focused);
    }
    int wraps = 0;
    for (std::size_t i = 1; i < order.size(); ++i) {
        EXPECT_GE(order[i], 0);
        if (order[i] < order[i - 1]) ++wraps;
    }
    EXPECT_GE(wraps, 1);
    EXPECT_LE(wraps, 4) << "the order goes back and forth between regions";
    // Every region with a control is visited: the sidebar, the header, the ticket and the status bar.
    for (const int region : {1, 2, 6, 7}) {
        EXPECT_NE(std::find(order.begin(), order.end(), region), order.end()) << "region " << region;
    }
    // Shift+Tab retraces the last stops.
    for (std::size_t back = 2; back <= 6; ++back) {
        EXPECT_EQ(press(false), forward[forward.size() - back]);
    }
}

// The keyboard's place is marked in every window: Tab puts a ring round the focused control, above the
// rest of the window; a click that focuses a control takes it away. No Tab stop is a bare scroll area.
TEST(SettingsAccess, TabMarksTheFocusedControlAndScrollAreasAreNoStops) {
    ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* window = openActive(*app, WindowID::workspace);
    window->resize(1600, 1000);
    settleEvents();
    std::vector<QWidget*> stops;
    for (int i = 0; i < 60; ++i) {
        QWidget* from = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window;
        QTest::keyClick(from, Qt::Key_Tab);
        settleEvents();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        EXPECT_EQ(qobject_cast<QScrollArea*>(focused), nullptr) << "a scroll area is a Tab stop";
        QWidget* mark = keyboardFocusMark(window);
        ASSERT_NE(mark, nullptr) << focused->metaObject()->className();
        EXPECT_TRUE(mark->isVisible());
        const QRect control(focused->mapTo(window, QPoint(0, 0)), focused->size());
        EXPECT_TRUE(mark->geometry().contains(control.intersected(window->rect())))
            << focused->metaObject()->className();
        stops.push_back(focused);
    }
    for (QScrollArea* area : window->findChildren<QScrollArea*>()) {
        EXPECT_EQ(area->focusPolicy(), Qt::NoFocus) << area->objectName().toStdString();
    }
    // A click that focuses a control is no keyboard move.
    QWidget* clicked = stops.front() != QApplication::focusWidget() ? stops.front() : stops.back();
    QTest::mouseClick(clicked, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    settleEvents();
    if (QApplication::focusWidget() == clicked) { EXPECT_EQ(keyboardFocusMark(window), nullptr); }
}

} // namespace
} // namespace veltrane

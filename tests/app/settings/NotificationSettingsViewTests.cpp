// The notification and privacy panes as real widgets, driven with QTest: the permission block in
// each of the four states, the categories, the sound, the panel's headings and the crash-report
// switch; and their screenshots (light and dark, 100 % and 200 % text).

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/WorkspaceCheckBox.h"
#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneApp/settings/NotificationSettingsView.h"
#include "VeltraneApp/settings/PrivacySettingsView.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/shell/CrashReportingController.h"
#include "VeltraneApp/shell/SettingsLayout.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/EventLoopWait.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/ScriptedNotificationDelivery.h"

namespace veltrane {
namespace {

using test::runUntil;
using test::ScriptedDelivery;


// Wires a notification service to an in-memory store and a scripted delivery, puts real widgets on
// top of it, and checks what they show and what a click writes back. A permission takes one path:
// it is set on the delivery, the service reads it in a task on the main executor, and a flush of
// the frame changes follows before the widgets are looked at. Widgets built on a fixture refer to
// its service, so they are declared after it and go first. The privacy tests need only a store and
// a preferences object with a callback, and the pixel tests grab the widgets and compare
// lightness.
struct PaneFixture {
    // Members are built in the order they are declared. The service takes the store, the delivery
    // and the frame changes, so all three must stay above it.
    FrameChanges frames;
    std::shared_ptr<SettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<ScriptedDelivery> delivery = std::make_shared<ScriptedDelivery>();
    LocalNotificationService service{preferences, delivery, frames, [] {
                                         // The lambda is called on the spot: it sets the executor
                                         // and leaves the other options at their defaults.
                                         LocalNotificationService::Options options;
                                         options.main = MainExecutor::main();
                                         return options;
                                     }()};
    // The launch callback records commands here, so a click on the settings button starts no
    // program.
    std::vector<NotificationSettingsCommand> launched;

    // A test that stops at a failed ASSERT can leave an authorization answer held back. The
    // destructor's body runs before any member is destroyed, so the release and the pass of the
    // event loop let waiting work go on while the service still exists.
    ~PaneFixture() {
        if (delivery->held) delivery->release();
        QCoreApplication::processEvents();
    }

    NotificationViewOptions options(ColorScheme scheme = ColorScheme::light, double scale = 1) {
        NotificationViewOptions o;
        o.scheme = scheme;
        o.scale = scale;
        o.main = MainExecutor::main();
        // A fixed command keeps the settings button independent of the desktop the tests run on.
        o.settingsCommand = NotificationSettingsCommand{QStringLiteral("gnome-control-center"), {QStringLiteral("notifications")}};
        // The callback captures the fixture's address, so the fixture must outlive every view that
        // was given these options.
        o.launch = [this](const NotificationSettingsCommand& command) { launched.push_back(command); };
        return o;
    }
    // ASSERT_TRUE needs a function returning void; when it fails it leaves this helper and not the
    // test that called it.
    void setPermission(LocalNotificationPermission permission) {
        delivery->current = permission;
        auto task = TaskHandle::spawn(MainExecutor::main(), [this]() -> Task<void> { co_await service.refreshPermission(); });
        ASSERT_TRUE(runUntil([&] { return task.isFinished(); }));
        // The task has finished by now, but the widgets are only brought up to date with the
        // flush, so callers can check them straight after this call.
        frames.flush();
    }
};

TEST(SystemNotificationControls, WhatEachPermissionShows) {
    using P = LocalNotificationPermission;
    // Each row holds a permission and the user's own switch, then what is expected. Authorized
    // comes twice because the test button needs both: with the switch off the toggle is shown,
    // usable and unchecked while the test button is disabled, and with it on only the test
    // button's column changes.
    const struct {
        P permission;
        bool enabled;
        bool enableShown, toggleShown, toggleEnabled, settingsShown, testEnabled;
        const char* line;
    } cases[] = {
        {P::notDetermined, true, true, false, false, false, false, "Permission not requested"},
        {P::unavailable, true, false, true, false, false, false, "No desktop notification service is running"},
        {P::denied, true, false, true, false, true, false, "Disabled in system settings"},
        {P::authorized, false, false, true, true, true, false, "Allowed by the desktop"},
        {P::authorized, true, false, true, true, true, true, "Allowed by the desktop"},
    };
    for (const auto& c : cases) {
        // A new fixture for each row keeps the stored switch and the permission of one row out of
        // the next.
        PaneFixture f;
        SystemNotificationControls controls(f.service, NetworkEnvironment::mainnet, false, f.options());
        // isVisible() is true only when the window is shown as well, so without this call every
        // visibility check would read false.
        controls.show();
        // Set before the permission, so that the flush inside setPermission covers both changes.
        f.service.setEnabled(c.enabled);
        f.setPermission(c.permission);
        SCOPED_TRACE(std::string(rawValue(c.permission)) + (c.enabled ? " on" : " off"));
        EXPECT_EQ(controls.permissionLine()->text().toStdString(), c.line);
        EXPECT_EQ(controls.enableButton()->isVisible(), c.enableShown);
        EXPECT_TRUE(controls.enableButton()->isEnabled());
        EXPECT_EQ(controls.showToggle()->isVisible(), c.toggleShown);
        EXPECT_EQ(controls.showToggle()->isEnabled(), c.toggleEnabled);
        // The check mark follows the stored choice and not the permission: in the denied row the
        // toggle is disabled and still checked.
        EXPECT_EQ(controls.showToggle()->isChecked(), c.enabled);
        EXPECT_EQ(controls.settingsButton()->isVisible(), c.settingsShown);
        EXPECT_EQ(controls.testButton()->isEnabled(), c.testEnabled);
        EXPECT_EQ(controls.heading(), nullptr);
        EXPECT_FALSE(controls.detailLine()->isVisible());
    }
}

// The steps build on each other: the settings and test buttons are clicked only after the held
// answer has arrived and the permission is authorized.
TEST(SystemNotificationControls, TheEnableButtonWaitsForTheAnswerAndTheButtonsAct) {
    PaneFixture f;
    SystemNotificationControls controls(f.service, NetworkEnvironment::testnet, true, f.options());
    controls.show();
    f.setPermission(LocalNotificationPermission::notDetermined);
    // Holding the answer back stops the request halfway, so that the busy state between question
    // and answer can be checked.
    f.delivery->holdAuthorization = true;
    QTest::mouseClick(controls.enableButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return f.delivery->held.has_value(); }));
    f.frames.flush();
    EXPECT_TRUE(f.service.busy());
    EXPECT_FALSE(controls.enableButton()->isEnabled());
    // The new permission is in place before the release, so the service finds it when it carries
    // on.
    f.delivery->current = LocalNotificationPermission::authorized;
    f.delivery->release();
    ASSERT_TRUE(runUntil([&] { return !f.service.busy(); }));
    f.frames.flush();
    EXPECT_EQ(f.service.permission(), LocalNotificationPermission::authorized);
    EXPECT_FALSE(controls.enableButton()->isVisible());

    QTest::mouseClick(controls.settingsButton(), Qt::LeftButton);
    // An ASSERT, because the next line reads the first element.
    ASSERT_EQ(f.launched.size(), 1u);
    EXPECT_EQ(f.launched[0].arguments, QStringList{QStringLiteral("notifications")});

    QTest::mouseClick(controls.testButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return f.delivery->delivered.size() == 1; }));
    // The thread name carries the network given to the constructor, here testnet.
    EXPECT_EQ(f.delivery->delivered[0].thread, "testnet.market");
    f.frames.flush();
    EXPECT_TRUE(controls.detailLine()->isVisible());

    // The switch is on by this point, so one click turns it off, and the store holds the word
    // "false" as text.
    QTest::mouseClick(controls.showToggle(), Qt::LeftButton);
    EXPECT_FALSE(f.service.enabled());
    EXPECT_EQ(f.preferences->string(LocalNotificationService::enabledKey), "false");
}

TEST(SystemNotificationControls, WithoutTheDesktopsSettingsProgramTheButtonIsNotShown) {
    PaneFixture f;
    NotificationViewOptions options = f.options();
    options.settingsCommand.reset();
    SystemNotificationControls controls(f.service, NetworkEnvironment::mainnet, true, options);
    controls.show();
    // Authorized is a state in which the button is otherwise shown, so only the missing command
    // can be what hides it.
    f.setPermission(LocalNotificationPermission::authorized);
    EXPECT_FALSE(controls.settingsButton()->isVisible());
}

TEST(NotificationSettingsView, SoundAndTheSevenCategories) {
    PaneFixture f;
    NotificationSettingsView view(f.service, NetworkEnvironment::mainnet, f.options());
    view.show();
    const auto& toggles = view.categoryToggles();
    // An ASSERT, because the loop and the click on index 5 below read the toggles by position.
    ASSERT_EQ(toggles.size(), 7u);
    const char* titles[] = {"Trades", "Order updates", "Funding and transfers", "Position risk",
                            "Wallet and session", "Market alerts", "Other activity"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(toggles[i]->text().toStdString(), titles[i]);
        // The first five categories start on; "Market alerts" and "Other activity" start off.
        EXPECT_EQ(toggles[i]->isChecked(), i < 5) << titles[i];
    }
    EXPECT_EQ(view.categoriesRow()->title(), QStringLiteral("Notify About"));
    EXPECT_EQ(view.systemRow()->title(), QStringLiteral("System notifications"));
    EXPECT_EQ(view.controls()->heading(), nullptr);

    // Index 5 is "Market alerts". With it there are six categories on, and they are stored in
    // alphabetical order, not in the order of the toggles, so the exact text compared below also
    // pins that order.
    QTest::mouseClick(toggles[5], Qt::LeftButton);
    EXPECT_TRUE(f.service.categories().contains(LocalMessageCategory::market));
    EXPECT_EQ(f.preferences->string(LocalNotificationService::categoriesKey),
              R"(["funding","market","orders","risk","security","trades"])");
    QTest::mouseClick(view.soundToggle(), Qt::LeftButton);
    EXPECT_FALSE(f.service.sound());
    EXPECT_EQ(f.preferences->string(LocalNotificationService::soundKey), "false");
}

TEST(NotificationsPanel, ShowsItsOwnHeadingAndTheBlocksHeading) {
    PaneFixture f;
    // The panel is not shown, as only texts are read and these do not depend on visibility.
    NotificationsPanel panel(f.service, NetworkEnvironment::mainnet, f.options());
    EXPECT_EQ(panel.title()->text(), QStringLiteral("Notifications"));
    ASSERT_NE(panel.controls()->heading(), nullptr);
    EXPECT_EQ(panel.controls()->heading()->text(), QStringLiteral("System notifications"));
}

// A disabled check box looks disabled: it is not drawn like the same check box enabled.
TEST(PrivacySettingsView, ADisabledCheckBoxLooksDisabled) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        InMemorySettingsStore store;
        CrashReportingPreferences preferences(store, [](bool) {});
        PrivacySettingsView view(preferences, {scheme, ColorSchemeContrast::standard, 1});
        view.show();
        // Pending layout and paint events are dealt with before the first picture, so that the two
        // pictures differ by the enabled state alone.
        QCoreApplication::processEvents();
        QCheckBox* box = view.shareToggle();
        const QImage enabled = box->grab().toImage();
        box->setEnabled(false);
        const QImage disabled = box->grab().toImage();
        // The loop reads both pictures at the same coordinates, so it needs equal sizes.
        ASSERT_EQ(enabled.size(), disabled.size());
        int differing = 0;
        for (int y = 0; y < enabled.height(); ++y) {
            for (int x = 0; x < enabled.width(); ++x) differing += enabled.pixel(x, y) != disabled.pixel(x, y);
        }
        // At least one pixel in fifty must have changed: in a picture of 300 by 20 pixels, 6000 in
        // all, more than 120 have to differ.
        EXPECT_GT(differing, enabled.width() * enabled.height() / 50);
    }
}

// A disabled settings check box fades its title as well as its box: the title is drawn nearer the
// pane's colour than the same title enabled (the settings panes colour their check boxes' titles with a
// style sheet, which draws the title itself).
TEST(PrivacySettingsView, ADisabledSettingsCheckBoxFadesItsTitle) {
    // How far the title's strongest pixel stands from the pane's colour (lightness, 0 to 1).
    const auto titleStrength = [](QCheckBox* box, QWidget* view) {
        // The whole view is grabbed, not the box alone, so that the title is measured against the
        // pane really drawn behind it.
        const QImage image = view->grab().toImage();
        QStyleOptionButton option;
        option.initFrom(box);
        // The style gives the title's place within the box; mapTo moves it into the view's
        // coordinates, and the cut with the picture's rectangle keeps every pixel read in bounds.
        const QRect title =
            box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box).translated(box->mapTo(view, QPoint(0, 0))) &
            image.rect();
        // The top right pixel stands for the bare pane, so nothing else may be drawn in that
        // corner.
        const QColor pane = image.pixelColor(image.width() - 1, 0);
        double strongest = 0;
        for (int y = title.top(); y <= title.bottom(); ++y) {
            for (int x = title.left(); x <= title.right(); ++x) {
                // The maximum is taken because the soft edges of letters and the gaps between them
                // would pull an average down. The absolute difference serves both schemes: a pane
                // at 0.95 with text at 0.11 gives 0.84, and a pane at 0.10 with text at 0.90 gives
                // 0.80.
                strongest = std::max(strongest, static_cast<double>(std::abs(image.pixelColor(x, y).lightnessF() - pane.lightnessF())));
            }
        }
        return strongest;
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        InMemorySettingsStore store;
        CrashReportingPreferences preferences(store, [](bool) {});
        PrivacySettingsView privacy(preferences, {scheme, ColorSchemeContrast::standard, 1});
        PaneFixture f;
        NotificationSettingsView notifications(f.service, NetworkEnvironment::mainnet, f.options(scheme));
        for (QWidget* view : {static_cast<QWidget*>(&privacy), static_cast<QWidget*>(&notifications)}) view->show();
        QCoreApplication::processEvents();
        for (const auto& [box, view] : {std::pair<QCheckBox*, QWidget*>{privacy.shareToggle(), &privacy},
                                        std::pair<QCheckBox*, QWidget*>{notifications.soundToggle(), &notifications}}) {
            SCOPED_TRACE(box->text().toStdString());
            // Set by hand, so that the first reading does not depend on the state the view chose
            // for the box.
            box->setEnabled(true);
            const double enabled = titleStrength(box, view);
            box->setEnabled(false);
            const double disabled = titleStrength(box, view);
            // This floor keeps the comparison below meaningful: without it, a title faint in both
            // states could still pass.
            EXPECT_GT(enabled, 0.5) << "the enabled title stands out from the pane";
            // An enabled strength of 0.84, for example, requires the disabled title to stay below
            // 0.588.
            EXPECT_LT(disabled, enabled * 0.7) << "the disabled title is drawn like the enabled one";
        }
    }
}

// An unchecked box is seen on a dark window too: its edge stands out from the window around it (the
// toolkit's own edge is a shade of the window colour, all but vanished when that colour is dark).
TEST(WorkspaceCheckBox, AnUncheckedBoxShowsItsEdgeOnALightAndADarkWindow) {
    for (const auto& [window, text] : {std::pair{QColor(0xf4, 0xf3, 0xef), QColor(0x1b, 0x1c, 0x1e)},
                                       std::pair{QColor(0x18, 0x19, 0x1b), QColor(0xe8, 0xe8, 0xe6)}}) {
        SCOPED_TRACE(window.name().toStdString());
        WorkspaceCheckBox box(QStringLiteral("Reduce only"), 1);
        QPalette colors = box.palette();
        // All three background roles get the window's colour, so the inside of the box cannot set
        // it apart and the edge has to do so by itself.
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button}) colors.setColor(role, window);
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) colors.setColor(role, text);
        box.setPalette(colors);
        box.setAutoFillBackground(true);
        // The box is in no layout and is never shown, so it gets its size here before it is
        // grabbed.
        box.resize(box.sizeHint());
        const QImage image = box.grab().toImage();
        QStyleOptionButton option;
        option.initFrom(&box);
        const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
        double strongest = 0;
        // Only the top row of the indicator is read, and one pixel that stands out is enough.
        for (int x = indicator.left(); x <= indicator.right(); ++x) {
            const QColor edge = image.pixelColor(x, indicator.top());
            strongest = std::max(strongest, static_cast<double>(std::abs(edge.lightnessF() - window.lightnessF())));
        }
        // The light window has a lightness of about 0.95 and the dark one 0.10, so the edge must
        // be below about 0.70 on the first or above 0.35 on the second.
        EXPECT_GT(strongest, 0.25) << "the box's edge is lost in the window around it";
    }
}

TEST(PrivacySettingsView, OnWithNothingStoredAndEachSwitchStoredAtOnce) {
    InMemorySettingsStore store;
    std::vector<bool> told;
    CrashReportingPreferences preferences(store, [&](bool on) { told.push_back(on); });
    PrivacySettingsView view(preferences, {});
    view.show();
    EXPECT_TRUE(view.shareToggle()->isChecked());
    // Reports stay on the computer: the switch says so, like the text below it.
    EXPECT_EQ(view.shareToggle()->text(), QStringLiteral("Save crash reports on this computer"));
    EXPECT_EQ(view.crashReportsRow()->title(), QStringLiteral("Crash Reports"));
    EXPECT_EQ(view.explanation()->text().toStdString(),
              "Crash reports are saved on this computer to help diagnose stability problems. A report includes the "
              "app version, basic app state and where the crash happened; nothing is sent.");
    QTest::mouseClick(view.shareToggle(), Qt::LeftButton);
    // Read right after the click with no turn of the event loop, so the value must be written
    // while the click is being handled.
    EXPECT_EQ(store.string(CrashReportingPreferences::key), "false");
    QTest::mouseClick(view.shareToggle(), Qt::LeftButton);
    EXPECT_EQ(store.string(CrashReportingPreferences::key), "true");
    // The callback ran once for each click and not while the view was being built, or the list
    // would be longer.
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
}

// MARK: Screenshots

void saveSettings(QWidget& widget, const QString& name) {
    const QString folder = test::screenshotFolder(QStringLiteral("events"));
    if (folder.isEmpty()) return;
    // The content may have changed since the widget was shown; a fixed width set by the caller
    // stays, and the height follows the content.
    widget.adjustSize();
    QCoreApplication::processEvents();
    const QPixmap image = test::checkLayout(widget, name);
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(test::saveScreenshot(image.toImage(), folder + QLatin1Char('/') + name)) << name.toStdString();
}

TEST(NotificationScreenshots, PanesInBothSchemesAtTwoTextSizes) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            // The dark scheme at scale 2.0, for example, gives "-dark-200.png". Scheme, scale and
            // state together keep the file names apart.
            const QString suffix = QStringLiteral("-%1-%2.png")
                                       .arg(scheme == ColorScheme::light ? QStringLiteral("light") : QStringLiteral("dark"))
                                       .arg(scale == 1.0 ? 100 : 200);
            for (const LocalNotificationPermission permission :
                 {LocalNotificationPermission::authorized, LocalNotificationPermission::unavailable}) {
                const QString state = QString::fromLatin1(rawValue(permission).data());
                PaneFixture f;
                QWidget tab;
                // The width grows with the text, 640 at 100 % and 1280 at 200 %, so both sizes
                // have the same room in proportion.
                tab.setFixedWidth(static_cast<int>(640 * scale));
                auto* layout = new QVBoxLayout(&tab);
                layout->setContentsMargins(0, 0, 0, 0);
                auto* view = new NotificationSettingsView(f.service, NetworkEnvironment::mainnet, f.options(scheme, scale));
                // The layout makes the tab the view's parent, which deletes it. The tab is
                // declared after the fixture, so the view is gone before the service.
                layout->addWidget(view);
                tab.show();
                f.setPermission(permission);
                if (permission == LocalNotificationPermission::authorized) {
                    // A test message is sent so that the service has a detail to show in the
                    // picture; the button works only when authorized.
                    QTest::mouseClick(view->controls()->testButton(), Qt::LeftButton);
                    ASSERT_TRUE(runUntil([&] { return f.service.detail().has_value(); }));
                    f.frames.flush();
                }
                saveSettings(tab, QStringLiteral("settings-tab-") + state + suffix);

                QWidget host;
                host.setFixedWidth(static_cast<int>(480 * scale));
                auto* hostLayout = new QVBoxLayout(&host);
                hostLayout->setContentsMargins(0, 0, 0, 0);
                hostLayout->addWidget(new NotificationsPanel(f.service, NetworkEnvironment::mainnet, f.options(scheme, scale)));
                host.show();
                // The panel was built after the first refresh, so the permission is set and
                // flushed again now that it is shown.
                f.setPermission(permission);
                saveSettings(host, QStringLiteral("panel-") + state + suffix);
            }
            // The privacy pane does not depend on the notification permission, so it is drawn once
            // for each scheme and scale, outside the inner loop.
            InMemorySettingsStore store;
            CrashReportingPreferences preferences(store, [](bool) {});
            QWidget privacy;
            privacy.setFixedWidth(static_cast<int>(640 * scale));
            auto* layout = new QVBoxLayout(&privacy);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new PrivacySettingsView(preferences, {scheme, ColorSchemeContrast::standard, scale}));
            privacy.show();
            saveSettings(privacy, QStringLiteral("privacy-tab") + suffix);
        }
    }
}

} // namespace
} // namespace veltrane

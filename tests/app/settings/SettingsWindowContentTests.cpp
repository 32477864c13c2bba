// The Settings window's content and its General tab, offscreen and driven with QTest, over a real
// workspace (on its settings file, against the loopback venue) whose market-data settings fill the
// Market Data tab and whose panel layout the reset button resets. The run writes PNGs of the window
// (light and dark, 100 % and 200 % text) into build/<preset>/screenshots/shell/.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/app/LayoutCheck.h"
#include "tests/support/CountingSettingsStore.h"
#include "tests/app/WorkspaceStateFixture.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/settings/GeneralSettingsView.h"
#include "VeltraneApp/settings/MarketDataSettingsView.h"
#include "VeltraneApp/settings/SettingsSection.h"
#include "VeltraneApp/settings/SettingsWindowContent.h"
#include "VeltraneApp/shell/SettingsLayout.h"

namespace veltrane {
namespace {

using test::WorkspaceStateFixture;

// Runs five bounded passes instead of one because handling an event, such as a show or a resize,
// can post further events that only a later pass picks up. It does not wait for time to pass, so a
// slow timer may still be pending afterwards.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

using CountingStore = test::CountingSettingsStore;

// Puts one General pane on a store of its own and records what the pane reports: reset clicks,
// appearances, text sizes and menu bar choices, in the order they arrive. The callbacks capture
// this, so the rig has to stay at one address for as long as its view lives.
struct GeneralRig {
    explicit GeneralRig(double scale = 1, ColorScheme scheme = ColorScheme::light) {
        build(scale, scheme);
    }

    void build(double scale = 1, ColorScheme scheme = ColorScheme::light) {
        // The old view goes before its successor is made, so two panes never work on the same
        // store at once. The store, the number preferences and the recorded signals carry over
        // into the new view.
        view.reset();
        view = std::make_unique<GeneralSettingsView>(store, numbers, [this] { ++resets; },
                                                     GeneralSettingsView::Options{scheme, ColorSchemeContrast::standard, scale});
        QObject::connect(view.get(), &GeneralSettingsView::appearanceChanged,
                         [this](const QString& value) { appearances.push_back(value.toStdString()); });
        QObject::connect(view.get(), &GeneralSettingsView::textSizeChanged,
                         [this](const QString& value) { textSizes.push_back(value.toStdString()); });
        QObject::connect(view.get(), &GeneralSettingsView::menuBarVisibleChanged,
                         [this](bool visible) { menuBar.push_back(visible); });
        // The pane is sized by hand because no window surrounds it here; at scale 2 it becomes
        // 1280 by 1240.
        view->resize(static_cast<int>(640 * scale), static_cast<int>(620 * scale));
        view->show();
        settle();
    }

    // Finds a button by its "appearance" property, not its visible text, so the lookup takes the
    // stored value such as "dark". An unknown value gives null, which callers here pass straight
    // to QTest, so ask only for a segment that exists.
    QAbstractButton* segment(const char* value) const {
        for (QAbstractButton* button : view->appearancePicker()->buttons()) {
            if (button->property("appearance").toString() == QLatin1String(value)) return button;
        }
        return nullptr;
    }

    // Returns a list rather than a single value so that a test can tell no checked segment, or two
    // at once, from the expected single one.
    std::vector<std::string> checkedSegments() const {
        std::vector<std::string> checked;
        for (QAbstractButton* button : view->appearancePicker()->buttons()) {
            if (button->isChecked()) checked.push_back(button->property("appearance").toString().toStdString());
        }
        return checked;
    }

    // Chooses the entry `steps` below the current one as a user does, with the keyboard.
    static void stepDown(QComboBox* picker, int steps = 1) {
        // The picker stays closed, so each Down key is a complete choice and not a move through an
        // open list. Two steps from 100% therefore choose 125% on the way to 150%, and both are
        // reported.
        picker->setFocus();
        for (int i = 0; i < steps; ++i) QTest::keyClick(picker, Qt::Key_Down);
        settle();
    }

    // The order of these members matters: numbers is built on store, and the view uses both.
    // Members are destroyed in reverse, so the view goes before what it refers to.
    CountingStore store;
    NumberFormattingPreferences numbers{store};
    std::unique_ptr<GeneralSettingsView> view;
    int resets = 0;
    std::vector<std::string> appearances;
    std::vector<std::string> textSizes;
    std::vector<bool> menuBar;
};

// MARK: - Sections

TEST(SettingsSection, RawValuesInTabOrderAndExactParsing) {
    // The raw values are what the settings store keeps, so renaming one would lose the tab a user
    // had open. Their order must also match the order of the tabs.
    std::vector<std::string> raws;
    for (const SettingsSection section : allSettingsSections) raws.emplace_back(rawValue(section));
    EXPECT_EQ(raws, (std::vector<std::string>{"general", "marketData", "notifications", "privacy"}));
    for (const SettingsSection section : allSettingsSections) EXPECT_EQ(parseSettingsSection(rawValue(section)), section);
    // Parsing neither folds case nor trims: "General" and "privacy " with its trailing space both
    // give no section, and it is up to the caller to choose a fallback.
    for (const char* other : {"General", "market_data", "", "privacy "}) EXPECT_EQ(parseSettingsSection(other), std::nullopt);
}

// MARK: - General tab

TEST(GeneralSettingsView, TheNumberFormatSamplesAreFixedAndChoosingOneStoresIt) {
    GeneralRig r;
    QComboBox* picker = r.view->numberFormatPicker();
    std::vector<std::string> samples;
    for (int i = 0; i < picker->count(); ++i) samples.push_back(picker->itemText(i).toStdString());
    // The last one with an ordinary space (U+0020).
    EXPECT_EQ(samples, (std::vector<std::string>{"1,234.56", "1.234,56", "1234,56", "1 234,56"}));
    EXPECT_EQ(picker->currentIndex(), 0);

    GeneralRig::stepDown(picker);
    EXPECT_EQ(r.numbers.selection(), NumberFormattingStyle::dotComma);
    EXPECT_EQ(r.store.string("numberFormatting"), "dotComma");
    // One key press must cause exactly one write; a second would mean that the picker and the
    // preferences were answering each other's change.
    EXPECT_EQ(r.store.writes["numberFormatting"], 1);

    // A style chosen elsewhere shows in the picker; choosing the selected one writes nothing.
    r.numbers.select(NumberFormattingStyle::spaceComma);
    // There is no settle() after select(), so the picker has to follow within that call and not
    // through a queued event.
    EXPECT_EQ(picker->currentIndex(), 3);
    const int writes = r.store.writes["numberFormatting"];
    // Down on index 3 of four entries leaves the index where it is, so no choice is made and the
    // write count taken just before must hold.
    GeneralRig::stepDown(picker);  // already the last entry
    EXPECT_EQ(r.store.writes["numberFormatting"], writes);
}

// The stored "110" matches none of the four entries, so the picker falls back to index 0, and two
// steps down from there reach index 2, which is stored as "150" without the percent sign.
TEST(GeneralSettingsView, AnUnknownStoredTextSizeShowsOneHundredAndChoosingStoresARawValue) {
    GeneralRig r;
    r.store.inner().setString("workspaceTextSize", "110");
    // The value was put into the store behind the pane's back, so the pane shows it only once it
    // is told to read again.
    r.view->reload();
    QComboBox* picker = r.view->textSizePicker();
    std::vector<std::string> titles;
    for (int i = 0; i < picker->count(); ++i) titles.push_back(picker->itemText(i).toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"100%", "125%", "150%", "200%"}));
    EXPECT_EQ(picker->currentIndex(), 0);
    GeneralRig::stepDown(picker, 2);
    EXPECT_EQ(r.store.string("workspaceTextSize"), "150");
    // Exactly two entries also proves that reload() reported nothing, although it set the picker.
    EXPECT_EQ(r.textSizes, (std::vector<std::string>{"125", "150"}));
}

TEST(GeneralSettingsView, AppearanceSegmentsStoreTheirValueAndAnUnknownValueSelectsNone) {
    GeneralRig r;
    // Nothing has been stored yet, so this is the pane's own default and not a value read back.
    EXPECT_EQ(r.checkedSegments(), std::vector<std::string>{"system"});  // the default
    std::vector<std::string> order;
    for (QAbstractButton* button : r.view->appearancePicker()->buttons()) order.push_back(button->text().toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"Dark", "Light", "System"}));

    QTest::mouseClick(r.segment("light"), Qt::LeftButton);
    EXPECT_EQ(r.store.string("appearance"), "light");
    EXPECT_EQ(r.appearances, std::vector<std::string>{"light"});
    EXPECT_EQ(r.checkedSegments(), std::vector<std::string>{"light"});

    r.store.inner().setString("appearance", "");
    r.view->reload();
    // A click in an exclusive button group can only move the check, never clear it, so the state
    // with no segment checked has to come from reload().
    EXPECT_TRUE(r.checkedSegments().empty());
    // Choosing must also work from that state, where there is no earlier segment to uncheck.
    QTest::mouseClick(r.segment("dark"), Qt::LeftButton);
    EXPECT_EQ(r.store.string("appearance"), "dark");
    EXPECT_EQ(r.checkedSegments(), std::vector<std::string>{"dark"});
}

TEST(GeneralSettingsView, TheMenuBarToggleStoresItsChoice) {
    GeneralRig r;
    EXPECT_FALSE(r.view->menuBarToggle()->isChecked());
    EXPECT_EQ(r.view->menuBarToggle()->text(), QStringLiteral("Show market in menu bar"));
    QTest::mouseClick(r.view->menuBarToggle(), Qt::LeftButton);
    EXPECT_EQ(r.store.string("menuBarVisible"), "true");
    QTest::mouseClick(r.view->menuBarToggle(), Qt::LeftButton);
    EXPECT_EQ(r.store.string("menuBarVisible"), "false");
    // Both clicks are reported, in order, with the new state and not the old one. This list is the
    // baseline for the size check below.
    EXPECT_EQ(r.menuBar, (std::vector<bool>{true, false}));
    // Reading the stored value back is no choice of the user's.
    r.store.inner().setString("menuBarVisible", "true");
    r.view->reload();
    EXPECT_TRUE(r.view->menuBarToggle()->isChecked());
    // Still two entries: reload() changed the check box without sending menuBarVisibleChanged. If
    // it did send it, every refresh would look like a click to whoever listens.
    EXPECT_EQ(r.menuBar.size(), 2u);
}

TEST(GeneralSettingsView, RowsShareOneLabelColumnAndTheNetworkIsStatedOnly) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        GeneralRig r(scale);
        // The column scales with the text: 148 pixels at scale 1, 296 at scale 2.
        const int labelWidth = qRound(148 * scale);
        // Declared inside the loop so that each scale gets its own reference; the first row sets
        // it and the other rows are compared with it.
        std::optional<int> contentX;
        for (SettingsRow* row : {r.view->appearanceRow(), r.view->textSizeRow(), r.view->numberFormatRow(),
                                 r.view->menuBarRow(), r.view->workspaceRow(), r.view->networkRow()}) {
            EXPECT_EQ(row->labelColumn()->width(), labelWidth);
            // Mapped into the view's coordinates because a position relative to each row would not
            // show whether the rows line up with one another.
            const int x = row->content()->mapTo(r.view.get(), QPoint(0, 0)).x();
            if (!contentX) contentX = x;
            EXPECT_EQ(x, *contentX) << row->title().toStdString();
        }
        EXPECT_EQ(r.view->appearanceRow()->label()->text(), QStringLiteral("Appearance:"));
        EXPECT_EQ(r.view->networkName()->text(), QStringLiteral("Mainnet"));
        EXPECT_EQ(r.view->textSizePicker()->width(), qRound(180 * scale));
        EXPECT_EQ(r.view->numberFormatPicker()->width(), qRound(180 * scale));
    }
}

// A row without a title has to keep the empty column, or its content would slide left and no
// longer line up with the titled rows above it.
TEST(SettingsRow, AnEmptyTitleKeepsTheLabelColumnAndShowsNoLabel) {
    QWidget pane;
    // The form is a child of the pane on the stack, so it is deleted along with it and needs no
    // delete here.
    auto* form = new SettingsForm(1, &pane);
    auto* titled = new SettingsRow(QStringLiteral("Workspace"));
    titled->add(new QLabel(QStringLiteral("first")));
    auto* untitled = new SettingsRow(QString());
    untitled->add(new QLabel(QStringLiteral("second")));
    form->add(titled);
    form->add(untitled);
    pane.resize(640, 300);
    pane.show();
    settle();
    EXPECT_EQ(untitled->label(), nullptr);
    EXPECT_EQ(untitled->labelColumn()->width(), 148);
    EXPECT_EQ(untitled->content()->mapTo(&pane, QPoint(0, 0)).x(), titled->content()->mapTo(&pane, QPoint(0, 0)).x());
    // findChildren searches the whole subtree, so a blank label nested deeper in the column would
    // be found too.
    EXPECT_TRUE(untitled->labelColumn()->findChildren<QLabel*>().isEmpty());
}

// MARK: - The window's content over a workspace

struct WindowRig : WorkspaceStateFixture {
    explicit WindowRig(double scale = 1, ColorScheme scheme = ColorScheme::light) {
        Workspace& w = buildOnFile();
        SettingsWindowContent::Options options{scheme, ColorSchemeContrast::standard, scale, loop.executor()};
        content = std::make_unique<SettingsWindowContent>(*store, numbers, w.marketDataSettings(),
                                                          w.walletGate(), [&w] { w.panels().resetPanelLayout(); }, options);
        // The window's size: the content takes what its window gives it.
        content->resize(content->sizeHint());
        content->show();
        settle();
    }

    ~WindowRig() {
        // The content goes first, while the workspace and loop it was built on still exist; the
        // loop is then polled once before the base fixture is torn down, which happens only after
        // this body.
        content.reset();
        loop.poll();
    }

    // Initialised before the constructor body runs, so the fixture must already have its store by
    // then, ahead of buildOnFile().
    NumberFormattingPreferences numbers{*store};
    std::unique_ptr<SettingsWindowContent> content;
};

TEST(SettingsWindowContent, FourTabsTheStoredSectionAndTheWindowSize) {
    WindowRig r(1.25);
    QTabWidget* tabs = r.content->tabs();
    std::vector<std::string> titles;
    for (int i = 0; i < tabs->count(); ++i) titles.push_back(tabs->tabText(i).toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"General", "Market Data", "Notifications", "Privacy"}));
    EXPECT_EQ(r.content->section(), SettingsSection::general);  // nothing stored
    EXPECT_EQ(r.content->sizeHint(), QSize(800, 775));            // 640 × 620 at 125 %
    EXPECT_EQ(r.content->size(), QSize(800, 775));
    EXPECT_EQ(r.content->pane(SettingsSection::general), r.content->general());
    EXPECT_EQ(r.content->pane(SettingsSection::marketData), r.content->marketData());
    for (const SettingsSection section : allSettingsSections) {
        QScrollArea* scroll = r.content->scrollArea(section);
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    // Switching through the tab widget, as a click on a tab does, has to store the section just as
    // setSection() does below.
    tabs->setCurrentIndex(1);
    EXPECT_EQ(r.store->string("settings.section"), "marketData");
    r.content->setSection(SettingsSection::privacy);
    EXPECT_EQ(r.store->string("settings.section"), "privacy");

    // The next window opens on the stored tab; an unknown stored value opens General.
    r.store->setString("settings.section", "privacy");
    // An empty reset callback is enough, since the reset button is not clicked in this window.
    SettingsWindowContent reopened(*r.store, r.numbers, r.workspace().marketDataSettings(),
                                   r.workspace().walletGate(), {},
                                   SettingsWindowContent::Options{ColorScheme::light, ColorSchemeContrast::standard,
                                                                  1, r.loop.executor()});
    EXPECT_EQ(reopened.section(), SettingsSection::privacy);
    // Differs from the valid "privacy" only in its capital letter, so it fails the exact parsing
    // and General opens instead.
    r.store->setString("settings.section", "Privacy");
    SettingsWindowContent unknown(*r.store, r.numbers, r.workspace().marketDataSettings(),
                                  r.workspace().walletGate(), {},
                                  SettingsWindowContent::Options{ColorScheme::light, ColorSchemeContrast::standard, 1,
                                                                 r.loop.executor()});
    EXPECT_EQ(unknown.section(), SettingsSection::general);
}

TEST(SettingsWindowContent, ResetTwiceAdvancesTheLayoutRevisionTwice) {
    WindowRig r;
    Workspace& w = r.workspace();
    // Gives the first reset something visible to undo. The second click finds the default layout
    // already in place and must still advance the revision, from 1 to 2.
    w.panels().setIsChartExpanded(true);
    QTest::mouseClick(r.content->general()->resetLayoutButton(), Qt::LeftButton);
    EXPECT_FALSE(w.panels().isChartExpanded());
    EXPECT_EQ(w.panels().layoutRevision(), 1);
    QTest::mouseClick(r.content->general()->resetLayoutButton(), Qt::LeftButton);
    EXPECT_EQ(w.panels().layoutRevision(), 2);
    EXPECT_EQ(r.stored("workspace.mainnet.layoutRevision"), "2");
    // The name carries the revision, 2 after two resets, so sizes saved under an earlier name are
    // no longer picked up.
    EXPECT_EQ(w.panels().layoutName(WorkspaceSplitRole::columns), "workspace.mainnet.layout.v1.2.columns");
}

TEST(SettingsWindowContent, LaterPanesFillTheEmptySlots) {
    WindowRig r;
    QPointer<QWidget> slot = r.content->pane(SettingsSection::privacy);
    // Without this check a null pane would let the later isNull() pass with nothing having been
    // replaced.
    ASSERT_FALSE(slot.isNull());
    auto* privacy = new QLabel(QStringLiteral("Privacy pane"));
    r.content->setPrivacyPane(privacy);
    // No events are processed in between, so the placeholder must be deleted within
    // setPrivacyPane() itself and not by deleteLater().
    EXPECT_TRUE(slot.isNull());
    EXPECT_EQ(r.content->pane(SettingsSection::privacy), privacy);
    auto* notifications = new QLabel(QStringLiteral("Notifications pane"));
    r.content->setNotificationsPane(notifications);
    EXPECT_EQ(r.content->pane(SettingsSection::notifications), notifications);
}

// MARK: - Screenshots

TEST(SettingsWindowContent, ScreenshotsInBothSchemesAtTwoTextSizes) {
    // Without the variable the test is skipped rather than failed, so an ordinary run writes no
    // files.
    const QByteArray root = qgetenv("VT_SCREENSHOTS_DIR");
    if (root.isEmpty()) GTEST_SKIP() << "no screenshot folder named";
    const QString folder = QString::fromLocal8Bit(root) + QStringLiteral("/shell");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            const QString suffix = QString::fromLatin1(scheme == ColorScheme::dark ? "-dark-" : "-light-") +
                                   QString::number(qRound(scale * 100));
            // Scheme and scale are fixed when the content is built, so each combination needs a
            // new rig. Two schemes, two scales and two sections make eight pictures.
            WindowRig r(scale, scheme);
            for (const SettingsSection section : {SettingsSection::general, SettingsSection::marketData}) {
                r.content->setSection(section);
                // Lets the newly shown tab finish its layout before it is captured.
                settle();
                // The length is passed along with the pointer, so the name does not depend on a
                // terminating zero. Dark at scale 2 on the General tab gives
                // "SettingsWindow-general-dark-200".
                const QString name = QStringLiteral("SettingsWindow-") + QString::fromLatin1(rawValue(section).data(), static_cast<qsizetype>(rawValue(section).size())) + suffix;
                ASSERT_TRUE(test::saveChecked(*r.content, folder + QLatin1Char('/') + name + QStringLiteral(".png")));
            }
        }
    }
}

} // namespace
} // namespace veltrane

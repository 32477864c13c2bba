// Pickers, menus and the menu-bar item as a screen reader uses them, offscreen with real widgets:
// each picker is named by its caption with the chosen entry as its value, offers "Press", lists its
// entries, and an entry's "Press" chooses it exactly as the open list does; the window's menu titles
// open their menus from "Press"; the market header's button is named; the menu-bar item's popover is a
// window of its own that takes the quit command.

#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAbstractButton>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include "VeltraneApp/application/ApplicationSettings.h"
#include "VeltraneApp/application/SceneWindow.h"
#include "VeltraneApp/application/WorkspaceApplicationDelegate.h"
#include "VeltraneApp/application/WorkspaceMenuBarController.h"
#include "VeltraneApp/platform/TrayBackend.h"
#include "VeltraneApp/settings/GeneralSettingsView.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/app/FundingPanelFixture.h"

namespace veltrane {
namespace {

// Qt creates the interface on the first query, keeps it and deletes it with the widget. The caller
// owns nothing, and the pointer must not be used once the widget is gone.
QAccessibleInterface* reader(QWidget* widget) { return QAccessible::queryAccessibleInterface(widget); }

// An element that is null or has no action interface gives an empty list, so a caller's `contains`
// check fails as an ordinary expectation instead of dereferencing null.
QStringList actionsOf(QAccessibleInterface* element) {
    return element != nullptr && element->actionInterface() != nullptr ? element->actionInterface()->actionNames()
                                                                        : QStringList();
}

// Names come in child order, which lets the tests compare them with an ordered list. A null child
// is skipped, so the result can be shorter than `childCount()`. The picker itself must not be
// null.
std::vector<std::string> entryNames(QAccessibleInterface* picker) {
    std::vector<std::string> names;
    for (int i = 0; i < picker->childCount(); ++i) {
        QAccessibleInterface* entry = picker->child(i);
        if (entry != nullptr) names.push_back(entry->text(QAccessible::Name).toStdString());
    }
    return names;
}

// Presses the entry named `name` of a picker through its accessibility interface.
bool pressEntry(QAccessibleInterface* picker, const std::string& name) {
    // The first entry with the name decides the result, and later duplicates are not tried. False
    // means either that no entry has the name or that the one found does not offer the press
    // action.
    for (int i = 0; i < picker->childCount(); ++i) {
        QAccessibleInterface* entry = picker->child(i);
        if (entry == nullptr || entry->text(QAccessible::Name).toStdString() != name) continue;
        // Finding the action in the list also proves that the entry has an action interface, which
        // the next line dereferences unchecked.
        if (!actionsOf(entry).contains(QAccessibleActionInterface::pressAction())) return false;
        entry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        return true;
    }
    return false;
}

using F = test::FundingPanelFixture;

// The loop only reads the two pickers. The one choice is made after it, so both are compared in
// the state the sheet opened with.
TEST(PickerAccess, TheFundingPickersListTheirEntriesAndAPressChoosesOne) {
    F f;
    f.openSheet();
    struct Case {
        const char* caption;
        FundingIconPicker* picker;
    };
    for (const Case& c : {Case{"Token", f.editor().assetPicker}, Case{"Source network", f.editor().networkPicker}}) {
        SCOPED_TRACE(c.caption);
        ASSERT_NE(c.picker, nullptr);
        QAccessibleInterface* picker = reader(c.picker);
        ASSERT_NE(picker, nullptr);
        EXPECT_EQ(picker->role(), QAccessible::ComboBox);
        EXPECT_EQ(picker->text(QAccessible::Name).toStdString(), c.caption);
        // The spoken value is compared with the label on screen rather than a fixed text, so the
        // two cannot drift apart whatever entry is chosen at the start.
        EXPECT_EQ(picker->text(QAccessible::Value), c.picker->nameLabel()->text());
        EXPECT_TRUE(actionsOf(picker).contains(QAccessibleActionInterface::pressAction()));
        std::vector<std::string> expected;
        for (const auto& choice : c.picker->choices()) expected.push_back(choice.name);
        EXPECT_EQ(entryNames(picker), expected);
        ASSERT_GT(picker->childCount(), 0);
        // Children stand in the order of `choices()`, as the name comparison above has shown, so
        // the picker's selected index also addresses the accessible child.
        EXPECT_EQ(picker->child(c.picker->selected())->state().selected, 1);
    }

    // Choosing ETH from the Token picker's entries is choosing it from its menu.
    QAccessibleInterface* assets = reader(f.editor().assetPicker);
    ASSERT_TRUE(pressEntry(assets, "ETH"));
    f.settle();
    EXPECT_EQ(f.funds->depositAsset(), DepositAsset::eth);
    // The picker and its interface are fetched again after the choice, so the checks do not depend
    // on the earlier widget having outlived the update.
    assets = reader(f.editor().assetPicker);
    EXPECT_EQ(assets->text(QAccessible::Value).toStdString(), "ETH");
    EXPECT_EQ(f.editor().assetPicker->nameLabel()->text().toStdString(), "ETH");
}

TEST(PickerAccess, TheSendTokenPickerIsNamedByItsCaptionAndChoosesThroughItsEntries) {
    F f;
    FundingPanel& panel = f.openSheet();
    panel.modePicker()->segment(2)->click();
    f.settle();
    // The tokens must have arrived and the funding phase must be idle before the source is
    // switched. If that never comes, the test stops here instead of failing later on a missing
    // picker or an empty list.
    ASSERT_TRUE(f.until([&] { return !f.funds->tokens().empty() && f.funds->phase() == FundingPhase::idle; }));
    f.editor().sourcePicker->segment(1)->click();
    f.settle();
    // The token picker is looked up only after the mode and the source have been chosen and
    // settled, because the checks below are about the form those two clicks lead to.
    ASSERT_NE(f.editor().tokenPicker, nullptr);
    QAccessibleInterface* tokens = reader(f.editor().tokenPicker);
    ASSERT_NE(tokens, nullptr);
    EXPECT_EQ(tokens->role(), QAccessible::ComboBox);
    EXPECT_EQ(tokens->text(QAccessible::Name).toStdString(), "Token");
    EXPECT_EQ(tokens->text(QAccessible::Value).toStdString(), "USDC");
    EXPECT_TRUE(actionsOf(tokens).contains(QAccessibleActionInterface::pressAction()));
    EXPECT_EQ(entryNames(tokens), (std::vector<std::string>{"USDC", "PURR"}));
    ASSERT_TRUE(pressEntry(tokens, "PURR"));
    f.settle();
    // PURR is the second of the two entries, USDC being 0, so the model's index becomes 1. The
    // amount field's suffix has to follow the same choice.
    EXPECT_EQ(f.funds->tokenIndex(), 1);
    EXPECT_EQ(f.editor().amount->suffixLabel()->text(), QStringLiteral("PURR"));
}

TEST(PickerAccess, TheTextSizePickerIsNamedTextSizeAndAnEntryStoresItsSize) {
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers{store};
    GeneralSettingsView view(store, numbers, {}, {});
    std::vector<std::string> announced;
    // The lambda collects each announcement, so the comparison below fails on a repeated signal as
    // well as on a missing or wrong one.
    QObject::connect(&view, &GeneralSettingsView::textSizeChanged,
                     [&](const QString& raw) { announced.push_back(raw.toStdString()); });
    view.show();
    QCoreApplication::processEvents();
    QAccessibleInterface* sizes = reader(view.textSizePicker());
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(sizes->text(QAccessible::Name).toStdString(), "Text size");
    EXPECT_EQ(sizes->text(QAccessible::Value).toStdString(), "100%");
    EXPECT_EQ(entryNames(sizes), (std::vector<std::string>{"100%", "125%", "150%", "200%"}));
    EXPECT_EQ(reader(view.numberFormatPicker())->text(QAccessible::Name).toStdString(), "Number Formatting");
    ASSERT_TRUE(pressEntry(sizes, "200%"));
    // The event loop runs before the results are read, so a choice that is delivered through
    // queued events is counted too.
    QTest::qWait(0);
    QCoreApplication::processEvents();
    // The store and the signal carry the bare number, while the picker shows it with a percent
    // sign: pressing "200%" stores and announces "200".
    EXPECT_EQ(store.string("workspaceTextSize"), "200");
    EXPECT_EQ(announced, std::vector<std::string>{"200"});
    EXPECT_EQ(sizes->text(QAccessible::Value).toStdString(), "200%");
}

TEST(PickerAccess, TheMenuTitlesOpenTheirMenusFromPressAndTheMarketButtonIsNamed) {
    test::ApplicationFixture fixture;
    auto app = fixture.make();
    SceneWindow* window = app->openWindow(WindowID::workspace);
    window->activateWindow();
    // Activation is granted by the window system some time after the request, so the test waits
    // for it before any menu is opened.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    test::settleEvents();
    auto* bar = window->findChild<QMenuBar*>(QStringLiteral("workspaceMenuBar"));
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface* menus = reader(bar);
    ASSERT_NE(menus, nullptr);
    ASSERT_GE(menus->childCount(), 2);
    for (const char* title : {"File", "View"}) {
        SCOPED_TRACE(title);
        QAccessibleInterface* item = nullptr;
        // Menu titles are found by their accessible name, not by position, so reordering the menus
        // does not break the test.
        for (int i = 0; i < menus->childCount(); ++i) {
            if (menus->child(i)->text(QAccessible::Name) == QLatin1String(title)) item = menus->child(i);
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->role(), QAccessible::MenuItem);
        EXPECT_EQ(menus->indexOfChild(item) >= 0, true);
        ASSERT_TRUE(actionsOf(item).contains(QAccessibleActionInterface::pressAction()));
        item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTest::qWait(0);
        test::settleEvents();
        // The menu's object name is built from its title: "File" becomes "file" and then
        // "fileMenu", "View" becomes "viewMenu". Renaming either the title or the object breaks
        // this lookup.
        QMenu* menu = window->findChild<QMenu*>(QString::fromLatin1(title).toLower() + QStringLiteral("Menu"));
        ASSERT_NE(menu, nullptr);
        EXPECT_TRUE(menu->isVisible());
        // An open menu is a pop-up that takes the input, so it is hidden before the next title is
        // pressed.
        menu->hide();
        test::settleEvents();
    }

    auto* marketButton = window->findChild<QAbstractButton*>(QStringLiteral("marketButton"));
    ASSERT_NE(marketButton, nullptr);
    EXPECT_EQ(reader(marketButton)->text(QAccessible::Name).toStdString(), "Market");
}

// A tray that is always available and remembers the item it made last, so the test can play the
// desktop's click. The caller of `makeItem` owns the item; `last` only points at it and is not
// cleared when the item is destroyed.
struct OneTray final : TrayBackend {
    struct Item final : TrayItem {
        QRect geometry() const override { return QRect(40, 0, 24, 24); }
    };
    bool available() const override { return true; }
    std::unique_ptr<TrayItem> makeItem(const QIcon&, const QString&) override {
        auto made = std::make_unique<Item>();
        last = made.get();
        return made;
    }
    Item* last = nullptr;
};

TEST(PickerAccess, TheMenuBarPopoverIsAWindowOfItsOwnAndTakesTheQuitCommand) {
    test::ApplicationFixture fixture;
    auto tray = std::make_shared<OneTray>();
    // The tray goes into the fixture before `make()`, so the application is built with it.
    fixture.tray = tray;
    auto app = fixture.make();
    SceneWindow* workspace = app->openWindow(WindowID::workspace);
    test::settleEvents();
    app->settings().setMenuBarVisible(true);
    WorkspaceMenuBarController& controller = app->delegate().menuBar();
    int quits = 0;
    // Counting takes the place of quitting, so the test can go on and check that the command came
    // exactly once.
    controller.setQuitAction([&] { ++quits; });
    // No events are run between turning the setting on and this check, so the item has to be made
    // within the setter's call.
    ASSERT_NE(tray->last, nullptr);
    // A null point means that the tray reported no place for the click.
    tray->last->onActivated(QPoint());
    test::settleEvents();
    // A `QPointer` turns null if the popover is destroyed, so the test never holds a dangling
    // widget pointer.
    QPointer<QWidget> popover = controller.popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_FALSE(popover->windowTitle().isEmpty());
    EXPECT_NE(popover->windowTitle(), workspace->windowTitle());
    EXPECT_EQ(reader(popover)->text(QAccessible::Name), popover->windowTitle());

    // The key goes to the popover itself, not to the workspace window, so the popover has to
    // handle the shortcut or pass it on. Quitting must also close it.
    QTest::keyClick(popover.data(), Qt::Key_Q, Qt::ControlModifier);
    test::settleEvents();
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(controller.popover(), nullptr);
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// The dash and the empty string both count as nothing to copy and give the general name. The name
// follows later `setValue` calls: with "0xabc" it becomes "Copy 0xabc".
TEST(PickerAccess, ACopyButtonWithNothingToCopyIsNamedForWhatItCopies) {
    FundingAddressCopyButton button(QStringLiteral("\u2014"), ColorScheme::light, ColorSchemeContrast::standard, 1);
    EXPECT_EQ(reader(&button)->text(QAccessible::Name).toStdString(), "Copy address");
    button.setValue(QString());
    EXPECT_EQ(reader(&button)->text(QAccessible::Name).toStdString(), "Copy address");
    button.setValue(QStringLiteral("0xabc"));
    EXPECT_EQ(reader(&button)->text(QAccessible::Name).toStdString(), "Copy 0xabc");
}

} // namespace
} // namespace veltrane

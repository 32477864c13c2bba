// The workspace window's status bar over a real workspace: the healthy row, the warnings of the price
// and account streams, the risk button and note, the market error on one line, and the feedback link
// whose host is a setting without a default.

#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "tests/app/WorkspaceViewFixture.h"
#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/StatusDot.h"
#include "VeltraneApp/design/WorkspaceBrand.h"
#include "VeltraneApp/window/WorkspaceStatusBar.h"
#include "VeltraneApp/events/EventEngine.h"

namespace veltrane {
namespace {

using MarketAccess = MarketDataServiceTestAccess;

// A status bar over a real workspace, with the callbacks recorded instead of carried out. The bar
// refers to the workspace inside v, so v is declared before bar: members are destroyed in reverse
// order, and the bar goes while its workspace still exists.
struct StatusRig {
    // The host goes in through the settings callback in the initializer list, so it is handed over
    // before the body builds the bar. With nullopt nothing is written and the key stays unset,
    // which is a different case from a stored empty string.
    explicit StatusRig(std::optional<std::string> feedbackHost = std::nullopt)
        : v(NetworkEnvironment::mainnet, [&](SettingsStore& store) {
              if (feedbackHost) store.setString(std::string(feedbackHostKey), *feedbackHost);
          }) {
        WorkspaceStatusBar::Actions actions;
        // Both callbacks capture this, so a rig has to stay at the address where it was built. The
        // tests keep it as a local variable.
        actions.openSettings = [this] { ++settingsOpened; };
        actions.openURL = [this](const QUrl& url) { opened.push_back(url); };
        bar = std::make_unique<WorkspaceStatusBar>(*v.workspace, ColorScheme::dark, ColorSchemeContrast::standard, 1,
                                                   std::move(actions));
        bar->resize(1400, 34);
        // isVisible() is false for a child of a window that was never shown, so without this call
        // every visibility check below would see a hidden item.
        bar->show();
    }
    Workspace& w() { return *v.workspace; }
    MarketDataService& market() { return w().market(); }
    // Everything healthy: both market streams live, a watched account live with fresh positions.
    void healthy() {
        MarketAccess::setConnection(market(), ConnectionState::live);
        MarketAccess::setPriceConnection(market(), ConnectionState::live);
        // Without a last update the bar hides its time, so the healthy row needs one.
        MarketAccess::setLastUpdate(market(), 1'700'000'000'000);
        // The account item depends on a watched account; a live account connection alone does not
        // bring it up.
        AccountServiceTestAccess::setWatched(w().account(), test::kWatchedAccount, {});
        AccountServiceTestAccess::setConnection(w().account(), ConnectionState::live);
        // The final true is what turns the account item from the caution color to the muted one.
        // The same state passed with false leaves it amber, as StreamWarningsAndTheAccountItem
        // checks.
        AccountServiceTestAccess::setState(w().account(), AccountState{}, true);
        flush();
    }
    // What the services announced reaches the bar, and the bar is laid out again.
    void flush() {
        // Two stages are needed: the fixture's flush delivers the workspace's changes, and
        // processEvents() then handles the layout requests those changes posted. Tests that
        // compare widths or positions use this method, while those that read just texts, colors
        // and visibility can call v.flush() alone.
        v.flush();
        QCoreApplication::processEvents();
    }
    // The items shown, in their order.
    std::vector<QWidget*> shownItems() const {
        std::vector<QWidget*> items;
        // The casts give the braced list a single element type, which the range loop needs to
        // deduce it. The order of the result is the order written here, not one read from screen
        // positions, so a comparison proves which items are visible and says nothing about their x
        // coordinates.
        for (QWidget* item : {static_cast<QWidget*>(bar->brand()), static_cast<QWidget*>(bar->settingsButton()),
                              static_cast<QWidget*>(bar->marketDot()), static_cast<QWidget*>(bar->marketState()),
                              static_cast<QWidget*>(bar->network()), static_cast<QWidget*>(bar->prices()),
                              static_cast<QWidget*>(bar->accountState()), static_cast<QWidget*>(bar->riskButton()),
                              static_cast<QWidget*>(bar->riskUnavailable()), static_cast<QWidget*>(bar->error()),
                              static_cast<QWidget*>(bar->feedbackLink()), static_cast<QWidget*>(bar->lastUpdate())}) {
            if (item->isVisible()) items.push_back(item);
        }
        return items;
    }

    test::WorkspaceViewFixture v;
    std::unique_ptr<WorkspaceStatusBar> bar;
    int settingsOpened = 0;
    std::vector<QUrl> opened;
    // Same scheme and contrast as the bar built above; with another pair the expected colors would
    // come from a different palette.
    const Palette colors{ColorScheme::dark, ColorSchemeContrast::standard};
};

// Reads the WindowText role from the widget's palette, so a color applied by a style sheet or by
// custom painting would not be noticed here.
QColor textColor(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

TEST(WorkspaceStatusBar, TheHealthyMainnetRow) {
    StatusRig r("veltrane.example");
    r.healthy();
    EXPECT_EQ(r.bar->marketDotColor(), r.colors.positive());
    EXPECT_EQ(r.bar->marketState()->text(), QStringLiteral("Live"));
    EXPECT_EQ(r.bar->network()->text(), QStringLiteral("Mainnet"));
    EXPECT_EQ(r.bar->accountState()->text(), QStringLiteral("· Account Live"));
    EXPECT_EQ(textColor(r.bar->accountState()), r.colors.muted());
    // Eight of the twelve items that shownItems() knows. The price warning, the risk button, the
    // risk note and the error are left out, because a healthy workspace gives them nothing to
    // report.
    const std::vector<QWidget*> expected{r.bar->brand(),        r.bar->settingsButton(), r.bar->marketDot(),
                                         r.bar->marketState(),  r.bar->network(),        r.bar->accountState(),
                                         r.bar->feedbackLink(), r.bar->lastUpdate()};
    EXPECT_EQ(r.shownItems(), expected);
    EXPECT_FALSE(r.bar->lastUpdate()->text().isEmpty());
    // The feedback link and the time sit at the trailing edge.
    EXPECT_GT(r.bar->feedbackLink()->x(), r.bar->accountState()->geometry().right() + 100);
    EXPECT_EQ(r.bar->height(), 34);
    EXPECT_EQ(r.bar->settingsButton()->toolTip(), QStringLiteral("Open Settings (Ctrl+,)"));
    EXPECT_EQ(r.bar->settingsButton()->accessibleName(), QStringLiteral("Settings"));
    // Both clicks end in the rig's recorded callbacks, so no settings window and no browser is
    // opened.
    QTest::mouseClick(r.bar->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(r.settingsOpened, 1);
    QTest::mouseClick(r.bar->feedbackLink(), Qt::LeftButton);
    // A fatal check, because front() on an empty vector is undefined behavior.
    ASSERT_EQ(r.opened.size(), 1U);
    EXPECT_EQ(r.opened.front(), QUrl(QStringLiteral("https://veltrane.example/support/")));
}

// An account update over the connection's limit is said in the footer, with the whole reason on hover,
// while the account on show is the last one received; a live connection ends it.
TEST(WorkspaceStatusBar, SaysWhenAnAccountUpdateWasTooLarge) {
    StatusRig r;
    // The refusal has to start from a loaded, live account: that is what makes the later check
    // that the account still has a state meaningful.
    r.healthy();
    AccountServiceTestAccess::refuseMessage(r.w().account());
    r.flush();
    EXPECT_EQ(r.bar->accountState()->text(), QStringLiteral("· Account update too large, retrying"));
    // The beginning alone is compared, so the rest of the tooltip may change. The whole text is
    // printed on failure.
    EXPECT_TRUE(r.bar->accountState()->toolTip().startsWith(QStringLiteral("An account update over 10 MiB was refused.")))
        << r.bar->accountState()->toolTip().toStdString();
    EXPECT_EQ(textColor(r.bar->accountState()), r.colors.caution());
    // A refused message leaves the last state in place, so the footer warns without the account
    // being emptied.
    EXPECT_TRUE(r.w().account().state());
}

// A screen reader finds the footer by its role and reads the stream states from its labels.
TEST(WorkspaceStatusBar, ScreenReadersFindItAsTheStatusBar) {
    StatusRig r;
    // The market connection is left as the workspace starts, which gives the "Offline" label,
    // while the reconnecting price stream brings up the price warning. Both must therefore be
    // among the labels read below.
    MarketAccess::setPriceConnection(r.market(), ConnectionState::reconnecting);
    r.flush();
    // Qt owns the returned interface and keeps it in its cache, so it must not be deleted here.
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(r.bar.get());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->role(), QAccessible::StatusBar);
    QStringList labels;
    for (int i = 0; i < bar->childCount(); ++i) {
        QAccessibleInterface* child = bar->child(i);
        // Hidden labels can still be listed as children, so the invisible state is checked as well
        // as the role. Otherwise a warning that is not on show could satisfy the checks.
        if (child->role() == QAccessible::StaticText && !child->state().invisible) labels << child->text(QAccessible::Name);
    }
    EXPECT_TRUE(labels.contains(QStringLiteral("Offline"))) << labels.join(u'|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Mainnet"))) << labels.join(u'|').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("· Prices Reconnecting"))) << labels.join(u'|').toStdString();
}

TEST(WorkspaceStatusBar, StreamWarningsAndTheAccountItem) {
    // The steps build on one another: the account connection is set live once at the start and
    // stays so while the watched account, its state and the market stream change in turn.
    StatusRig r;
    // Before the first update no time is shown, and without a watched account no account item at all.
    MarketAccess::setConnection(r.market(), ConnectionState::live);
    MarketAccess::setPriceConnection(r.market(), ConnectionState::reconnecting);
    AccountServiceTestAccess::setConnection(r.w().account(), ConnectionState::live);
    r.v.flush();
    // The dot follows the market stream alone: it stays positive while the price stream reconnects
    // and has its own amber text.
    EXPECT_EQ(r.bar->marketDotColor(), r.colors.positive());
    ASSERT_TRUE(r.bar->prices()->isVisible());
    EXPECT_EQ(r.bar->prices()->text(), QStringLiteral("· Prices Reconnecting"));
    EXPECT_EQ(textColor(r.bar->prices()), r.colors.caution());
    // The other color checks compare the bar with the palette, so they would follow a changed
    // palette unnoticed. This one pins the color itself.
    EXPECT_EQ(QColor(r.colors.caution()), QColor::fromRgbF(0.76f, 0.62f, 0.39f));
    EXPECT_FALSE(r.bar->accountState()->isVisible());
    EXPECT_FALSE(r.bar->lastUpdate()->isVisible());

    // An account whose state has not loaded yet is amber, even with its stream live.
    AccountServiceTestAccess::setWatched(r.w().account(), test::kWatchedAccount, {});
    r.v.flush();
    ASSERT_TRUE(r.bar->accountState()->isVisible());
    EXPECT_EQ(textColor(r.bar->accountState()), r.colors.caution());
    // A state is now present but passed with false, and the item stays amber: having a state is
    // not enough for the muted color.
    AccountServiceTestAccess::setState(r.w().account(), AccountState{}, false);
    r.v.flush();
    EXPECT_EQ(textColor(r.bar->accountState()), r.colors.caution());
    AccountServiceTestAccess::setState(r.w().account(), AccountState{}, true);
    r.v.flush();
    EXPECT_EQ(textColor(r.bar->accountState()), r.colors.muted());

    // The market stream's states.
    const std::pair<ConnectionState, const char*> labels[] = {
        {ConnectionState::offline, "Offline"}, {ConnectionState::connecting, "Connecting"},
        {ConnectionState::stale, "Stale"}, {ConnectionState::reconnecting, "Reconnecting"}};
    // The live state is missing from the table because the healthy row covers it.
    for (const auto& [state, label] : labels) {
        MarketAccess::setConnection(r.market(), state);
        r.v.flush();
        EXPECT_EQ(r.bar->marketState()->text(), QString::fromLatin1(label));
        EXPECT_EQ(r.bar->marketDotColor(), r.colors.caution());
    }
}

TEST(WorkspaceStatusBar, TheRiskButtonOpensThePositionsTabAndTheUnavailableNoteNamesItsCoins) {
    StatusRig r;
    // Both values start opposite to what the click should leave, a hidden panel and the orders
    // tab, so the click has to change each of them.
    r.w().panels().setShowActivity(false);
    r.w().panels().setActivity(ActivityTab::orders);
    // The coins go in out of alphabetical order on purpose: ETH, BTC must read "BTC, ETH" on the
    // button, and SOL, ARB must read "ARB, SOL" in the note's tooltip.
    r.w().events().setRiskCoins({"ETH", "BTC"});
    r.w().events().setUnavailableRiskCoins({"SOL", "ARB"});
    r.v.flush();
    ASSERT_TRUE(r.bar->riskButton()->isVisible());
    EXPECT_TRUE(r.bar->riskButton()->text().endsWith(QStringLiteral("Risk · BTC, ETH")));
    EXPECT_EQ(r.bar->riskButton()->toolTip(), QStringLiteral("Positions within 5% of liquidation"));
    EXPECT_EQ(textColor(r.bar->riskButton()), r.colors.caution());
    ASSERT_TRUE(r.bar->riskUnavailable()->isVisible());
    EXPECT_TRUE(r.bar->riskUnavailable()->text().endsWith(QStringLiteral("Risk data unavailable")));
    EXPECT_EQ(r.bar->riskUnavailable()->toolTip(),
              QStringLiteral("Valid position data and fresh account/mark snapshots are required for ARB, SOL"));

    // The click writes straight to the workspace's panels, so the result can be read without a
    // flush.
    QTest::mouseClick(r.bar->riskButton(), Qt::LeftButton);
    EXPECT_EQ(r.w().panels().activity(), ActivityTab::positions);
    EXPECT_TRUE(r.w().panels().showActivity());

    // Empty sets have to hide both items again, not leave them with an empty list of coins.
    r.w().events().setRiskCoins({});
    r.w().events().setUnavailableRiskCoins({});
    r.v.flush();
    EXPECT_FALSE(r.bar->riskButton()->isVisible());
    EXPECT_FALSE(r.bar->riskUnavailable()->isVisible());
}

TEST(WorkspaceStatusBar, ALongErrorIsCutToOnePlainLineAndTheFeedbackLinkKeepsItsWidth) {
    StatusRig r("veltrane.example");
    r.healthy();
    // Taken before the error exists, as the width the link must still have when the error competes
    // for the row.
    const int linkWidth = r.bar->feedbackLink()->width();
    // One message carries three difficulties: markup, a line break and length. The loop adds 40
    // times 34 characters, 1360 in all, which is more than the row can show.
    QString error = QStringLiteral("<b>Stream</b> failed\nsecond line ");
    for (int i = 0; i < 40; ++i) error += QStringLiteral("more words of the venue's message ");
    MarketAccess::setError(r.market(), error.toStdString());
    r.flush();
    ASSERT_TRUE(r.bar->error()->isVisible());
    EXPECT_EQ(textColor(r.bar->error()), r.colors.caution());
    // With plain text the tags appear as typed characters. A label left to detect the format could
    // take <b> for markup.
    EXPECT_EQ(r.bar->error()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(r.bar->error()->fullText().contains(QLatin1Char('\n')));
    // The line break has become a single space: "failed\nsecond" reads "failed second".
    EXPECT_TRUE(r.bar->error()->shownText().startsWith(QStringLiteral("<b>Stream</b> failed second line")));
    EXPECT_TRUE(r.bar->error()->shownText().endsWith(QStringLiteral("…")));
    // Two pixels of slack over one line of the font; a second line would need about twice the
    // height.
    EXPECT_LE(r.bar->error()->height(), r.bar->error()->fontMetrics().height() + 2);
    EXPECT_EQ(r.bar->feedbackLink()->width(), linkWidth);
    // The link keeps at least the width its text asks for, so the error is the item that gives
    // way.
    EXPECT_GE(r.bar->feedbackLink()->width(), r.bar->feedbackLink()->sizeHint().width());
    EXPECT_TRUE(r.bar->lastUpdate()->isVisible());
    EXPECT_LE(r.bar->lastUpdate()->geometry().right(), r.bar->width());
}

TEST(WorkspaceStatusBar, TheFeedbackLinkIsShownOnlyForAPlainHostName) {
    // The second value is the expected address, and nullopt means that no link is made. Rejected
    // are an empty host, a path with a query, a user part, a port, two forms with a scheme, a
    // leading dot and a space; dots and hyphens inside a name are accepted.
    const std::pair<std::optional<std::string>, std::optional<QString>> rows[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"veltrane.example", QStringLiteral("https://veltrane.example/support/")},
        {"support-site.example.org", QStringLiteral("https://support-site.example.org/support/")},
        {"evil.example/phish?", std::nullopt},
        {"user@evil.example", std::nullopt},
        {"evil.example:8443", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"http://veltrane.example", std::nullopt},
        {".example", std::nullopt},
        {"two words", std::nullopt},
    };
    for (const auto& [host, url] : rows) {
        SCOPED_TRACE(host.value_or("(unset)"));
        const auto made = feedbackURL(host);
        // Compared as text, so a URL that parses but is spelled differently would still fail.
        EXPECT_EQ(made ? std::optional<QString>(made->toString()) : std::nullopt, url);
    }
    StatusRig unset;
    EXPECT_FALSE(unset.bar->feedbackLink()->isVisible());
    StatusRig set("veltrane.example");
    EXPECT_TRUE(set.bar->feedbackLink()->isVisible());
    EXPECT_EQ(set.bar->feedbackLink()->text(), QStringLiteral("Send Feedback"));
}

TEST(WorkspaceStatusBar, TestnetIsNamedAndTheBrandIsCompact) {
    test::WorkspaceViewFixture v(NetworkEnvironment::testnet);
    WorkspaceStatusBar bar(*v.workspace, ColorScheme::light, ColorSchemeContrast::standard, 2, {});
    EXPECT_EQ(bar.network()->text(), QStringLiteral("Testnet"));
    EXPECT_TRUE(bar.brand()->compact());
    // At scale 2 the 34 pixel bar becomes 68. Equal minimum and maximum heights mean that a layout
    // can neither stretch nor squeeze it.
    EXPECT_EQ(bar.minimumHeight(), 68);
    EXPECT_EQ(bar.maximumHeight(), 68);
}

} // namespace
} // namespace veltrane

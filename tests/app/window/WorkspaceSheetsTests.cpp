// The workspace's one sheet over its window: a real workspace (scripted services, loopback venue) and
// real widgets on the offscreen platform, driven by QTest. Workspace changes reach views at the next
// display frame, which the tests publish by hand.

#include <memory>
#include <vector>

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "tests/app/ApplicationFixture.h"
#include "tests/app/ContentWindow.h"
#include "VeltraneApp/activity/BalanceTransferPanel.h"
#include "tests/app/LayoutCheck.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/settings/NotificationSettingsView.h"
#include "tests/app/L4ModelTestSupport.h"
#include "tests/app/ScreenReaderView.h"
#include "tests/app/WorkspaceCommandFixture.h"
#include "VeltraneApp/shell/SheetOverlay.h"
#include "VeltraneApp/shell/WorkspacePresentationViewport.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "VeltraneApp/window/WorkspaceSheetHost.h"

namespace veltrane {
namespace {

using test::WorkspaceCommandFixture;

// A window whose content (with a button in its corner) carries the workspace's sheet host.
struct SheetWindow {
    // The fixture that owns the workspace and the frames must be declared before this window,
    // since both are used by reference. The two callbacks below capture `this`, so the object has
    // to stay where it was built.
    SheetWindow(Workspace& workspace, FrameChanges& frames, double scale = 1,
                ColorScheme scheme = ColorScheme::light)
        : frames(frames) {
        test::fillWithContent(window, content, scheme);
        beneath = new QPushButton(QStringLiteral("Beneath"), content);
        // The button covers x 8 to 108 and y 8 to 36. Clicks aimed there land beside an open sheet
        // and show whether anything gets through to the content.
        beneath->setGeometry(8, 8, 100, 28);
        QObject::connect(beneath, &QPushButton::clicked, [this] { ++beneathClicks; });
        host = new WorkspaceSheetHost(workspace, content, scheme, ColorSchemeContrast::standard, scale);
        // The host asks for another window by its id. The test records the id instead of opening
        // anything, so `opened` lists the requests in order.
        host->setOpenWindow([this](const QString& id) { opened.push_back(id); });
        window.show();
        test::settleEvents();
    }

    // Publishes the frame's changes and lets the views follow.
    void frame() {
        frames.flush();
        test::settleEvents();
    }
    // The sheet may be null, so it is tested first. isVisible() also needs the window itself to be
    // shown, which the constructor has done.
    bool showing() const { return host->sheet() && host->sheet()->isVisible(); }

    FrameChanges& frames;
    QWidget window;
    QWidget* content = new QWidget();
    QPushButton* beneath = nullptr;
    WorkspaceSheetHost* host = nullptr;
    std::vector<QString> opened;
    int beneathClicks = 0;
};

// A filled-in order to put under cancel review. The tests here check only that such a review opens
// and closes the sheet, not these values.
OpenOrder sheetRestingOrder() {
    OpenOrder order;
    order.coin = "BTC";
    order.limitPx = "100";
    order.sz = "1";
    order.side = "B";
    order.oid = 7;
    order.timestamp = 1;
    return order;
}

// Each row gives a presentation, its width at the standard text size and whether that width is
// binding. The static functions are checked first, then a real view built from the same
// presentation, so the numbers and the widget cannot drift apart.
TEST(WorkspacePresentationView, EachPresentationHasItsWidthAndOnlyPanelsAreHeldToIt) {
    struct Row {
        WorkspacePresentation presentation;
        double width;
        bool fixed;
    };
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    const LeverageAdjustment adjustment{randomUUID(), f.marketOf("BTC"), test::connectionOf(f.kAddress), Leverage()};
    const L4OrderInspectionTarget target{test::l4Provenance(randomUUID()), L4OrderIdentity::Side::bid, Decimal(100)};
    const std::vector<Row> rows = {
        {{WorkspacePresentation::Panel{Overlay::markets}}, 650, true},
        {{WorkspacePresentation::Panel{Overlay::funding}}, 480, true},
        {{WorkspacePresentation::Panel{Overlay::notifications}}, 570, true},
        {{WorkspacePresentation::Panel{Overlay::account}}, 570, true},
        {{WorkspacePresentation::Panel{Overlay::agent}}, 570, true},
        {{WorkspacePresentation::Order{}}, 450, false},
        {{WorkspacePresentation::Leverage{adjustment}}, 380, false},
        {{WorkspacePresentation::Inspection{target}}, 620, false},
        {{WorkspacePresentation::Cancellation{}}, 450, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        EXPECT_EQ(WorkspacePresentationView::width(row.presentation), row.width);
        EXPECT_EQ(WorkspacePresentationView::fixesWidth(row.presentation), row.fixed);
        WorkspacePresentationView view(w, row.presentation, {}, ColorScheme::light, ColorSchemeContrast::standard, 1);
        EXPECT_EQ(view.viewport()->scrollArea(), nullptr) << "the standard size shows the content as it is";
        // The height limit is the same 650 for panels and for the other presentations. Only the
        // width depends on the kind.
        EXPECT_EQ(view.content()->maximumHeight(), 650);
        if (row.fixed) {
            // Equal minimum and maximum pin the panel: the markets panel, for example, can be
            // neither narrower nor wider than 650.
            EXPECT_EQ(view.content()->minimumWidth(), row.width);
            EXPECT_EQ(view.content()->maximumWidth(), row.width);
            // The sheet places the view at its hint: a panel narrower than that would be cut.
            EXPECT_EQ(view.sizeHint().width(), row.width);
        } else {
            // The width of these is not binding, so the content keeps no minimum and can give way
            // in a narrow space.
            EXPECT_EQ(view.content()->minimumWidth(), 0);
        }
        EXPECT_EQ(workspaceFontPixelSize(view.font()), 13);
    }
}

TEST(WorkspacePresentationView, TheNotificationsPanelShowsTheWorkspacesInbox) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    WorkspacePresentationView view(w, {WorkspacePresentation::Panel{Overlay::notifications}}, {}, ColorScheme::dark,
                                   ColorSchemeContrast::standard, 1);
    // The cast proves that the slot holds the real notifications panel and not a placeholder. It
    // gives null for another type, hence the assertion before the panel is used.
    auto* panel = qobject_cast<NotificationsPanel*>(view.content());
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->title()->text().isEmpty());
    EXPECT_EQ(view.sizeHint().width(), 570);
}

// Above the standard size the panel grows with the text and is put in a scroll area bounded by the
// window. The rows cover a roomy window and one too small for the margins.
TEST(WorkspacePresentationView, AtLargerTextThePanelScrollsInsideTheWindow) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    struct Row {
        double scale;
        QSizeF container;
        QSize scrollArea;
    };
    // The first row leaves margins of 48 across and 96 down: 1000 - 48 = 952 and 700 - 96 = 604.
    // In the second the same sums would give 252 by 104, so the expected size is the lower bound,
    // 300 by 240, even though that is taller than the window.
    for (const Row& row : {Row{2, {1000, 700}, {952, 604}}, Row{1.25, {300, 200}, {300, 240}}}) {
        SCOPED_TRACE(row.scale);
        WorkspacePresentationView view(w, {WorkspacePresentation::Panel{Overlay::account}}, {}, ColorScheme::light,
                                       ColorSchemeContrast::standard, row.scale, row.container);
        QScrollArea* area = view.viewport()->scrollArea();
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->size(), row.scrollArea);
        // The panel keeps its full scaled width inside the smaller scroll area: 570 * 2 = 1140
        // against 952, and 570 * 1.25 = 712.5, rounded to 713, against 300. The rest is reached by
        // scrolling.
        EXPECT_EQ(view.content()->width(), qRound(570 * row.scale));
        EXPECT_EQ(area->widget(), view.content());
    }
    // Back at the standard size: no scroll area, the panel at its own width again.
    WorkspacePresentationView view(w, {WorkspacePresentation::Panel{Overlay::account}}, {}, ColorScheme::light,
                                   ColorSchemeContrast::standard, 2, QSizeF(1000, 700));
    // The scale is changed on a living view, so the scroll area has to be taken away and the
    // limits computed for scale 2 have to be replaced, not just set at construction.
    setWorkspaceTextScale(&view, 1);
    EXPECT_EQ(view.viewport()->scrollArea(), nullptr);
    EXPECT_EQ(view.content()->maximumWidth(), 570);
    EXPECT_EQ(view.content()->maximumHeight(), 650);
}

TEST(WorkspaceSheetHost, TheWindowsMeasuredRoomReachesTheSheet) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    SheetWindow s(w, f.frames, 2);
    s.host->setContainerSize(QSizeF(0, 500));  // while the window is made: ignored
    // A size with a zero side leaves the earlier room of 1080 by 700 in place. Taking it over
    // would leave a sheet with no width to fit in.
    EXPECT_EQ(s.host->containerSize(), QSizeF(1080, 700));
    // The room is given before any sheet exists, so the host must keep it and hand it to the view
    // it makes later.
    s.host->setContainerSize(QSizeF(1000, 700));
    w.router().setOverlay(Overlay::account);
    s.frame();
    ASSERT_TRUE(s.showing());
    EXPECT_EQ(s.host->presentationView()->viewport()->scrollArea()->size(), QSize(952, 604));
    // No frame() follows: the new room must reach the open sheet within this call. The width stops
    // at the panel's own 570 * 2 = 1140, although 1400 - 48 = 1352 would fit, and the height is
    // 900 - 96 = 804.
    s.host->setContainerSize(QSizeF(1400, 900));
    EXPECT_EQ(s.host->presentationView()->viewport()->scrollArea()->size(), QSize(1140, 804));
}

// Both ways of closing go through the router: the overlay is cleared at once, while the sheet
// disappears with the next frame. The router is therefore checked before frame() and the sheet
// after it.
TEST(WorkspaceSheetHost, EscapeAndAClickBesideTheSheetCloseItThroughTheWorkspace) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    SheetWindow s(w, f.frames);
    EXPECT_FALSE(s.showing());
    w.router().setOverlay(Overlay::markets);
    s.frame();
    ASSERT_TRUE(s.showing());
    EXPECT_EQ(s.host->presentationView()->content()->objectName(), QStringLiteral("marketPalette"));

    QTest::keyClick(s.host->presentationView(), Qt::Key_Escape);
    EXPECT_EQ(w.router().overlay(), std::nullopt);
    s.frame();
    EXPECT_FALSE(s.showing());

    w.router().setOverlay(Overlay::markets);
    s.frame();
    ASSERT_TRUE(s.showing());
    // The click goes to the native window, so Qt picks the widget at that point as it does for a
    // real mouse. Sending it straight to the button would bypass whatever lies above it, and the
    // zero count below would prove nothing.
    QTest::mouseClick(s.window.windowHandle(), Qt::LeftButton, {}, s.beneath->geometry().center());
    EXPECT_EQ(w.router().overlay(), std::nullopt);
    EXPECT_EQ(s.beneathClicks, 0) << "the click beside the sheet reaches nothing";
    s.frame();
    EXPECT_FALSE(s.showing());
    EXPECT_TRUE(s.opened.empty()) << "a closed panel opens no window";
}

// The preview remembers which window role asked for it. Closing the review asks for the execution
// window when the request came from there, and asks for nothing when it came from the main window.
TEST(WorkspaceSheetHost, AClosedOrderReviewGivesTheFocusBackToTheWindowThatAskedForIt) {
    for (const WorkspaceWindowRole origin : {WorkspaceWindowRole::execution, WorkspaceWindowRole::main}) {
        SCOPED_TRACE(origin == WorkspaceWindowRole::execution ? "execution" : "main");
        // A new fixture and window for each origin, so `opened` starts empty and holds requests of
        // this pass only.
        WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        SheetWindow s(w, f.frames);
        // The preview is made from the draft, so the draft has to be filled in first.
        f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
        w.placement().makePreview(origin);
        s.frame();
        ASSERT_TRUE(s.showing());
        EXPECT_EQ(s.host->presentationView()->content()->objectName(), QStringLiteral("presentationSlot.order"));
        QTest::keyClick(s.host->presentationView(), Qt::Key_Escape);
        s.frame();
        EXPECT_FALSE(s.showing());
        if (origin == WorkspaceWindowRole::execution) {
            // Comparing the whole list also fails if the window is asked for twice.
            EXPECT_EQ(s.opened, std::vector<QString>{QStringLiteral("execution")});
        } else {
            EXPECT_TRUE(s.opened.empty());
        }
    }
}

// While the execution service is busy the workspace refuses to drop the preview. Escape and the
// click beside the sheet must then change nothing: not the preview, the view, the opened windows
// or the button beneath.
TEST(WorkspaceSheetHost, ARefusedDismissalKeepsTheSheet) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    SheetWindow s(w, f.frames);
    f.draft(OrderSide::buy, OrderKind::limit, "1", "100");
    w.placement().makePreview(WorkspaceWindowRole::execution);
    s.frame();
    ASSERT_TRUE(s.showing());
    // A QPointer turns null when its widget is destroyed. A view that was rebuilt would therefore
    // fail the comparison below, even if the new one landed at the same address.
    QPointer<WorkspacePresentationView> view = s.host->presentationView();
    // Set after the preview is up, so that the busy state meets only the attempts to dismiss it.
    f.fakes.execution->busy_ = true;
    QTest::keyClick(view, Qt::Key_Escape);
    // The point (20, 20) lies inside the button beneath, so a click that slipped past the sheet
    // would be counted.
    QTest::mouseClick(s.window.windowHandle(), Qt::LeftButton, {}, QPoint(20, 20));
    s.frame();
    EXPECT_TRUE(w.placement().preview());
    EXPECT_TRUE(s.showing());
    EXPECT_EQ(s.host->presentationView(), view) << "the same review keeps its view";
    EXPECT_TRUE(s.opened.empty());
    EXPECT_EQ(s.beneathClicks, 0);
}

// A view belongs to one presentation. Unrelated workspace changes must leave it alone, or what the
// user has typed would be lost. A different overlay must get a new one, so that no state carries
// over.
TEST(WorkspaceSheetHost, AnotherPresentationGetsAFreshViewAndTheSameOneKeepsItsOwn) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    SheetWindow s(w, f.frames);
    w.router().setOverlay(Overlay::account);
    s.frame();
    QPointer<WorkspacePresentationView> account = s.host->presentationView();
    ASSERT_TRUE(account);
    // A dynamic property stands in for what a user has entered: it lives and dies with this very
    // widget, so finding it on a later view would mean the widget was reused.
    account->setProperty("typed", QStringLiteral("state of the account panel"));

    w.draft().setSide(OrderSide::sell);  // another change of the workspace: the panel stays as it is
    s.frame();
    EXPECT_EQ(s.host->presentationView(), account);

    // One overlay replaces another with no closing in between. The sheet has to stay open while
    // its content is exchanged.
    w.router().setOverlay(Overlay::walletConnect);
    s.frame();
    ASSERT_TRUE(s.showing());
    EXPECT_NE(s.host->presentationView(), account.data());
    // frame() settles events after the flush, so a deletion the host has put off until then is
    // done by now.
    EXPECT_TRUE(account.isNull()) << "the old panel and its state are gone";
    EXPECT_FALSE(s.host->presentationView()->property("typed").isValid());
    EXPECT_EQ(s.host->presentationView()->content()->objectName(),
              QStringLiteral("presentationSlot.walletConnect"));
}

// A sheet takes the keyboard at its container, so that Escape reaches it from every control: a screen
// reader hears the sheet's name there (the panel's own name, else its heading), and no control of the
// sheet the keyboard can stop on is without a name.
TEST(WorkspaceSheetHost, TheSheetTakesTheKeyboardAtAStopNamedForItsPanelAndEveryStopInItIsNamed) {
    struct Case {
        Overlay overlay;
        std::string name;  // empty: the panel's heading, whatever it reads
    };
    const std::vector<Case> cases = {
        {Overlay::watchWallet, "Add Watch-only Wallet"},
        {Overlay::notifications, ""},
        {Overlay::account, "Account"},
        {Overlay::agent, ""},
        {Overlay::markets, ""},
        {Overlay::tradingSession, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.overlay)));
        WorkspaceCommandFixture f;
        Workspace& w = f.buildReady();
        SheetWindow s(w, f.frames);
        s.window.activateWindow();
        // Qt reports a focus widget only for the active window, so the focus checks below mean
        // nothing until activation has arrived.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window));
        // The focus starts on a control outside the sheet, so the test shows that opening the
        // sheet moves it.
        s.beneath->setFocus(Qt::TabFocusReason);
        w.router().setOverlay(c.overlay);
        s.frame();
        ASSERT_TRUE(s.showing());
        WorkspacePresentationView* view = s.host->presentationView();
        QWidget* focused = QApplication::focusWidget();
        // A panel may leave the focus on the container or give it to one of its own controls. Both
        // count as the sheet having the keyboard.
        ASSERT_TRUE(focused == view || view->isAncestorOf(focused));
        const std::string told = test::focusedElementName(view);
        EXPECT_FALSE(QString::fromStdString(told).trimmed().isEmpty())
            << "the sheet takes the keyboard at a stop without a name";
        // The exact name is expected only when the container itself has the focus. For a control
        // inside, or a case with an empty name, it is enough that the name is not blank.
        if (focused == view && !c.name.empty()) { EXPECT_EQ(told, c.name); }
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // the stops that lack a name.
        EXPECT_EQ(test::unnamedFocusStops(view), std::vector<std::string>{});
    }
}

// A cancel review is held apart from the overlay, and no overlay is set here. The host must follow
// that state too: setting the review opens the sheet, and clearing it through the router closes
// it.
TEST(WorkspaceSheetHost, APresentationOfItsOwnOpensTheSheetAndItsEndClosesIt) {
    WorkspaceCommandFixture f;
    Workspace& w = f.buildReady();
    SheetWindow s(w, f.frames);
    WorkspaceTestAccess::setCancelReview(w, sheetRestingOrder());
    s.frame();
    ASSERT_TRUE(s.showing());
    EXPECT_EQ(s.host->presentationView()->content()->objectName(),
              QStringLiteral("presentationSlot.cancellation"));
    w.router().setCancelReview(std::nullopt);
    s.frame();
    EXPECT_FALSE(s.showing());
}

// MARK: - Screenshots

TEST(WorkspaceSheetHost, ScreenshotsOfAPanelSheetInBothSchemesAtTwoTextSizes) {
    const QString folder = test::screenshotFolder(QStringLiteral("workspace-sheets"));
    if (folder.isEmpty()) GTEST_SKIP() << "no screenshot folder named";
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            WorkspaceCommandFixture f;
            Workspace& w = f.buildReady();
            SheetWindow s(w, f.frames, scale, scheme);
            s.window.resize(1510, 960);
            // The host is told the same size as the window, before the sheet opens. At scale 2 the
            // panel is then 1140 wide and fits across.
            s.host->setContainerSize(QSizeF(1510, 960));
            // The account panel the program shows in that sheet, not an empty slot of its size.
            s.host->setContentFactory(accountPresentations(f.loop.executor(), [] { return true; }));
            w.router().setOverlay(Overlay::account);
            s.frame();
            // The names run from sheet-570-light-100.png to sheet-570-dark-200.png. The 570 is the
            // account panel's width at the standard size and stays in the name at both scales.
            const QString name = QStringLiteral("sheet-570-%1-%2.png")
                                     .arg(QLatin1String(scheme == ColorScheme::dark ? "dark" : "light"))
                                     .arg(qRound(scale * 100));
            // The whole window is saved, so the picture also shows how the sheet sits over the
            // content.
            ASSERT_TRUE(test::saveChecked(s.window, folder + QLatin1Char('/') + name));
        }
    }
}

} // namespace
} // namespace veltrane

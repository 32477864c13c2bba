/*
 * Assembles the workspace's content in numbered stages, run back to back or one per turn of the
 * event loop, and holds back an early show until the last is done. stage_ is the next stage to run
 * and also decides built(), build_ tells one build from the next so that a leftover timer does
 * nothing, and showWhenBuilt_ remembers a show that came too soon. Stage 0 makes the view that
 * later stages fill, so it has to run first. Requests to open windows and pages leave through
 * openWindow_ and openURL_.
 */
#include "VeltraneApp/application/WorkspaceWindow.h"

#include "VeltraneApp/application/WorkspaceCommands.h"

#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "VeltraneApp/activity/ActivityView.h"
#include "VeltraneApp/application/BookPresentations.h"
#include "VeltraneApp/book/BookView.h"
#include "VeltraneApp/book/TradeTapeView.h"
#include "VeltraneApp/chart/ChartPane.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/shell/AppCrashReporting.h"
#include "VeltraneApp/shell/SplitPersistence.h"
#include "VeltraneApp/shell/WindowPersistence.h"
#include "VeltraneApp/shell/WorkspaceColumnsLayout.h"
#include "VeltraneApp/sidebar/SidebarView.h"
#include "VeltraneApp/platform/SessionLockMonitor.h"
#include "VeltraneApp/ticket/OrderEntryView.h"
#include "VeltraneApp/ticket/TicketPresentations.h"
#include "VeltraneApp/funding/FundingPresentations.h"
#include "VeltraneApp/protection/ProtectionPanel.h"
#include "VeltraneApp/activity/BalanceTransferPanel.h"
#include "VeltraneApp/margin/IsolatedMarginPanel.h"
#include "VeltraneApp/margin/LeverageAdjustmentPanel.h"
#include "VeltraneApp/shell/SheetOverlay.h"
#include "VeltraneApp/window/WorkspaceSheetHost.h"
#include "VeltraneApp/window/WorkspaceView.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"

namespace veltrane {

WorkspaceWindow::WorkspaceWindow(Workspace& workspace, SettingsStore& preferences, NumberFormattingPreferences& numbers,
                                 std::shared_ptr<Clock> clock, boost::asio::any_io_executor main, ColorScheme scheme,
                                 double scale, Construction construction)
    : SceneWindow(QStringLiteral("workspace"), scheme, scale), workspace_(workspace), preferences_(preferences),
      numbers_(numbers), clock_(std::move(clock)), main_(std::move(main)) {
    setWindowTitle(QStringLiteral("VeltraneX"));
    setTradingWindowRole(this, WorkspaceWindowRole::main);
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The first stage runs at once on the staged path too, so view_ is set when the constructor
    // returns while the chart, ticket and sidebar may still be null. On the whole path
    // contentBuilt() goes out inside the constructor, before a caller can connect to it; built()
    // answers the question afterwards.
    if (construction == Construction::staged) {
        ++build_;
        stage_ = 0;
        buildStage(stage_++);
        scheduleStage();
    } else {
        rebuildContent();
    }
    // Two notifiers, because the report mixes both sources: the chart's expanded state comes from
    // the workspace's panels, the book profile and connection from the market. The direct call
    // below sends the starting values without waiting for a change.
    connect(&workspace_, &ChangeNotifier::changed, this, &WorkspaceWindow::reportContext);
    connect(&workspace_.market(), &ChangeNotifier::changed, this, &WorkspaceWindow::reportContext);
    reportContext();
    persistence_ = new WindowPersistence(this, preferences, persistenceName(workspace), WorkspaceWindowRole::main,
                                         clock_, main_);
    // Restoring comes after resize(kDefaultSize) above; the other way round the default size would
    // overwrite a restored frame.
    persistence_->restore();
}

WorkspaceWindow::~WorkspaceWindow() = default;

// The workspace's key prefix comes first, so workspaces with different prefixes keep separate
// frames. Changing the suffix would leave frames stored under the old name unread.
std::string WorkspaceWindow::persistenceName(const Workspace& workspace) {
    return workspace.keyPrefix() + "window.v1.main";
}

// The base class handles the event before shown() goes out. Qt can deliver further show events to
// the same window, for instance after hiding and showing it, so a listener has to cope with
// repeats.
void WorkspaceWindow::showEvent(QShowEvent* event) {
    SceneWindow::showEvent(event);
    Q_EMIT shown();
}

WorkspaceColumnsLayout* WorkspaceWindow::content() const { return view_ != nullptr ? view_->columns() : nullptr; }

SplitPersistence* WorkspaceWindow::columnsPersistence() const {
    return view_ != nullptr ? view_->columnsPersistence() : nullptr;
}

// show() and hide() both arrive here. A show during stage 3 just sets the flag, and
// finishBuilding() carries it out once stage_ has reached 7; a hide in between clears the flag, so
// the window then stays hidden.
void WorkspaceWindow::setVisible(bool visible) {
    if (visible && !built()) {
        showWhenBuilt_ = true;
        return;
    }
    if (!visible) showWhenBuilt_ = false;
    SceneWindow::setVisible(visible);
}

// Raising build_ first cuts off a staged build in progress: its waiting timer holds the old number
// and returns without building. A show that was waiting for that build is honoured by
// finishBuilding() here. stage_ is advanced before each stage's body runs, so built() is already
// true inside the last one.
void WorkspaceWindow::rebuildContent() {
    ++build_;
    for (stage_ = 0; stage_ < kStages;) buildStage(stage_++);
    finishBuilding();
}

void WorkspaceWindow::scheduleStage() {
    // The build number is captured by value and compared when the timer fires: a timer set in
    // build 1 does nothing once a rebuild has made it 2. With the window as context object, Qt
    // drops the call if the window is destroyed first. The next timer is set after a stage has
    // finished, so a build has one waiting at a time.
    QTimer::singleShot(0, this, [this, build = build_] {
        if (build != build_ || built()) return;
        buildStage(stage_++);
        if (built()) {
            finishBuilding();
        } else {
            scheduleStage();
        }
    });
}

// contentBuilt() goes out before the window appears, so directly connected listeners can finish
// their setup unseen. A rebuild of a window already on screen finds the flag unset and returns
// before raise() and activateWindow(), leaving the focus where the user has it.
void WorkspaceWindow::finishBuilding() {
    Q_EMIT contentBuilt();
    if (!showWhenBuilt_) return;
    showWhenBuilt_ = false;
    show();
    raise();
    activateWindow();
}

// The stages in the order a whole build makes them: a widget placed in the window joins the end of
// its focus chain, so the same order gives the same Tab order.
void WorkspaceWindow::buildStage(int stage) {
    // Stages rely on earlier ones: 1 to 6 use the view_ of stage 0, and 3 uses the activity_ of
    // stage 2. Adding or removing a stage means changing kStages as well, since built() and the
    // loop in rebuildContent() count by it.
    switch (stage) {
    case 0: buildFrame(); break;
    case 1:
        chart_ = new ChartPane(workspace_.chartPieces(), numbers_, clock_, main_, colorScheme(), ColorSchemeContrast::standard,
                               textScale());
        view_->setChart(chart_);
        break;
    case 2:
        // The activity panel below the chart, its content inset 22 points; its history area comes next.
        activity_ = new ActivityView(workspace_.activityPieces(), numbers_, clock_, colorScheme(),
                                     ColorSchemeContrast::standard, textScale(), 22, nullptr,
                                     ActivityView::HistoryParts::later);
        view_->setActivity(activity_);
        break;
    case 3: activity_->buildHistoryParts(); break;
    case 4: buildBookAndTape(); break;
    case 5: buildTicket(); break;
    case 6:
        // The view has been the window's child since stage 0 but joins the layout here, so the
        // layout does not size it while parts are still being added.
        layout()->addWidget(view_);
        sidebar_ = new SidebarView(workspace_.sidebarPieces(), numbers_, clock_, colorScheme(), ColorSchemeContrast::standard, textScale());
        view_->columns()->setSidebar(sidebar_);
        motionChanged();
        break;
    default: break;
    }
}

void WorkspaceWindow::buildFrame() {
    // On a rebuild the old view goes first, along with the parts placed in it. The four pointers
    // are cleared with it because motionChanged() tests them for null and would otherwise call
    // into deleted widgets until their stages have run again. On the first build view_ is null and
    // the delete does nothing.
    delete view_;
    chart_ = nullptr;
    activity_ = nullptr;
    ticket_ = nullptr;
    sidebar_ = nullptr;
    WorkspaceView::Actions actions;
    // The lambda reads openWindow_ when it is called, not when it is made. The setters run after
    // the constructor has built this frame, so a copy taken here would stay empty; until one is
    // set, the request is dropped.
    actions.openWindow = [this](std::string_view id) {
        if (openWindow_) openWindow_(id);
    };
    actions.openURL = [this](const QUrl& url) {
        if (openURL_) openURL_(url);
    };
    view_ = new WorkspaceView(workspace_, preferences_, clock_, main_, numbers_, colorScheme(),
                              ColorSchemeContrast::standard, textScale(), std::move(actions), this);
    // The order ticket's confirmations show in the window's sheet; sleep abandons a running hold.
    auto* sleep = findChild<SessionLockMonitor*>(QStringLiteral("confirmationSleep"), Qt::FindDirectChildrenOnly);
    if (sleep == nullptr) {
        sleep = SessionLockMonitor::forThisSession(this).release();
        sleep->setObjectName(QStringLiteral("confirmationSleep"));
    }
    TicketPresentationOptions presentations;
    presentations.main = main_;
    presentations.lock = sleep;
    // The book's order inspection, the funding sheet, the order ticket's views, the protection, margin and
    // leverage panels, then the account panel.
    FundingPresentationOptions funding;
    funding.main = main_;
    funding.clock = clock_;
    funding.openURL = [this](const QUrl& url) {
        if (openURL_) openURL_(url);
    };
    BookPresentationOptions book;
    book.main = main_;
    view_->sheetHost()->setContentFactory(WorkspacePresentationView::firstOf(
        {bookPresentations(std::move(book)), fundingPresentations(std::move(funding)),
         ticketPresentations(std::move(presentations)), protectionPresentations(main_), marginPresentations(main_),
         leveragePresentations(main_), accountPresentations(main_, [this] { return reduceMotion(); })}));
}

void WorkspaceWindow::buildBookAndTape() {
    // The book column and the tape below it.
    const BookViewEnvironment books{colorScheme(), ColorSchemeContrast::standard, textScale(), false, isActiveWindow()};
    BookView::Options bookOptions;
    bookOptions.environment = books;
    bookOptions.useBookSize = [this](const std::string& size, const std::string& coin) {
        workspace_.ticketCommands().useBookSize(size, coin);
    };
    view_->bookTape()->setBook(new BookView(workspace_.bookPieces(), numbers_, std::move(bookOptions)));
    TradeTapeView::Options tapeOptions;
    tapeOptions.environment = books;
    tapeOptions.openURL = [this](const QUrl& url) {
        if (openURL_) openURL_(url);
    };
    const MarketDataService& market = workspace_.market();
    view_->bookTape()->setTape(new TradeTapeView({market.directory(), market.tape(), market.candles(), market.status()},
                                                 numbers_, std::move(tapeOptions)));
}

void WorkspaceWindow::buildTicket() {
    OrderEntryView::Actions ticketActions;
    ticketActions.openWindow = [this](std::string_view id) {
        if (openWindow_) openWindow_(id);
    };
    ticket_ = new OrderEntryView(workspace_.ticketPieces(), numbers_, clock_, main_, false, colorScheme(),
                                 ColorSchemeContrast::standard, textScale(), std::move(ticketActions));
    view_->columns()->setInspector(ticket_);
}

void WorkspaceWindow::scaleChanged() { reportContext(); }

void WorkspaceWindow::motionChanged() {
    if (view_ == nullptr) return;
    // Views of stages still to come take it when the last stage passes it on.
    view_->setReduceMotion(reduceMotion());
    if (chart_ != nullptr) chart_->setReduceMotion(reduceMotion());
    if (ticket_ != nullptr) ticket_->setReduceMotion(reduceMotion());
    if (sidebar_ != nullptr) sidebar_->setReduceMotion(reduceMotion());
}

void WorkspaceWindow::reportContext() {
    // The controller hands on only a context that differs from the last one.
    AppCrashReporting::update(CrashReportContext{workspace_.market().bookGate().l4Profile().has_value(),
                                                 workspace_.market().status().connection(), workspace_.panels().isChartExpanded()});
}

} // namespace veltrane

/*
 * Builds the activity panel, a row of tabs above a stack of pages, and keeps it in step with the
 * account, the wallet and the number format. build() creates the widgets and models once;
 * applyWorkspaceTextScale() then supplies the lengths that depend on text size. refresh() is the
 * central path: it updates the models first, then the tab counts read from them, picks the page
 * through content(), and starts a history load when the tab or the address has changed. The
 * history page may be built later through buildHistoryParts(), so code that touches it first
 * checks for null.
 */
#include "VeltraneApp/activity/ActivityView.h"

#include <algorithm>
#include <cmath>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/activity/ActivityTableView.h"
#include "VeltraneApp/activity/BalancesTableModel.h"
#include "VeltraneApp/activity/EventsTableModel.h"
#include "VeltraneApp/activity/HistoryControls.h"
#include "VeltraneApp/activity/HistoryTableModels.h"
#include "VeltraneApp/activity/OpenOrdersTableModel.h"
#include "VeltraneApp/activity/PositionsTableModel.h"
#include "VeltraneApp/design/EmptyState.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/ActivityPieces.h"
#include "VeltraneApp/workspace/WalletServices.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/text/l10n/ActivityView.h"
#include "VeltraneCore/text/l10n/BalanceTable.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

// Rounds to the nearest whole pixel, halves away from zero: 6 points at scale 1.25 is 7.5 and
// gives 8.
int px(double points, double scale) { return static_cast<int>(std::lround(points * scale)); }

// Shared by the positions and open orders tables, so a change here alters both. The header is
// nearly as tall as a row because its titles may take two lines.
ActivityTableView::Metrics rowTableMetrics() {
    ActivityTableView::Metrics metrics;
    metrics.spacing = 4;
    metrics.rowHeight = 44;
    metrics.headerHeight = 40;
    metrics.headerLines = 2;
    metrics.headerMinimumScale = 0.85;
    metrics.divider = true;
    return metrics;
}

// QScrollArea turns on background filling for the widget it is given, and that widget inherits
// this palette, so the Window colour set here is what shows behind the content. The viewport
// itself is left unfilled and lets the panel's own background through.
void styleScroll(QScrollArea* scroll, const Palette& colors) {
    scroll->setFrameShape(QFrame::NoFrame);
    QPalette palette = scroll->palette();
    palette.setColor(QPalette::Window, colors.background());
    palette.setColor(QPalette::Base, colors.background());
    scroll->setPalette(palette);
    scroll->viewport()->setAutoFillBackground(false);
}

} // namespace

// The order of the steps matters: build() must come before the subscriptions and refresh(),
// because these reach models and widgets that it creates. With a value other than
// HistoryParts::now the history page stays null until buildHistoryParts().
ActivityView::ActivityView(ActivityPieces pieces, NumberFormattingPreferences& numbers,
                           std::shared_ptr<Clock> clock, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                           double contentInset, QWidget* parent, HistoryParts history)
    : QWidget(parent),
      pieces_(pieces),
      numbers_(numbers),
      clock_(std::move(clock)),
      context_(pieces, numbers, Palette{scheme, contrast}),
      scale_(scale),
      inset_(contentInset) {
    setObjectName(QStringLiteral("activityView"));
    build(history == HistoryParts::now);
    // The callbacks below are held by objects that can outlive this view. The QPointer turns null
    // when the view is destroyed, so a late call does nothing.
    QPointer<ActivityView> guarded(this);
    numbersSubscription_ = numbers_.subscribe([guarded](NumberFormattingStyle) {
        if (guarded) guarded->numbersChanged();
    });
    refreshes_.observe(&pieces_.changes);
    refreshes_.observe(&pieces_.services.account);
    refreshes_.observe(&pieces_.marketDirectory.notifier());
    refreshes_.observe(&pieces_.events);
    refreshes_.observe(pieces_.services.wallet.changes());
    // The history service tells of its states' changes itself: each one refreshes the panel once.
    if (const auto& history = pieces_.services.account.history()) {
        // Kept so that the destructor can find the service again; it is locked there because the
        // service may be gone by then. onChange is a single slot, so setting it replaces an
        // earlier handler.
        history_ = history;
        history->onChange = [guarded] {
            if (guarded) guarded->refreshes_.schedule();
        };
    }
    // This first refresh has no earlier tab or address to compare with, so it fills the panel
    // without loading history. The first load waits for showEvent().
    refresh();
}

// Undoes the two registrations that hold a callback into this view: the number format subscription
// and the history service's onChange.
ActivityView::~ActivityView() {
    numbers_.unsubscribe(numbersSubscription_);
    if (const auto history = history_.lock()) history->onChange = nullptr;
}

// The tab names and the history kinds do not match word for word: trades shows fills, history
// shows orders and log shows the ledger. ActivityTab::fills has no kind and falls to the default,
// so selecting it starts no history load and hides the history controls.
std::optional<AccountHistoryKind> ActivityView::historyKind(ActivityTab tab) {
    switch (tab) {
    case ActivityTab::trades:
        return AccountHistoryKind::fills;
    case ActivityTab::funding:
        return AccountHistoryKind::funding;
    case ActivityTab::history:
        return AccountHistoryKind::orders;
    case ActivityTab::log:
        return AccountHistoryKind::ledger;
    default:
        return std::nullopt;
    }
}

// The order of the tests carries the rule. The agent tab comes first because its events need no
// account; after that, a missing address gives the empty page whatever the tab. What is left at
// the end, ActivityTab::fills included, belongs to the history page.
ActivityView::Content ActivityView::content() const {
    const ActivityTab tab = pieces_.panels.activity();
    if (tab == ActivityTab::agent) return Content::events;
    if (!pieces_.services.account.address()) return Content::empty;
    if (tab == ActivityTab::positions) return Content::positions;
    if (tab == ActivityTab::orders) return Content::orders;
    if (tab == ActivityTab::balances) return Content::balances;
    return Content::history;
}

// The table fills the space between the two insets but does not go below its scaled minimum. With
// 1000 pixels available, an inset of 16 and a scale of 1.25, the insets take 40 and the table gets
// 960, unless the minimum is larger.
double ActivityView::balancesWidth(double available) const {
    return std::max(kBalancesMinimumWidth * scale_, available - 2 * inset_ * scale_);
}

// Runs once, from the constructor. Margins, fonts and heights that follow the text scale are
// mostly left out here, since the call at the end sets them in the same way as a later change of
// scale.
void ActivityView::build(bool withHistory) {
    const Palette& colors = context_.colors();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Tab bar.
    tabScroll_ = new QScrollArea(this);
    tabScroll_->setObjectName(QStringLiteral("activityTabs"));
    tabScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll_->setWidgetResizable(true);
    styleScroll(tabScroll_, colors);
    auto* bar = new QWidget;
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setSpacing(0);
    // tabs_ and counts_ run parallel to kVisibleActivityTabs: the same index means the same tab in
    // tabButton(), countText() and refreshTabs().
    for (std::size_t i = 0; i < kVisibleActivityTabs.size(); ++i) {
        const ActivityTab tab = kVisibleActivityTabs[i];
        auto* button = new QuietButton(QString(), false, colors.scheme, colors.contrast, scale_, bar);
        button->setObjectName(QStringLiteral("activityTab.") + QString::fromUtf8(rawValue(tab).data(),
                                                                                static_cast<int>(rawValue(tab).size())));
        auto* label = new QWidget;
        auto* labelLayout = new QHBoxLayout(label);
        labelLayout->setContentsMargins(0, 0, 0, 0);
        labelLayout->setSpacing(px(6, scale_));
        // The namespace qualifier is needed: inside this initializer a plain "title" already means
        // the QLabel being declared.
        auto* title = new QLabel(QString::fromStdString(veltrane::title(tab)));
        title->setTextFormat(Qt::PlainText);
        auto* count = new QLabel;
        count->setTextFormat(Qt::PlainText);
        count->setObjectName(QStringLiteral("count"));
        count->hide();
        labelLayout->addWidget(title);
        labelLayout->addWidget(count);
        button->setLabel(label);
        // The button's own text is empty and its title is a child label, so a screen reader needs
        // the name given here.
        button->setAccessibleName(title->text());
        // The tab is captured by value because the loop variable is gone by the time of a click.
        connect(button, &QAbstractButton::clicked, this, [this, tab] { pressTab(tab); });
        tabs_[i] = button;
        counts_[i] = count;
        barLayout->addWidget(button);
    }
    barLayout->addStretch(1);
    tabScroll_->setWidget(bar);
    layout->addWidget(tabScroll_);

    separator_ = new QFrame(this);
    separator_->setObjectName(QStringLiteral("activitySeparator"));
    layout->addWidget(separator_);

    stack_ = new QStackedWidget(this);
    // A pane shorter than its pages' least heights keeps its tabs' row whole and gives the page what is
    // left (its tables scroll, its message gives way), rather than laying the page over the tabs.
    stack_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    layout->addWidget(stack_, 1);

    // Events.
    events_ = new EventsTableModel(context_, this);
    ActivityTableView::Metrics eventMetrics;
    eventMetrics.rowHeight = 34;
    eventMetrics.showHeader = false;
    eventMetrics.contentInset = inset_;
    eventsTable_ = new ActivityTableView(events_, eventMetrics, colors, scale_);
    eventsTable_->setObjectName(QStringLiteral("eventsTable"));
    // Each table is named by its tab: a screen reader that Tabs into one says which it is.
    eventsTable_->setAccessibleName(QString::fromStdString(veltrane::title(ActivityTab::agent)));
    stack_->addWidget(eventsTable_);

    // No account.
    empty_ = new EmptyState(QStringLiteral("tray"),
                            catalogText(L10n::ActivityView::aClearViewOfYourAccount()),
                            catalogText(L10n::ActivityView::watchAnAddressToSeePositionsOpenOrdersFillsAnd()),
                            colors.scheme, colors.contrast, scale_);
    stack_->addWidget(empty_);

    // Positions.
    positions_ = new PositionsTableModel(context_, this);
    positionsPage_ = new QWidget;
    auto* positionsLayout = new QVBoxLayout(positionsPage_);
    positionsLayout->setSpacing(0);
    stale_ = new QLabel(catalogText(L10n::ActivityView::accountDataIsStaleValuesBelowAreTheLastReceived()));
    stale_->setObjectName(QStringLiteral("staleNotice"));
    stale_->setTextFormat(Qt::PlainText);
    positionsLayout->addWidget(stale_);
    positionsTable_ = new ActivityTableView(positions_, rowTableMetrics(), colors, scale_);
    positionsTable_->setObjectName(QStringLiteral("positionsTable"));
    positionsTable_->setAccessibleName(QString::fromStdString(veltrane::title(ActivityTab::positions)));
    positionsLayout->addWidget(positionsTable_, 1);
    stack_->addWidget(positionsPage_);

    // Open orders.
    orders_ = new OpenOrdersTableModel(context_, this);
    ordersPage_ = new QWidget;
    auto* ordersLayout = new QVBoxLayout(ordersPage_);
    ordersLayout->setSpacing(0);
    ordersTable_ = new ActivityTableView(orders_, rowTableMetrics(), colors, scale_);
    ordersTable_->setObjectName(QStringLiteral("ordersTable"));
    ordersTable_->setAccessibleName(QString::fromStdString(veltrane::title(ActivityTab::orders)));
    ordersLayout->addWidget(ordersTable_, 1);
    stack_->addWidget(ordersPage_);

    // Balances: a fixed-width table in a scroll area of both directions.
    balances_ = new BalancesTableModel(context_, BalancesTableModel::defaultWeights(), this);
    balances_->onSend = [this](const USDCBalanceReadout& row) { send(row); };
    balancesScroll_ = new QScrollArea;
    balancesScroll_->setObjectName(QStringLiteral("balancesScroll"));
    // The holder keeps the size placeBalances() gives it. Were it resizable, the area would
    // stretch it to the viewport and override that size.
    balancesScroll_->setWidgetResizable(false);
    styleScroll(balancesScroll_, colors);
    balancesHolder_ = new QWidget;
    ActivityTableView::Metrics balanceMetrics;
    balanceMetrics.spacing = 12;
    balanceMetrics.scaleSpacing = false;
    balanceMetrics.rowHeight = 40;
    balanceMetrics.headerHeight = 32;
    // The holder has no layout, so the table stays where placeBalances() puts it.
    balancesTable_ = new ActivityTableView(balances_, balanceMetrics, colors, scale_, balancesHolder_);
    balancesTable_->setObjectName(QStringLiteral("balancesTable"));
    balancesTable_->setAccessibleName(QString::fromStdString(veltrane::title(ActivityTab::balances)));
    // The table is made as tall as its whole content, so vertical scrolling belongs to the area
    // around it and the header moves with the rows.
    balancesTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    balancesScroll_->setWidget(balancesHolder_);
    stack_->addWidget(balancesScroll_);

    if (withHistory) buildHistory();

    // Must follow the creation of all the pages, since it reaches into the events, empty,
    // positions, orders and balances widgets without null checks. The history page is the
    // exception and may be absent.
    applyWorkspaceTextScale(scale_);
}

// Lengths are worked out from unscaled points on each call, so repeated changes of scale do not
// add up rounding errors.
void ActivityView::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    const Palette& colors = context_.colors();
    auto* bar = tabScroll_->widget();
    bar->layout()->setContentsMargins(px(12, scale), px(7, scale), px(12, scale), px(7, scale));
    for (QLabel* count : counts_) {
        // The count label's parent is the small widget that holds title and count, so this layout
        // is the row whose gap was set in build().
        if (auto* row = count->parentWidget(); row && row->layout()) row->layout()->setSpacing(px(6, scale));
    }
    // Read after the margins are set, because the bar's size hint includes them.
    tabScroll_->setFixedHeight(bar->sizeHint().height());
    // Keeps the line visible at small scales: 1 point at scale 0.4 would round to 0 pixels.
    separator_->setFixedHeight(std::max(1, px(1, scale)));
    const bool increased = colors.contrast == ColorSchemeContrast::increased;
    QPalette line = separator_->palette();
    line.setColor(QPalette::Window, withOpacity(colors.text(), increased ? 0.3 : 0.075));
    separator_->setPalette(line);
    separator_->setAutoFillBackground(true);

    const int inset = px(inset_, scale);
    positionsPage_->layout()->setContentsMargins(inset, 0, inset, 0);
    ordersPage_->layout()->setContentsMargins(inset, 0, inset, 0);
    stale_->setFont(workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
    stale_->setContentsMargins(0, px(8, scale), 0, px(8, scale));
    QPalette warning = stale_->palette();
    warning.setColor(QPalette::WindowText, colors.caution());
    stale_->setPalette(warning);
    for (ActivityTableView* table : {eventsTable_, positionsTable_, ordersTable_, balancesTable_}) table->setScale(scale);
    applyHistoryScale(scale);
    empty_->applyWorkspaceTextScale(scale);
    // Comes after the tables have taken the new scale, because the placement uses the balances
    // table's content height.
    placeBalances();
}

void ActivityView::applyHistoryScale(double scale) {
    // Lets build() and later scale changes run before the history page exists; buildHistoryParts()
    // calls this again once it does.
    if (historyPage_ == nullptr) return;
    for (ActivityTableView* table : historyViews_) table->setScale(scale);
    historyTables_->setContentsMargins(px(inset_, scale), 0, px(inset_, scale), 0);
    historyControls_->applyWorkspaceTextScale(scale);
}

// Gives the table its width and full height, then sizes the holder to the table plus an inset on
// both sides. For a viewport of 1000, an inset of 16 and a scale of 1.25, the table is 960 wide at
// x = 20 and the holder 1000, so nothing scrolls sideways. Once the minimum width wins, the holder
// outgrows the viewport and the area scrolls. Call it again when the viewport, the scale or the
// number of rows changes.
void ActivityView::placeBalances() {
    const double available = balancesScroll_->viewport()->width();
    const int width = static_cast<int>(std::lround(balancesWidth(available)));
    const int inset = px(inset_, scale_);
    const int height = balancesTable_->contentHeight();
    balancesTable_->setGeometry(inset, 0, width, height);
    balancesHolder_->resize(width + 2 * inset, height);
}

void ActivityView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeBalances();
}

void ActivityView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), context_.colors().background());
}

// Null for a tab that is not in kVisibleActivityTabs.
QuietButton* ActivityView::tabButton(ActivityTab tab) const {
    for (std::size_t i = 0; i < kVisibleActivityTabs.size(); ++i) {
        if (kVisibleActivityTabs[i] == tab) return tabs_[i];
    }
    return nullptr;
}

QString ActivityView::countText(ActivityTab tab) const {
    for (std::size_t i = 0; i < kVisibleActivityTabs.size(); ++i) {
        // isHidden() tells whether the label itself was hidden. isVisible() would also be false
        // while the panel or a parent is not on screen, and the count would be lost.
        if (kVisibleActivityTabs[i] == tab) return counts_[i]->isHidden() ? QString() : counts_[i]->text();
    }
    return {};
}

// Balances and positions are counted from their models, so those must be refreshed first; orders
// are counted straight from the account. Other tabs keep a count of zero.
void ActivityView::refreshTabs() {
    const AccountService& account = pieces_.services.account;
    for (std::size_t i = 0; i < kVisibleActivityTabs.size(); ++i) {
        const ActivityTab tab = kVisibleActivityTabs[i];
        tabs_[i]->setSelected(pieces_.panels.activity() == tab);
        std::size_t count = 0;
        switch (tab) {
        case ActivityTab::balances:
            count = balances_->rows().size();
            break;
        case ActivityTab::positions:
            count = positions_->positions().size();
            break;
        case ActivityTab::orders:
            count = account.orders().size();
            break;
        default:
            break;
        }
        // Plain digits: a count is not a figure in the user's number format.
        counts_[i]->setText(QStringLiteral("(") + QString::number(count) + QStringLiteral(")"));
        // A count of 3 shows as "(3)", while zero hides the label instead of showing "(0)".
        counts_[i]->setVisible(count > 0);
    }
    // A count that appears or disappears can change the bar's size hint, so the fixed height is
    // taken again.
    tabScroll_->setFixedHeight(tabScroll_->widget()->sizeHint().height());
}

// Can be called at any time after build(), and repeatedly: it reads the present state afresh and
// compares the tab and address with those of the last call to decide on loading.
void ActivityView::refresh() {
    const AccountService& account = pieces_.services.account;
    positions_->refresh();
    orders_->refresh();
    events_->refresh();
    // The row button's title follows the same test as send(): with a connection it reads as send
    // and opens the funding overlay, without one it reads as connect and opens the account
    // overlay.
    const auto& connection = pieces_.services.wallet.connection();
    balances_->setRows(USDCBalanceReadout::rows(account.state(), account.balances(), account.abstraction()),
                       catalogText(connection ? L10n::Common::send() : L10n::BalanceTable::connect()));
    stale_->setVisible(positions_->staleNotice());
    refreshTabs();

    switch (content()) {
    case Content::events:
        stack_->setCurrentWidget(eventsTable_);
        break;
    case Content::empty:
        stack_->setCurrentWidget(empty_);
        break;
    case Content::positions:
        stack_->setCurrentWidget(positionsPage_);
        break;
    case Content::orders:
        stack_->setCurrentWidget(ordersPage_);
        break;
    case Content::balances:
        stack_->setCurrentWidget(balancesScroll_);
        // The rows were just replaced, so the content height may differ from the one last placed.
        placeBalances();
        break;
    case Content::history:
        // Without a history page the stack stays on the page it already shows; buildHistoryParts()
        // makes the switch later.
        if (historyPage_ != nullptr) stack_->setCurrentWidget(historyPage_);
        break;
    }
    refreshHistory();
    positionsTable_->followEmptyText();
    ordersTable_->followEmptyText();

    // History loads: a changed tab reloads, a changed account loads what has no cursor yet.
    const ActivityTab activity = pieces_.panels.activity();
    const std::optional<std::string>& address = account.address();
    const bool tabChanged = shownActivity_ && *shownActivity_ != activity;
    const bool addressChanged = shownAddress_ && *shownAddress_ != address;
    // Stored before a load starts, so that a refresh set off by the load finds no difference and
    // does not start another one.
    shownActivity_ = activity;
    shownAddress_ = address;
    // The tab is tested first, so when both have changed the stronger, forced reload is the one
    // that runs.
    if (tabChanged) {
        loadSelectedHistory(true);
    } else if (addressChanged) {
        loadSelectedHistory(false);
    }
}

void ActivityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Later shows, such as returning from a hidden state, do not ask for history again.
    if (shownOnce_) return;
    shownOnce_ = true;
    loadSelectedHistory(false);
}

// Pressing the selected tab again forces a reload of its history. For another tab, refresh()
// notices the difference from shownActivity_ and starts the load itself, so loading here as well
// would ask twice. The old selection must be read before setActivity() replaces it.
void ActivityView::pressTab(ActivityTab tab) {
    const bool selected = pieces_.panels.activity() == tab;
    pieces_.panels.setActivity(tab);
    if (selected) {
        loadSelectedHistory(true);
    } else {
        refresh();
    }
}

// With refresh set, the history is loaded anew, stamped with the current wall time; otherwise
// ensureLoaded() is asked. Tabs without a history kind return before the service is touched.
void ActivityView::loadSelectedHistory(bool refresh) {
    const std::optional<AccountHistoryKind> kind = historyKind(pieces_.panels.activity());
    if (!kind) return;
    AccountHistoryService& history = *pieces_.services.account.history();
    if (refresh) {
        history.load(*kind, std::nullopt, true, clock_->wallMilliseconds());
    } else {
        history.ensureLoaded(*kind);
    }
}

void ActivityView::send(const USDCBalanceReadout& row) {
    if (!pieces_.services.wallet.connection()) {
        pieces_.router.setOverlay(Overlay::account);
        return;
    }
    WorkspaceFunding& funds = pieces_.services.funds;
    const FundingPhase phase = funds.phase();
    // The row presets the form only while no transfer is under way or in doubt. In another phase,
    // or when the outcome is unknown, the overlay opens with its mode and source untouched, so
    // pressing a row cannot alter a transfer in progress.
    if ((phase == FundingPhase::idle || phase == FundingPhase::failed) && !funds.unknown()) {
        funds.setMode(FundingMode::send);
        // A perp row selects the perp source; a row of another account selects spot.
        funds.setSource(row.account == USDCBalanceReadout::Account::perp ? FundingSource::perp : FundingSource::spot);
    }
    pieces_.router.setOverlay(Overlay::funding);
}

void ActivityView::numbersChanged() {
    // The list type is spelled out because the pointers have different model types, from which no
    // common type could be deduced. The history models are null until their page is built, hence
    // the check in the loop.
    for (ActivityTableModel* model : std::initializer_list<ActivityTableModel*>{
             positions_, orders_, balances_, events_, recentFills_, tradeHistory_, recordModels_[0], recordModels_[1],
             recordModels_[2]}) {
        if (model != nullptr) model->invalidateTexts();
    }
}

// MARK: History

namespace {

// The history tabs in the order of their tables.
constexpr std::array<ActivityTab, 5> kHistoryTabs{ActivityTab::fills, ActivityTab::trades, ActivityTab::funding,
                                                  ActivityTab::history, ActivityTab::log};
// The order is shared with recordModels_ and with the last three entries of kHistoryTabs; changing
// one means changing all three.
constexpr std::array<AccountHistoryKind, 3> kRecordKinds{AccountHistoryKind::funding, AccountHistoryKind::orders,
                                                         AccountHistoryKind::ledger};

} // namespace

// Creates the page but leaves the tables' side margins to applyHistoryScale(), which both callers
// reach afterwards.
void ActivityView::buildHistory() {
    const Palette& colors = context_.colors();
    historyPage_ = new QWidget;
    historyPage_->setObjectName(QStringLiteral("historyPage"));
    auto* layout = new QVBoxLayout(historyPage_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    historyControls_ = new HistoryControls(context_, clock_, scale_, inset_);
    layout->addWidget(historyControls_);
    historyTables_ = new QStackedWidget;
    layout->addWidget(historyTables_, 1);

    recentFills_ = new HistoryFillTableModel(context_, HistoryFillTableModel::Source::recent, this);
    tradeHistory_ = new HistoryFillTableModel(context_, HistoryFillTableModel::Source::tradeHistory, this);
    for (std::size_t i = 0; i < kRecordKinds.size(); ++i) {
        recordModels_[i] = new HistoryRecordTableModel(context_, kRecordKinds[i], this);
    }
    // This order must match kHistoryTabs, since index i picks both the model and the tab that
    // names its table. For i = 3 that is recordModels_[1], which holds orders, and
    // ActivityTab::history, the pair historyKind() also gives.
    const std::array<HistoryTableModel*, 5> models{recentFills_, tradeHistory_, recordModels_[0], recordModels_[1],
                                                   recordModels_[2]};
    for (std::size_t i = 0; i < models.size(); ++i) {
        ActivityTableView::Metrics metrics;
        metrics.spacing = 0;
        metrics.rowHeight = ActivityTableLayout::rowHeight;
        metrics.headerHeight = ActivityTableLayout::headerHeight;
        // At 1 the header titles have no room to shrink and keep their full size.
        metrics.headerMinimumScale = 1;
        metrics.fixedWidths = models[i]->widths();
        // Narrower than this, the area scrolls sideways over the content rather than squeezing it.
        metrics.minimumContentWidth = kHistoryMinimumWidth;
        auto* table = new ActivityTableView(models[i], metrics, colors, scale_);
        table->setObjectName(QStringLiteral("historyTable.") +
                             QString::fromUtf8(rawValue(kHistoryTabs[i]).data(),
                                               static_cast<int>(rawValue(kHistoryTabs[i]).size())));
        table->setAccessibleName(QString::fromStdString(veltrane::title(kHistoryTabs[i])));
        historyViews_[i] = table;
        historyTables_->addWidget(table);
    }
    stack_->addWidget(historyPage_);
}

// Null for a tab outside kHistoryTabs, which refreshHistory() takes as the sign that no history
// table is on show.
ActivityTableView* ActivityView::historyTable(ActivityTab tab) const {
    for (std::size_t i = 0; i < kHistoryTabs.size(); ++i) {
        if (kHistoryTabs[i] == tab) return historyViews_[i];
    }
    return nullptr;
}

// Covers the three record kinds. AccountHistoryKind::fills gives null, because fills are shown by
// the separate fill models.
HistoryRecordTableModel* ActivityView::historyModel(AccountHistoryKind kind) const {
    for (std::size_t i = 0; i < kRecordKinds.size(); ++i) {
        if (kRecordKinds[i] == kind) return recordModels_[i];
    }
    return nullptr;
}

// Does in one go what an early build gets from the constructor: the page, its scale and its first
// data. A second call returns at once. The stack is switched here because an earlier refresh() on
// a history tab could not do so.
void ActivityView::buildHistoryParts() {
    if (historyPage_ != nullptr) return;
    buildHistory();
    applyHistoryScale(scale_);
    if (content() == Content::history) stack_->setCurrentWidget(historyPage_);
    refreshHistory();
}

// Refreshes the models of all five tables, including those out of sight, so that switching tabs
// finds current rows. The controls and the visible table are then settled for the selected tab.
void ActivityView::refreshHistory() {
    if (historyPage_ == nullptr) return;
    recentFills_->refresh();
    tradeHistory_->refresh();
    for (HistoryRecordTableModel* model : recordModels_) model->refresh();
    const ActivityTab tab = pieces_.panels.activity();
    ActivityTableView* table = historyTable(tab);
    // On a tab without a history table, the controls and the current table keep their last state;
    // that page is not the one on show.
    if (!table) return;
    historyTables_->setCurrentWidget(table);
    const std::optional<AccountHistoryKind> kind = historyKind(tab);
    // The recent fills table has no history kind, so the controls are hidden above it and their
    // kind stays as it was.
    historyControls_->setVisible(kind.has_value());
    if (kind) historyControls_->setKind(*kind);
    // The empty message follows the state even when no row changed.
    table->followEmptyText();
}

} // namespace veltrane

/*
 * Turns clicks into changes of the panels and of the workspace's overlay, and mirrors the
 * resulting state back onto the buttons through refresh(). The account button opens a popover of
 * its own, and a panel requested from its menu waits in pendingAccountPanel_ until the popover has
 * reported that it is closed. WorkspaceAccountSummary decides which address the button shows and
 * whether it can sign. refresh() runs on changes of the workspace, the account and the wallet, and
 * at the end of each text scaling.
 */
#include "VeltraneApp/window/WorkspaceToolbar.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"

#include <QHideEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/PopupWindow.h"
#include "VeltraneApp/design/StatusDot.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/Sidebar.h"
#include "VeltraneCore/text/l10n/VeltraneApp.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneApp/shell/AccessibleText.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/wallet/AccountMenu.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"

namespace veltrane {

namespace {

constexpr double kGroupSpacing = 6;
constexpr double kAccountSpacing = 7;
constexpr double kDotSize = 5;
constexpr double kChevronSize = 9;
constexpr double kIconSize = 15;

QString text(const std::string& value) { return QString::fromStdString(value); }


QPushButton* borderedButton(QWidget* parent, const char* name) {
    auto* button = new QPushButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    // Reachable with the Tab key, but a click does not take the keyboard focus from the field the
    // user is working in.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

WorkspaceAccountSummary WorkspaceAccountSummary::make(const std::optional<std::string>& watched,
                                                      const std::optional<std::string>& selected,
                                                      const std::optional<std::string>& connected) {
    WorkspaceAccountSummary summary;
    // The watched address wins over the selected one, and that over the connected one. With A
    // watched and B connected, the button shows A.
    summary.address = watched ? watched : selected ? selected : connected;
    // Signing needs the connected wallet to be the very account on show. In the case of A watched
    // and B connected this is false, and the title gains the read-only note.
    summary.signing = summary.address && connected && *connected == *summary.address;
    if (!summary.address) {
        summary.title = L10n::Common::noWalletsConnected();
        summary.shortLabel = L10n::Common::account();
        return summary;
    }
    // From here the address is known to be set. A 42-character address is shortened to its first 6
    // and last 4 characters; one of 10 or fewer stays whole, which also keeps the subtraction in
    // the suffix from going below zero.
    const std::string& address = *summary.address;
    summary.title = summary.signing ? address : address + " · " + L10n::Common::readOnly();
    // The "0x" prefix with four hex digits, an ellipsis and the last four: short enough for the
    // toolbar and still telling accounts apart.
    summary.shortLabel = address.size() > 10 ? address.substr(0, 6) + "…" + address.substr(address.size() - 4) : address;
    return summary;
}

AccountPopover::AccountPopover(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("accountPopover"));
    // Closing destroys the popover, so the toolbar holds it through a QPointer and must not count
    // on it after close().
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    preparePopupWindow(this, text(L10n::Common::account()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void AccountPopover::setMenu(AccountMenu* menu) {
    menu_ = menu;
    // Adding the menu to the layout also makes it a child of the popover, so the two are destroyed
    // together.
    layout()->addWidget(menu);
}

// Hiding is the one step shared by close(), Escape and a click outside, so closed() is raised
// here. reported_ limits it to one signal, even if the popover is hidden more than once.
void AccountPopover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    if (reported_) return;
    reported_ = true;
    Q_EMIT closed();
}

WorkspaceToolbar::WorkspaceToolbar(Workspace& workspace, ColorScheme scheme, ColorSchemeContrast contrast,
                                   double scale, QWidget* parent)
    : QWidget(parent), workspace_(workspace), colors_{scheme, contrast}, scale_(scale) {
    setObjectName(QStringLiteral("workspaceToolbar"));
    layout_ = new WorkspaceHStack(Qt::AlignVCenter, 8, scale, this);
    sidebar_ = borderedButton(this, "sidebarToggle");
    search_ = borderedButton(this, "marketSearch");
    account_ = borderedButton(this, "accountButton");
    activity_ = borderedButton(this, "activityToggle");
    trading_ = borderedButton(this, "tradingToggle");

    // This row is the layout of the button itself: dot, label and chevron are child widgets
    // standing in for the button's own text and icon.
    accountContent_ = new WorkspaceHStack(Qt::AlignVCenter, kAccountSpacing, scale, account_);
    dot_ = new StatusDot(account_);
    accountLabel_ = plainTextLabel(account_);
    // Without this the label could take the mouse events meant for the button beneath it.
    accountLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    chevron_ = new SymbolImage(QStringLiteral("chevron.down"), kChevronSize, colors_.text(), scale, account_);
    accountContent_->add(dot_);
    accountContent_->add(accountLabel_);
    accountContent_->add(chevron_);
    account_->setAccessibleName(text(L10n::Common::account()));

    search_->setToolTip(text(L10n::VeltraneApp::searchAllMarketsK()));
    search_->setAccessibleName(text(L10n::Common::findAMarket()));

    // The two groups start without a parent widget and become part of the toolbar when layout_
    // takes them in below.
    accountGroup_ = new WorkspaceHStack(Qt::AlignVCenter, kGroupSpacing, scale);
    accountGroup_->add(search_);
    accountGroup_->add(account_);
    toggleGroup_ = new WorkspaceHStack(Qt::AlignVCenter, 0, scale);
    toggleGroup_->add(activity_);
    toggleGroup_->add(trading_);

    layout_->add(sidebar_);
    layout_->addStretch(1);
    layout_->add(accountGroup_);
    layout_->add(toggleGroup_);

    connect(sidebar_, &QPushButton::clicked, this, [this] { toggle(WorkspaceToggle::sidebar); });
    connect(activity_, &QPushButton::clicked, this, [this] { toggle(WorkspaceToggle::activity); });
    connect(trading_, &QPushButton::clicked, this, [this] { toggle(WorkspaceToggle::tradingPanel); });
    // Search only sets the overlay in the router; the toolbar does not open anything itself.
    connect(search_, &QPushButton::clicked, this, [this] { workspace_.router().setOverlay(Overlay::markets); });
    connect(account_, &QPushButton::clicked, this, [this] { setShowingAccountMenu(!showingAccountMenu_); });

    connect(&workspace_, &ChangeNotifier::changed, this, &WorkspaceToolbar::refresh);
    connect(&workspace_.account(), &ChangeNotifier::changed, this, &WorkspaceToolbar::refresh);
    // A wallet may have no notifier. It is then read on the other refreshes, but its own changes
    // do not trigger one.
    if (ChangeNotifier* wallet = workspace_.walletServices().wallet.changes()) {
        connect(wallet, &ChangeNotifier::changed, this, &WorkspaceToolbar::refresh);
    }
    // Comes last because it needs all the buttons and layouts, and its closing refresh() fills in
    // the first texts.
    applyWorkspaceTextScale(scale);
}

WorkspaceToolbar::~WorkspaceToolbar() {
    // The popover is a window of its own: it goes with the toolbar, without opening anything.
    if (popover_) {
        // Disconnecting first keeps closed() from reaching popoverClosed() on a toolbar that is
        // being destroyed. Left to the parent, the popover would go only after the toolbar's own
        // members, which its menu actions use.
        popover_->disconnect(this);
        delete popover_.data();
    }
}

WorkspaceAccountSummary WorkspaceToolbar::accountSummary() const {
    const WorkspaceWallet& wallet = workspace_.walletServices().wallet;
    const std::optional<WalletConnection>& connection = wallet.connection();
    // An absent connection is passed on as an empty optional, so the summary can fall back to the
    // watched or selected address, or to none.
    return WorkspaceAccountSummary::make(workspace_.account().address(), wallet.selectedAccountAddress(),
                                         connection ? std::optional<std::string>(connection->address()) : std::nullopt);
}

bool WorkspaceToolbar::toggleVisible(WorkspaceToggle toggle) const {
    // An expanded chart overrides the three stored flags, so the buttons offer "show" even for
    // panels that are switched on underneath.
    if (workspace_.panels().isChartExpanded()) return false;
    switch (toggle) {
    case WorkspaceToggle::sidebar: return workspace_.panels().showSidebar();
    case WorkspaceToggle::activity: return workspace_.panels().showActivity();
    case WorkspaceToggle::tradingPanel: return workspace_.panels().showTradingPanel();
    }
    return false;
}

QString WorkspaceToolbar::toggleText(WorkspaceToggle toggle) const {
    const bool visible = toggleVisible(toggle);
    switch (toggle) {
    case WorkspaceToggle::sidebar: return text(visible ? L10n::Sidebar::hide() : L10n::Sidebar::show());
    case WorkspaceToggle::activity: return text(visible ? L10n::Common::hideActivity() : L10n::Common::showActivity());
    case WorkspaceToggle::tradingPanel:
        return text(visible ? L10n::Sidebar::hideTrading() : L10n::Sidebar::showTrading());
    }
    return {};
}

QPushButton* WorkspaceToolbar::toggleButton(WorkspaceToggle toggle) const {
    switch (toggle) {
    case WorkspaceToggle::sidebar: return sidebar_;
    case WorkspaceToggle::activity: return activity_;
    case WorkspaceToggle::tradingPanel: return trading_;
    }
    return nullptr;
}

QColor WorkspaceToolbar::accountDotColor() const {
    return accountSummary().signing ? colors_.positive() : colors_.muted();
}

void WorkspaceToolbar::toggle(WorkspaceToggle toggle) {
    // The new state is the opposite of what is visible, not of the stored flag. While the chart is
    // expanded, a click therefore asks to show the panel.
    const bool show = !toggleVisible(toggle);
    switch (toggle) {
    case WorkspaceToggle::sidebar: workspace_.panels().setSidebarVisible(show); break;
    case WorkspaceToggle::activity: workspace_.panels().setActivityVisible(show); break;
    case WorkspaceToggle::tradingPanel: workspace_.panels().setTradingPanelVisible(show); break;
    }
    // Updates the labels at once, without relying on the panels to announce the change.
    refresh();
}

void WorkspaceToolbar::setShowingAccountMenu(bool showing) {
    // Makes repeated requests harmless: a second "show" does not build a second popover.
    if (showing == showingAccountMenu_) return;
    showingAccountMenu_ = showing;
    if (!showing) {
        // Closing leads through hideEvent() and closed() to popoverClosed(), where a waiting panel
        // is opened.
        if (popover_) popover_->close();
        return;
    }
    auto* popover = new AccountPopover(this);
    const auto& router = workspace_.router();
    // Evaluated once, when the menu opens: connecting is offered only while nothing is presented
    // and dismissal is not blocked.
    const bool connectionEnabled = !router.presentationDismissDisabled() && !router.presentation();
    AccountMenu::Actions actions;
    // Capturing this is sound because the destructor deletes the popover, and the menu with it,
    // before the toolbar's members go.
    actions.connectWallet = [this] { requestPanel(Overlay::walletConnect); };
    actions.manageAuthorization = [this] { requestPanel(Overlay::tradingSession); };
    // The rows come from the wallet service and their expiries from the trading session service; a
    // workspace built with other stand-ins has neither.
    std::optional<AccountMenu::Expiries> expiries;
    if (auto* session = dynamic_cast<TradingSessionService*>(&workspace_.walletServices().session)) {
        // The menu may outlive the session service, so both callbacks check the QPointer; without
        // a service the expiry is a default-constructed value.
        QPointer<TradingSessionService> held(session);
        expiries = AccountMenu::Expiries{
            [held](std::string_view owner) { return held ? held->expiry(owner) : TradingAuthorizationExpiry{}; },
            [held]() -> Task<void> {
                // The captures of a coroutine lambda live in the lambda object, not in the
                // coroutine's frame. The stored function must therefore outlive every task it has
                // started.
                if (held) co_await held->refreshWalletExpiries();
            },
            session};
    }
    AccountMenu::Environment environment;
    environment.scheme = colors_.scheme;
    environment.contrast = colors_.contrast;
    environment.scale = scale_;
    // Null when the workspace holds another kind of wallet; the menu is still built and receives
    // the null pointer.
    auto* wallet = dynamic_cast<WalletService*>(&workspace_.walletServices().wallet);
    popover->setMenu(new AccountMenu(wallet, std::move(expiries), workspace_.walletGate().canRequestWalletOperation(),
                                     connectionEnabled, std::move(actions), std::move(environment), popover));
    connect(popover, &AccountPopover::closed, this, &WorkspaceToolbar::popoverClosed);
    popover_ = popover;
    // The position below depends on the popover's width, so the size has to be settled first.
    popover->adjustSize();
    const QPoint below = account_->mapToGlobal(QPoint(0, account_->height()));
    // Lines up the right edges, 4 pixels below the button. With the button at x 900 and 120 wide,
    // a popover 300 wide starts at 900 + 120 - 300 = 720, and both end at 1020.
    popover->move(below.x() + account_->width() - popover->width(), below.y() + 4);
    popover->show();
}

void WorkspaceToolbar::requestPanel(Overlay panel) {
    // Has to be stored before closing: popoverClosed() can run inside the next call and would find
    // nothing to open.
    pendingAccountPanel_ = panel;
    setShowingAccountMenu(false);
}

void WorkspaceToolbar::popoverClosed() {
    // A click outside or Escape closes the popover on its own.
    showingAccountMenu_ = false;
    // An ordinary close, with no request from the menu, ends here.
    if (!pendingAccountPanel_) return;
    const Overlay panel = *pendingAccountPanel_;
    // Cleared before the overlay is set, so a request is used once and does not come back with a
    // later close.
    pendingAccountPanel_.reset();
    // The gate is asked at this moment, not when the menu opened. If it refuses, the request is
    // dropped, not kept for later.
    if (workspace_.walletGate().canStartWalletOperation()) workspace_.router().setOverlay(panel);
}

void WorkspaceToolbar::refresh() {
    for (const WorkspaceToggle toggle : {WorkspaceToggle::sidebar, WorkspaceToggle::activity, WorkspaceToggle::tradingPanel}) {
        QPushButton* button = toggleButton(toggle);
        const QString label = toggleText(toggle);
        // The label names what a click will do next, so tooltip and accessible name both change
        // with the visibility.
        button->setToolTip(label);
        setAccessibleNameIfChanged(button, label);
    }
    // Where the window has no room for the sidebar, showing it would change nothing.
    sidebar_->setEnabled(toggleVisible(WorkspaceToggle::sidebar) || workspace_.panels().sidebarHasRoom());
    // Made afresh on every pass, so label, tooltip, description and dot describe the same account.
    const WorkspaceAccountSummary summary = accountSummary();
    accountLabel_->setText(text(summary.shortLabel));
    account_->setToolTip(text(summary.title));
    setAccessibleDescriptionIfChanged(account_, text(summary.title));
    dot_->setColor(summary.signing ? colors_.positive() : colors_.muted());
    // The button's label lives in its own layout: the button takes its size from it.
    account_->setMinimumWidth(accountContent_->sizeHint().width());
}

void WorkspaceToolbar::applyIcons() {
    const std::pair<QPushButton*, const char*> symbols[] = {{sidebar_, "sidebar.left"},
                                                            {search_, "magnifyingglass"},
                                                            {activity_, "rectangle.bottomthird.inset.filled"},
                                                            {trading_, "sidebar.right"}};
    // Reads scale_, not a parameter, so the new scale must be stored before this runs.
    const int side = qRound(workspaceLength(kIconSize, scale_));
    for (const auto& [button, name] : symbols) {
        button->setIcon(SymbolIcons::icon(QString::fromLatin1(name), colors_.text()));
        button->setIconSize(QSize(side, side));
    }
}

void WorkspaceToolbar::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    layout_->applyWorkspaceTextScale(scale);
    applyWorkspacePadding(layout_, workspaceAllEdges, 8, scale);
    accountGroup_->applyWorkspaceTextScale(scale);
    toggleGroup_->applyWorkspaceTextScale(scale);
    accountContent_->applyWorkspaceTextScale(scale);
    applyWorkspacePadding(accountContent_, workspaceHorizontalEdges, 10, scale);
    applyWorkspaceFrame(dot_, WorkspaceFrame::fixed(kDotSize, kDotSize), scale);
    chevron_->applyWorkspaceTextScale(scale);
    applyIcons();
    // Runs after the row has its new scale and padding, because refresh() takes the account
    // button's minimum width from that row's size hint.
    refresh();
}

} // namespace veltrane

/*
 * Lays out the account menu and keeps its rows in step with the wallet service. The constructor
 * builds the fixed parts once; after that a change signal leads to rebuild(), which discards the
 * rows, creates them again from the service and lines up their columns. Row actions capture what
 * they need by value instead of the menu, because a rebuild or a closed menu can remove their row
 * while a task is still running. Showing and hiding the menu start and cancel the separate expiry
 * refresh.
 */
#include "VeltraneApp/wallet/AccountMenu.h"

#include <algorithm>

#include <set>

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include "VeltraneApp/design/ActionButton.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/wallet/AccountWalletRow.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneApp/wallet/WalletViewColors.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

// Unscaled sizes; the workspace helpers multiply them by the current text scale.
constexpr double kSpacing = 10;
constexpr double kPadding = 12;
constexpr double kEmptySize = 12;
constexpr double kEmptyPadding = 10;
constexpr double kErrorSize = 11;

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

// colors_ is built from environment_, not from the moved-from parameter, which relies on
// environment_ being declared before colors_ in the class.
AccountMenu::AccountMenu(WalletService* wallet, std::optional<Expiries> expiries, bool operationsEnabled,
                         bool connectionEnabled, Actions actions, Environment environment, QWidget* parent)
    : QWidget(parent), wallet_(wallet), expiries_(std::move(expiries)), operationsEnabled_(operationsEnabled),
      actions_(std::move(actions)), environment_(std::move(environment)),
      colors_{environment_.scheme, environment_.contrast} {
    setObjectName(QStringLiteral("accountMenu"));
    // Must come before rebuild(), which copies this executor into the rows' select actions.
    if (!environment_.main) environment_.main = MainExecutor::main();
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, colors_.text());
    palette.setColor(QPalette::Text, colors_.text());
    setPalette(palette);

    auto* stack = new WorkspaceVStack({}, kSpacing, environment_.scale, this);
    list_ = new QWidget(this);
    list_->setObjectName(QStringLiteral("accountWallets"));
    // The stack installs itself as list_'s layout; rebuild() fetches it back through layout(), so
    // no member holds it.
    new WorkspaceVStack({}, kSpacing, environment_.scale, list_);
    stack->add(list_);

    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("divider"));
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    QPalette dividerColors = divider->palette();
    dividerColors.setColor(QPalette::WindowText, withOpacity(colors_.text(), 0.12));
    divider->setPalette(dividerColors);
    stack->add(divider);

    // Without the action no button is made and manage_ stays null, so callers of
    // manageAuthorizationButton() must check it.
    if (actions_.manageAuthorization) {
        auto* manage = new SecondaryButton(text(L10n::Common::manageSessionAuthorization()),
                                           SecondaryButton::Size::regular, environment_.scheme, environment_.contrast,
                                           environment_.scale, this);
        manage->setObjectName(QStringLiteral("manageAuthorization"));
        // The same flag is handed to each row in rebuild(). It is fixed at construction, while
        // connectionEnabled affects only the connect button and isn't kept.
        manage->setEnabled(operationsEnabled_);
        connect(manage, &QPushButton::clicked, this, [this] {
            if (actions_.manageAuthorization) actions_.manageAuthorization();
        });
        manage_ = manage;
        stack->add(manage);
    }
    auto* connectButton = new ActionButton(text(L10n::Common::connectWallet()), walletAccentGreen(environment_.scheme),
                                           environment_.scheme, environment_.scale, this);
    connectButton->setObjectName(QStringLiteral("connectWallet"));
    connectButton->setEnabled(connectionEnabled);
    connect(connectButton, &QPushButton::clicked, this, [this] {
        if (actions_.connectWallet) actions_.connectWallet();
    });
    connect_ = connectButton;
    stack->add(connectButton);

    error_ = plainTextLabel(this);
    error_->setObjectName(QStringLiteral("walletError"));
    error_->setWordWrap(true);
    setTextColor(error_, walletWarningAmber(environment_.scheme));
    stack->add(error_);

    // Passing `this` as the receiver lets Qt drop the connection when the menu is destroyed.
    if (wallet_ != nullptr) connect(wallet_, &ChangeNotifier::changed, this, &AccountMenu::rebuild);
    if (expiries_ && expiries_->changes != nullptr) {
        connect(expiries_->changes, &ChangeNotifier::changed, this, &AccountMenu::rebuild);
    }
    // Padding, width and the error font are set first, so the first rebuild() works with the final
    // measures.
    applyScale(environment_.scale);
    rebuild();
}

// Stops a refresh still running when the menu is destroyed without having been hidden.
AccountMenu::~AccountMenu() { refreshTask_.cancel(); }

void AccountMenu::rebuild() {
    // The rows' own state (a done copy) stays with their entries while the menu is open.
    std::set<boost::uuids::uuid> copied;
    for (AccountWalletRow* row : rows_) {
        // The id has to be read before the delete, since the row holds the entry. Ids are matched
        // rather than positions, so a reordered list keeps the mark on the right wallet.
        if (row->copied()) copied.insert(row->inputs().entry.id);
        delete row;
    }
    rows_.clear();
    // Deleting null is harmless, so this also covers a previous build that had rows. Clearing the
    // pointer keeps emptyLabel() from returning a dead label.
    delete empty_;
    empty_ = nullptr;
    auto* listStack = static_cast<WorkspaceVStack*>(list_->layout());
    // A null wallet gives an empty list and so the same label as a service without wallets.
    const std::vector<WalletService::AccountWallet> entries =
        wallet_ != nullptr ? wallet_->accountWallets() : std::vector<WalletService::AccountWallet>{};
    if (entries.empty()) {
        empty_ = plainTextLabel(list_);
        empty_->setObjectName(QStringLiteral("noWallets"));
        empty_->setText(text(L10n::Common::noWalletsConnected()));
        setTextColor(empty_, colors_.muted());
        empty_->setFont(workspaceFont(kEmptySize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_,
                                      environment_.scale));
        empty_->setContentsMargins(workspacePadding(workspaceAllEdges, kEmptyPadding, environment_.scale).toMargins());
        listStack->add(empty_);
    }
    const std::optional<std::string> selected = wallet_ != nullptr ? wallet_->selectedAccountAddress() : std::nullopt;
    for (const auto& entry : entries) {
        AccountWalletRow::Inputs inputs;
        inputs.entry = entry;
        // Addresses are compared exactly: a selection differing only in letter case marks nothing.
        inputs.isActive = isActive(selected, entry.address);
        // Without an expiry source the field keeps the default from Inputs.
        if (expiries_ && expiries_->expiry) inputs.expiry = expiries_->expiry(entry.address);
        inputs.operationsEnabled = operationsEnabled_;
        // The service may be destroyed before an action runs; the QPointer then reads null and the
        // action does nothing.
        QPointer<WalletService> wallet(wallet_);
        const auto id = entry.id;
        const auto executor = environment_.main;
        inputs.select = [wallet, id, executor] {
            // The selection runs on; the button returns at once.
            TaskHandle::spawn(executor, [wallet, id]() -> Task<void> {
                if (wallet) co_await wallet->selectAccountWallet(id);
            });
        };
        inputs.disconnect = [wallet, id] {
            if (wallet) wallet->disconnectAccountWallet(id);
        };
        // An id that was not marked before, such as a newly connected wallet's, starts unmarked.
        inputs.copied = copied.contains(id);
        auto* row = new AccountWalletRow(std::move(inputs), environment_.clock, environment_.scheme,
                                         environment_.contrast, environment_.scale, list_);
        listStack->add(row);
        rows_.push_back(row);
    }
    // Needs the complete set of rows, because one long expiry text widens the column for them all.
    alignColumns();
    const std::optional<std::string> error = wallet_ != nullptr ? wallet_->error() : std::nullopt;
    error_->setText(error ? text(*error) : QString());
    // With no error the label is hidden as well as emptied, so an old message can't linger after
    // the service clears it.
    error_->setVisible(error.has_value());
    updateGeometry();
    // Fits the surrounding window to the new number of rows. It is skipped when the menu is itself
    // the window, or when the window isn't on screen yet.
    if (QWidget* window = this->window(); window != this && window->isVisible()) window->adjustSize();
}

void AccountMenu::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt can send a show event again without a hide event handled in between; cancelling first
    // keeps at most one refresh current.
    refreshTask_.cancel();
    if (!expiries_ || !expiries_->refresh) return;
    // Counts refreshes started, not times shown: a menu without a refresh function stays at 0.
    ++refreshCount_;
    // The task gets its own copy of the function, so it doesn't reach back into the menu.
    auto refresh = expiries_->refresh;
    refreshTask_ = TaskHandle::spawn(environment_.main, [refresh]() -> Task<void> { co_await refresh(); });
}

void AccountMenu::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    refreshTask_.cancel();
}

void AccountMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), accountMenuBackground(environment_.scheme));
}

void AccountMenu::applyScale(double scale) {
    // Stored because rows made by later rebuilds take their scale from here.
    environment_.scale = scale;
    auto* stack = static_cast<WorkspaceVStack*>(layout());
    applyWorkspacePadding(stack, workspaceAllEdges, kPadding, scale);
    // Only the width is fixed; the nullopt height leaves the menu free to grow with its rows.
    applyWorkspaceFrame(this, WorkspaceFrame::fixed(kWidth, std::nullopt), scale);
    error_->setFont(workspaceFont(kErrorSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
}

void AccountMenu::applyWorkspaceTextScale(double scale) {
    applyScale(scale);
    // Text widths change with the scale, so the shared column width is measured again.
    alignColumns();
}

void AccountMenu::alignColumns() {
    // The expiry texts differ in length and weight (the active wallet's is bold): every row's expiry
    // column takes the widest, so the copy and expiry columns line up down the menu.
    int widest = 0;
    // Two passes: the first finds the widest hint, the second gives it to each row. With hints of
    // 80, 112 and 96 every label gets a minimum of 112. With no rows both loops do nothing.
    for (AccountWalletRow* row : rows_) {
        row->expiryLabel()->setMinimumWidth(0);
        widest = std::max(widest, row->expiryLabel()->sizeHint().width());
    }
    for (AccountWalletRow* row : rows_) row->expiryLabel()->setMinimumWidth(widest);
}

} // namespace veltrane

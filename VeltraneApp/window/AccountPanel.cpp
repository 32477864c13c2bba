#include "VeltraneApp/window/AccountPanel.h"

#include <QDesktopServices>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneApp/design/CommandPanelParts.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/session/WorkspaceTradingSession.h"
#include "VeltraneApp/session/WorkspaceTradingSetup.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/text/l10n/CommandPanels.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneApp/wallet/WalletConnectionPanel.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneApp/wallet/DashboardRecoveryService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"

namespace veltrane {

namespace {

QString fromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); }

bool fundingStepRuns(FundingPhase phase) { return phase != FundingPhase::idle && phase != FundingPhase::failed; }

// The place of a panel that comes with a later part of the workstation: empty, a line high.
QWidget* slot(const QString& name, double scale) {
    auto* made = new QWidget;
    made->setObjectName(name);
    made->setMinimumHeight(qRound(workspaceLength(28, scale)));
    return made;
}

// The keyboard focus inside a panel kept across redraws, with a line edit's cursor and selection. The
// column is built again when something it shows changes (a wallet error, a review that becomes due,
// an operation that starts or ends), also while the trader types in a kept panel; moving a kept panel
// into the new column hides it for a moment, which sends the focus on to another widget, and a line
// edit that loses the focus drops its selection. Put back once the new column is in place, before any
// further key is delivered, so that no key typed there is lost.
class KeptFocus {
public:
    KeptFocus(QWidget* window, std::initializer_list<QWidget*> kept) {
        QWidget* focused = window->focusWidget();
        if (focused == nullptr) return;
        for (QWidget* panel : kept) {
            if (panel != nullptr && (panel == focused || panel->isAncestorOf(focused))) widget_ = focused;
        }
        if (auto* edit = qobject_cast<QLineEdit*>(widget_.data())) {
            cursor_ = edit->cursorPosition();
            start_ = edit->selectionStart();
            length_ = edit->selectionLength();
        }
    }

    void restore() {
        if (!widget_ || !widget_->isVisible() || !widget_->isEnabled()) return;
        if (widget_->window()->focusWidget() != widget_) widget_->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(widget_.data())) {
            if (length_ <= 0) {
                edit->setCursorPosition(cursor_);
            } else if (cursor_ == start_) {
                edit->setSelection(start_ + length_, -length_);
            } else {
                edit->setSelection(start_, length_);
            }
        }
    }

private:
    QPointer<QWidget> widget_;
    int cursor_ = 0;
    int start_ = -1;
    int length_ = 0;
};

} // namespace

QColor AccountPanel::connectedColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.51, 0.73, 0.64) : rgb(0.17, 0.45, 0.34);
}

QColor AccountPanel::errorColor(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? rgb(0.76, 0.62, 0.39) : rgb(0.52, 0.36, 0.13);
}

AccountPanel::AccountPanel(Workspace& workspace, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                           QWidget* parent, TransferPanelMaker makeTransferPanel)
    : QWidget(parent), workspace_(workspace), scheme_(scheme), contrast_(contrast), scale_(scale),
      makeTransferPanel_(std::move(makeTransferPanel)) {
    setObjectName(QStringLiteral("accountPanel"));
    // The column shows no title: the sheet is named as the button that opens it, for its container to say.
    setAccessibleName(fromUtf8(L10n::Common::account()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = makeColumnScroll(QStringLiteral("accountScroll"));
    layout->addWidget(scroll_);
    connect(&workspace_, &ChangeNotifier::changed, this, &AccountPanel::refresh);
    if (ChangeNotifier* wallet = services().wallet.changes()) {
        connect(wallet, &ChangeNotifier::changed, this, &AccountPanel::refresh);
    }
    // The services whose states the column shows, where they announce their own changes.
    for (QObject* service :
         {dynamic_cast<QObject*>(&services().funds), dynamic_cast<QObject*>(&services().protection),
          dynamic_cast<QObject*>(&services().margins), dynamic_cast<QObject*>(&services().dashboard),
          dynamic_cast<QObject*>(&services().session), dynamic_cast<QObject*>(&services().execution),
          dynamic_cast<QObject*>(&services().tradingSetup)}) {
        if (auto* notifier = qobject_cast<ChangeNotifier*>(service)) {
            connect(notifier, &ChangeNotifier::changed, this, &AccountPanel::refresh);
        }
    }
    // The transfer panel follows its service itself; the column is drawn again only when a transfer
    // becomes unverified or reviewed (a redraw on every keystroke would take the amount's focus).
    if (ChangeNotifier* transfers = services().transfers.changes()) {
        connect(transfers, &ChangeNotifier::changed, this, [this] {
            if (services().transfers.unknown() != transferReviewShown_) refresh();
        });
    }
    refresh();
}

bool AccountPanel::walletOperationBlocked() const {
    return fundingStepRuns(services().funds.phase()) || services().funds.unknown() || services().protection.busy() ||
           services().protection.needsReview() || services().wallet.verifyingOwnership() ||
           services().dashboard.busy();
}

QWidget* AccountPanel::part(const QString& name) const {
    return column_ != nullptr ? column_->findChild<QWidget*>(name) : nullptr;
}

void AccountPanel::setReduceMotion(bool reduceMotion) {
    if (transfer_) QMetaObject::invokeMethod(transfer_.data(), "setReduceMotion", Q_ARG(bool, reduceMotion));
}

AccountPanel::Shown AccountPanel::shown() const {
    const WorkspaceWallet& wallet = services().wallet;
    Shown now;
    now.scale = scale_;
    now.connection = wallet.connection();
    if (now.connection) now.name = wallet.name();
    now.error = wallet.error();
    now.canRequest = workspace_.walletGate().canRequestWalletOperation();
    now.blocked = walletOperationBlocked();
    now.transferReview = services().transfers.unknown();
    now.transfersBusy = services().transfers.busy();
    now.marginsUnknown = services().margins.unknown();
    now.fundsUnknown = services().funds.unknown();
    now.fundingRuns = fundingStepRuns(services().funds.phase());
    now.protectionResults = services().protection.hasResults();
    now.protectionBusy = services().protection.busy();
    now.connectionPanelDisabled = services().session.busy() || services().execution.busy();
    now.transferKept = !transfer_.isNull();
    now.connectionKept = !connection_.isNull();
    return now;
}

void AccountPanel::refresh() {
    Shown now = shown();
    if (drawn_ == now) return;
    build();
    // What the column was built from, with the panels it keeps as they are now that it is built.
    now.transferKept = !transfer_.isNull();
    now.connectionKept = !connection_.isNull();
    drawn_ = std::move(now);
}

void AccountPanel::build() {
    KeptFocus focus(window(), {transfer_.data(), connection_.data()});
    const Palette colors{scheme_, contrast_};
    const double scale = scale_;
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("accountColumn"));
    column->setAutoFillBackground(false);
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 22, scale, column);
    applyWorkspacePadding(stack, workspaceAllEdges, 25, scale);

    const auto overlayButton = [this](QAbstractButton* button, Overlay overlay) {
        connect(button, &QAbstractButton::clicked, this, [this, overlay] { workspace_.router().setOverlay(overlay); });
    };

    // Header: no title, only the close button.
    auto* header = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
    header->addStretch(1);
    header->add(closePanelButton(
        workspace_,
        [&workspace = workspace_] {
            if (workspace.router().overlay()) workspace.router().setOverlay(std::nullopt);
        },
        scheme_, contrast_, scale));
    stack->add(header);

    WorkspaceWallet& wallet = services().wallet;
    const bool blocked = walletOperationBlocked();
    // An unverified transfer keeps its review here, with or without a wallet: its acknowledgement
    // needs none, and it is the only thing the transfer panel then offers.
    const bool transferReview = services().transfers.unknown();
    transferReviewShown_ = transferReview;
    const auto makeTransfer = [&] {
        // Made once per connection: it keeps whether it is expanded across redraws.
        if (makeTransferPanel_ && !transfer_) {
            transfer_ = makeTransferPanel_(scale);
            // It grows and shrinks on its own (expanded or not): the area follows.
            transfer_->installEventFilter(this);
        }
    };
    if (const auto& connection = wallet.connection()) {
        auto* row = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
        auto* mark = new SymbolImage(QStringLiteral("checkmark.circle"), 13, connectedColor(scheme_), scale);
        row->add(mark);
        QLabel* name = plainTextLabel(nullptr);
        name->setObjectName(QStringLiteral("walletName"));
        name->setText(fromUtf8(OutsideText::name(wallet.name())));
        applyWorkspaceFont(name, 13, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
        setTextColor(name, connectedColor(scheme_));
        row->add(name);
        row->addStretch(1);
        auto* disconnect = new QuietButton(fromUtf8(L10n::Common::disconnect()), false, scheme_, contrast_, scale);
        disconnect->setObjectName(QStringLiteral("disconnect"));
        connect(disconnect, &QAbstractButton::clicked, this, [this] { services().wallet.disconnect(); });
        row->add(disconnect);
        stack->add(row);

        QLabel* address = plainTextLabel(nullptr);
        address->setObjectName(QStringLiteral("walletAddress"));
        address->setText(fromUtf8(connection->address()));
        address->setTextInteractionFlags(Qt::TextSelectableByMouse);
        applyWorkspaceFont(address, 11, WorkspaceFontWeight::regular, WorkspaceFontDesign::monospaced, scale);
        setTextColor(address, colors.muted());
        stack->add(address);

        auto* manage = new SecondaryButton(fromUtf8(L10n::Common::manageSessionAuthorization()),
                                           SecondaryButton::Size::regular, scheme_, contrast_, scale);
        manage->setObjectName(QStringLiteral("manageSessionAuthorization"));
        manage->setEnabled(workspace_.walletGate().canRequestWalletOperation() && !blocked);
        overlayButton(manage, Overlay::tradingSession);
        stack->add(manage);

        makeTransfer();
        QWidget* transfer = transfer_ ? transfer_.data() : slot(QStringLiteral("balanceTransferPanel"), scale);
        transfer->setEnabled(!blocked || transferReview);
        stack->add(transfer);

        if (services().margins.unknown()) {
            auto* margin = new QuietButton(fromUtf8(L10n::CommandPanels::reviewPendingMarginAdjustment()), true,
                                           scheme_, contrast_, scale);
            margin->setObjectName(QStringLiteral("reviewPendingMarginAdjustment"));
            overlayButton(margin, Overlay::margin);
            stack->add(margin, 0);
        }
    } else if (auto* wallet = dynamic_cast<WalletService*>(&services().wallet)) {
        if (!connection_) {
            WalletConnectionPanel::Options options;
            options.scheme = scheme_;
            options.contrast = contrast_;
            options.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
            // "Watch an address" must always lead to the address field, also from here.
            options.presentWatchWallet = [this] { workspace_.router().presentWatchWallet(); };
            options.scale = scale;
            connection_ = new WalletConnectionPanel(*wallet, workspace_.environment(), std::move(options));
        }
        connection_->applyWorkspaceTextScale(scale);
        connection_->setEnabled(!services().session.busy() && !services().execution.busy());
        stack->add(connection_);
    } else {
        QWidget* connectPanel = slot(QStringLiteral("walletConnectionPanel"), scale);
        connectPanel->setEnabled(!services().session.busy() && !services().execution.busy());
        stack->add(connectPanel);
    }
    if (!wallet.connection() && transferReview) {
        makeTransfer();
        if (transfer_) {
            transfer_->setEnabled(true);
            stack->add(transfer_.data());
        }
    }
    // Connected: the connection panel has done its work.
    if (services().wallet.connection() && connection_) delete connection_.data();
    // Disconnected: the next connection's transfer panel starts collapsed.
    if (!services().wallet.connection() && transfer_ && !transferReview) delete transfer_.data();

    if (transferReview && transfer_) {
        auto* review = new QuietButton(fromUtf8(L10n::Common::reviewPendingTransfer()), true, scheme_, contrast_, scale);
        review->setObjectName(QStringLiteral("reviewPendingTransfer"));
        review->setEnabled(!services().transfers.busy());
        connect(review, &QAbstractButton::clicked, this, [this] { revealTransfer(); });
        stack->add(review);
    }
    if (services().funds.unknown()) {
        auto* funding = new QuietButton(fromUtf8(L10n::Common::reviewPendingFunding()), true, scheme_, contrast_, scale);
        funding->setObjectName(QStringLiteral("reviewPendingFunding"));
        funding->setEnabled(!fundingStepRuns(services().funds.phase()));
        overlayButton(funding, Overlay::funding);
        stack->add(funding);
    }
    if (services().protection.hasResults()) {
        auto* results = new QuietButton(fromUtf8(L10n::CommandPanels::reviewTpSlBatchResults()), true, scheme_,
                                        contrast_, scale);
        results->setObjectName(QStringLiteral("reviewTpSlBatchResults"));
        results->setEnabled(!services().protection.busy());
        overlayButton(results, Overlay::protection);
        stack->add(results);
    }
    if (const auto& error = wallet.error()) {
        QLabel* text = plainTextLabel(nullptr);
        text->setObjectName(QStringLiteral("walletError"));
        text->setWordWrap(true);
        text->setText(fromUtf8(OutsideText::message(*error)));
        applyWorkspaceFont(text, 11, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
        setTextColor(text, errorColor(scheme_));
        stack->add(text);
    }
    stack->addStretch(1);

    // The column is replaced whole; the scroll position is kept.
    column_ = column;
    replaceScrolledColumn(scroll_, column_, qRound(workspaceLength(kMaximumHeight, scale)));
    focus.restore();
}

void AccountPanel::revealTransfer() {
    if (!transfer_) return;
    // The panel's type is the layer above: it is opened by name.
    QMetaObject::invokeMethod(transfer_.data(), "setExpanded", Q_ARG(bool, true));
    scroll_->ensureWidgetVisible(transfer_.data());
}

bool AccountPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == transfer_.data() && event->type() == QEvent::LayoutRequest && column_ != nullptr) {
        const int maximum = qRound(workspaceLength(kMaximumHeight, scale_));
        scroll_->setMinimumHeight(std::min(column_->sizeHint().height(), maximum));
    }
    return QWidget::eventFilter(watched, event);
}

void AccountPanel::applyWorkspaceTextScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    // The kept transfer panel is not made again: it takes the new scale itself.
    if (transfer_) setWorkspaceTextScale(transfer_, scale);
    refresh();
}

const WalletServices& AccountPanel::services() const { return workspace_.walletServices(); }

} // namespace veltrane

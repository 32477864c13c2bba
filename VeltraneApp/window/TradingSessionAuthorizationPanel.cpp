/*
 * Shows the sheet for managing the trading session: a heading with a close button over either the
 * session panel of the connected wallet or a prompt to connect one. Workspace and wallet change
 * signals both lead to refresh, which either adjusts the enabled states in place or builds a whole
 * new column and swaps it into the scroll area. The column in column_ is the shared state: it
 * decides between those two paths, and part searches it by object name. User actions go out
 * through the workspace's router and ticket commands.
 */
#include "VeltraneApp/window/TradingSessionAuthorizationPanel.h"

#include <algorithm>

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/session/TradingSessionPanel.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"
#include "VeltraneApp/workspace/WorkspaceTicketCommands.h"
#include "VeltraneApp/workspace/services/WorkspaceTransfers.h"
#include "VeltraneApp/wallet/DashboardRecoveryService.h"
#include "VeltraneApp/workspace/services/WorkspaceFunding.h"
#include "VeltraneApp/workspace/services/WorkspaceMargins.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/TradingSessionPanel.h"

namespace veltrane {

namespace {

// The size is passed explicitly, so the text is decoded as UTF-8 to its full length, even past an
// embedded zero byte.
QString qt(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace

TradingSessionAuthorizationPanel::TradingSessionAuthorizationPanel(Workspace& workspace, ColorScheme scheme,
                                                                   ColorSchemeContrast contrast, double scale,
                                                                   QWidget* parent)
    : QWidget(parent), workspace_(workspace), scheme_(scheme), contrast_(contrast), scale_(scale) {
    setObjectName(QStringLiteral("tradingSessionAuthorizationPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = makeColumnScroll(QStringLiteral("tradingSessionScroll"));
    layout->addWidget(scroll_);
    connect(&workspace_, &ChangeNotifier::changed, this, &TradingSessionAuthorizationPanel::refresh);
    // The wallet may offer no notifier; then only the workspace's own changes drive the refresh.
    if (ChangeNotifier* wallet = services().wallet.changes()) {
        connect(wallet, &ChangeNotifier::changed, this, &TradingSessionAuthorizationPanel::refresh);
    }
    // Builds the first column; scroll_ must already exist, since refresh puts the column into it.
    refresh();
}

// True only when no other wallet operation is running or has an unresolved outcome. A failed
// funding counts as finished: phase failed with all else quiet gives true, while phase idle with
// funds.unknown() set still gives false.
bool TradingSessionAuthorizationPanel::otherOperationsAvailable() const {
    const FundingPhase phase = services().funds.phase();
    return !services().execution.busy() && !workspace_.placement().placingOrder() &&
           (phase == FundingPhase::idle || phase == FundingPhase::failed) && !services().funds.unknown() &&
           !services().transfers.busy() && !services().transfers.unknown() && !services().margins.busy() &&
           !services().margins.unknown() && !services().protection.busy() && !services().protection.needsReview() &&
           !services().wallet.verifyingOwnership() && !services().dashboard.busy();
}

// Null before the first column and for a name the current column lacks. Look a part up again after
// a refresh, which may have replaced the column.
QWidget* TradingSessionAuthorizationPanel::part(const QString& name) const {
    return column_ != nullptr ? column_->findChild<QWidget*>(name) : nullptr;
}

void TradingSessionAuthorizationPanel::refresh() {
    const Palette colors{scheme_, contrast_};
    const double scale = scale_;
    const auto& connection = services().wallet.connection();
    // Null when the session service is of another type; the connect prompt is then shown even with
    // a wallet connected.
    auto* service = dynamic_cast<TradingSessionService*>(&services().session);

    // The session panel keeps view state of its own (the open details): it stays while the wallet does.
    if (column_ != nullptr && connection && service != nullptr) {
        if (auto* panel = column_->findChild<TradingSessionPanel*>(QStringLiteral("tradingSessionPanel"))) {
            // Another address must not reuse the panel, which was built for the earlier one, so a
            // wallet switch falls through to a full rebuild.
            if (panel->property("ownerAddress").toString() == qt(connection->address())) {
                panel->setEnabled(otherOperationsAvailable());
                if (auto* close = column_->findChild<QWidget*>(QStringLiteral("closeSessionAuthorization"))) {
                    close->setEnabled(!workspace_.router().presentationDismissDisabled());
                }
                return;
            }
        }
    }

    // Reached on the first build, without a usable session, after a change of address and after a
    // change of scale. The column starts without a parent and is handed to the scroll area at the
    // end.
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("tradingSessionColumn"));
    column->setAutoFillBackground(false);
    auto* stack = new WorkspaceVStack(Qt::Alignment(), 18, scale, column);
    applyWorkspacePadding(stack, workspaceAllEdges, 25, scale);

    auto* heading = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
    QLabel* title = plainTextLabel(nullptr);
    title->setObjectName(QStringLiteral("title"));
    title->setText(qt(L10n::Common::manageSessionAuthorization2()));
    applyWorkspaceFont(title, 16, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale);
    setTextColor(title, colors.text());
    heading->add(title);
    heading->addStretch(1);
    auto* close = new QuietButton(QString(), false, scheme_, contrast_, scale);
    close->setObjectName(QStringLiteral("closeSessionAuthorization"));
    close->setLabel(new SymbolImage(QStringLiteral("xmark"), 13, colors.text(), scale));
    close->setAccessibleName(qt(L10n::Common::closeSessionAuthorization()));
    // Kept apart from the session panel's enabled state: a busy operation can disable the panel
    // while the sheet may still be closed.
    close->setEnabled(!workspace_.router().presentationDismissDisabled());
    connect(close, &QAbstractButton::clicked, this, [this] {
        workspace_.router().dismissPresentation(WorkspacePresentation::ID{Overlay::tradingSession});
    });
    heading->add(close);
    stack->add(heading);

    if (!connection || service == nullptr) {
        QLabel* prompt = plainTextLabel(nullptr);
        prompt->setObjectName(QStringLiteral("connectPrompt"));
        prompt->setWordWrap(true);
        prompt->setText(qt(L10n::TradingSessionPanel::connectTheWalletYouWantToAuthorizeForTrading()));
        applyWorkspaceFont(prompt, 12, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale);
        setTextColor(prompt, colors.muted());
        stack->add(prompt);
        auto* connectWallet = new QuietButton(qt(L10n::Common::connectWallet()), true, scheme_, contrast_, scale);
        connectWallet->setObjectName(QStringLiteral("connectWallet"));
        connect(connectWallet, &QAbstractButton::clicked, this,
                [this] { workspace_.router().setOverlay(Overlay::walletConnect); });
        stack->add(connectWallet, 0);
    } else {
        auto* panel = new TradingSessionPanel(
            *service, false, connection->address(),
            [this] { workspace_.ticketCommands().enableTradingFromSessionManagement(); }, scheme_, contrast_, scale);
        // The next refresh compares this address with the connection's. Without it the match would
        // fail, and every notification would rebuild the panel and lose its open details.
        panel->setProperty("ownerAddress", qt(connection->address()));
        panel->setEnabled(otherOperationsAvailable());
        stack->add(panel);
    }
    // Takes up the spare height, so the content stays at the top.
    stack->addStretch(1);

    column_ = column;
    replaceScrolledColumn(scroll_, column_, qRound(workspaceLength(kMaximumHeight, scale)));
}

void TradingSessionAuthorizationPanel::applyWorkspaceTextScale(double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    // Forces the full build. With column_ still set and the same wallet, going from 1.0 to 1.25
    // would take refresh's early return and leave the widgets at 1.0. The rebuild gives up the
    // panel's open details, hence the return above for an unchanged scale.
    column_ = nullptr;
    refresh();
}

const WalletServices& TradingSessionAuthorizationPanel::services() const { return workspace_.walletServices(); }

} // namespace veltrane

#include "VeltraneApp/wallet/WalletConnectPanel.h"

#include <algorithm>

#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/PlainTextLabel.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/shell/AccessibleText.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneApp/wallet/WalletViewColors.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/WatchWallet.h"

namespace veltrane {

namespace {

constexpr double kSpacing = 16;
constexpr double kPadding = 25;
constexpr double kTitleSize = 16;
constexpr double kErrorSize = 11;

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

WalletConnectPanel::WalletConnectPanel(WalletService& wallet, NetworkEnvironment environment, WalletPanelHost host,
                                       WalletConnectionPanel::Options options, double scale, QWidget* parent)
    : QWidget(parent), wallet_(&wallet), host_(std::move(host)), scheme_(options.scheme), scale_(scale),
      connectedCount_(wallet.connectedWallets().size()) {
    setObjectName(QStringLiteral("walletConnectPanel"));
    const Palette colors{options.scheme, options.contrast};
    auto* stack = new WorkspaceVStack({}, kSpacing, scale, this);

    auto* header = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
    title_ = plainTextLabel(this);
    title_->setText(text(L10n::Common::connectWallet()));
    // The sheet's name, which its container says as the sheet takes the keyboard.
    setAccessibleName(title_->text());
    setTextColor(title_, colors.text());
    auto* close = new SecondaryButton(QString(), SecondaryButton::Size::compact, options.scheme, options.contrast,
                                      scale, this);
    close->setObjectName(QStringLiteral("closeWalletConnection"));
    close->setAccessibleName(text(L10n::Common::closeWalletConnection()));
    auto* xmark = new SymbolImage(QStringLiteral("xmark"), 11, colors.text(), scale, close);
    auto* closeLayout = new QVBoxLayout(close);
    closeLayout->setContentsMargins(0, 0, 0, 0);
    closeLayout->addWidget(xmark, 0, Qt::AlignCenter);
    close_ = close;
    header->add(title_);
    header->addStretch(1);
    header->add(close_);
    stack->add(header);

    scroll_ = makeContentHeightScroll(QStringLiteral("walletConnectionScroll"), this);
    options.scale = scale;
    connection_ = new WalletConnectionPanel(wallet, environment, std::move(options));
    scroll_->setWidget(connection_);
    stack->add(scroll_);
    // A face the connection panel builds while the overlay shows appears only once the event loop has
    // shown it, and its code or notice may change size later: the area follows every such change.
    connection_->installEventFilter(this);
    scroll_->installEventFilter(this);

    auto* watchOnly = new SecondaryButton(text(L10n::WatchWallet::title()), SecondaryButton::Size::regular,
                                          scheme_, colors.contrast, scale, this);
    watchOnly->setObjectName(QStringLiteral("addWatchOnlyWallet"));
    watchOnly_ = watchOnly;
    stack->add(watchOnly_);

    error_ = plainTextLabel(this);
    error_->setObjectName(QStringLiteral("walletError"));
    error_->setWordWrap(true);
    setTextColor(error_, walletWarningAmber(scheme_));
    stack->add(error_);
    stack->addStretch(1);

    connect(close_, &QPushButton::clicked, this, [this] {
        if (host_.dismiss) host_.dismiss();
    });
    connect(watchOnly_, &QPushButton::clicked, this, [this] {
        if (host_.presentWatchWallet) host_.presentWatchWallet();
    });
    connect(&wallet, &ChangeNotifier::changed, this, &WalletConnectPanel::walletChanged);
    // A control of the connection panel reached by Tab is scrolled into sight within its area, as the
    // sheet's own scroll area does for its part.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now != nullptr && connection_->isAncestorOf(now)) scroll_->ensureWidgetVisible(now, 0, 0);
    });
    if (host_.changes != nullptr) connect(host_.changes, &ChangeNotifier::changed, this, &WalletConnectPanel::refresh);
    applyScale(scale);
    refresh();
}

double WalletConnectPanel::maximumScrollHeight() const {
    const bool pairing = wallet_ && (wallet_->pairingURI().has_value() || wallet_->connecting());
    return pairing ? kPairingHeight : kIdleHeight;
}

void WalletConnectPanel::walletChanged() {
    if (!wallet_) return;
    // A further connection closes the panel; a drop or an unchanged count does not.
    const std::size_t count = wallet_->connectedWallets().size();
    const std::size_t previous = connectedCount_;
    connectedCount_ = count;
    if (count > previous && host_.overlayPresented && host_.overlayPresented()) {
        if (host_.closeOverlay) host_.closeOverlay();
        return;
    }
    refresh();
}

bool WalletConnectPanel::eventFilter(QObject* watched, QEvent* event) {
    const bool contentChanged = watched == connection_ && event->type() == QEvent::LayoutRequest;
    const bool widthChanged = watched == scroll_ && event->type() == QEvent::Resize &&
                              static_cast<QResizeEvent*>(event)->size().width() !=
                                  static_cast<QResizeEvent*>(event)->oldSize().width();
    if (contentChanged || widthChanged) fitScroll();
    return QWidget::eventFilter(watched, event);
}

void WalletConnectPanel::fitScroll() {
    if (!wallet_) return;
    // Once laid out, the content's height at the area's width (its notice picture grows with it);
    // before that, its preferred height.
    int contentHeight = connection_->sizeHint().height();
    if (scroll_->isVisible() && connection_->hasHeightForWidth()) {
        contentHeight = std::max(contentHeight, connection_->heightForWidth(scroll_->viewport()->width()));
    }
    const int limit = qRound(workspaceLength(maximumScrollHeight(), scale_));
    const int height = std::min(contentHeight, limit);
    // As tall as that where the sheet has room; where the sheet is bounded (a presentation is at most
    // 650 points high, and the window may leave it less) the area gives way down to the idle height
    // and its content scrolls, so that nothing below it is pushed out or drawn over. A pairing's code
    // and "Copy Link" stay whole: the area gives way only below them (the notice scrolls), and where
    // even that leaves too little the sheet's own scroll area scrolls the whole panel.
    const int idle = qRound(workspaceLength(kIdleHeight, scale_));
    const int minimum = std::min(height, std::max(idle, connection_->pairingCodeBottom()));
    if (scroll_->maximumHeight() != height) scroll_->setMaximumHeight(height);
    if (scroll_->minimumHeight() != minimum) {
        scroll_->setMinimumHeight(minimum);
        // At enlarged text the sheet shows the panel in a scroll area of its own, which sizes the panel
        // from its minimum only when asked again: else the panel stays squeezed and cuts what lies below.
        for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* sheet = qobject_cast<QScrollArea*>(up)) {
                QCoreApplication::postEvent(sheet, new QEvent(QEvent::LayoutRequest));
                break;
            }
        }
    }
    // Not laid out yet: at the height it asks for until its layout places it.
    if (!scroll_->isVisible()) scroll_->resize(scroll_->width(), height);
}

void WalletConnectPanel::refresh() {
    if (!wallet_) return;
    fitScroll();
    const bool dismissDisabled = host_.presentationDismissDisabled && host_.presentationDismissDisabled();
    watchOnly_->setEnabled(!dismissDisabled);
    const auto& error = wallet_->error();
    // A failed or timed-out connection is told where the pairing was shown: a screen reader hears it.
    setLabelTextAnnounced(error_, error ? text(*error) : QString());
    error_->setVisible(error.has_value());
}

void WalletConnectPanel::applyScale(double scale) {
    scale_ = scale;
    applyWorkspacePadding(layout(), workspaceAllEdges, kPadding, scale);
    title_->setFont(workspaceFont(kTitleSize, WorkspaceFontWeight::semibold, WorkspaceFontDesign::default_, scale));
    error_->setFont(workspaceFont(kErrorSize, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale));
}

void WalletConnectPanel::applyWorkspaceTextScale(double scale) {
    applyScale(scale);
    refresh();
}

} // namespace veltrane

#pragma once

// The WalletConnect overlay: a title with a close button, the wallet connection panel in a scroll area
// (at most 540 points high while a pairing runs or its link is shown, 220 otherwise: room for the
// WalletConnect and browser-wallet entries with their sentences; within that as tall as what it holds,
// measured again whenever the panel's content or width changes, and giving way, its content
// scrolling, where the sheet around it is bounded), "Add Watch-only
// Wallet", and the wallet service's error. It closes the overlay as soon as the number of connected
// wallets grows while it is shown. It keeps no state beyond that count. Main thread only.

#include <cstddef>

#include <QPointer>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/wallet/WalletConnectionPanel.h"
#include "VeltraneApp/wallet/WalletPanelHost.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

class QLabel;
class QScrollArea;

namespace veltrane {

class WalletConnectPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    static constexpr double kPairingHeight = 540;
    static constexpr double kIdleHeight = 220;

    WalletConnectPanel(WalletService& wallet, NetworkEnvironment environment, WalletPanelHost host,
                       WalletConnectionPanel::Options options, double scale, QWidget* parent = nullptr);

    WalletConnectionPanel* connection() const { return connection_; }
    QScrollArea* scrollArea() const { return scroll_; }
    QPushButton* closeButton() const { return close_; }
    QPushButton* watchOnlyButton() const { return watchOnly_; }
    QLabel* errorLabel() const { return error_; }
    // The scroll area's maximum height in points at 100 % for the wallet service's state now.
    double maximumScrollHeight() const;

    void refresh();
    void applyWorkspaceTextScale(double scale) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Sizes the scroll area from its content: the content's height at the area's width once shown.
    void fitScroll();
    void walletChanged();
    void applyScale(double scale);

    QPointer<WalletService> wallet_;
    WalletPanelHost host_;
    ColorScheme scheme_;
    double scale_;
    std::size_t connectedCount_;
    QLabel* title_;
    QPushButton* close_;
    QScrollArea* scroll_;
    WalletConnectionPanel* connection_;
    QPushButton* watchOnly_;
    QLabel* error_;
};

} // namespace veltrane

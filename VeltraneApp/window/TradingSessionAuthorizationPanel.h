#pragma once

// The sheet of `panel(.tradingSession)`: a heading with its close button and then, with no wallet
// connected, a prompt that opens the wallet connection panel, or else the trading session panel of the
// connected wallet, disabled while any other wallet operation of the workspace runs. At most 600
// points high; a longer panel scrolls. It keeps no state of its own: it is drawn again from the
// workspace's services whenever they change. Main thread only.

#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

class QScrollArea;

namespace veltrane {

struct WalletServices;

class Workspace;

class TradingSessionAuthorizationPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    static constexpr double kMaximumHeight = 600;

    TradingSessionAuthorizationPanel(Workspace& workspace, ColorScheme scheme, ColorSchemeContrast contrast,
                                     double scale, QWidget* parent = nullptr);

    // No order, transfer, funding step, margin change, protection batch, ownership check or dashboard
    // unlock is running or waiting for review.
    bool otherOperationsAvailable() const;

    void refresh();
    QScrollArea* scrollArea() const { return scroll_; }
    QWidget* part(const QString& name) const;

    void applyWorkspaceTextScale(double scale) override;

private:
    // The workspace's services that can hold the wallet.
    const WalletServices& services() const;
    Workspace& workspace_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
};

} // namespace veltrane

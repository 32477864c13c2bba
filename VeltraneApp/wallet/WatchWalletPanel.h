#pragma once

// The panel that adds a watch-only account: an address field (focused when shown), the error line once
// an add was attempted with an invalid address, and Cancel and Add Wallet. The panel checks the address
// itself and hands it, as typed, to the workspace, which adds it through the wallet service and closes
// the panel on success; a refusal leaves the panel as it was. Main thread only.

#include <QString>
#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/wallet/WalletPanelHost.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace veltrane {

class WatchWalletPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    WatchWalletPanel(WalletPanelHost host, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                     QWidget* parent = nullptr);

    // The address after trimming whitespace and line breaks and lower-casing is "0x" and exactly 40
    // hexadecimal digits.
    static bool isValidAddress(const QString& address);

    bool valid() const;
    bool attempted() const { return attempted_; }
    QLineEdit* addressField() const { return field_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* closeButton() const { return close_; }

    // Marks the attempt; hands a valid address to the workspace.
    void add();
    // Draws the error line and the Add button's state again.
    void refresh();
    void applyWorkspaceTextScale(double scale) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void applyScale(double scale);

    WalletPanelHost host_;
    Palette colors_;
    bool attempted_ = false;
    QLabel* title_;
    QLabel* explanation_;
    QLineEdit* field_;
    QLabel* error_;
    QPushButton* close_;
    QPushButton* cancel_;
    QPushButton* add_;
};

} // namespace veltrane

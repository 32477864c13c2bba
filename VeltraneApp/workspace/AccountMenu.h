#pragma once

// The account popover's content: the trading authorization's management and the connection of a
// wallet. Each asks the toolbar for a panel rather than opening one from inside the popover.
// Main thread only.

#include <functional>

#include <QWidget>

#include "design/Palette.h"

class QPushButton;

namespace veltrane {

class AccountMenu : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> connectWallet;
        std::function<void()> manageAuthorization;
    };

    // "Manage Session authorization…" is enabled only with `operationsEnabled`, "Connect Wallet" only
    // with `connectionEnabled`.
    AccountMenu(bool operationsEnabled, bool connectionEnabled, Actions actions, ColorScheme scheme, double scale,
                QWidget* parent = nullptr);

    QPushButton* manageAuthorizationButton() const { return manage_; }
    QPushButton* connectWalletButton() const { return connect_; }

private:
    Actions actions_;
    QPushButton* manage_;
    QPushButton* connect_;
};

} // namespace veltrane

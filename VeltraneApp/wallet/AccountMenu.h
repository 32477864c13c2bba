#pragma once

// The account button's menu: one row per account wallet in the wallet service's order (or "No wallets
// connected"), a divider, "Manage Session authorization…" (when the owner supplies it) and "Connect
// Wallet", and the wallet service's error, wrapped, under them; 420 points wide at 100 % text. The
// menu keeps nothing of its own: it reads the wallet service and the trading authorisations' expiries
// afresh, rebuilds its rows when the wallet service or the expiries change, and starts one expiry
// refresh when it is shown, cancelled when it is hidden. The two bottom buttons hand control to the
// owner. Wallet texts are plain text. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/signing/TradingAuthorizationDuration.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"

class QLabel;
class QPushButton;

namespace veltrane {

class AccountWalletRow;
class ChangeNotifier;
class Clock;
class WalletService;

class AccountMenu : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    static constexpr double kWidth = 420;

    // Where the rows' trading-authorisation expiries come from (the trading session service).
    struct Expiries {
        std::function<TradingAuthorizationExpiry(std::string_view owner)> expiry;
        std::function<Task<void>()> refresh;
        // Announces changed expiries; may be null.
        ChangeNotifier* changes = nullptr;
    };

    struct Actions {
        std::function<void()> connectWallet;
        // The Manage button is shown only with this action.
        std::function<void()> manageAuthorization;
    };

    struct Environment {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        double scale = 1;
        // The executor of the menu's tasks (selection, expiry refresh); the main executor when empty.
        boost::asio::any_io_executor main;
        // The rows' timeline clock; the system's when null.
        std::shared_ptr<Clock> clock;
    };

    // `wallet` may be null (a workspace whose wallet is not the wallet service): no rows and no error.
    // Without `expiries` every row reads "Not authorized" and no refresh runs.
    AccountMenu(WalletService* wallet, std::optional<Expiries> expiries, bool operationsEnabled,
                bool connectionEnabled, Actions actions, Environment environment, QWidget* parent = nullptr);
    ~AccountMenu() override;

    // A row is the active one when the selected address equals its address exactly (letter case too).
    static bool isActive(const std::optional<std::string>& selected, const std::string& address) {
        return selected && *selected == address;
    }

    QPushButton* manageAuthorizationButton() const { return manage_; }
    QPushButton* connectWalletButton() const { return connect_; }
    QLabel* emptyLabel() const { return empty_; }
    QLabel* errorLabel() const { return error_; }
    const std::vector<AccountWalletRow*>& rows() const { return rows_; }
    // The expiry refresh of the current appearance; empty while hidden or without expiries.
    const TaskHandle& refreshTask() const { return refreshTask_; }
    int refreshCount() const { return refreshCount_; }

    // Builds the rows and the error again from the services.
    void rebuild();
    void applyWorkspaceTextScale(double scale) override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyScale(double scale);
    void alignColumns();

    WalletService* wallet_;
    std::optional<Expiries> expiries_;
    bool operationsEnabled_;
    Actions actions_;
    Environment environment_;
    Palette colors_;
    QWidget* list_ = nullptr;
    QLabel* empty_ = nullptr;
    std::vector<AccountWalletRow*> rows_;
    QPushButton* manage_ = nullptr;
    QPushButton* connect_ = nullptr;
    QLabel* error_ = nullptr;
    TaskHandle refreshTask_;
    int refreshCount_ = 0;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace veltrane

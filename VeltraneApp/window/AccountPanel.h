#pragma once

// The account panel: the command overlay about the trading identity. In one scrollable column (at
// most 600 points high): the connected wallet with its address, the entry to the session
// authorisation panel, the transfer panel and the pending margin review; or, with no wallet, the
// wallet-connection panel (and the transfer panel while a transfer is unverified); then the buttons
// that reopen operations whose outcome still needs review, and the wallet's last error. It keeps no
// state of its own: the column is drawn again from the workspace's services whenever something it shows
// of them changes (nothing of the market: a book or a trade draws nothing here), and every control calls
// a service or switches the workspace's overlay; only the wallet-connection panel is kept across redraws while no wallet is
// connected, and so is the transfer panel while one is (it keeps whether it is expanded). The transfer
// panel comes from the layer above through `makeTransferPanel`; without one it is a slot here (as is
// the wallet-connection panel for a wallet other than the wallet service). Wallet names, addresses and
// errors are plain text. Main thread only.

#include <functional>
#include <optional>
#include <string>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/signing/WalletConnection.h"

class QScrollArea;

namespace veltrane {

struct WalletServices;

class WalletConnectionPanel;
class Workspace;

class AccountPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    static constexpr double kMaximumHeight = 600;

    // Makes the transfer panel at a text scale.
    using TransferPanelMaker = std::function<QWidget*(double scale)>;

    AccountPanel(Workspace& workspace, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                 QWidget* parent = nullptr, TransferPanelMaker makeTransferPanel = {});

    static QColor connectedColor(ColorScheme scheme);
    static QColor errorColor(ColorScheme scheme);

    // A funding, protection, ownership or dashboard operation runs or awaits review.
    bool walletOperationBlocked() const;

    // Draws the column again from the services when anything it shows of them differs from the column
    // last drawn (checked on each change they announce).
    void refresh();
    // Passes the desktop's reduce-motion setting on to the embedded transfer panel (which it makes
    // through a factory and knows only as a widget).
    void setReduceMotion(bool reduceMotion);
    QScrollArea* scrollArea() const { return scroll_; }
    // Opens the transfer panel on its review of an unverified transfer ("Review pending transfer").
    void revealTransfer();
    // The transfer panel, while one is shown.
    QWidget* transferPanel() const { return transfer_.data(); }
    // The column's children by name, for the views that read them.
    QWidget* part(const QString& name) const;

    void applyWorkspaceTextScale(double scale) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The workspace's services that can hold the wallet.
    const WalletServices& services() const;
    // Everything of the services the column shows; a column is built only when it differs.
    struct Shown {
        double scale = 0;
        std::optional<WalletConnection> connection;
        std::string name;
        std::optional<std::string> error;
        bool canRequest = false;
        bool blocked = false;
        bool transferReview = false;
        bool transfersBusy = false;
        bool marginsUnknown = false;
        bool fundsUnknown = false;
        bool fundingRuns = false;
        bool protectionResults = false;
        bool protectionBusy = false;
        bool connectionPanelDisabled = false;
        bool transferKept = false;
        bool connectionKept = false;
        bool operator==(const Shown&) const = default;
    };
    Shown shown() const;
    void build();

    Workspace& workspace_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    // The wallet connection panel lives across redraws of the column (a redraw is no disappearance:
    // it would drop a pairing under way); it goes with the panel or once a wallet is connected.
    QPointer<WalletConnectionPanel> connection_;
    TransferPanelMaker makeTransferPanel_;
    QPointer<QWidget> transfer_;
    // The column last drawn shows an unverified transfer's review.
    bool transferReviewShown_ = false;
    std::optional<Shown> drawn_;
};

} // namespace veltrane

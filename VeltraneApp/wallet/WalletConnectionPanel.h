#pragma once

// Where the user starts a wallet connection. Before a pairing it offers, top to bottom: the WalletConnect
// entry when WalletConnect is configured; the browser-wallet entry with a one-line explanation (the
// wallet page served on the loopback bridge and opened in the desktop's browser, where the browser's
// wallet connects and signs); and, when the host gives it a way to, the watch-only entry. Without a
// WalletConnect configuration there is no greyed WalletConnect row: one plain sentence says what to set
// and where. While the wallet page is being opened or served the browser entry says where to connect.
// While a WalletConnect pairing runs or its link is shown, the panel shows the link as a QR code with
// the verification notice below it. Everything it shows comes from the wallet service; its actions are
// starting a connection, opening the watch-only panel and, when the panel goes away during a pairing,
// dropping the unfinished pairing with its session. A pairing link the user copied is taken off the
// clipboard again (if the clipboard still holds it) once that pairing is over or the panel goes. Sizes are points at the workspace text scale, like
// the panels around it (at 200 % a code and notice of the 100 % size would sit in a doubled sheet).
// Main thread only.

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

class QLabel;
class QVBoxLayout;

namespace veltrane {

class PairingQRView;
class WalletService;

// Opens a web page in the desktop's browser.
using WalletOpenURL = std::function<void(const QUrl&)>;

// The public issue about origin proofs of native applications in the WalletConnect client, which the
// notice's link opens.
inline constexpr char kOriginProofIssueURL[] =
    "https://github.com/WalletConnect/walletconnect-monorepo/issues?q=is%3Aissue+verify+native+app";

// A connect entry drawn as one list row: a mark, a label and a tag on the right; 45 % opacity when
// disabled.
class WalletEntryButton : public QPushButton {
    Q_OBJECT
public:
    // `brandIcon` names a brand logo, else `symbol` a symbol drawn in the text colour.
    WalletEntryButton(QString label, QString tag, QString brandIcon, QString symbol, ColorScheme scheme,
                      ColorSchemeContrast contrast, double scale = 1, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString tag_;
    QString brandIcon_;
    QString symbol_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
};

// The WalletConnect entry: the WalletConnect mark, "WalletConnect" and the "QR CODE" tag.
class WalletConnectButton : public WalletEntryButton {
    Q_OBJECT
public:
    WalletConnectButton(ColorScheme scheme, ColorSchemeContrast contrast, double scale = 1, QWidget* parent = nullptr);
};

// Why the wallet may call this connection unverified: a heading, one paragraph, a link to the issue and
// an example picture of a wallet prompt, drawn by the application itself.
class WalletVerificationNotice : public QWidget {
    Q_OBJECT
public:
    WalletVerificationNotice(WalletOpenURL openURL, QUrl issue, ColorScheme scheme, ColorSchemeContrast contrast,
                             double scale = 1, QWidget* parent = nullptr);
    QLabel* paragraph() const { return paragraph_; }
    QPushButton* link() const { return link_; }
    QWidget* picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* paragraph_;
    QPushButton* link_;
    QWidget* picture_;
    QColor palette_;
    double scale_;
};

class WalletConnectionPanel : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    struct Options {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        // The executor of the connect task; the main executor when empty.
        boost::asio::any_io_executor main;
        WalletOpenURL openURL;
        QUrl issue = QUrl(QString::fromLatin1(kOriginProofIssueURL));
        // Opens the watch-only panel; without it the panel offers no watch-only entry (its host does).
        std::function<void()> presentWatchWallet;
        // The workspace text scale of the sizes.
        double scale = 1;
    };

    WalletConnectionPanel(WalletService& wallet, NetworkEnvironment environment, Options options,
                          QWidget* parent = nullptr);
    // Drops a pairing that did not finish, without keeping its session; takes a copied link off the
    // clipboard.
    ~WalletConnectionPanel() override;

    // The pairing face is shown while a WalletConnect connection runs or a pairing link is published.
    bool showsPairing() const { return pairing_; }
    // The WalletConnect entry (none without a WalletConnect configuration, or while pairing).
    WalletConnectButton* connectButton() const { return connect_; }
    // The browser-wallet entry, its explanation (or where to connect while the page is open), the
    // sentence about WalletConnect's configuration and the watch-only entry; each none where not shown.
    WalletEntryButton* browserButton() const { return browser_; }
    QLabel* browserExplanation() const { return browserExplanation_; }
    QLabel* setupSentence() const { return setup_; }
    QPushButton* watchButton() const { return watch_; }
    PairingQRView* qrView() const { return qr_; }
    // How far down the panel the pairing code and its "Copy Link" button reach (pixels); 0 on the
    // other face.
    int pairingCodeBottom() const;
    WalletVerificationNotice* notice() const { return notice_; }
    // How many connection tasks the panel started.
    int connectCount() const { return connectCount_; }

    // Shows the face the wallet service's state asks for (built again when the face or link changes).
    void refresh();
    // Builds the face again at the new scale.
    void applyWorkspaceTextScale(double scale) override;

private:
    void connectWallet();
    void connectBrowser();
    void build(bool pairing);
    // Updates the connect face's entries from the wallet service without building it again.
    void refreshEntries();
    // Takes the copied link off the clipboard (if it is still there) and forgets it.
    void clearCopiedLink();

    QPointer<WalletService> wallet_;
    NetworkEnvironment environment_;
    Options options_;
    QVBoxLayout* stack_;
    QWidget* face_ = nullptr;
    bool pairing_ = false;
    bool built_ = false;
    WalletConnectButton* connect_ = nullptr;
    WalletEntryButton* browser_ = nullptr;
    QLabel* browserExplanation_ = nullptr;
    QLabel* setup_ = nullptr;
    QPushButton* watch_ = nullptr;
    // Whether the connect face was built with the WalletConnect entry (rebuilt when that changes).
    bool builtWithWalletConnect_ = false;
    // The panel started the wallet page's route: its connecting state is the page's, not a pairing's.
    bool pageRequested_ = false;
    PairingQRView* qr_ = nullptr;
    WalletVerificationNotice* notice_ = nullptr;
    int connectCount_ = 0;
    // The pairing link the user copied, while its pairing lasts.
    std::optional<std::string> copiedLink_;
};

} // namespace veltrane

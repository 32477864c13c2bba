#pragma once

// Where the user starts a WalletConnect connection. Before a pairing it offers the WalletConnect entry
// (disabled without a WalletConnect configuration); while a pairing runs or its link is shown it shows
// the link as a QR code with the verification notice below it. Everything it shows comes from the
// wallet service; its only actions are starting the connection and, when the panel goes away during a
// pairing, dropping the unfinished pairing with its session. Sizes are fixed points. Main thread only.

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include <QColor>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include "design/ColorScheme.h"
#include "support/NetworkEnvironment.h"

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

// The WalletConnect entry: the WalletConnect mark, "WalletConnect" and the "QR CODE" tag, drawn as one
// list row; 45 % opacity when disabled.
class WalletConnectButton : public QPushButton {
    Q_OBJECT
public:
    WalletConnectButton(ColorScheme scheme, ColorSchemeContrast contrast, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
};

// Why the wallet may call this connection unverified: a heading, one paragraph, a link to the issue and
// an example picture of a wallet prompt, drawn by the application itself.
class WalletVerificationNotice : public QWidget {
    Q_OBJECT
public:
    WalletVerificationNotice(WalletOpenURL openURL, QUrl issue, ColorScheme scheme, ColorSchemeContrast contrast,
                             QWidget* parent = nullptr);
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
};

class WalletConnectionPanel : public QWidget {
    Q_OBJECT

public:
    struct Options {
        ColorScheme scheme = ColorScheme::light;
        ColorSchemeContrast contrast = ColorSchemeContrast::standard;
        // The executor of the connect task; the main executor when empty.
        boost::asio::any_io_executor main;
        WalletOpenURL openURL;
        QUrl issue = QUrl(QString::fromLatin1(kOriginProofIssueURL));
    };

    WalletConnectionPanel(WalletService& wallet, NetworkEnvironment environment, Options options,
                          QWidget* parent = nullptr);
    // Drops a pairing that did not finish, without keeping its session.
    ~WalletConnectionPanel() override;

    // The pairing face is shown while a connection runs or a pairing link is published.
    bool showsPairing() const { return pairing_; }
    WalletConnectButton* connectButton() const { return connect_; }
    PairingQRView* qrView() const { return qr_; }
    WalletVerificationNotice* notice() const { return notice_; }
    // How many connection tasks the panel started.
    int connectCount() const { return connectCount_; }

    // Shows the face the wallet service's state asks for (built again when the face or link changes).
    void refresh();

private:
    void connectWallet();
    void build(bool pairing);

    QPointer<WalletService> wallet_;
    NetworkEnvironment environment_;
    Options options_;
    QVBoxLayout* stack_;
    QWidget* face_ = nullptr;
    bool pairing_ = false;
    bool built_ = false;
    WalletConnectButton* connect_ = nullptr;
    PairingQRView* qr_ = nullptr;
    WalletVerificationNotice* notice_ = nullptr;
    int connectCount_ = 0;
};

} // namespace veltrane

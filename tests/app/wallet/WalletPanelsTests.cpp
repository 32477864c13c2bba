// The wallet connection panel with its QR code and verification notice, the WalletConnect overlay
// around it and the watch-only panel, over a real wallet service (scripted WalletConnect sessions on a
// stand-in main loop), with a URL opener and a workspace host the test holds; and their screenshots.

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/shell/SheetOverlay.h"
#include "VeltraneApp/wallet/PairingQRView.h"
#include "VeltraneApp/wallet/WalletConnectPanel.h"
#include "VeltraneApp/wallet/WalletConnectionPanel.h"
#include "VeltraneApp/wallet/WatchWalletPanel.h"
#include "VeltraneApp/shell/WorkspacePresentationViewport.h"
#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "tests/app/AccessibleEventLog.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/ScreenReaderView.h"
#include "tests/app/WalletServiceFixture.h"

namespace veltrane {
namespace {

using test::connectedEvent;
using test::failedEvent;
using test::walletConnection;
using test::WalletServiceFixture;

// Builds the wallet panels as real widgets over a WalletService with scripted providers, and
// checks them through clicks, keys, geometry and the drawn pixels. A PanelRig joins the service, a
// HeldWorkspace that records what the panels ask for, and a list of the URLs they open. A change
// travels from the provider over the loop to the service and then with the next frame to the
// panel, so tests settle and flush before they look. Tests that read the code back set a full
// pairing link on the provider through prepare, which has to happen before pairing.
const std::string kPanelA = "0xaaaa11111111111111111111111111111111bbbb";
const std::string kPanelB = "0xcccc22222222222222222222222222222222dddd";
const auto kPanelNet = NetworkEnvironment::mainnet;
// A pairing link as the WalletConnect client makes it (topic, key and expiry of a pairing).
const std::string kPairingLink =
    "wc:7f6e5d4c3b2a19087f6e5d4c3b2a19087f6e5d4c3b2a19087f6e5d4c3b2a1908@2?relay-protocol=irn&"
    "symKey=0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef&expiryTimestamp=1700000300";

// What Debian's zbarimg reads off a picture: the one code's text, or the reason it read none.
std::string decodedCode(const QImage& picture) {
    // The folder goes with this object on return, so the picture exists only as long as zbarimg
    // reads it.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("code.png"));
    if (!picture.save(file)) return "(the picture could not be saved)";
    QProcess zbar;
    // The options apply in order: every kind of code is switched off first, then QR alone is
    // switched on. Reversed, nothing would be read. With the others off, lines in a whole-window
    // picture cannot pass for a barcode.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sdisable"),
                                          QStringLiteral("-Sqrcode.enable"), file});
    // Also false when the program could not be started. The reasons are returned in parentheses,
    // so they never equal a link and show up in the failed comparison.
    if (!zbar.waitForFinished(30000)) return "(zbarimg did not run: scripts/install-deps installs zbar-tools)";
    std::string text = zbar.readAllStandardOutput().toStdString();
    // Removes the one newline that ends the output. Were two codes read, the newline between them
    // would remain and the comparison with a single link would fail.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return zbar.exitCode() == 0 ? text : "(zbarimg found no code)";
}

// What the workspace does for the panels, kept by the test.
struct HeldWorkspace {
    bool canRequest = true;
    bool dismissDisabled = false;
    bool presented = true;
    int dismissals = 0;
    int watchOnlyRequests = 0;
    int closes = 0;
    std::vector<std::string> added;
    // What addWatchOnlyWallet answers. False by default, so a workspace refuses an address unless
    // the test says otherwise.
    bool addResult = false;

    // The functions keep a pointer to this object and read its fields when called. A test can
    // therefore change a field while a panel is open, and the object must outlive that panel and
    // not be moved.
    WalletPanelHost host() {
        WalletPanelHost h;
        h.canRequestWalletOperation = [this] { return canRequest; };
        h.presentationDismissDisabled = [this] { return dismissDisabled; };
        h.dismiss = [this] {
            // Counted even while dismissal is held, so a test can tell a request that was refused
            // from one that was never made.
            ++dismissals;
            if (!dismissDisabled) presented = false;
        };
        h.presentWatchWallet = [this] { ++watchOnlyRequests; };
        h.overlayPresented = [this] { return presented; };
        h.closeOverlay = [this] {
            // Unlike dismiss, this closes whatever dismissDisabled says. The two counters show
            // which way a panel took.
            ++closes;
            presented = false;
        };
        h.addWatchOnlyWallet = [this](const std::string& address) {
            added.push_back(address);
            return addResult;
        };
        return h;
    }
};

// Tests declare their panels after the rig, so the panels are destroyed first, while the service
// and the workspace they refer to still exist.
struct PanelRig {
    WalletServiceFixture f;
    HeldWorkspace workspace;
    std::vector<QUrl> opened;

    explicit PanelRig(bool walletConnect = true) {
        // An empty identifier is how a build without WalletConnect is set up. It has to be in
        // place before make builds the service.
        if (!walletConnect) f.projectID = std::string();
        f.make();
    }

    WalletConnectionPanel::Options options(ColorScheme scheme = ColorScheme::light) {
        WalletConnectionPanel::Options o;
        o.scheme = scheme;
        o.main = f.loop.executor();
        // Keeps the address in place of opening it, and points back to the rig, which must outlive
        // the panel that gets these options.
        o.openURL = [this](const QUrl& url) { opened.push_back(url); };
        return o;
    }

    void flush() {
        // The loop first, the frames second: what the loop's work changes is only then shown. In
        // the other order the panel would still show the state before that work.
        f.settle();
        f.frames.flush();
    }

    // Connects through the service and not through a panel's button, so it works with no panel or
    // with several. It needs a rig with WalletConnect, because it returns the newest provider
    // made; the test then emits the wallet's answers on that one.
    std::shared_ptr<test::ScriptedProvider> pair() {
        EXPECT_TRUE(f.run([&]() -> Task<void> { co_await f.service->connect(WalletService::Choice::walletConnect, false, kPanelNet); }));
        f.frames.flush();
        return f.made.back();
    }
};

// MARK: - Wallet connection panel

TEST(WalletConnectionPanel, WithoutWalletConnectItOffersTheBrowserWalletAndWatchingAndSaysWhatToSet) {
    PanelRig r(false);
    ASSERT_FALSE(r.f.service->walletConnectAvailable());
    auto options = r.options();
    int watchRequests = 0;
    // The watch entry depends on this function being set; without it the panel has no such button.
    // It has to be set before the options are moved into the panel.
    options.presentWatchWallet = [&] { ++watchRequests; };
    WalletConnectionPanel panel(*r.f.service, kPanelNet, std::move(options));
    ASSERT_FALSE(panel.showsPairing());
    // No greyed WalletConnect row: a sentence says what to set, and where.
    EXPECT_EQ(panel.connectButton(), nullptr);
    ASSERT_NE(panel.setupSentence(), nullptr);
    EXPECT_FALSE(panel.setupSentence()->isHidden());
    EXPECT_EQ(panel.setupSentence()->textFormat(), Qt::PlainText);
    // Only the beginning and the end of the sentence are compared; the text between them is left
    // open.
    EXPECT_TRUE(panel.setupSentence()->text().startsWith(
        QStringLiteral("WalletConnect is off: set \u201cVTWalletConnectProjectID\u201d to your WalletConnect project id")))
        << panel.setupSentence()->text().toStdString();
    EXPECT_TRUE(panel.setupSentence()->text().endsWith(QStringLiteral("VeltraneX/configuration.json.")));
    // The browser wallet is the connect entry, with its one line.
    ASSERT_NE(panel.browserButton(), nullptr);
    EXPECT_TRUE(panel.browserButton()->isEnabled());
    EXPECT_EQ(panel.browserButton()->text(), QStringLiteral("Browser Wallet"));
    EXPECT_EQ(panel.browserExplanation()->text(),
              QStringLiteral("Opens a page in your web browser, where your browser wallet connects and signs."));
    // And watching, beside it.
    ASSERT_NE(panel.watchButton(), nullptr);
    EXPECT_EQ(panel.watchButton()->text(), QStringLiteral("Watch an address"));
    QTest::mouseClick(panel.watchButton(), Qt::LeftButton);
    EXPECT_EQ(watchRequests, 1);

    // The entry serves the wallet page and opens it in the browser; no WalletConnect session is made,
    // and the running page is no pairing.
    QTest::mouseClick(panel.browserButton(), Qt::LeftButton);
    // Two waits, because opening the page and the end of connecting are separate steps. Afterwards
    // the page is still being served although the service no longer counts as connecting.
    ASSERT_TRUE(r.f.loop.runUntil([&] { return !r.f.browser->opened.empty(); }));
    ASSERT_TRUE(r.f.loop.runUntil([&] { return !r.f.service->connecting(); }));
    r.flush();
    EXPECT_EQ(panel.connectCount(), 1);
    // No provider was made: the browser wallet does not go through WalletConnect, which this rig
    // has switched off.
    EXPECT_TRUE(r.f.made.empty());
    EXPECT_TRUE(r.f.service->servingPage());
    EXPECT_FALSE(panel.showsPairing());
    EXPECT_EQ(panel.browserExplanation()->text(), QStringLiteral("Connect your wallet on the page that opened in your browser."));
    r.f.service->stop(true);
    r.flush();
}

TEST(WalletConnectionPanel, WithWalletConnectItStaysTheFirstEntryAndNoSentenceIsShown) {
    PanelRig r;
    WalletConnectionPanel panel(*r.f.service, kPanelNet, r.options());
    ASSERT_NE(panel.connectButton(), nullptr);
    ASSERT_NE(panel.browserButton(), nullptr);
    EXPECT_EQ(panel.setupSentence(), nullptr);
    // The positions compared below exist only after a layout, so the panel gets a size, is shown
    // and has its events processed.
    panel.resize(360, 400);
    panel.show();
    QApplication::processEvents();
    // Says that the lower edge of the first button is not below the top of the second. A button at
    // 0 with a height of 52 passes with the other at 52 (52 < 53) and fails with it at 51.
    EXPECT_LT(panel.connectButton()->mapTo(&panel, QPoint(0, 0)).y() + panel.connectButton()->height(),
              panel.browserButton()->mapTo(&panel, QPoint(0, 0)).y() + 1);
    // Without a way to open the watch-only panel (its host has its own), no watch-only entry.
    EXPECT_EQ(panel.watchButton(), nullptr);
}

TEST(WalletConnectionPanel, ConnectingShowsThePairingFaceAndTheCodeOfTheLink) {
    PanelRig r;
    WalletConnectionPanel panel(*r.f.service, kPanelNet, r.options());
    ASSERT_NE(panel.connectButton(), nullptr);
    EXPECT_TRUE(panel.connectButton()->isEnabled());
    EXPECT_EQ(panel.connectButton()->text(), QStringLiteral("WalletConnect"));

    // Connecting without a link yet: already the pairing face and the notice, an empty code.
    WalletServiceTestAccess::setConnecting(*r.f.service, true);
    r.f.frames.flush();
    ASSERT_TRUE(panel.showsPairing());
    ASSERT_NE(panel.qrView(), nullptr);
    ASSERT_NE(panel.notice(), nullptr);
    EXPECT_FALSE(panel.qrView()->hasLink());
    EXPECT_TRUE(panel.qrView()->matrix().empty());
    // With no link there is nothing to copy, so the button is shown but cannot be pressed.
    EXPECT_FALSE(panel.qrView()->copyButton()->isEnabled());
    // Returns to the entries, since the real click below needs the connect button, which belongs
    // to that face. The getters are asked again after each change of face.
    WalletServiceTestAccess::setConnecting(*r.f.service, false);
    r.f.frames.flush();
    ASSERT_FALSE(panel.showsPairing());

    // The button starts the pairing; its link is drawn and copied on the press of "Copy Link".
    QTest::mouseClick(panel.connectButton(), Qt::LeftButton);
    ASSERT_TRUE(r.f.loop.runUntil([&] { return r.f.service->pairingURI().has_value(); }));
    r.flush();
    // Counts presses of the panel's own entry: the connecting state set by hand above is not one.
    EXPECT_EQ(panel.connectCount(), 1);
    ASSERT_EQ(r.f.made.size(), 1u);
    ASSERT_TRUE(r.f.service->pairingURI().has_value());
    ASSERT_TRUE(panel.showsPairing());
    // Compares the link the view was built for with the service's, so a code left over from
    // another link would fail.
    EXPECT_TRUE(panel.qrView()->shows(r.f.service->pairingURI()));
    EXPECT_FALSE(panel.qrView()->matrix().empty());
    EXPECT_EQ(panel.qrView()->copyButton()->text(), QStringLiteral("Copy Link"));
    QTest::mouseClick(panel.qrView()->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(*r.f.service->pairingURI()));
    // The label changes in place on the same button, which tells the user that the press worked.
    EXPECT_EQ(panel.qrView()->copyButton()->text(), QStringLiteral("Link copied"));
    // The link is never an accessible text.
    EXPECT_FALSE(panel.qrView()->accessibleName().contains(QStringLiteral("wc:")));
}

TEST(WalletConnectionPanel, TheNoticeIsOneParagraphAndItsLinkOpensTheIssue) {
    PanelRig r;
    // Set before the panel is made, so the panel opens on its pairing face and no frame has to be
    // flushed.
    WalletServiceTestAccess::setConnecting(*r.f.service, true);
    WalletConnectionPanel panel(*r.f.service, kPanelNet, r.options());
    ASSERT_NE(panel.notice(), nullptr);
    EXPECT_EQ(panel.notice()->paragraph()->text(),
              QString::fromUtf8("The WalletConnect client does not yet register origin proofs for native apps. Your "
                                "wallet may therefore show “Unverified” or “Unknown source” for this connection."));
    // Plain text keeps anything that looks like markup in the sentence from being interpreted.
    EXPECT_EQ(panel.notice()->paragraph()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(panel.notice()->paragraph()->wordWrap());
    EXPECT_EQ(panel.notice()->picture()->accessibleName(),
              QStringLiteral("Wallet showing Unknown origin and Unverified domain"));
    // U+2197 is the arrow that points up and to the right.
    EXPECT_TRUE(panel.notice()->link()->text().endsWith(QChar(0x2197)));
    QTest::mouseClick(panel.notice()->link(), Qt::LeftButton);
    ASSERT_EQ(r.opened.size(), 1u);
    EXPECT_EQ(r.opened[0], QUrl(QString::fromLatin1(kOriginProofIssueURL)));
}

TEST(WalletConnectionPanel, BothFacesTakeTheTextScaleAndFollowItsChange) {
    // The entries, the code, its button and the notice are points at the text scale, as the sheet around them.
    const auto fontPixels = [](const QWidget* widget) { return workspaceFontPixelSize(widget->font()); };
    PanelRig r;
    WalletConnectionPanel::Options options = r.options();
    // At scale 2 the expected sizes are double: 22 pixels of text for 11, and a code of 480 for
    // 240. The end of the test checks the single sizes.
    options.scale = 2;
    WalletConnectionPanel panel(*r.f.service, kPanelNet, options);
    ASSERT_NE(panel.connectButton(), nullptr);
    EXPECT_EQ(panel.connectButton()->sizeHint().height(), 104);
    EXPECT_EQ(panel.browserButton()->sizeHint().height(), 104);
    EXPECT_DOUBLE_EQ(fontPixels(panel.browserExplanation()), 22);
    WalletServiceTestAccess::setConnecting(*r.f.service, true);
    r.f.frames.flush();
    ASSERT_NE(panel.qrView(), nullptr);
    EXPECT_EQ(panel.qrView()->code()->size(), QSize(480, 480));
    EXPECT_DOUBLE_EQ(fontPixels(panel.notice()->paragraph()), 22);
    // The expected size comes from a button built with the same label, size and scale, so the
    // check does not depend on the font installed.
    EXPECT_EQ(panel.qrView()->copyButton()->sizeHint(),
              SecondaryButton(QStringLiteral("Copy Link"), SecondaryButton::Size::compact, ColorScheme::light,
                              ColorSchemeContrast::standard, 2).sizeHint());
    // Back to 100 %: the face is built again at the new size.
    setWorkspaceTextScale(&panel, 1);
    // The view is fetched anew because the change of scale rebuilt the face; a pointer kept from
    // before would refer to the old one.
    ASSERT_NE(panel.qrView(), nullptr);
    EXPECT_EQ(panel.qrView()->code()->size(), QSize(240, 240));
    EXPECT_DOUBLE_EQ(fontPixels(panel.notice()->paragraph()), 11);
}

TEST(WalletConnectionPanel, GoingAwayDuringAPairingDropsItWithItsSession) {
    {
        PanelRig r;
        // Held by pointer so that the test chooses the moment at which the panel's destructor
        // runs.
        auto panel = std::make_unique<WalletConnectionPanel>(*r.f.service, kPanelNet, r.options());
        auto provider = r.pair();
        ASSERT_TRUE(r.f.service->pairingWalletID().has_value());
        panel.reset();
        // The provider is stopped by work on the loop, so the loop has to settle before the result
        // is looked at.
        r.f.settle();
        EXPECT_EQ(r.f.service->pairingWalletID(), std::nullopt);
        EXPECT_EQ(r.f.service->pairingURI(), std::nullopt);
        // Exactly one stop, and with false as its argument.
        EXPECT_EQ(provider->stops, std::vector<bool>{false});
    }
    {
        // Nothing paired: nothing is called.
        PanelRig r;
        auto provider = r.pair();
        // The wallet's answer ends the pairing before the panel exists, so the panel's destructor
        // has no pairing to drop.
        provider->emit(connectedEvent(walletConnection(kPanelA), "Peer"));
        r.flush();
        ASSERT_EQ(r.f.service->pairingWalletID(), std::nullopt);
        auto panel = std::make_unique<WalletConnectionPanel>(*r.f.service, kPanelNet, r.options());
        panel.reset();
        r.f.settle();
        // A destructor that stopped the session without asking whether it was still pairing would
        // disconnect the wallet here.
        EXPECT_TRUE(provider->stops.empty());
        EXPECT_EQ(r.f.service->connectedWallets().size(), 1u);
    }
}

TEST(PairingQRView, DrawsDarkModulesOnWhiteWithAQuietZone) {
    // Topic and key have 64 digits each, as in a real link, so the matrix has a realistic size.
    const std::string uri = "wc:" + std::string(64, 'a') + "@2?relay-protocol=irn&symKey=" + std::string(64, 'b');
    const PairingQRMatrix matrix = PairingQRView::encode(uri);
    ASSERT_FALSE(matrix.empty());
    // An empty link gives an empty matrix, which is also what the pairing face has before its link
    // arrives.
    EXPECT_TRUE(PairingQRView::encode("").empty());
    // The quiet zone lies on both sides of the matrix, so it counts twice in the number of modules
    // across.
    const int modules = matrix.size + 2 * PairingQRView::kQuietZone;
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        PairingQRView view(uri, scheme, ColorSchemeContrast::standard);
        view.adjustSize();
        const QImage image = view.code()->grab().toImage();
        const int side = image.width();
        // Modules are drawn in whole pixels, so the division drops the remainder. With 61 modules
        // across 240 pixels each gets 3, which makes 183.
        const int perModule = side / modules;
        ASSERT_GE(perModule, 1);
        // The pixels left over are split between both sides: 240 - 183 = 57 gives an offset of 28
        // in that example.
        const int offset = (side - perModule * modules) / 2;
        // The quiet zone is white all round; the finder pattern's corner module is dark.
        for (int i = 0; i < side; i += 3) {
            // Follows one row and one column near the outer edge of the quiet zone, at every third
            // pixel. In the dark scheme they must be white too, because scanners need the light
            // margin.
            EXPECT_EQ(image.pixelColor(i, offset + 1), QColor(Qt::white));
            EXPECT_EQ(image.pixelColor(offset + 1, i), QColor(Qt::white));
        }
        // The middle of the matrix's first module: past the offset and the quiet zone, then half a
        // module on, so that the pixel does not lie on an edge.
        const int corner = offset + PairingQRView::kQuietZone * perModule + perModule / 2;
        EXPECT_EQ(image.pixelColor(corner, corner), QColor(Qt::black));
        EXPECT_TRUE(matrix.dark(0, 0));
    }
}

// MARK: - WalletConnect panel

TEST(WalletConnectPanel, AFurtherConnectionClosesItADropOrAnEarlierOneDoesNot) {
    // before also picks the address of the wallet that connects later. There are two addresses, so
    // a case that connects another may start with one wallet at most.
    struct Case {
        const char* what;
        int before;          // wallets connected when the panel opens
        bool connectAnother; // a wallet connects while it is open
        bool dropOne;        // a wallet disconnects while it is open
        bool closes;
    };
    const Case cases[] = {
        {"0 to 1", 0, true, false, true},
        {"1 to 2", 1, true, false, true},
        {"a drop", 1, false, true, false},
        {"already connected", 1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelRig r;
        std::vector<std::shared_ptr<test::ScriptedProvider>> providers;
        const std::string addresses[] = {kPanelA, kPanelB};
        // These wallets connect before the panel exists, so the panel has to take their number as
        // its starting point and not as news.
        for (int i = 0; i < c.before; ++i) {
            providers.push_back(r.pair());
            providers.back()->emit(connectedEvent(walletConnection(addresses[i]), "Peer"));
            r.flush();
        }
        WalletConnectPanel panel(*r.f.service, kPanelNet, r.workspace.host(), r.options(), 1);
        if (c.connectAnother) {
            auto provider = r.pair();
            provider->emit(connectedEvent(walletConnection(addresses[c.before]), "Peer"));
        }
        // Disconnects the first wallet in the service's list, which in the one case that does so
        // is the only one.
        if (c.dropOne) r.f.service->disconnectAccountWallet(r.f.service->accountWallets().front().id);
        r.flush();
        // The second flush runs what the first one queued, so that a late close, or a second one,
        // is counted as well.
        r.flush();
        // Compared as a number and not as a flag: one connection must not close the overlay twice.
        EXPECT_EQ(r.workspace.closes, c.closes ? 1 : 0);
        EXPECT_EQ(r.workspace.presented, !c.closes);
    }
}

TEST(WalletConnectPanel, TheScrollAreaGrowsOnlyWhilePairing) {
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        PanelRig r;
        WalletConnectPanel panel(*r.f.service, kPanelNet, r.workspace.host(), r.options(), scale);
        panel.resize(qRound(570 * scale), qRound(650 * scale));
        // maximumScrollHeight is in points before the text scale, so it equals the constant at
        // both scales; the area's own height is in pixels and is compared with the constant times
        // the scale.
        EXPECT_EQ(panel.maximumScrollHeight(), WalletConnectPanel::kIdleHeight);
        EXPECT_LE(panel.scrollArea()->height(), qRound(WalletConnectPanel::kIdleHeight * scale));
        r.pair();
        r.f.frames.flush();
        EXPECT_EQ(panel.maximumScrollHeight(), WalletConnectPanel::kPairingHeight);
        EXPECT_LE(panel.scrollArea()->height(), qRound(WalletConnectPanel::kPairingHeight * scale));
        // The area must be taller than the idle limit allows. The raised limit alone would not
        // prove that it grew.
        EXPECT_GT(panel.scrollArea()->height(), qRound(WalletConnectPanel::kIdleHeight * scale));
        // A failed pairing: back to the small area, with the error below the watch-only button.
        r.f.made.back()->emit(failedEvent("The wallet declined."));
        r.flush();
        EXPECT_EQ(panel.maximumScrollHeight(), WalletConnectPanel::kIdleHeight);
        EXPECT_LE(panel.scrollArea()->height(), qRound(WalletConnectPanel::kIdleHeight * scale));
        // Asked relative to the panel, because this panel is never shown and isVisible would be
        // false for all its children.
        EXPECT_TRUE(panel.errorLabel()->isVisibleTo(&panel));
        EXPECT_EQ(panel.errorLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(panel.errorLabel()->text().toStdString(), *r.f.service->error());
    }
}

TEST(WalletConnectPanel, AnErrorShownInPlaceIsAnnouncedOnceAndARefreshOfItNotAgain) {
    PanelRig r;
    WalletConnectPanel panel(*r.f.service, kPanelNet, r.workspace.host(), r.options(), 1);
    panel.resize(570, 650);
    panel.show();
    r.pair();
    r.f.frames.flush();
    // Created once the pairing is on show, so that it hears only the events the failure brings.
    test::AccessibleEventLog log;
    r.f.made.back()->emit(failedEvent("The wallet declined."));
    r.flush();
    // A second round with the error unchanged: this is the refresh that must not announce it
    // again.
    r.flush();
    ASSERT_TRUE(panel.errorLabel()->isVisibleTo(&panel));
    EXPECT_EQ(log.count(panel.errorLabel(), QAccessible::TextUpdated), 1);
    EXPECT_EQ(log.names(panel.errorLabel()), 1);
}

TEST(WalletConnectPanel, APairingLinkShowsItsCodeWholeInAnOverlayOnShow) {
    // The trader's order of things: the overlay is on screen when the pairing link arrives.
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(testing::Message() << (scheme == ColorScheme::dark ? "dark " : "light ") << scale);
            PanelRig r;
            // The provider gets the full link as it is made, so the picture can be compared with a
            // known text.
            r.f.prepare = [](test::ScriptedProvider& p) { p.pairingURI = kPairingLink; };
            // Declared after the rig, so the window and the panel inside it are destroyed while
            // the service still exists.
            QWidget window;
            auto* panel = new WalletConnectPanel(*r.f.service, kPanelNet, r.workspace.host(), r.options(scheme), scale);
            // As the workspace presents it: at most the presentation's height.
            panel->setMaximumHeight(qRound(WorkspacePresentationView::kMaximumHeight * scale));
            test::fillWithContent(window, panel, scheme);
            window.resize(qRound(570 * scale), qRound(760 * scale));
            window.show();
            QCoreApplication::processEvents();
            // The height with the entries, kept to show that the area grew when the link arrived.
            const int idle = panel->scrollArea()->height();
            r.pair();
            r.flush();
            // A layout may post further layout requests for the widgets inside it, so one pass is
            // not certain to settle nested areas.
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            PairingQRView* qr = panel->connection()->qrView();
            ASSERT_NE(qr, nullptr);
            ASSERT_TRUE(qr->hasLink());
            EXPECT_GT(panel->scrollArea()->height(), idle);
            EXPECT_LE(panel->scrollArea()->height(), qRound(WalletConnectPanel::kPairingHeight * scale));
            // The code and "Copy Link" lie whole in the part of the scroll area on show.
            QWidget* viewport = panel->scrollArea()->viewport();
            // The list needs a single type, hence the cast of the button to QWidget.
            for (QWidget* part : {qr->code(), static_cast<QWidget*>(qr->copyButton())}) {
                ASSERT_TRUE(part->isVisible()) << part->objectName().toStdString();
                // Mapped into the viewport, so the scroll position is included: a part scrolled
                // off the top has a negative y, one that is too low ends below the viewport's
                // height.
                const QRect placed(part->mapTo(viewport, QPoint(0, 0)), part->size());
                EXPECT_TRUE(viewport->rect().contains(placed))
                    << part->objectName().toStdString() << " at " << placed.y() << "+" << placed.height()
                    << " in a viewport " << viewport->height() << " high";
            }
            // Nothing below the area is pushed out of the panel or drawn over it.
            const QRect area(panel->scrollArea()->mapTo(panel, QPoint(0, 0)), panel->scrollArea()->size());
            const QRect watchOnly(panel->watchOnlyButton()->mapTo(panel, QPoint(0, 0)), panel->watchOnlyButton()->size());
            // QRect::bottom is the last row inside the rectangle. An area from row 0 with a height
            // of 400 has its bottom at 399, so the button has to begin at row 399 or lower.
            EXPECT_GE(watchOnly.top(), area.bottom()) << "\"Add Watch-only Wallet\" lies over the scroll area";
            EXPECT_LE(watchOnly.bottom(), panel->rect().bottom());
            // What is drawn on screen reads back as exactly the link.
            EXPECT_EQ(decodedCode(window.grab().toImage()), kPairingLink);
        }
    }
}

TEST(WalletConnectPanel, OnAScreenAThousandPixelsTallCopyLinkLiesWholeInSightAndTabReachesIt) {
    // The sheet as the workspace presents it (its frame, and the viewport that scrolls an enlarged
    // sheet within the window), over a workspace as tall as a screen of 1,000 pixels leaves it: the
    // whole screen, or what the window's bars leave of it; and, for reaching it by Tab, less.
    const QString folder = test::screenshotFolder(QStringLiteral("wallet"));
    // The width comes from the presentation's own rule for this overlay, so the sheet is as wide
    // here as in the workspace.
    const double width = WorkspacePresentationView::width(WorkspacePresentation{WorkspacePresentation::Panel{Overlay::walletConnect}});
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            // The two larger heights must show the code and its button at once; the two smaller
            // ones need only let Tab bring the button into view.
            for (const int height : {1000, 900, 800, 600}) {
                SCOPED_TRACE(testing::Message() << (scheme == ColorScheme::dark ? "dark " : "light ") << scale << ", "
                                                << height << " pixels");
                PanelRig r;
                r.f.prepare = [](test::ScriptedProvider& p) { p.pairingURI = kPairingLink; };
                QWidget window;
                const QSize screen(1600, height);
                auto* panel = new WalletConnectPanel(*r.f.service, kPanelNet, r.workspace.host(), r.options(scheme), scale);
                WorkspaceFrame frame = WorkspaceFrame::fixed(width, std::nullopt);
                // The frame is given in points and applyWorkspaceFrame receives the scale
                // separately, so the height is not multiplied here.
                frame.maxHeight = WorkspacePresentationView::kMaximumHeight;
                applyWorkspaceFrame(panel, frame, scale);
                // This viewport is told the size of the window it has to fit in, and scrolls the
                // sheet when the sheet is larger.
                auto* sheet = new WorkspacePresentationViewport(width, WorkspacePresentationView::kMaximumHeight, panel,
                                                                scale, QSizeF(screen));
                test::fillWithContent(window, sheet, scheme);
                window.resize(screen);
                window.show();
                QCoreApplication::processEvents();
                r.pair();
                r.flush();
                for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
                PairingQRView* qr = panel->connection()->qrView();
                ASSERT_NE(qr, nullptr);
                ASSERT_TRUE(qr->hasLink());
                QPushButton* copy = qr->copyButton();
                // Whole inside every area that clips it up to `outer` (the whole window when none): the
                // pairing area, the panel, the sheet's scroll area, the window.
                const auto inSight = [&](QWidget* part, QWidget* outer = nullptr) {
                    // Climbs through the parents, since each of them clips what lies within it;
                    // being inside the window alone would not show that a scroll area in between
                    // hides the part. The walk stops before `outer`, which is not checked itself.
                    for (QWidget* clip = part->parentWidget(); clip != nullptr && clip != outer; clip = clip->parentWidget()) {
                        const QRect placed(part->mapTo(clip, QPoint(0, 0)), part->size());
                        if (!clip->rect().contains(placed)) {
                            // Names the part and the ancestor that cuts it off, so a failure tells
                            // which area is too small.
                            return testing::AssertionFailure()
                                   << part->objectName().toStdString() << " at " << placed.y() << "+" << placed.height()
                                   << " in " << clip->objectName().toStdString() << " " << clip->height() << " high";
                        }
                    }
                    return testing::AssertionSuccess();
                };
                // Nothing below the pairing area is pushed out of the panel or drawn over it.
                const QRect area(panel->scrollArea()->mapTo(panel, QPoint(0, 0)), panel->scrollArea()->size());
                const QRect watchOnly(panel->watchOnlyButton()->mapTo(panel, QPoint(0, 0)), panel->watchOnlyButton()->size());
                EXPECT_GE(watchOnly.top(), area.bottom()) << "\"Add Watch-only Wallet\" lies over the pairing area";
                EXPECT_LE(watchOnly.bottom(), panel->rect().bottom()) << "\"Add Watch-only Wallet\" is pushed out of the panel";
                // The pairing area gives way only below the code and "Copy Link"; where the window leaves
                // the sheet room for them (a screen of 1,000 pixels, less its bars) they show at once,
                // else the sheet scrolls.
                EXPECT_TRUE(inSight(qr->code(), panel->parentWidget()));
                // With the panel's parent as the limit, the panel is the last area checked. This
                // holds at every height, because any scrolling left over has to be done by the
                // sheet and not by the pairing area.
                EXPECT_TRUE(inSight(copy, panel->parentWidget()));
                if (height >= 900) {
                    EXPECT_TRUE(inSight(qr->code()));
                    EXPECT_TRUE(inSight(copy));
                    // Without a screenshot folder the checks still run and no picture is written.
                    if (!folder.isEmpty()) {
                        const QString name = QStringLiteral("walletconnect-pairing-%1px").arg(height);
                        EXPECT_TRUE(test::saveChecked(window, QDir(folder).filePath(name + test::screenshotSuffix(scheme, scale))));
                    }
                }
                // With the notice read to its end, Tab from the sheet's close button reaches "Copy Link",
                // which then lies whole in sight, and presses it.
                QScrollBar* notice = panel->scrollArea()->verticalScrollBar();
                // Scrolls the pairing area to its end first, so that focusing the button has to
                // bring it back into view.
                notice->setValue(notice->maximum());
                panel->closeButton()->setFocus(Qt::OtherFocusReason);
                // Ten presses are the limit, so a button that Tab cannot reach ends in a failed
                // comparison and not in an endless loop.
                for (int i = 0; i < 10 && QApplication::focusWidget() != copy; ++i) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    QCoreApplication::processEvents();
                }
                EXPECT_EQ(QApplication::focusWidget(), copy);
                EXPECT_TRUE(inSight(copy));
                // Space presses a focused button, which shows that it can be used without the
                // mouse as well as reached.
                QTest::keyClick(copy, Qt::Key_Space);
                EXPECT_EQ(copy->text(), QStringLiteral("Link copied"));
            }
        }
    }
}

TEST(WalletConnectionPanel, ACopiedLinkIsMarkedSecretAndLeavesTheClipboardWithItsPairing) {
    // The assertion inside returns from this function only; the test itself goes on after it.
    const auto copy = [](WalletConnectionPanel& panel) {
        QTest::mouseClick(panel.qrView()->copyButton(), Qt::LeftButton);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->text().toStdString(), kPairingLink);
        // Clipboard managers that know this KDE hint keep a text marked "secret" out of their
        // history. The link needs that because it carries the pairing's symmetric key.
        EXPECT_EQ(data->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    };
    struct Case {
        const char* what;
        bool copiedSomethingElse;  // the user copied another text after the link
        bool closePanel;           // the panel goes instead of the pairing failing
    };
    const Case cases[] = {{"the pairing fails", false, false},
                          {"the panel closes", false, true},
                          {"the clipboard holds something else by then", true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PanelRig r;
        r.f.prepare = [](test::ScriptedProvider& p) { p.pairingURI = kPairingLink; };
        // The panel is made before pairing, so it sees the link arrive and owns the copy made from
        // its code.
        auto panel = std::make_unique<WalletConnectionPanel>(*r.f.service, kPanelNet, r.options());
        r.pair();
        r.flush();
        ASSERT_NE(panel->qrView(), nullptr);
        copy(*panel);
        // A new face at another text size keeps the pairing: the link stays copied.
        setWorkspaceTextScale(panel.get(), 2);
        // The change of scale destroys the view that made the copy. Clearing the clipboard with
        // the view, and not with the pairing, would lose the link here.
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kPairingLink);
        // The clipboard now belongs to another text, which the end of the pairing must leave
        // alone.
        if (c.copiedSomethingElse) QGuiApplication::clipboard()->setText(QStringLiteral("a note of the trader"));
        if (c.closePanel) {
            panel.reset();
            r.f.settle();
        } else {
            r.f.made.back()->emit(failedEvent("The wallet declined."));
            r.flush();
            ASSERT_FALSE(panel->showsPairing());
        }
        // The clipboard is emptied only while it still holds the link, so the trader's note
        // survives and the link does not.
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  c.copiedSomethingElse ? QStringLiteral("a note of the trader") : QString());
    }
}

TEST(WalletConnectPanel, WhileDismissalIsHeldTheWatchOnlyButtonIsDisabled) {
    PanelRig r;
    // Set before the panel is made, so the button is disabled from the first moment and not after
    // a refresh.
    r.workspace.dismissDisabled = true;
    WalletConnectPanel panel(*r.f.service, kPanelNet, r.workspace.host(), r.options(), 1);
    EXPECT_FALSE(panel.watchOnlyButton()->isEnabled());
    EXPECT_EQ(panel.closeButton()->accessibleName(), QStringLiteral("Close wallet connection"));
    QTest::mouseClick(panel.closeButton(), Qt::LeftButton);
    // The close button stays active and asks the workspace, which counts the request and keeps the
    // overlay. The decision is the host's and not the panel's.
    EXPECT_EQ(r.workspace.dismissals, 1);
    EXPECT_TRUE(r.workspace.presented);
    r.workspace.dismissDisabled = false;
    // The host's answers are functions without a signal, so the panel takes up a changed one when
    // it is refreshed.
    panel.refresh();
    EXPECT_TRUE(panel.watchOnlyButton()->isEnabled());
    QTest::mouseClick(panel.watchOnlyButton(), Qt::LeftButton);
    EXPECT_EQ(r.workspace.watchOnlyRequests, 1);
}

// The "Connect Wallet" sheet over a window with the control that opened it and a field behind it (as
// the ticket's): Tab and Shift+Tab go round the sheet's own controls from its first and its last, and
// closing the sheet gives the focus back to the opener.
TEST(WalletConnectPanel, TabAndShiftTabGoRoundTheSheetWhileItShowsAndClosingItGivesTheFocusBack) {
    PanelRig r;
    QWidget window;
    window.resize(1000, 760);
    auto* layout = new QVBoxLayout(&window);
    auto* opener = new QPushButton(QStringLiteral("Connect Wallet"), &window);
    auto* behind = new QLineEdit(&window);
    behind->setObjectName(QStringLiteral("ticketField"));
    layout->addWidget(opener);
    layout->addWidget(behind);
    auto* panel = new WalletConnectPanel(*r.f.service, kPanelNet, r.workspace.host(), r.options(), 1);
    // The overlay is made for the window as a whole, so the opener and the field lie behind it and
    // are the places the focus could leak to.
    auto* sheet = new SheetOverlay(&window, panel);
    window.show();
    window.activateWindow();
    // QApplication::focusWidget is null while no window of the application is active, so nothing
    // below would mean anything without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    opener->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), opener);
    sheet->present();
    r.flush();
    // Presenting may put the focus on the panel or on a control in it; both count as inside.
    ASSERT_TRUE(panel->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == panel);

    // Every control the sheet's keyboard order reaches, from wherever the focus came in.
    const auto walk = [&](bool forward, int presses) {
        std::vector<QWidget*> reached;
        for (int i = 0; i < presses; ++i) {
            QWidget* from = QApplication::focusWidget();
            // A key press needs a widget to go to, so the walk ends with a failure when the focus
            // is lost.
            if (from == nullptr) {
                ADD_FAILURE() << "no focus after " << i << " presses";
                break;
            }
            QTest::keyClick(from, Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            QWidget* to = QApplication::focusWidget();
            // isAncestorOf is false for the panel itself, so a stop on the panel counts as leaving
            // its controls.
            EXPECT_TRUE(to != nullptr && panel->isAncestorOf(to))
                << (forward ? "Tab" : "Shift+Tab") << " " << i + 1 << " left the sheet for "
                << (to != nullptr ? to->metaObject()->className() : "nothing") << " \""
                << (to != nullptr ? to->objectName().toStdString() : std::string()) << "\"";
            reached.push_back(to);
        }
        return reached;
    };
    const std::vector<QWidget*> backwards = walk(false, 12);
    std::vector<QWidget*> stops(backwards.begin(), backwards.end());
    // Sorted by address because std::unique removes only neighbours that are equal. The order of
    // keyboard stops is read from backwards, not from here.
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    ASSERT_GE(stops.size(), 2U);
    // Fewer controls than presses means that at least one was reached twice, so the order really
    // went round.
    ASSERT_LT(stops.size(), backwards.size()) << "twelve presses went once round";
    // Round again: the same controls, in the opposite order.
    const std::vector<QWidget*> forwards = walk(true, static_cast<int>(stops.size()));
    ASSERT_EQ(forwards.size(), stops.size());
    for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
        // Three stops A, B and C, walked backwards, end with C, B, A. Forwards from A come B and
        // C, which are the entries at size - 2 and size - 3, so i = 0 and 1 match. The last press,
        // which only closes the round, is not compared.
        EXPECT_EQ(forwards[i], backwards[backwards.size() - 2 - i]) << i;
    }

    sheet->close();
    EXPECT_EQ(QApplication::focusWidget(), opener);

    // Opened by a click on a control that takes no focus from a click (as the ticket's button): the
    // focus comes back to that control, not to the field that held it.
    opener->setFocusPolicy(Qt::TabFocus);
    // The field has the focus when the opener is clicked, so returning to the previously focused
    // widget would give the wrong one.
    behind->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(opener, Qt::LeftButton);
    // Confirms that the click left the focus in the field; otherwise the check at the end would
    // prove nothing.
    ASSERT_EQ(QApplication::focusWidget(), behind);
    sheet->present();
    r.flush();
    EXPECT_TRUE(panel->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == panel);
    sheet->close();
    EXPECT_EQ(QApplication::focusWidget(), opener);
}

// The wallet sheet is named "Connect Wallet" for the container that holds the keyboard to say (and the
// backdrop a click beside it focuses), and no control of it the keyboard can stop on, its scrolled
// choices included, is without a name: with the wallet choices, and while pairing.
TEST(WalletConnectPanel, TheSheetIsNamedAndEveryFocusStopInItIsNamedInBothFaces) {
    PanelRig r;
    QWidget window;
    window.resize(1000, 760);
    auto* panel = new WalletConnectPanel(*r.f.service, kPanelNet, r.workspace.host(), r.options(), 1);
    auto* sheet = new SheetOverlay(&window, panel);
    window.show();
    sheet->present();
    r.flush();
    EXPECT_EQ(test::spokenName(panel), "Connect Wallet");
    EXPECT_EQ(test::spokenName(sheet), "Connect Wallet");
    // Compared with an empty list and not tested for emptiness, so that a failure prints the
    // controls without a name.
    EXPECT_EQ(test::unnamedFocusStops(sheet), std::vector<std::string>{});
    // Switches to the pairing face without a provider, which is enough to bring its controls into
    // the sheet.
    WalletServiceTestAccess::setConnecting(*r.f.service, true);
    r.flush();
    ASSERT_NE(panel->findChild<PairingQRView*>(), nullptr);
    EXPECT_EQ(test::unnamedFocusStops(sheet), std::vector<std::string>{});
    WalletServiceTestAccess::setConnecting(*r.f.service, false);
    r.flush();
}

// MARK: - Watch-only panel

TEST(WatchWalletPanel, ValidAddresses) {
    struct Case {
        QString address;
        bool valid;
    };
    // Twenty times "ab" makes the 40 digits that an address has after "0x".
    const QString forty = QStringLiteral("ab").repeated(20);
    // The first is valid with blanks around it, a capital X and capital digits: 2 + 2 + 38 = 42
    // characters once trimmed. The rest have 41 and 43 characters, no prefix, a "g" as the last
    // digit, and nothing.
    const Case cases[] = {
        {QStringLiteral(" 0XAB") + QStringLiteral("CD").repeated(19) + QStringLiteral("\n"), true},
        {QStringLiteral("0x") + forty, true},
        {QStringLiteral("0x") + forty.left(39), false},
        {QStringLiteral("0x") + forty + QStringLiteral("a"), false},
        {forty, false},
        {QStringLiteral("0x") + forty.left(39) + QStringLiteral("g"), false},
        {QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        EXPECT_EQ(WatchWalletPanel::isValidAddress(c.address), c.valid);
    }
}

TEST(WatchWalletPanel, TheErrorFollowsTheTypingOnlyAfterAnAttempt) {
    HeldWorkspace workspace;
    WatchWalletPanel panel(workspace.host(), ColorScheme::light, ColorSchemeContrast::standard, 1);
    // Shown because isVisible, used below, is false for the children of a hidden panel.
    panel.show();
    EXPECT_EQ(panel.addressField()->placeholderText(), QStringLiteral("Wallet address"));
    EXPECT_EQ(panel.addressField()->accessibleName(), QStringLiteral("Wallet address"));
    QTest::keyClicks(panel.addressField(), QStringLiteral("0x12"));
    // Before the first attempt a short address only disables the button; the message would be in
    // the way of someone still typing.
    EXPECT_FALSE(panel.errorLabel()->isVisible());
    EXPECT_FALSE(panel.addButton()->isEnabled());
    // Return counts as an attempt although the button is disabled. It adds nothing and turns the
    // message on.
    QTest::keyClick(panel.addressField(), Qt::Key_Return);
    EXPECT_TRUE(panel.attempted());
    EXPECT_TRUE(panel.errorLabel()->isVisible());
    EXPECT_EQ(panel.errorLabel()->text(), QStringLiteral("Enter a 42-character Ethereum address"));
    EXPECT_TRUE(workspace.added.empty());
    // "0x12" and nineteen times "34" make 4 + 38 = 42 characters, so the message goes away while
    // typing, without another Return.
    QTest::keyClicks(panel.addressField(), QStringLiteral("34").repeated(19));
    EXPECT_FALSE(panel.errorLabel()->isVisible());
    EXPECT_TRUE(panel.addButton()->isEnabled());
    // Back to 41 characters: the attempt is remembered, so the message returns at once.
    QTest::keyClick(panel.addressField(), Qt::Key_Backspace);
    EXPECT_TRUE(panel.errorLabel()->isVisible());
    EXPECT_FALSE(panel.addButton()->isEnabled());
}

TEST(WatchWalletPanel, ReturnAddsAValidAddressEvenWhileTheButtonIsDisabled) {
    HeldWorkspace workspace;
    // The address is valid but the workspace takes no wallet operation, which is the only reason
    // for the button to be disabled here.
    workspace.canRequest = false;
    WatchWalletPanel panel(workspace.host(), ColorScheme::light, ColorSchemeContrast::standard, 1);
    panel.show();
    const QString typed = QStringLiteral("0XAB") + QStringLiteral("CD").repeated(19);
    QTest::keyClicks(panel.addressField(), typed);
    EXPECT_FALSE(panel.addButton()->isEnabled());
    QTest::keyClick(panel.addressField(), Qt::Key_Return);
    // As typed: the workspace refuses it silently and the panel stays as it was.
    ASSERT_EQ(workspace.added.size(), 1u);
    // Passed on in the case it was typed in; the panel does not normalise the address.
    EXPECT_EQ(workspace.added[0], typed.toStdString());
    // A refusal by the workspace is not an invalid address, so no message appears, although Return
    // was an attempt.
    EXPECT_FALSE(panel.errorLabel()->isVisible());
    EXPECT_EQ(panel.addressField()->text(), typed);
}

TEST(WatchWalletPanel, CancelAndCloseLeaveTheAccountsUnchanged) {
    PanelRig r;
    for (const char* button : {"cancel", "closePanel"}) {
        SCOPED_TRACE(button);
        HeldWorkspace workspace;
        // The workspace would accept an address, so an empty list below means that the panel did
        // not ask, not that it was refused.
        workspace.addResult = true;
        WatchWalletPanel panel(workspace.host(), ColorScheme::light, ColorSchemeContrast::standard, 1);
        panel.show();
        // A complete valid address is in the field, so only the button pressed keeps it from being
        // added.
        QTest::keyClicks(panel.addressField(), QString::fromStdString(kPanelA));
        // Found by its object name, so renaming the button in the panel fails the assertion below.
        auto* pushed = panel.findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(pushed, nullptr);
        QTest::mouseClick(pushed, Qt::LeftButton);
        EXPECT_EQ(workspace.dismissals, 1);
        EXPECT_TRUE(workspace.added.empty());
        EXPECT_TRUE(r.f.service->accountWallets().empty());
    }
    // The workspace and the panel are both temporaries, which live until the comparison has been
    // made.
    EXPECT_EQ(WatchWalletPanel(HeldWorkspace{}.host(), ColorScheme::light, ColorSchemeContrast::standard, 1)
                  .closeButton()
                  ->accessibleName(),
              QStringLiteral("Close panel"));
}

// MARK: - Screenshots

TEST(WalletScreenshots, WalletPanels) {
    const QString folder = test::screenshotFolder(QStringLiteral("wallet"));
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            // Puts the scheme and the scale in per cent into the name, for example
            // "-dark-200.png", so the four runs do not overwrite each other.
            const QString suffix = QStringLiteral("-%1-%2.png")
                                       .arg(scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                       .arg(qRound(scale * 100));
            const auto shoot = [&](QWidget& panel, const QString& name) {
                QWidget window;
                auto* holder = new QWidget;
                auto* layout = new QVBoxLayout(holder);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->addWidget(&panel);
                test::fillWithContent(window, holder, scheme);
                window.resize(qRound(570 * scale), qRound(700 * scale));
                window.show();
                QCoreApplication::processEvents();
                // Nothing wider than the panel.
                for (QWidget* child : panel.findChildren<QWidget*>()) {
                    // Hidden children are skipped, as a layout does not place them and their
                    // geometry means nothing.
                    if (!child->isVisibleTo(&panel)) continue;
                    // Compares the child's right edge, mapped into the panel, with the panel's
                    // width. One pixel is allowed for rounding at the larger scale.
                    EXPECT_LE(child->mapTo(&panel, QPoint(child->width(), 0)).x(), panel.width() + 1)
                        << child->objectName().toStdString();
                }
                if (!folder.isEmpty()) { EXPECT_TRUE(test::saveChecked(window, QDir(folder).filePath(name + suffix))); }
                // The panel belongs to the caller's stack. It has to leave the layout and its
                // parent before the window is destroyed, since a Qt parent deletes its children
                // and the panel would then be destroyed twice.
                layout->removeWidget(&panel);
                panel.setParent(nullptr);
            };
            {
                PanelRig r;
                WalletConnectPanel panel(*r.f.service, kPanelNet, r.workspace.host(), r.options(scheme), scale);
                shoot(panel, QStringLiteral("walletconnect-connect"));
            }
            {
                // What the shipped program shows: a build without a WalletConnect project.
                PanelRig r(false);
                WalletConnectPanel panel(*r.f.service, kPanelNet, r.workspace.host(), r.options(scheme), scale);
                shoot(panel, QStringLiteral("walletconnect-not-configured"));
            }
            {
                // As the trader meets it: the overlay is on show when the pairing link arrives.
                PanelRig r;
                r.f.prepare = [](test::ScriptedProvider& p) { p.pairingURI = kPairingLink; };
                QWidget window;
                // Allocated on the heap, unlike the panels given to shoot, because it stays in
                // this window and goes with it.
                auto* panel = new WalletConnectPanel(*r.f.service, kPanelNet, r.workspace.host(), r.options(scheme), scale);
                panel->setMaximumHeight(qRound(WorkspacePresentationView::kMaximumHeight * scale));
                test::fillWithContent(window, panel, scheme);
                window.resize(qRound(570 * scale), qRound(700 * scale));
                window.show();
                QCoreApplication::processEvents();
                r.pair();
                r.flush();
                for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
                ASSERT_NE(panel->connection()->qrView(), nullptr);
                QWidget* code = panel->connection()->qrView()->code();
                QWidget* viewport = panel->scrollArea()->viewport();
                EXPECT_TRUE(viewport->rect().contains(QRect(code->mapTo(viewport, QPoint(0, 0)), code->size())))
                    << "the code is not whole on show";
                // Read from the picture of the whole window, so the code has to be readable as it
                // stands on the sheet, in the dark scheme as well.
                EXPECT_EQ(decodedCode(window.grab().toImage()), kPairingLink);
                if (!folder.isEmpty()) {
                    EXPECT_TRUE(test::saveChecked(window, QDir(folder).filePath(QStringLiteral("walletconnect-pairing") + suffix)));
                    EXPECT_TRUE(test::saveChecked(*code, QDir(folder).filePath(QStringLiteral("pairing-code") + suffix)));
                }
            }
            {
                HeldWorkspace workspace;
                WatchWalletPanel panel(workspace.host(), scheme, ColorSchemeContrast::standard, scale);
                QTest::keyClicks(panel.addressField(), QStringLiteral("0x12345"));
                // The address has only 7 characters, so this counts as a failed attempt and the
                // picture shows the message.
                panel.add();
                shoot(panel, QStringLiteral("watch-only"));
            }
        }
    }
}

} // namespace
} // namespace veltrane

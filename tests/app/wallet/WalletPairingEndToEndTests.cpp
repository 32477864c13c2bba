// The wallet panels end to end: the WalletConnect panel's entry starts a pairing of the real wallet
// service with native WalletConnect providers over a loopback relay; the test reads the pairing link
// back from the drawn QR code with zbar and hands it to the sign-client wallet of tests/browser (run as
// a black box under node); the panel closes when the wallet connects; the account menu then lists,
// copies and disconnects the wallet's row.

#include <filesystem>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/platform/DesktopBrowser.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/wallet/AccountMenu.h"
#include "VeltraneApp/wallet/AccountWalletRow.h"
#include "VeltraneApp/wallet/PairingQRView.h"
#include "VeltraneApp/wallet/WalletConnectPanel.h"
#include "VeltraneApp/wallet/WalletService.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/NativeWalletConnectFixture.h"
#include "tests/walletconnect/NodeWalletPeer.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

// Runs one pairing from the click on the panel to the disconnect in the account menu, with the
// service, its providers and the panels all on a single loop that the test turns. Commands go to
// the node peer as JSON objects with a "cmd" member, and its events are taken while the loop
// turns. The service's changes reach the panel through FrameChanges, which the test flushes before
// it looks at a widget. The menu afterwards works on the same service, so the panel has to have
// left it connected.
JSONValue command(std::string_view name, JSONValue::Object members = {}) {
    members.emplace_back("cmd", JSONValue(name));
    return JSONValue(std::move(members));
}

// Reports no default browser and opens nothing, so the service under test cannot start a browser
// on the machine that runs it.
class QuietBrowser final : public DesktopBrowser {
public:
    std::optional<std::string> defaultBrowser() override { return std::nullopt; }
    bool open(const fs::path&) override { return false; }
    void activate(const std::string&) override {}
};

// The text zbar reads from the image ("" when it reads none).
std::string decodeQRCode(const QImage& image, const fs::path& folder) {
    const fs::path file = folder / "pairing-code.png";
    // The file name is fixed, so a second call with the same folder replaces the first picture.
    if (!image.save(QString::fromStdString(file.string()))) return {};
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), QString::fromStdString(file.string())});
    // waitForFinished is also false when the program could not be started, so a missing zbarimg, a
    // run over 20 seconds and a picture without a code all give "".
    if (!zbar.waitForFinished(20'000) || zbar.exitCode() != 0) return {};
    // zbarimg ends its output with a newline, which would make the text differ from the link.
    return zbar.readAllStandardOutput().trimmed().toStdString();
}

TEST(WalletPairingEndToEnd, TheDrawnCodePairsTheWalletAndTheMenuHandlesItsRow) {
    if (!test::walletPeerInstalled()) GTEST_SKIP() << "tests/browser packages missing (npm ci)";
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) GTEST_SKIP() << "zbar-tools missing";
    // A random name for each run, so that no earlier or parallel run's sessions.json is read as
    // this one's.
    const fs::path folder = fs::temp_directory_path() / ("vt-wc-panel-" + uuidText(randomUUID()));
    fs::create_directories(folder);
    test::LoopbackRelay relay;
    test::DrivenLoop loop;
    test::NodeWalletPeer peer(relay.trustAnchorPEM());
    FrameChanges frames;
    auto secrets = std::make_shared<InMemorySecretStore>();
    auto preferences = std::make_shared<InMemorySettingsStore>();
    auto slot = std::make_shared<std::shared_ptr<WalletConnectClient>>();

    const LockedBytes key = WalletConnectKeys::randomKey();
    peer.send(command("init", {{"privateKey", JSONValue("0x" + WalletConnectKeys::plainHex(key.span()))},
                               {"projectId", JSONValue(test::kProjectID)},
                               {"relayUrl", JSONValue(relay.url())}}));
    // Turns the loop until the peer has reported the event. A missing event is a failure that does
    // not end the test: the caller gets an empty JSONValue, and its own assertions have to stop
    // it.
    const auto await = [&](std::string_view event) {
        std::optional<JSONValue> found;
        // The condition takes the event out of the peer and keeps it in found, so an event is seen
        // by one await only.
        const bool arrived = loop.runUntil([&] { return (found = peer.take(event)).has_value(); });
        EXPECT_TRUE(arrived) << "no " << event << " from the peer:\n" << peer.diagnostics();
        return found.value_or(JSONValue());
    };
    const JSONValue ready = await("ready");
    // Lower-cased because the service's address is compared with it as text further down. The
    // length is "0x" and 40 digits, 42 in all; an empty answer fails there too.
    const std::string address = asciiLowercased(ready["address"].string().value_or(""));
    ASSERT_EQ(address.size(), 42u);

    NativeWalletConnect::Environment environment;
    environment.configuredProjectID = [] { return test::kProjectID; };
    // A ready answer lets the start go on to the in-memory store without a Secret Service.
    environment.group = [] { return std::optional<std::string>("test-group"); };
    environment.secrets = secrets;
    environment.relayURL = relay.url();
    environment.webAddress = "https://example.test";
    environment.sockets = loop.sockets(relay.trustAnchorPEM());
    environment.executor = loop.executor();
    // The keyring is asked on the loop the test drives.
    environment.keyring = loop.executor();
    environment.clock = loop.clock;
    environment.client = slot;
    environment.recordsFile = folder / "sessions.json";
    WalletService::Options options;
    options.main = loop.executor();
    options.clock = loop.clock;
    options.frames = &frames;
    options.browser = std::make_shared<QuietBrowser>();
    options.projectID = test::kProjectID;
    auto service = std::make_unique<WalletService>(
        nullptr, preferences,
        [preferences, environment]() -> std::shared_ptr<WalletConnectProvider> {
            // Each provider gets the same settings and an environment with the same client slot,
            // so a later provider finds the client an earlier one made.
            return std::make_shared<NativeWalletConnect>(preferences, environment);
        },
        options);
    service->configureAccounts(NetworkEnvironment::mainnet);

    // The overlay as the workspace holds it.
    bool presented = true;
    WalletPanelHost host;
    host.overlayPresented = [&] { return presented; };
    host.closeOverlay = [&] { presented = false; };
    WalletConnectionPanel::Options panelOptions;
    panelOptions.main = loop.executor();
    {
        // The panel lives in this block only, so it is gone before the menu is built and before
        // the service is destroyed.
        WalletConnectPanel panel(*service, NetworkEnvironment::mainnet, host, panelOptions, 1);
        ASSERT_NE(panel.connection()->connectButton(), nullptr);
        ASSERT_TRUE(panel.connection()->connectButton()->isEnabled());
        QTest::mouseClick(panel.connection()->connectButton(), Qt::LeftButton);
        // The click only begins the connection; the link arrives after exchanges on the loop, so
        // the test waits for it before flushing the frames.
        ASSERT_TRUE(loop.runUntil([&] { return service->pairingURI().has_value(); })) << service->error().value_or("");
        frames.flush();
        ASSERT_TRUE(panel.connection()->showsPairing());
        PairingQRView* qr = panel.connection()->qrView();
        ASSERT_NE(qr, nullptr);
        ASSERT_TRUE(qr->shows(service->pairingURI()));

        // What a phone's camera reads from the drawn code is the link the wallet pairs with.
        const std::string decoded = decodeQRCode(qr->code()->grab().toImage(), folder);
        ASSERT_FALSE(decoded.empty()) << "zbar read no code";
        // The decoded text, not the service's string, is what the peer receives next, so the
        // wallet really pairs from the picture.
        EXPECT_EQ(decoded, *service->pairingURI());
        peer.send(command("pair", {{"uri", JSONValue(decoded)}}));
        (void)await("proposal");
        // An account is written as namespace, chain and address: "eip155", 42161 and the peer's
        // own address.
        peer.send(command("approve", {{"accounts", JSONValue(JSONValue::Array{JSONValue("eip155:42161:" + address)})}}));
        ASSERT_TRUE(loop.runUntil([&] { return service->connection().has_value(); }))
            << service->error().value_or("") << "\n" << peer.diagnostics();
        frames.flush();
        // Cleared by closeOverlay, which the panel calls itself when the wallet connects; the test
        // never closes it.
        EXPECT_FALSE(presented);
    }

    // The menu lists the wallet as the active row, copies its address and disconnects it.
    AccountMenu::Environment menuEnvironment;
    menuEnvironment.main = loop.executor();
    AccountMenu menu(service.get(), std::nullopt, true, true, AccountMenu::Actions{}, menuEnvironment);
    ASSERT_EQ(menu.rows().size(), 1u);
    AccountWalletRow* row = menu.rows()[0];
    EXPECT_EQ(row->inputs().entry.address, address);
    EXPECT_TRUE(row->inputs().entry.connected);
    EXPECT_TRUE(row->inputs().isActive);
    // The row is already the active one, so choosing it has to leave the connection as it is.
    QTest::mouseClick(row->selectionButton(), Qt::LeftButton);
    loop.settle();
    EXPECT_EQ(service->connection()->address(), address);
    QTest::mouseClick(row->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(address));
    QTest::mouseClick(row->disconnectButton(), Qt::LeftButton);
    // Settles the loop first, as the disconnect has work there, and then flushes the frames that
    // tell the menu its row is gone.
    loop.settle();
    frames.flush();
    EXPECT_FALSE(service->connection().has_value());
    EXPECT_TRUE(menu.rows().empty());

    service.reset();
    slot.reset();
    // One more turn for whatever the teardown queued, while the loop, the relay and the peer still
    // exist.
    loop.settle();
    std::error_code ignored;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    fs::remove_all(folder, ignored);
}

} // namespace
} // namespace veltrane

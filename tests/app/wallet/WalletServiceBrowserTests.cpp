// The wallet page route of the wallet service against the real loopback bridge: the page it serves
// (fetched over loopback as a browser would), a browser that refuses to open, and the whole route in
// Debian's headless chromium with an injected test wallet (tests/browser/wallet_page_e2e.mjs).

#include "tests/app/WalletPageDriver.h"
#include "tests/app/WalletServiceFixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "VeltraneCore/signing/SessionApproval.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/wallet/WalletAccountStore.h"
#include "tests/support/TestPaths.h"

namespace veltrane {
namespace {

using test::WalletServiceFixture;
// The network that the tests below pass to the service, so the saved account and its selection are
// read back under the key they were written with.
const auto kBrowserNet = NetworkEnvironment::mainnet;

// One request to the bridge on 127.0.0.1 at the port of `host` ("127.0.0.1:port"); everything it
// answers until it closes the connection.
std::string loopbackExchange(const std::string& host, const std::string& request) {
    const auto port = static_cast<std::uint16_t>(std::stoi(host.substr(host.find(':') + 1)));
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    // A refused connection skips the exchange and returns an empty string, which post() turns into
    // status 0 and pending() into null, so callers see a failed expectation rather than an
    // exception.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        timeval timeout{30, 0};  // a broken bridge fails the test instead of hanging it
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[65536];
        for (;;) {
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero means the bridge closed the connection and a negative value means an error or
            // the receive timeout. Both end the loop and keep whatever arrived before.
            if (n <= 0) break;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

std::string hostOf(const std::string& url) {
    const auto hostStart = url.find("//") + 2;
    return url.substr(hostStart, url.find('/', hostStart) - hostStart);
}

// GET "/" of the page address as the browser asks for it.
std::string fetchPage(const std::string& url) {
    // HTTP/1.1 keeps a connection open by default, so the close header is what lets the read loop
    // end without waiting for the timeout. Only the host is taken from the address; the part after
    // '#' is not sent, just as a browser keeps a fragment to itself.
    return loopbackExchange(hostOf(url), "GET / HTTP/1.1\r\nHost: " + hostOf(url) + "\r\nConnection: close\r\n\r\n");
}

// The wallet page as a test plays it over loopback: connects an account, reads the pending request
// and answers it, with the bridge's secret from the page address.
class ScriptedPage {
public:
    explicit ScriptedPage(const std::string& url) : host_(hostOf(url)), secret_(url.substr(url.find('#') + 1)) {}

    // Reports a wallet account to the bridge and returns the HTTP status. The chain is a hex
    // string as wallets give it, "0x1" for chain 1. A 200 says that the bridge took the message;
    // the service shows the connection only once its loop has run.
    int connect(const std::string& address, const std::string& chain) {
        return post("/connect", JSONValue(JSONValue::Object{{"address", JSONValue(address)},
                                                            {"chainID", JSONValue(chain)},
                                                            {"name", JSONValue("Scripted Wallet")}}));
    }
    // The pending request as the page reads it (null when none).
    JSONValue pending() {
        const auto answer = exchange("GET /request HTTP/1.1\r\nHost: " + host_ + "\r\n" + headers() + "\r\n");
        const auto body = answer.find("\r\n\r\n");
        // An answer without the blank line that ends the headers is treated like one whose body is
        // not JSON: both read as no pending request.
        if (body == std::string::npos) return JSONValue();
        try {
            return JSONValue::parse(answer.substr(body + 4));
        } catch (const std::exception&) {
            return JSONValue();
        }
    }
    // Sends a JSON body and returns the HTTP status, or 0 when there was no usable answer.
    // Content-Length is the size in bytes, which is what the string's size counts.
    int post(const std::string& path, const JSONValue& body) {
        const std::string text = body.write();
        const auto answer = exchange("POST " + path + " HTTP/1.1\r\nHost: " + host_ + "\r\n" + headers() +
                                     "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) +
                                     "\r\n\r\n" + text);
        // In "HTTP/1.1 200 OK" the version takes characters 0 to 7 and a space follows, so the
        // status is the three characters from 9.
        return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0;
    }

private:
    // Every line here ends in CRLF but the blank line that closes the headers is left to the
    // caller, so post() can add its content headers first.
    std::string headers() const { return "Authorization: Bearer " + secret_ + "\r\nOrigin: http://" + host_ + "\r\n"; }

    std::string exchange(const std::string& request) const { return loopbackExchange(host_, request); }

    std::string host_;
    std::string secret_;
};

using test::runLong;

// Runs the loop until the bridge holds a request for the page, or `gaveUp` holds (the operation ended
// before it asked the page anything).
bool untilRequestPending(WalletServiceFixture& f, const std::function<bool()>& gaveUp = [] { return false; }) {
    // The shared pointer is captured by the waiting task too, so the bridge stays alive for it
    // even if the service lets go of its own reference while the loop runs.
    const std::shared_ptr<WalletBridge> bridge = f.service->bridge();
    if (!bridge) return false;
    const TaskHandle pending =
        TaskHandle::spawn(f.loop.executor(), [bridge]() -> Task<void> { co_await bridge->untilRequestPending(); });
    const bool reached = runLong(f, [&] { return pending.isFinished() || gaveUp(); });
    // When the loop stopped for another reason, the waiter is still suspended on the bridge;
    // cancelling keeps it from outliving this call.
    pending.cancel();
    return reached;
}

} // namespace

TEST(WalletServicePage, ServesTheLocalisedPageNamingTheChosenWallet) {
    struct Case {
        std::optional<WalletService::Choice> choice;
        std::string statement;
    };
    // Only a browser wallet is named to the page. No choice and the WalletConnect choice both give
    // null, and the second argument of connect sends all three cases down the browser route.
    const Case cases[] = {
        {WalletService::Choice::metaMask, "const preferredWallet=\"MetaMask\";"},
        {std::nullopt, "const preferredWallet=null;"},
        {WalletService::Choice::walletConnect, "const preferredWallet=null;"},
    };
    for (const auto& c : cases) {
        WalletServiceFixture f;
        f.projectID = std::string();
        f.make();
        ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->connect(c.choice, true, kBrowserNet); }));
        EXPECT_EQ(f.service->error(), std::nullopt);
        EXPECT_FALSE(f.service->connecting());
        ASSERT_EQ(f.browser->opened.size(), 1u);
        // The desktop opens the private launch file, never the address that carries the secret.
        const auto url = *WalletServiceTestAccess::bridgeURL(*f.service);
        EXPECT_EQ(f.browser->opened[0].string().find('#'), std::string::npos);
        EXPECT_NE(url.find('#'), std::string::npos);
        EXPECT_EQ(f.service->browserApplicationURL(), "test-browser.desktop");
        const auto page = fetchPage(url);
        EXPECT_NE(page.find(c.statement), std::string::npos);
        // The placeholder must be gone from the served text, which shows that the localisation was
        // put in before the page went out.
        EXPECT_EQ(page.find("__VELTRANEX_LOCALIZATION__"), std::string::npos);
        // Finding the MetaMask statement alone would still pass if the page also held the null
        // default, so its absence is checked as well.
        if (c.choice == WalletService::Choice::metaMask) {
            EXPECT_EQ(page.find("const preferredWallet=null;"), std::string::npos);
        }
        // stop only begins the teardown. Waiting for its task lets the bridge finish closing while
        // the fixture's loop and clock still exist. The other browser tests end the same way.
        f.service->stop(true);
        ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->stopTask().completion(); }));
    }
}

// A refused launch sets an error and ends the connecting state but keeps the bridge serving, so
// the page can still be reached. A missing page differs: nothing is served at all.
TEST(WalletServicePage, ABrowserThatRefusesLeavesThePageServed) {
    WalletServiceFixture f;
    f.projectID = std::string();
    f.browser->opens = false;
    f.make();
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->connect(std::nullopt, true, kBrowserNet); }));
    EXPECT_EQ(f.service->error(), "Unable to open your browser");
    EXPECT_FALSE(f.service->connecting());
    EXPECT_TRUE(f.service->servingPage());
    // A missing page.
    WalletServiceFixture g;
    WalletService::Options options;
    options.main = g.loop.executor();
    options.frames = &g.frames;
    options.browser = g.browser;
    // A loader that returns no text stands for a page that is not installed. This service is built
    // by hand from the second fixture's parts so that only the loader differs.
    options.page = [] { return std::string(); };
    WalletService missing(nullptr, g.settings, nullptr, options);
    ASSERT_TRUE(g.run([&]() -> Task<void> { co_await missing.connect(std::nullopt, true, kBrowserNet); }));
    EXPECT_EQ(missing.error(), "Wallet page is missing");
    EXPECT_FALSE(missing.servingPage());
    f.service->stop(true);
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->stopTask().completion(); }));
}

// A page played over loopback: another wallet operation taking over while the page approves a network
// switch refuses the switch, and a page silent past 30 s on the bridge's clock ends the request and
// the connection.
TEST(WalletServicePage, SwitchTakeoverAndASilentPage) {
    const std::string account = "0x1111111111111111111111111111111111111111";
    WalletServiceFixture f;
    f.projectID = std::string();
    f.make();
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->connect(std::nullopt, true, kBrowserNet); }));
    ScriptedPage page(*WalletServiceTestAccess::bridgeURL(*f.service));
    ASSERT_EQ(page.connect(account, "0x1"), 200);
    // The status came back over the socket, but the service learns of the account on its own loop,
    // so the loop has to run before the connection can be read.
    ASSERT_TRUE(f.loop.runUntil([&] { return f.service->connection().has_value(); }));
    // A copy, because the switch below must be given the connection as it was when the user agreed
    // to it, even after the service has moved on.
    const auto connection = *f.service->connection();

    // Started rather than run to its end: the switch stays suspended on the page's answer while
    // the test plays the page and the competing operation.
    auto switching = f.start([&]() -> Task<void> {
        co_await f.service->switchDepositNetwork(kBrowserNet, connection, USDCSourceNetwork::arbitrum);
    });
    ASSERT_TRUE(untilRequestPending(f));
    const JSONValue view = page.pending();
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view["kind"], JSONValue("switchChain"));
    EXPECT_EQ(f.browser->activated, std::vector<std::string>{"test-browser.desktop"});  // brought forward
    // Another wallet operation takes over while the wallet approves.
    EXPECT_TRUE(f.service->addWatchOnlyAccount("0x2222222222222222222222222222222222222222", kBrowserNet));
    // The bridge accepts the page's answer with 200 although the switch is lost; the refusal comes
    // afterwards, when the service finds that another operation took over. 0xa4b1 is 42161, the
    // chain id of Arbitrum One.
    ASSERT_EQ(page.post("/result", JSONValue(JSONValue::Object{{"id", view["id"]}, {"address", JSONValue(account)},
                                                                 {"chainID", JSONValue("0xa4b1")}})),
              200);
    ASSERT_TRUE(f.loop.runUntil([&] { return switching.isFinished(); }));
    EXPECT_EQ(WalletServiceFixture::failure(switching), "Wallet connection changed during the network switch.");

    // The page reconnects, then falls silent while a signature waits.
    ASSERT_EQ(page.connect(account, "0x1"), 200);
    // Waiting for chain 1 as well as for a connection makes sure that the new report has arrived,
    // not some earlier state.
    ASSERT_TRUE(f.loop.runUntil([&] { return f.service->connection() && f.service->connection()->chainID() == 1; }));
    // Read again after the reconnect, since sign compares the connection it is given with the
    // current one and the earlier copy belongs to the switch.
    const auto current = *f.service->connection();
    const auto document = JSONValue::parse(
        R"({"types":{"Note":[{"name":"note","type":"string"}]},"primaryType":"Note","domain":{"name":"VeltraneX"},"message":{"note":"hi"}})");
    auto signing = f.start([&]() -> Task<void> {
        co_await f.service->sign(document, account, "Sign", std::nullopt, current, false);
    });
    // If sign fails before it asks the page anything, the second condition ends the wait at once,
    // and the next assertion then prints the reason.
    ASSERT_TRUE(untilRequestPending(f, [&] { return signing.isFinished(); }));
    ASSERT_FALSE(signing.isFinished()) << WalletServiceFixture::failure(signing);
    // The clock moves only by hand, so both sleeps must be registered first; one that began after
    // the advance would count its time from the later moment and not fire.
    ASSERT_TRUE(f.clock->waitForSleepers(2));
    f.clock->advance(std::chrono::seconds(35));
    // The request and the connection are both awaited, because the two endings need not happen in
    // the same turn of the loop.
    ASSERT_TRUE(f.loop.runUntil([&] { return signing.isFinished() && !f.service->connection(); }));
    EXPECT_EQ(WalletServiceFixture::failure(signing), "Wallet page disconnected");
    f.service->stop(true);
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->stopTask().completion(); }));
}

// The whole page route in chromium: connecting saves the account and its selection, an approve-agent
// signature recovers to the test wallet, a deposit-chain switch moves the connection, and a relaunch
// restores the account read-only.
TEST(WalletServiceInBrowser, ConnectsSignsSwitchesAndRestoresReadOnly) {
    const char* chromium = std::getenv("VT_CHROMIUM");
    const std::string browserPath = chromium ? chromium : "/usr/bin/chromium";
    // A missing browser or driver fails the test instead of skipping it, so an incomplete setup
    // cannot pass for a good run.
    ASSERT_TRUE(std::filesystem::exists(browserPath)) << "chromium is not installed; run scripts/install-deps";
    ASSERT_TRUE(std::filesystem::exists(test::browserFolder() / "node_modules" / "puppeteer-core"))
        << "the browser driver is not installed; run scripts/install-deps (npm ci in tests/browser)";

    // A fresh random key on each run. The driver script gets the same key, so the address derived
    // here is the one the page has to report.
    std::array<std::uint8_t, 32> key{};
    ASSERT_TRUE(secureRandomBytes(key));
    const EphemeralSigningKey walletKey{std::span<const std::uint8_t>(key)};

    WalletServiceFixture f;
    f.projectID = std::string();
    FILE* driver = nullptr;
    // Failed assertions return from the test early, so a destructor collects the node process. It
    // holds a reference to the pointer because the process starts only later, inside onOpen, and
    // it does nothing once the pointer is null again.
    struct Closer {
        FILE*& driver;
        ~Closer() {
            if (driver) ::pclose(driver);
        }
    } closer{driver};
    // Runs in place of opening the desktop browser, during connect, so it has to be set before
    // that call. It hands the launch file to the node script, which follows it as a browser would.
    f.browser->onOpen = [&](const std::filesystem::path& launchFile) {
        ::setenv("VT_TEST_WALLET_KEY", hex(key).c_str(), 1);
        const std::string command =
            "node '" + (test::browserFolder() / "wallet_page_e2e.mjs").string() + "' '" + launchFile.string() + "'";
        // The child copies the environment as it starts, so the key can be removed from this
        // process straight afterwards. It travels there rather than in the command text. Mode "w"
        // leaves the script's output on the test's own output.
        driver = ::popen(command.c_str(), "w");
        ::unsetenv("VT_TEST_WALLET_KEY");
    };
    f.make();
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->connect(std::nullopt, true, kBrowserNet); }));
    ASSERT_NE(driver, nullptr) << "could not start node";
    ASSERT_TRUE(runLong(f, [&] { return f.service->connection().has_value(); }, 6))
        << "the page did not connect: the browser could not start or the page failed (see the driver's output)";
    const auto connection = *f.service->connection();
    EXPECT_EQ(connection.address(), walletKey.address());
    EXPECT_EQ(f.service->name(), "Test Wallet");
    ASSERT_EQ(f.service->savedAccounts().size(), 1u);
    EXPECT_EQ(f.service->savedAccounts()[0].address, walletKey.address());
    // Read through a separate store over the same settings, which proves that the selection was
    // written and not merely held by the service.
    EXPECT_EQ(WalletAccountStore(f.settings).selected(kBrowserNet), walletKey.address());

    SessionApproval approval;
    approval.id = randomUUID();
    approval.owner = walletKey.address();
    approval.agentAddress = "0x2222222222222222222222222222222222222222";
    approval.nonce = f.service->nextActionNonce();
    // Nonces are wall-clock milliseconds, so 86,400,000 makes the approval valid for 24 hours from
    // its nonce.
    approval.validUntil = approval.nonce + 86'400'000;
    approval.chainID = connection.chainID();
    approval.createdAt = approval.nonce;
    std::optional<WalletSignature> signature;
    auto signing = f.start([&]() -> Task<void> {
        signature = co_await f.service->sign(approval.typedData(), walletKey.address(), "Approve the trading key",
                                             connection.chainID(), connection, true);
    });
    ASSERT_TRUE(runLong(f, [&] { return signing.isFinished(); })) << "the page did not answer the signature request";
    ASSERT_EQ(WalletServiceFixture::failure(signing), "");
    // The digest is computed here from the approval and not taken from the service, so recovery
    // succeeds only if the wallet signed exactly these fields. The optional is filled by now,
    // because the failure check above passed.
    EXPECT_EQ(EthereumSigning::recover(*signature, approval.digest()), walletKey.address());

    std::optional<WalletConnection> moved;
    auto switching = f.start([&]() -> Task<void> {
        moved = co_await f.service->switchDepositNetwork(kBrowserNet, connection, USDCSourceNetwork::arbitrum);
    });
    ASSERT_TRUE(runLong(f, [&] { return switching.isFinished(); })) << "the page did not answer the network switch";
    ASSERT_EQ(WalletServiceFixture::failure(switching), "");
    EXPECT_EQ(moved->chainID(), 42161u);
    // The connection returned to the caller and the one the service now holds must be the same, so
    // later requests start from the new chain.
    EXPECT_EQ(f.service->connection(), moved);

    // pclose waits for the script to exit and returns its wait status. This happens before the
    // service stops, so the script ends while its page is still served.
    const int status = ::pclose(driver);
    // Keeps the destructor above from closing the same stream twice.
    driver = nullptr;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the browser driver failed";
    f.service->stop(true);
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->stopTask().completion(); }));

    // A relaunch: the account comes back read-only.
    f.make();
    // The service was made anew over the same settings, so what it shows comes from storage alone.
    // The address is selected for viewing, but nothing can sign until a wallet connects again.
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->restoreSavedWallets(kBrowserNet, std::nullopt); }));
    EXPECT_EQ(f.service->connection(), std::nullopt);
    EXPECT_EQ(f.service->selectedAccountAddress(), walletKey.address());
    ASSERT_EQ(f.service->accountWallets().size(), 1u);
    EXPECT_FALSE(f.service->accountWallets()[0].connected);
}

} // namespace veltrane

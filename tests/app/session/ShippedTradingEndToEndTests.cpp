// Trading as a new user meets it, with no WalletConnect configured: the connection panel's
// browser-wallet entry serves the wallet page, which Debian's headless chromium opens with a test
// wallet injected (tests/browser/wallet_page_e2e.mjs); "Enable trading" asks Debian's polkitd on a
// private system bus, with the application's action installed, and the page's wallet approves the new
// agent; then one limit order reaches the loopback venue, signed by that agent. With polkitd refusing
// the action, enabling ends with the refusal and nothing is stored.

#include "tests/app/WalletPageDriver.h"
#include "tests/app/WalletServiceFixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTest>

#include <boost/asio/post.hpp>

#include "VeltraneApp/execution/ExecutionService.h"
#include "VeltraneApp/session/KeychainTradingSessionPersistence.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneApp/session/TradingSessionWallet.h"
#include "VeltraneApp/session/TradingSetupFlow.h"
#include "VeltraneApp/wallet/WalletConnectionPanel.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/text/l10n/DeviceAuthentication.h"
#include "tests/app/ExecutionServiceFixture.h"
#include "tests/app/TradingSessionFixture.h"
#include "tests/support/PrivatePolkit.h"

namespace veltrane {
namespace {

using test::HTTPTestReply;
using test::HTTPTestRequest;
using test::WalletServiceFixture;

// The venue of a new user: approve-agent posts are accepted and the approved agent is listed; orders
// rest; every other post's signer is recovered; the reads an order needs are answered.
struct ShippedVenue {
    // The certificate is issued for "localhost" by the shared test authority, so a client has to
    // reach the venue under that host name and accept that authority.
    test::HTTPTestServer server{test::HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"localhost"})}};
    // Guards the fields below. The request handler holds it for the whole request, and the test
    // body takes it through read().
    std::mutex mutex;
    std::vector<std::string> approvals;
    std::vector<std::string> orders;        // order actions, in order
    std::vector<std::string> orderSigners;  // their recovered signers
    // Empty until an approval with the expected name form arrives. A later approval of that form
    // replaces it, so at most one agent is listed.
    std::optional<std::string> listed;      // the agent entry
    // Runs at the start of a request with the mutex already held. It must not call read(), since
    // std::mutex can't be locked twice by one thread.
    std::function<void()> wake;

    ShippedVenue() {
        server.setHandler([this](const HTTPTestRequest& request) {
            std::lock_guard lock(mutex);
            if (wake) wake();
            // Signed posts are told from reads by the path alone. Reads are then chosen by the
            // body's "type", and a type not named below gets a 404.
            if (request.target.ends_with("/exchange")) return exchange(request.body);
            const JSONValue body = JSONValue::parse(request.body);
            const std::string type(body["type"].string().value_or(""));
            // The stored entry is a bare JSON object, so the brackets turn it into a list of one.
            // Before an approval the list is empty.
            if (type == "extraAgents") return HTTPTestReply::json(listed ? "[" + *listed + "]" : "[]");
            if (type == "userFees") return HTTPTestReply::json(test::readFixture("venue/userFees.json"));
            if (type == "meta") return HTTPTestReply::json(test::readFixture("venue/meta.json"));
            if (type == "perpsAtOpenInterestCap" || type == "frontendOpenOrders") return HTTPTestReply::json("[]");
            if (type == "userAbstraction") return HTTPTestReply::json(R"("default")");
            // The user is echoed from the request, so the answer fits whichever address asks. The
            // leverage here, cross at 10, is the same as the one the test's order carries.
            if (type == "activeAssetData") {
                return HTTPTestReply::json(R"({"user":")" + std::string(body["user"].string().value_or("")) +
                                           R"(","coin":"ETH","leverage":{"type":"cross","value":10},)"
                                           R"("maxTradeSzs":["50","50"],"availableToTrade":["100000","100000"],"markPx":"3000"})");
            }
            if (type == "clearinghouseState") {
                return HTTPTestReply::json(
                    R"({"assetPositions":[],"marginSummary":{"accountValue":"100000","totalMarginUsed":"0","totalNtlPos":"0"},)"
                    R"("crossMarginSummary":{"accountValue":"100000","totalMarginUsed":"0","totalNtlPos":"0"},)"
                    R"("withdrawable":"100000","time":7})");
            }
            if (type == "orderStatus") return HTTPTestReply::json(R"({"status":"unknownOid"})");
            return HTTPTestReply::json("null", 404);
        });
    }

    // Called under the mutex.
    HTTPTestReply exchange(const std::string& body) {
        // The signature check below hashes this text of the action, while the parsed value serves
        // to look up single fields.
        const std::string actionText = test::actionText(body);
        const JSONValue parsed = JSONValue::parse(body);
        const JSONValue action = parsed["action"];
        const std::string type(action["type"].string().value_or(""));
        if (type == "approveAgent") {
            approvals.push_back(body);
            const std::string address(action["agentAddress"].string().value_or(""));
            const std::string name(action["agentName"].string().value_or(""));
            const std::string prefix = "VeltraneX valid_until ";
            // The expiry travels inside the agent's name: "VeltraneX valid_until 1700" is listed
            // as name "VeltraneX" with validUntil 1700, written as a bare number. A name without
            // the prefix is still recorded and accepted, but leaves the list as it was.
            if (name.rfind(prefix, 0) == 0) {
                listed = R"({"name":"VeltraneX","address":")" + address + R"(","validUntil":)" + name.substr(prefix.size()) + "}";
            }
            return HTTPTestReply::json(R"({"status":"ok","response":{"type":"default"}})");
        }
        // The nonce is part of the signed digest. A missing one becomes 0, and the digest then
        // differs from one signed over any other nonce.
        const auto nonce = static_cast<std::uint64_t>(parsed["nonce"].int64().value_or(0));
        // Stays empty when the post has no expiry, because absence has to reach the digest as
        // absence and not as zero.
        std::optional<std::uint64_t> expiresAfter;
        if (auto e = parsed["expiresAfter"].int64()) expiresAfter = static_cast<std::uint64_t>(*e);
        const JSONValue& sig = parsed["signature"];
        const WalletSignature signature{std::string(sig["r"].string().value_or("")), std::string(sig["s"].string().value_or("")),
                                        static_cast<std::uint64_t>(sig["v"].int64().value_or(0))};
        // Stays empty if recovery throws. The post is still recorded, so a bad signature shows up
        // as a wrong signer in the test and not as an exception inside the server's handler.
        std::string signer;
        try {
            signer = EthereumSigning::recover(
                signature, EthereumSigning::actionDigest(test::OrderedWire::parse(actionText), nonce,
                                                         NetworkEnvironment::mainnet, std::nullopt, expiresAfter));
        } catch (...) {
        }
        // Any action other than approveAgent lands here, whatever its type, so the test's count of
        // one also rules out an extra post. Both lists grow together, which keeps an order and its
        // signer at the same index.
        orders.push_back(actionText);
        orderSigners.push_back(signer);
        return HTTPTestReply::json(R"({"status":"ok","response":{"type":"order","data":{"statuses":[{"resting":{"oid":12}}]}}})");
    }

    // Returns a copy made under the lock, so the caller can inspect it while the venue goes on
    // serving requests.
    template <class T>
    T read(const T& value) {
        std::lock_guard lock(mutex);
        return value;
    }
};

// Runs the wallet service's loop and Qt's event loop (polkit's answers arrive there) in turn until
// `done`, within a bound: chromium and polkitd answer in their own time.
bool pump(WalletServiceFixture& f, const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(120)) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        // Checked after done(), so a condition met by the last turn still counts even if that turn
        // ran past the deadline.
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Returns early when Qt has nothing pending. The 5 ms cap keeps a steady stream of Qt
        // events from starving the wallet service's loop below.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        f.frames.flush();
        f.loop.poll();
        // Asks again before sleeping, so a condition met in this turn returns at once, and an idle
        // wait doesn't spin the processor.
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Body shared by both tests: connect the wallet through the page, enable trading, then check
// either the refusal or one signed order. The ASSERT macros return from this function alone, so
// cleanup on an early exit rests on the destructors of its locals.
void enableTradingAsANewUser(test::PrivatePolkit::Answer answer) {
    const std::string missing = test::WalletPageDriver::missing();
    ASSERT_TRUE(missing.empty()) << missing;
    // As root, polkit grants every registered action without asking the rule: a refusal is only seen
    // by an ordinary user, whom the harness runs the body as.
    const bool refusing = answer == test::PrivatePolkit::Answer::refuse;
    test::PrivatePolkit polkit({.answer = answer, .actionInstalled = true, .ordinaryCaller = refusing});
    ASSERT_TRUE(polkit.ready()) << polkit.failure();
    // The body belongs to the child process in this case; going on here would run it a second time
    // in the parent.
    if (polkit.ranInChild()) return;
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();

    // A fresh key per run. The owner's address is derived from it here, and the same key is handed
    // to the browser driver, which is why the connected address can be compared with the owner
    // later.
    std::array<std::uint8_t, 32> key{};
    ASSERT_TRUE(secureRandomBytes(key));
    const std::string owner = EphemeralSigningKey{std::span<const std::uint8_t>(key)}.address();

    // A build without WalletConnect: the panel offers the wallet page.
    WalletServiceFixture f;
    f.projectID = std::string();
    // Filled in later by onOpen. Closer refers to this variable and not to a copy, so it sees the
    // late value, and an early return still closes the pipe and waits for the child before the
    // fixture is destroyed.
    FILE* driver = nullptr;
    struct Closer {
        FILE*& driver;
        ~Closer() {
            if (driver) ::pclose(driver);
        }
    } closer{driver};
    // The child that runs as an ordinary user has no namespaces for chromium's sandbox.
    if (refusing && ::geteuid() != 0) ::setenv("VT_CHROMIUM_NO_SANDBOX", "1", 1);
    // Must be set before the click that opens the page. The captured locals have to outlive the
    // service's use of it, as they do in this function.
    f.browser->onOpen = [&](const std::filesystem::path& launchFile) {
        ::setenv("VT_TEST_WALLET_KEY", hex(key).c_str(), 1);
        const std::string command =
            "node '" + (test::browserFolder() / "wallet_page_e2e.mjs").string() + "' '" + launchFile.string() + "'";
        // The child takes its environment at this call, so the key set above reaches node and can
        // be unset straight after. Mode "w" makes the pipe node's standard input, while its output
        // goes to the test's own.
        driver = ::popen(command.c_str(), "w");
        ::unsetenv("VT_TEST_WALLET_KEY");
    };
    f.make();
    WalletConnectionPanel::Options panelOptions;
    panelOptions.main = f.loop.executor();
    WalletConnectionPanel panel(*f.service, NetworkEnvironment::mainnet, std::move(panelOptions));
    panel.resize(360, 400);
    panel.show();
    // The browser entry has to be the one way to connect here; a connect button would mean the
    // panel took the other configuration.
    ASSERT_EQ(panel.connectButton(), nullptr);
    ASSERT_NE(panel.browserButton(), nullptr);
    ASSERT_TRUE(panel.browserButton()->isEnabled());
    QTest::mouseClick(panel.browserButton(), Qt::LeftButton);
    // The click only starts the connection. The page answers through the service later, so both
    // loops have to turn until it does.
    ASSERT_TRUE(pump(f, [&] { return f.service->connection().has_value(); }))
        << "the page did not connect: the browser could not start or the page failed (see the driver's output)";
    EXPECT_EQ(f.service->connection()->address(), owner);

    // Enabling trading: polkitd on its private bus, the page's wallet approving the agent.
    ShippedVenue venue;
    // Called with the venue's mutex held, so it does no more than post an empty handler that gives
    // the main loop something to wake for. The venue is declared after the fixture and is
    // destroyed first, so the captured reference stays valid.
    venue.wake = [&f] { boost::asio::post(f.loop.executor(), [] {}); };
    test::TemporaryFolder folder;
    const auto directory = folder.path / "VeltraneX" / "TradingSessions";
    auto store = std::make_shared<SecretServiceStore>();
    // A named connection to the harness's own bus, separate from Qt's default system bus
    // connection, so the machine's polkitd is not the one asked.
    const QDBusConnection bus =
        QDBusConnection::connectToBus(QString::fromStdString(polkit.busAddress()), QStringLiteral("shipped-polkit"));
    ASSERT_TRUE(bus.isConnected());
    // One authenticator is shared by the session's options and its persistence, so both ask the
    // same private polkitd.
    auto authenticator = std::make_shared<PolkitDeviceAuthenticator>(bus);
    auto preferences = std::make_shared<test::OpenSettingsStore>();
    const auto api = test::loopbackVenueAPI(venue.server, f.clock);
    TradingSessionService::Options options;
    options.main = f.loop.executor();
    options.clock = f.clock;
    options.frames = &f.frames;
    options.authenticator = authenticator;
    TradingSessionService session(api, std::make_shared<WalletServiceSessionWallet>(*f.service),
                                  TradingSession::create(f.loop.executor()), nullptr,
                                  std::make_unique<KeychainTradingSessionPersistence>(store, authenticator, directory, f.clock),
                                  preferences, nullptr, std::move(options));
    TradingSetupFlow::Options flowOptions;
    flowOptions.main = f.loop.executor();
    flowOptions.frames = &f.frames;
    TradingSetupFlow flow(session, session.wallet(), std::move(flowOptions));

    // Started without waiting, because polkit's answer arrives on Qt's event loop and the page's
    // approval on the service's loop. pump turns both until the task ends.
    auto enabling = f.start([&]() -> Task<void> { co_await flow.enable(); });
    ASSERT_TRUE(pump(f, [&] { return enabling.isFinished(); })) << "enabling did not end";

    if (refusing) {
        EXPECT_FALSE(flow.completed());
        EXPECT_FALSE(session.active());
        // The flow's own text comes first, and the session's is the fallback when the flow has
        // none.
        const std::string text = flow.detail().value_or(session.detail().value_or(""));
        EXPECT_EQ(text, L10n::DeviceAuthentication::authenticationRefused());
        EXPECT_TRUE(venue.read(venue.approvals).empty()) << "the wallet was asked after a refusal";
        EXPECT_TRUE(session.savedAuthorizations().empty());
        // The folder may have been created before the refusal, so an empty one also counts as
        // nothing stored.
        EXPECT_TRUE(!std::filesystem::exists(directory) || std::filesystem::is_empty(directory));
    } else {
        ASSERT_TRUE(flow.completed()) << flow.detail().value_or("") << " / " << session.detail().value_or("");
        ASSERT_TRUE(session.active()) << session.detail().value_or("");
        // Dereferenced only after active() has been asserted. The copy keeps the agent's address
        // for the signer check after the order.
        const SessionApproval approval = *session.authority();
        ASSERT_EQ(venue.read(venue.approvals).size(), 1u);

        // One limit order, signed by the session's agent: the wallet is not asked again.
        ExecutionService::Options executionOptions;
        executionOptions.main = f.loop.executor();
        executionOptions.clock = f.clock;
        executionOptions.frames = &f.frames;
        ExecutionService execution(api, *f.service, session, std::move(executionOptions));
        OrderIntent intent;
        intent.id = randomUUID();
        intent.market = test::ethPerp();
        intent.side = OrderSide::buy;
        intent.kind = OrderKind::limit;
        // One unit at 3000 is a notional of 3000, or 300 of margin at leverage 10, well within the
        // 100000 the venue reports as available.
        intent.size = "1";
        intent.price = "3000";
        intent.referencePrice = "3000";
        intent.leverage = 10;
        intent.createdAt = f.clock->monotonicSeconds();
        // Read from the same fixture the venue serves for "userFees", so the estimate passed with
        // the order rests on the rates the service would fetch.
        const UserFeeRates rates = UserFeeRates::fromResponse(JSONValue::parse(test::readFixture("venue/userFees.json")));
        bool taken = false;
        auto placing = f.start([&]() -> Task<void> {
            taken = co_await execution.execute(intent, owner, OrderFeeEstimate::estimate(rates, intent, std::nullopt),
                                               Leverage("cross", 10, std::nullopt), std::nullopt, std::nullopt);
        });
        ASSERT_TRUE(pump(f, [&] { return placing.isFinished(); })) << "the order did not end";
        EXPECT_TRUE(taken) << execution.detail().value_or("");
        const auto orders = venue.read(venue.orders);
        ASSERT_EQ(orders.size(), 1u);
        const JSONValue order = JSONValue::parse(orders[0]);
        EXPECT_EQ(order["type"].string(), std::optional<std::string_view>("order"));
        EXPECT_EQ(order["orders"].array()[0]["p"].string(), std::optional<std::string_view>("3000"));
        // Compares the whole list, so it fails on a second signer as well as on an empty one left
        // by a failed recovery.
        EXPECT_EQ(venue.read(venue.orderSigners), std::vector<std::string>{approval.agentAddress});
        // Without this, the check above could pass with the owner's own wallet having signed the
        // order.
        EXPECT_NE(approval.agentAddress, owner);
    }

    if (driver) {
        const int status = ::pclose(driver);
        // Cleared so that Closer doesn't call pclose a second time on a stream already closed.
        driver = nullptr;
        // The exit code has a meaning only if the process ended normally, so WIFEXITED is tested
        // first; a driver killed by a signal fails too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the browser driver failed";
    }
    f.service->stop(true);
    // Waits for the stop to finish while the loop and the objects above still exist.
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->stopTask().completion(); }));
}

// With the grant, the body runs on past enabling to the order and its recovered signer.
TEST(ShippedTrading, TheBrowserWalletPolkitAndOneLimitOrderSignedByTheSessionKey) {
    enableTradingAsANewUser(test::PrivatePolkit::Answer::grant);
}

// The refusal also makes the harness use an ordinary caller. The body then ends after checking
// that no approval reached the venue and no authorization was saved.
TEST(ShippedTrading, PolkitRefusingEndsEnablingWithTheRefusalAndStoresNothing) {
    enableTradingAsANewUser(test::PrivatePolkit::Answer::refuse);
}

} // namespace
} // namespace veltrane

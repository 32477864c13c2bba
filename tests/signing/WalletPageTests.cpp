/*
 * Tests the wallet page first as static text and then live in a browser. The live test starts the
 * bridge, hands its launch file to a node driver, and follows one session through connecting,
 * signing, switching network and a refusal. Each step uses the connection produced by the one
 * before, so their order matters. Bridge calls run on the shared network executor while the test
 * thread waits on futures with a time limit, so a page that stops answering becomes a failure
 * instead of a hang.
 */
#include "VeltraneCore/funding/CCTPRoute.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "VeltraneCore/signing/WalletBridge.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/signing/WalletOwnershipChallenge.h"
#include "VeltraneCore/signing/WalletPage.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestTasks.h"
#include "VeltraneCore/text/l10n/WalletPage.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

using namespace veltrane;
using namespace std::chrono_literals;

TEST(WalletPage, CarriesTheCatalogTextsAsJSONAndNothingFromOutside) {
    const auto page = walletPageHTML();
    // The placeholder must be gone, which shows that the texts were filled in.
    EXPECT_EQ(page.find("/*TEXTS*/"), std::string::npos);
    const auto start = page.find("<script type=\"application/json\" id=\"texts\">");
    ASSERT_NE(start, std::string::npos);
    const auto open = page.find('>', start) + 1;
    // The JSON runs from the end of the opening tag to the next closing script tag, so a text
    // containing that tag unescaped would cut it short and fail the parse.
    const auto json = JSONValue::parse(page.substr(open, page.find("</script>", open) - open));
    EXPECT_EQ(json["connect"], JSONValue(L10n::WalletPage::connect()));
    EXPECT_EQ(json["heading"], JSONValue(L10n::WalletPage::heading()));
    // The first six entries would load or link to something outside the page; the last four turn
    // strings into markup. The search covers the whole page, so a catalog text containing one of
    // them fails as well.
    for (const char* outside : {"src=", "href=", "@import", "url(", "http://", "https://", "innerHTML", "outerHTML",
                                "insertAdjacentHTML", "document.write"}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    }
}

namespace {

// Asio needs default-constructible task results; a connection travels in an optional.
Task<std::optional<WalletConnection>> optionallyPresent(Task<WalletConnection> task) { co_return co_await std::move(task); }

// Runs the task on the network executor and returns a future, which lets the caller wait with a
// limit. An exception thrown in the task is rethrown by get().
template <class T>
std::future<T> startPageTask(Task<T> task) {
    return boost::asio::co_spawn(NetworkRuntime::shared().executor(), std::move(task), boost::asio::use_future);
}

// tests/browser/, beside the fixtures folder.
const std::filesystem::path browserDirectory = std::filesystem::path(test::fixturePath("")).parent_path().parent_path() / "browser";

} // namespace

// The page in Debian's chromium with an injected test wallet: it connects, signs typed data that the
// app checks against the connected address, switches network, and a refused request comes back as
// the user's rejection.
TEST(WalletPageInBrowser, ConnectsSignsSwitchesAndRejects) {
    const char* chromium = std::getenv("VT_CHROMIUM");
    const std::string browserPath = chromium ? chromium : "/usr/bin/chromium";
    ASSERT_TRUE(std::filesystem::exists(browserPath))
        << "chromium is not installed at " << browserPath << "; run scripts/install-deps";
    ASSERT_TRUE(std::filesystem::exists(browserDirectory / "node_modules" / "puppeteer-core"))
        << "the browser driver is not installed; run scripts/install-deps (npm ci in tests/browser)";

    // The wallet gets a new random key on each run, so the expected address is derived from the
    // key and never written down.
    std::array<std::uint8_t, 32> key{};
    ASSERT_TRUE(secureRandomBytes(key));
    const EphemeralSigningKey walletKey{std::span<const std::uint8_t>(key)};

    auto clock = std::make_shared<ManualClock>();
    auto bridge = WalletBridge::make(NetworkRuntime::shared().executor(), clock);
    // The event stream is opened before the browser starts, so it already exists when the page
    // connects.
    auto events = test::runTask(bridge->eventStream());
    const auto address = test::runTask(bridge->start(walletPageHTML()));

    // The key travels in the driver's environment, the launch file as its one argument.
    ::setenv("VT_TEST_WALLET_KEY", hex(key).c_str(), 1);
    // The single quotes keep paths with spaces together as one argument when the shell splits the
    // command.
    const std::string command = "node '" + (browserDirectory / "wallet_page_e2e.mjs").string() + "' '" +
                                address.launchFile.string() + "'";
    // The child process receives its copy of the environment here, so the key can be removed from
    // this process right afterwards. In write mode the driver's own output still reaches the test
    // log.
    FILE* driver = ::popen(command.c_str(), "w");
    ::unsetenv("VT_TEST_WALLET_KEY");
    ASSERT_NE(driver, nullptr) << "could not start node";
    // A failed assertion returns from the test early; this guard then still waits for the driver
    // and closes the pipe. It refers to the pointer itself, so setting that to null later turns
    // the guard off.
    struct Closer {
        FILE*& driver;
        ~Closer() {
            if (driver) ::pclose(driver);
        }
    } closer{driver};

    auto connected = startPageTask(events->next());
    ASSERT_EQ(connected.wait_for(90s), std::future_status::ready)
        << "the page did not connect: the browser could not start or the page failed (see the driver's output)";
    const auto event = connected.get();
    // The event is tested for presence before its fields are read, because the stream can yield an
    // empty result.
    ASSERT_TRUE(event && event->kind == WalletEvent::Kind::connected);
    EXPECT_EQ(event->walletName, "Test Wallet");
    const auto connection = *event->connection;
    EXPECT_EQ(connection.address(), walletKey.address());
    EXPECT_EQ(connection.chainID(), 1u);

    // Typed data signed in the browser; the signer recovered here is the connected account.
    const WalletOwnershipChallenge challenge(connection, NetworkEnvironment::mainnet, 1'700'000'000'000);
    auto signing = startPageTask(bridge->sign(challenge.typedData(), connection.address(), "Prove ownership", 1u, connection, true));
    ASSERT_EQ(signing.wait_for(60s), std::future_status::ready) << "the page did not answer the signature request";
    const auto signature = signing.get();
    // The digest is computed in the app and the signature comes from the page, so recovering the
    // wallet's address shows that both sides hashed the typed data identically.
    EXPECT_EQ(EthereumSigning::recover(signature, challenge.digest()), walletKey.address());
    // One millisecond after issue lies inside the challenge's validity window.
    EXPECT_NO_THROW(challenge.verify(signature, connection, 1'700'000'000'001));

    // A network switch confirmed by the wallet moves the connection.
    const EVMDepositNetwork arbitrum = CCTPRoute(NetworkEnvironment::mainnet, USDCSourceNetwork::arbitrum).network();
    auto switching = startPageTask(optionallyPresent(bridge->switchDepositNetwork(arbitrum, connection)));
    ASSERT_EQ(switching.wait_for(60s), std::future_status::ready) << "the page did not answer the network switch";
    const auto switched = *switching.get();
    // 42161 is the chain number of Arbitrum One; the connection started on chain 1.
    EXPECT_EQ(switched.chainID(), 42161u);

    // The user refuses in the wallet (code 4001): the request fails as rejected.
    const auto refused = JSONValue::parse(
        R"({"types":{"EIP712Domain":[{"name":"name","type":"string"}],"Note":[{"name":"note","type":"string"}]},)"
        R"("primaryType":"Note","domain":{"name":"VeltraneX"},"message":{"note":"reject me"}})");
    // Uses the connection returned by the switch, because the earlier one still names chain 1.
    auto rejecting = startPageTask(bridge->sign(refused, switched.address(), "Refuse me", std::nullopt, switched, true));
    ASSERT_EQ(rejecting.wait_for(60s), std::future_status::ready) << "the page did not answer the refused request";
    try {
        // The failure inside the task surfaces here, so the next line is reached only if the
        // request wrongly succeeded.
        rejecting.get();
        ADD_FAILURE() << "a refused request succeeded";
    } catch (const WalletError& e) {
        EXPECT_EQ(e.errorCase(), WalletError::Case::rejected);
        EXPECT_EQ(e.text(), "User rejected the request.");
    }

    // Waits for the driver to finish and collects its exit status, so errors noticed only on the
    // browser side also fail the test.
    const int status = ::pclose(driver);
    // Keeps the guard from closing the same pipe a second time.
    driver = nullptr;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the browser driver failed";
    // The bridge stops only after the driver has exited, so the page has its server until the end.
    test::runTask(bridge->stop());
}

// The whole road of enabling and revoking trading in Debian's headless chromium: the real wallet
// service, its loopback bridge and wallet page with an injected test wallet (tests/browser/
// wallet_page_e2e.mjs), the trading-session service and setup flow over it, a loopback HTTPS venue that
// accepts approve-agent posts and then lists the approved agent, a real keyring on a private bus, and a
// temporary data folder.

#include "tests/app/WalletPageDriver.h"
#include "tests/app/WalletServiceFixture.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <boost/asio/post.hpp>

#include "VeltraneApp/session/KeychainTradingSessionPersistence.h"
#include "VeltraneApp/session/TradingSessionService.h"
#include "VeltraneApp/session/TradingSessionWallet.h"
#include "VeltraneApp/session/TradingSetupFlow.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/support/Bytes.h"
#include "VeltraneCore/support/SecureRandom.h"
#include "tests/app/TradingSessionFixture.h"
#include "tests/support/TestPaths.h"

namespace veltrane {
namespace {

using test::HTTPTestHold;
using test::HTTPTestReply;
using test::HTTPTestRequest;
using test::WalletServiceFixture;

using test::runLong;

// The venue: every approve-agent post is accepted; the agents list holds the last approved agent
// (none after a revocation).
struct Venue {
    test::HTTPTestServer server{test::HTTPTestServer::Options{test::TestCertificateAuthority::shared().issue({"localhost"})}};
    // The handler and the test body share posts, listed and postHold, so both take this lock
    // before touching them.
    std::mutex mutex;
    std::vector<std::string> posts;
    std::optional<std::string> listed;  // the agent entry
    // Null lets replies go out at once. When set, the reply to a post waits for the hold's
    // release, although the post has by then been recorded and listed updated.
    std::shared_ptr<HTTPTestHold> postHold;
    // Wakes the test's loop when a post arrives (nothing else would while the post is held).
    std::function<void()> wake;

    Venue() {
        // A target containing "exchange" counts as a post; every other target gets the agents
        // list.
        server.setHandler([this](const HTTPTestRequest& request) {
            std::lock_guard lock(mutex);
            if (request.target.find("exchange") != std::string::npos) {
                posts.push_back(request.body);
                const JSONValue action = JSONValue::parse(request.body)["action"];
                const std::string address(action["agentAddress"].string().value_or(""));
                const std::string name(action["agentName"].string().value_or(""));
                const std::string prefix = "VeltraneX valid_until ";
                // The name decides between approval and revocation. "VeltraneX valid_until 1700"
                // lists the agent with "validUntil":1700, the digits going in unquoted as a JSON
                // number; a bare "VeltraneX" lacks the prefix and clears the list.
                if (name.rfind(prefix, 0) == 0) {
                    listed = R"({"name":"VeltraneX","address":")" + address + R"(","validUntil":)" +
                             name.substr(prefix.size()) + "}";
                } else {
                    listed.reset();
                }
                auto reply = HTTPTestReply::json(R"({"status":"ok","response":{"type":"default"}})");
                // Runs after the post is recorded, so a woken test finds it, but with the mutex
                // still held: a wake callback that called received() would deadlock. The one set
                // below just posts an empty handler.
                if (wake) wake();
                return postHold ? HTTPTestReply::held(postHold, reply) : reply;
            }
            return HTTPTestReply::json(listed ? "[" + *listed + "]" : "[]");
        });
    }
    // Returns a copy made under the lock, so the caller can index it while the server goes on
    // taking requests.
    std::vector<std::string> received() {
        std::lock_guard lock(mutex);
        return posts;
    }
};

TEST(SessionInBrowser, EnablesTradingThroughTheWalletPageAndRevokesIt) {
    const char* chromium = std::getenv("VT_CHROMIUM");
    const std::string browserPath = chromium ? chromium : "/usr/bin/chromium";
    ASSERT_TRUE(std::filesystem::exists(browserPath)) << "chromium is not installed; run scripts/install-deps";
    ASSERT_TRUE(std::filesystem::exists(test::browserFolder() / "node_modules" / "puppeteer-core"))
        << "the browser driver is not installed; run scripts/install-deps (npm ci in tests/browser)";
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();

    // A fresh key for each run. The same bytes go to the browser's wallet and give the owner
    // address expected here, which ties the two processes together.
    std::array<std::uint8_t, 32> key{};
    ASSERT_TRUE(secureRandomBytes(key));
    const EphemeralSigningKey walletKey{std::span<const std::uint8_t>(key)};

    WalletServiceFixture f;
    f.projectID = std::string();
    FILE* driver = nullptr;
    // Closes the pipe when a failing ASSERT returns early. It refers to the pointer itself, so it
    // sees the value onOpen assigns later, and the null set at the end of the test keeps it from
    // closing the pipe twice.
    struct Closer {
        FILE*& driver;
        ~Closer() {
            if (driver) ::pclose(driver);
        }
    } closer{driver};
    // Installed before make() and connect(), since connecting is what opens the page and so starts
    // the driver.
    f.browser->onOpen = [&](const std::filesystem::path& launchFile) {
        ::setenv("VT_TEST_WALLET_KEY", hex(key).c_str(), 1);
        // The child inherits the environment at popen, so the key needs to be set only around that
        // call. The quotes keep paths with spaces in one argument.
        const std::string command =
            "node '" + (test::browserFolder() / "wallet_page_e2e.mjs").string() + "' '" + launchFile.string() + "'";
        // Mode "w" gives the test the driver's standard input and leaves the driver's output in
        // the test's own, where the failure messages below point.
        driver = ::popen(command.c_str(), "w");
        ::unsetenv("VT_TEST_WALLET_KEY");
    };
    f.make();
    // The end of connect() does not yet mean a connection: the page reports that later, hence the
    // separate wait on connection() below.
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->connect(std::nullopt, true, NetworkEnvironment::mainnet); }));
    ASSERT_NE(driver, nullptr) << "could not start node";
    ASSERT_TRUE(runLong(f, [&] { return f.service->connection().has_value(); }))
        << "the page did not connect: the browser could not start or the page failed (see the driver's output)";
    const std::string owner = walletKey.address();

    Venue venue;
    // The venue's handler may call this from outside the loop, which post allows. The empty
    // handler only makes the loop turn, so that runLong looks at its condition again.
    venue.wake = [&f] { boost::asio::post(f.loop.executor(), [] {}); };
    test::TemporaryFolder folder;
    const auto directory = folder.path / "VeltraneX" / "TradingSessions";
    auto store = std::make_shared<SecretServiceStore>();
    auto authenticator = std::make_shared<test::ScriptedAuthenticator>();
    auto preferences = std::make_shared<test::OpenSettingsStore>();
    TradingSessionService::Options options;
    options.main = f.loop.executor();
    options.clock = f.clock;
    options.frames = &f.frames;
    options.authenticator = authenticator;
    // Declared after f and venue and therefore destroyed before them; it works through the wallet
    // service of the one and talks to the server of the other.
    TradingSessionService session(test::loopbackVenueAPI(venue.server, f.clock),
                                  std::make_shared<WalletServiceSessionWallet>(*f.service),
                                  TradingSession::create(f.loop.executor()), nullptr,
                                  std::make_unique<KeychainTradingSessionPersistence>(store, authenticator, directory, f.clock),
                                  preferences, nullptr, std::move(options));
    TradingSetupFlow::Options flowOptions;
    flowOptions.main = f.loop.executor();
    flowOptions.frames = &f.frames;
    TradingSetupFlow flow(session, session.wallet(), std::move(flowOptions));

    // Enable trading.
    auto enabling = f.start([&]() -> Task<void> { co_await flow.enable(); });
    ASSERT_TRUE(runLong(f, [&] { return enabling.isFinished(); })) << "the page did not answer the approval";
    EXPECT_TRUE(flow.completed()) << flow.detail().value_or("");
    EXPECT_EQ(flow.apiStep(), TradingSetupFlow::Step::approved);
    ASSERT_TRUE(session.active()) << session.detail().value_or("");
    EXPECT_EQ(session.detail(), "Trading enabled. Authorization is saved securely on this computer.");
    const SessionApproval approval = *session.authority();
    auto posts = venue.received();
    // Exactly one, so an approval sent twice would fail here.
    ASSERT_EQ(posts.size(), 1u);
    const JSONValue body = JSONValue::parse(posts[0]);
    EXPECT_EQ(body["action"]["agentName"].string(),
              std::optional<std::string_view>("VeltraneX valid_until " + std::to_string(approval.validUntil)));
    const JSONValue& signature = body["signature"];
    const WalletSignature posted{std::string(signature["r"].string().value_or("")),
                                 std::string(signature["s"].string().value_or("")),
                                 static_cast<std::uint64_t>(signature["v"].int64().value_or(0))};
    // Recovery ties the post to the session: the signature comes from the injected key, and it
    // covers the very approval the service holds. If a signed field differed, the digest would
    // too, and another address would come out.
    EXPECT_EQ(EthereumSigning::recover(posted, approval.digest()), owner);
    // One keyring item and one file, readable by this user only.
    ASSERT_EQ(session.savedAuthorizations().size(), 1u);
    EXPECT_TRUE(session.savedAuthorizations()[0].verified);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    struct stat info {};
    ASSERT_EQ(::stat(files[0].c_str(), &info), 0);
    // The mask drops the file type bits: a regular file's mode of 0100600 becomes 0600, read and
    // write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A second persistence object over the same store and folder has to find the record, which
    // shows that it was really saved and not just kept in the session's memory.
    EXPECT_EQ(KeychainTradingSessionPersistence(store, authenticator, directory, f.clock)
                  .records(NetworkEnvironment::mainnet)
                  .size(),
              1u);

    // Revoke: the marker is written before the zero-agent post and removed after it.
    f.run([&]() -> Task<void> { co_await session.prepareRevocation(); });
    // Preparing only builds the preview; the revocation is posted by authorize() below.
    ASSERT_TRUE(session.preview() && session.preview()->revoking);
    const auto hold = std::make_shared<HTTPTestHold>();
    {
        // The hold has to be in place before authorize() starts, or the reply could slip out
        // before the marker is looked at.
        std::lock_guard lock(venue.mutex);
        venue.postHold = hold;
    }
    // Started, not run to its end: it cannot finish while the venue holds the reply.
    auto revoking = f.start([&]() -> Task<void> { co_await session.authorize(false); });
    const std::string marker = "trading.revocationPending.mainnet." + owner;
    // Each try waits just 1 ms, because the loop must keep turning between tries to serve the
    // wallet page that signs the revocation.
    ASSERT_TRUE(runLong(f, [&] { return hold->waitUntilHeld(std::size_t{1}, std::chrono::milliseconds(1)); }))
        << "the page did not answer the revocation";
    // At this point the venue has the post but the service has no answer. The marker must already
    // exist, so that a revocation cut off here can still be checked later.
    EXPECT_TRUE(preferences->string(marker).has_value());
    hold->release();
    ASSERT_TRUE(runLong(f, [&] { return revoking.isFinished(); }));
    EXPECT_FALSE(preferences->string(marker).has_value());
    EXPECT_EQ(session.detail(), "Session revocation acknowledged.");
    posts = venue.received();
    ASSERT_EQ(posts.size(), 2u);
    const JSONValue revocation = JSONValue::parse(posts[1]);
    // The revocation is an ordinary approve-agent post that names the zero address and carries no
    // expiry in its name.
    EXPECT_EQ(revocation["action"]["agentAddress"].string(),
              std::optional<std::string_view>("0x0000000000000000000000000000000000000000"));
    EXPECT_EQ(revocation["action"]["agentName"].string(), std::optional<std::string_view>("VeltraneX"));
    EXPECT_TRUE(session.savedAuthorizations().empty());
    EXPECT_TRUE(std::filesystem::is_empty(directory));
    EXPECT_FALSE(session.active());

    // pclose waits for the driver to exit, so this comes while the wallet service is still there
    // to answer it. The exit code has a meaning only if the process ended normally, hence
    // WIFEXITED first.
    if (driver) {
        const int status = ::pclose(driver);
        driver = nullptr;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the browser driver failed";
    }
    // stop() only begins the shutdown; its task is awaited so that nothing is still running when
    // the fixture goes away.
    f.service->stop(true);
    ASSERT_TRUE(f.run([&]() -> Task<void> { co_await f.service->stopTask().completion(); }));
}

} // namespace
} // namespace veltrane

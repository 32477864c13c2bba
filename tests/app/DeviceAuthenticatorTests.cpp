// Device-owner authentication through polkit, against a stand-in authority on a private bus: the
// three outcomes, the cancellation of a held check, and the end-to-end road of a saved trading session
// unlocked in a new launch.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "FakePolkitAuthority.h"
#include "PrivateBus.h"
#include "TradingSessionFixture.h"
#include "platform/MainExecutor.h"
#include "signing/EthereumSigning.h"
#include "signing/ExchangeAction.h"
#include "support/Base64.h"
#include "support/Bytes.h"

namespace veltrane {
namespace {

using test::FakePolkitAuthority;
using test::PrivateBus;

// Runs the Qt event loop until the task has ended: the bus's replies arrive as events. A watchdog
// timer bounds the wait so that a broken test fails instead of hanging.
bool runUntilFinished(const TaskHandle& handle) {
    bool expired = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] { expired = true; });
    watchdog.start(20'000);
    while (!handle.isFinished() && !expired) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return handle.isFinished();
}

template <class T>
T onMain(Task<T> task) {
    std::optional<T> result;
    std::exception_ptr error;
    auto handle = TaskHandle::spawn(boost::asio::any_io_executor(MainExecutor::main()), [&]() -> Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
    });
    EXPECT_TRUE(runUntilFinished(handle));
    if (error) std::rethrow_exception(error);
    return std::move(*result);
}

std::string evaluation(DeviceAuthenticationContext& context) {
    try {
        return onMain(context.evaluate("Unlock trading authorization for VeltraneX")) ? "authorized" : "refused";
    } catch (const DeviceAuthenticationError& error) {
        return std::string("error: ") + error.what();
    }
}

struct PolkitFixture {
    PrivateBus bus;
    QDBusConnection authorityBus = bus.connect();
    std::unique_ptr<FakePolkitAuthority> authority = std::make_unique<FakePolkitAuthority>(authorityBus);
    std::shared_ptr<PolkitDeviceAuthenticator> authenticator =
        std::make_shared<PolkitDeviceAuthenticator>(bus.connect());
    bool ready() const { return bus.failure().empty() && authority->registered(); }
};

TEST(PolkitDeviceAuthenticator, TheAuthoritysAnswers) {
    PolkitFixture f;
    ASSERT_TRUE(f.ready()) << f.bus.failure();
    using Answer = FakePolkitAuthority::Answer;
    const struct {
        Answer answer;
        std::string outcome;
    } cases[] = {
        {Answer::authorize, "authorized"},
        {Answer::dismiss, "refused"},
        {Answer::noAgent, "error: No authentication agent is available to ask for your password."},
        {Answer::fail, "error: Action is not registered"},
    };
    for (const auto& c : cases) {
        f.authority->answer = c.answer;
        EXPECT_EQ(evaluation(*f.authenticator->makeContext()), c.outcome);
    }
    ASSERT_EQ(f.authority->actions.size(), 4u);
    EXPECT_EQ(f.authority->actions.front(), QString::fromLatin1(PolkitDeviceAuthenticator::kActionID));
    EXPECT_EQ(f.authority->subjectKinds.front(), QStringLiteral("system-bus-name"));
}

TEST(PolkitDeviceAuthenticator, InvalidatingEndsAHeldCheckWithTheAuthoritysError) {
    PolkitFixture f;
    ASSERT_TRUE(f.ready()) << f.bus.failure();
    f.authority->answer = FakePolkitAuthority::Answer::hold;
    const auto context = f.authenticator->makeContext();
    const auto other = f.authenticator->makeContext();
    std::string outcome;
    auto handle = TaskHandle::spawn(boost::asio::any_io_executor(MainExecutor::main()), [&]() -> Task<void> {
        try {
            outcome = co_await context->evaluate("Unlock trading authorization for VeltraneX") ? "authorized" : "refused";
        } catch (const DeviceAuthenticationError& error) {
            outcome = std::string("error: ") + error.what();
        }
    });
    // Once the check is held at the authority, take the prompt down.
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (f.authority->held) {
            other->invalidate(); // another context's end touches nothing
            context->invalidate();
            poke.stop();
        }
    });
    poke.start(0);
    ASSERT_TRUE(runUntilFinished(handle));
    EXPECT_EQ(outcome, "error: The authentication was cancelled");
    ASSERT_EQ(f.authority->cancellations.size(), 1u);
    // A context that was ended never asks.
    const auto ended = f.authenticator->makeContext();
    ended->invalidate();
    EXPECT_EQ(evaluation(*ended), "error: The authentication request was canceled.");
    EXPECT_EQ(f.authority->actions.size(), 1u);
}

// The whole road: a session saved in one launch is resumed by a new service after the authority
// approves, signs a place action whose signature recovers to the agent, and is saved again as verified;
// the key never appears in a file, a setting or the captured output.
TEST(TradingSessionEndToEnd, ASavedSessionResumesInANewLaunchAndSigns) {
    PolkitFixture polkit;
    ASSERT_TRUE(polkit.ready()) << polkit.bus.failure();
    test::TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();

    // The earlier launch: a session sealed and saved.
    const auto key = test::randomKey();
    const auto recovery = f.seal(test::kOwner, test::kChain, 86'400'000, key);
    f.makePersistence()->save(recovery, key);

    // The new launch, on the Qt main thread, with polkit asking the owner.
    polkit.authority->answer = FakePolkitAuthority::Answer::authorize;
    auto persistence =
        std::make_unique<KeychainTradingSessionPersistence>(f.store, polkit.authenticator, f.directory(), f.clock);
    f.wallet.connect(test::kOwner, test::kChain);
    f.list(test::kOwner, {recovery.approval});
    TradingSessionService::Options options;
    options.main = MainExecutor::main();
    options.clock = f.clock;
    options.frames = &f.frames;
    TradingSessionService service(f.api, f.walletHolder, TradingSession::create(NetworkRuntime::shared().executor()), nullptr,
                                  std::move(persistence), f.preferences, nullptr, std::move(options));
    EXPECT_TRUE(service.canResume());
    EXPECT_TRUE(onMain(service.resume(false)));
    EXPECT_EQ(polkit.authority->actions.size(), 1u);
    EXPECT_TRUE(service.active());
    EXPECT_EQ(service.detail(), "Trading enabled. Authorization is saved securely on this computer.");

    const WireValue action = ExchangeAction::orderAction({ExchangeAction::orderWire(
        0, true, "50000", "0.01", false, OrderKind::limit, std::nullopt, std::nullopt, TriggerExecution::market,
        TimeInForce::gtc)});
    const std::size_t lookups = f.lookups(test::kOwner);
    const std::string body = onMain(service.signedRequest(action, test::kOwner));
    EXPECT_EQ(f.lookups(test::kOwner), lookups + 1); // every signature follows a fresh lookup
    const JSONValue parsed = JSONValue::parse(body);
    const WalletSignature signature{std::string(*parsed["signature"]["r"].string()),
                                    std::string(*parsed["signature"]["s"].string()),
                                    static_cast<std::uint64_t>(*parsed["signature"]["v"].int64())};
    const auto digest = EthereumSigning::actionDigest(action, static_cast<std::uint64_t>(*parsed["nonce"].int64()),
                                                      NetworkEnvironment::mainnet, std::nullopt,
                                                      static_cast<std::uint64_t>(*parsed["expiresAfter"].int64()));
    EXPECT_EQ(EthereumSigning::recover(signature, digest), recovery.approval.agentAddress);
    ASSERT_EQ(service.savedAuthorizations().size(), 1u);
    EXPECT_TRUE(service.savedAuthorizations().front().verified);

    const std::string output = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    // The key, raw, in hex or in Base64, is nowhere: not in the data folder, the settings or the output.
    std::string everything = output;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(f.folder.path)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        everything.append(std::istreambuf_iterator<char>(in), {});
    }
    for (const auto& [name, value] : f.preferences->values) everything += name + value;
    const std::string raw(key.begin(), key.end());
    for (const std::string& form : {raw, hex(key), base64(key)}) {
        EXPECT_EQ(everything.find(form), std::string::npos);
    }
}

} // namespace
} // namespace veltrane

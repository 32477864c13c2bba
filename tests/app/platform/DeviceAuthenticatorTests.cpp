// Device-owner authentication through polkit, against a stand-in authority on a private bus and against
// Debian's polkitd on a private system bus: the three outcomes, every way authentication cannot be asked
// ending the step at once with what is missing, the time limit, the cancellation of a held check, and
// the end-to-end road of a saved trading session unlocked in a new launch.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QEventLoop>
#include <QTimer>

#include "tests/app/FakePolkitAuthority.h"
#include "tests/app/EventLoopWait.h"
#include "tests/app/PrivateBus.h"
#include "tests/app/TradingSessionFixture.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/PrivatePolkit.h"
#include "VeltraneCore/text/l10n/DeviceAuthentication.h"
#include "VeltraneCore/text/l10n/TradingSessionService.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/ExchangeAction.h"
#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/support/Bytes.h"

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
        {Answer::noAgent, "error: " + L10n::DeviceAuthentication::noAuthenticationAgent()},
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

// The outcome of one evaluation when only what is already due runs: no bus reply, no timer. A request
// still waiting after that is cancelled and reported as such.
std::string outcomeAtOnce(DeviceAuthenticationContext& context) {
    std::string outcome = "still waiting";
    auto handle = TaskHandle::spawn(boost::asio::any_io_executor(MainExecutor::main()), [&]() -> Task<void> {
        try {
            outcome = co_await context.evaluate("Unlock trading authorization for VeltraneX") ? "authorized" : "refused";
        } catch (const DeviceAuthenticationError& error) {
            outcome = std::string("error: ") + error.what();
        }
    });
    for (int turn = 0; turn < 50 && !handle.isFinished(); ++turn) QCoreApplication::processEvents();
    if (!handle.isFinished()) {
        handle.cancel();
        runUntilFinished(handle);
        return "still waiting";
    }
    return outcome;
}

std::string noSystemBus() { return "error: " + L10n::DeviceAuthentication::noSystemBus(); }

// Without a system bus (a container, a minimal session) the step ends at once with what is missing, in
// the application's own way of reaching the bus as well as on connections that never reached one.
TEST(PolkitDeviceAuthenticator, WithoutASystemBusTheStepEndsAtOnce) {
    if (test::isChildRun()) {
        // A process of its own, whose system bus address leads nowhere.
        PolkitDeviceAuthenticator authenticator(QDBusConnection::systemBus());
        EXPECT_EQ(outcomeAtOnce(*authenticator.makeContext()), noSystemBus());
        return;
    }
    QTemporaryDir folder;
    const QString missing = QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus"));
    const QDBusConnection connections[] = {
        QDBusConnection::connectToBus(missing, QStringLiteral("vt-no-system-bus")),
        QDBusConnection(QStringLiteral("vt-never-connected")),
    };
    for (const QDBusConnection& connection : connections) {
        PolkitDeviceAuthenticator authenticator(connection);
        EXPECT_EQ(outcomeAtOnce(*authenticator.makeContext()), noSystemBus());
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("vt-no-system-bus"));
    const auto child = test::runCurrentTestInChild({"DBUS_SYSTEM_BUS_ADDRESS=" + missing.toStdString()});
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

// A system bus without polkit on it: the step ends with that, not with the bus's own wording.
TEST(PolkitDeviceAuthenticator, ABusWithoutPolkitEndsTheStepWithWhatIsMissing) {
    PrivateBus bus;
    ASSERT_TRUE(bus.failure().empty()) << bus.failure();
    PolkitDeviceAuthenticator authenticator(bus.connect());
    EXPECT_EQ(evaluation(*authenticator.makeContext()), "error: " + L10n::DeviceAuthentication::polkitIsNotRunning());
}

// Debian's polkitd, answering for the application's action as its rule says, or not knowing it.
struct RealPolkitCase {
    test::PrivatePolkit::Answer answer;
    bool actionInstalled;
    bool ordinaryCaller;
    // The error's text; none: authorised.
    const std::string& (*error)();
};

class PolkitDeviceAuthenticatorAgainstPolkitd : public testing::TestWithParam<RealPolkitCase> {};

TEST_P(PolkitDeviceAuthenticatorAgainstPolkitd, AnswersOrSaysWhatIsMissing) {
    const RealPolkitCase& c = GetParam();
    test::PrivatePolkit polkit({.answer = c.answer, .actionInstalled = c.actionInstalled, .ordinaryCaller = c.ordinaryCaller});
    ASSERT_TRUE(polkit.ready()) << polkit.failure();
    if (polkit.ranInChild()) return;
    const QString name = QStringLiteral("vt-polkitd-test");
    {
        PolkitDeviceAuthenticator authenticator(
            QDBusConnection::connectToBus(QString::fromStdString(polkit.busAddress()), name));
        EXPECT_EQ(evaluation(*authenticator.makeContext()), c.error ? "error: " + c.error() : "authorized")
            << polkit.daemonLog();
    }
    QDBusConnection::disconnectFromBus(name);
}

using PolkitAnswer = test::PrivatePolkit::Answer;
INSTANTIATE_TEST_SUITE_P(
    Cases, PolkitDeviceAuthenticatorAgainstPolkitd,
    testing::Values(RealPolkitCase{PolkitAnswer::grant, true, true, nullptr},
                    RealPolkitCase{PolkitAnswer::refuse, true, true, &L10n::DeviceAuthentication::authenticationRefused},
                    RealPolkitCase{PolkitAnswer::askOwner, true, true, &L10n::DeviceAuthentication::noAuthenticationAgent},
                    // polkitd does not know the action, whoever asks: the test process asks as it is.
                    RealPolkitCase{PolkitAnswer::grant, false, false, &L10n::DeviceAuthentication::actionIsNotRegistered}));

// polkit that takes the request and never answers: the step ends at the limit, on the injected clock,
// with its text, and the check standing at polkit is cancelled so no prompt stays up.
TEST(PolkitDeviceAuthenticator, NoAnswerWithinTheLimitEndsTheStepAndWithdrawsThePrompt) {
    PrivateBus bus;
    ASSERT_TRUE(bus.failure().empty()) << bus.failure();
    QDBusConnection authorityBus = bus.connect();
    FakePolkitAuthority authority(authorityBus);
    ASSERT_TRUE(authority.registered());
    authority.answer = FakePolkitAuthority::Answer::hold;
    const auto clock = std::make_shared<ManualClock>();
    PolkitDeviceAuthenticator authenticator(bus.connect(), QString::fromLatin1(PolkitDeviceAuthenticator::kActionID),
                                            clock);
    const auto context = authenticator.makeContext();
    std::string outcome;
    auto handle = TaskHandle::spawn(boost::asio::any_io_executor(MainExecutor::main()), [&]() -> Task<void> {
        try {
            outcome = co_await context->evaluate("Unlock trading authorization for VeltraneX") ? "authorized" : "refused";
        } catch (const DeviceAuthenticationError& error) {
            outcome = std::string("error: ") + error.what();
        }
    });
    ASSERT_TRUE(test::runUntil([&] { return authority.held.has_value() && clock->pendingSleepers() == 1; }));
    const auto drain = [] { QCoreApplication::processEvents(); };
    clock->advance(PolkitDeviceAuthenticator::kAnswerLimit - std::chrono::seconds(1), drain);
    EXPECT_FALSE(handle.isFinished());
    clock->advance(std::chrono::seconds(1), drain);
    ASSERT_TRUE(runUntilFinished(handle));
    EXPECT_EQ(outcome, "error: " + L10n::DeviceAuthentication::noAnswerInTime());
    ASSERT_TRUE(test::runUntil([&] { return authority.cancellations.size() == 1; }));
    EXPECT_FALSE(authority.held.has_value());
    EXPECT_EQ(clock->pendingSleepers(), 0u);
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

// The steps that ask for authentication end at once with what is missing, leaving nothing busy and
// nothing removed: "Enable trading" (prepare) without a system bus, and the unlock of a saved session
// when polkitd does not know the application's action.
TEST(TradingSessionDeviceAuthentication, EnableTradingWithoutASystemBusEndsAtOnceWithWhatIsMissing) {
    test::TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    f.wallet.connect(test::kOwner, test::kChain);
    TradingSessionService::Options options;
    options.main = MainExecutor::main();
    options.clock = f.clock;
    options.frames = &f.frames;
    options.authenticator =
        std::make_shared<PolkitDeviceAuthenticator>(QDBusConnection(QStringLiteral("vt-never-connected")));
    TradingSessionService service(f.api, f.walletHolder, TradingSession::create(NetworkRuntime::shared().executor()),
                                  nullptr, f.makePersistence(), f.preferences, nullptr, std::move(options));
    auto handle = TaskHandle::spawn(boost::asio::any_io_executor(MainExecutor::main()),
                                    [&]() -> Task<void> { co_await service.prepare(); });
    for (int turn = 0; turn < 50 && !handle.isFinished(); ++turn) QCoreApplication::processEvents();
    const bool ended = handle.isFinished();
    if (!ended) {
        handle.cancel();
        runUntilFinished(handle);
    }
    EXPECT_TRUE(ended) << "\"Enable trading\" is still busy";
    EXPECT_FALSE(service.busy());
    EXPECT_EQ(service.detail(), std::optional<std::string>(L10n::DeviceAuthentication::noSystemBus()));
    EXPECT_FALSE(service.preview().has_value());
}

TEST(TradingSessionDeviceAuthentication, UnlockWithTheActionNotRegisteredKeepsTradingLockedWithWhatIsMissing) {
    // The action is unknown to polkitd whoever asks, so the test process asks as it is.
    test::PrivatePolkit polkit({.actionInstalled = false, .ordinaryCaller = false});
    ASSERT_TRUE(polkit.ready()) << polkit.failure();
    test::TradingSessionFixture f;
    ASSERT_TRUE(f.keyringReady);
    const auto recovery = f.saveRecord(test::kOwner, test::kChain, test::kDay);
    const QString name = QStringLiteral("vt-polkitd-unlock");
    {
        auto authenticator = std::make_shared<PolkitDeviceAuthenticator>(
            QDBusConnection::connectToBus(QString::fromStdString(polkit.busAddress()), name));
        auto persistence =
            std::make_unique<KeychainTradingSessionPersistence>(f.store, authenticator, f.directory(), f.clock);
        f.wallet.connect(test::kOwner, test::kChain);
        f.list(test::kOwner, {recovery.approval});
        TradingSessionService::Options options;
        options.main = MainExecutor::main();
        options.clock = f.clock;
        options.frames = &f.frames;
        TradingSessionService service(f.api, f.walletHolder,
                                      TradingSession::create(NetworkRuntime::shared().executor()), nullptr,
                                      std::move(persistence), f.preferences, nullptr, std::move(options));
        ASSERT_TRUE(service.canResume());
        EXPECT_FALSE(onMain(service.resume(false)));
        EXPECT_FALSE(service.active());
        EXPECT_FALSE(service.busy());
        EXPECT_EQ(service.detail(), std::optional<std::string>(L10n::TradingSessionService::tradingRemainsLocked(
                                        L10n::DeviceAuthentication::actionIsNotRegistered())))
            << polkit.daemonLog();
        EXPECT_EQ(service.savedAuthorizations().size(), 1u);
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
} // namespace veltrane

// The desktop bus gateway against real buses: a dbus-daemon that answers, and a bus socket that
// accepts and never answers (a frozen daemon). The frozen one leaves the gateway unavailable within
// its limit while the main thread goes on turning; the real program started on it opens its window,
// answers a second launch and ends on SIGTERM.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include <QDBusConnection>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include "VeltraneApp/platform/DesktopBus.h"
#include "VeltraneApp/platform/SingleInstance.h"
#include "VeltraneCore/support/Clock.h"
#include "tests/app/MainThreadStallWatch.h"
#include "tests/app/PrivateBus.h"
#include "tests/app/SilentBusSocket.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestPatience.h"

namespace veltrane {
namespace {

using test::SilentBusSocket;

constexpr int kPatienceMilliseconds = static_cast<int>(test::kPatience.count());

// Serves the event loop until the bus library has let go of every opening (after a silent socket was
// closed), so that no later test shares the library's one thread with a stuck one.
void waitUntilNothingIsStuck() {
    QElapsedTimer patience;
    patience.start();
    while (DesktopBus::stuck() && patience.elapsed() < kPatienceMilliseconds) QTest::qWait(10);
}

TEST(DesktopBus, ABusThatNeverAnswersIsUnavailableWithinItsLimitAndTheMainThreadGoesOn) {
    SilentBusSocket silent;
    ASSERT_TRUE(silent.listening());
    {
        const test::MainThreadStallWatch watch;
        DesktopBus bus(DesktopBus::Kind::session, silent.address(), std::chrono::milliseconds(300));
        EXPECT_EQ(bus.state(), DesktopBus::State::connecting);
        EXPECT_EQ(bus.connection(), std::nullopt);
        bool called = false;
        QObject context;
        bus.whenAvailable(&context, [&](const QDBusConnection&) { called = true; });
        QSignalSpy changes(&bus, &DesktopBus::stateChanged);
        ASSERT_TRUE(changes.wait(kPatienceMilliseconds));
        EXPECT_EQ(bus.state(), DesktopBus::State::unavailable);
        EXPECT_FALSE(called);
        // The opening is still inside the bus library; nobody waits for it.
        EXPECT_TRUE(DesktopBus::stuck());
        EXPECT_EQ(watch.longest(), 0) << "the main thread stalled for " << watch.longest() << " ms";
        silent.close();
        waitUntilNothingIsStuck();
        EXPECT_EQ(bus.state(), DesktopBus::State::unavailable);
        EXPECT_FALSE(called);
    }
    EXPECT_FALSE(DesktopBus::stuck());
}

// The limit is counted on the gateway's clock: a bus that has not answered is connecting up to the
// last moment of its limit and unavailable at it.
TEST(DesktopBus, ABusThatNeverAnswersIsConnectingUntilItsLimitHasPassedOnItsClock) {
    SilentBusSocket silent;
    ASSERT_TRUE(silent.listening());
    {
        const auto clock = std::make_shared<ManualClock>();
        DesktopBus bus(DesktopBus::Kind::session, silent.address(), DesktopBus::kConnectLimit, nullptr, clock);
        // The limit's sleep begins as the loop turns: the loop waits for the events that bring it (a
        // timer wakes it once the patience is spent).
        QElapsedTimer patience;
        patience.start();
        QEventLoop turns;
        QTimer::singleShot(kPatienceMilliseconds, &turns, [] {});
        while (clock->pendingSleepers() == 0 && patience.elapsed() < kPatienceMilliseconds) {
            turns.processEvents(QEventLoop::WaitForMoreEvents);
        }
        ASSERT_EQ(clock->pendingSleepers(), 1u);
        const auto drain = [] { QCoreApplication::processEvents(); };
        clock->advance(DesktopBus::kConnectLimit - std::chrono::milliseconds(1), drain);
        QCoreApplication::processEvents();
        EXPECT_EQ(bus.state(), DesktopBus::State::connecting);
        QSignalSpy changes(&bus, &DesktopBus::stateChanged);
        clock->advance(std::chrono::milliseconds(1), drain);
        QCoreApplication::processEvents();
        EXPECT_EQ(bus.state(), DesktopBus::State::unavailable);
        EXPECT_EQ(changes.count(), 1);
        EXPECT_TRUE(DesktopBus::stuck());
        silent.close();
        waitUntilNothingIsStuck();
        EXPECT_EQ(bus.state(), DesktopBus::State::unavailable);
    }
    EXPECT_FALSE(DesktopBus::stuck());
}

TEST(DesktopBus, ABusThatAnswersIsAvailableAndEveryWaiterGetsTheOneConnection) {
    auto& secrets = test::PrivateSecretService::shared();
    ASSERT_TRUE(secrets.reset()) << secrets.failure();
    DesktopBus bus(DesktopBus::Kind::session, QString::fromStdString(secrets.busAddress()));
    QObject context;
    QStringList names;
    bus.whenAvailable(&context, [&](const QDBusConnection& connection) { names << connection.baseService(); });
    {
        // A waiter that is gone by then is not called.
        QObject gone;
        bus.whenAvailable(&gone, [&](const QDBusConnection&) { names << QStringLiteral("gone"); });
    }
    QSignalSpy changes(&bus, &DesktopBus::stateChanged);
    if (bus.state() == DesktopBus::State::connecting) { ASSERT_TRUE(changes.wait(kPatienceMilliseconds)); }
    ASSERT_EQ(bus.state(), DesktopBus::State::available);
    const auto connection = bus.connection();
    ASSERT_TRUE(connection && connection->isConnected());
    // A waiter after the answer is called at once, with the same connection.
    bus.whenAvailable(&context, [&](const QDBusConnection& again) { names << again.baseService(); });
    ASSERT_EQ(names.size(), 2) << names.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(names[0], connection->baseService());
    EXPECT_EQ(names[1], connection->baseService());
    EXPECT_TRUE(connection->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")));
}

// Once the bus has answered, the opening's limit has nothing left to bound: its sleep ends at once rather
// than running out its three seconds, which a program quit in its first seconds waited for (and then said
// a background task had not ended).
TEST(DesktopBus, ABusThatAnswersEndsItsLimitAtOnce) {
    auto& secrets = test::PrivateSecretService::shared();
    ASSERT_TRUE(secrets.reset()) << secrets.failure();
    const auto clock = std::make_shared<ManualClock>();
    DesktopBus bus(DesktopBus::Kind::session, QString::fromStdString(secrets.busAddress()), DesktopBus::kConnectLimit,
                   nullptr, clock);
    QSignalSpy changes(&bus, &DesktopBus::stateChanged);
    if (bus.state() == DesktopBus::State::connecting) { ASSERT_TRUE(changes.wait(kPatienceMilliseconds)); }
    ASSERT_EQ(bus.state(), DesktopBus::State::available);
    // A cancelled sleeper leaves as its task resumes, in a later turn of the loop.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clock->pendingSleepers() == 0; }, kPatienceMilliseconds))
        << "the limit still sleeps on a bus that has answered";
    EXPECT_EQ(bus.state(), DesktopBus::State::available);
}

// A followed signal is heard from the current owner of its sender's name only: not from another
// connection that sends the same signal, nor from the name's former owner once it has changed hands.
TEST(DesktopBus, AFollowedSignalIsHeardFromItsSendersCurrentOwnerOnly) {
    test::PrivateBus privateBus;
    ASSERT_TRUE(privateBus.failure().empty()) << privateBus.failure();
    DesktopBus bus(DesktopBus::Kind::session, privateBus.address());
    const QString service = QStringLiteral("org.example.Followed");
    const QString path = QStringLiteral("/org/example/Followed");
    const QString interface = QStringLiteral("org.example.Followed");
    QDBusConnection owner = privateBus.connect();
    QDBusConnection impostor = privateBus.connect();
    QDBusConnection successor = privateBus.connect();
    ASSERT_TRUE(owner.isConnected() && impostor.isConnected() && successor.isConnected());
    ASSERT_TRUE(owner.registerService(service));

    QObject context;
    QStringList heard;
    bool followed = false;
    bus.follow(&context,
               {DesktopBus::Signal{service, path, interface, QStringLiteral("Changed"), QStringLiteral("s"),
                                   [&](const QDBusMessage& message) { heard << message.arguments().value(0).toString(); }}},
               [&](const QDBusConnection&) { followed = true; });
    const auto serveUntil = [](const std::function<bool()>& done) {
        QElapsedTimer patience;
        patience.start();
        while (!done() && patience.elapsed() < kPatienceMilliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return done();
    };
    ASSERT_TRUE(serveUntil([&] { return followed; }));

    // Each send is followed by a question to the bus on the same connection: the bus has routed the
    // signal by the time it answers, so what is heard next comes after it.
    const auto send = [&](QDBusConnection& from, const QString& text) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("Changed"));
        signal << text;
        ASSERT_TRUE(from.send(signal));
        (void)from.interface()->isServiceRegistered(service);
    };
    send(impostor, QStringLiteral("impostor"));
    send(owner, QStringLiteral("owner"));
    ASSERT_TRUE(serveUntil([&] { return heard.contains(QStringLiteral("owner")); })) << heard.join(u' ').toStdString();

    // The name changes hands.
    ASSERT_TRUE(owner.unregisterService(service));
    ASSERT_TRUE(successor.registerService(service));
    send(successor, QStringLiteral("successor's first"));
    ASSERT_TRUE(serveUntil([&] { return heard.contains(QStringLiteral("successor's first")); }))
        << heard.join(u' ').toStdString();
    send(owner, QStringLiteral("former owner"));
    send(successor, QStringLiteral("successor's second"));
    ASSERT_TRUE(serveUntil([&] { return heard.contains(QStringLiteral("successor's second")); }))
        << heard.join(u' ').toStdString();
    EXPECT_EQ(heard.join(QStringLiteral(" | ")).toStdString(), "owner | successor's first | successor's second");
}

// Qt's bus thread hears of the end of every object that receives a bus signal, and the thread deleting
// one waits until it has. A follower that goes leaves that wait to a thread that may wait: here the bus
// thread is held while the follower goes, and the main thread goes on and lets it go.
TEST(DesktopBus, AFollowerThatGoesLeavesTheWaitForQtsBusThreadOffTheMainThread) {
    test::PrivateBus privateBus;
    ASSERT_TRUE(privateBus.failure().empty()) << privateBus.failure();
    DesktopBus bus(DesktopBus::Kind::session, privateBus.address());
    auto follower = std::make_unique<QObject>();
    bool followed = false;
    const QString name = QStringLiteral("org.example.Followed");
    bus.follow(follower.get(),
               {DesktopBus::Signal{name, QStringLiteral("/org/example/Followed"), name, QStringLiteral("Changed"),
                                   QStringLiteral("s"), [](const QDBusMessage&) {}},
                DesktopBus::Signal{QString(), QStringLiteral("/org/example/Other"), name, QStringLiteral("Changed"),
                                   QString(), [](const QDBusMessage&) {}}},
               [&](const QDBusConnection&) { followed = true; });
    QElapsedTimer patience;
    patience.start();
    while (!followed && patience.elapsed() < kPatienceMilliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_TRUE(followed);
    const auto connection = bus.connection();
    ASSERT_TRUE(connection);
    // The bus's own interface object lives on Qt's bus thread.
    QObject* onBusThread = connection->interface();
    ASSERT_NE(onBusThread->thread(), QThread::currentThread());

    struct Gate {
        std::mutex lock;
        std::condition_variable changed;
        bool holding = false;
        bool letGo = false;
        bool letGoInTime = false;
        bool done = false;
    };
    const auto gate = std::make_shared<Gate>();
    QMetaObject::invokeMethod(
        onBusThread,
        [gate] {
            std::unique_lock held(gate->lock);
            gate->holding = true;
            gate->changed.notify_all();
            gate->letGoInTime = gate->changed.wait_for(held, test::kPatience, [&] { return gate->letGo; });
            gate->done = true;
            gate->changed.notify_all();
        },
        Qt::QueuedConnection);
    {
        std::unique_lock held(gate->lock);
        ASSERT_TRUE(gate->changed.wait_for(held, test::kPatience, [&] { return gate->holding; }));
    }
    follower.reset();
    {
        std::unique_lock held(gate->lock);
        gate->letGo = true;
        gate->changed.notify_all();
        ASSERT_TRUE(gate->changed.wait_for(held, test::kPatience, [&] { return gate->done; }));
        // Let go by the main thread, not by the end of its patience.
        EXPECT_TRUE(gate->letGoInTime);
    }
    waitUntilNothingIsStuck();
    EXPECT_FALSE(DesktopBus::stuck());
}

// The bus library notes the buses' addresses at its first use in the process; a gateway made later
// opens the bus the environment names at that moment, as the start's hello did.
TEST(DesktopBus, AGatewayOpensTheBusTheEnvironmentNamesWhenItIsMade) {
    // The library's first use of both buses is on the process's session bus (it lives as long as the
    // process does, as what the library noted must).
    auto& secrets = test::PrivateSecretService::shared();
    ASSERT_TRUE(secrets.reset()) << secrets.failure();
    {
        const test::ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", secrets.busAddress().c_str());
        const test::ScopedVariable system("DBUS_SYSTEM_BUS_ADDRESS", secrets.busAddress().c_str());
        for (const auto type : {QDBusConnection::SessionBus, QDBusConnection::SystemBus}) {
            const QString name = QStringLiteral("vt-first-use-%1").arg(static_cast<int>(type));
            EXPECT_TRUE(QDBusConnection::connectToBus(type, name).isConnected());
            QDBusConnection::disconnectFromBus(name);
        }
    }
    // Then the environment names another bus.
    test::PrivateBus now;
    ASSERT_TRUE(now.failure().empty()) << now.failure();
    const std::string address = now.address().toStdString();
    const test::ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", address.c_str());
    const test::ScopedVariable system("DBUS_SYSTEM_BUS_ADDRESS", address.c_str());
    QDBusConnection witness = now.connect();
    ASSERT_TRUE(witness.isConnected());
    for (const auto kind : {DesktopBus::Kind::session, DesktopBus::Kind::system}) {
        DesktopBus bus(kind, QString());
        QSignalSpy changes(&bus, &DesktopBus::stateChanged);
        if (bus.state() == DesktopBus::State::connecting) { ASSERT_TRUE(changes.wait(kPatienceMilliseconds)); }
        ASSERT_EQ(bus.state(), DesktopBus::State::available);
        // The gateway's connection is one of the bus the environment names now.
        EXPECT_TRUE(witness.interface()->isServiceRegistered(bus.connection()->baseService()));
    }
}

TEST(DesktopBus, TheStartSetsAsideABusThatDoesNotAnswerItsFirstHelloInTime) {
    SilentBusSocket silent;
    ASSERT_TRUE(silent.listening());
    auto& secrets = test::PrivateSecretService::shared();
    ASSERT_TRUE(secrets.reset()) << secrets.failure();
    const std::string frozen = silent.address().toStdString();
    // The frozen socket as the session bus, a bus that answers as the system bus.
    const test::ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", frozen.c_str());
    const test::ScopedVariable system("DBUS_SYSTEM_BUS_ADDRESS", secrets.busAddress().c_str());
    const auto setAside = DesktopBus::probeBeforeStart(std::chrono::milliseconds(300));
    ASSERT_EQ(setAside.size(), 1u);
    EXPECT_STREQ(setAside.front(), "session");
    EXPECT_STREQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), "disabled:");
    EXPECT_EQ(std::getenv("DBUS_SYSTEM_BUS_ADDRESS"), secrets.busAddress());
    // The gateway of a bus set aside is unavailable at once and holds nothing in the bus library.
    const DesktopBus gateway(DesktopBus::Kind::session, QString());
    EXPECT_EQ(gateway.state(), DesktopBus::State::unavailable);
    EXPECT_FALSE(DesktopBus::stuck());
}

// The real program on a frozen session bus (and no system bus): its loop runs (a second launch is
// answered) within 5 s of its start, and SIGTERM ends it with status 0.
TEST(DesktopBus, TheProgramOnAFrozenSessionBusOpensItsWindowAndQuitsOnSIGTERM) {
    const QByteArray executable = qgetenv("VT_VELTRANEX");
    ASSERT_FALSE(executable.isEmpty()) << "VT_VELTRANEX names the veltranex program";
    SilentBusSocket silent;
    ASSERT_TRUE(silent.listening());
    QTemporaryDir runtime;
    QTemporaryDir home;
    ASSERT_TRUE(runtime.isValid() && home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "DISPLAY",
                             "WAYLAND_DISPLAY"}) {
        environment.remove(QString::fromLatin1(name));
    }
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), silent.address());
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + QDir(runtime.path()).filePath(QStringLiteral("no-system-bus")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VT_DISABLE_CRASH_REPORTING"), QStringLiteral("1"));
    // What a whole start and quit leaves at exit is not this test's to judge: the status says how it ended.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    // A network of its own with nothing in it: the program reaches for the venue and finds no host.
    const QStringList isolation = ::geteuid() == 0 ? QStringList{QStringLiteral("--net")}
                                                   : QStringList{QStringLiteral("--net"), QStringLiteral("--map-root-user")};
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer sinceStart;
    sinceStart.start();
    program.start(QStringLiteral("unshare"), isolation + QStringList{QStringLiteral("--"), QString::fromLocal8Bit(executable)});
    ASSERT_TRUE(program.waitForStarted(kPatienceMilliseconds));

    const QString socket = QDir(runtime.path()).filePath(QStringLiteral("veltranex.instance"));
    bool answered = false;
    while (!answered && sinceStart.elapsed() < 5000 && program.state() == QProcess::Running) {
        answered = SingleInstance::activateRunning(socket, 200);
        if (!answered) QTest::qWait(20);
    }
    EXPECT_TRUE(answered) << "no window within 5 s: " << program.readAll().toStdString();

    ASSERT_EQ(program.state(), QProcess::Running) << program.readAll().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    const bool ended = program.waitForFinished(10'000);
    if (!ended) {
        ::kill(static_cast<pid_t>(program.processId()), SIGKILL);
        program.waitForFinished(kPatienceMilliseconds);
    }
    EXPECT_TRUE(ended) << "SIGTERM did not end the program";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << program.readAll().toStdString();
    EXPECT_EQ(program.exitCode(), 0) << program.readAll().toStdString();
}

} // namespace
} // namespace veltrane

// The sleep and lock monitor on private D-Bus buses started by the test: one stands for the system bus
// (where the login manager lives), one for the session bus (where the screen savers live). A fake
// login manager and fake screen savers own the services' names there and emit their signals; an
// impostor without those names emits the same signals, which must not count.

#include "VeltraneApp/platform/SessionLockMonitor.h"

#include "tests/app/PrivateBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace veltrane {
namespace {

using test::PrivateBus;

const QString kSessionID = QStringLiteral("2");
// The path for session id 2: a leading digit is written as an underscore and its hex code, and the
// character 2 is 0x32, which gives _32. The path below ends in _33 and so belongs to session 3.
const QString kSessionPath = QStringLiteral("/org/freedesktop/login1/session/_32");
const QString kOtherSessionPath = QStringLiteral("/org/freedesktop/login1/session/_33");
const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kFreedesktopSaver = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kFreedesktopSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kGnomeSaver = QStringLiteral("org.gnome.ScreenSaver");
const QString kGnomeSaverPath = QStringLiteral("/org/gnome/ScreenSaver");

// Sending only queues the signal, so the check here says nothing about delivery. A test has to
// wait on a spy, or make a round trip and then wait for a later signal, before it relies on the
// monitor having seen it.
void emitSignal(QDBusConnection& bus, const QString& path, const QString& interface, const QString& name,
                const QVariantList& arguments = {}) {
    QDBusMessage message = QDBusMessage::createSignal(path, interface, name);
    message.setArguments(arguments);
    EXPECT_TRUE(bus.send(message));
}

// A round trip to the daemon: whatever the connection sent before has been routed once it returns.
void roundTrip(QDBusConnection& bus) { EXPECT_TRUE(bus.interface()->isServiceRegistered(kLogin).isValid()); }

// Holds both buses, the fakes, the impostors, the monitor and a spy on each of its signals. When a
// bus did not start, the constructor returns early and leaves the monitor and the spies null, so a
// test must assert started() before it uses them. The member order matters: destruction runs
// backwards, so the spies go before the monitor, the monitor before the connections it was given
// pointers to, and the buses last.
struct MonitorFixture {
    MonitorFixture() {
        if (!system.failure().empty() || !session.failure().empty()) return;
        login = system.connect();
        impostorOnSystem = system.connect();
        savers = session.connect();
        impostorOnSession = session.connect();
        // The fakes own their names before the monitor is built, so what they emit later comes
        // from the names' owners. The impostors register nothing.
        EXPECT_TRUE(login.registerService(kLogin));
        EXPECT_TRUE(savers.registerService(kFreedesktopSaver));
        EXPECT_TRUE(savers.registerService(kGnomeSaver));
        // The monitor gets connections of its own, apart from those of the emitters, so each
        // signal really travels through a daemon and carries its sender.
        monitorSystem = system.connect();
        monitorSession = session.connect();
        monitor = std::make_unique<SessionLockMonitor>(&monitorSystem, &monitorSession, kSessionID);
        // The monitor's subscriptions are in place before anyone emits.
        roundTrip(monitorSystem);
        // Each connection needs its own round trip, since the daemon keeps order only within a
        // connection. Nobody owns the login manager's name on this bus, but the answer is still a
        // valid reply, and that is all roundTrip checks.
        roundTrip(monitorSession);
        sleep = std::make_unique<QSignalSpy>(monitor.get(), &SessionLockMonitor::willSleep);
        wake = std::make_unique<QSignalSpy>(monitor.get(), &SessionLockMonitor::didWake);
        lock = std::make_unique<QSignalSpy>(monitor.get(), &SessionLockMonitor::screenDidLock);
        unlock = std::make_unique<QSignalSpy>(monitor.get(), &SessionLockMonitor::screenDidUnlock);
    }

    bool started() const { return monitor != nullptr; }
    std::string failure() const { return system.failure() + session.failure(); }

    // The counts of the four signals: sleep, wake, lock, unlock.
    std::vector<qsizetype> counts() const { return {sleep->count(), wake->count(), lock->count(), unlock->count()}; }

    PrivateBus system;
    PrivateBus session;
    // QDBusConnection has no default constructor, so these start as placeholders until the
    // constructor's body assigns the real connections.
    QDBusConnection login{QString()};
    QDBusConnection impostorOnSystem{QString()};
    QDBusConnection savers{QString()};
    QDBusConnection impostorOnSession{QString()};
    QDBusConnection monitorSystem{QString()};
    QDBusConnection monitorSession{QString()};
    std::unique_ptr<SessionLockMonitor> monitor;
    std::unique_ptr<QSignalSpy> sleep, wake, lock, unlock;
};

TEST(SessionLockMonitorTests, ReportsSleepWakeLockAndUnlock) {
    MonitorFixture f;
    ASSERT_TRUE(f.started()) << f.failure();

    // PrepareForSleep carries true before the machine sleeps and false once it is awake again, so
    // one signal name has to lead to two different reports.
    emitSignal(f.login, kLoginPath, kManager, QStringLiteral("PrepareForSleep"), {true});
    ASSERT_TRUE(f.sleep->wait());
    emitSignal(f.login, kLoginPath, kManager, QStringLiteral("PrepareForSleep"), {false});
    ASSERT_TRUE(f.wake->wait());
    emitSignal(f.login, kSessionPath, kSession, QStringLiteral("Lock"));
    ASSERT_TRUE(f.lock->wait());
    EXPECT_TRUE(f.monitor->screenLocked());
    emitSignal(f.login, kSessionPath, kSession, QStringLiteral("Unlock"));
    ASSERT_TRUE(f.unlock->wait());
    EXPECT_FALSE(f.monitor->screenLocked());

    // Each screen saver unlocks again before the next one locks, because a lock reported while the
    // screen already counts as locked would not be announced and the wait would fail.
    for (const auto& [service, path] : {std::pair{kGnomeSaver, kGnomeSaverPath},
                                        std::pair{kFreedesktopSaver, kFreedesktopSaverPath}}) {
        const auto before = f.unlock->count();
        emitSignal(f.savers, path, service, QStringLiteral("ActiveChanged"), {true});
        ASSERT_TRUE(f.lock->wait()) << service.toStdString();
        emitSignal(f.savers, path, service, QStringLiteral("ActiveChanged"), {false});
        ASSERT_TRUE(f.unlock->wait()) << service.toStdString();
        EXPECT_EQ(f.unlock->count(), before + 1);
    }
    // Three locks and three unlocks: one pair from the login manager and one from each of the two
    // screen savers.
    EXPECT_EQ(f.counts(), (std::vector<qsizetype>{1, 1, 3, 3}));
}

TEST(SessionLockMonitorTests, ALockReportedByTwoSourcesCountsOnce) {
    MonitorFixture f;
    ASSERT_TRUE(f.started()) << f.failure();

    emitSignal(f.login, kSessionPath, kSession, QStringLiteral("Lock"));
    ASSERT_TRUE(f.lock->wait());
    emitSignal(f.savers, kGnomeSaverPath, kGnomeSaver, QStringLiteral("ActiveChanged"), {true});
    // The fakes speak on different buses, which have no order between them. The screen saver's
    // lock has to be routed before the login manager unlocks: taken in after the unlock, it would
    // count as a second lock.
    roundTrip(f.savers);
    emitSignal(f.login, kSessionPath, kSession, QStringLiteral("Unlock"));
    ASSERT_TRUE(f.unlock->wait());
    emitSignal(f.savers, kGnomeSaverPath, kGnomeSaver, QStringLiteral("ActiveChanged"), {false});
    roundTrip(f.savers);
    // The last signal of the fake manager comes after both screen-saver signals.
    emitSignal(f.login, kLoginPath, kManager, QStringLiteral("PrepareForSleep"), {true});
    ASSERT_TRUE(f.sleep->wait());
    // The login manager's Lock and Unlock give the single lock and unlock, and the screen saver's
    // true and false add nothing. The one sleep is the closing marker.
    EXPECT_EQ(f.counts(), (std::vector<qsizetype>{1, 0, 1, 1}));
}

TEST(SessionLockMonitorTests, SignalsOfOtherPathsInterfacesAndSendersAreIgnored) {
    MonitorFixture f;
    ASSERT_TRUE(f.started()) << f.failure();

    // Another login session, the wrong interface on the right path, the right interface on a wrong path.
    emitSignal(f.login, kOtherSessionPath, kSession, QStringLiteral("Lock"));
    emitSignal(f.login, kSessionPath, kManager, QStringLiteral("Lock"));
    emitSignal(f.login, QStringLiteral("/org/freedesktop/login1/other"), kManager, QStringLiteral("PrepareForSleep"),
               {true});
    emitSignal(f.login, kLoginPath, kSession, QStringLiteral("PrepareForSleep"), {true});
    // The path of one screen saver with the interface of the other. The sender owns both names, so
    // only the mismatch can keep this signal out.
    emitSignal(f.savers, kGnomeSaverPath, kFreedesktopSaver, QStringLiteral("ActiveChanged"), {true});
    emitSignal(f.savers, QStringLiteral("/ScreenSaverElsewhere"), kGnomeSaver, QStringLiteral("ActiveChanged"), {true});
    // Everything right but the sender, which does not own the service's name.
    emitSignal(f.impostorOnSystem, kLoginPath, kManager, QStringLiteral("PrepareForSleep"), {true});
    emitSignal(f.impostorOnSystem, kSessionPath, kSession, QStringLiteral("Lock"));
    emitSignal(f.impostorOnSession, kGnomeSaverPath, kGnomeSaver, QStringLiteral("ActiveChanged"), {true});
    // Each emitter's signals must be routed before the closing wake is sent, since the wake comes
    // over another connection and could otherwise overtake them.
    roundTrip(f.impostorOnSystem);
    roundTrip(f.impostorOnSession);
    roundTrip(f.savers);

    // The fake manager's wake comes after all of them: once it is here, they would have been too.
    emitSignal(f.login, kLoginPath, kManager, QStringLiteral("PrepareForSleep"), {false});
    ASSERT_TRUE(f.wake->wait());
    EXPECT_EQ(f.counts(), (std::vector<qsizetype>{0, 1, 0, 0}));
}

TEST(SessionLockMonitorTests, WithoutABusItIsSilent) {
    // Static because the message handler is a plain function pointer: its lambda can capture
    // nothing and so could not reach an ordinary local.
    static std::vector<std::string> messages;
    messages.clear();
    const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        messages.push_back(text.toStdString());
    });
    {
        const QDBusConnection unreachable =
            QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/vt-bus"), QStringLiteral("vt-lock-none"));
        EXPECT_FALSE(unreachable.isConnected());
        SessionLockMonitor none(nullptr, nullptr, kSessionID);
        SessionLockMonitor disconnected(&unreachable, &unreachable, kSessionID);
        EXPECT_FALSE(none.screenLocked());
        EXPECT_FALSE(disconnected.screenLocked());
    }
    // Runs after the block has destroyed both monitors and the connection object, and before the
    // old handler returns, so a message printed while closing is caught as well.
    QDBusConnection::disconnectFromBus(QStringLiteral("vt-lock-none"));
    qInstallMessageHandler(previous);
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(messages.empty()) << messages.front();
}

TEST(SessionLockMonitorTests, LoginSessionPathsAreEscapedAsTheLoginManagerNamesThem) {
    // Letters stay as they are, and digits do too unless they come first: c12 is unchanged while 2
    // becomes _32. Other characters turn into an underscore and two hex digits, so in a-b.c the
    // hyphen (0x2d) and the dot (0x2e) give a_2db_2ec, where the b and the c after the codes are
    // the id's own letters.
    const std::pair<const char*, const char*> cases[] = {
        {"2", "/org/freedesktop/login1/session/_32"},
        {"c1", "/org/freedesktop/login1/session/c1"},
        {"c12", "/org/freedesktop/login1/session/c12"},
        {"a-b.c", "/org/freedesktop/login1/session/a_2db_2ec"},
        {"", "/org/freedesktop/login1/session/_"},
    };
    for (const auto& [id, path] : cases) {
        EXPECT_EQ(SessionLockMonitor::loginSessionPath(QString::fromUtf8(id)).toStdString(), path) << id;
    }
}

} // namespace
} // namespace veltrane

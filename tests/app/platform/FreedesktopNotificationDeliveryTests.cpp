// Desktop notifications over D-Bus: against a stand-in server on a private bus for what a real one
// cannot be made to do, against no bus at all, and (in the virtual-display run) against dunst, a real
// notification server, on a private bus.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include "tests/app/EventLoopWait.h"
#include "tests/app/FakeNotificationServer.h"
#include "tests/app/PrivateBus.h"
#include "VeltraneApp/events/LocalNotificationService.h"
#include "VeltraneApp/platform/ApplicationIdentity.h"
#include "VeltraneApp/platform/FreedesktopNotificationDelivery.h"
#include "tests/support/TestPaths.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {
namespace {

using test::FakeNotificationServer;
using test::PrivateBus;
using test::runUntil;

// Follows a workspace event from LocalNotificationService through FreedesktopNotificationDelivery
// to a notification server, and checks both what the server receives and what comes back to the
// service. Most tests build a BusFixture, which holds a bus, a fake server, the delivery and the
// service, and steer the server to refuse, hold, vanish or send signals. Posting returns before
// the outcome is known, so tests pump the event loop with runUntil before they read counts, texts
// or flags. The last test puts dunst in the fake server's place and reads the call through
// dbus-monitor.
constexpr const char* kDeliveryOwner = "0x00000000000000000000000000000000000000aa";


// The tasks are spawned on the main executor, so this pumps the event loop instead of blocking the
// thread. Callers assert the result, so a task that does not end stops its test.
bool finishTask(const TaskHandle& task) {
    return runUntil([&] { return task.isFinished(); });
}

// Each call draws a new id and derives sourceID from it, so two events with equal texts still
// differ.
WorkspaceEvent notificationEvent(std::string title, std::string detail) {
    WorkspaceEvent e;
    e.id = randomUUID();
    e.time = std::chrono::system_clock::now();
    e.title = std::move(title);
    e.detail = std::move(detail);
    e.category = LocalMessageCategory::orders;
    e.sourceID = uuidText(e.id);
    e.allowsSystemNotification = true;
    return e;
}

// Member order matters: members are built from top to bottom and destroyed in reverse. The bus
// must exist before the connections taken from it, and the service goes first, while the delivery,
// folder and frames it was given still exist.
struct BusFixture {
    PrivateBus bus;
    QDBusConnection serverBus = bus.connect();
    std::unique_ptr<FakeNotificationServer> server = std::make_unique<FakeNotificationServer>(serverBus);
    std::shared_ptr<FreedesktopNotificationDelivery> delivery =
        std::make_shared<FreedesktopNotificationDelivery>(bus.connect(), QStringLiteral("xyz.veltrane.veltranex"));
    // Holds the inbox file and is deleted with its contents when the fixture ends, so no messages
    // carry over from one test to the next.
    QTemporaryDir folder;
    FrameChanges frames;
    std::shared_ptr<SettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::unique_ptr<LocalNotificationService> service;

    // The service is made in the body because its options must be filled in first, and the inbox
    // path needs the folder member to exist.
    BusFixture() {
        LocalNotificationService::Options options;
        options.main = MainExecutor::main();
        options.inboxFile = std::filesystem::path(folder.path().toStdString()) / "inbox.json";
        service = std::make_unique<LocalNotificationService>(preferences, delivery, frames, std::move(options));
    }
    // A constructor cannot stop a test with ASSERT, so setup problems are kept and each test
    // asserts this before anything else.
    bool ready() const { return bus.failure().empty() && server->registered(); }
    // A returned message means the event was recorded, not that it was shown: with a refusing
    // server the result is still set, and the failure appears later in the service's detail().
    std::optional<LocalMessage> post(const std::string& title, const std::string& detail) {
        return service->record(notificationEvent(title, detail), NetworkEnvironment::mainnet, std::string(kDeliveryOwner), true);
    }
};

TEST(FreedesktopNotificationDelivery, OneNotificationWithItsTextsAndHints) {
    BusFixture f;
    ASSERT_TRUE(f.ready()) << f.bus.failure();
    // With sound off the hint is present and true; the second half of the test shows that with
    // sound on it is left out altogether, not sent as false.
    f.service->setSound(false);
    ASSERT_TRUE(f.post("Order Placed", "Buy 1 ETH at $3,000"));
    // The notification becomes live only as the event loop runs, so posted[0] must not be read
    // before this wait.
    ASSERT_TRUE(runUntil([&] { return f.delivery->liveCount() == 1; }));
    ASSERT_EQ(f.server->posted.size(), 1u);
    const auto& posted = f.server->posted[0];
    EXPECT_EQ(posted.application, QStringLiteral("VeltraneX"));
    EXPECT_EQ(posted.summary, QStringLiteral("Order Placed"));
    EXPECT_EQ(posted.body, QStringLiteral("Buy 1 ETH at $3,000"));
    // Actions are a flat list of key and label pairs: "default" is the key a click sends back,
    // "VeltraneX" its label.
    EXPECT_EQ(posted.actions, (QStringList{QStringLiteral("default"), QStringLiteral("VeltraneX")}));
    // An expiry of -1 leaves the display time to the server.
    EXPECT_EQ(posted.expire, -1);
    EXPECT_EQ(posted.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("xyz.veltrane.veltranex"));
    EXPECT_EQ(posted.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    // The thread is the network, a dot and the owner, here "mainnet." followed by kDeliveryOwner.
    EXPECT_EQ(posted.hints.value(QStringLiteral("x-veltranex-thread")).toString(),
              QStringLiteral("mainnet.") + QString::fromLatin1(kDeliveryOwner));
    EXPECT_EQ(posted.hints.value(QStringLiteral("x-veltranex-category")).toString(), QStringLiteral("orders"));

    f.service->setSound(true);
    ASSERT_TRUE(f.post("Second", ""));
    ASSERT_TRUE(runUntil([&] { return f.delivery->liveCount() == 2; }));
    EXPECT_FALSE(f.server->posted[1].hints.contains(QStringLiteral("suppress-sound")));
}

// The server finds the sender's name and icon through the "desktop-entry" hint: the name of the desktop
// file the program installs, which is named by the reverse-domain identifier.
TEST(FreedesktopNotificationDelivery, TheDesktopEntryIsTheInstalledDesktopFile) {
    // The file name below is built from kDesktopEntry alone, so this equality is what ties it to
    // the application identifier.
    EXPECT_EQ(kDesktopEntry, kApplicationIdentifier);
    const std::string desktopFile = test::readFixture("../../resources/" + std::string(kDesktopEntry) + ".desktop");
    EXPECT_NE(desktopFile.find("[Desktop Entry]"), std::string::npos);
}

// Both cases post the same four characters. Without the capability they arrive unchanged; with it
// the two angle brackets and the ampersand become entities and the letter b stays.
TEST(FreedesktopNotificationDelivery, MarkupIsEscapedOnlyForAServerThatReadsIt) {
    const struct {
        bool markup;
        QString body;
    } cases[] = {{false, QStringLiteral("<b>&")}, {true, QStringLiteral("&lt;b&gt;&amp;")}};
    for (const auto& c : cases) {
        // Each case gets its own bus and server, so a capability added in one cannot carry over to
        // the other.
        BusFixture f;
        ASSERT_TRUE(f.ready()) << f.bus.failure();
        // The capability has to be in place before the post, since the body is prepared for the
        // server as it is then.
        if (c.markup) f.server->capabilities << QStringLiteral("body-markup");
        ASSERT_TRUE(f.post("T", "<b>&"));
        ASSERT_TRUE(runUntil([&] { return f.delivery->liveCount() == 1; }));
        EXPECT_EQ(f.server->posted[0].body, c.body);
    }
}

TEST(FreedesktopNotificationDelivery, ARefusedNotifyIsReported) {
    BusFixture f;
    ASSERT_TRUE(f.ready()) << f.bus.failure();
    // The refusal travels back as an error: detail() joins a fixed sentence and the error's text,
    // and the refused notification is not counted as live.
    f.server->answer = FakeNotificationServer::Answer::fail;
    ASSERT_TRUE(f.post("T", "x"));
    ASSERT_TRUE(runUntil([&] { return f.service->detail().has_value(); }));
    EXPECT_EQ(f.service->detail(), "Desktop notification failed. Too many notifications");
    EXPECT_EQ(f.delivery->liveCount(), 0u);
}

TEST(FreedesktopNotificationDelivery, AServerThatVanishesLeavesThePermissionUnavailable) {
    BusFixture f;
    ASSERT_TRUE(f.ready()) << f.bus.failure();
    // The lambda uses f by reference, so the task has to finish before the test leaves this scope.
    auto first = TaskHandle::spawn(MainExecutor::main(), [&]() -> Task<void> { co_await f.service->refreshPermission(); });
    ASSERT_TRUE(finishTask(first));
    // Seeing authorized first shows that the later unavailable comes from vanish() and not from a
    // setup that never worked.
    EXPECT_EQ(f.service->permission(), LocalNotificationPermission::authorized);
    f.server->vanish();
    auto second = TaskHandle::spawn(MainExecutor::main(), [&]() -> Task<void> { co_await f.service->refreshPermission(); });
    ASSERT_TRUE(finishTask(second));
    EXPECT_EQ(f.service->permission(), LocalNotificationPermission::unavailable);
    // The message is still recorded with no server to show it; only detail() tells that the
    // desktop part failed.
    ASSERT_TRUE(f.post("T", "x"));
    ASSERT_TRUE(runUntil([&] { return f.service->detail().has_value(); }));
    EXPECT_EQ(f.service->detail(), "No desktop notification service is running");
}

// Connecting to a socket that does not exist yields a connection object that is not connected, so
// the delivery can still be built and must report the problem itself.
TEST(FreedesktopNotificationDelivery, WithoutABusNotificationsAreUnavailable) {
    auto delivery = std::make_shared<FreedesktopNotificationDelivery>(
        QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/veltranex-bus"), QStringLiteral("vt-no-bus")));
    FrameChanges frames;
    LocalNotificationService::Options options;
    options.main = MainExecutor::main();
    LocalNotificationService service(std::make_shared<InMemorySettingsStore>(), delivery, frames, std::move(options));
    auto task = TaskHandle::spawn(MainExecutor::main(), [&]() -> Task<void> { co_await service.refreshPermission(); });
    ASSERT_TRUE(finishTask(task));
    EXPECT_EQ(service.permission(), LocalNotificationPermission::unavailable);
    service.sendTest(NetworkEnvironment::mainnet);
    ASSERT_TRUE(runUntil([&] { return service.detail().has_value(); }));
    EXPECT_EQ(service.detail(), "No desktop notification service is running");
    // Qt keeps a named connection in a process-wide table until it is disconnected, so this name
    // must match the one given to connectToBus.
    QDBusConnection::disconnectFromBus(QStringLiteral("vt-no-bus"));
}

TEST(FreedesktopNotificationDelivery, SwitchingOffWhileNotifyIsHeldClosesTheNotification) {
    BusFixture f;
    ASSERT_TRUE(f.ready()) << f.bus.failure();
    // The server keeps the Notify call unanswered, which opens the gap between sending and
    // learning the notification's id.
    f.server->answer = FakeNotificationServer::Answer::hold;
    ASSERT_TRUE(f.post("T", "x"));
    ASSERT_TRUE(runUntil([&] { return f.server->held.has_value(); }));
    // At this moment the client has no id to close, because the id comes with the reply. The close
    // can follow only after release(), and the order of these steps is what the test depends on.
    f.service->setEnabled(false);
    f.server->release();
    ASSERT_TRUE(runUntil([&] { return !f.server->closed.empty(); }));
    // Exactly one close, for the id the late reply carried; the notification must not remain
    // counted as live either.
    EXPECT_EQ(f.server->closed, std::vector<uint>{f.server->posted[0].id});
    EXPECT_EQ(f.delivery->liveCount(), 0u);
}

TEST(FreedesktopNotificationDelivery, OnlyAClickOpensAndClosedNotificationsAreForgotten) {
    BusFixture f;
    ASSERT_TRUE(f.ready()) << f.bus.failure();
    const auto message = f.post("T", "x");
    ASSERT_TRUE(message);
    ASSERT_TRUE(runUntil([&] { return f.delivery->liveCount() == 1; }));
    const uint id = f.server->posted[0].id;
    // Sent ahead of the "default" action to put an unrelated action key through the same signal
    // path.
    f.server->invoke(id, QStringLiteral("other"));
    f.server->invoke(id, QStringLiteral("default"));
    ASSERT_TRUE(runUntil([&] { return f.service->openRequested(); }));
    EXPECT_TRUE(f.service->messages()[0].read);
    // Cleared so that the final check can notice a new request; left set, it would fail whatever
    // the later click did.
    f.service->setOpenRequested(false);

    f.server->close(id);
    ASSERT_TRUE(runUntil([&] { return f.delivery->liveCount() == 0; }));
    // A click on a notification this process no longer tracks does nothing; the next post shows the
    // signals are still read.
    f.server->invoke(id, QStringLiteral("default"));
    ASSERT_TRUE(f.post("U", "y"));
    // The count is 1 and not 2 because the closed notification was dropped. The second
    // notification was posted after the stray click, so that signal had its chance to be handled
    // first.
    ASSERT_TRUE(runUntil([&] { return f.delivery->liveCount() == 1; }));
    EXPECT_FALSE(f.service->openRequested());
}

TEST(FreedesktopNotificationDelivery, PriceMoveNotificationsOfThisProcessAreWithdrawn) {
    BusFixture f;
    ASSERT_TRUE(f.ready()) << f.bus.failure();
    auto task = TaskHandle::spawn(MainExecutor::main(), [&]() -> Task<void> {
        // Named, not temporaries of the co_await expressions (GCC 12 mishandles those).
        const DesktopNotification priceMove{"a", "ETH PRICE move", "", "mainnet.market", "market"};
        // Both notifications carry "mainnet.market" and differ in id, title and last field, so a
        // removal that went by the shared value would close this one too.
        const DesktopNotification order{"b", "Order Placed", "", "mainnet.market", "orders"};
        co_await f.delivery->deliver(priceMove, true);
        co_await f.delivery->deliver(order, true);
        co_await f.delivery->removePriceMoveNotifications();
    });
    ASSERT_TRUE(finishTask(task));
    ASSERT_EQ(f.server->posted.size(), 2u);
    ASSERT_TRUE(runUntil([&] { return !f.server->closed.empty(); }));
    // Only the first id was closed, and the order notification remains as the one live entry.
    EXPECT_EQ(f.server->closed, std::vector<uint>{f.server->posted[0].id});
    EXPECT_EQ(f.delivery->liveCount(), 1u);
}

// MARK: dunst

// A program started on the private bus, ended by the test.
struct BusProgram {
    QProcess process;
    // The child inherits the environment except for the session bus address, which points it at
    // the private bus. The constructor does not wait for the program to be ready; callers must do
    // that.
    BusProgram(const PrivateBus& bus, const QString& program, const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        process.setProcessEnvironment(environment);
        process.setProgram(program);
        process.setArguments(arguments);
        process.start();
    }
    // Asks the program to end and kills it if that takes more than five seconds. For a program
    // that has already ended, these calls have nothing left to do.
    ~BusProgram() {
        process.terminate();
        if (!process.waitForFinished(5'000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// Blocks for up to ten seconds, then returns whatever was printed; after a timeout that may be
// partial or empty, and the BusProgram destructor ends the program.
QString runProgram(const PrivateBus& bus, const QString& program, const QStringList& arguments) {
    BusProgram command(bus, program, arguments);
    command.process.waitForFinished(10'000);
    return QString::fromUtf8(command.process.readAllStandardOutput());
}

TEST(DunstDelivery, PostedToDunstAndOpenedByItsDefaultAction) {
    if (qEnvironmentVariableIsEmpty("VT_DUNST_TEST")) GTEST_SKIP() << "only in the virtual-display run";
    const QString dunst = QStandardPaths::findExecutable(QStringLiteral("dunst"));
    const QString dunstctl = QStandardPaths::findExecutable(QStringLiteral("dunstctl"));
    const QString monitor = QStandardPaths::findExecutable(QStringLiteral("dbus-monitor"));
    // Once the run is requested, a missing tool is a failure and not a skip.
    ASSERT_FALSE(dunst.isEmpty() || dunstctl.isEmpty() || monitor.isEmpty()) << "scripts/install-deps installs dunst";
    PrivateBus bus;
    ASSERT_TRUE(bus.failure().empty()) << bus.failure();

    // dbus-monitor shows what dunst receives, hints included; it is ready once it has become a monitor.
    BusProgram watcher(bus, monitor,
                       {QStringLiteral("--address"), bus.address(),
                        QStringLiteral("interface='org.freedesktop.Notifications',member='Notify'")});
    // Reading drains the process's output, so the pieces are gathered here and searches run over
    // all text received so far.
    QString seen;
    const auto read = [&] {
        seen += QString::fromUtf8(watcher.process.readAllStandardOutput());
        return seen;
    };
    // A connection that turns into a monitor gives up its bus name, which dbus-monitor prints as
    // NameLost. A notification posted before that could go by unseen.
    ASSERT_TRUE(runUntil([&] { return read().contains(QStringLiteral("NameLost")); })) << seen.toStdString();

    QDBusConnection connection = bus.connect();
    // Set up before dunst starts, so its registration cannot slip past; the wait below also asks
    // the bus directly, and either answer is enough.
    QDBusServiceWatcher registered(QString::fromLatin1(FreedesktopNotificationDelivery::kService), connection,
                                   QDBusServiceWatcher::WatchForRegistration);
    bool up = false;
    QObject::connect(&registered, &QDBusServiceWatcher::serviceRegistered, [&] { up = true; });
    QTemporaryDir config;
    QFile rc(config.filePath(QStringLiteral("dunstrc")));
    ASSERT_TRUE(rc.open(QIODevice::WriteOnly));
    rc.write("[global]\n    markup = full\n");
    // Closing flushes the settings to disk before dunst is started with this file.
    rc.close();
    BusProgram server(bus, dunst, {QStringLiteral("-config"), rc.fileName()});
    ASSERT_TRUE(runUntil([&] { return up || connection.interface()->isServiceRegistered(QString::fromLatin1(FreedesktopNotificationDelivery::kService)); }));

    {
    auto delivery = std::make_shared<FreedesktopNotificationDelivery>(
        connection, QString::fromUtf8(kDesktopEntry.data(), kDesktopEntry.size()));
    FrameChanges frames;
    QTemporaryDir folder;
    LocalNotificationService::Options options;
    options.main = MainExecutor::main();
    options.inboxFile = std::filesystem::path(folder.path().toStdString()) / "inbox.json";
    LocalNotificationService service(std::make_shared<InMemorySettingsStore>(), delivery, frames, std::move(options));
    service.setSound(false);
    const auto message = service.record(notificationEvent("Order Placed", "Buy <b>1</b> & more"), NetworkEnvironment::mainnet,
                                        std::string(kDeliveryOwner), true);
    ASSERT_TRUE(message);
    ASSERT_TRUE(runUntil([&] { return delivery->liveCount() == 1; })) << service.detail().value_or("");
    const QStringList expected{
        QStringLiteral("string \"VeltraneX\""), QStringLiteral("string \"Order Placed\""),
        // dunst reads markup, so the body arrives escaped.
        QStringLiteral("string \"Buy &lt;b&gt;1&lt;/b&gt; &amp; more\""), QStringLiteral("\"suppress-sound\""),
        QStringLiteral("\"x-veltranex-thread\""), QStringLiteral("string \"mainnet.") + QString::fromLatin1(kDeliveryOwner),
        QStringLiteral("string \"orders\""), QStringLiteral("\"desktop-entry\""),
        QStringLiteral("string \"") + QString::fromUtf8(kDesktopEntry.data(), kDesktopEntry.size()) + QStringLiteral("\"")};
    // The monitor prints the call in pieces: every part is awaited, not just the first hint.
    runUntil([&] {
        // The result of this wait is not asserted, because the loop after it names the missing
        // part and prints the whole capture.
        const QString& text = read();
        return std::all_of(expected.begin(), expected.end(), [&](const QString& part) { return text.contains(part); });
    });
    for (const QString& part : expected)
        EXPECT_TRUE(seen.contains(part)) << part.toStdString() << "\n" << seen.toStdString();

    // dunstctl invokes the newest notification's default action.
    runProgram(bus, dunstctl, {QStringLiteral("action"), QStringLiteral("0")});
    // The request comes back as a signal from dunst, the same path the fake server's invoke()
    // takes in the earlier tests.
    ASSERT_TRUE(runUntil([&] { return service.openRequested(); }));
    EXPECT_TRUE(service.messages()[0].read);
    }
    // The inbox's pending write ends on the main thread once the service is gone.
    for (int round = 0; round < 3; ++round) QCoreApplication::processEvents();
}

} // namespace
} // namespace veltrane

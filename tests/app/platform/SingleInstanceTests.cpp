// One instance per user: a second real veltranex process (offscreen, with its own empty runtime and
// config folders) raises the first and ends with status 0; of launches at the same moment exactly one
// stays up, and it quits cleanly when asked to end; the listener takes the one word only, is closed to
// other users, and replaces a socket left behind by an instance that ended.

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "VeltraneApp/application/WorkspaceWindow.h"
#include "VeltraneApp/platform/InstanceLock.h"
#include "VeltraneApp/platform/SingleInstance.h"
#include "tests/app/ApplicationFixture.h"

namespace veltrane {
namespace {

using test::settleEvents;

// A bound on waiting for another process or the event loop; no assertion depends on it.
constexpr int kPatienceMilliseconds = 20'000;

QString socketIn(const QTemporaryDir& folder) { return QDir(folder.path()).filePath(QStringLiteral("veltranex.instance")); }

// A peer on a plain Unix socket: what any process of the user could send.
class RawPeer {
public:
    explicit RawPeer(const QString& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), std::min<std::size_t>(name.size(), sizeof(address.sun_path) - 1));
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawPeer() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return connected_; }
    void send(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const auto n = ::send(fd_, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += n;
        }
    }
    void finishSending() { ::shutdown(fd_, SHUT_WR); }
    // Serves the event loop until the listener has closed the connection (a read sees its end).
    bool waitForHangUp() {
        QElapsedTimer patience;
        patience.start();
        while (patience.elapsed() < kPatienceMilliseconds) {
            settleEvents();
            char byte = 0;
            const auto n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
        }
        return false;
    }

private:
    int fd_;
    bool connected_ = false;
};

TEST(SingleInstance, ASecondRealProcessRaisesTheFirstAndEndsWithStatusZero) {
    const QByteArray executable = qgetenv("VT_VELTRANEX");
    ASSERT_FALSE(executable.isEmpty()) << "VT_VELTRANEX names the veltranex program";
    QTemporaryDir runtime;
    QTemporaryDir config;
    QTemporaryDir data;
    ASSERT_TRUE(runtime.isValid() && config.isValid() && data.isValid());

    test::ApplicationFixture fixture;
    auto app = fixture.make();
    // This process is the instance: it holds the lock and listens.
    const InstanceLock lock(std::filesystem::path(runtime.path().toStdString()) / "veltranex.lock");
    ASSERT_EQ(lock.state(), InstanceLock::State::held);
    SingleInstance instance(socketIn(runtime));
    ASSERT_TRUE(instance.listen());
    QObject::connect(&instance, &SingleInstance::activationRequested, app.get(), &VeltraneApp::activate);
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);

    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VT_DISABLE_CRASH_REPORTING"), QStringLiteral("1"));
    second.setProcessEnvironment(environment);
    second.setProcessChannelMode(QProcess::MergedChannels);
    // With the wallet's return link: nothing of it travels, the first only comes forward.
    second.start(QString::fromLocal8Bit(executable), {QStringLiteral("veltranex://walletconnect/wc?uri=private")});
    ASSERT_TRUE(second.waitForStarted(kPatienceMilliseconds));
    // The first keeps serving its loop while the second runs.
    QSignalSpy finished(&second, &QProcess::finished);
    ASSERT_TRUE(finished.wait(kPatienceMilliseconds)) << second.readAll().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    ASSERT_TRUE(activations.count() > 0 || activations.wait(kPatienceMilliseconds));
    EXPECT_EQ(activations.count(), 1);
    settleEvents();
    ASSERT_NE(app->workspaceWindow(), nullptr);
    EXPECT_TRUE(app->workspaceWindow()->isVisible());
    // The second wrote no settings of its own: it ended before making any.
    EXPECT_FALSE(QFileInfo::exists(QDir(config.path()).filePath(QStringLiteral("VeltraneX"))));
}

// Several launches of the real program at the same moment, round after round, each in a network of its
// own with nothing in it (the one that stays up reaches for the venue and must find no outside host),
// on the test's runtime folder and a fresh home: exactly one stays up and answers, every other hands
// over and ends with status 0, and the one quits cleanly when the system asks it to end.
TEST(SingleInstance, OfLaunchesAtTheSameMomentExactlyOneStaysUpAndItQuitsCleanlyOnRequest) {
    const QByteArray executable = qgetenv("VT_VELTRANEX");
    ASSERT_FALSE(executable.isEmpty()) << "VT_VELTRANEX names the veltranex program";
    constexpr int kRounds = 3;
    constexpr int kLaunches = 5;
    QTemporaryDir runtime;
    QTemporaryDir home;
    ASSERT_TRUE(runtime.isValid() && home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "DBUS_SESSION_BUS_ADDRESS"}) {
        environment.remove(QString::fromLatin1(name));
    }
    // No bus of the machine's either.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + QDir(runtime.path()).filePath(QStringLiteral("no-system-bus")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("VT_DISABLE_CRASH_REPORTING"), QStringLiteral("1"));
    // What a whole start and quit of the workstation leaves at exit is not this test's to judge (the
    // sanitizer build would turn it into the exit status): the launches' status says how they ended.
    const QString sanitizer = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (sanitizer.isEmpty() ? QString() : sanitizer + QLatin1Char(':')) + QStringLiteral("detect_leaks=0"));
    // An empty network namespace per launch: as root a plain one, otherwise inside a user namespace.
    const QStringList isolation = ::geteuid() == 0 ? QStringList{QStringLiteral("--net")}
                                                   : QStringList{QStringLiteral("--net"), QStringLiteral("--map-root-user")};
    const QString socket = socketIn(runtime);
    const std::filesystem::path lock = std::filesystem::path(runtime.path().toStdString()) / "veltranex.lock";

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::unique_ptr<QProcess>> launches;
        int ended = 0;
        QEventLoop waiting;
        for (int i = 0; i < kLaunches; ++i) {
            auto launch = std::make_unique<QProcess>();
            launch->setProcessEnvironment(environment);
            launch->setProcessChannelMode(QProcess::MergedChannels);
            QObject::connect(launch.get(), &QProcess::finished, &waiting, [&] {
                if (++ended >= kLaunches - 1) waiting.quit();
            });
            launches.push_back(std::move(launch));
        }
        for (auto& launch : launches) {
            launch->start(QStringLiteral("unshare"), isolation + QStringList{QStringLiteral("--"), QString::fromLocal8Bit(executable)});
        }
        for (auto& launch : launches) ASSERT_TRUE(launch->waitForStarted(kPatienceMilliseconds));
        // Until all but one have ended (or the patience is spent, when more than one stayed up).
        QTimer patience;
        patience.setSingleShot(true);
        QObject::connect(&patience, &QTimer::timeout, &waiting, &QEventLoop::quit);
        patience.start(kPatienceMilliseconds);
        if (ended < kLaunches - 1) waiting.exec();
        QProcess* instance = nullptr;
        int running = 0;
        for (auto& launch : launches) {
            if (launch->state() != QProcess::NotRunning) {
                instance = launch.get();
                ++running;
                continue;
            }
            EXPECT_EQ(launch->exitStatus(), QProcess::NormalExit) << launch->readAll().toStdString();
            EXPECT_EQ(launch->exitCode(), 0) << launch->readAll().toStdString();
        }
        ASSERT_EQ(running, 1) << "launches still up: " << running;
        // The one that stayed is the instance: it holds the lock and answers on the socket.
        EXPECT_EQ(InstanceLock(lock).state(), InstanceLock::State::heldElsewhere);
        EXPECT_TRUE(SingleInstance::activateRunning(socket));
        EXPECT_EQ(instance->state(), QProcess::Running);

        ASSERT_EQ(::kill(static_cast<pid_t>(instance->processId()), SIGTERM), 0);
        ASSERT_TRUE(instance->waitForFinished(kPatienceMilliseconds)) << "the instance did not quit";
        EXPECT_EQ(instance->exitStatus(), QProcess::NormalExit) << instance->readAll().toStdString();
        EXPECT_EQ(instance->exitCode(), 0) << instance->readAll().toStdString();
        // Its end gave the lock back: the next round starts from nothing.
        EXPECT_EQ(InstanceLock(lock).state(), InstanceLock::State::held);
    }
}

TEST(SingleInstance, TheListenerTakesTheOneWordAndNothingElse) {
    QTemporaryDir runtime;
    SingleInstance instance(socketIn(runtime));
    ASSERT_TRUE(instance.listen());
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);
    for (const QByteArray& refused : {QByteArray("activateactivate"), QByteArray("activat"), QByteArray("hello"),
                                      QByteArray("ACTIVATE"), QByteArray("activate\n"), QByteArray(4096, 'a'),
                                      QByteArray()}) {
        SCOPED_TRACE(refused.left(16).toStdString());
        RawPeer peer(instance.socketPath());
        ASSERT_TRUE(peer.connected());
        peer.send(refused);
        peer.finishSending();
        EXPECT_TRUE(peer.waitForHangUp());
        settleEvents();
        EXPECT_EQ(activations.count(), 0);
    }
    ASSERT_TRUE(SingleInstance::activateRunning(instance.socketPath()));
    ASSERT_TRUE(activations.wait(kPatienceMilliseconds));
    EXPECT_EQ(activations.count(), 1);
}

TEST(SingleInstance, TheSocketIsTheUsersAlone) {
    QTemporaryDir runtime;
    SingleInstance instance(socketIn(runtime));
    ASSERT_TRUE(instance.listen());
    const QFile::Permissions permissions = QFileInfo(instance.socketPath()).permissions();
    EXPECT_FALSE(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup));
    EXPECT_FALSE(permissions & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
}

TEST(SingleInstance, ASecondListenerIsRefusedWhileTheFirstAnswers) {
    QTemporaryDir runtime;
    SingleInstance first(socketIn(runtime));
    ASSERT_TRUE(first.listen());
    SingleInstance second(socketIn(runtime));
    EXPECT_FALSE(second.listen());
    EXPECT_TRUE(first.listening());
}

TEST(SingleInstance, ASocketLeftBehindIsReplaced) {
    QTemporaryDir runtime;
    const QString path = socketIn(runtime);
    QFile leftover(path);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    EXPECT_FALSE(SingleInstance::activateRunning(path, 200));
    SingleInstance instance(path);
    EXPECT_TRUE(instance.listen());
    QSignalSpy activations(&instance, &SingleInstance::activationRequested);
    EXPECT_TRUE(SingleInstance::activateRunning(path));
    EXPECT_TRUE(activations.wait(kPatienceMilliseconds));
}

TEST(SingleInstance, WithoutARuntimeFolderThereIsNoOtherInstance) {
    EXPECT_EQ(InstanceLock(std::filesystem::path()).state(), InstanceLock::State::unavailable);
    EXPECT_FALSE(SingleInstance::activateRunning(QString()));
    SingleInstance instance{QString()};
    EXPECT_FALSE(instance.listen());
}

} // namespace
} // namespace veltrane

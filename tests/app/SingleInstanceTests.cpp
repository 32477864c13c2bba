// One instance per user: a second real veltranex process (offscreen, with its own empty runtime and
// config folders) raises the first and ends with status 0; the listener takes the one word only, is
// closed to other users, and replaces a socket left behind by an instance that ended.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ApplicationFixture.h"
#include "application/WorkspaceWindow.h"
#include "platform/SingleInstance.h"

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
    EXPECT_FALSE(SingleInstance::activateRunning(QString()));
    SingleInstance instance{QString()};
    EXPECT_FALSE(instance.listen());
}

} // namespace
} // namespace veltrane

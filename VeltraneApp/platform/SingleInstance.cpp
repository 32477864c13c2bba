#include "VeltraneApp/platform/SingleInstance.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace veltrane {

namespace {

constexpr qint64 kActivateLength = sizeof(SingleInstance::kActivate) - 1;

} // namespace

QString SingleInstance::defaultSocketPath() {
    // Qt checks that the folder belongs to the user and is closed to others (and makes a private one
    // when XDG_RUNTIME_DIR is unset); an unusable folder gives no path.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) return {};
    return QDir(folder).filePath(QStringLiteral("veltranex.instance"));
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(kMaximumConnections);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::acceptPending);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::activateRunning(const QString& socketPath, int timeoutMilliseconds) {
    if (socketPath.isEmpty()) return false;
    // Plain socket calls: a launch that hands over makes no Qt application (and needs no display).
    const QByteArray name = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(name.size()) >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
            // A fresh connection takes the few bytes at once; the listener reads them after it accepts.
            qint64 sent = 0;
            while (sent < kActivateLength) {
                const auto n = ::send(fd, kActivate + sent, static_cast<std::size_t>(kActivateLength - sent), MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                sent += n;
            }
            ::close(fd);
            return sent == kActivateLength;
        }
        const int error = errno;
        ::close(fd);
        // A full listen queue clears as the listener works through it; anything else is no listener.
        if (error != EAGAIN || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool SingleInstance::listen() {
    if (socketPath_.isEmpty()) return false;
    if (server_->isListening()) return true;
    // Qt puts a user-only socket in place by renaming it over whatever is there, so an instance that
    // answers on the path is asked first; a socket nobody answers on was left behind and goes.
    if (QFileInfo::exists(socketPath_) || QFileInfo(socketPath_).isSymLink()) {
        QLocalSocket probe;
        probe.connectToServer(socketPath_, QIODevice::WriteOnly);
        if (probe.waitForConnected(1000)) return false;
        QLocalServer::removeServer(socketPath_);
    }
    return server_->listen(socketPath_);
}

bool SingleInstance::listening() const { return server_->isListening(); }

void SingleInstance::acceptPending() {
    while (open_ < kMaximumConnections && server_->hasPendingConnections()) {
        QLocalSocket* socket = server_->nextPendingConnection();
        if (socket == nullptr) break;
        ++open_;
        // The word may come in pieces and counts once the peer has hung up after it, so that nothing
        // longer passes; a peer that sends nothing is dropped after the timeout.
        socket->setReadBufferSize(kActivateLength + 1);
        auto* timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, &QLocalSocket::abort);
        timeout->start(kConnectionTimeoutMilliseconds);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            readFrom(socket);
            const bool heard = socket->property("vtReceived").toByteArray() ==
                               QByteArray(kActivate, kActivateLength) &&
                               !socket->property("vtRefused").toBool();
            --open_;
            socket->deleteLater();
            if (heard) Q_EMIT activationRequested();
            acceptPending();
        });
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket) {
    if (socket->property("vtRefused").toBool()) return;
    QByteArray received = socket->property("vtReceived").toByteArray();
    received += socket->read(kActivateLength + 1 - received.size());
    socket->setProperty("vtReceived", received);
    if (received.size() > kActivateLength || !QByteArray(kActivate, kActivateLength).startsWith(received)) {
        // Anything but the word ends the connection unheard.
        socket->setProperty("vtRefused", true);
        QTimer::singleShot(0, socket, &QLocalSocket::abort);
    }
}

} // namespace veltrane

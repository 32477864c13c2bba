#include "platform/SingleInstance.h"

#include <cstring>

#include <QByteArray>
#include <QDir>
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
    QLocalSocket socket;
    socket.connectToServer(socketPath, QIODevice::WriteOnly);
    if (!socket.waitForConnected(timeoutMilliseconds)) return false;
    if (socket.write(kActivate, kActivateLength) != kActivateLength) return false;
    const bool written = socket.waitForBytesWritten(timeoutMilliseconds) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written;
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

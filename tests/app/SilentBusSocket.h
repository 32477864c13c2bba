#pragma once

// A bus socket that takes connections (the kernel completes them into the backlog) and never says a
// word: what a client sees of a dbus-daemon that is frozen after it accepted.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace veltrane::test {

class SilentBusSocket {
public:
    SilentBusSocket() {
        if (!folder_.isValid()) return;
        path_ = QDir(folder_.path()).filePath(QStringLiteral("bus")).toStdString();
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (fd_ < 0 || path_.size() >= sizeof address.sun_path) return;
        std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
        listening_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 64) == 0;
    }
    ~SilentBusSocket() { close(); }
    SilentBusSocket(const SilentBusSocket&) = delete;
    SilentBusSocket& operator=(const SilentBusSocket&) = delete;

    bool listening() const { return listening_; }
    QString address() const { return QStringLiteral("unix:path=") + QString::fromStdString(path_); }
    // Closing the listener resets the connections it never took: their clients see the end.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    QTemporaryDir folder_;
    std::string path_;
    int fd_ = -1;
    bool listening_ = false;
};

} // namespace veltrane::test

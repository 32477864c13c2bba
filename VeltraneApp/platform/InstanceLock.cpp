/*
 * Turns one non-blocking flock into a state fixed at construction: the descriptor stays open only
 * when the lock was won, and closing it in the destructor gives the lock up.
 */
#include "VeltraneApp/platform/InstanceLock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QFile>

#include "VeltraneApp/platform/SingleInstance.h"

namespace veltrane {

std::filesystem::path InstanceLock::defaultPath() {
    const QString socket = SingleInstance::defaultSocketPath();
    if (socket.isEmpty()) return {};
    return std::filesystem::path(QFile::encodeName(socket).toStdString()).replace_filename("veltranex.lock");
}

InstanceLock::InstanceLock(const std::filesystem::path& path) {
    if (path.empty()) return;
    // O_CLOEXEC keeps the descriptor out of programs this process executes; an inherited copy
    // would hold the lock after this process ended.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    int result = 0;
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        state_ = State::held;
        return;
    }
    // errno is read before `close`, which may overwrite it.
    state_ = errno == EWOULDBLOCK ? State::heldElsewhere : State::unavailable;
    ::close(fd_);
    fd_ = -1;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace veltrane

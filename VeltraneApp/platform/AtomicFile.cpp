#include "VeltraneApp/platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrane {

namespace {

bool writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::error_code lastError() { return {errno, std::generic_category()}; }

std::error_code replace(const std::filesystem::path& path, std::string_view bytes, mode_t mode, bool durable,
                        bool* inPlace) {
    if (inPlace != nullptr) *inPlace = false;
    static std::atomic<unsigned> counter{0};
    const auto temporary = path.parent_path() / (path.filename().string() + "." + std::to_string(::getpid()) + "." +
                                                 std::to_string(counter.fetch_add(1)) + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) return lastError();
    std::error_code error;
    // The umask may only narrow the mode; a durable file gets exactly the mode asked for.
    if (durable && ::fchmod(fd, mode) != 0) error = lastError();
    if (!error && (!writeAll(fd, bytes) || ::fsync(fd) != 0)) error = lastError();
    if (::close(fd) != 0 && !error) error = lastError();
    if (!error && ::rename(temporary.c_str(), path.c_str()) != 0) error = lastError();
    if (error) {
        ::unlink(temporary.c_str());
        return error;
    }
    if (inPlace != nullptr) *inPlace = true;
    if (!durable) return {};
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return lastError();
    if (::fsync(directory) != 0) error = lastError();
    ::close(directory);
    return error;
}

} // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
    return !replace(path, bytes, mode, false, nullptr);
}

std::error_code replaceFileDurably(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                                   bool* inPlace) {
    return replace(path, bytes, mode, true, inPlace);
}

} // namespace veltrane

#include "tests/support/DaemonProcess.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

namespace veltrane::test {

std::optional<std::string> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::string readTextFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

pid_t spawnDaemon(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::filesystem::path& log, int input,
                  int extra) {
    // Everything the child needs is made before the fork: only async-signal-safe calls follow it.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const int logFD = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int nullFD = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::dup2(input >= 0 ? input : nullFD, 0);
        ::dup2(logFD, 1);
        ::dup2(logFD, 2);
        if (extra >= 0) ::dup2(extra, 3);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (logFD >= 0) ::close(logFD);
    if (nullFD >= 0) ::close(nullFD);
    return pid;
}

void stopDaemon(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

bool daemonExited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

std::optional<std::string> startBusDaemon(const std::string& program, const std::filesystem::path& config,
                                          const std::vector<std::string>& environment,
                                          const std::filesystem::path& log, std::chrono::seconds limit, pid_t& pid) {
    int addressPipe[2];
    if (::pipe2(addressPipe, O_CLOEXEC) != 0) return std::nullopt;
    pid = spawnDaemon(program, {"--config-file=" + config.string(), "--nofork", "--print-address=3"}, environment,
                      log, -1, addressPipe[1]);
    ::close(addressPipe[1]);
    std::string address;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (address.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd readable{addressPipe[0], POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(addressPipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        address.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(addressPipe[0]);
    if (pid <= 0 || address.find('\n') == std::string::npos) return std::nullopt;
    return address.substr(0, address.find('\n'));
}

GDBusConnection* connectToBusAddress(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

} // namespace veltrane::test

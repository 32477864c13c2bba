#include "tests/support/DaemonProcess.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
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

namespace {

// The kernel's own form of a signal's action (not the C library's struct sigaction), for the raw
// system call; signals 1 to 64.
struct KernelSignalAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};
constexpr long kKernelSignals = 65;

} // namespace

pid_t spawnDaemon(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::filesystem::path& log, int input,
                  int extra) {
    // Everything the child needs is made before the child exists: it only makes system calls.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);
    const int logFD = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int nullFD = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const long parent = ::syscall(SYS_getpid);
    // No handler of this process may run in the child while it shares the memory: every signal is
    // blocked across the vfork, and the child sets each caught one back to its default before it
    // takes the mask back for the program it becomes (as posix_spawn does).
    sigset_t everything;
    sigset_t before;
    ::sigfillset(&everything);
    ::pthread_sigmask(SIG_SETMASK, &everything, &before);
    // vfork, not fork: a test process under the sanitizers holds a gigabyte or more of mapped memory, and
    // a fork copies its page tables and leaves every page copy-on-write, so that the test pays a page
    // fault for each page it writes afterwards (a third of the CPU of a test that starts a keyring per
    // case). The child shares the parent's memory until its execve, so it writes none: raw system
    // calls only, no library function (nor the sanitizers' wrappers of them) that could touch state.
    const pid_t pid = ::vfork();
    if (pid == 0) {
        KernelSignalAction action{};
        for (long signal = 1; signal < kKernelSignals; ++signal) {
            if (signal == SIGKILL || signal == SIGSTOP) continue;
            if (::syscall(SYS_rt_sigaction, signal, nullptr, &action, sizeof(unsigned long)) != 0) continue;
            if (action.handler == SIG_DFL || action.handler == SIG_IGN) continue;
            KernelSignalAction standard{};
            standard.handler = SIG_DFL;
            ::syscall(SYS_rt_sigaction, signal, &standard, nullptr, sizeof(unsigned long));
        }
        ::syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGTERM, 0, 0, 0);
        if (::syscall(SYS_getppid) != parent) ::syscall(SYS_exit_group, 127);
        ::syscall(SYS_dup2, input >= 0 ? input : nullFD, 0);
        ::syscall(SYS_dup2, logFD, 1);
        ::syscall(SYS_dup2, logFD, 2);
        if (extra >= 0) ::syscall(SYS_dup2, extra, 3);
        ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &before, nullptr, sizeof(unsigned long));
        ::syscall(SYS_execve, program.c_str(), argv.data(), envp.data());
        ::syscall(SYS_exit_group, 127);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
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

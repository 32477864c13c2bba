// The tests' way of starting a private daemon: the child gets exactly its arguments and environment,
// its input, its log and its extra descriptor, and the test's signal mask, and a program that cannot
// start ends with 127, not as a second copy of the test process.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/DaemonProcess.h"

namespace veltrane::test {
namespace {

class DaemonFolder {
public:
    DaemonFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "daemon-process-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~DaemonFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The child's exit status once it has ended (every child here ends by itself, at once).
std::optional<int> exitStatus(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return std::nullopt;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DaemonProcess, TheChildGetsItsArgumentsEnvironmentInputLogAndDescriptorThree) {
    DaemonFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const std::filesystem::path log = folder.path() / "daemon.log";
    int input[2];
    int extra[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(extra, O_CLOEXEC), 0);
    ASSERT_EQ(::write(input[1], "from the test\n", 14), 14);
    ::close(input[1]);
    // Exactly the environment given: nothing of the test process's own reaches the child.
    ASSERT_EQ(::setenv("VT_DAEMON_TEST_OWN", "of the test", 1), 0);
    const pid_t pid = spawnDaemon("/bin/sh",
                                  {"-c", "read line; echo \"$0|$1|$GREETING|${VT_DAEMON_TEST_OWN-unset}|$line\"; echo stderr >&2; "
                                         "echo three >&3",
                                   "first argument", "second argument"},
                                  {"GREETING=hello there"}, log, input[0], extra[1]);
    ::close(input[0]);
    ::close(extra[1]);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exitStatus(pid), 0);
    EXPECT_EQ(readTextFile(log), "first argument|second argument|hello there|unset|from the test\nstderr\n");
    char buffer[64] = {};
    const ssize_t n = ::read(extra[0], buffer, sizeof buffer - 1);
    ::close(extra[0]);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "three\n");
}

// This thread's line of blocked signals, as the kernel shows it ("SigBlk:\t0000000000000000\n").
std::string ownBlockedSignals() {
    const std::string status = readTextFile("/proc/thread-self/status");
    const auto start = status.find("SigBlk:");
    if (start == std::string::npos) return "no SigBlk line";
    return status.substr(start, status.find('\n', start) + 1 - start);
}

TEST(DaemonProcess, WithoutInputItReadsNothingItKeepsTheSignalMaskAndAProgramThatCannotStartEndsWith127) {
    DaemonFolder folder;
    ASSERT_FALSE(folder.path().empty());
    const struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> arguments;
        int status;
        std::string log;
    } cases[] = {
        {"no input given", "/bin/sh", {"-c", "if read line; then echo \"read $line\"; else echo end; fi"}, 0, "end\n"},
        {"a program that is not there", (folder.path() / "missing").string(), {}, 127, ""},
        {"a file that is no program", "/dev/null", {}, 127, ""},
        // The signals the test's thread blocks, and no more, are blocked in the program started.
        {"the signal mask", "/bin/grep", {"SigBlk", "/proc/self/status"}, 0, ownBlockedSignals()},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path log = folder.path() / ("case-" + std::to_string(index++) + ".log");
        const pid_t pid = spawnDaemon(c.program, c.arguments, {}, log);
        ASSERT_GT(pid, 0);
        EXPECT_EQ(exitStatus(pid), c.status);
        EXPECT_EQ(readTextFile(log), c.log);
    }
}

} // namespace
} // namespace veltrane::test

/*
 * Starts the test program again through /proc/self/exe with a filter naming the running test, and
 * tells the two processes apart by an environment variable that carries that test's name. The
 * parent collects the child's output and errors through one pipe until end of file or the
 * deadline, then reaps the child and turns its wait status into a ChildRun.
 * ranInChildWithoutLeaks() builds on this and puts expectations on the result.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace veltrane::test {

namespace {

constexpr std::string_view kChildVariable = "VT_TEST_CHILD";

std::string currentTestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    if (info == nullptr) {
        return "";
    }
    return std::string(info->test_suite_name()) + "." + info->name();
}

} // namespace

bool isChildRun() {
    const char* value = std::getenv(std::string(kChildVariable).c_str());
    // The name is compared, not just the variable's presence, so a test other than the one the
    // child was started for does not take itself for the child.
    return value != nullptr && currentTestName() == value;
}

ChildRun runCurrentTestInChild(std::chrono::seconds limit) { return runCurrentTestInChild({}, limit); }

ChildRun runCurrentTestInChild(const std::vector<std::string>& extra, std::chrono::seconds limit) {
    ChildRun run;
    const std::string name = currentTestName();
    const std::string filter = "--gtest_filter=" + name;
    const std::string marker = std::string(kChildVariable) + "=" + name;

    // These arrays only borrow their text: filter, marker and the strings in extra must stay alive
    // and unchanged until posix_spawn has returned.
    std::vector<char*> arguments{const_cast<char*>("/proc/self/exe"), const_cast<char*>(filter.c_str()),
                                 const_cast<char*>("--gtest_color=no"), nullptr};
    std::vector<char*> environment;
    const auto replaced = [&](std::string_view entry) {
        if (entry.starts_with(std::string(kChildVariable) + "=")) return true;
        for (const std::string& added : extra) {
            const auto equals = added.find('=');
            // The comparison includes the '=', so an added "A=1" displaces "A=0" but leaves "AB=0"
            // alone.
            if (equals != std::string::npos && entry.starts_with(std::string_view(added).substr(0, equals + 1))) {
                return true;
            }
        }
        return false;
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!replaced(*entry)) {
            environment.push_back(*entry);
        }
    }
    for (const std::string& added : extra) environment.push_back(const_cast<char*>(added.c_str()));
    environment.push_back(const_cast<char*>(marker.c_str()));
    environment.push_back(nullptr);

    int output[2];
    // Close-on-exec applies to both pipe ends but not to the copies made on descriptors 1 and 2,
    // so the child keeps just those. The parent closes its own write end after the spawn, since
    // read() could not report end of file while it stayed open.
    if (::pipe2(output, O_CLOEXEC) != 0) {
        run.output = "no pipe for the child's output";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    // Nothing else of the parent's (sockets of other tests' servers) goes into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, arguments.data(), environment.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    if (spawned != 0) {
        ::close(output[0]);
        run.output = "the child did not start";
        return run;
    }

    // Reads until the child closes its output (it has ended) or the limit passes.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd readable{output[0], POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A poll that timed out goes back to the deadline check at the top of the loop, which does
        // the killing.
        if (ready <= 0) {
            continue;
        }
        const ssize_t n = ::read(output[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        run.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(output[0]);
    int status = 0;
    // Reaps a killed child too, and tries again when a signal interrupts the wait.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested before the wait status, so a timeout leaves exitCode at -1 and signal at 0 even
    // though SIGKILL was sent.
    if (killed) {
        run.output += "\n(the child was still running after " + std::to_string(limit.count()) + " s and was killed)";
    } else if (WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    // A skipped test also exits with 0, so the text in the output is what sets it apart from a
    // pass.
    run.skipped = run.exitCode == 0 && run.output.find("[  SKIPPED ]") != std::string::npos;
    return run;
}

bool ranInChildWithoutLeaks() {
    if (isChildRun()) return false;
    const ChildRun child = runCurrentTestInChild();
    EXPECT_EQ(child.signal, 0) << child.output;
    // This also catches a timeout or a failed start, where signal is still 0 but the exit code is
    // -1.
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_EQ(child.output.find("LeakSanitizer"), std::string::npos) << child.output;
    return true;
}

} // namespace veltrane::test

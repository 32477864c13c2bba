#pragma once

// Runs the current test once more in a child process of the test program, for a test that changes
// what a whole process has (its descriptor limit, its network namespace) and must not change it for
// the tests after it. The child runs only this test; the test body asks isChildRun() which side it is
// on: the child does the work with ordinary assertions, the parent checks how the child ended.

#include <chrono>
#include <string>
#include <vector>

namespace veltrane::test {

struct ChildRun {
    int exitCode = -1;    // the child's exit status; -1 when it was killed or could not start
    int signal = 0;       // the signal that ended the child, 0 when it exited (or was killed for time)
    bool skipped = false;  // the child skipped the test (something the system does not allow)
    std::string output;    // what it wrote to standard output and standard error
};

// True in the child started by runCurrentTestInChild() for the running test.
bool isChildRun();

// Runs the running test in a child and waits for it; a child still running after `limit` is killed.
ChildRun runCurrentTestInChild(std::chrono::seconds limit = std::chrono::seconds(120));

// The same with variables ("NAME=value") added to the child's environment, replacing the test
// program's own of the same names (e.g. sanitizer options, which a process reads as it starts).
ChildRun runCurrentTestInChild(const std::vector<std::string>& environment,
                               std::chrono::seconds limit = std::chrono::seconds(120));

// For a test of what a process leaves behind at its end: outside the child, runs the running test in a
// child, expects it to end with status 0 and without a report of the leak check, and returns true (the
// body then returns); in the child, returns false and the body does the work.
bool ranInChildWithoutLeaks();

} // namespace veltrane::test

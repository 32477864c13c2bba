#pragma once

// Starting and ending the system daemons that tests run privately (a D-Bus daemon, gnome-keyring,
// polkitd): found on PATH, started with exactly the environment given, their output kept in a log
// file of the test's own, and ended when the test process ends.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

typedef struct _GDBusConnection GDBusConnection;

namespace veltrane::test {

// The first executable of that name on PATH.
std::optional<std::string> findProgram(const std::string& name);

// The file's whole text; empty when it cannot be read.
std::string readTextFile(const std::filesystem::path& path);

// Starts `program` with exactly `arguments` and `environment`; standard input from `input` (or
// /dev/null when negative), standard output and error into `log`, and `extra` as descriptor 3 when
// given. The child is sent SIGTERM when the test process ends.
pid_t spawnDaemon(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::filesystem::path& log, int input = -1,
                  int extra = -1);

// Sends SIGTERM and reaps the child; `pid` is then -1. Nothing for a pid that is not positive.
void stopDaemon(pid_t& pid);

// Whether the child has ended (and is reaped).
bool daemonExited(pid_t pid);

// Starts dbus-daemon on `config` and reads the address it prints, waiting at most `limit`; `pid` is the
// daemon's. None when it did not start or print an address in time (its log says why).
std::optional<std::string> startBusDaemon(const std::string& program, const std::filesystem::path& config,
                                          const std::vector<std::string>& environment,
                                          const std::filesystem::path& log, std::chrono::seconds limit, pid_t& pid);

// A message-bus connection of GIO to `address`; null when it cannot be made.
GDBusConnection* connectToBusAddress(const std::string& address);

} // namespace veltrane::test

#include "tests/support/PrivatePolkit.h"

#include "tests/support/DaemonProcess.h"
#include "tests/support/TestPaths.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>
#include <gtest/gtest.h>

#ifndef VT_POLKIT_POLICY_FILE
#error "VT_POLKIT_POLICY_FILE names the application's polkit action file"
#endif

namespace veltrane::test {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(20);
// How the parent hands its bus to the child run of the same test.
constexpr const char* kBusVariable = "VT_PRIVATE_POLKIT_BUS";
constexpr const char* kDaemon = "/usr/lib/polkit-1/polkitd";
constexpr const char* kPolkitName = "org.freedesktop.PolicyKit1";

// The rule file's text: one rule that answers for the application's action alone.
std::string ruleText(PrivatePolkit::Answer answer) {
    const char* result = "polkit.Result.YES";
    switch (answer) {
    case PrivatePolkit::Answer::grant: result = "polkit.Result.YES"; break;
    case PrivatePolkit::Answer::refuse: result = "polkit.Result.NO"; break;
    case PrivatePolkit::Answer::askOwner: result = "polkit.Result.AUTH_SELF"; break;
    }
    // Appended to one named string: GCC 12 reports a false out-of-bounds copy for a chain of `+` on
    // temporary strings here.
    std::string rule = "polkit.addRule(function(action, subject) {\n    if (action.id == \"";
    rule += PrivatePolkit::kActionID;
    rule += "\") return ";
    rule += result;
    rule += ";\n});\n";
    return rule;
}

} // namespace

PrivatePolkit::PrivatePolkit(Options options) {
    const char* handed = std::getenv(kBusVariable);
    if (isChildRun() && handed != nullptr && *handed != '\0') {
        // The child run of a root test: the parent's bus and daemon answer; this process asks as nobody.
        address_ = handed;
        becomeOrdinaryUser();
        return;
    }
    start(options);
    if (!failure_.empty()) return;
    if (options.ordinaryCaller && ::geteuid() == 0) {
        const std::string tests = testsFolderForOrdinaryUser();
        if (tests.empty()) return;
        ranInChild_ = true;
        // Each variable appended to a named string (see ruleText on GCC 12 and `+` chains).
        std::string bus = kBusVariable;
        bus += '=';
        bus += address_;
        std::string testsFolder = "VT_TEST_TESTS_DIR=";
        testsFolder += tests;
        childRun_ = runCurrentTestInChild({std::move(bus), std::move(testsFolder)});
        if (childRun_.exitCode != 0 || childRun_.signal != 0) {
            ADD_FAILURE() << "the test's run as an ordinary user failed (exit " << childRun_.exitCode << ", signal "
                          << childRun_.signal << "):\n"
                          << childRun_.output << "\npolkitd:\n"
                          << daemonLog();
        }
    }
}

PrivatePolkit::~PrivatePolkit() {
    stopDaemon(daemon_);
    stopDaemon(bus_);
    if (!testsCopy_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(testsCopy_, ignored);
    }
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

std::string PrivatePolkit::daemonLog() const {
    return directory_.empty() ? std::string() : readTextFile(directory_ / "polkitd.log");
}

void PrivatePolkit::start(const Options& options) {
    if (!findProgram("dbus-daemon") || !findProgram("unshare") || ::access(kDaemon, X_OK) != 0) {
        failure_ = "the private polkit could not start: dbus-daemon, unshare or polkitd is not installed "
                   "(scripts/install-deps installs them)";
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-polkit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        failure_ = "the private polkit could not start: no temporary directory";
        return;
    }
    directory_ = pattern;
    // Readable by polkitd's own user (it reads the rules and actions) and, in a child run, by nobody
    // (who connects to the bus's socket in here).
    for (const std::filesystem::path& folder :
         {directory_, directory_ / "bus", directory_ / "rules", directory_ / "actions"}) {
        std::filesystem::create_directories(folder);
        ::chmod(folder.c_str(), 0755);
    }
    startBus();
    if (!failure_.empty()) return;
    startDaemon(options);
    if (!failure_.empty()) {
        stopDaemon(daemon_);
        stopDaemon(bus_);
    }
}

void PrivatePolkit::startBus() {
    // A system bus in name only: it listens in the temporary folder, lets anyone own any name and
    // starts no services.
    const auto config = directory_ / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>system</type>\n  <listen>unix:dir="
                          << (directory_ / "bus").string()
                          << "</listen>\n  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n    <allow user=\"*\"/>\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    ::chmod(config.c_str(), 0644);
    const auto address = startBusDaemon(*findProgram("dbus-daemon"), config, {"PATH=/usr/bin:/bin"},
                                        directory_ / "bus.log", kStartLimit, bus_);
    if (!address) {
        failure_ = "the private system bus could not start: " + readTextFile(directory_ / "bus.log");
        return;
    }
    address_ = *address;
}

void PrivatePolkit::startDaemon(const Options& options) {
    {
        std::ofstream rule(directory_ / "rules" / "10-veltranex-test.rules");
        rule << ruleText(options.answer);
    }
    ::chmod((directory_ / "rules" / "10-veltranex-test.rules").c_str(), 0644);
    if (options.actionInstalled) {
        std::error_code code;
        const auto action = directory_ / "actions" / "xyz.veltrane.veltranex.policy";
        std::filesystem::copy_file(VT_POLKIT_POLICY_FILE, action, code);
        if (code) {
            failure_ = "the private polkit could not start: the action file " + std::string(VT_POLKIT_POLICY_FILE) +
                       " could not be copied (" + code.message() + ")";
            return;
        }
        ::chmod(action.c_str(), 0644);
    }
    // The folders are bound in a mount namespace of the daemon's own (private propagation, unshare's
    // default), so nothing of this is seen outside it. The paths come as the script's arguments, never
    // inside its text.
    const std::string script =
        "mount --bind \"$1\" /etc/polkit-1/rules.d && mount --bind \"$1\" /usr/share/polkit-1/rules.d && "
        "mount --bind \"$2\" /usr/share/polkit-1/actions && exec \"$3\"";
    std::vector<std::string> arguments;
    if (::geteuid() != 0) {
        // Mounting needs a user namespace of its own; polkitd then switches to its own user, which that
        // namespace maps only with subordinate ids.
        arguments = {"--map-auto", "--map-root-user"};
    }
    for (const std::string& argument : {std::string("--mount"), std::string("/bin/sh"), std::string("-c"), script,
                                        std::string("sh"), (directory_ / "rules").string(),
                                        (directory_ / "actions").string(), std::string(kDaemon)}) {
        arguments.push_back(argument);
    }
    daemon_ = spawnDaemon(*findProgram("unshare"), arguments,
                          {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "DBUS_SYSTEM_BUS_ADDRESS=" + address_},
                          directory_ / "polkitd.log");
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    bool owned = false;
    while (!owned && std::chrono::steady_clock::now() < limit) {
        if (daemonExited(daemon_)) {
            daemon_ = -1;
            break;
        }
        owned = daemonOwnsName();
        // polkitd takes its name once it has read its rules: a bounded wait for that condition.
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!owned) failure_ = "polkitd did not come up on the private system bus:\n" + daemonLog();
}

bool PrivatePolkit::daemonOwnsName() {
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    if (bus == nullptr) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", kPolkitName), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return owned != FALSE;
}

namespace {

// Whether a user who is neither the owner nor in the group (nobody) can open `path`: every folder on
// the way can be entered, and the file or folder itself read (and, a folder, entered).
bool openToOthers(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    const mode_t needed = S_ISDIR(status.st_mode) ? (S_IROTH | S_IXOTH) : S_IROTH;
    if ((status.st_mode & needed) != needed) return false;
    for (std::filesystem::path folder = path.parent_path(); ; folder = folder.parent_path()) {
        if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) return false;
        if (folder == folder.root_path()) return true;
    }
}

// Whether every file and folder under `folder` (links not followed) is open to others once the way
// to it is.
bool contentsOpenToOthers(const std::filesystem::path& folder) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        const auto status = it->symlink_status(error);
        if (error) return false;
        if (std::filesystem::is_symlink(status)) continue;
        const auto permissions = status.permissions();
        const bool folderEntry = std::filesystem::is_directory(status);
        if ((permissions & std::filesystem::perms::others_read) == std::filesystem::perms::none) return false;
        if (folderEntry && (permissions & std::filesystem::perms::others_exec) == std::filesystem::perms::none) {
            return false;
        }
    }
    return !error;
}

} // namespace

std::string PrivatePolkit::testsFolderForOrdinaryUser() {
    const std::filesystem::path tests = testsFolder();
    const std::filesystem::path needed[] = {tests / "fixtures", tests / "browser"};
    bool open = true;
    for (const auto& folder : needed) open = open && openToOthers(folder) && contentsOpenToOthers(folder);
    if (open) return tests.string();

    // A copy in the temporary folder: hard links where the files are open to others already (nothing
    // is copied), else whole copies made readable. Only the test's own fixtures and driver are in it.
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-polkit-tests-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr || ::chmod(pattern.c_str(), 0755) != 0) {
        failure_ = "the run as nobody cannot read " + tests.string() +
                   " (a folder above it is closed to other users) and no temporary copy could be made";
        return {};
    }
    testsCopy_ = pattern;
    std::error_code error;
    for (const auto& folder : needed) {
        const auto target = testsCopy_ / folder.filename();
        const bool linkable = contentsOpenToOthers(folder);
        std::filesystem::copy(folder, target,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks |
                                  (linkable ? std::filesystem::copy_options::create_hard_links
                                            : std::filesystem::copy_options::none),
                              error);
        if (error && linkable) {
            // Another file system: whole copies.
            std::filesystem::remove_all(target, error);
            std::filesystem::copy(folder, target,
                                  std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                                  error);
        }
        if (error) break;
        if (!contentsOpenToOthers(target)) {
            for (auto it = std::filesystem::recursive_directory_iterator(target, error);
                 !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
                if (it->is_symlink()) continue;
                const auto add = it->is_directory() ? (std::filesystem::perms::others_read | std::filesystem::perms::others_exec)
                                                    : std::filesystem::perms::others_read;
                std::filesystem::permissions(it->path(), add, std::filesystem::perm_options::add, error);
            }
            std::filesystem::permissions(target, std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
                                         std::filesystem::perm_options::add, error);
        }
        if (error) break;
    }
    if (error || !openToOthers(testsCopy_ / "browser") || !contentsOpenToOthers(testsCopy_)) {
        failure_ = "the run as nobody cannot read " + tests.string() +
                   " (a folder above it is closed to other users) and copying it to " + testsCopy_.string() +
                   " failed: " + (error ? error.message() : std::string("the copy is not readable"));
        return {};
    }
    return testsCopy_.string();
}

void PrivatePolkit::becomeOrdinaryUser() {
    if (::geteuid() != 0) return;
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t uid = nobody != nullptr ? nobody->pw_uid : 65534;
    const gid_t gid = nobody != nullptr ? nobody->pw_gid : 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
        failure_ = std::string("the child run could not become nobody: ") + std::strerror(errno);
        return;
    }
    // A change of user makes the process undumpable, which would keep the leak checker from reading
    // its own threads at exit.
    ::prctl(PR_SET_DUMPABLE, 1);
    std::string home = (std::filesystem::temp_directory_path() / "vt-polkit-home-XXXXXX").string();
    if (::mkdtemp(home.data()) != nullptr) {
        directory_ = home;  // removed with the harness
        ::setenv("HOME", home.c_str(), 1);
    }
    ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace veltrane::test

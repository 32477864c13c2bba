#include "tests/support/PrivateSecretService.h"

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
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gio/gio.h>

namespace veltrane::test {

namespace {

constexpr const char* kPassword = "throwaway-test-keyring";
constexpr auto kStartLimit = std::chrono::seconds(20);

// The first executable of that name on PATH.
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

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts `program` with exactly `arguments` and `environment`; standard input from `input` (or
// /dev/null), standard output and error into `log`, and `extra` as descriptor 3 when given. The child
// ends when the test process does. Only async-signal-safe calls between fork and exec.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, int input, const std::filesystem::path& log, int extra) {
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

void stopChild(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

bool exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

GDBusConnection* connect(const std::string& address) {
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// One method call's reply, or null.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
               GVariant* parameters, const char* replyType) {
    return g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, G_VARIANT_TYPE(replyType),
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
}

// The object path of the default keyring once the service has one, unlocked.
std::optional<std::string> unlockedDefaultKeyring(GDBusConnection* bus) {
    GVariant* owner = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", "org.freedesktop.secrets"), "(b)");
    if (owner == nullptr) return std::nullopt;
    gboolean owned = FALSE;
    g_variant_get(owner, "(b)", &owned);
    g_variant_unref(owner);
    if (!owned) return std::nullopt;
    GVariant* alias = call(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           "ReadAlias", g_variant_new("(s)", "default"), "(o)");
    if (alias == nullptr) return std::nullopt;
    const gchar* text = nullptr;
    g_variant_get(alias, "(&o)", &text);
    const std::string path(text);
    g_variant_unref(alias);
    if (path == "/") return std::nullopt;
    GVariant* locked = call(bus, "org.freedesktop.secrets", path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
    if (locked == nullptr) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(locked, "(v)", &value);
    const bool isLocked = g_variant_get_boolean(value) != FALSE;
    g_variant_unref(value);
    g_variant_unref(locked);
    if (isLocked) return std::nullopt;
    return path;
}

} // namespace

PrivateSecretService& PrivateSecretService::shared() {
    static PrivateSecretService instance;
    return instance;
}

PrivateSecretService::PrivateSecretService() {
    startBus();
    if (failure_.empty()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    } else {
        stopChild(bus_);
    }
}

PrivateSecretService::~PrivateSecretService() {
    stopChild(keyring_);
    stopChild(bus_);
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

bool PrivateSecretService::reset() {
    if (bus_ <= 0) return false;  // the bus did not start; failure_ says why
    stopChild(keyring_);
    failure_.clear();
    std::error_code ignored;
    std::filesystem::remove_all(directory_ / "data", ignored);
    std::filesystem::create_directories(directory_ / "data");
    ::chmod((directory_ / "data").c_str(), 0700);
    startKeyring();
    if (!failure_.empty()) stopChild(keyring_);
    return failure_.empty();
}

void PrivateSecretService::startBus() {
    const auto busProgram = findProgram("dbus-daemon");
    if (!busProgram || !findProgram("gnome-keyring-daemon")) {
        failure_ = "the private Secret Service could not start: dbus-daemon or gnome-keyring-daemon is not installed "
                   "(scripts/install-deps installs them)";
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-keyring-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        failure_ = "the private Secret Service could not start: no temporary directory";
        return;
    }
    directory_ = pattern;
    for (const char* folder : {"home", "data", "config", "runtime"}) {
        std::filesystem::create_directories(directory_ / folder);
        ::chmod((directory_ / folder).c_str(), 0700);
    }
    const auto runtime = directory_ / "runtime";

    // A session bus that only listens on a socket in the temporary directory and starts no services.
    const auto config = directory_ / "bus.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
                          << runtime.string()
                          << "</listen>\n  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    int addressPipe[2];
    if (::pipe2(addressPipe, O_CLOEXEC) != 0) {
        failure_ = "the private session bus could not start: no pipe";
        return;
    }
    const std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=" + (directory_ / "home").string(),
                                               "XDG_RUNTIME_DIR=" + runtime.string()};
    bus_ = spawn(*busProgram, {"--config-file=" + config.string(), "--nofork", "--print-address=3"}, environment, -1,
                 directory_ / "bus.log", addressPipe[1]);
    ::close(addressPipe[1]);
    std::string address;
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    while (address.find('\n') == std::string::npos && std::chrono::steady_clock::now() < limit) {
        pollfd readable{addressPipe[0], POLLIN, 0};
        if (::poll(&readable, 1, 100) <= 0) continue;
        char buffer[512];
        const ssize_t n = ::read(addressPipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        address.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(addressPipe[0]);
    if (bus_ <= 0 || address.find('\n') == std::string::npos) {
        failure_ = "the private session bus could not start: " + readFile(directory_ / "bus.log");
        return;
    }
    address_ = address.substr(0, address.find('\n'));
}

void PrivateSecretService::startKeyring() {
    const auto keyringProgram = findProgram("gnome-keyring-daemon");
    // The daemon creates the login keyring with the password from its input, unlocks it and makes it
    // the default.
    int passwordPipe[2];
    if (!keyringProgram || ::pipe2(passwordPipe, O_CLOEXEC) != 0) {
        failure_ = "the throwaway keyring could not start";
        return;
    }
    const auto runtime = directory_ / "runtime";
    keyring_ = spawn(*keyringProgram, {"--foreground", "--components=secrets", "--unlock"},
                     {"PATH=/usr/bin:/bin", "HOME=" + (directory_ / "home").string(),
                      "XDG_DATA_HOME=" + (directory_ / "data").string(),
                      "XDG_CONFIG_HOME=" + (directory_ / "config").string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                      "DBUS_SESSION_BUS_ADDRESS=" + address_},
                     passwordPipe[0], directory_ / "keyring.log", -1);
    ::close(passwordPipe[0]);
    const ssize_t written = ::write(passwordPipe[1], kPassword, std::strlen(kPassword));
    ::close(passwordPipe[1]);
    if (keyring_ <= 0 || written < 0) {
        failure_ = "the throwaway keyring could not start";
        return;
    }

    GDBusConnection* bus = connect(address_);
    if (bus == nullptr) {
        failure_ = "the private session bus does not accept connections at " + address_;
        return;
    }
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    bool unlocked = false;
    while (!unlocked && std::chrono::steady_clock::now() < limit) {
        if (exited(keyring_)) {
            keyring_ = -1;
            break;
        }
        unlocked = unlockedDefaultKeyring(bus).has_value();
        // The daemon registers on the bus shortly after it starts: a bounded wait for that condition.
        if (!unlocked) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!unlocked) {
        failure_ = "the throwaway keyring did not come up unlocked on the private bus: " +
                   readFile(directory_ / "keyring.log");
    }
}

bool PrivateSecretService::lockDefaultKeyring() {
    GDBusConnection* bus = connect(address_);
    if (bus == nullptr) return false;
    bool done = false;
    if (const auto path = unlockedDefaultKeyring(bus)) {
        const gchar* objects[] = {path->c_str()};
        GVariant* reply = call(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                               "org.freedesktop.Secret.Service", "Lock",
                               g_variant_new("(@ao)", g_variant_new_objv(objects, 1)), "(aoo)");
        if (reply != nullptr) {
            g_variant_unref(reply);
            done = !unlockedDefaultKeyring(bus).has_value();
        }
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return done;
}

void PrivateSecretService::stopKeyring() { stopChild(keyring_); }

int PrivateSecretService::itemCount(const std::string& service, const std::string& account) {
    GDBusConnection* bus = connect(address_);
    if (bus == nullptr) return -1;
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
    g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
    GVariant* reply = call(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service",
                           "SearchItems", g_variant_new("(a{ss})", &attributes), "(aoao)");
    int count = -1;
    if (reply != nullptr) {
        GVariant* unlocked = g_variant_get_child_value(reply, 0);
        GVariant* locked = g_variant_get_child_value(reply, 1);
        count = static_cast<int>(g_variant_n_children(unlocked) + g_variant_n_children(locked));
        g_variant_unref(unlocked);
        g_variant_unref(locked);
        g_variant_unref(reply);
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return count;
}

} // namespace veltrane::test

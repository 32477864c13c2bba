/*
 * Runs a throwaway dbus-daemon and gnome-keyring-daemon as child processes and watches the traffic
 * between them and their clients. Constructing the shared service brings up the bus alone and
 * publishes its address in the environment; a keyring exists only after reset(), which replaces
 * the keyring daemon and its data while the bus and its address stay. Queries go over short-lived
 * connections opened from that address and closed again before the method returns. The session
 * counter instead keeps one connection turned into a bus monitor, whose filter updates counts on
 * GLib's worker thread while the test thread waits for them under a mutex.
 */
#include "tests/support/PrivateSecretService.h"

#include "tests/support/DaemonProcess.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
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

// One method call's reply, or null.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface, const char* method,
               GVariant* parameters, const char* replyType) {
    // With no error pointer passed, a D-Bus error, a reply of another type and a timeout after
    // 5000 ms all come back as null. The call takes over the floating parameters; the caller must
    // unref a reply that is not null.
    return g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, G_VARIANT_TYPE(replyType),
                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
}

// The object path of the default keyring once the service has one, unlocked.
std::optional<std::string> unlockedDefaultKeyring(GDBusConnection* bus) {
    // The question goes to the bus itself, so it is answered even while no keyring is registered.
    // Nothing is returned for a missing service, a missing default, a locked keyring and a failed
    // call alike; callers cannot tell these apart.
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
    // "&o" lends a pointer into the reply, so the path is copied into a string before the reply is
    // released.
    g_variant_get(alias, "(&o)", &text);
    const std::string path(text);
    g_variant_unref(alias);
    // ReadAlias answers "/" when no collection carries the alias, which is the case until the
    // daemon has made its default keyring.
    if (path == "/") return std::nullopt;
    GVariant* locked = call(bus, "org.freedesktop.secrets", path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                            g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), "(v)");
    if (locked == nullptr) return std::nullopt;
    GVariant* value = nullptr;
    // Reading "v" hands out a new reference to the inner value, so both it and the reply around it
    // need an unref.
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

// Only a bus that started is published to the process; after a failure the environment keeps its
// earlier value. Since GLib holds on to its session bus connection, shared() has to run before
// anything in the process connects to the session bus.
PrivateSecretService::PrivateSecretService() {
    startBus();
    if (failure_.empty()) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    } else {
        stopDaemon(bus_);
    }
}

PrivateSecretService::~PrivateSecretService() {
    // The keyring goes before the bus it is connected to, and the folder last, when neither daemon
    // should be using its files. The error_code overload keeps a failed removal from throwing out
    // of the destructor.
    stopDaemon(keyring_);
    stopDaemon(bus_);
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

bool PrivateSecretService::reset() {
    // Checked before failure_ is cleared below, so the reason the bus did not start survives
    // repeated resets.
    if (bus_ <= 0) return false;  // the bus did not start; failure_ says why
    stopDaemon(keyring_);
    failure_.clear();
    std::error_code ignored;
    // The old daemon is stopped first so that it cannot write into the data folder while it is
    // emptied. Only this folder is renewed; home, config and runtime carry over from one reset to
    // the next.
    std::filesystem::remove_all(directory_ / "data", ignored);
    std::filesystem::create_directories(directory_ / "data");
    ::chmod((directory_ / "data").c_str(), 0700);
    startKeyring();
    // startKeyring() can fail with its daemon still running, for example when the time limit
    // passes, so that daemon is ended here.
    if (!failure_.empty()) stopDaemon(keyring_);
    return failure_.empty();
}

void PrivateSecretService::startBus() {
    const auto busProgram = findProgram("dbus-daemon");
    // The keyring program is looked up already here, although it starts later, so a missing
    // package is reported before any folder or process is made.
    if (!busProgram || !findProgram("gnome-keyring-daemon")) {
        failure_ = "the private Secret Service could not start: dbus-daemon or gnome-keyring-daemon is not installed "
                   "(scripts/install-deps installs them)";
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-keyring-XXXXXX").string();
    // mkdtemp rewrites the six X characters in place, hence the writable string. directory_ is set
    // only once the folder exists, and the destructor removes nothing while it is empty.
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
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // daemon reads it. With "unix:dir=" the daemon picks the socket's name itself, which is why
    // the address is known only from startBusDaemon's result.
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>session</type>\n  <listen>unix:dir="
                          << runtime.string()
                          << "</listen>\n  <auth>EXTERNAL</auth>\n"
                             "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    const std::vector<std::string> environment{"PATH=/usr/bin:/bin", "HOME=" + (directory_ / "home").string(),
                                               "XDG_RUNTIME_DIR=" + runtime.string()};
    const auto address = startBusDaemon(*busProgram, config, environment, directory_ / "bus.log", kStartLimit, bus_);
    if (!address) {
        failure_ = "the private session bus could not start: " + readTextFile(directory_ / "bus.log");
        return;
    }
    address_ = *address;
}

void PrivateSecretService::startKeyring() {
    const auto keyringProgram = findProgram("gnome-keyring-daemon");
    // The daemon creates the login keyring with the password from its input, unlocks it and makes it
    // the default.
    int passwordPipe[2];
    // A missing program skips pipe2, so no descriptors are left open on that path. O_CLOEXEC keeps
    // the write end out of the started daemon; holding it, the daemon would never see the end of
    // its own input.
    if (!keyringProgram || ::pipe2(passwordPipe, O_CLOEXEC) != 0) {
        failure_ = "the throwaway keyring could not start";
        return;
    }
    const auto runtime = directory_ / "runtime";
    // "--foreground" keeps the daemon in the spawned process, so keyring_ stays the pid that
    // stopping, pausing and the exit check need. XDG_DATA_HOME is the folder reset() has just
    // emptied, so no earlier keyring is found.
    keyring_ = spawnDaemon(*keyringProgram, {"--foreground", "--components=secrets", "--unlock"},
                           {"PATH=/usr/bin:/bin", "HOME=" + (directory_ / "home").string(),
                            "XDG_DATA_HOME=" + (directory_ / "data").string(),
                            "XDG_CONFIG_HOME=" + (directory_ / "config").string(),
                            "XDG_RUNTIME_DIR=" + runtime.string(), "DBUS_SESSION_BUS_ADDRESS=" + address_},
                           directory_ / "keyring.log", passwordPipe[0]);
    ::close(passwordPipe[0]);
    // The password goes out without a newline or terminating zero, and closing the pipe afterwards
    // marks its end. It is short enough to fit the pipe's buffer, so the write does not wait for
    // the daemon to read.
    const ssize_t written = ::write(passwordPipe[1], kPassword, std::strlen(kPassword));
    ::close(passwordPipe[1]);
    if (keyring_ <= 0 || written < 0) {
        failure_ = "the throwaway keyring could not start";
        return;
    }

    GDBusConnection* bus = connectToBusAddress(address_);
    if (bus == nullptr) {
        failure_ = "the private session bus does not accept connections at " + address_;
        return;
    }
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    bool unlocked = false;
    // The limit is checked only between probes. One probe makes up to three calls of at most 5 s
    // each, so a probe begun just before the 20 s are over can still add about 15 s.
    while (!unlocked && std::chrono::steady_clock::now() < limit) {
        if (daemonExited(keyring_)) {
            // Forgetting the pid keeps later signals away from a number the system may since have
            // given to another process.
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
                   readTextFile(directory_ / "keyring.log");
    }
}

bool PrivateSecretService::lockDefaultKeyring() {
    GDBusConnection* bus = connectToBusAddress(address_);
    if (bus == nullptr) return false;
    bool done = false;
    // A keyring that is already locked yields no path here, so a second lock in a row returns
    // false.
    if (const auto path = unlockedDefaultKeyring(bus)) {
        const gchar* objects[] = {path->c_str()};
        GVariant* reply = call(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                               "org.freedesktop.Secret.Service", "Lock",
                               g_variant_new("(@ao)", g_variant_new_objv(objects, 1)), "(aoo)");
        if (reply != nullptr) {
            g_variant_unref(reply);
            // The reply alone is not taken as proof, since Lock may answer with a prompt instead
            // of locking; the keyring's state is read again.
            done = !unlockedDefaultKeyring(bus).has_value();
        }
    }
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return done;
}

void PrivateSecretService::stopKeyring() { stopDaemon(keyring_); }

// The check for a positive pid matters beyond the missing daemon: kill() with -1 would signal
// every process the user may signal, and with 0 the test's own process group.
bool PrivateSecretService::pauseKeyring() { return keyring_ > 0 && ::kill(keyring_, SIGSTOP) == 0; }

bool PrivateSecretService::resumeKeyring() { return keyring_ > 0 && ::kill(keyring_, SIGCONT) == 0; }

int PrivateSecretService::itemCount(const std::string& service, const std::string& account) {
    GDBusConnection* bus = connectToBusAddress(address_);
    if (bus == nullptr) return -1;
    GVariantBuilder attributes;
    g_variant_builder_init(&attributes, G_VARIANT_TYPE("a{ss}"));
    g_variant_builder_add(&attributes, "{ss}", "service", service.c_str());
    g_variant_builder_add(&attributes, "{ss}", "account", account.c_str());
    // g_variant_new consumes the builder, so it needs no clearing. SearchItems returns the
    // unlocked and the locked matches as two lists: with 2 in the first and 1 in the second the
    // result is 3, and no match gives 0 rather than -1.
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

// MARK: Counting sessions

namespace {

// The method the markers call: a ping of the bus itself, on an object path nothing else uses.
constexpr const char* kMarkerPath = "/xyz/veltrane/test/SessionMarker";
constexpr auto kMarkerLimit = std::chrono::seconds(10);

} // namespace

// The filter receives a raw pointer to this, so it must stay at one address until the monitor is
// closed. The mutex guards the two counts, which the worker thread writes and the test thread
// reads.
struct SecretSessionCounter::State {
    // Stays null unless the bus accepted the monitor, which makes it the flag behind started().
    GDBusConnection* monitor = nullptr;
    guint filter = 0;
    std::mutex mutex;
    std::condition_variable seen;
    int sessions = 0;
    int markers = 0;
};

namespace {

// Runs on the monitor's worker thread for every message it receives. The calls and signals the bus
// copies to it are counted and consumed (a monitor never answers); replies go on to their callers.
GDBusMessage* countSessions(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    // Outgoing messages must pass as well: the BecomeMonitor call itself runs through this filter
    // and would otherwise never be sent.
    if (!incoming || (type != G_DBUS_MESSAGE_TYPE_METHOD_CALL && type != G_DBUS_MESSAGE_TYPE_SIGNAL)) return message;
    auto* state = static_cast<SecretSessionCounter::State*>(data);
    if (type == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        const char* interface = g_dbus_message_get_interface(message);
        const char* member = g_dbus_message_get_member(message);
        const char* path = g_dbus_message_get_path(message);
        // A method call may lack an interface, and strcmp does not accept null.
        const auto is = [](const char* value, const char* expected) {
            return value != nullptr && std::strcmp(value, expected) == 0;
        };
        std::lock_guard lock(state->mutex);
        if (is(interface, "org.freedesktop.Secret.Service") && is(member, "OpenSession")) ++state->sessions;
        // The monitor's rule lets every Ping through; the path tells the markers from pings sent
        // by other clients.
        if (is(interface, "org.freedesktop.DBus.Peer") && is(member, "Ping") && is(path, kMarkerPath)) {
            ++state->markers;
            state->seen.notify_all();
        }
    }
    // The filter owns the message it is given, so one that is not passed on is released here, and
    // null tells GLib to drop it.
    g_object_unref(message);
    return nullptr;
}

} // namespace

SecretSessionCounter::SecretSessionCounter(const std::string& busAddress)
    : address_(busAddress), state_(std::make_unique<State>()) {
    GDBusConnection* monitor = connectToBusAddress(address_);
    if (monitor == nullptr) return;
    // Installed before the connection becomes a monitor, so no copied call can arrive uncounted.
    state_->filter = g_dbus_connection_add_filter(monitor, countSessions, state_.get(), nullptr);
    const gchar* rules[] = {"type='method_call',interface='org.freedesktop.Secret.Service',member='OpenSession'",
                            "type='method_call',interface='org.freedesktop.DBus.Peer',member='Ping'"};
    GVariant* reply = g_dbus_connection_call_sync(
        monitor, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring", "BecomeMonitor",
        g_variant_new("(@asu)", g_variant_new_strv(rules, 2), 0u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    if (reply == nullptr) {
        g_dbus_connection_remove_filter(monitor, state_->filter);
        g_dbus_connection_close_sync(monitor, nullptr, nullptr);
        g_object_unref(monitor);
        return;
    }
    g_variant_unref(reply);
    state_->monitor = monitor;
}

SecretSessionCounter::~SecretSessionCounter() {
    if (state_->monitor == nullptr) return;
    // Closing first: once closed, the worker calls the filter no more.
    g_dbus_connection_close_sync(state_->monitor, nullptr, nullptr);
    g_dbus_connection_remove_filter(state_->monitor, state_->filter);
    g_object_unref(state_->monitor);
}

bool SecretSessionCounter::started() const noexcept { return state_->monitor != nullptr; }

int SecretSessionCounter::opened() {
    if (!started()) return -1;
    int expected = 0;
    {
        std::lock_guard lock(state_->mutex);
        // The marker sent below has to raise the count by one: with 2 seen so far, the wait ends
        // at 3.
        expected = state_->markers + 1;
    }
    // The bus hands its monitor the messages in the order it routes them, so once the marker has
    // arrived, so has every call that was answered before it was sent.
    GDBusConnection* bus = connectToBusAddress(address_);
    if (bus == nullptr) return -1;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", kMarkerPath, "org.freedesktop.DBus.Peer",
                                                  "Ping", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                                  nullptr);
    // Whether the ping succeeded is not checked; what counts is that the monitor saw it, which the
    // wait below establishes.
    if (reply != nullptr) g_variant_unref(reply);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    std::unique_lock lock(state_->mutex);
    // The condition is tested before sleeping, so a marker that arrived before the lock was taken
    // is not missed. The wait returns holding the lock, which also covers reading the session
    // count.
    if (!state_->seen.wait_for(lock, kMarkerLimit, [&] { return state_->markers >= expected; })) return -1;
    return state_->sessions;
}

} // namespace veltrane::test

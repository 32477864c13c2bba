// The application's start on a desktop whose buses and keyring work, its services answering every
// call and each connection opening 200 ms late (a relay in front of the private Secret Service's bus,
// standing in for both buses): the services that reach the desktop at start (the bus gateways,
// notifications, the session lock and appearance signals, polkit, the keyring's lookups) never make
// the main thread wait for an answer, nor for Qt's bus thread while it subscribes to their signals.
// Whatever waited for one would wait at least the lag; the watch takes the kernel's account of the
// main thread's time, so that building the window (a long turn of work under the sanitizers) and a
// loaded machine do not count, only time the thread sat in a blocking call.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>

#include "VeltraneApp/platform/DesktopBus.h"
#include "VeltraneApp/platform/SecretServiceStore.h"
#include "VeltraneApp/platform/SessionLockMonitor.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/app/MainThreadWaitWatch.h"
#include "tests/support/LaggingBus.h"
#include "tests/support/PrivateSecretService.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestPatience.h"

namespace veltrane {
namespace {

namespace fs = std::filesystem;

// Every answer of a service, and every opening of a connection, comes this late; a wait of the main
// thread is counted from 50 ms.
constexpr auto kLag = std::chrono::milliseconds(200);
constexpr auto kCountedWait = std::chrono::milliseconds(50);

// The real keyring store, counting the calls that came back (however they ended).
class AnsweringSecretStore final : public SecretStore {
public:
    std::optional<SecretBytes> read(std::string_view service, std::string_view account) override {
        const Answered answered{count_};
        return inner_.read(service, account);
    }
    void write(std::string_view service, std::string_view account, std::span<const std::uint8_t> secret,
               std::string_view label) override {
        const Answered answered{count_};
        inner_.write(service, account, secret, label);
    }
    void remove(std::string_view service, std::string_view account) override {
        const Answered answered{count_};
        inner_.remove(service, account);
    }
    bool contains(std::string_view service, std::string_view account) override {
        const Answered answered{count_};
        return inner_.contains(service, account);
    }
    int answered() const { return count_.load(); }

private:
    struct Answered {
        std::atomic<int>& count;
        ~Answered() { count.fetch_add(1); }
    };
    SecretServiceStore inner_;
    std::atomic<int> count_{0};
};

void reopenTheProcesssGateways() {
    delete &DesktopBus::session();
    delete &DesktopBus::system();
}

// Memory-backed storage where there is some: a write the start makes on the main thread then waits for
// no disk, and what is measured is the bus and the keyring, not the disk of a loaded machine.
fs::path temporaryRoot() {
    std::error_code ignored;
    const fs::path memory("/dev/shm");
    return fs::is_directory(memory, ignored) ? memory : fs::temp_directory_path();
}

// Folders of the test's own for what the start reads and writes (the inbox, saved sessions).
struct OwnFolders {
    OwnFolders() : root(temporaryRoot() / ("vt-start-waits-" + uuidText(randomUUID()))) {
        for (const char* name : {"data", "config", "state", "cache"}) fs::create_directories(root / name);
    }
    ~OwnFolders() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
    test::ScopedVariable data{"XDG_DATA_HOME", (root / "data").c_str()};
    test::ScopedVariable config{"XDG_CONFIG_HOME", (root / "config").c_str()};
    test::ScopedVariable state{"XDG_STATE_HOME", (root / "state").c_str()};
    test::ScopedVariable cache{"XDG_CACHE_HOME", (root / "cache").c_str()};
};

TEST(ApplicationStartWaits, OnAWorkingDesktopTheMainThreadNeverWaitsForTheBusNorTheKeyring) {
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    test::LaggingBus bus(keyring.busAddress(), kLag);
    ASSERT_TRUE(bus.listening()) << bus.failure();
    const test::ScopedVariable session("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    const test::ScopedVariable system("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str());
    const OwnFolders folders;
    auto secrets = std::make_shared<AnsweringSecretStore>();
    // The process's gateways open on first use, on the buses of that moment: a test before this one in
    // the process may have opened them on buses of its own. Closed, they open again on this test's.
    reopenTheProcesssGateways();

    test::ApplicationFixture f;
    ApplicationParameters parameters;
    parameters.preferences = f.preferences;
    // The desktop's own services: notifications on the session bus (the inbox in the test's folder),
    // the desktop's appearance, the session lock, the system tray, polkit and the keyring.
    parameters.clock = f.clock;
    parameters.main = MainExecutor::main();
    parameters.startWorkspace = [&f](WorkspaceController&) { ++f.starts; };
    WorkspaceParameters& w = parameters.workspace;
    w.api = test::loopbackVenueAPI(f.venue, f.clock);
    w.main = MainExecutor::main();
    w.clock = f.clock;
    w.receiptClock = [clock = f.clock] { return clock->monotonicSeconds(); };
    w.frameChanges = &f.frames;
    w.frames = std::make_unique<DataFrameClock>(std::make_unique<test::HandDrivenDisplay>(), f.clock);
    test::MainThreadWaitWatch watch(kCountedWait);
    ASSERT_TRUE(watch.available()) << "the kernel keeps no scheduler counts for threads";
    // The session lock's monitor makes the process's gateways to both buses.
    w.lockMonitor = watch.measure([] { return SessionLockMonitor::forThisSession(); });
    w.secretStore = secrets;
    auto app = watch.measure([&] { return std::make_unique<VeltraneApp>(std::move(parameters)); });
    watch.measure([&] { app->activate(); });
    // The start has gone on once both buses answered, the signals are subscribed and the keyring's
    // first lookup came back.
    QElapsedTimer patience;
    patience.start();
    const auto started = [&] {
        return DesktopBus::session().state() == DesktopBus::State::available &&
               DesktopBus::system().state() == DesktopBus::State::available && !DesktopBus::stuck() &&
               secrets->answered() > 0;
    };
    while (!started() && patience.elapsed() < test::kPatience.count()) QCoreApplication::processEvents();
    ASSERT_TRUE(started()) << "session bus " << static_cast<int>(DesktopBus::session().state()) << ", system bus "
                           << static_cast<int>(DesktopBus::system().state()) << ", keyring answers "
                           << secrets->answered();
    // A few more turns with what the answers set off.
    for (int turn = 0; turn < 20; ++turn) QCoreApplication::processEvents();
    EXPECT_EQ(watch.longest(), 0) << "the main thread waited " << watch.longest() << " ms in one turn";
    app.reset();
    test::settleEvents();
    // Nothing after this test finds them on a relay that has gone.
    reopenTheProcesssGateways();
}

// The rig itself: a connection opened on the main thread (its authentication and Hello, which Qt's
// bus library waits for) is a wait the watch sees, so a start that opened one would fail above.
TEST(ApplicationStartWaits, OpeningABusConnectionOnTheMainThreadIsAWaitTheWatchSees) {
    auto& keyring = test::PrivateSecretService::shared();
    ASSERT_TRUE(keyring.reset()) << keyring.failure();
    test::LaggingBus bus(keyring.busAddress(), kLag);
    ASSERT_TRUE(bus.listening()) << bus.failure();
    test::MainThreadWaitWatch watch(kCountedWait);
    ASSERT_TRUE(watch.available()) << "the kernel keeps no scheduler counts for threads";
    const QString name = QStringLiteral("vt-opened-on-the-main-thread");
    const bool connected = watch.measure(
        [&] { return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name).isConnected(); });
    QDBusConnection::disconnectFromBus(name);
    EXPECT_TRUE(connected);
    EXPECT_GE(watch.longest(), kCountedWait.count()) << "the opening did not wait";
}

} // namespace
} // namespace veltrane

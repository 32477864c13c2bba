#include "platform/DesktopBus.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <mutex>
#include <thread>
#include <utility>

#include <condition_variable>

#include <gio/gio.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

namespace veltrane {

namespace {

// Openings whose thread has not come back from the bus library yet.
std::atomic<int> openingsInLibrary{0};

std::atomic<int> gatewayCount{0};

QString connectionName(DesktopBus::Kind kind) {
    const int n = gatewayCount.fetch_add(1) + 1;
    return QStringLiteral("veltranex-%1-%2").arg(kind == DesktopBus::Kind::session ? QStringLiteral("session")
                                                                                   : QStringLiteral("system"))
        .arg(n);
}

// The address of a bus as the environment gives it ("" for none).
std::string environmentAddress(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? std::string(value) : std::string();
}

// One bus's first hello, through GIO: authentication and Hello, bounded by a cancellable the waiting
// thread cancels at the limit. The thread keeps what it uses, so that it may finish after the start
// has gone on.
struct Hello {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    bool answered = false;
    GCancellable* cancellable = g_cancellable_new();
    ~Hello() { g_object_unref(cancellable); }
};

std::shared_ptr<Hello> sayHello(std::string address) {
    auto hello = std::make_shared<Hello>();
    std::thread([hello, address = std::move(address)] {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, hello->cancellable, &error);
        const bool answered = connection != nullptr;
        if (connection != nullptr) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        if (error != nullptr) g_error_free(error);
        const std::lock_guard<std::mutex> guard(hello->lock);
        hello->finished = true;
        hello->answered = answered;
        hello->done.notify_all();
    }).detach();
    return hello;
}

} // namespace

std::vector<const char*> DesktopBus::probeBeforeStart(std::chrono::milliseconds limit) {
    struct Bus {
        const char* name;
        const char* variable;
        std::string address;
        std::shared_ptr<Hello> hello;
    };
    std::vector<Bus> buses;
    std::string session = environmentAddress("DBUS_SESSION_BUS_ADDRESS");
    if (!session.empty()) buses.push_back(Bus{"session", "DBUS_SESSION_BUS_ADDRESS", session, nullptr});
    std::string system = environmentAddress("DBUS_SYSTEM_BUS_ADDRESS");
    if (system.empty()) system = "unix:path=/run/dbus/system_bus_socket";
    buses.push_back(Bus{"system", "DBUS_SYSTEM_BUS_ADDRESS", system, nullptr});
    for (Bus& bus : buses) bus.hello = sayHello(bus.address);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::vector<const char*> setAside;
    for (Bus& bus : buses) {
        std::unique_lock<std::mutex> lock(bus.hello->lock);
        bus.hello->done.wait_until(lock, deadline, [&] { return bus.hello->finished; });
        // A bus that answered, or refused at once (Qt's and the gateway's own attempts end at once
        // there too), is left as it is.
        if (bus.hello->finished) continue;
        lock.unlock();
        g_cancellable_cancel(bus.hello->cancellable);
        ::setenv(bus.variable, "disabled:", 1);
        setAside.push_back(bus.name);
    }
    return setAside;
}

// What the opening thread and the gateway share: the gateway while it lives. The thread posts its
// outcome to the gateway only under the lock and only while the gateway is there.
struct DesktopBus::Opening {
    std::mutex lock;
    DesktopBus* owner = nullptr;
};

DesktopBus::DesktopBus(Kind kind, QString address, std::chrono::milliseconds limit, QObject* parent)
    : QObject(parent), kind_(kind), name_(connectionName(kind)), opening_(std::make_shared<Opening>()) {
    opening_->owner = this;
    // Without an address of a session bus the library would try to launch one: there is none to reach;
    // nor is there on a bus the start set aside.
    const QByteArray variable = kind == Kind::session ? QByteArrayLiteral("DBUS_SESSION_BUS_ADDRESS")
                                                      : QByteArrayLiteral("DBUS_SYSTEM_BUS_ADDRESS");
    const QByteArray environment = qgetenv(variable.constData());
    if (address.isEmpty() &&
        ((kind == Kind::session && environment.isEmpty()) || environment == QByteArrayLiteral("disabled:"))) {
        state_ = State::unavailable;
        return;
    }
    QTimer::singleShot(limit, this, [this] {
        if (state_ == State::connecting) setState(State::unavailable);
    });
    openingsInLibrary.fetch_add(1);
    std::thread([opening = opening_, kind, address = std::move(address), name = name_] {
        QDBusConnection connection =
            !address.isEmpty() ? QDBusConnection::connectToBus(address, name)
                               : QDBusConnection::connectToBus(kind == Kind::session ? QDBusConnection::SessionBus
                                                                                     : QDBusConnection::SystemBus,
                                                               name);
        const bool connected = connection.isConnected();
        if (!connected) QDBusConnection::disconnectFromBus(name);
        openingsInLibrary.fetch_sub(1);
        const std::lock_guard<std::mutex> guard(opening->lock);
        if (opening->owner == nullptr) return;
        DesktopBus* owner = opening->owner;
        // The connection itself travels (a copy only counts a reference): the main thread never asks the
        // library for it by name, which would wait while another opening is held there.
        std::optional<QDBusConnection> opened;
        if (connected) opened.emplace(connection);
        QMetaObject::invokeMethod(
            owner, [owner, opened = std::move(opened)] { owner->opened(opened); }, Qt::QueuedConnection);
    }).detach();
}

DesktopBus::~DesktopBus() {
    {
        const std::lock_guard<std::mutex> guard(opening_->lock);
        opening_->owner = nullptr;
    }
    // Closing goes through the bus library's one thread: while an opening is held there, closing would
    // wait for it, so the connection is left to the end of the process.
    if (!connection_ || stuck()) return;
    connection_.reset();
    QDBusConnection::disconnectFromBus(name_);
}

DesktopBus& DesktopBus::session() {
    static QPointer<DesktopBus> bus;
    if (!bus) bus = new DesktopBus(Kind::session, QString(), kConnectLimit, QCoreApplication::instance());
    return *bus;
}

DesktopBus& DesktopBus::system() {
    static QPointer<DesktopBus> bus;
    if (!bus) bus = new DesktopBus(Kind::system, QString(), kConnectLimit, QCoreApplication::instance());
    return *bus;
}

std::optional<QDBusConnection> DesktopBus::connection() const {
    if (state_ != State::available || !connection_) return std::nullopt;
    return *connection_;
}

void DesktopBus::whenAvailable(QObject* context, std::function<void(const QDBusConnection&)> then) {
    if (context == nullptr) return;
    if (state_ == State::available && connection_) {
        then(*connection_);
        return;
    }
    waiting_.push_back(Waiting{context, std::move(then)});
}

bool DesktopBus::stuck() noexcept { return openingsInLibrary.load() > 0; }

void DesktopBus::opened(const std::optional<QDBusConnection>& connection) {
    if (!connection) {
        setState(State::unavailable);
        waiting_.clear();
        return;
    }
    connection_ = std::make_unique<QDBusConnection>(*connection);
    setState(State::available);
    std::vector<Waiting> waiting = std::exchange(waiting_, {});
    for (Waiting& each : waiting) {
        if (each.context) each.then(*connection_);
    }
}

void DesktopBus::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    Q_EMIT stateChanged();
}

} // namespace veltrane

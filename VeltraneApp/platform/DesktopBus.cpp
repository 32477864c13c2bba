#include "platform/DesktopBus.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include <gio/gio.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QTimer>

#include <boost/asio/any_io_executor.hpp>

#include "platform/MainExecutor.h"
#include "support/UninterruptibleCalls.h"

namespace veltrane {

namespace {

// The bus libraries' blocking calls that open a connection (authentication and Hello, which wait as
// long as the bus does): on threads of their own pool, so that a bus that never answers holds neither
// the caller nor anything else. Room for both buses' first hellos and openings at once.
constexpr std::size_t kBusCallThreads = 4;

UninterruptibleCalls& busCalls() {
    static UninterruptibleCalls& pool = UninterruptibleCalls::make(kBusCallThreads);
    return pool;
}

// Openings that have not come back from the bus library yet: counted from the moment one is handed to
// the pool until the pool lets go of it (it returned, or it was never started).
std::atomic<int> openingsInLibrary{0};

struct CountedOpening {
    CountedOpening() { openingsInLibrary.fetch_add(1); }
    ~CountedOpening() { openingsInLibrary.fetch_sub(1); }
    CountedOpening(const CountedOpening&) = delete;
    CountedOpening& operator=(const CountedOpening&) = delete;
};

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
// thread cancels at the limit. The call keeps what it uses, so that it may finish after the start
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
    const bool started = busCalls().post([hello, address = std::move(address)] {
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
    });
    if (!started) {
        // Nothing to say hello with: Qt's and the gateway's own attempts are no worse off than without it.
        const std::lock_guard<std::mutex> guard(hello->lock);
        hello->finished = true;
    }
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

DesktopBus::DesktopBus(Kind kind, QString address, std::chrono::milliseconds limit, QObject* parent,
                       std::shared_ptr<Clock> clock)
    : QObject(parent), kind_(kind), name_(connectionName(kind)) {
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
    // The bus the environment names now (as the start's hello found it), rather than the one the bus
    // library noted at its first use in the process.
    if (address.isEmpty()) {
        address = !environment.isEmpty() ? QString::fromLocal8Bit(environment)
                                         : QStringLiteral("unix:path=/run/dbus/system_bus_socket");
    }
    const boost::asio::any_io_executor main = MainExecutor::main();
    const QPointer<DesktopBus> self(this);
    limit_ = TaskHandle::spawn(main, [self, clock = clock ? std::move(clock) : Clock::system(), limit]() -> Task<void> {
        auto sleeping = clock->sleep(limit);
        co_await std::move(sleeping);
        if (self && self->state_ == State::connecting) self->setState(State::unavailable);
    });
    opening_ = TaskHandle::spawn(main, [self, address = std::move(address), name = name_]() mutable -> Task<void> {
        // The connection itself travels (a copy only counts a reference): the main thread never asks the
        // library for it by name, which would wait while another opening is held there.
        std::optional<QDBusConnection> opened;
        try {
            auto opening = busCalls().run([address = std::move(address), name,
                                           counted = std::make_shared<CountedOpening>()]() -> std::optional<QDBusConnection> {
                QDBusConnection connection = QDBusConnection::connectToBus(address, name);
                if (!connection.isConnected()) {
                    QDBusConnection::disconnectFromBus(name);
                    return std::nullopt;
                }
                return connection;
            });
            opened = co_await std::move(opening);
        } catch (const CancellationError&) {
            // The gateway went: the opening finishes in the library and its connection stays unused.
            co_return;
        } catch (const UninterruptibleCallError&) {
            // No thread to open it on: as a bus that refused.
        }
        if (self) self->opened(opened);
    });
}

DesktopBus::~DesktopBus() {
    opening_.cancel();
    limit_.cancel();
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

void DesktopBus::whenAvailableInATurnOfItsOwn(QObject* context, std::function<void(const QDBusConnection&)> then) {
    whenAvailable(context, [context, then = std::move(then)](const QDBusConnection& connection) {
        QTimer::singleShot(0, context, [then, connection] { then(connection); });
    });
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

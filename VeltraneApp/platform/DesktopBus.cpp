#include "VeltraneApp/platform/DesktopBus.h"

#include <atomic>
#include <memory>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include <gio/gio.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/support/UninterruptibleCalls.h"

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

// The subscriptions to signals (each waits for Qt's bus thread, which may wait for the bus): on threads
// of their own, so that a slow bus holds neither the main thread nor an opening of the other bus.
constexpr std::size_t kSubscriptionThreads = 2;

// Follows whose subscriptions have not all come back from the bus library yet.
std::atomic<int> subscriptionsInLibrary{0};

struct CountedSubscription {
    CountedSubscription() { subscriptionsInLibrary.fetch_add(1); }
    ~CountedSubscription() { subscriptionsInLibrary.fetch_sub(1); }
    CountedSubscription(const CountedSubscription&) = delete;
    CountedSubscription& operator=(const CountedSubscription&) = delete;
};

UninterruptibleCalls& subscriptionCalls() {
    static UninterruptibleCalls& pool = UninterruptibleCalls::make(kSubscriptionThreads);
    return pool;
}

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");

// Whether a sender's name is a well-known one, whose owner (a unique name) must be looked up.
bool isWellKnownName(const QString& service) {
    return !service.isEmpty() && !service.startsWith(QLatin1Char(':')) && service != kBusService;
}

// The receiver of one followed signal, on the main thread: Qt hands it each message there, and it
// passes on only those of the sender it follows. Made and deleted on the main thread; while a
// subscription is being made for it elsewhere, that thread keeps it.
//
// Qt would check the sender itself when given its name, but it then asks the bus who owns the name
// while it holds the connection: every call on that connection, the main thread's too, would wait for
// that answer. So the relay is subscribed for any sender and follows the name's owner on its own.
class SignalRelay final : public QObject {
    Q_OBJECT

public:
    std::function<void(const QDBusMessage&)> then;
    // The sender followed ("" for any) and its owner as last learned ("" while none is known).
    QString service;
    QString owner;
    // An owner change came: what a lookup answered before it is older.
    bool ownerChanged = false;

public Q_SLOTS:
    void deliver(const QDBusMessage& message) {
        if (!service.isEmpty() && message.service() != owner) return;
        if (then) then(message);
    }
    void nameOwnerChanged(const QString& name, const QString& /*previous*/, const QString& now) {
        if (name != service) return;
        owner = now;
        ownerChanged = true;
    }
};

// Deletes a relay off the main thread. Qt's bus connection hears of a receiver's end on its own
// thread and the deleting thread waits until it has (tens of milliseconds when that thread is busy,
// without end when the bus holds it): the relay is let go of here, passes nothing on from now, and is
// deleted on a thread of the subscription calls, which may wait. Counted as a subscription, so that
// the process does not wait for it at exit either. A relay let go of on another thread first goes back
// to the main thread's hands.
void releaseRelay(SignalRelay* relay) {
    if (QThread::currentThread() != relay->thread()) {
        QMetaObject::invokeMethod(relay, [relay] { releaseRelay(relay); }, Qt::QueuedConnection);
        return;
    }
    relay->then = nullptr;
    // No thread's loop hands it anything from here; the deleting thread takes it up (an object of no
    // thread is the one kind a thread may take to itself).
    relay->moveToThread(nullptr);
    auto counted = std::make_shared<CountedSubscription>();
    // When the process is already ending no call starts: the relay then goes with the process.
    (void)subscriptionCalls().post([relay, counted] {
        relay->moveToThread(QThread::currentThread());
        delete relay;
    });
}

// Keeps the relays of one follower while it lives (a child of it).
class HeldRelays final : public QObject {
public:
    explicit HeldRelays(QObject* parent) : QObject(parent) {}
    std::vector<std::shared_ptr<SignalRelay>> relays;
};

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
    // The program ends before the gateway does (it goes with the application object, after the end has
    // waited for the cancelled tasks): an opening or a limit still running then serves nobody.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            opening_.cancel();
            limit_.cancel();
        });
    }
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

void DesktopBus::follow(QObject* context, std::vector<Signal> wanted, std::function<void(const QDBusConnection&)> followed) {
    whenAvailable(context, [context, wanted = std::move(wanted), followed = std::move(followed)](const QDBusConnection& connection) {
        follow(connection, context, wanted, followed);
    });
}

void DesktopBus::follow(const QDBusConnection& connection, QObject* context, std::vector<Signal> wanted,
                        std::function<void(const QDBusConnection&)> followed) {
    if (context == nullptr || !connection.isConnected()) return;
    if (wanted.empty()) {
        if (followed) followed(connection);
        return;
    }
    auto* held = new HeldRelays(context);
    struct Subscribing {
        std::shared_ptr<SignalRelay> relay;
        Signal signal;
    };
    auto subscribing = std::make_shared<std::vector<Subscribing>>();
    for (Signal& signal : wanted) {
        std::shared_ptr<SignalRelay> relay(new SignalRelay, releaseRelay);
        relay->then = std::move(signal.then);
        relay->service = signal.service;
        // A unique name, or the bus itself, is its own owner.
        if (!isWellKnownName(signal.service)) relay->owner = signal.service;
        held->relays.push_back(relay);
        subscribing->push_back(Subscribing{std::move(relay), std::move(signal)});
    }
    // Told on the main thread, through the follower's own relays: none when the follower went meanwhile.
    const QPointer<HeldRelays> follower(held);
    auto counted = std::make_shared<CountedSubscription>();
    const bool started = subscriptionCalls().post([connection, subscribing, follower, followed = std::move(followed),
                                                   counted]() mutable {
        QDBusConnection bus(connection);
        for (const Subscribing& each : *subscribing) {
            const Signal& s = each.signal;
            SignalRelay* relay = each.relay.get();
            const bool named = isWellKnownName(s.service);
            // The name's owner changes first, then the signal, then the owner as it is now: no change
            // between the lookup and the subscriptions is missed.
            if (named) {
                bus.connect(kBusService, kBusPath, kBusService, QStringLiteral("NameOwnerChanged"), QStringList{s.service},
                            QStringLiteral("sss"), relay, SLOT(nameOwnerChanged(QString, QString, QString)));
            }
            bus.connect(QString(), s.path, s.interface, s.name, s.signature, relay, SLOT(deliver(QDBusMessage)));
            if (!named) continue;
            QDBusMessage lookup = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusService, QStringLiteral("GetNameOwner"));
            lookup << s.service;
            const QDBusMessage reply = bus.call(lookup);
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) continue;
            const QString owner = reply.arguments().front().toString();
            QMetaObject::invokeMethod(
                relay,
                [relay, owner] {
                    if (!relay->ownerChanged) relay->owner = owner;
                },
                Qt::QueuedConnection);
        }
        if (followed) {
            QMetaObject::invokeMethod(
                subscribing->front().relay.get(),
                [follower, followed, connection] {
                    if (follower) followed(connection);
                },
                Qt::QueuedConnection);
        }
        // The relays go back to the main thread's hands (the last holder there deletes them).
        subscribing.reset();
        counted.reset();
    });
    if (!started) held->relays.clear();
}

bool DesktopBus::stuck() noexcept { return openingsInLibrary.load() > 0 || subscriptionsInLibrary.load() > 0; }

void DesktopBus::opened(const std::optional<QDBusConnection>& connection) {
    // The opening has decided: its limit has nothing left to bound, and a sleep left to run out would
    // keep the program's end waiting for it.
    limit_.cancel();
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

#include "DesktopBus.moc"

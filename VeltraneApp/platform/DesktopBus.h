#pragma once

// The one way to the desktop's D-Bus services (notifications, polkit, the session-lock and appearance
// signals, the tray): one long-lived connection per bus, opened off the main thread within a time
// limit. A bus that is absent, refuses, or accepts and never answers leaves the connection
// "unavailable" and the main thread free; the services built on it start unavailable and come up when
// it answers. Nothing here blocks the calling thread: the bus library's own blocking calls (the
// authentication and the Hello that open a connection), which cannot be interrupted, run on the threads
// of a small pool of their own (support/UninterruptibleCalls), and the limit is a sleep on a clock.
//
// Main thread only, apart from stuck().

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>

#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/TaskHandle.h"

class QDBusConnection;
class QDBusMessage;

namespace veltrane {

class DesktopBus final : public QObject {
    Q_OBJECT

public:
    enum class Kind { session, system };
    enum class State { connecting, available, unavailable };

    // How long opening a connection may take before the bus counts as unavailable (an answer that comes
    // later still makes it available).
    static constexpr std::chrono::milliseconds kConnectLimit{3000};

    // The process's connection to each bus, opened on first use (with a QCoreApplication present).
    static DesktopBus& session();
    static DesktopBus& system();

    // A gateway of its own to the bus at `address` ("" for the environment's bus of that kind), opened
    // at once; `limit` bounds the opening, as `clock` (the system's when none) counts it. For tests and
    // tools that bring their own bus.
    DesktopBus(Kind kind, QString address, std::chrono::milliseconds limit = kConnectLimit, QObject* parent = nullptr,
               std::shared_ptr<Clock> clock = nullptr);
    ~DesktopBus() override;

    State state() const noexcept { return state_; }
    // The open connection; none while connecting and when unavailable.
    std::optional<QDBusConnection> connection() const;

    // Calls `then` on the main thread with the connection once the bus is available (at once when it
    // is), unless `context` (required) has gone by then. Never called for a bus that never answers.
    void whenAvailable(QObject* context, std::function<void(const QDBusConnection&)> then);
    // The same, with `then` in a turn of the loop of its own: for a waiter that asks Qt's own code what
    // it may learn from the bus (the tray), so that those waits never add up in one turn.
    void whenAvailableInATurnOfItsOwn(QObject* context, std::function<void(const QDBusConnection&)> then);

    // A signal to follow: its sender, object, interface and name, the signature of its arguments ("" for
    // any), and what takes its message on the main thread.
    struct Signal {
        QString service;
        QString path;
        QString interface;
        QString name;
        QString signature;
        std::function<void(const QDBusMessage&)> then;
    };
    // Follows the signals once the bus is available: each one's messages come to its `then` on the main
    // thread while `context` (required) lives; `followed`, when given, is called on the main thread
    // with the connection once every subscription is in place (a reader of current values reads then,
    // missing no change). Qt's subscription waits for its bus thread, which asks the bus who owns the
    // sender's name: the subscriptions are made from a thread of their own, never the main thread.
    void follow(QObject* context, std::vector<Signal> wanted, std::function<void(const QDBusConnection&)> followed = {});
    // The same on a connection at hand.
    static void follow(const QDBusConnection& connection, QObject* context, std::vector<Signal> wanted,
                       std::function<void(const QDBusConnection&)> followed = {});

    // Whether any opening or subscription is still held inside the bus library (a bus that accepted
    // and never answered, or has not answered yet): the process then ends without waiting for that
    // library at exit, and a gateway that goes leaves its connection open.
    static bool stuck() noexcept;

    // How long the start waits, at most, for both buses to answer a first hello.
    static constexpr std::chrono::milliseconds kStartProbeLimit{1500};

    // Before the application exists (and before Qt's own platform code reaches for the session bus,
    // which it does with calls that wait without end): says hello to the session and the system bus
    // on the bus calls' threads, through a library other than Qt's, and waits at most `limit` for both.
    // A bus that does not answer in time is set aside for the run (its address becomes "disabled:",
    // so that neither Qt nor this program's gateway waits on it again) and its gateway is unavailable.
    // Returns the buses set aside ("session", "system").
    static std::vector<const char*> probeBeforeStart(std::chrono::milliseconds limit = kStartProbeLimit);

Q_SIGNALS:
    // The state changed (connecting to available or unavailable, unavailable to available).
    void stateChanged();

private:
    void opened(const std::optional<QDBusConnection>& connection);
    void setState(State state);

    Kind kind_;
    QString name_;
    State state_ = State::connecting;
    // The opening, and the limit that makes a bus that has not answered by then unavailable.
    TaskHandle opening_;
    TaskHandle limit_;
    std::unique_ptr<QDBusConnection> connection_;
    struct Waiting {
        QPointer<QObject> context;
        std::function<void(const QDBusConnection&)> then;
    };
    std::vector<Waiting> waiting_;
};

} // namespace veltrane

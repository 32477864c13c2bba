/*
 * Serves the notification interface on a given bus through one virtual object, so the client under
 * test talks to it by real D-Bus messages. Calls arrive in handleMessage(), which logs them in
 * public fields and replies as capabilities and answer say at that moment. The test then plays the
 * user with invoke() and close(), completes a held Notify with release(), or takes the server away
 * with vanish(). Replies and signals are events, so the test has to run its event loop before the
 * client sees them.
 */
#pragma once

// A stand-in for the desktop's notification server on a private bus, for what a real server cannot be
// made to do: list "body-markup" or not, refuse a Notify, hold one until the test releases it, and go
// away. It records what it was sent and sends the server's two signals when the test says.

#include <optional>
#include <vector>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include "VeltraneApp/platform/FreedesktopNotificationDelivery.h"

namespace veltrane::test {

class FakeNotificationServer final : public QDBusVirtualObject {
public:
    // The choice stays in force for later Notify calls until the test changes it.
    enum class Answer { post, fail, hold };

    struct Posted {
        QString application;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expire = 0;
        uint id = 0;
    };

    explicit FakeNotificationServer(QDBusConnection bus) : bus_(std::move(bus)) {
        // Check registered() before relying on the server: it is true only if both the name and
        // the object were taken.
        registered_ = bus_.registerService(service()) && bus_.registerVirtualObject(path(), this);
    }
    ~FakeNotificationServer() override { vanish(); }

    bool registered() const { return registered_; }

    // The server leaves the bus: its name and its object go.
    void vanish() {
        // Makes a second call harmless, which matters because the destructor calls this again
        // after a test has done so.
        if (!registered_) return;
        bus_.unregisterObject(path());
        bus_.unregisterService(service());
        registered_ = false;
    }

    QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
    Answer answer = Answer::post;
    std::vector<Posted> posted;
    std::vector<uint> closed;
    // Room for one message. Release it before another Notify is held.
    std::optional<QDBusMessage> held;

    // Answers the held Notify with its id.
    void release() {
        if (!held) return;
        // Takes the id from the last entry of posted, so the held Notify must still be the latest
        // one: do not clear posted or accept another before releasing.
        bus_.send(held->createReply(QVariant::fromValue(posted.back().id)));
        held.reset();
    }
    // The id is not checked against posted, so a test can also send the action of a notification
    // the client does not know.
    void invoke(uint id, const QString& action) {
        QDBusMessage signal = QDBusMessage::createSignal(path(), interface(), QStringLiteral("ActionInvoked"));
        signal << id << action;
        bus_.send(signal);
    }
    void close(uint id) {
        QDBusMessage signal = QDBusMessage::createSignal(path(), interface(), QStringLiteral("NotificationClosed"));
        // In the notification specification reason 2 means dismissed by the user. The cast
        // matters: both arguments must go out as unsigned integers to match the signal's
        // signature.
        signal << id << uint(2);
        bus_.send(signal);
    }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        QDBusConnection bus = connection;
        const QString member = message.member();
        if (member == QStringLiteral("GetServerInformation")) {
            bus.send(message.createReply(QVariantList{QStringLiteral("fake"), QStringLiteral("VeltraneX tests"),
                                                      QStringLiteral("1"), QStringLiteral("1.2")}));
            return true;
        }
        if (member == QStringLiteral("GetCapabilities")) {
            // Wrapped in a single QVariant, so the list is sent as one array-of-strings argument.
            bus.send(message.createReply(QVariant::fromValue(capabilities)));
            return true;
        }
        if (member == QStringLiteral("Notify")) {
            const QVariantList arguments = message.arguments();
            Posted entry;
            entry.application = arguments.value(0).toString();
            // Arguments 1 and 2, the replaced id and the icon in the specification, are not
            // recorded.
            entry.summary = arguments.value(3).toString();
            entry.body = arguments.value(4).toString();
            entry.actions = arguments.value(5).toStringList();
            // A nested map arrives still marshalled as a QDBusArgument, so it needs qdbus_cast
            // rather than a plain conversion.
            entry.hints = qdbus_cast<QVariantMap>(arguments.value(6).value<QDBusArgument>());
            entry.expire = arguments.value(7).toInt();
            // Ids start at 1, and a refused call uses one up too: post, fail, post leaves ids 1
            // and 3 in posted. A replacement also gets a new id.
            entry.id = ++nextID_;
            switch (answer) {
            case Answer::post:
                posted.push_back(entry);
                bus.send(message.createReply(QVariant::fromValue(entry.id)));
                break;
            case Answer::fail:
                bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.Notifications.Error"),
                                                  QStringLiteral("Too many notifications")));
                break;
            case Answer::hold:
                posted.push_back(entry);
                // No reply is sent, so the caller keeps waiting. The message is kept because the
                // later reply must be created from it.
                held = message;
                break;
            }
            return true;
        }
        if (member == QStringLiteral("CloseNotification")) {
            // Only recorded and acknowledged: no NotificationClosed follows unless the test calls
            // close().
            closed.push_back(message.arguments().value(0).toUInt());
            bus.send(message.createReply());
            return true;
        }
        // Tells Qt that the call was not handled here.
        return false;
    }

private:
    static QString service() { return QString::fromLatin1(FreedesktopNotificationDelivery::kService); }
    static QString path() { return QString::fromLatin1(FreedesktopNotificationDelivery::kPath); }
    static QString interface() { return QString::fromLatin1(FreedesktopNotificationDelivery::kInterface); }

    QDBusConnection bus_;
    bool registered_ = false;
    uint nextID_ = 0;
};

} // namespace veltrane::test

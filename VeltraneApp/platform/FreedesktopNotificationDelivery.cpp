/*
 * Shows desktop notifications by calling the session's notification server over D-Bus and turns
 * its signals back into events for the application. A delivery checks that the server answers,
 * asks what it supports, sends the text and records the id the server gave it. That record of live
 * notifications is what joins the two directions: removal looks up server ids by message id, and a
 * click or closing signal looks up the entry by server id. Without a connection, permission is
 * reported as unavailable and closing does nothing.
 */
#include "VeltraneApp/platform/FreedesktopNotificationDelivery.h"

#include <algorithm>
#include <memory>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include "VeltraneApp/platform/DesktopBus.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/OutsideText.h"

namespace veltrane {

namespace {

// The server answers at once when it is there; a server that hangs must not hold a delivery forever.
constexpr int kCallTimeoutMilliseconds = 10'000;

QDBusMessage serverCall(const char* member) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(FreedesktopNotificationDelivery::kService),
                                          QString::fromLatin1(FreedesktopNotificationDelivery::kPath),
                                          QString::fromLatin1(FreedesktopNotificationDelivery::kInterface),
                                          QString::fromLatin1(member));
}

// The reply of one call, delivered by the event loop (an error reply when the bus is gone).
Task<QDBusMessage> callServer(QDBusConnection bus, QDBusMessage message) {
    // The handler gets a copy of the one-shot that completes the same wait. The watcher is held
    // across the suspension, since destroying it earlier would drop the finished signal and leave
    // the wait without an answer.
    OneShot<QDBusMessage> outcome;
    const auto watcher =
        std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message, kCallTimeoutMilliseconds));
    QObject::connect(watcher.get(), &QDBusPendingCallWatcher::finished, watcher.get(),
                     [outcome](QDBusPendingCallWatcher* finished) mutable { outcome.complete(finished->reply()); });
    co_return co_await outcome.wait();
}

// Error replies, timeouts included, and invalid messages all count as no answer.
bool answered(const QDBusMessage& reply) { return reply.type() == QDBusMessage::ReplyMessage; }

// Some errors carry only a name, which then stands in for the missing message.
std::string errorText(const QDBusMessage& reply) {
    const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
    return OutsideText::message(text.toStdString());
}

// One pass over the input, so the ampersand of an entity just written is never escaped a second
// time.
QString markupEscaped(const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&') {
            escaped += QStringLiteral("&amp;");
        } else if (c == u'<') {
            escaped += QStringLiteral("&lt;");
        } else if (c == u'>') {
            escaped += QStringLiteral("&gt;");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

// A connection that is not open leaves the object without a bus: permission then reads as
// unavailable.
FreedesktopNotificationDelivery::FreedesktopNotificationDelivery(QDBusConnection bus, QString desktopEntry)
    : desktopEntry_(std::move(desktopEntry)) {
    attach(std::move(bus));
}

FreedesktopNotificationDelivery::FreedesktopNotificationDelivery(DesktopBus& bus, QString desktopEntry)
    : desktopEntry_(std::move(desktopEntry)) {
    // Nothing of the bus library is touched before the gateway has its connection: while an opening is
    // held in it, even naming a connection would wait. The server is used once its signals are followed.
    const QString service = QString::fromLatin1(kService);
    const QString path = QString::fromLatin1(kPath);
    const QString interface = QString::fromLatin1(kInterface);
    std::vector<DesktopBus::Signal> followed;
    followed.push_back({service, path, interface, QStringLiteral("NotificationClosed"), QStringLiteral("uu"),
                        [this](const QDBusMessage& message) {
                            // The count is checked before at(), which must not be called with an
                            // index past the end.
                            const QVariantList arguments = message.arguments();
                            if (arguments.size() != 2) return;
                            notificationClosed(arguments.at(0).toUInt(), arguments.at(1).toUInt());
                        }});
    followed.push_back({service, path, interface, QStringLiteral("ActionInvoked"), QStringLiteral("us"),
                        [this](const QDBusMessage& message) {
                            const QVariantList arguments = message.arguments();
                            if (arguments.size() != 2) return;
                            actionInvoked(arguments.at(0).toUInt(), arguments.at(1).toString());
                        }});
    // Until this callback runs there is no bus, so deliveries fail as not authorised. onAvailable
    // is looked up when the connection comes, so it may be set after construction.
    bus.follow(this, std::move(followed), [this](const QDBusConnection& connection) {
        bus_.emplace(connection);
        if (onAvailable) onAvailable();
    });
}

void FreedesktopNotificationDelivery::attach(QDBusConnection bus) {
    if (!bus.isConnected()) return;
    bus_.emplace(std::move(bus));
    const QString service = QString::fromLatin1(kService);
    const QString path = QString::fromLatin1(kPath);
    const QString interface = QString::fromLatin1(kInterface);
    bus_->connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
    bus_->connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    // Marks the subscriptions as made directly on the connection; the destructor undoes only
    // these.
    subscribedHere_ = true;
}

FreedesktopNotificationDelivery::~FreedesktopNotificationDelivery() {
    // The gateway's subscriptions end with their relays, children of this object.
    if (!subscribedHere_ || !bus_ || !bus_->isConnected()) return;
    const QString service = QString::fromLatin1(kService);
    const QString path = QString::fromLatin1(kPath);
    const QString interface = QString::fromLatin1(kInterface);
    // Disconnecting needs the same service, path, interface, signal and slot as attach() used, or
    // nothing matches.
    bus_->disconnect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                    SLOT(notificationClosed(uint, uint)));
    bus_->disconnect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                    SLOT(actionInvoked(uint, QString)));
}

Task<LocalNotificationPermission> FreedesktopNotificationDelivery::permission() {
    if (!bus_ || !bus_->isConnected()) co_return LocalNotificationPermission::unavailable;
    // The bus starts an activatable server for the call, and answers at once when there is none.
    // Named, not a temporary of the co_await expression (GCC 12 mishandles those).
    const QDBusMessage call = serverCall("GetServerInformation");
    const QDBusMessage reply = co_await callServer(*bus_, call);
    co_return answered(reply) ? LocalNotificationPermission::authorized : LocalNotificationPermission::unavailable;
}

// No prompt is shown: being authorised means just that the server answers.
Task<bool> FreedesktopNotificationDelivery::requestAuthorization() {
    const LocalNotificationPermission current = co_await permission();
    co_return current == LocalNotificationPermission::authorized;
}

// The notification is taken by value so that it lives in the coroutine across its waits. The
// object itself may be destroyed during any of them, so self is tested after each before a member
// is touched again.
Task<void> FreedesktopNotificationDelivery::deliver(DesktopNotification notification, bool sound) {
    QPointer<FreedesktopNotificationDelivery> self(this);
    const LocalNotificationPermission current = co_await permission();
    if (current != LocalNotificationPermission::authorized) throw LocalNotificationDeliveryError::notAuthorized();
    if (!self) co_return;

    // Asked anew for each delivery, so a server replaced in the meantime is judged by its own
    // abilities. A failed answer means plain text.
    const QDBusMessage capabilitiesCall = serverCall("GetCapabilities");
    const QDBusMessage capabilities = co_await callServer(*bus_, capabilitiesCall);
    if (!self) co_return;
    const bool markup = answered(capabilities) && !capabilities.arguments().isEmpty() &&
                        capabilities.arguments().first().toStringList().contains(QStringLiteral("body-markup"));

    QString body = QString::fromStdString(notification.body);
    // Only a server that parses markup gets escaped text; another would show the entities
    // literally.
    if (markup) body = markupEscaped(body);
    QVariantMap hints;
    if (!desktopEntry_.isEmpty()) hints.insert(QStringLiteral("desktop-entry"), desktopEntry_);
    // Sent only to silence; without the hint the server decides about sound.
    if (!sound) hints.insert(QStringLiteral("suppress-sound"), true);
    hints.insert(QStringLiteral("x-veltranex-thread"), QString::fromStdString(notification.thread));
    hints.insert(QStringLiteral("x-veltranex-category"), QString::fromStdString(notification.category));

    QDBusMessage notify = serverCall("Notify");
    // The zero asks for a new notification instead of replacing one, and must be unsigned to match
    // the method's signature. Actions come in pairs of key and label: "default" is the key
    // actionInvoked() accepts. An expiry of -1 leaves the duration to the server.
    notify << QStringLiteral("VeltraneX") << uint(0) << QString() << QString::fromStdString(notification.title) << body
           << QStringList{QStringLiteral("default"), QStringLiteral("VeltraneX")} << hints << int(-1);
    const QDBusMessage reply = co_await callServer(*bus_, notify);
    // A reply without an id is a failure too, as the notification could be neither tracked nor
    // closed.
    if (!answered(reply) || reply.arguments().isEmpty()) throw LocalNotificationDeliveryError::failed(errorText(reply));
    if (!self) co_return;

    const std::uint32_t serverID = reply.arguments().first().toUInt();
    // A repeated id replaces nothing on the server: the older notification stays, and only the newest
    // is tracked for it.
    std::erase_if(live_, [&](const Live& live) { return live.id == notification.id || live.serverID == serverID; });
    // A message delivered as 7 and then as 9 leaves one entry, with 9: a click on 7 is ignored and
    // remove() closes only 9. Entries dropped from the front for the limit likewise stay on screen
    // untracked.
    live_.push_back(Live{notification.id, notification.title, serverID});
    while (live_.size() > kMaximumLive) live_.pop_front();
}

void FreedesktopNotificationDelivery::close(std::uint32_t serverID) {
    if (!bus_ || !bus_->isConnected()) return;
    QDBusMessage message = serverCall("CloseNotification");
    message << uint(serverID);
    // Sent without waiting for a reply, so a slow server does not hold up the caller.
    bus_->call(message, QDBus::NoBlock);
}

void FreedesktopNotificationDelivery::remove(const std::vector<std::string>& ids) {
    std::vector<std::uint32_t> closing;
    // Entries are forgotten first and closed afterwards, so the closing signal that follows finds
    // nothing left to erase. Ids that are not tracked are passed over.
    std::erase_if(live_, [&](const Live& live) {
        if (std::find(ids.begin(), ids.end(), live.id) == ids.end()) return false;
        closing.push_back(live.serverID);
        return true;
    });
    for (std::uint32_t serverID : closing) close(serverID);
}

Task<void> FreedesktopNotificationDelivery::removePriceMoveNotifications() {
    std::vector<std::uint32_t> closing;
    std::erase_if(live_, [&](const Live& live) {
        // The title is the criterion, in any letter case: "BTC Price Move" matches. Only tracked
        // notifications are looked at.
        const bool priceMove = QString::fromStdString(live.title).contains(QStringLiteral("price move"), Qt::CaseInsensitive);
        if (priceMove) closing.push_back(live.serverID);
        return priceMove;
    });
    for (std::uint32_t serverID : closing) close(serverID);
    co_return;
}

// The reason is ignored: expired, dismissed and closed by call all end the tracking. An id
// belonging to another application matches no entry.
void FreedesktopNotificationDelivery::notificationClosed(uint id, uint) {
    std::erase_if(live_, [&](const Live& live) { return live.serverID == id; });
}

void FreedesktopNotificationDelivery::actionInvoked(uint id, const QString& action) {
    if (action != QStringLiteral("default")) return;
    const auto found = std::find_if(live_.begin(), live_.end(), [&](const Live& live) { return live.serverID == id; });
    if (found == live_.end()) return;
    // Copied because the entry may be erased, by a closing signal for instance, before the queued
    // call runs.
    const std::string messageID = found->id;
    QPointer<FreedesktopNotificationDelivery> self(this);
    // Queued so that onOpen runs from the event loop after this slot has returned, not within the
    // signal's handling. The handler is read at that point, and nothing is called if the object
    // has gone by then.
    QMetaObject::invokeMethod(
        this,
        [self, messageID] {
            if (self && self->onOpen) self->onOpen(messageID);
        },
        Qt::QueuedConnection);
}

} // namespace veltrane

#pragma once

// Desktop notifications through the freedesktop notification server (org.freedesktop.Notifications
// on the session bus, given to the constructor). The permission is `authorized` while a server is
// there or can be started and answers GetServerInformation, `unavailable` otherwise (also without a
// bus); the protocol has no other states, so a request for authorisation answers the permission.
//
// The server's ids of this process's notifications are kept while they live (at most 300; dropped when
// the server reports them closed): the protocol cannot list notifications, so only those are
// withdrawn. A click (ActionInvoked with "default") on one of them reaches `onOpen` in a later turn of
// the event loop; other actions and closes do nothing. Signals are taken only from the owner of the
// server's name. Built on the desktop bus gateway, the delivery is unavailable until the session bus
// answers, and reports `onAvailable` when it does. Main thread only.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "VeltraneApp/platform/LocalNotificationDelivery.h"

namespace veltrane {

class DesktopBus;

class FreedesktopNotificationDelivery final : public QObject, public LocalNotificationDelivery {
    Q_OBJECT

public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";
    static constexpr std::size_t kMaximumLive = 300;

    // `desktopEntry` names the application's .desktop file (its id) for the server.
    explicit FreedesktopNotificationDelivery(QDBusConnection bus, QString desktopEntry = {});
    // On the gateway's connection, once it is open and the server's signals are followed.
    explicit FreedesktopNotificationDelivery(DesktopBus& bus, QString desktopEntry = {});
    ~FreedesktopNotificationDelivery() override;

    Task<LocalNotificationPermission> permission() override;
    Task<bool> requestAuthorization() override;
    Task<void> deliver(DesktopNotification notification, bool sound) override;
    void remove(const std::vector<std::string>& ids) override;
    Task<void> removePriceMoveNotifications() override;

    // The notifications of this process the server still shows.
    std::size_t liveCount() const { return live_.size(); }

private Q_SLOTS:
    void notificationClosed(uint id, uint reason);
    void actionInvoked(uint id, const QString& action);

private:
    struct Live {
        std::string id;
        std::string title;
        std::uint32_t serverID = 0;
    };
    void close(std::uint32_t serverID);
    void attach(QDBusConnection bus);

    // None until a bus is there.
    std::optional<QDBusConnection> bus_;
    // Whether the signals were subscribed on the connection given (not through the gateway).
    bool subscribedHere_ = false;
    QString desktopEntry_;
    std::deque<Live> live_;
};

} // namespace veltrane

#pragma once

// The seam between the notification service and the desktop's notification server: the permission,
// the authorisation request, posting one notification, withdrawing notifications, and the report of
// a click. Main thread only.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

enum class LocalNotificationPermission { notDetermined, authorized, denied, unavailable };

std::string_view rawValue(LocalNotificationPermission permission);

// One notification as the desktop receives it.
struct DesktopNotification {
    // The inbox entry's id; a click reports it back.
    std::string id;
    std::string title;
    std::string body;
    // "mainnet" or "testnet", ".", the owner or "market".
    std::string thread;
    // The category's raw value.
    std::string category;

    bool operator==(const DesktopNotification&) const = default;
};

class LocalNotificationDeliveryError final : public Error {
public:
    enum class Case { notAuthorized, failed };

    static LocalNotificationDeliveryError notAuthorized() {
        return LocalNotificationDeliveryError(Case::notAuthorized, "System notifications are not authorized.");
    }
    // The server's own message, already bounded as outside text.
    static LocalNotificationDeliveryError failed(std::string message) {
        return LocalNotificationDeliveryError(Case::failed, std::move(message));
    }

    Case errorCase() const noexcept { return case_; }

private:
    LocalNotificationDeliveryError(Case c, std::string text) : Error(std::move(text)), case_(c) {}
    Case case_;
};

class LocalNotificationDelivery {
public:
    virtual ~LocalNotificationDelivery() = default;

    // Called on the main thread, in a later turn of the event loop, with the id of a notification the
    // user clicked.
    std::function<void(const std::string&)> onOpen;
    // Called on the main thread when a delivery that started unavailable (its bus not yet open) can
    // now answer: the permission is worth asking again.
    std::function<void()> onAvailable;

    virtual Task<LocalNotificationPermission> permission() = 0;
    // Asks for the permission; the grant. Throws LocalNotificationDeliveryError when the request fails.
    virtual Task<bool> requestAuthorization() = 0;
    // Posts one notification now; `sound` false asks the server for silence. Throws
    // LocalNotificationDeliveryError: notAuthorized without the permission, failed when the server
    // refuses.
    virtual Task<void> deliver(DesktopNotification notification, bool sound) = 0;
    // Withdraws the notifications with these ids.
    virtual void remove(const std::vector<std::string>& ids) = 0;
    // Withdraws every notification whose title contains "price move" in any letter case.
    virtual Task<void> removePriceMoveNotifications() = 0;
};

} // namespace veltrane

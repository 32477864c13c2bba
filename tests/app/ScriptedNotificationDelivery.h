/*
 * Records what a service posts and removes, and scripts its answers through plain fields. The
 * three awaitable questions share one gate, so a test holds one call at a time: set a hold flag,
 * start the call, change the answers if wanted, then call release().
 */
#pragma once

// A notification delivery that answers as the test says, and can hold the permission or the posting
// until the test releases it: the service's side of the seam, without a desktop.

#include <optional>
#include <string>
#include <vector>

#include "VeltraneApp/platform/LocalNotificationDelivery.h"
#include "VeltraneCore/support/OneShot.h"

namespace veltrane::test {

struct ScriptedDelivery final : LocalNotificationDelivery {
    LocalNotificationPermission current = LocalNotificationPermission::authorized;
    // Empty makes the request throw, while false is an ordinary refusal; neither changes
    // `current`.
    std::optional<bool> grant = true;
    bool holdPermission = false;
    bool holdDelivery = false;
    bool holdAuthorization = false;
    std::optional<OneShot<Unit>> held;
    std::vector<DesktopNotification> delivered;
    std::vector<bool> sounds;
    std::vector<std::vector<std::string>> removed;
    int priceMoveRemovals = 0;

    Task<LocalNotificationPermission> permission() override {
        if (holdPermission) {
            held.emplace();
            // The coroutine waits on its own copy, because release() empties `held` before
            // completing the gate.
            OneShot<Unit> gate = *held;
            co_await gate.wait();
        }
        // Read after the wait, so a permission changed while the call is held is the one returned.
        co_return current;
    }
    Task<bool> requestAuthorization() override {
        if (holdAuthorization) {
            held.emplace();
            OneShot<Unit> gate = *held;
            co_await gate.wait();
        }
        if (!grant) throw LocalNotificationDeliveryError::failed("The request failed");
        co_return *grant;
    }
    Task<void> deliver(DesktopNotification notification, bool sound) override {
        if (holdDelivery) {
            held.emplace();
            OneShot<Unit> gate = *held;
            co_await gate.wait();
        }
        // Checked after the hold: permission withdrawn meanwhile makes the posting throw, and
        // nothing is recorded.
        if (current != LocalNotificationPermission::authorized) throw LocalNotificationDeliveryError::notAuthorized();
        delivered.push_back(std::move(notification));
        // Pushed together with the notification, so the same index in both lists describes one
        // posting.
        sounds.push_back(sound);
    }
    void remove(const std::vector<std::string>& ids) override { removed.push_back(ids); }
    Task<void> removePriceMoveNotifications() override {
        ++priceMoveRemovals;
        co_return;
    }
    void release() {
        auto gate = std::move(held);
        // Cleared before completing, so a waiter that resumes at once and holds again keeps its
        // new gate. The hold flags stay set, and with nothing held this does nothing.
        held.reset();
        if (gate) gate->complete(Unit{});
    }
};

} // namespace veltrane::test

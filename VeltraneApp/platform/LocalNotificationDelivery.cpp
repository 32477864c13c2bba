/*
 * Maps each permission to a string literal, so the returned view stays valid; a value outside the
 * enumerators gives an empty view.
 */
#include "VeltraneApp/platform/LocalNotificationDelivery.h"

namespace veltrane {

std::string_view rawValue(LocalNotificationPermission permission) {
    switch (permission) {
    case LocalNotificationPermission::notDetermined: return "notDetermined";
    case LocalNotificationPermission::authorized: return "authorized";
    case LocalNotificationPermission::denied: return "denied";
    case LocalNotificationPermission::unavailable: return "unavailable";
    }
    return {};
}

} // namespace veltrane

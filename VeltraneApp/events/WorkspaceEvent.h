#pragma once

// The records the event feed, the notification inbox, the desktop delivery and the notification
// settings share: a workspace event, its category, an inbox entry with its stored JSON form, and the
// desktop's permission with its status texts. Plain values.

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/LocalNotificationDelivery.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane {

enum class LocalMessageCategory { trades, orders, funding, risk, security, market, activity };

// Every category, in their fixed order.
inline constexpr std::array<LocalMessageCategory, 7> kLocalMessageCategories{
    LocalMessageCategory::trades,   LocalMessageCategory::orders, LocalMessageCategory::funding,
    LocalMessageCategory::risk,     LocalMessageCategory::security, LocalMessageCategory::market,
    LocalMessageCategory::activity,
};

std::string_view rawValue(LocalMessageCategory category);
// The category of exactly its raw value; absent for any other text.
std::optional<LocalMessageCategory> parseLocalMessageCategory(std::string_view text);
// The category's display text ("Trades", "Order updates", ...).
std::string title(LocalMessageCategory category);

struct WorkspaceEvent {
    boost::uuids::uuid id{};
    // The moment it was recorded, on the wall clock.
    std::chrono::system_clock::time_point time{};
    std::string title;
    std::string detail;
    // Liquidation and liquidation-risk events: only these raise the ribbon.
    bool risk = false;
    LocalMessageCategory category = LocalMessageCategory::activity;
    // What the event is about; the inbox identifies its entries by it.
    std::string sourceID;
    // False: kept in the inbox, never posted to the desktop.
    bool allowsSystemNotification = false;

    bool operator==(const WorkspaceEvent&) const = default;
};

// Seconds between 1970-01-01 and 2001-01-01 00:00:00 UTC, the origin of an inbox entry's "time".
inline constexpr double kInboxTimeOrigin = 978'307'200;

// The inbox time (seconds since 2001-01-01 UTC) of a wall-clock instant.
double inboxTime(std::chrono::system_clock::time_point time);

// One inbox entry. Its JSON object has the keys "id", "time", "title", "detail", "category",
// "environment", "owner" (left out without an owner) and "read"; all but "owner" are required.
struct LocalMessage {
    // Network, "|", owner or "market", "|", the event's source id.
    std::string id;
    // Seconds since 2001-01-01 00:00:00 UTC.
    double time = 0;
    std::string title;
    std::string detail;
    LocalMessageCategory category = LocalMessageCategory::activity;
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    // "0x" and 40 lower-case hexadecimal digits; none for market-wide events.
    std::optional<std::string> owner;
    // Opened from a notification.
    bool read = false;

    bool operator==(const LocalMessage&) const = default;

    JSONValue toJSON() const;
    // The same object's compact text appended to `out` (for the whole inbox at once, without building
    // values first); false, appending nothing, when a text is not well-formed UTF-8 or the time is
    // not finite.
    bool appendJSON(std::string& out) const;
    // Throws JSONError for a missing required key or a value of the wrong kind.
    static LocalMessage fromJSON(const JSONValue& value);
};

// The status text the settings show and the service reports when a message cannot be posted.
std::string title(LocalNotificationPermission permission);

} // namespace veltrane

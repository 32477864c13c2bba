/*
 * Turns workspace event categories, inbox entries and notification permissions into stored or
 * displayed text, and reads inbox entries back. An entry can be written in two ways, as a JSON
 * value tree or as text appended straight to a buffer; both use the same keys and raw category
 * strings, which fromJSON reads by name. The functions share no state, so a change to a key or a
 * raw string has to be made in both writers and in the reader.
 */
#include "VeltraneApp/events/WorkspaceEvent.h"

#include <charconv>
#include <cmath>

#include "VeltraneCore/support/JSONFields.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/LocalNotifications.h"

namespace veltrane {

// These strings are the stored form: after a rename, fromJSON throws for entries saved with the
// old one. They are literals, so the returned view stays valid after the call.
std::string_view rawValue(LocalMessageCategory category) {
    switch (category) {
    case LocalMessageCategory::trades: return "trades";
    case LocalMessageCategory::orders: return "orders";
    case LocalMessageCategory::funding: return "funding";
    case LocalMessageCategory::risk: return "risk";
    case LocalMessageCategory::security: return "security";
    case LocalMessageCategory::market: return "market";
    case LocalMessageCategory::activity: return "activity";
    }
    return {};
}

// Compares exactly, case included: "trades" is found, "Trades" and an empty text are not. A
// category missing from kLocalMessageCategories could be written but not read back.
std::optional<LocalMessageCategory> parseLocalMessageCategory(std::string_view text) {
    for (LocalMessageCategory category : kLocalMessageCategories)
        if (rawValue(category) == text) return category;
    return std::nullopt;
}

std::string title(LocalMessageCategory category) {
    switch (category) {
    case LocalMessageCategory::trades: return L10n::Common::trades();
    case LocalMessageCategory::orders: return L10n::Common::orderUpdates();
    case LocalMessageCategory::funding: return L10n::Common::fundingAndTransfers();
    case LocalMessageCategory::risk: return L10n::Common::positionRisk();
    case LocalMessageCategory::security: return L10n::Common::walletAndSession();
    case LocalMessageCategory::market: return L10n::Common::marketAlerts();
    case LocalMessageCategory::activity: return L10n::Common::otherActivity();
    }
    return {};
}

double inboxTime(std::chrono::system_clock::time_point time) {
    // Cuts the clock's reading to whole microseconds before going to floating point. An instant
    // 978307201.5 s after 1970 gives 1.5; one before 2001 gives a negative time.
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
    return static_cast<double>(micros) / 1e6 - kInboxTimeOrigin;
}

JSONValue LocalMessage::toJSON() const {
    JSONValue::Object members{
        {"id", JSONValue(id)},
        {"time", JSONValue(time)},
        {"title", JSONValue(title)},
        {"detail", JSONValue(detail)},
        {"category", JSONValue(rawValue(category))},
        {"environment", veltrane::toJSON(environment)},
        {"read", JSONValue(read)},
    };
    if (owner) members.emplace_back("owner", JSONValue(*owner));
    return JSONValue(std::move(members));
}

bool LocalMessage::appendJSON(std::string& out) const {
    // to_chars would write "inf" or "nan" here, which JSON does not allow.
    if (!std::isfinite(time)) return false;
    const std::size_t start = out.size();
    // A failure cuts the buffer back to where this entry began, not just this field, so entries
    // appended earlier stay intact.
    const auto field = [&](std::string_view key, std::string_view text) {
        out += key;
        if (appendJSONString(out, text)) return true;
        out.resize(start);
        return false;
    };
    if (!field("{\"category\":", rawValue(category)) || !field(",\"detail\":", detail) ||
        !field(",\"environment\":", rawValue(environment)) || !field(",\"id\":", id))
        return false;
    if (owner && !field(",\"owner\":", *owner)) return false;
    out += read ? ",\"read\":true,\"time\":" : ",\"read\":false,\"time\":";
    // The shortest form that reads back to the same double takes at most 24 characters, so 32 are
    // enough.
    char number[32];
    const auto written = std::to_chars(number, number + sizeof number, time);
    out.append(number, written.ptr);
    if (!field(",\"title\":", title)) return false;
    out += '}';
    return true;
}

LocalMessage LocalMessage::fromJSON(const JSONValue& value) {
    json::requireObject(value, "LocalMessage");
    LocalMessage message;
    message.id = json::requireString(value, "id");
    const JSONValue& time = json::requireMember(value, "time");
    // Both kinds are accepted because appendJSON writes a whole time such as 5.0 as "5", without a
    // decimal point.
    const std::optional<double> seconds =
        time.kind() == JSONValue::Kind::integer || time.kind() == JSONValue::Kind::number ? time.double_() : std::nullopt;
    if (!seconds) throw JSONError::typeMismatch("a number", time);
    message.time = *seconds;
    message.title = json::requireString(value, "title");
    message.detail = json::requireString(value, "detail");
    const std::string category = json::requireString(value, "category");
    const auto parsed = parseLocalMessageCategory(category);
    if (!parsed) throw JSONError::dataCorrupted("Cannot initialize LocalMessageCategory from invalid String value " + category);
    message.category = *parsed;
    message.environment = json::requireMember(value, "environment").decode<NetworkEnvironment>();
    message.owner = json::optionalString(value, "owner");
    message.read = json::requireBool(value, "read");
    return message;
}

std::string title(LocalNotificationPermission permission) {
    switch (permission) {
    case LocalNotificationPermission::notDetermined: return L10n::Common::permissionNotRequested();
    case LocalNotificationPermission::authorized: return L10n::Common::allowedByMacos();
    case LocalNotificationPermission::denied: return L10n::LocalNotifications::disabledInSystemSettings();
    case LocalNotificationPermission::unavailable:
        return L10n::LocalNotifications::runTheInstalledMacosAppToEnableNotifications();
    }
    // Reached only by a value outside the enumeration, which gets an empty text.
    return {};
}

} // namespace veltrane

/*
 * Defines the event value that the notification inbox stores, and the categories that convert to
 * and from text.
 */
#pragma once

// One entry of the workspace's event feed, and the categories of local messages.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/uuid/uuid.hpp>

namespace veltrane {

enum class LocalMessageCategory { trades, orders, funding, risk, security, market, activity };

std::string_view rawValue(LocalMessageCategory category);
std::optional<LocalMessageCategory> parseLocalMessageCategory(std::string_view text);

struct WorkspaceEvent {
    // The inbox recognises duplicates by this id alone within a network and owner, so events left
    // with the default id count as one.
    boost::uuids::uuid id{};
    std::chrono::system_clock::time_point time{};
    std::string title;
    std::string detail;
    bool risk = false;
    LocalMessageCategory category = LocalMessageCategory::activity;
    std::string sourceID;
    bool allowsSystemNotification = false;

    bool operator==(const WorkspaceEvent&) const = default;
};

} // namespace veltrane

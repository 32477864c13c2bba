/*
 * Keeps a newest-first list of recorded events in memory, where a record passes an owner check and
 * a duplicate scan before it goes in.
 */
#include "workspace/services/LocalNotificationService.h"

#include <algorithm>

#include "support/Address.h"

namespace veltrane {

LocalNotificationService::LocalNotificationService(FrameChanges& frames) : ChangeNotifier(frames) {}

LocalNotificationService::~LocalNotificationService() = default;

std::optional<LocalMessage> LocalNotificationService::record(const WorkspaceEvent& event,
                                                             NetworkEnvironment environment,
                                                             const std::string& owner, bool) {
    if (!Address::isValid(owner)) return std::nullopt;
    const auto& inbox = *inbox_;
    const bool stored = std::any_of(inbox.begin(), inbox.end(), [&](const LocalMessage& message) {
        // The same event id may be stored again for another network or owner. Only entries still
        // held count, so an event already pushed out by newer ones can be recorded again.
        return message.environment == environment && message.owner == owner && message.event.id == event.id;
    });
    if (stored) return std::nullopt;
    LocalMessage message{event, environment, owner};
    inbox_.modify([&](std::vector<LocalMessage>& messages) {
        messages.insert(messages.begin(), message);
        // Newest entries sit in front, so a 301st message drops the oldest from the back.
        if (messages.size() > kMaximumInbox) messages.resize(kMaximumInbox);
    });
    return message;
}

Task<void> LocalNotificationService::start() { co_return; }

} // namespace veltrane

#pragma once

// Local notifications and the in-app inbox. This one keeps its inbox in memory only and delivers
// nothing to the system: the service without a settings store or a delivery object. The
// notifications subsystem's service (persisted inbox, desktop delivery) takes its place.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/Published.h"
#include "workspace/services/WorkspaceEvent.h"
#include "support/NetworkEnvironment.h"
#include "support/Task.h"

namespace veltrane {

// An inbox entry: a recorded workspace event for one network and owner address.
struct LocalMessage {
    WorkspaceEvent event;
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    std::string owner;

    bool operator==(const LocalMessage&) const = default;
};

class LocalNotificationService : public ChangeNotifier {
    Q_OBJECT

public:
    static constexpr std::size_t kMaximumInbox = 300;

    explicit LocalNotificationService(FrameChanges& frames = FrameChanges::main());
    ~LocalNotificationService() override;

    // Stores the event first in the inbox (keeping kMaximumInbox) unless the same event was stored
    // before for that network and owner; an owner that is not "0x" and 40 hex digits stores nothing.
    // Delivers nothing here. Returns the stored message, or none.
    virtual std::optional<LocalMessage> record(const WorkspaceEvent& event, NetworkEnvironment environment,
                                               const std::string& owner, bool notify);
    // Nothing to prepare without system delivery.
    virtual Task<void> start();

    // Set when the user clicks a delivered notification.
    bool openRequested() const { return *openRequested_; }
    void setOpenRequested(bool value) { openRequested_.set(value); }

    const std::vector<LocalMessage>& inbox() const { return *inbox_; }

private:
    Published<bool> openRequested_{*this, false};
    Published<std::vector<LocalMessage>> inbox_{*this, {}};
};

} // namespace veltrane

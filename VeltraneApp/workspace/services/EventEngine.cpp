/*
 * Builds workspace events and keeps them in a bounded, published feed. For a non-risk event,
 * record() makes it, adds it through insert() and then calls onRecord, while insert() alone skips
 * the callback. The evaluation members have empty bodies that a subclass can override.
 */
#include "workspace/services/EventEngine.h"

#include "support/UUIDText.h"

namespace veltrane {

EventEngine::EventEngine(FrameChanges& frames) : ChangeNotifier(frames) {}

EventEngine::~EventEngine() = default;

void EventEngine::insert(WorkspaceEvent event) {
    events_.modify([&](std::vector<WorkspaceEvent>& events) {
        events.insert(events.begin(), std::move(event));
        // The newest sits at the front, so resizing cuts from the oldest end: a 201st event pushes
        // out the last one.
        if (events.size() > kMaximumEvents) events.resize(kMaximumEvents);
    });
}

WorkspaceEvent EventEngine::makeEvent(const std::string& title, const std::string& detail, bool risk,
                                      LocalMessageCategory category, std::optional<std::string> sourceID,
                                      bool allowsSystemNotification) {
    WorkspaceEvent event;
    event.id = randomUUID();
    event.time = std::chrono::system_clock::now();
    event.title = title;
    event.detail = detail;
    event.risk = risk;
    event.category = category;
    // The id has to be set before this line, since its text is the fallback. An empty string
    // passed as sourceID still counts as a value and is kept.
    event.sourceID = sourceID ? std::move(*sourceID) : uuidText(event.id);
    event.allowsSystemNotification = allowsSystemNotification;
    return event;
}

void EventEngine::record(const std::string& title, const std::string& detail, bool risk,
                         LocalMessageCategory category, std::optional<std::string> sourceID,
                         bool allowsSystemNotification) {
    WorkspaceEvent event = makeEvent(title, detail, risk, category, std::move(sourceID), allowsSystemNotification);
    // Risk events pass through the risk ribbon of the events subsystem, which is not built here.
    if (risk) return;
    // Passed as a copy, because onRecord still needs the event. A callback that reads events()
    // already finds the new entry there.
    insert(event);
    // Calling an empty std::function throws, so an unset callback is skipped.
    if (onRecord) onRecord(event);
}

void EventEngine::consume(const std::vector<AccountEvent>&, const SharedList<OpenOrder>&, const SharedList<Market>&) {}

void EventEngine::consume(const NotificationTradeBatch&, const std::string&) {}

void EventEngine::evaluate(const MarketDataService&, const AccountService&) {}

void EventEngine::recordOrderResult(const ExecutionPhase&, const std::string&, const std::optional<std::string>&,
                                    const std::string&, const std::optional<OrderIntent>&) {}

void EventEngine::resetAccount() {}

} // namespace veltrane

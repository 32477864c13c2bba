#pragma once

// The workspace event feed: newest first, at most 200 events. Recording is whole here; the account,
// trade and risk evaluations belong to the events subsystem, whose engine replaces this one's
// evaluation members (they record nothing until then).

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "account/AccountEvent.h"
#include "marketdata/NotificationTradeMonitor.h"
#include "orders/OrderIntent.h"
#include "platform/Published.h"
#include "workspace/services/WorkspaceEvent.h"
#include "support/SharedList.h"
#include "venue/Market.h"
#include "venue/OpenOrder.h"

namespace veltrane {

class AccountService;
struct ExecutionPhase;
class MarketDataService;

class EventEngine : public ChangeNotifier {
    Q_OBJECT

public:
    static constexpr std::size_t kMaximumEvents = 200;

    explicit EventEngine(FrameChanges& frames = FrameChanges::main());
    ~EventEngine() override;

    // Newest first, at most kMaximumEvents.
    const std::vector<WorkspaceEvent>& events() const { return *events_; }
    // The coins whose positions the risk evaluation counts as close to liquidation, and those whose
    // risk it cannot judge (no valid position data, or no fresh account and mark snapshots).
    const std::set<std::string>& riskCoins() const { return *riskCoins_; }
    const std::set<std::string>& unavailableRiskCoins() const { return *unavailableRiskCoins_; }
    void setRiskCoins(std::set<std::string> coins) { riskCoins_.set(std::move(coins)); }
    void setUnavailableRiskCoins(std::set<std::string> coins) { unavailableRiskCoins_.set(std::move(coins)); }

    // Puts `event` first and keeps the newest kMaximumEvents; does not call onRecord.
    void insert(WorkspaceEvent event);

    // The event shown as the window's ribbon, none when none is; only the engine writes it (its
    // evaluations raise it for risk events and clear it a few seconds later).
    const std::optional<WorkspaceEvent>& ribbon() const { return *ribbon_; }

    // Called with every newly recorded event.
    std::function<void(const WorkspaceEvent&)> onRecord;

    // An event with a fresh identifier and the current time; without a source id the identifier's
    // text stands in.
    static WorkspaceEvent makeEvent(const std::string& title, const std::string& detail, bool risk,
                                    LocalMessageCategory category, std::optional<std::string> sourceID,
                                    bool allowsSystemNotification);

    // Records an event with a fresh identifier and the current time; without a source id the
    // identifier's text stands in. A non-risk event goes first into the feed, then to onRecord.
    void record(const std::string& title, const std::string& detail, bool risk, LocalMessageCategory category,
                std::optional<std::string> sourceID, bool allowsSystemNotification);

    // The evaluations of the events subsystem.
    // The outcome of an order execution: its phase, the market's title, the phase's detail, the
    // operation id (the intent's id) and the intent.
    virtual void recordOrderResult(const ExecutionPhase& phase, const std::string& coin,
                                   const std::optional<std::string>& detail, const std::string& operationID,
                                   const std::optional<OrderIntent>& intent);
    virtual void consume(const std::vector<AccountEvent>& events, const SharedList<OpenOrder>& orders,
                         const SharedList<Market>& markets);
    virtual void consume(const NotificationTradeBatch& batch, const std::string& symbol);
    virtual void evaluate(const MarketDataService& market, const AccountService& account);
    virtual void resetAccount();

protected:
    void setRibbon(std::optional<WorkspaceEvent> event) { ribbon_.set(std::move(event)); }

private:
    Published<std::vector<WorkspaceEvent>> events_{*this, {}};
    Published<std::set<std::string>> riskCoins_{*this, {}};
    Published<std::set<std::string>> unavailableRiskCoins_{*this, {}};
    Published<std::optional<WorkspaceEvent>> ribbon_{*this, std::nullopt};
};

} // namespace veltrane

#pragma once

// The workspace's event feed. Account changes, order results, large-trade batches of the selected
// market and liquidation-distance warnings become WorkspaceEvents: newest first, at most 200, each
// handed to `onRecord` as it is stored. A risk event raises the ribbon for 3 s on the monotonic clock
// (a newer one restarts the 3 s). Titles and details are built once, at recording, from the text
// catalog and in the user's number format; venue texts in them are bounded as outside text.
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/events/WorkspaceEvent.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/account/AccountEvent.h"
#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/marketdata/NotificationTradeMonitor.h"
#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/orders/PositionRiskMonitor.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"

namespace veltrane {

class AccountService;
class Clock;
struct ExecutionPhase;
class TaskHandle;

class EventEngine : public ChangeNotifier {
    Q_OBJECT

public:
    static constexpr std::size_t kMaximumEvents = 200;
    // How long a risk event stays on the ribbon.
    static constexpr double kRibbonSeconds = 3;

    struct Options {
        // Where the ribbon's clearing task runs: the main thread's executor when empty.
        boost::asio::any_io_executor main;
        // The ribbon's monotonic sleep; the system clock when null.
        std::shared_ptr<Clock> clock;
        // The user's number format at the moment of recording; comma-dot when empty.
        std::function<NumberFormattingStyle()> numberStyle;
    };

    explicit EventEngine(FrameChanges& frames = FrameChanges::main(), Options options = {});
    ~EventEngine() override;

    // Newest first, at most kMaximumEvents.
    const std::vector<WorkspaceEvent>& events() const { return *events_; }
    // The risk event on the ribbon; none when none is.
    const std::optional<WorkspaceEvent>& ribbon() const { return *ribbon_; }
    // The coins whose open position is within the liquidation-risk band, and those whose distance to
    // liquidation cannot be judged.
    const std::set<std::string>& riskCoins() const { return *riskCoins_; }
    const std::set<std::string>& unavailableRiskCoins() const { return *unavailableRiskCoins_; }
    void setRiskCoins(std::set<std::string> coins) { riskCoins_.set(std::move(coins)); }
    void setUnavailableRiskCoins(std::set<std::string> coins) { unavailableRiskCoins_.set(std::move(coins)); }

    // Called with every recorded event, after it is stored.
    std::function<void(const WorkspaceEvent&)> onRecord;
    // Called with the source of an event whose desktop notification no longer holds.
    std::function<void(const std::string&)> onWithdraw;

    // An event with the current time and `id` (a fresh identifier when none); without a source id the
    // identifier's canonical upper-case text stands in.
    static WorkspaceEvent makeEvent(const std::string& title, const std::string& detail, bool risk,
                                    LocalMessageCategory category, std::optional<std::string> sourceID,
                                    bool allowsSystemNotification,
                                    std::optional<boost::uuids::uuid> id = std::nullopt);

    // Puts `event` first and keeps the newest kMaximumEvents; does not call onRecord.
    void insert(WorkspaceEvent event);

    // Records one event: stored first, handed to onRecord, and, when it is a risk event, put on the
    // ribbon for kRibbonSeconds.
    void record(const std::string& title, const std::string& detail, bool risk, LocalMessageCategory category,
                std::optional<std::string> sourceID, bool allowsSystemNotification);

    // One event per account event, in list order. `orders` are the account's open orders and
    // `markets` the catalog: they give the readouts of open orders and fills.
    virtual void consume(const std::vector<AccountEvent>& events, const SharedList<OpenOrder>& orders,
                         const SharedList<Market>& markets);
    // The outcome of an order the workspace submitted: its phase (with the venue's order id of a
    // resting or triggered order), the market's title, the execution's detail text, the operation id
    // (upper-case UUID text) and the intent. Phases without an outcome record nothing.
    virtual void recordOrderResult(const ExecutionPhase& phase, const std::string& coin,
                                   const std::optional<std::string>& detail, const std::string& operationID,
                                   const std::optional<OrderIntent>& intent);
    // The outcome of an order first told as unverified, once the execution service has settled it: the
    // "needs verification" notification is withdrawn and the outcome recorded as recordOrderResult does
    // (a phase without an outcome, such as the trader's acknowledgement, records nothing).
    void settleOrderResult(const ExecutionPhase& phase, const std::string& coin, const std::optional<std::string>& detail,
                           const std::string& operationID, const std::optional<OrderIntent>& intent);
    // The large trades of the selected market, shown under `symbol`.
    virtual void consume(const NotificationTradeBatch& batch, const std::string& symbol);
    // The liquidation-distance check over the account's positions and the fresh marks by coin: one risk
    // event per position that newly entered the band, and the two risk sets refreshed.
    virtual void evaluate(const std::unordered_map<std::string, double>& freshMarks, const AccountService& account);
    // The same over the account's open positions, the fresh marks by coin and whether the account's
    // position data is fresh.
    void evaluate(const std::vector<Position>& positions, const std::unordered_map<std::string, double>& marks,
                  bool accountFresh);
    // Forgets the account's risk state and clears the ribbon at once; the feed is kept.
    virtual void resetAccount();

    // The parts of the engine's texts that can be checked on their own.
    // "$" and the amount in K, M or B with at most one fraction digit ("$2.5M"); the notional text
    // "Notional unavailable" when absent.
    static std::string moneyText(std::optional<double> notional, NumberFormattingStyle style);
    // An average trade price with 0 to N fraction digits: 2 from 1 up, else ceil(-log10 value) + 4
    // within 6...324.
    static std::string averagePriceText(double average, NumberFormattingStyle style);

protected:
    void setRibbon(std::optional<WorkspaceEvent> event) { ribbon_.set(std::move(event)); }

private:
    void raiseRibbon(const WorkspaceEvent& event);
    void cancelCollapse();
    void recordAccountEvent(const AccountEvent& event, const SharedList<OpenOrder>& orders,
                            const SharedList<Market>& markets);
    NumberFormattingStyle numberStyle() const;

    boost::asio::any_io_executor main_;
    std::shared_ptr<Clock> clock_;
    std::function<NumberFormattingStyle()> numberStyle_;
    PositionRiskMonitor riskMonitor_;
    std::unique_ptr<TaskHandle> collapseTask_;
    std::uint64_t ribbonGeneration_ = 0;
    // While a burst of account events is consumed: the events made so far, stored together at its end.
    std::vector<WorkspaceEvent>* burst_ = nullptr;
    // The burst's identifiers, drawn from the secure source in one read.
    std::vector<boost::uuids::uuid> burstIDs_;

    Published<std::vector<WorkspaceEvent>> events_{*this, {}};
    Published<std::optional<WorkspaceEvent>> ribbon_{*this, std::nullopt};
    Published<std::set<std::string>> riskCoins_{*this, {}};
    Published<std::set<std::string>> unavailableRiskCoins_{*this, {}};
};

} // namespace veltrane

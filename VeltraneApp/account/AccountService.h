#pragma once

// The application's live account of one watched address. For the address it keeps one account stream
// reducer, one budgeted venue connection carrying the eight account channels and the all-DEX
// clearinghouse channel, a stream loop that reconnects with a back-off of 1 s doubling to 30 s, and a
// refresh loop that folds in the five-request REST baseline and the fee rates (at once, then every
// 60 s while live and every 5 s otherwise). What the stream and the baseline learn is staged, and the
// display-frame tick publishes it with flushFrame(): packet intake itself writes only `connection`,
// `error` and `loading`.
//
// Confined to the main thread: both loops run there as coroutines. Every asynchronous result carries
// the generation of the watch it was started for and is dropped once another watch (or disconnect())
// has replaced it. Published properties announce a change only when the new value differs from the
// stored one; the service's `changed` signal then fires once, at the next frame.
//
// Durations (connection silence, the age of the fee rates, the order-detail throttle, the step of
// `lastUpdate`) are measured on the receipt clock, so setting the wall clock back neither keeps a dead
// connection live nor stops the fee refresh. The dates it shows are wall-clock dates.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QPointer>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/account/AccountEvent.h"
#include "VeltraneCore/account/AccountHistoryService.h"
#include "VeltraneCore/account/AccountRevision.h"
#include "VeltraneCore/account/AccountStream.h"
#include "VeltraneCore/account/SharedOrderMap.h"
#include "VeltraneCore/design/OpenOrderDisplayDetails.h"
#include "VeltraneCore/design/UnifiedAccountReadout.h"
#include "VeltraneCore/marketdata/ConnectionState.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/RetryBackoff.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/AccountState.h"
#include "VeltraneCore/venue/Fill.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"
#include "VeltraneCore/venue/SocketMessage.h"
#include "VeltraneCore/venue/UserFeeRates.h"
#include "VeltraneCore/venue/WebSocketConnection.h"

namespace veltrane {

class MarketStreamTransport;
class VeltraneAPI;

// Why an address is watched.
enum class AccountWatchSource {
    manual,  // typed or chosen by the user, watch-only
    wallet,  // the connected wallet's address
};

class AccountService : public ChangeNotifier {
    Q_OBJECT

public:
    // Makes a new transport for each watch; callable from any thread.
    using TransportFactory = std::function<std::shared_ptr<MarketStreamTransport>()>;
    // Shared, immutable entries by order id: a published copy costs a reference count, and the next
    // one differs from it only along the paths of the orders that changed.
    using OrderDisplayDetailsMap = SharedOrderMap<OpenOrderDisplayDetails>;
    using PositionFundingMap = std::unordered_map<std::string, Decimal>;

    struct Options {
        // The main thread's executor, where both loops and every fetch run; MainExecutor::main() when
        // empty.
        boost::asio::any_io_executor main;
        // The wall clock and the loops' sleeps; the system clock when null.
        std::shared_ptr<Clock> clock;
        // Receipt-clock seconds (the frame tick passes the same clock's readings to flushFrame());
        // ReceiptClock::now when empty.
        std::function<double()> receiptClock;
        // Where the service's changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
    };

    static constexpr double kPositionFreshSeconds = 15;
    static constexpr double kAllDexFreshSeconds = 15;
    static constexpr double kSilenceSeconds = 65;
    static constexpr double kFeeRefreshSeconds = 60;
    static constexpr double kDetailsThrottleSeconds = 1;
    static constexpr double kLastUpdateStepSeconds = 1;

    // A connection refused a message over its size limit: the next attempt waits 30 s, doubling to
    // 10 min, whatever the connection delivered before it, so a venue that keeps sending it is asked
    // again rarely instead of in a loop.
    static constexpr RetryBackoff::Policy kRefusalBackoff{std::chrono::seconds(30), std::chrono::seconds(600)};

    // The workspace's transports: a new MarketStreamSocket over the shared stream budget with a 25 s
    // heartbeat, opening its connections with connectionOptions().
    static TransportFactory defaultTransportFactory();
    // The account connection's settings: messages up to AccountStream::kLargestMessageBytes, and an
    // inbound queue that holds two of them.
    static WebSocketOptions connectionOptions();

    // An empty factory means defaultTransportFactory().
    AccountService(std::shared_ptr<VeltraneAPI> api, TransportFactory streamTransportFactory = {});
    AccountService(std::shared_ptr<VeltraneAPI> api, TransportFactory streamTransportFactory, Options options);
    ~AccountService() override;
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    // MARK: Published

    // "0x" and 40 lower-case hexadecimal digits; none when nothing is watched.
    const std::optional<std::string>& address() const { return *address_; }
    const std::optional<AccountWatchSource>& watchSource() const { return *watchSource_; }
    // The perpetual clearinghouse state; republished only when its financial content changes.
    const std::optional<AccountState>& state() const { return *state_; }
    const PositionFundingMap& positionFunding() const { return *positionFunding_; }
    const SharedList<OpenOrder>& orders() const { return *orders_; }
    const OrderDisplayDetailsMap& orderDisplayDetails() const { return *orderDisplayDetails_; }
    const SharedList<Fill>& fills() const { return *fills_; }
    const JSONValue& balances() const { return *balances_; }
    const JSONValue& allDexStates() const { return *allDexStates_; }
    bool allDexDataFresh() const { return *allDexDataFresh_; }
    const std::optional<UnifiedAccountReadout>& unifiedReadout() const { return *unifiedReadout_; }
    const SharedList<JSONValue>& funding() const { return *funding_; }
    const SharedList<JSONValue>& ledger() const { return *ledger_; }
    const SharedList<JSONValue>& historicalOrders() const { return *historicalOrders_; }
    // The rates for calculations: none after a failed fetch.
    const std::optional<UserFeeRates>& fees() const { return *fees_; }
    // The last rates fetched successfully, kept through a failed fetch.
    const std::optional<UserFeeRates>& displayFees() const { return *displayFees_; }
    const std::optional<std::string>& feesError() const { return *feesError_; }
    // Wall-clock milliseconds since 1970.
    const std::optional<std::int64_t>& feesUpdatedAt() const { return *feesUpdatedAt_; }
    const std::optional<std::string>& abstraction() const { return *abstraction_; }
    // Wall-clock milliseconds since 1970 of the last published account change.
    const std::optional<std::int64_t>& lastUpdate() const { return *lastUpdate_; }
    // Outside text (bounded), shown only as plain text.
    const std::optional<std::string>& error() const { return *error_; }
    bool loading() const { return *loading_; }
    ConnectionState connection() const { return *connection_; }
    // The connection ended on a message over its size limit; the last received account stays on show
    // until a later connection is live.
    bool messageRefused() const { return *messageRefused_; }
    bool positionDataFresh() const { return *positionDataFresh_; }

    // The open positions of `state`: a position whose signed size reads as zero is left out, one whose
    // size does not read at all is kept.
    std::vector<Position> positions() const;

    // The paged history, bound to the watched address.
    const std::shared_ptr<AccountHistoryService>& history() const { return history_; }

    // MARK: Operations

    // Watches the address (surrounding white space ignored, any letter case). An invalid text only sets
    // `error`; the address already watched only changes `watchSource`; another one ends the current
    // watch (with its onReset call) and starts a new one.
    void watch(std::string_view text, AccountWatchSource source);
    // Stops watching and clears everything, then calls onReset.
    void disconnect();

    // Applies one socket message received at `now` (receipt-clock seconds). Throws what the account
    // stream's intake throws, with nothing changed here.
    void ingest(const SocketMessage& message, double now);

    // The display frame at `now` (receipt-clock seconds): freshness, the silence check and the
    // publication of staged data.
    void flushFrame(double now);
    // Recomputes the unified readout when its inputs changed, while positions and all-DEX data are fresh.
    void updateUnifiedReadout(std::span<const Market> markets, const std::unordered_map<std::string, double>& marks);

    // The account events of each intake, in the order raised.
    std::function<void(std::vector<AccountEvent>)> onEvents;
    // Called at the end of every disconnect().
    std::function<void()> onReset;

private:
    friend struct AccountServiceTestAccess;

    using Generation = std::uint64_t;

    // The inputs of the last unified readout.
    struct SummaryInput {
        JSONValue balances;
        JSONValue dexStates;
        std::vector<Market> markets;
        std::unordered_map<std::string, double> marks;
    };

    struct Baseline {
        JSONValue clearinghouse;
        JSONValue openOrders;
        std::vector<Fill> fills;
        JSONValue spot;
        JSONValue abstraction;
    };

    static Task<void> runStream(QPointer<AccountService> weak, Generation generation,
                                std::shared_ptr<MarketStreamTransport> transport, std::string address,
                                std::shared_ptr<Clock> clock);
    static Task<void> runRefresh(QPointer<AccountService> weak, Generation generation, std::string address,
                                 std::shared_ptr<Clock> clock);
    // The five baseline requests, side by side; the first failure in table order is the call's.
    static Task<Baseline> fetchBaseline(std::shared_ptr<VeltraneAPI> api, std::string address);
    // One baseline pass; never fails.
    static Task<void> refresh(QPointer<AccountService> weak, std::string address, Generation generation);
    static Task<void> fetchFees(QPointer<AccountService> weak, std::shared_ptr<VeltraneAPI> api, std::string address,
                                Generation generation);
    static Task<void> fetchOrderDetails(QPointer<AccountService> weak, std::shared_ptr<VeltraneAPI> api,
                                        std::string address, Generation generation);

    // Starts a fee fetch unless one runs or the last success is less than 60 s old.
    void refreshFees(const std::string& address, Generation generation);
    // Starts a fetch of the open orders' display details.
    void refreshOrderDetails();
    // Folds raw open-order entries into the staged display details.
    void mergeOpenOrderDisplayDetails(std::span<const JSONValue> entries, bool allowPartialFills);
    // Drops the staged details of `oid` unless they still describe its resting order, and notes
    // whether that order wants details; `order` is the stream's order of that id, or null.
    void checkDetails(std::int64_t oid, const OpenOrder* order);
    // The same for every staged entry and every resting order.
    void checkAllDetails(const std::vector<OpenOrder>& orders);

    // The stream loop's steps.
    void beginAttempt();
    void receive(const SocketMessage& message);
    void connectionFailed(const std::string& description);
    // The stated end of a connection that refused an oversized message.
    void messageWasRefused();
    // The baseline's steps once its replies are in.
    void applyBaseline(const Baseline& baseline, const AccountState& account, const std::vector<OpenOrder>& orders,
                       const AccountRevision& startedAt, Generation generation);

    bool isCurrent(Generation generation) const { return generation_ == generation; }
    double receiptNow() const { return receiptClock_(); }
    void stageUpdate();
    // Hands pending events on; false when the handler ended the watch meanwhile.
    bool forwardEvents(Generation generation, bool evenWhenEmpty);
    void setError(std::optional<std::string> text);
    TaskHandle spawn(std::function<Task<void>()> work) const;
    static void resetTransport(const boost::asio::any_io_executor& executor,
                               std::shared_ptr<MarketStreamTransport> transport);

    template <class T>
    static void publish(Published<T>& field, const T& value) {
        if (!(field.get() == value)) field.set(value);
    }

    const std::shared_ptr<VeltraneAPI> api_;
    const TransportFactory streamTransportFactory_;
    const boost::asio::any_io_executor main_;
    const std::shared_ptr<Clock> clock_;
    const std::function<double()> receiptClock_;

    Published<std::optional<std::string>> address_{*this, std::nullopt};
    Published<std::optional<AccountWatchSource>> watchSource_{*this, std::nullopt};
    Published<std::optional<AccountState>> state_{*this, std::nullopt};
    Published<PositionFundingMap> positionFunding_{*this, {}};
    Published<SharedList<OpenOrder>> orders_{*this, {}};
    Published<OrderDisplayDetailsMap> orderDisplayDetails_{*this, {}};
    Published<SharedList<Fill>> fills_{*this, {}};
    Published<JSONValue> balances_{*this, JSONValue()};
    Published<JSONValue> allDexStates_{*this, JSONValue()};
    Published<bool> allDexDataFresh_{*this, false};
    Published<std::optional<UnifiedAccountReadout>> unifiedReadout_{*this, std::nullopt};
    Published<SharedList<JSONValue>> funding_{*this, {}};
    Published<SharedList<JSONValue>> ledger_{*this, {}};
    Published<SharedList<JSONValue>> historicalOrders_{*this, {}};
    Published<std::optional<UserFeeRates>> fees_{*this, std::nullopt};
    Published<std::optional<UserFeeRates>> displayFees_{*this, std::nullopt};
    Published<std::optional<std::string>> feesError_{*this, std::nullopt};
    Published<std::optional<std::int64_t>> feesUpdatedAt_{*this, std::nullopt};
    Published<std::optional<std::string>> abstraction_{*this, std::nullopt};
    Published<std::optional<std::int64_t>> lastUpdate_{*this, std::nullopt};
    Published<std::optional<std::string>> error_{*this, std::nullopt};
    Published<bool> loading_{*this, false};
    Published<ConnectionState> connection_{*this, ConnectionState::offline};
    Published<bool> messageRefused_{*this, false};
    std::shared_ptr<AccountHistoryService> history_;
    Published<bool> positionDataFresh_{*this, false};

    std::optional<AccountStream> stream_;
    Generation generation_ = 0;
    // Generations are drawn from one counter, so none is ever issued twice.
    Generation lastGeneration_ = 0;
    std::shared_ptr<MarketStreamTransport> socket_;
    std::optional<TaskHandle> streamTask_;
    std::optional<TaskHandle> refreshTask_;
    std::optional<TaskHandle> feesTask_;
    std::optional<TaskHandle> detailsTask_;
    // Receipt-clock seconds of the last message of the current connection.
    std::optional<double> lastMessage_;
    std::optional<double> lastPositionReceipt_;
    std::optional<double> lastAllDexReceipt_;
    JSONValue pendingAllDexStates_;
    // The staged change: its wall-clock date (what `lastUpdate` shows) and its receipt time.
    std::optional<std::int64_t> pendingUpdate_;
    std::optional<double> pendingUpdateReceipt_;
    std::optional<double> lastUpdateReceipt_;
    PositionFundingMap pendingPositionFunding_;
    OrderDisplayDetailsMap pendingOrderDisplayDetails_;
    // The open orders the staged details were last checked against, and whether details were merged or
    // dropped since: a frame whose orders share that storage and saw no merge has nothing to prune.
    SharedList<OpenOrder> detailsCheckedOrders_;
    bool detailsChanged_ = true;
    // The orders whose details a merge set since that check; none counts when every order is checked.
    std::vector<std::int64_t> detailsMerged_;
    static constexpr std::size_t kDetailsMergedLimit = 4'096;
    // The next check looks at every order (a new watch, or details dropped wholesale).
    bool detailsCheckAll_ = true;
    // The orders, as last checked, that want the REST order list's details: neither entire-position
    // protection nor staged with a placed size.
    std::unordered_set<std::int64_t> ordersWantingDetails_;
    bool dirty_ = false;
    std::optional<SummaryInput> summaryInput_;
    // Receipt-clock seconds; none stands for the distant past.
    std::optional<double> lastDetailsRequest_;
    std::optional<double> feesFetchedAt_;
};

} // namespace veltrane

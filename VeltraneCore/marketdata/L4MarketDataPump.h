#pragma once

// The book transport of the provider's individual-order (L4) source. The provider's stream of blocks
// runs through the pump's own L4 engine into prepared books; the market's trades, candles and asset
// context come over a second, ordinary venue socket (the auxiliary socket). Both reach the one reader
// as batches: only the newest book waits for it, other messages queue within 256 messages and 8 MiB,
// and an overflow ends the connection instead of dropping messages.
//
// A connect takes the profile's provider token and a lease of the L4 stream budget, opens an engine
// stream and starts a feed task (and an auxiliary task when the market's other channels were asked
// for). Every connect and disconnect starts a new generation; work of an older one that wakes up
// afterwards changes nothing. The first failure of a generation ends it: the engine stream is
// invalidated with a fault, both tasks stop, the auxiliary socket is closed, and every receive throws
// that failure until the next connect or disconnect. Nothing reconnects by itself.
//
// The lease of a generation goes back to the budget when its feed task ends (after it closed its engine
// stream), or in connect's cleanup when the task never started; disconnect waits for it. A connect that
// overtakes another takes its lease and opens its engine stream only once the one it overtook has given
// back whatever it was still waiting for. Dropping the last reference to the pump cancels both tasks,
// which ends the stream and returns the lease.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/marketdata/L4MarketDataEngine.h"
#include "VeltraneCore/marketdata/L4MarketDataFeed.h"
#include "VeltraneCore/marketdata/L4StreamBudget.h"
#include "VeltraneCore/marketdata/MarketBookTransport.h"
#include "VeltraneCore/marketdata/MarketDataCredentialStoring.h"
#include "VeltraneCore/marketdata/MarketDataProfile.h"
#include "VeltraneCore/marketdata/MarketStreamTransport.h"
#include "VeltraneCore/marketdata/PendingClaims.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

class L4MarketDataPump final : public Actor,
                               public MarketBookTransport,
                               public std::enable_shared_from_this<L4MarketDataPump> {
public:
    static constexpr std::int64_t kMaximumMessages = 256;
    static constexpr std::int64_t kMaximumBytes = 8'388'608;

    struct Options {
        // The executor of the pump, its engine and its tasks. When absent the pump works on the shared
        // network runtime and its engine, with the feed task that decodes each block, on the L4
        // reducers' runtime of their own, so that reducing a big block never holds up a socket.
        std::optional<boost::asio::any_io_executor> executor;
        // The engine's clock, the time of order questions and the default feed's delivery stamps; the
        // receipt clock when null.
        std::shared_ptr<Clock> clock;
    };

    // `feed` null: the provider's feed over the profile's endpoint. The pump makes its own engine (one
    // stream, 500,000 orders, 1,000,000 changes per block, 15 s silence, 300 s baseline age).
    static std::shared_ptr<L4MarketDataPump> make(MarketDataProfile profile,
                                                  std::shared_ptr<MarketDataCredentialStoring> credentials,
                                                  std::shared_ptr<L4MarketDataFeed> feed,
                                                  std::shared_ptr<MarketStreamTransport> auxiliary,
                                                  std::shared_ptr<L4StreamBudget> budget,
                                                  std::int64_t maximumMessages = kMaximumMessages,
                                                  std::int64_t maximumBytes = kMaximumBytes, Options options = {});
    ~L4MarketDataPump() override;

    const MarketDataProfile& profile() const noexcept { return profile_; }
    // The provider's L4 source of the profile: connect and the order questions accept only this one.
    const MarketDataSourceDescriptor& source() const noexcept { return source_; }

    // Throws MarketDataContractError invalidSubscription (incremental asked for, another source, another
    // network, or a subscription `auxiliaryRequests` refuses), L4MarketDataSourceError
    // credentialsUnavailable or the credential store's error, the budget's refusal, the engine's refusal,
    // the auxiliary socket's error, or CancellationError when overtaken.
    Task<void> connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions, bool incremental,
                       MarketDataSubscription subscription) override;
    // A second receive while one is in progress throws MarketDataContractError invalidSubscription.
    Task<MarketDataBatch> receiveBatch() override;
    Task<std::optional<MarketDataQuality>> quality() override;
    // Throw L4OrderInspectionError unavailable without a live connection of this source, changedContext
    // when the connection changed while the engine answered; the engine's errors pass on.
    Task<L4OrderInspectionPage> inspectOrders(L4OrderInspectionRequest request) override;
    Task<L4VisibleOrdersSnapshot> visibleOrders(L4VisibleOrdersRequest request) override;
    Task<void> disconnect() override;

    // The subscriptions for the auxiliary socket: each must name `coin` as its text "coin"; book
    // subscriptions ("l2", "l2Book") are left out, "trades", "candle" and "activeAssetCtx" kept in
    // order; any other type (a missing one reads as empty) throws invalidSubscription.
    static std::vector<JSONValue::Object> auxiliaryRequests(const std::vector<JSONValue::Object>& subscriptions,
                                                            std::string_view coin);

private:
    // The feed task and the one-shot it completes as its very last step, after its engine stream is
    // closed and its lease returned.
    struct FeedRun {
        TaskHandle task;
        OneShot<Unit> ended;
    };

    L4MarketDataPump(const boost::asio::any_io_executor& executor, const boost::asio::any_io_executor& engineExecutor,
                     MarketDataProfile profile,
                     std::shared_ptr<MarketDataCredentialStoring> credentials, std::shared_ptr<L4MarketDataFeed> feed,
                     std::shared_ptr<MarketStreamTransport> auxiliary, std::shared_ptr<L4StreamBudget> budget,
                     std::int64_t maximumMessages, std::int64_t maximumBytes, std::shared_ptr<Clock> clock);

    // On the strand.
    Task<void> connectOnStrand(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                               bool incremental, MarketDataSubscription subscription);
    Task<MarketDataBatch> receiveOnStrand();
    Task<std::optional<MarketDataQuality>> qualityOnStrand();
    Task<void> reset(boost::uuids::uuid generation);
    Task<void> failOnStrand(std::exception_ptr error, L4MarketDataStreamHandle stream, boost::uuids::uuid generation);
    void publishOnStrand(PreparedMarketBook book, boost::uuids::uuid generation);
    Task<void> publishAuxiliaryOnStrand(ReceivedMarketMessage message, boost::uuids::uuid generation);
    // Throws CancellationError when the generation moved on or the running task was cancelled.
    Task<void> ensureCurrent(boost::uuids::uuid generation) const;
    // The order questions' guard before the engine answers.
    void ensureAnswerable(const MarketDataSourceDescriptor& asked) const;
    void wake();

    // Hops from the tasks.
    Task<void> publish(PreparedMarketBook book, boost::uuids::uuid generation);
    Task<void> publishAuxiliary(ReceivedMarketMessage message, boost::uuids::uuid generation);
    Task<void> fail(std::exception_ptr error, L4MarketDataStreamHandle stream, boost::uuids::uuid generation);

    static Task<void> runFeed(std::weak_ptr<L4MarketDataPump> weak, std::shared_ptr<L4MarketDataFeed> feed,
                              MarketDataSubscription subscription, ProviderL4Credential credential,
                              std::shared_ptr<L4MarketDataEngine> engine, L4MarketDataStreamHandle stream,
                              boost::uuids::uuid generation, std::shared_ptr<L4StreamBudget> budget,
                              L4StreamBudget::Lease lease, OneShot<Unit> ended);
    static Task<void> deliver(std::weak_ptr<L4MarketDataPump> weak, std::shared_ptr<L4MarketDataEngine> engine,
                              L4MarketDataStreamHandle stream, boost::uuids::uuid generation,
                              std::vector<ReceivedL4MarketUpdate> updates);
    static Task<void> runAuxiliary(std::weak_ptr<L4MarketDataPump> weak,
                                   std::shared_ptr<MarketStreamTransport> auxiliary, L4MarketDataStreamHandle stream,
                                   boost::uuids::uuid generation);

    const boost::asio::any_io_executor executor_;
    const MarketDataProfile profile_;
    const MarketDataSourceDescriptor source_;
    const std::shared_ptr<MarketDataCredentialStoring> credentials_;
    const std::shared_ptr<L4MarketDataFeed> feed_;
    const std::shared_ptr<MarketStreamTransport> auxiliary_;
    const std::shared_ptr<L4StreamBudget> budget_;
    const std::shared_ptr<L4MarketDataEngine> engine_;
    const std::shared_ptr<Clock> clock_;
    const std::int64_t maximumMessages_;
    const std::int64_t maximumBytes_;

    // State, on the strand only.
    boost::uuids::uuid generation_;
    std::optional<L4MarketDataStreamHandle> stream_;
    // The lease of a connect in progress, until its feed task takes it over: a reset returns it at
    // once, so that the connect replacing it never finds its predecessor's lease still counted.
    std::optional<L4StreamBudget::Lease> connectingLease_;
    std::optional<FeedRun> feedTask_;
    std::optional<TaskHandle> auxiliaryTask_;
    bool connected_ = false;
    std::optional<boost::uuids::uuid> receiveID_;
    std::optional<OneShot<Unit>> waiter_;
    std::optional<boost::uuids::uuid> waiterID_;
    std::optional<PreparedMarketBook> latest_;
    std::vector<ReceivedMarketMessage> pending_;
    std::int64_t pendingBytes_ = 0;
    std::exception_ptr failure_;
    std::optional<MarketDataQuality> lastQuality_;
    // The receipt ordinal of the last published book; 0 after a reset.
    std::uint64_t applied_ = 0;
    // Leases and engine streams asked for by connects and not yet recorded in `connectingLease_` and
    // `stream_` or given back.
    PendingClaims claims_;
};

} // namespace veltrane

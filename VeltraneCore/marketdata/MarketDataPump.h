#pragma once

// The book transport of L2 books read from the venue's WebSocket. It owns one stream transport (in
// practice a budgeted market stream socket) and the streams of one private L2 engine, which it runs on
// its own strand: a frame is decoded and reduced where it lands, on the connection's own thread as
// the connection reads it (MarketStreamTransport::receiveEach), so no frame waits for a hop onto
// another thread before it is in the batch. A background read task takes every frame from the socket
// that way: book frames go through the engine (one stream at most, its work under a lock of its own)
// and only the newest prepared book is held; frames of the other channels are queued within a
// message-count and a byte budget; a venue error reply, a book frame without data, an
// engine error, a full queue or a socket failure ends the stream. Each receiveBatch() hands over the
// held book and the queued messages together.
//
// Every connect and disconnect starts a new generation; a call or read that wakes up in an older one
// changes nothing (calls end with CancellationError, the read task quietly). The engine stream of a
// connection is closed the moment a reset begins, so a connect that overtakes another always finds the
// engine's one stream free.

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/uuid/uuid.hpp>

#include "VeltraneCore/marketdata/MarketBookTransport.h"
#include "VeltraneCore/marketdata/MarketDataEngine.h"
#include "VeltraneCore/marketdata/MarketStreamTransport.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

class MarketDataPump final : public Actor,
                             public MarketBookTransport,
                             public std::enable_shared_from_this<MarketDataPump> {
public:
    // The queue limits that the app's pumps are given.
    static constexpr std::int64_t standardMaximumMessages = 256;
    static constexpr std::int64_t standardMaximumBytes = 8'388'608;

    struct Options {
        // The executor of the pump and its engine; the shared network runtime when absent.
        std::optional<boost::asio::any_io_executor> executor;
        // The engine's receipt-clock readings; the receipt clock when absent.
        std::shared_ptr<Clock> clock;
    };

    // A new pump over `transport`, returned as its owner handle. `maximumMessages` is clamped to
    // 1...4096 and `maximumBytes` to 1...64 MiB.
    //
    // The read task keeps the pump itself alive while a stream runs, so dropping a plain reference
    // would leave the socket, its heartbeat and its budget lease running until the venue hung up. The
    // handle is therefore counted apart from the pump's own references: when the last copy of the
    // handle goes, the pump is disconnected on a task of its own.
    static std::shared_ptr<MarketDataPump> make(std::shared_ptr<MarketStreamTransport> transport,
                                                std::int64_t maximumMessages = standardMaximumMessages,
                                                std::int64_t maximumBytes = standardMaximumBytes,
                                                Options options = {});

    std::int64_t maximumMessages() const noexcept { return maximumMessages_; }
    std::int64_t maximumBytes() const noexcept { return maximumBytes_; }

    Task<void> connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                       bool incremental, MarketDataSubscription subscription) override;
    // Runs on the caller's executor, without a hop onto the strand: a batch already held is taken at
    // once, and a waiting call is woken from the thread the frame was reduced on straight onto the
    // caller. A second call while
    // one waits fails at once with MarketDataContractError invalidSubscription.
    Task<MarketDataBatch> receiveBatch() override;
    Task<std::optional<MarketDataQuality>> quality() override;
    Task<L4OrderInspectionPage> inspectOrders(L4OrderInspectionRequest request) override;
    Task<L4VisibleOrdersSnapshot> visibleOrders(L4VisibleOrdersRequest request) override;
    Task<void> disconnect() override;

private:
    MarketDataPump(const boost::asio::any_io_executor& executor, std::shared_ptr<MarketStreamTransport> transport,
                   std::int64_t maximumMessages, std::int64_t maximumBytes, std::shared_ptr<Clock> clock);

    // On the strand.
    Task<void> connectOnStrand(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                               bool incremental, MarketDataSubscription subscription);
    // `readsBooks`: the stream's source sends whole books, read straight from their text.
    Task<void> read(MarketDataStreamHandle stream, boost::uuids::uuid generation, bool readsBooks);
    // One frame of the stream into the batch, on whatever thread it arrived; a frame of an older
    // generation changes nothing. Throws what ends the stream.
    void take(ReceivedMarketMessage&& received, const MarketDataStreamHandle& stream, boost::uuids::uuid generation);
    Task<void> failStream(std::exception_ptr error, MarketDataStreamHandle stream, boost::uuids::uuid generation);
    void cancelWaiter(boost::uuids::uuid generation, std::uint64_t requestID);
    // Ends a waiting receive as cancelled: for a read task dropped without ending.
    void abandonWaiter();
    struct ReaderEnd;
    Task<void> reset(boost::uuids::uuid generation);
    // Under handoverMutex_: the waiting receive, if any, to be woken once the lock is released.
    std::optional<OneShot<Unit>> takeWaiterLocked();
    // False when the generation moved on or the running task was cancelled.
    Task<bool> isCurrent(boost::uuids::uuid generation) const;
    // The same test without a coroutine of its own, for the per-frame path; `cancelled` is the running
    // task's cancellation state.
    bool isCurrentNow(boost::uuids::uuid generation, bool cancelled) const noexcept {
        return !cancelled && generation_ == generation;
    }

    static Task<MarketDataBatch> receiveChecked(std::shared_ptr<MarketDataPump> self);

    const boost::asio::any_io_executor executor_;
    const std::shared_ptr<MarketStreamTransport> transport_;
    const std::int64_t maximumMessages_;
    const std::int64_t maximumBytes_;

    // The engine, under its own lock: frames are reduced on the connection's thread, every other
    // use is on the strand. Taken before handoverMutex_ where both are held.
    mutable std::mutex engineMutex_;
    MarketDataStreams streams_;

    // State, on the strand only.
    std::optional<MarketDataStreamHandle> stream_;
    std::optional<TaskHandle> receiver_;

    // The hand-over to receiveBatch(), which takes it on the caller's own executor: a frame reduced on
    // the strand reaches its reader in one hop (the waiter's wake-up), not through a task spawned onto
    // the strand and back. Under the mutex; generation_, connected_ and failure_ are written only on
    // the strand (under the mutex), so the strand reads them without it.
    mutable std::mutex handoverMutex_;
    boost::uuids::uuid generation_;
    std::optional<OneShot<Unit>> waiter_;
    // Tells one waiting receive from a later one; counted rather than drawn, since a receive waits for
    // nearly every frame.
    std::optional<std::uint64_t> waiterID_;
    std::uint64_t nextWaiterID_ = 0;
    std::shared_ptr<const PreparedMarketBook> latestBook_;
    std::vector<ReceivedMarketMessage> pending_;
    std::int64_t pendingBytes_ = 0;
    std::exception_ptr failure_;
    bool connected_ = false;
};

} // namespace veltrane

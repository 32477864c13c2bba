#pragma once

// The book transport of one view of a book stream that many views may share. It opens no socket and
// runs no engine: it is a client of a shared book pool, which keeps one upstream stream per distinct
// book and fans its books and messages out. Every connect registers a new client identity and removes
// the previous one first, so the pool never holds two identities of one pump.
//
// The object callers hold is the owner's handle: the state lives in an actor behind it, which calls
// in progress keep alive, not the handle. Releasing the handle without disconnect() still leaves the
// shared stream (a task removes the identity from the pool, which ends a waiting receive with
// CancellationError and retires a group left without clients).

#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "VeltraneCore/marketdata/MarketBookPool.h"
#include "VeltraneCore/marketdata/MarketBookTransport.h"

namespace veltrane {

class SharedMarketDataPump final : public MarketBookTransport {
public:
    // A pump on `pool` (the process-wide pool when absent), not connected. Its actor runs on
    // `executor` (the shared network runtime when absent).
    static std::shared_ptr<SharedMarketDataPump> make(
        std::shared_ptr<MarketBookPool> pool = nullptr,
        std::optional<boost::asio::any_io_executor> executor = std::nullopt);

    ~SharedMarketDataPump() override;
    SharedMarketDataPump(const SharedMarketDataPump&) = delete;
    SharedMarketDataPump& operator=(const SharedMarketDataPump&) = delete;

    // Removes the previous identity from the pool, then connects a new one. The pool's errors reach
    // the caller unchanged (the new identity is removed then); overtaken by a later connect or by
    // disconnect, or cancelled, it fails with CancellationError.
    Task<void> connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions, bool incremental,
                       MarketDataSubscription subscription) override;

    // The pool's next batch for the current identity. CancellationError without a connection, when
    // overtaken or when cancelled; otherwise the pool's errors unchanged.
    Task<MarketDataBatch> receiveBatch() override;

    // The quality of the shared stream; absent without a connection or when overtaken.
    Task<std::optional<MarketDataQuality>> quality() override;

    // Both fail at once with L4OrderInspectionError unsupportedSource: L2 books only.
    Task<L4OrderInspectionPage> inspectOrders(L4OrderInspectionRequest request) override;
    Task<L4VisibleOrdersSnapshot> visibleOrders(L4VisibleOrdersRequest request) override;

    // Leaves the shared stream. Never fails.
    Task<void> disconnect() override;

private:
    class State;

    explicit SharedMarketDataPump(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace veltrane

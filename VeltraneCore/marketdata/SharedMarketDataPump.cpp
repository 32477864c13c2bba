/*
 * Each public call hops onto the strand of a state actor, which holds the pump's one client
 * identity in the book pool and forwards the call under it. A connect swaps in a fresh identity
 * before its first wait. Receiving and quality calls copy the identity before they wait and
 * compare it afterwards, so an answer that belongs to an overtaken connection is dropped.
 * Disconnecting clears the identity first and then removes it from the pool, and the destructor
 * starts that same path as a task of its own.
 */
#include "VeltraneCore/marketdata/SharedMarketDataPump.h"

#include <exception>
#include <utility>

#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {

namespace {

// The answer of an L2 transport to a question about individual orders, whatever its state.
template <class T>
Task<T> unsupportedOrderQuery() {
    // Always empty, so the throw always runs and no T has to be built. The co_return after it is
    // what makes this function a coroutine, so the error travels through the returned task.
    std::optional<T> none;
    if (!none) {
        throw L4OrderInspectionError(L4OrderInspectionError::Case::unsupportedSource);
    }
    co_return std::move(*none);
}

} // namespace

// The pump's actor: the pool and the current client identity. Every wait on the pool is followed by
// the identity check, since a connect or disconnect may have run on the actor meanwhile.
class SharedMarketDataPump::State final : public Actor, public std::enable_shared_from_this<State> {
public:
    State(const boost::asio::any_io_executor& executor, std::shared_ptr<MarketBookPool> pool)
        : Actor(executor), executor_(executor), pool_(std::move(pool)) {}

    const boost::asio::any_io_executor& executor() const noexcept { return executor_; }

    // The callables passed in hold a shared_ptr to this state, which keeps it alive until the call
    // ends even if the handle is released meanwhile.
    template <class F>
    auto hop(F f) {
        return isolated(std::move(f));
    }

    Task<void> connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions, bool incremental,
                       MarketDataSubscription subscription) {
        const boost::uuids::uuid identity = randomUUID();
        // Swapped before the first wait, so a connect or disconnect that runs during a wait finds
        // this identity and can replace it.
        const std::optional<boost::uuids::uuid> previous = std::exchange(clientID_, identity);
        if (previous) {
            auto removing = pool_->removeClient(*previous);
            co_await std::move(removing);
            // Overtaken before the pool was asked to connect this identity, so there is nothing to
            // take back.
            if (clientID_ != identity) {
                throw CancellationError();
            }
        }
        {
            auto checking = throwIfCancelled();
            co_await std::move(checking);
        }
        // Kept rather than handled in the catch block, because a handler may not contain co_await
        // and the removal below has to wait.
        std::exception_ptr failure;
        try {
            auto connecting = pool_->connect(identity, environment, std::move(subscriptions), incremental,
                                             std::move(subscription));
            co_await std::move(connecting);
        } catch (...) {
            failure = std::current_exception();
        }
        const bool cancelled = co_await isCancelled();
        // A connect that succeeded in the pool still counts as failed if the task was cancelled or
        // overtaken while it waited.
        if (failure || cancelled || clientID_ != identity) {
            // Cleared only while it is still this call's own. If connect B replaced A during the
            // wait, A leaves B's identity in place and removes just its own.
            if (clientID_ == identity) {
                clientID_.reset();
            }
            // A call that overtook this one also asks for this removal, so the pool can get it
            // twice for one identity.
            auto removing = pool_->removeClient(identity);
            co_await std::move(removing);
            // The pool's own error takes precedence over cancellation.
            if (failure) {
                std::rethrow_exception(failure);
            }
            throw CancellationError();
        }
    }

    Task<MarketDataBatch> receiveBatch() {
        if (!clientID_) {
            throw CancellationError();
        }
        // A copy, since clientID_ may change or become empty during the wait.
        const boost::uuids::uuid identity = *clientID_;
        auto receiving = pool_->receive(identity);
        MarketDataBatch batch = co_await std::move(receiving);
        const bool cancelled = co_await isCancelled();
        // The batch already received is dropped here, so a reader never gets books of a connection
        // that has been replaced.
        if (cancelled || clientID_ != identity) {
            throw CancellationError();
        }
        co_return batch;
    }

    Task<std::optional<MarketDataQuality>> quality() {
        if (!clientID_) {
            co_return std::nullopt;
        }
        const boost::uuids::uuid identity = *clientID_;
        auto asking = pool_->quality(identity);
        std::optional<MarketDataQuality> answer = co_await std::move(asking);
        // Being overtaken gives no value here instead of an error, unlike in receiveBatch.
        if (clientID_ != identity) {
            co_return std::nullopt;
        }
        co_return answer;
    }

    Task<void> disconnect() {
        // Emptied before the wait, so a receive that resumes meanwhile fails its identity check,
        // and a second disconnect finds nothing to remove.
        const std::optional<boost::uuids::uuid> previous = std::exchange(clientID_, std::nullopt);
        if (previous) {
            auto removing = pool_->removeClient(*previous);
            co_await std::move(removing);
        }
    }

private:
    const boost::asio::any_io_executor executor_;
    const std::shared_ptr<MarketBookPool> pool_;

    // On the strand only.
    std::optional<boost::uuids::uuid> clientID_;
};

std::shared_ptr<SharedMarketDataPump> SharedMarketDataPump::make(std::shared_ptr<MarketBookPool> pool,
                                                                 std::optional<boost::asio::any_io_executor> executor) {
    if (!pool) {
        pool = MarketBookPool::shared();
    }
    const boost::asio::any_io_executor on = executor ? *executor : NetworkRuntime::shared().executor();
    // Uses new directly because the constructor is private and std::make_shared could not call it.
    return std::shared_ptr<SharedMarketDataPump>(
        new SharedMarketDataPump(std::make_shared<State>(on, std::move(pool))));
}

SharedMarketDataPump::SharedMarketDataPump(std::shared_ptr<State> state) : state_(std::move(state)) {}

SharedMarketDataPump::~SharedMarketDataPump() {
    // A pump dropped without disconnect() must not keep its place in the shared stream. On the state's
    // own strand, not a new one: a pump freed as the runtime tears down its dropped work would
    // otherwise queue the leave on a fresh strand the runtime never runs nor destroys, the task and
    // the strand holding one another.
    const auto strand = state_->strand();
    // Captures the state and not `this`, which is gone by the time the task finishes; a destructor
    // cannot wait for the removal itself.
    TaskHandle::spawn(strand, [state = state_]() -> Task<void> {
        auto leaving = state->hop([state]() -> Task<void> { return state->disconnect(); });
        co_await std::move(leaving);
    });
}

Task<void> SharedMarketDataPump::connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                                         bool incremental, MarketDataSubscription subscription) {
    // The arguments move into the closure so they last as long as the call does.
    return state_->hop([state = state_, environment, subscriptions = std::move(subscriptions), incremental,
                        subscription = std::move(subscription)]() -> Task<void> {
        return state->connect(environment, subscriptions, incremental, subscription);
    });
}

Task<MarketDataBatch> SharedMarketDataPump::receiveBatch() {
    return state_->hop([state = state_]() -> Task<MarketDataBatch> { return state->receiveBatch(); });
}

Task<std::optional<MarketDataQuality>> SharedMarketDataPump::quality() {
    return state_->hop([state = state_]() -> Task<std::optional<MarketDataQuality>> { return state->quality(); });
}

Task<L4OrderInspectionPage> SharedMarketDataPump::inspectOrders(L4OrderInspectionRequest) {
    return unsupportedOrderQuery<L4OrderInspectionPage>();
}

Task<L4VisibleOrdersSnapshot> SharedMarketDataPump::visibleOrders(L4VisibleOrdersRequest) {
    return unsupportedOrderQuery<L4VisibleOrdersSnapshot>();
}

Task<void> SharedMarketDataPump::disconnect() {
    return state_->hop([state = state_]() -> Task<void> { return state->disconnect(); });
}

} // namespace veltrane

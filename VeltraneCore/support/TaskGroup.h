#pragma once

// Structured concurrency for feature code: `whenAll` runs tasks side by side, `withTimeout` races a task
// against a clock. Children run on one strand (the caller's when it already runs on one), each with its
// own cancellation, and the caller always waits for every child to end before it resumes: nothing
// outlives the call. Feature code uses these instead of spawning coroutines itself.

#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>

#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Cancellation.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// The value a child's result takes in a group: Unit stands for void.
template <class R>
using GroupValue = std::conditional_t<std::is_void_v<R>, Unit, R>;

namespace detail {

// The children of one call. Everything but the constructor runs on `strand`.
class ChildGroup {
public:
    ChildGroup(const boost::asio::any_io_executor& caller, std::size_t count);

    const boost::asio::any_io_executor& strand() const noexcept { return strand_; }

    // Runs `start()` on the strand, where the children are started: a child that ends at once may
    // cancel its siblings, so no child may be started from another thread.
    template <class Start>
    void launch(Start start) {
        boost::asio::dispatch(strand_, std::move(start));
    }
    boost::asio::cancellation_slot slot(std::size_t index) { return signals_[index]->slot(); }

    // Asks one child, or every child still running, to stop.
    void cancel(std::size_t index);
    void cancelAll();
    // A child has ended; the last one releases the caller.
    void ended(std::size_t index);

    // Waits until every child has ended. The caller's cancellation is passed to every child and the
    // wait goes on until they have ended.
    Task<void> waitAll(const std::shared_ptr<ChildGroup>& self);

private:
    boost::asio::any_io_executor strand_;
    std::vector<std::unique_ptr<boost::asio::cancellation_signal>> signals_;
    std::vector<bool> running_;
    std::size_t remaining_;
    OneShot<Unit> allEnded_;
};

// Runs a child and keeps its value in `slot`. The spawned coroutine itself returns nothing, so a result
// type without a default constructor can still be a child's (Asio makes up a value for a failed
// coroutine that returns one).
template <class R, class F>
Task<void> runKeepingValue(F f, std::shared_ptr<std::optional<GroupValue<R>>> slot) {
    co_await boost::asio::this_coro::throw_if_cancelled(false);
    auto pending = f();
    if constexpr (std::is_void_v<R>) {
        co_await std::move(pending);
        slot->emplace();
    } else {
        auto value = co_await std::move(pending);
        slot->emplace(std::move(value));
    }
}

// What runs on the group's strand when a child ends, before the group counts it as ended.
struct ChildEnd {
    virtual ~ChildEnd() = default;
    virtual void ended(std::exception_ptr error) = 0;
};

template <class R, class OnEnd>
struct ChildOutcome final : ChildEnd {
    ChildOutcome(std::shared_ptr<std::optional<GroupValue<R>>> s, OnEnd e) : slot(std::move(s)), onEnd(std::move(e)) {}
    void ended(std::exception_ptr error) override {
        onEnd(error, error ? std::optional<GroupValue<R>>() : std::move(*slot));
    }
    std::shared_ptr<std::optional<GroupValue<R>>> slot;
    OnEnd onEnd;
};

// Spawns child `index`'s work on the group's strand, bound to the child's cancellation slot. Compiled
// once (support/TaskGroup.cpp): the spawn's machinery is the same for every child.
void spawnChild(const std::shared_ptr<ChildGroup>& group, std::size_t index, Task<void> work,
                std::shared_ptr<ChildEnd> end);

// Starts child `index` of the group: `f()` on the group's strand; `onEnd(error, value)` runs there
// when it ends (value empty on error), before the group counts it as ended.
template <class F, class OnEnd>
void startChild(const std::shared_ptr<ChildGroup>& group, std::size_t index, F f, OnEnd onEnd) {
    using R = TaskResultOf<F>;
    auto slot = std::make_shared<std::optional<GroupValue<R>>>();
    auto end = std::make_shared<ChildOutcome<R, OnEnd>>(slot, std::move(onEnd));
    spawnChild(group, index, runKeepingValue<R>(std::move(f), std::move(slot)), std::move(end));
}

template <class... R>
struct WhenAllState {
    std::tuple<std::optional<GroupValue<R>>...> values;
    std::exception_ptr errors[sizeof...(R)];
    bool failed = false;

    // The failure of the earliest child, in argument order, that failed on its own; a cancellation
    // that the group itself asked for after a sibling failed does not count. Null when none failed.
    std::exception_ptr failure() const {
        std::exception_ptr first;
        for (const auto& error : errors) {
            if (error && !isCancellation(error)) {
                return error;
            }
            if (error && !first) {
                first = error;
            }
        }
        return first;
    }
};

template <class State, class Group, class Tuple, std::size_t... I>
void startAll(const std::shared_ptr<State>& state, const std::shared_ptr<Group>& group, Tuple& work,
              std::index_sequence<I...>) {
    (startChild(group, I, std::move(std::get<I>(work)),
                [state, group](std::exception_ptr error, auto value) {
                    if (error) {
                        state->errors[I] = error;
                        if (!state->failed) {
                            state->failed = true;
                            group->cancelAll();
                        }
                        return;
                    }
                    std::get<I>(state->values) = std::move(value);
                }),
     ...);
}

} // namespace detail

// Runs every `work()` (callables returning Task<R>) concurrently on one strand and returns their
// results in argument order (Unit for a void task). The first failure cancels the others and waits for
// all of them; then the failure of the earliest child in argument order that failed on its own (not by
// that cancellation) is rethrown, so a call reads like awaiting its children one after the other. The
// caller's cancellation cancels every child and ends with CancellationError.
template <class... F>
Task<std::tuple<GroupValue<TaskResultOf<F>>...>> whenAll(F... work) {
    auto executor = co_await boost::asio::this_coro::executor;
    auto group = std::make_shared<detail::ChildGroup>(executor, sizeof...(F));
    auto state = std::make_shared<detail::WhenAllState<TaskResultOf<F>...>>();
    group->launch([state, group, callables = std::make_tuple(std::move(work)...)]() mutable {
        detail::startAll(state, group, callables, std::index_sequence_for<F...>{});
    });
    auto waiting = group->waitAll(group);
    co_await std::move(waiting);
    if (auto failure = state->failure()) {
        std::rethrow_exception(failure);
    }
    co_return std::apply([](auto&... value) { return std::make_tuple(std::move(*value)...); }, state->values);
}

namespace detail {

// Which children of an in-order group have succeeded, and a gate per child that opens once every child
// before it has. Touched only on the group's strand.
class InOrderGate {
public:
    explicit InOrderGate(std::size_t count) : succeeded_(count, false), gates_(count) {}

    void succeeded(std::size_t index) {
        succeeded_[index] = true;
        for (std::size_t i = 0; i < gates_.size(); ++i) {
            if (allBefore(i)) gates_[i].complete(Unit{});
        }
    }

    // Ends once every child before `index` has succeeded; ends with CancellationError when the group
    // is cancelled first (an earlier child failed, or the caller gave up).
    Task<void> earlierSucceeded(std::size_t index) {
        if (allBefore(index)) co_return;
        auto gate = gates_[index];
        co_await gate.wait();
    }

private:
    bool allBefore(std::size_t index) const {
        for (std::size_t i = 0; i < index; ++i) {
            if (!succeeded_[i]) return false;
        }
        return true;
    }

    std::vector<bool> succeeded_;
    std::vector<OneShot<Unit>> gates_;
};

// Child `index` of an in-order group: its own failure is held until every child before it has
// succeeded, so an earlier child's failure, arriving later, still wins.
template <class F>
auto heldInOrder(std::shared_ptr<InOrderGate> gate, std::size_t index, F work) {
    using R = TaskResultOf<F>;
    return [gate = std::move(gate), index, work = std::move(work)]() mutable -> Task<R> {
        std::exception_ptr failure;
        try {
            auto pending = work();
            if constexpr (std::is_void_v<R>) {
                co_await std::move(pending);
                gate->succeeded(index);
                co_return;
            } else {
                auto value = co_await std::move(pending);
                gate->succeeded(index);
                co_return value;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (isCancellation(failure)) {
            std::rethrow_exception(failure);
        }
        auto waiting = gate->earlierSucceeded(index);
        co_await std::move(waiting);
        std::rethrow_exception(failure);
    };
}

template <class... F, std::size_t... I>
auto inOrderGroup(std::shared_ptr<InOrderGate> gate, std::index_sequence<I...>, F... work) {
    return whenAll(heldInOrder(gate, I, std::move(work))...);
}

} // namespace detail

// Like whenAll, but failures are reported exactly as if the children had been awaited one after the
// other: a child's failure counts only once every child before it has succeeded, so a later child that
// fails first waits (without cancelling anyone) for the earlier ones, whose own failure wins. The
// failure that counts cancels the children still running.
template <class... F>
Task<std::tuple<GroupValue<TaskResultOf<F>>...>> whenAllInOrder(F... work) {
    auto gate = std::make_shared<detail::InOrderGate>(sizeof...(F));
    return detail::inOrderGroup(std::move(gate), std::index_sequence_for<F...>{}, std::move(work)...);
}

// Runs `work()` and, when it has not finished after `limit` on `clock`, cancels it, waits for it to
// end and throws `onTimeout()` (a callable making the exception object). A result the work delivered
// before its cancellation took effect is still returned; a failure of its own is rethrown as it is.
// The caller's cancellation cancels the work and ends with CancellationError.
template <class F, class OnTimeout>
Task<TaskResultOf<F>> withTimeout(Clock& clock, std::chrono::nanoseconds limit, F work, OnTimeout onTimeout) {
    using R = TaskResultOf<F>;
    struct State {
        std::optional<GroupValue<R>> value;
        std::exception_ptr error;
        bool timedOut = false;
    };
    auto executor = co_await boost::asio::this_coro::executor;
    auto group = std::make_shared<detail::ChildGroup>(executor, 2);
    auto state = std::make_shared<State>();
    Clock* timer = &clock;  // the caller waits for both children, so the clock outlives them
    group->launch([state, group, timer, limit, work = std::move(work)]() mutable {
        detail::startChild(group, 0, std::move(work), [state, group](std::exception_ptr error, auto value) {
            state->error = error;
            state->value = std::move(value);
            group->cancel(1);
        });
        detail::startChild(group, 1, [timer, limit]() { return timer->sleep(limit); },
                           [state, group](std::exception_ptr error, auto) {
                               if (!error) {
                                   state->timedOut = true;
                                   group->cancel(0);
                               }
                           });
    });
    auto waiting = group->waitAll(group);
    co_await std::move(waiting);
    if (state->error) {
        if (state->timedOut && isCancellation(state->error)) {
            throw onTimeout();
        }
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*state->value);
    }
}

} // namespace veltrane

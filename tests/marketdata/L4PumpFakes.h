/*
 * Lets a test steer and watch an L4 pump's asynchronous work through control objects shared by
 * pointer. The test pushes items into a control's ScriptQueue; a fake's coroutine pops them,
 * delivers, returns or throws accordingly, and records what happened in the same control. Every
 * change goes through Observed::update, which wakes a test blocked in waitUntil. Gates hold chosen
 * calls midway, so a test can act while they are pending. The closing factory puts the real
 * provider feed in place of the fake one and keeps the other two fakes.
 */
#pragma once

// Scripted stand-ins for what the L4 pump drives: the provider feed, the auxiliary venue socket and the
// provider-token store. Each is filled and observed from the test thread through a control object; the
// pump's tasks read it asynchronously. Waits of the test are synchronisation points with a generous
// real-time bound, never sleeps.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/marketdata/L4MarketDataFeed.h"
#include "VeltraneCore/marketdata/L4MarketDataPump.h"
#include "VeltraneCore/marketdata/MarketDataCredentialStoring.h"
#include "VeltraneCore/marketdata/MarketStreamTransport.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane::pumptest {

// A mutex-guarded record the test thread can wait on.
struct Observed {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;

    // Runs f under the mutex and notifies after releasing it, so a woken waiter can take the lock
    // at once. The mutex is not recursive: f must not call update or waitUntil on the same record.
    template <class F>
    void update(F f) {
        {
            std::lock_guard lock(mutex);
            f();
        }
        changed.notify_all();
    }

    template <class P>
    bool waitUntil(P predicate) const {
        std::unique_lock lock(mutex);
        // The predicate runs with the mutex held, so it should read fields directly. The result is
        // false if the condition still does not hold after 20 seconds, and callers have to assert
        // it.
        return changed.wait_for(lock, std::chrono::seconds(20), predicate);
    }
};

// Items handed to one asynchronous reader at a time, in order.
template <class T>
class ScriptQueue {
public:
    // The queue has no mutex of its own. It borrows that of the record it belongs to, which must
    // outlive it.
    explicit ScriptQueue(Observed& observed) : observed_(observed) {}

    void push(T item) {
        std::optional<OneShot<Unit>> signal;
        observed_.update([&] {
            items_.push_back(std::move(item));
            // Taking the signal out under the lock means that one push completes it and no later
            // push does so again.
            signal = std::exchange(waiting_, std::nullopt);
        });
        // Completed after the lock is released, because the resumed reader goes back to pop and
        // needs the same mutex.
        if (signal) signal->complete(Unit{});
    }

    // The next item; waits for one (ends with CancellationError when the reader is cancelled).
    Task<T> pop() {
        for (;;) {
            std::optional<T> item;
            OneShot<Unit> signal;
            // Looking for an item and registering the signal happen in one locked step. A push can
            // therefore not slip in between and leave the reader waiting beside a filled queue.
            observed_.update([&] {
                if (!items_.empty()) {
                    item.emplace(std::move(items_.front()));
                    items_.pop_front();
                } else {
                    // There is one slot for a waiting reader, so a second concurrent reader would
                    // displace the first, which would then never be woken. A signal left by a
                    // cancelled reader does no harm: the next push completes it, and the item
                    // stays queued for the next pop.
                    waiting_ = signal;
                }
            });
            if (item) co_return std::move(*item);
            auto waiting = signal.wait();
            // Waking only means that something was pushed; the loop then takes the item under the
            // lock.
            co_await std::move(waiting);
        }
    }

private:
    Observed& observed_;
    std::deque<T> items_;
    std::optional<OneShot<Unit>> waiting_;
};

// A gate a call waits at until the test opens it.
struct Gate {
    // The test can open a gate as soon as it appears in gates, possibly before the held call waits
    // on it, so the completion has to be kept for a later wait.
    OneShot<Unit> opened;
    void open() { opened.complete(Unit{}); }
};

// Exactly one of the three is meant to be set. run looks at end, then error, and otherwise
// dereferences update without checking it.
struct FeedItem {
    std::optional<ReceivedL4MarketUpdate> update;
    std::exception_ptr error;  // thrown by run
    bool end = false;          // run returns
};

struct FeedControl : Observed {
    // The Observed base is constructed before this member, so the queue can already refer to it.
    // The mutex makes the control non-copyable, which keeps that reference from pointing into
    // another control.
    ScriptQueue<FeedItem> script{*this};
    int runs = 0;
    int ended = 0;
    int delivered = 0;  // updates whose delivery returned or threw
    std::vector<std::string> coins;
    std::vector<std::string> tokens;
    // Null when the latest finished run returned normally, otherwise the exception it ended with,
    // cancellation included.
    std::exception_ptr lastEnd;
    bool released = false;
    // Per run: whether it started on a thread of the shared network runtime.
    std::vector<bool> onNetworkRuntime;

    void deliver(L4BookUpdate update, double at) { script.push({ReceivedL4MarketUpdate{std::move(update), at}, {}, false}); }
    void fail(std::exception_ptr error) { script.push({std::nullopt, std::move(error), false}); }
    void end() { script.push({std::nullopt, nullptr, true}); }
    // Compares with >= because the count only grows and may already have passed the wanted number
    // when the test looks.
    bool waitDelivered(int count) const { return waitUntil([&] { return delivered >= count; }); }
};

class FakeFeed final : public L4MarketDataFeed {
public:
    explicit FakeFeed(std::shared_ptr<FeedControl> control) : control_(std::move(control)) {}
    ~FakeFeed() override {
        // Tells the test that the feed's owner has let go of it; the control lives on through the
        // test's own pointer.
        control_->update([&] { control_->released = true; });
    }

    Task<void> run(std::string coin, ProviderL4Credential credential, UpdateHandler onUpdate) override {
        // This copy lives in the coroutine frame, so the loop below does not reach through this
        // after a suspension.
        const std::shared_ptr<FeedControl> control = control_;
        // Read before the first suspension, so it describes the thread the run started on and not
        // one it was resumed on later.
        const bool onNetworkRuntime = NetworkRuntime::shared().context().get_executor().running_in_this_thread();
        control->update([&] {
            ++control->runs;
            control->onNetworkRuntime.push_back(onNetworkRuntime);
            control->coins.push_back(coin);
            control->tokens.push_back(credential.metadataValue());
        });
        std::exception_ptr outcome;
        try {
            for (;;) {
                // Cancelling a run that waits here raises CancellationError, which the outer catch
                // records like any other end.
                auto popping = control->script.pop();
                FeedItem item = co_await std::move(popping);
                if (item.end) break;
                if (item.error) std::rethrow_exception(item.error);
                // The handler's exception is kept until delivered has been counted, then rethrown.
                // A refused update thus counts as delivered and also ends the run.
                std::exception_ptr delivery;
                try {
                    auto delivering = onUpdate(std::move(*item.update));
                    co_await std::move(delivering);
                } catch (...) {
                    delivery = std::current_exception();
                }
                control->update([&] { ++control->delivered; });
                if (delivery) std::rethrow_exception(delivery);
            }
        } catch (...) {
            outcome = std::current_exception();
        }
        // Recorded before the rethrow: a test that sees ended rise may still be ahead of the
        // caller's handling of the error.
        control->update([&] {
            ++control->ended;
            control->lastEnd = outcome;
        });
        if (outcome) std::rethrow_exception(outcome);
    }

private:
    std::shared_ptr<FeedControl> control_;
};

// An error takes precedence; without one, message must be set, since receivePacket dereferences
// it.
struct AuxiliaryItem {
    std::optional<ReceivedMarketMessage> message;
    std::exception_ptr error;
};

struct AuxiliaryControl : Observed {
    struct Connect {
        NetworkEnvironment environment;
        std::vector<JSONValue::Object> subscriptions;
        bool incremental;
    };
    ScriptQueue<AuxiliaryItem> script{*this};
    std::vector<Connect> connects;
    int disconnects = 0;
    int receives = 0;  // receivePacket calls begun
    // The next connects wait at a gate each (first in, first held).
    int holdConnects = 0;
    std::vector<std::shared_ptr<Gate>> gates;
    // Stays in force for every later connect until the test clears it.
    std::exception_ptr connectError;
    bool released = false;

    void message(std::string channel, std::int64_t wireBytes, std::optional<JSONValue> data = std::nullopt) {
        // wireBytes is taken as given and not measured from data, so a test can reach a byte limit
        // with a tiny message.
        script.push({ReceivedMarketMessage{SocketMessage{std::move(channel), std::move(data)}, 7.0, wireBytes, std::nullopt}, {}});
    }
    void fail(std::exception_ptr error) { script.push({std::nullopt, std::move(error)}); }
};

class FakeAuxiliary final : public MarketStreamTransport {
public:
    explicit FakeAuxiliary(std::shared_ptr<AuxiliaryControl> control) : control_(std::move(control)) {}
    ~FakeAuxiliary() override {
        control_->update([&] { control_->released = true; });
    }

    Task<void> connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                       bool incremental) override {
        const std::shared_ptr<AuxiliaryControl> control = control_;
        std::shared_ptr<Gate> gate;
        std::exception_ptr error;
        // The call, its gate and its error are settled in one step. A connect that is already held
        // keeps the error read here, so setting connectError while it waits affects later connects
        // only.
        control->update([&] {
            control->connects.push_back({environment, subscriptions, incremental});
            if (control->holdConnects > 0) {
                --control->holdConnects;
                gate = std::make_shared<Gate>();
                control->gates.push_back(gate);
            }
            error = control->connectError;
        });
        if (gate) {
            auto waiting = gate->opened.wait();
            co_await std::move(waiting);
        }
        if (error) std::rethrow_exception(error);
    }

    Task<ReceivedMarketMessage> receivePacket() override {
        const std::shared_ptr<AuxiliaryControl> control = control_;
        // Counted before the pop, so the test can tell that a reader has asked for a packet
        // although none is scripted yet.
        control->update([&] { ++control->receives; });
        auto popping = control->script.pop();
        AuxiliaryItem item = co_await std::move(popping);
        if (item.error) std::rethrow_exception(item.error);
        co_return std::move(*item.message);
    }

    Task<void> disconnect() override {
        // Only counts. Scripted items stay queued for the next receivePacket, and a receive that
        // is already waiting is not ended by this.
        control_->update([&] { ++control_->disconnects; });
        co_return;
    }

private:
    std::shared_ptr<AuxiliaryControl> control_;
};

struct CredentialControl : Observed {
    // Present by default, so loads succeed without any setup; resetting it makes load report that
    // no token is stored.
    std::optional<std::string> token = std::string("token-1");
    std::exception_ptr error;
    int loads = 0;
    int holdLoads = 0;
    std::vector<std::shared_ptr<Gate>> gates;
};

class FakeCredentials final : public MarketDataCredentialStoring {
public:
    explicit FakeCredentials(std::shared_ptr<CredentialControl> control) : control_(std::move(control)) {}

    // The profile is ignored: whichever is asked for, the answer comes from the same control.
    Task<std::optional<ProviderL4Credential>> load(MarketDataProfile) override {
        const std::shared_ptr<CredentialControl> control = control_;
        std::shared_ptr<Gate> gate;
        std::optional<std::string> token;
        std::exception_ptr error;
        control->update([&] {
            ++control->loads;
            if (control->holdLoads > 0) {
                --control->holdLoads;
                gate = std::make_shared<Gate>();
                control->gates.push_back(gate);
            }
            // Token and error are copied when the load begins. If the test holds a load, changes
            // the token from token-1 to token-2 and then opens the gate, that load still returns
            // token-1 and the next one returns token-2.
            token = control->token;
            error = control->error;
        });
        if (gate) {
            auto waiting = gate->opened.wait();
            co_await std::move(waiting);
        }
        // An error wins over a token when both are set.
        if (error) std::rethrow_exception(error);
        if (!token) co_return std::nullopt;
        co_return ProviderL4Credential(*token);
    }

    // The pump and the probe only read tokens.
    Task<void> save(std::string, MarketDataProfile) override { co_return; }
    Task<void> remove(MarketDataProfile) override { co_return; }

private:
    std::shared_ptr<CredentialControl> control_;
};

// A pump whose L4 feed is the provider's stream from a loopback server (its authority and address), on
// the virtual clock, with the fakes' credentials and auxiliary feed under the controls given.
inline std::shared_ptr<L4MarketDataPump> providerStreamPump(const MarketDataProfile& profile, std::string authorityPEM,
                                                            std::string address, std::shared_ptr<Clock> clock,
                                                            std::shared_ptr<L4StreamBudget> budget,
                                                            std::shared_ptr<CredentialControl> credentials,
                                                            std::shared_ptr<AuxiliaryControl> auxiliary) {
    // The feed and the pump receive the same clock, so advancing it moves both together. The
    // budget comes from the caller, which lets several pumps draw on one, and the pump's own
    // message and byte limits apply.
    return L4MarketDataPump::make(
        profile, std::make_shared<FakeCredentials>(std::move(credentials)),
        std::make_shared<ProviderMarketDataFeed>(profile.configuration,
                                                 ProviderL4ClientOptions{std::move(authorityPEM), std::move(address)},
                                                 clock),
        std::make_shared<FakeAuxiliary>(std::move(auxiliary)), std::move(budget), L4MarketDataPump::kMaximumMessages,
        L4MarketDataPump::kMaximumBytes, {std::nullopt, clock});
}

} // namespace veltrane::pumptest

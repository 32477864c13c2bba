#pragma once

// A scripted book transport, the books it hands over and a context that the test thread drives, for
// the shared book pool and the shared pump. Everything runs on the test's own io_context: settle()
// runs what is ready until every task waits, so the tests need no real waiting.

#include <chrono>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/marketdata/MarketBookTransport.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataEngine.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"
#include "tests/support/DrivenContext.h"

namespace veltrane::pooltest {

// A book as a batch carries it: one immutable object that every client of a group shares.
inline std::shared_ptr<const PreparedMarketBook> shared(PreparedMarketBook book) {
    return std::make_shared<const PreparedMarketBook>(std::move(book));
}

// The book a batch holds, by value, for comparisons; absent when the batch has none.
inline std::optional<PreparedMarketBook> bookOf(const MarketDataBatch& batch) {
    if (!batch.book) return std::nullopt;
    return *batch.book;
}

using test::DrivenContext;

// How a started call ended: still running, a value, or an error.
template <class T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};

template <class T>
struct Started {
    std::shared_ptr<Outcome<T>> outcome = std::make_shared<Outcome<T>>();
    TaskHandle handle;

    bool done() const { return outcome->done; }
    bool succeeded() const { return outcome->done && !outcome->error; }
    const T& value() const { return *outcome->value; }
};

struct Done {};

// Starts `task` on the context (it runs on settle()).
template <class T>
Started<T> start(DrivenContext& context, Task<T> task) {
    Started<T> started;
    started.handle = TaskHandle::spawn(context.executor(), [outcome = started.outcome,
                                                            task = std::make_shared<Task<T>>(std::move(task))]() -> Task<void> {
        try {
            T value = co_await std::move(*task);
            outcome->value.emplace(std::move(value));
        } catch (...) {
            outcome->error = std::current_exception();
        }
        outcome->done = true;
    });
    return started;
}

inline Started<Done> start(DrivenContext& context, Task<void> task) {
    auto wrapped = [](Task<void> inner) -> Task<Done> {
        co_await std::move(inner);
        co_return Done{};
    };
    return start(context, wrapped(std::move(task)));
}

// A readable name of an error, for tables: "cancelled", "invalidSubscription", "capacityExceeded", ...
inline std::string nameOf(const std::exception_ptr& error) {
    if (!error) {
        return "";
    }
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const MarketDataContractError& e) {
        switch (e.errorCase()) {
        case MarketDataContractError::Case::invalidSubscription: return "invalidSubscription";
        case MarketDataContractError::Case::invalidEnvelope: return "invalidEnvelope";
        case MarketDataContractError::Case::invalidPayload: return "invalidPayload";
        default: return "contract";
        }
    } catch (const MarketDataEngineError& e) {
        switch (e.errorCase()) {
        case MarketDataEngineError::Case::capacityExceeded: return "capacityExceeded";
        case MarketDataEngineError::Case::resynchronizationRequired: return "resynchronizationRequired";
        case MarketDataEngineError::Case::inactiveStream: return "inactiveStream";
        }
    } catch (const L4OrderInspectionError& e) {
        return e.errorCase() == L4OrderInspectionError::Case::unsupportedSource ? "unsupportedSource" : "l4";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "unknown";
}

template <class T>
std::string errorName(const Started<T>& started) {
    return started.done() ? nameOf(started.outcome->error) : "still waiting";
}

// A book transport whose connect and batches the test scripts. Used only from the test's context.
class FakeCore final : public MarketBookTransport {
public:
    struct Connect {
        NetworkEnvironment environment;
        std::vector<JSONValue::Object> subscriptions;
        bool incremental;
        MarketDataSubscription subscription;
    };

    ~FakeCore() override { stop(); }

    Task<void> connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions, bool incremental,
                       MarketDataSubscription subscription) override {
        connects.push_back(Connect{environment, std::move(subscriptions), incremental, std::move(subscription)});
        if (!holdConnect) {
            co_return;
        }
        OneShot<Unit> gate;
        connectGate = gate;
        auto waiting = gate.wait();
        co_await std::move(waiting);
    }

    Task<MarketDataBatch> receiveBatch() override {
        ++receiveCalls;
        if (!script.empty()) {
            auto next = std::move(script.front());
            script.pop_front();
            if (auto* error = std::get_if<std::exception_ptr>(&next)) {
                std::rethrow_exception(*error);
            }
            co_return std::get<MarketDataBatch>(std::move(next));
        }
        OneShot<MarketDataBatch> next;
        waiter = next;
        auto waiting = next.wait();
        co_return co_await std::move(waiting);
    }

    Task<std::optional<MarketDataQuality>> quality() override {
        ++qualityCalls;
        co_return qualityAnswer;
    }

    Task<L4OrderInspectionPage> inspectOrders(L4OrderInspectionRequest) override {
        throw L4OrderInspectionError(L4OrderInspectionError::Case::unsupportedSource);
    }

    Task<L4VisibleOrdersSnapshot> visibleOrders(L4VisibleOrdersRequest) override {
        throw L4OrderInspectionError(L4OrderInspectionError::Case::unsupportedSource);
    }

    Task<void> disconnect() override {
        ++disconnects;
        stop();
        co_return;
    }

    // Hands `batch` to the waiting receive, or keeps it for the next one.
    void push(MarketDataBatch batch) {
        if (waiter) {
            auto next = std::exchange(waiter, std::nullopt);
            next->complete(std::move(batch));
            return;
        }
        script.emplace_back(std::move(batch));
    }

    void fail(std::exception_ptr error) {
        if (waiter) {
            std::exchange(waiter, std::nullopt)->fail(error);
            return;
        }
        script.emplace_back(std::move(error));
    }

    // Ends a held connect.
    void finishConnect(std::exception_ptr error = nullptr) {
        auto gate = std::exchange(connectGate, std::nullopt);
        if (gate && error) {
            gate->fail(error);
        } else if (gate) {
            gate->complete(Unit{});
        }
    }

    bool holdConnect = false;
    std::vector<Connect> connects;
    int receiveCalls = 0;
    int qualityCalls = 0;
    int disconnects = 0;
    std::optional<MarketDataQuality> qualityAnswer;

private:
    void stop() {
        if (waiter) {
            std::exchange(waiter, std::nullopt)->fail(std::make_exception_ptr(CancellationError()));
        }
        if (connectGate) {
            std::exchange(connectGate, std::nullopt)->fail(std::make_exception_ptr(CancellationError()));
        }
    }

    std::deque<std::variant<MarketDataBatch, std::exception_ptr>> script;
    std::optional<OneShot<MarketDataBatch>> waiter;
    std::optional<OneShot<Unit>> connectGate;
};

// Every core the pool made, in order; the next ones hold their connect when asked to.
struct Cores {
    std::vector<std::shared_ptr<FakeCore>> made;
    bool holdConnect = false;

    FakeCore& operator[](std::size_t i) { return *made.at(i); }
    std::size_t count() const { return made.size(); }
};

inline std::function<std::shared_ptr<MarketBookTransport>()> factoryOf(const std::shared_ptr<Cores>& cores) {
    return [weak = std::weak_ptr<Cores>(cores)]() -> std::shared_ptr<MarketBookTransport> {
        auto core = std::make_shared<FakeCore>();
        if (auto list = weak.lock()) {
            core->holdConnect = list->holdConnect;
            list->made.push_back(core);
        }
        return core;
    };
}

// Live prepared books of one stream, made by the real engine at the clock's present.
class BookMaker {
public:
    BookMaker(std::shared_ptr<ManualClock> clock, MarketDataSubscription subscription)
        : clock_(std::move(clock)), coin_(subscription.market.coin()), streams_(1, MarketDataQuality::kEnginePolicy, clock_),
          handle_(streams_.open(subscription)) {}

    PreparedMarketBook next(const std::string& size = "1") {
        ++time_;
        return streams_.ingest(mdtest::bookJSON(coin_, time_, 2, size), handle_, clock_->monotonicSeconds());
    }

private:
    std::shared_ptr<ManualClock> clock_;
    std::string coin_;
    std::int64_t time_ = 1'700'000'000'000;
    MarketDataStreams streams_;
    MarketDataStreamHandle handle_;
};

inline ReceivedMarketMessage message(const std::string& channel, std::int64_t wireBytes = 10) {
    return ReceivedMarketMessage{SocketMessage{channel, JSONValue(channel)}, 0, wireBytes, std::nullopt};
}

inline std::vector<ReceivedMarketMessage> messages(std::size_t count, std::int64_t wireBytes = 1) {
    std::vector<ReceivedMarketMessage> list;
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back(message("trades" + std::to_string(i), wireBytes));
    }
    return list;
}

} // namespace veltrane::pooltest

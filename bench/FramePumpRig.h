#pragma once

// What the frame-to-batch benchmarks share: running a task to its end on the benchmark's context, the
// frames a run sends, and the client's share of each iteration.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <sys/resource.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include "VeltraneCore/marketdata/MarketDataPump.h"
#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/Task.h"
#include "tests/support/WebSocketTestServer.h"

namespace veltrane::benchrig {

namespace asio = boost::asio;

template <class T>
T runUntilDone(asio::io_context& io, Task<T> task) {
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    auto wrapped = [](Task<T> inner) -> Task<std::optional<T>> {
        std::optional<T> value = co_await std::move(inner);
        co_return value;
    };
    asio::co_spawn(io, wrapped(std::move(task)), [&](std::exception_ptr e, std::optional<T> value) {
        failure = e;
        result = std::move(value);
        done = true;
    });
    while (!done) {
        io.run_one();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return std::move(*result);
}

inline void runUntilDone(asio::io_context& io, Task<void> task) {
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e) {
        failure = e;
        done = true;
    });
    while (!done) {
        io.run_one();
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// A book of `levels` levels per side, as the venue sends it on "l2Book".
inline std::string bookFrame(std::int64_t time, int levels) {
    JSONValue::Array bids;
    JSONValue::Array asks;
    for (int i = 0; i < levels; ++i) {
        bids.push_back(JSONValue(JSONValue::Object{
            {"px", JSONValue(std::to_string(50'000 - i) + ".5")}, {"sz", JSONValue("1.25")}, {"n", JSONValue(3)}}));
        asks.push_back(JSONValue(JSONValue::Object{
            {"px", JSONValue(std::to_string(50'001 + i) + ".5")}, {"sz", JSONValue("0.75")}, {"n", JSONValue(2)}}));
    }
    JSONValue data(JSONValue::Object{{"coin", JSONValue("BTC")},
                                     {"time", JSONValue(time)},
                                     {"levels", JSONValue(JSONValue::Array{JSONValue(bids), JSONValue(asks)})}});
    return JSONValue(JSONValue::Object{{"channel", JSONValue("l2Book")}, {"data", std::move(data)}}).write();
}

// The frames of one run: a book frame whose time (13 digits, always increasing) is rewritten in place
// for each iteration, or the same "trades" message every time.
class Frames {
public:
    explicit Frames(int levels)
        : text_(levels > 0 ? bookFrame(firstTime, levels)
                           : R"({"channel":"trades","data":[{"coin":"BTC","px":"50000.5","sz":"0.1"}]})"),
          timeAt_(levels > 0 ? text_.find(std::to_string(firstTime)) : std::string::npos) {}

    const std::string& next() {
        if (timeAt_ != std::string::npos) {
            std::to_chars(text_.data() + timeAt_, text_.data() + timeAt_ + 13, firstTime + ++count_);
        }
        return text_;
    }

private:
    static constexpr std::int64_t firstTime = 1'000'000'000'000;
    std::string text_;
    std::size_t timeAt_;
    std::int64_t count_ = 0;
};

// Time from the server's write to the finished result, averaged over a run, and the switches between
// threads of the whole process per iteration ("switches": each is a wake on the loaded core).
class ClientShare {
public:
    ClientShare() : switchesAtStart_(processSwitches()) {}

    void written() { writtenAt_ = std::chrono::steady_clock::now(); }
    void done() {
        total_ += std::chrono::steady_clock::now() - writtenAt_;
        ++count_;
    }
    void report(benchmark::State& state) const {
        state.counters["client_us"] =
            count_ == 0 ? 0.0 : std::chrono::duration<double, std::micro>(total_).count() / static_cast<double>(count_);
        state.counters["switches"] =
            count_ == 0 ? 0.0 : static_cast<double>(processSwitches() - switchesAtStart_) / static_cast<double>(count_);
    }

private:
    static std::int64_t processSwitches() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<std::int64_t>(usage.ru_nvcsw) + static_cast<std::int64_t>(usage.ru_nivcsw);
    }

    std::chrono::steady_clock::time_point writtenAt_;
    std::chrono::steady_clock::duration total_{};
    std::int64_t count_ = 0;
    std::int64_t switchesAtStart_;
};

// The context of one benchmark run, never destroyed: a network thread that has just handed work back
// to it may still be leaving Asio's post into it (releasing its copy of a strand) after the run ends.
inline asio::io_context& keptContext() { return *new asio::io_context; }

// A pump subscribed to the server's BTC book, run on `io`; its connection's socket work on a lane of the
// shared network runtime, as in the program, or (`oneThread`) on `io` too.
inline std::shared_ptr<MarketDataPump> subscribedPump(asio::io_context& io, test::WebSocketTestServer& server,
                                                      bool oneThread) {
    auto clock = std::make_shared<ManualClock>();
    auto budget = MarketStreamBudget::make(MarketStreamBudget::Limits{}, {}, io.get_executor());
    WebSocketOptions connection = MarketStreamSocket::connectionOptions();
    connection.extraTrustAnchorPEM = server.trustAnchorPEM();
    if (oneThread) {
        connection.executor = io.get_executor();
    }
    MarketStreamSocket::Options socketOptions;
    socketOptions.executor = io.get_executor();
    socketOptions.clock = clock;  // no heartbeat during the run
    socketOptions.open = [open = MarketStreamSocket::webSocketOpener(connection), url = server.url()](std::string) {
        return open(url);
    };
    auto pump = MarketDataPump::make(MarketStreamSocket::make(budget, std::move(socketOptions)),
                                     MarketDataPump::standardMaximumMessages, MarketDataPump::standardMaximumBytes,
                                     {io.get_executor(), nullptr});
    const MarketKey market(NetworkEnvironment::mainnet, MarketKey::Family::perp, "", 0, "BTC");
    const MarketDataSubscription subscription{
        market, BookGrouping::full, {MarketDataSourceID::publicL2, NetworkEnvironment::mainnet, std::nullopt}};
    runUntilDone(io, pump->connect(NetworkEnvironment::mainnet,
                                   {JSONValue::Object{{"type", JSONValue("l2Book")}, {"coin", JSONValue("BTC")}}},
                                   false, subscription));
    return pump;
}

} // namespace veltrane::benchrig

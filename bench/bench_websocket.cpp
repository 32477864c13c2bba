// Throughput of WebSocketConnection::receive() over loopback TLS: 20,000 text messages of 1 KiB sent
// by the Beast test server (on its own thread) and taken by one consumer; and the delay a ping flood
// puts on the message behind it. The connection's socket work and the consumer share one io_context
// run on the benchmark thread, so the figures are for one core. Allocations are counted on that
// thread only (the server's are left out).

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <benchmark/benchmark.h>

#include "VeltraneCore/support/TLSClient.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/WebSocketConnection.h"
#include "VeltraneCore/venue/WebSocketFrame.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WebSocketTestServer.h"

namespace {

thread_local bool countThisThread = false;
std::atomic<std::uint64_t> allocations{0};

} // namespace

void* operator new(std::size_t size) {
    if (countThisThread) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

// The replacements above and below pair malloc with free; GCC cannot see that and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace veltrane {
namespace {

namespace asio = boost::asio;
constexpr std::size_t messageCount = 20'000;

template <class T>
T runUntilDone(asio::io_context& io, Task<T> task) {
    std::optional<T> result;
    std::exception_ptr failure;
    bool done = false;
    asio::co_spawn(io, std::move(task), [&](std::exception_ptr e, T value) {
        failure = e;
        if (!e) {
            result.emplace(std::move(value));
        }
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

Task<std::size_t> receiveAll(WebSocketConnection connection, std::size_t count) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes message = co_await connection.receive();
        bytes += message.size();
    }
    co_return bytes;
}

void BM_ReceiveOneKiBMessagesOverTLS(benchmark::State& state) {
    test::WebSocketTestServer server;
    const std::string prefix = R"({"channel":"trades","data":")";
    const std::string message = prefix + std::string(1024 - prefix.size() - 2, 'x') + "\"}";
    std::uint64_t counted = 0;
    std::size_t received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        asio::io_context io(1);
        WebSocketOptions options;
        options.executor = io.get_executor();
        options.extraTrustAnchorPEM = server.trustAnchorPEM();
        WebSocketConnection connection = runUntilDone(io, WebSocketConnection::open(server.url(), {}, options));
        auto session = server.nextSession();
        std::thread sender([&] { session->sendTextMessages(messageCount, message); });
        state.ResumeTiming();

        countThisThread = true;
        const std::uint64_t before = allocations.load();
        received += runUntilDone(io, receiveAll(connection, messageCount));
        counted += allocations.load() - before;
        countThisThread = false;

        state.PauseTiming();
        sender.join();
        connection.close();
        io.run_for(std::chrono::milliseconds(50));
        state.ResumeTiming();
    }
    const double messages = static_cast<double>(messageCount) * static_cast<double>(state.iterations());
    state.counters["messages_per_second"] = benchmark::Counter(messages, benchmark::Counter::kIsRate);
    state.counters["allocations_per_message"] = static_cast<double>(counted) / messages;
    state.SetBytesProcessed(static_cast<std::int64_t>(received));
}

BENCHMARK(BM_ReceiveOneKiBMessagesOverTLS)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A server floods 200,000 pings over plain loopback and then sends one message: the time until the
// consumer has the message, which waited behind every ping. Each ping costs the client its decoding
// and, for the pongs actually written, one masked frame.
void BM_MessageBehindAPingFlood(benchmark::State& state) {
    constexpr int pings = 200'000;
    test::WebSocketTestServer::Options plain;
    plain.tls = false;
    test::WebSocketTestServer server(plain);
    Bytes flood;
    flood.reserve(pings * 10 + 64);  // two bytes of head and eight of payload a ping
    for (int i = 0; i < pings; ++i) {
        appendWebSocketFrame(flood, true, 0x9, Bytes(8, 'p'), std::nullopt);
    }
    const std::string text = "after the flood";
    appendWebSocketFrame(flood, true, 0x1, Bytes(text.begin(), text.end()), std::nullopt);
    for (auto _ : state) {
        state.PauseTiming();
        asio::io_context io(1);
        WebSocketOptions options;
        options.executor = io.get_executor();
        WebSocketConnection connection = runUntilDone(io, WebSocketConnection::open(server.url(), {}, options));
        auto session = server.nextSession();
        state.ResumeTiming();

        std::thread sender([&] { session->sendRaw(flood); });
        runUntilDone(io, receiveAll(connection, 1));

        state.PauseTiming();
        sender.join();
        connection.close();
        io.run_for(std::chrono::milliseconds(50));
        state.ResumeTiming();
    }
    state.counters["pings_per_second"] =
        benchmark::Counter(static_cast<double>(pings) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MessageBehindAPingFlood)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Setting up the TLS client context of a connection that trusts one extra anchor besides the system
// roots (each such client makes its own): the system roots file is read once, not for each context.
void BM_ClientTLSContextWithAnAnchor(benchmark::State& state) {
    const std::string anchor = test::TestCertificateAuthority::shared().certificatePEM();
    for (auto _ : state) benchmark::DoNotOptimize(makeClientTLSContext(anchor));
}

BENCHMARK(BM_ClientTLSContextWithAnAnchor)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace veltrane

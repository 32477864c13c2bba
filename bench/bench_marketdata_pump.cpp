// End-to-end latency of the L2 pump: one frame written by the loopback WebSocket test server (on its own
// thread) until the consumer holds the finished MarketDataBatch. The pump, its engine, the budgeted
// socket and the consumer share one io_context run on the benchmark thread; the connection's socket
// work runs on the shared network runtime. Each iteration sends one frame and takes one batch, so the
// figure includes the server's write, the socket's read and stamping, the engine's decoding and book
// preparation (for book frames) and the hops between the actors.
//
// The reference ("BM_FrameReadBeastJSON") reads the same frames from the same server with a plain
// blocking Beast WebSocket client and parses each with Boost.JSON alone, so that the ratio is read
// from one run.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json/parse.hpp>
#include <benchmark/benchmark.h>

#include "marketdata/MarketDataPump.h"
#include "marketdata/MarketStreamBudget.h"
#include "marketdata/MarketStreamSocket.h"
#include "support/Clock.h"
#include "tests/support/WebSocketTestServer.h"

namespace veltrane {
namespace {

namespace asio = boost::asio;
using test::WebSocketTestServer;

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

void runUntilDone(asio::io_context& io, Task<void> task) {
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
std::string bookFrame(std::int64_t time, int levels) {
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

void BM_FrameToBatch(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    WebSocketTestServer::Options serverOptions;
    serverOptions.tls = state.range(1) != 0;
    WebSocketTestServer server(serverOptions);
    asio::io_context io;
    auto clock = std::make_shared<ManualClock>();
    auto budget = MarketStreamBudget::make(MarketStreamBudget::Limits{}, {}, io.get_executor());
    WebSocketOptions connection = MarketStreamSocket::connectionOptions();
    connection.extraTrustAnchorPEM = server.trustAnchorPEM();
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
    auto session = server.nextSession();
    if (!session) {
        state.SkipWithError("no session");
        return;
    }
    const std::string trades = R"({"channel":"trades","data":[{"coin":"BTC","px":"50000.5","sz":"0.1"}]})";
    std::int64_t time = 1;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::string frame = levels > 0 ? bookFrame(time++, levels) : trades;
        session->sendText(frame);
        MarketDataBatch batch = runUntilDone(io, pump->receiveBatch());
        benchmark::DoNotOptimize(batch);
        bytes += static_cast<std::int64_t>(frame.size());
    }
    state.SetBytesProcessed(bytes);
    runUntilDone(io, pump->disconnect());
    pump.reset();
    io.poll();
}

// Levels per side of each book frame (0: a "trades" message instead of a book), and TLS.
void frameArguments(benchmark::internal::Benchmark* program) {
    program->ArgNames({"levels", "tls"})
        ->Args({0, 0})
        ->Args({5, 0})
        ->Args({20, 0})
        ->Args({5, 1})
        ->Args({20, 1})
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime();
}

BENCHMARK(BM_FrameToBatch)->Apply(frameArguments);

// The same frames read by Beast and parsed by Boost.JSON, nothing else.
template <class Stream>
void readFrames(benchmark::State& state, Stream& ws, test::WebSocketTestServer::Session& session, int levels) {
    const std::string trades = R"({"channel":"trades","data":[{"coin":"BTC","px":"50000.5","sz":"0.1"}]})";
    boost::beast::flat_buffer buffer;
    std::int64_t time = 1;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::string frame = levels > 0 ? bookFrame(time++, levels) : trades;
        session.sendText(frame);
        ws.read(buffer);
        const auto data = buffer.data();
        boost::json::value value =
            boost::json::parse(std::string_view(static_cast<const char*>(data.data()), data.size()));
        benchmark::DoNotOptimize(value);
        buffer.consume(buffer.size());
        bytes += static_cast<std::int64_t>(frame.size());
    }
    state.SetBytesProcessed(bytes);
}

void BM_FrameReadBeastJSON(benchmark::State& state) {
    namespace beast = boost::beast;
    const int levels = static_cast<int>(state.range(0));
    WebSocketTestServer::Options serverOptions;
    serverOptions.tls = state.range(1) != 0;
    WebSocketTestServer server(serverOptions);
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    const auto endpoints = resolver.resolve("127.0.0.1", std::to_string(server.port()));
    if (!serverOptions.tls) {
        beast::websocket::stream<asio::ip::tcp::socket> ws(io);
        asio::connect(ws.next_layer(), endpoints);
        ws.handshake("127.0.0.1", "/ws");
        auto session = server.nextSession();
        readFrames(state, ws, *session, levels);
        ws.close(beast::websocket::close_code::normal);
        return;
    }
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.add_certificate_authority(asio::buffer(server.trustAnchorPEM()));
    tls.set_verify_mode(asio::ssl::verify_peer);
    beast::websocket::stream<asio::ssl::stream<asio::ip::tcp::socket>> ws(io, tls);
    asio::connect(beast::get_lowest_layer(ws), endpoints);
    ws.next_layer().handshake(asio::ssl::stream_base::client);
    ws.handshake("127.0.0.1", "/ws");
    auto session = server.nextSession();
    readFrames(state, ws, *session, levels);
    ws.close(beast::websocket::close_code::normal);
}

BENCHMARK(BM_FrameReadBeastJSON)->Apply(frameArguments);

} // namespace
} // namespace veltrane

// End-to-end latency of the L2 pump: one frame written by the loopback WebSocket test server (on its own
// thread) until the consumer holds the finished MarketDataBatch. The pump, its engine, the budgeted
// socket and the consumer share one io_context run on the benchmark thread; the connection's socket
// work runs on the shared network runtime ("oneThread:0", as in the app, where the frame crosses from
// the connection's thread to the pump's once) or on that same io_context ("oneThread:1": every step on
// the benchmark thread, as the reference reads). Each iteration sends one frame and takes one batch, so
// the figure includes the server's write, the socket's read and stamping, the engine's decoding and
// book preparation (for book frames) and the hops between the actors.
//
// The reference ("BM_FrameReadBeastJSON") reads the same frames from the same server with a plain
// blocking Beast WebSocket client and parses each with Boost.JSON alone, so that the ratio is read
// from one run. Both loops send frames made before the timing starts: only the time stamp of a book
// frame changes from one iteration to the next, written into the text in place.
//
// Most of an iteration is the server's write, which the benchmark thread waits for (a round trip to the
// server's thread) and which is the same in both. The counter "client_us" is the part after it: from
// the frame written until the batch (or the parsed value) is in hand, the client's own share.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

#include "VeltraneCore/marketdata/MarketDataEngine.h"
#include "VeltraneCore/marketdata/MarketDataPump.h"
#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/venue/OrderBook.h"
#include "bench/FramePumpRig.h"
#include "tests/support/WebSocketTestServer.h"

namespace veltrane {
namespace {

namespace asio = boost::asio;
using test::WebSocketTestServer;

using namespace benchrig;

void BM_FrameToBatch(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    WebSocketTestServer::Options serverOptions;
    serverOptions.tls = state.range(1) != 0;
    WebSocketTestServer server(serverOptions);
    asio::io_context& io = keptContext();
    auto pump = subscribedPump(io, server, state.range(2) != 0);
    auto session = server.nextSession();
    if (!session) {
        state.SkipWithError("no session");
        return;
    }
    Frames frames(levels);
    ClientShare client;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::string& frame = frames.next();
        session->sendText(frame);
        client.written();
        MarketDataBatch batch = runUntilDone(io, pump->receiveBatch());
        client.done();
        benchmark::DoNotOptimize(batch);
        bytes += static_cast<std::int64_t>(frame.size());
    }
    state.SetBytesProcessed(bytes);
    client.report(state);
    runUntilDone(io, pump->disconnect());
    pump.reset();
    io.poll();
}

// Levels per side of each book frame (0: a "trades" message instead of a book), TLS, and for the pump
// whether the connection shares the benchmark thread.
void frameArguments(benchmark::internal::Benchmark* program, bool pump) {
    program->ArgNames(pump ? std::vector<std::string>{"levels", "tls", "oneThread"}
                           : std::vector<std::string>{"levels", "tls"});
    for (const auto& [levels, tls] : {std::pair{0, 0}, {5, 0}, {20, 0}, {5, 1}, {20, 1}}) {
        if (!pump) {
            program->Args({levels, tls});
            continue;
        }
        for (const int oneThread : {0, 1}) {
            program->Args({levels, tls, oneThread});
        }
    }
    program->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        // The CPU column counts every thread of the process (the server's, the network runtime's and the
        // benchmark's): on a loaded machine it is steadier than the elapsed time, which waits on the
        // scheduler at each hand-off between threads.
        ->MeasureProcessCPUTime();
}

BENCHMARK(BM_FrameToBatch)->Apply([](benchmark::internal::Benchmark* program) {
    frameArguments(program, true);
});

// The same frames read by Beast and parsed by Boost.JSON, nothing else.
template <class Stream>
void readFrames(benchmark::State& state, Stream& ws, test::WebSocketTestServer::Session& session, int levels) {
    Frames frames(levels);
    ClientShare client;
    boost::beast::flat_buffer buffer;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        const std::string& frame = frames.next();
        session.sendText(frame);
        client.written();
        ws.read(buffer);
        const auto data = buffer.data();
        boost::json::value value =
            boost::json::parse(std::string_view(static_cast<const char*>(data.data()), data.size()));
        client.done();
        benchmark::DoNotOptimize(value);
        buffer.consume(buffer.size());
        bytes += static_cast<std::int64_t>(frame.size());
    }
    state.SetBytesProcessed(bytes);
    client.report(state);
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

BENCHMARK(BM_FrameReadBeastJSON)->Apply([](benchmark::internal::Benchmark* program) {
    frameArguments(program, false);
});

// The pump's own work on a frame without the socket or the hand-offs: for a book, reading it straight
// from the frame's text and reducing it on the engine's stream; for other messages, decoding the socket
// message; and the reference's, parsing with Boost.JSON. The
// floor below which no hand-off design brings the ratio of the two benchmarks above.
void BM_FrameWorkOnly(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    const bool reference = state.range(1) != 0;
    const MarketKey market(NetworkEnvironment::mainnet, MarketKey::Family::perp, "", 0, "BTC");
    const MarketDataSubscription subscription{
        market, BookGrouping::full, {MarketDataSourceID::publicL2, NetworkEnvironment::mainnet, std::nullopt}};
    MarketDataStreams streams(1, MarketDataQuality::kEnginePolicy, std::make_shared<ManualClock>());
    const MarketDataStreamHandle stream = streams.open(subscription);
    Frames frames(levels);
    for (auto _ : state) {
        const std::string& frame = frames.next();
        if (reference) {
            boost::json::value value = boost::json::parse(frame);
            benchmark::DoNotOptimize(value);
            continue;
        }
        if (levels > 0) {
            // As the socket and the pump read a book frame: straight from the text, then reduced.
            std::optional<OrderBook> read = OrderBook::fromL2BookMessage(frame);
            if (!read) {
                state.SkipWithError("the book frame does not read straight");
                return;
            }
            PreparedMarketBook book = streams.ingest(std::move(*read), stream, 0);
            benchmark::DoNotOptimize(book);
            continue;
        }
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.data());
        SocketMessage message = SocketMessage::decode(std::span<const std::uint8_t>(bytes, frame.size()));
        benchmark::DoNotOptimize(message);
    }
}

BENCHMARK(BM_FrameWorkOnly)
    ->ArgNames({"levels", "boostJSON"})
    ->ArgsProduct({{0, 5, 20}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace veltrane

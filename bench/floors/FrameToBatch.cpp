// The market-data reading paths beside their plain floors, on the same inputs in the same run:
//
// - FrameToBatch: one frame written by the loopback WebSocket test server (on its own thread) until the
//   pump's consumer holds the finished MarketDataBatch ("Ours"; the connection on a lane of the shared
//   network runtime as in the program, or on the benchmark thread), against a blocking Beast WebSocket
//   client that parses the same frame with Boost.JSON and does nothing else ("FloorBeastBoostJSON"). A
//   "trades" message (levels:0) and a book of five levels a side (levels:5), over plain TCP.
//   "FloorBeastBoostJSONHandedOver" is that floor read on a thread of its own and handed to the
//   benchmark's thread, the one hop between threads the program's reading has and the plain floor has
//   not. The CPU column counts every thread of the process; "client_us" is the part from the server's
//   write until the result is in hand.
// - JSONRead: a venue book message of about 1 MiB read into our tree ("Ours") and into simdjson's
//   document, its parser kept from one text to the next ("FloorSimdjson", where simdjson is installed).
// - L2Delta: a delta giving all 20 levels of both sides new sizes (the three best of each side removed and
//   put back) applied by the incremental book, display rows included ("Ours"), by the plain decimal ladder
//   of PlainL2Ladder.h reading the same delta object ("FloorPlainDecimalLadder") and by that ladder given
//   the delta in ticks already ("FloorPlainTicks").

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json/parse.hpp>
#include <benchmark/benchmark.h>
#if VT_FLOORS_SIMDJSON
#include <simdjson.h>
#endif

#include "bench/PlainL2Ladder.h"
#include "VeltraneCore/marketdata/IncrementalOrderBook.h"
#include "VeltraneCore/marketdata/MarketDataPump.h"
#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/OrderBook.h"
#include "bench/BenchBooks.h"
#include "bench/FramePumpRig.h"
#include "tests/support/WebSocketTestServer.h"

namespace veltrane {
namespace {

namespace asio = boost::asio;
using test::WebSocketTestServer;

// ---------------------------------------------------------------------------------------------
// Frame to batch

using namespace benchrig;
using benchbooks::orderBookMessage;
using benchbooks::twentyLevelBook;
using benchbooks::twentyLevelDelta;

// Plain TCP, as the figures of both sides are the client's reading rather than TLS's.
WebSocketTestServer::Options frameFloorServerOptions() {
    WebSocketTestServer::Options options;
    options.tls = false;
    return options;
}

void BM_FrameToBatchOurs(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    WebSocketTestServer server(frameFloorServerOptions());
    asio::io_context& io = keptContext();
    auto pump = subscribedPump(io, server, state.range(1) != 0);
    auto session = server.nextSession();
    if (!session) {
        state.SkipWithError("no session");
        return;
    }
    Frames frames(levels);
    ClientShare client;
    for (auto _ : state) {
        session->sendText(frames.next());
        client.written();
        MarketDataBatch batch = runUntilDone(io, pump->receiveBatch());
        client.done();
        if (levels > 0 ? !batch.book : batch.messages.size() != 1) {
            state.SkipWithError("the frame did not come out as its batch");
            break;
        }
        benchmark::DoNotOptimize(batch);
    }
    client.report(state);
    runUntilDone(io, pump->disconnect());
    pump.reset();
    io.poll();
}

void BM_FrameToBatchFloorBeastBoostJSON(benchmark::State& state) {
    namespace beast = boost::beast;
    const int levels = static_cast<int>(state.range(0));
    WebSocketTestServer server(frameFloorServerOptions());
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    beast::websocket::stream<asio::ip::tcp::socket> ws(io);
    asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(server.port())));
    ws.handshake("127.0.0.1", "/ws");
    auto session = server.nextSession();
    Frames frames(levels);
    ClientShare client;
    beast::flat_buffer buffer;
    for (auto _ : state) {
        session->sendText(frames.next());
        client.written();
        ws.read(buffer);
        const auto data = buffer.data();
        boost::json::value value =
            boost::json::parse(std::string_view(static_cast<const char*>(data.data()), data.size()));
        client.done();
        benchmark::DoNotOptimize(value);
        buffer.consume(buffer.size());
    }
    client.report(state);
    ws.close(beast::websocket::close_code::normal);
}

// The same floor with the one hand-over the program has and the floor above has not: the frame is read
// and parsed on a thread of its own, as the connection reads on the network runtime, and handed to the
// benchmark's thread, as a batch is to its reader (a mutex and a condition variable, the plainest hop).
void BM_FrameToBatchFloorBeastBoostJSONHandedOver(benchmark::State& state) {
    namespace beast = boost::beast;
    const int levels = static_cast<int>(state.range(0));
    WebSocketTestServer server(frameFloorServerOptions());
    asio::io_context io;
    asio::ip::tcp::resolver resolver(io);
    beast::websocket::stream<asio::ip::tcp::socket> ws(io);
    asio::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(server.port())));
    ws.handshake("127.0.0.1", "/ws");
    auto session = server.nextSession();
    std::mutex mutex;
    std::condition_variable handed;
    std::optional<boost::json::value> parsed;
    bool stopping = false;
    std::thread reader([&] {
        beast::flat_buffer buffer;
        for (;;) {
            ws.read(buffer);
            const auto data = buffer.data();
            boost::json::value value =
                boost::json::parse(std::string_view(static_cast<const char*>(data.data()), data.size()));
            buffer.consume(buffer.size());
            std::lock_guard lock(mutex);
            if (stopping) {
                return;
            }
            parsed = std::move(value);
            handed.notify_one();
        }
    });
    Frames frames(levels);
    ClientShare client;
    for (auto _ : state) {
        session->sendText(frames.next());
        client.written();
        boost::json::value value;
        {
            std::unique_lock lock(mutex);
            handed.wait(lock, [&] { return parsed.has_value(); });
            value = std::move(*std::exchange(parsed, std::nullopt));
        }
        client.done();
        benchmark::DoNotOptimize(value);
    }
    client.report(state);
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    session->sendText(frames.next());  // wakes the reader, which then stops
    reader.join();
    ws.close(beast::websocket::close_code::normal);
}

// The CPU column counts every thread of the process (the server's, the network runtime's and the
// benchmark's): on a loaded machine it is steadier than the elapsed time, which waits on the scheduler at
// each hand-off between threads.
BENCHMARK(BM_FrameToBatchOurs)
    ->Name("FrameToBatch/Ours")
    ->ArgNames({"levels", "oneThread"})
    ->ArgsProduct({{0, 5}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_FrameToBatchFloorBeastBoostJSON)
    ->Name("FrameToBatch/FloorBeastBoostJSON")
    ->ArgName("levels")
    ->Arg(0)
    ->Arg(5)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_FrameToBatchFloorBeastBoostJSONHandedOver)
    ->Name("FrameToBatch/FloorBeastBoostJSONHandedOver")
    ->ArgName("levels")
    ->Arg(0)
    ->Arg(5)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

// ---------------------------------------------------------------------------------------------
// JSON read

const std::string& jsonFloorText() {
    static const std::string text = orderBookMessage(std::size_t{1} << 20);
    return text;
}

void BM_JSONReadOurs(benchmark::State& state) {
    const std::string& text = jsonFloorText();
    for (auto _ : state) {
        JSONValue value = JSONValue::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

#if VT_FLOORS_SIMDJSON
void BM_JSONReadFloorSimdjson(benchmark::State& state) {
    const std::string& text = jsonFloorText();
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) {
            state.SkipWithError("simdjson refused the text");
            break;
        }
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
#endif

BENCHMARK(BM_JSONReadOurs)->Name("JSONRead/Ours")->Unit(benchmark::kMillisecond);
#if VT_FLOORS_SIMDJSON
BENCHMARK(BM_JSONReadFloorSimdjson)->Name("JSONRead/FloorSimdjson")->Unit(benchmark::kMillisecond);
#endif

// ---------------------------------------------------------------------------------------------
// L2 delta

void BM_L2DeltaOurs(benchmark::State& state) {
    const MarketDataPayload delta = MarketDataPayload::webL2Delta(twentyLevelDelta());
    IncrementalOrderBook book("BTC");
    book.apply(MarketDataPayload::l2Snapshot(twentyLevelBook()));
    for (auto _ : state) {
        auto prepared = book.apply(delta);
        benchmark::DoNotOptimize(prepared);
    }
}

void BM_L2DeltaFloorPlainDecimalLadder(benchmark::State& state) {
    const JSONValue delta = twentyLevelDelta();
    plainbench::PlainL2Ladder ladder("BTC", twentyLevelBook());
    for (auto _ : state) {
        auto top = ladder.apply(delta);
        benchmark::DoNotOptimize(top);
    }
}

void BM_L2DeltaFloorPlainTicks(benchmark::State& state) {
    const auto delta = plainbench::PlainL2Ladder::parse(twentyLevelDelta());
    plainbench::PlainL2Ladder ladder("BTC", twentyLevelBook());
    for (auto _ : state) {
        auto top = ladder.apply(delta);
        benchmark::DoNotOptimize(top);
    }
}

BENCHMARK(BM_L2DeltaOurs)->Name("L2Delta/Ours");
BENCHMARK(BM_L2DeltaFloorPlainDecimalLadder)->Name("L2Delta/FloorPlainDecimalLadder");
BENCHMARK(BM_L2DeltaFloorPlainTicks)->Name("L2Delta/FloorPlainTicks");

} // namespace
} // namespace veltrane

// The market-data reading paths beside their plain floors, on the same inputs in the same run:
//
// - FrameToBatch: one frame written by the loopback WebSocket test server (on its own thread) until the
//   pump's consumer holds the finished MarketDataBatch ("Ours"; the connection on the shared network
//   runtime as in the program, or on the benchmark thread), against a blocking Beast WebSocket client that
//   parses the same frame with Boost.JSON and does nothing else ("FloorBeastBoostJSON"). A "trades" message
//   (levels:0) and a book of five levels a side (levels:5), over plain TCP. The CPU column counts every
//   thread of the process; "client_us" is the part from the server's write until the result is in hand.
// - JSONRead: a venue book message of about 1 MiB read into our tree ("Ours") and into simdjson's
//   document, its parser kept from one text to the next ("FloorSimdjson", where simdjson is installed).
// - L2Delta: a delta giving all 20 levels of both sides new sizes (the three best of each side removed and
//   put back) applied by the incremental book, display rows included ("Ours"), by the plain decimal ladder
//   of PlainL2Ladder.h reading the same delta object ("FloorPlainDecimalLadder") and by that ladder given
//   the delta in ticks already ("FloorPlainTicks").

#include <charconv>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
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
#include "tests/support/WebSocketTestServer.h"

namespace veltrane {
namespace {

namespace asio = boost::asio;
using test::WebSocketTestServer;

// ---------------------------------------------------------------------------------------------
// Frame to batch

template <class T>
T frameFloorRun(asio::io_context& io, Task<T> task) {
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

void frameFloorRun(asio::io_context& io, Task<void> task) {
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
std::string frameFloorBook(std::int64_t time, int levels) {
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

// The frames of one run: a book frame whose time (13 digits, always increasing) is rewritten in place for
// each iteration, so that every book is new to the reducer, or the same "trades" message every time.
class FloorFrames {
public:
    explicit FloorFrames(int levels)
        : text_(levels > 0 ? frameFloorBook(firstTime, levels)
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

// Time from the server's write to the finished result, averaged over a run.
class FloorClientShare {
public:
    void written() { writtenAt_ = std::chrono::steady_clock::now(); }
    void done() {
        total_ += std::chrono::steady_clock::now() - writtenAt_;
        ++count_;
    }
    void report(benchmark::State& state) const {
        state.counters["client_us"] =
            count_ == 0 ? 0.0 : std::chrono::duration<double, std::micro>(total_).count() / static_cast<double>(count_);
    }

private:
    std::chrono::steady_clock::time_point writtenAt_;
    std::chrono::steady_clock::duration total_{};
    std::int64_t count_ = 0;
};

// Plain TCP, as the figures of both sides are the client's reading rather than TLS's.
WebSocketTestServer::Options frameFloorServerOptions() {
    WebSocketTestServer::Options options;
    options.tls = false;
    return options;
}

// Never destroyed: a network thread that has just handed work back to it may still be leaving Asio's post
// into it (releasing its copy of a strand) after the run ends.
asio::io_context& frameFloorContext() { return *new asio::io_context; }

void BM_FrameToBatchOurs(benchmark::State& state) {
    const int levels = static_cast<int>(state.range(0));
    WebSocketTestServer server(frameFloorServerOptions());
    asio::io_context& io = frameFloorContext();
    auto clock = std::make_shared<ManualClock>();
    auto budget = MarketStreamBudget::make(MarketStreamBudget::Limits{}, {}, io.get_executor());
    WebSocketOptions connection = MarketStreamSocket::connectionOptions();
    connection.extraTrustAnchorPEM = server.trustAnchorPEM();
    if (state.range(1) != 0) {
        connection.executor = io.get_executor();
    }
    MarketStreamSocket::Options socketOptions;
    socketOptions.executor = io.get_executor();
    socketOptions.clock = clock; // no heartbeat during the run
    socketOptions.open = [open = MarketStreamSocket::webSocketOpener(connection), url = server.url()](std::string) {
        return open(url);
    };
    auto pump = MarketDataPump::make(MarketStreamSocket::make(budget, std::move(socketOptions)),
                                     MarketDataPump::standardMaximumMessages, MarketDataPump::standardMaximumBytes,
                                     {io.get_executor(), nullptr});
    const MarketKey market(NetworkEnvironment::mainnet, MarketKey::Family::perp, "", 0, "BTC");
    const MarketDataSubscription subscription{
        market, BookGrouping::full, {MarketDataSourceID::publicL2, NetworkEnvironment::mainnet, std::nullopt}};
    frameFloorRun(io, pump->connect(NetworkEnvironment::mainnet,
                                    {JSONValue::Object{{"type", JSONValue("l2Book")}, {"coin", JSONValue("BTC")}}},
                                    false, subscription));
    auto session = server.nextSession();
    if (!session) {
        state.SkipWithError("no session");
        return;
    }
    FloorFrames frames(levels);
    FloorClientShare client;
    for (auto _ : state) {
        session->sendText(frames.next());
        client.written();
        MarketDataBatch batch = frameFloorRun(io, pump->receiveBatch());
        client.done();
        if (levels > 0 ? !batch.book : batch.messages.size() != 1) {
            state.SkipWithError("the frame did not come out as its batch");
            break;
        }
        benchmark::DoNotOptimize(batch);
    }
    client.report(state);
    frameFloorRun(io, pump->disconnect());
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
    FloorFrames frames(levels);
    FloorClientShare client;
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

// ---------------------------------------------------------------------------------------------
// JSON read

// {"channel":"l2Book","data":{"coin":"BTC","time":...,"levels":[[bids...],[asks...]]}} grown until the
// text reaches the requested size.
std::string jsonFloorBookText(std::size_t targetBytes) {
    std::string bids;
    std::string asks;
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::size_t i = 0;
    while (bids.size() + asks.size() + 128 < targetBytes) {
        const std::uint64_t r = next();
        std::string& side = (i % 2 == 0) ? bids : asks;
        const std::uint64_t step = i / 2;
        const std::uint64_t priceTenths = (i % 2 == 0) ? 1012345 - step : 1012346 + step;
        if (!side.empty()) side += ',';
        side += R"({"px":")";
        side += std::to_string(priceTenths / 10);
        side += '.';
        side += std::to_string(priceTenths % 10);
        side += R"(","sz":"0.)";
        side += std::to_string(10000 + r % 90000);
        side += R"(","n":)";
        side += std::to_string(1 + (r >> 20) % 40);
        side += '}';
        ++i;
    }
    return R"({"channel":"l2Book","data":{"coin":"BTC","time":1734312345678,"levels":[[)" + bids + "],[" + asks +
           "]]}}";
}

const std::string& jsonFloorText() {
    static const std::string text = jsonFloorBookText(std::size_t{1} << 20);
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

OrderBook l2FloorBook() {
    OrderBook book{"BTC", 100, {{}, {}}};
    for (int i = 0; i < 20; ++i) {
        book.levels[0].push_back({std::to_string(1000 - i), "1.5", 3});
        book.levels[1].push_back({std::to_string(1001 + i), "2.25", 2});
    }
    return book;
}

// Applied to its own result it gives the same book again (same time, the removed levels put back), so it
// is applied over and over without resetting the book between iterations.
JSONValue l2FloorDelta() {
    std::string bids;
    std::string asks;
    for (int i = 0; i < 20; ++i) {
        bids += std::string(i ? "," : "") + R"({"p":")" + std::to_string(1000 - i) + R"(","s":"1.75"})";
        asks += std::string(i ? "," : "") + R"({"p":")" + std::to_string(1001 + i) + R"(","s":"0.5"})";
    }
    return JSONValue::parse(R"({"c":"BTC","t":101,"l":[[)" + bids + "],[" + asks + R"(]],"r":[[0,1,2],[0,1,2]]})");
}

void BM_L2DeltaOurs(benchmark::State& state) {
    const MarketDataPayload delta = MarketDataPayload::webL2Delta(l2FloorDelta());
    IncrementalOrderBook book("BTC");
    book.apply(MarketDataPayload::l2Snapshot(l2FloorBook()));
    for (auto _ : state) {
        auto prepared = book.apply(delta);
        benchmark::DoNotOptimize(prepared);
    }
}

void BM_L2DeltaFloorPlainDecimalLadder(benchmark::State& state) {
    const JSONValue delta = l2FloorDelta();
    plainbench::PlainL2Ladder ladder("BTC", l2FloorBook());
    for (auto _ : state) {
        auto top = ladder.apply(delta);
        benchmark::DoNotOptimize(top);
    }
}

void BM_L2DeltaFloorPlainTicks(benchmark::State& state) {
    const auto delta = plainbench::PlainL2Ladder::parse(l2FloorDelta());
    plainbench::PlainL2Ladder ladder("BTC", l2FloorBook());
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

// Incremental L2 book: applying a delta that changes all 20 levels of both sides, and inflating a
// compressed delta text whose output is 256 KiB.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <string>

#include "marketdata/IncrementalOrderBook.h"
#include "support/Base64.h"

using namespace veltrane;

namespace {

OrderBook twentyLevelBook() {
    OrderBook book{"BTC", 100, {{}, {}}};
    for (int i = 0; i < 20; ++i) {
        book.levels[0].push_back({std::to_string(1000 - i), "1.5", 3});
        book.levels[1].push_back({std::to_string(1001 + i), "2.25", 2});
    }
    return book;
}

// Every level of both sides gets a new size; the three best of each side are removed and put back.
// Changed levels carry no order count.
JSONValue twentyLevelDelta() {
    std::string bids;
    std::string asks;
    for (int i = 0; i < 20; ++i) {
        bids += std::string(i ? "," : "") + R"({"p":")" + std::to_string(1000 - i) + R"(","s":"1.75"})";
        asks += std::string(i ? "," : "") + R"({"p":")" + std::to_string(1001 + i) + R"(","s":"0.5"})";
    }
    return JSONValue::parse(R"({"c":"BTC","t":101,"l":[[)" + bids + "],[" + asks + R"(]],"r":[[0,1,2],[0,1,2]]})");
}

// The delta gives the same book again when applied to its own result (same time, the removed levels
// put back), so it is applied over and over without resetting the book between iterations.
void BM_ApplyTwentyLevelDelta(benchmark::State& state) {
    const MarketDataPayload delta = MarketDataPayload::webL2Delta(twentyLevelDelta());
    IncrementalOrderBook book("BTC");
    book.apply(MarketDataPayload::l2Snapshot(twentyLevelBook()));
    for (auto _ : state) {
        auto prepared = book.apply(delta);
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(BM_ApplyTwentyLevelDelta);

// Book-like text of 256 KiB (repeated delta JSON), raw-deflated and Base64-encoded.
std::string compressedText() {
    const std::string unit = twentyLevelDelta().write();
    std::string text;
    while (text.size() + unit.size() <= 262'144) text += unit;
    text.append(262'144 - text.size(), ' ');
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&stream, text.size()));
    stream.next_in = reinterpret_cast<Bytef*>(text.data());
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return base64(out);
}

void BM_InflateQuarterMebibyte(benchmark::State& state) {
    const std::string text = compressedText();
    for (auto _ : state) {
        Bytes inflated = RawBookDeflate::decode(text);
        benchmark::DoNotOptimize(inflated);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 262'144);
    state.counters["compressedTextBytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_InflateQuarterMebibyte);

} // namespace

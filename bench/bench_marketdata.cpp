// Incremental L2 book: applying a delta that changes all 20 levels of both sides, and inflating a
// compressed delta text whose output is 256 KiB.
//
// Delta apply also runs on plain references on the same inputs, so that the ratios are read from one
// run. "levels" counts the changed levels of both sides of a 20-per-side book.
// - PlainTicks: std::map of int64 price ticks to size lots per side (PlainL2Ladder.h), given the delta
//   with its numbers already in ticks; applies it in place and hands out the best 20 of each side.
// - PlainDecimal: the same ladder reading the delta object and parsing its decimal texts itself, the
//   work our book does from the same input.
// - Plain: an ordered map of Decimal to level per side that parses the texts and hands out a whole
//   OrderBook.

#include <benchmark/benchmark.h>

#include <zlib.h>

#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "VeltraneCore/marketdata/IncrementalOrderBook.h"
#include "VeltraneCore/support/Base64.h"
#include "bench/BenchBooks.h"
#include "bench/PlainL2Ladder.h"

using namespace veltrane;

namespace {

using benchbooks::twentyLevelBook;
using benchbooks::twentyLevelDelta;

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

// `perSide` changed levels per side, the three best of each side removed and put back.
JSONValue deltaChanging(int perSide) {
    std::string bids;
    std::string asks;
    for (int i = 0; i < perSide; ++i) {
        bids += std::string(i ? "," : "") + R"({"p":")" + std::to_string(1000 - i) + R"(","s":"1.75"})";
        asks += std::string(i ? "," : "") + R"({"p":")" + std::to_string(1001 + i) + R"(","s":"0.5"})";
    }
    return JSONValue::parse(R"({"c":"BTC","t":101,"l":[[)" + bids + "],[" + asks + R"(]],"r":[[0,1,2],[0,1,2]]})");
}

// The reference ladder: what one would write first.
class PlainLadder {
public:
    explicit PlainLadder(const OrderBook& book) : coin_(book.coin), time_(book.time) {
        for (const BookLevel& level : book.levels[0]) bids_.emplace(*Decimal::parse(level.px), level);
        for (const BookLevel& level : book.levels[1]) asks_.emplace(*Decimal::parse(level.px), level);
    }

    OrderBook apply(const JSONValue& delta) {
        if (delta["c"].string() != coin_ || delta["t"].int64().value_or(-1) < time_) throw std::exception();
        time_ = *delta["t"].int64();
        applySide(bids_, delta["l"].array()[0], delta["r"].array()[0]);
        applySide(asks_, delta["l"].array()[1], delta["r"].array()[1]);
        OrderBook book{coin_, time_, {{}, {}}};
        for (const auto& [price, level] : bids_) book.levels[0].push_back(level);
        for (const auto& [price, level] : asks_) book.levels[1].push_back(level);
        return book;
    }

private:
    template <class Ladder>
    static void applySide(Ladder& ladder, const JSONValue& changes, const JSONValue& removals) {
        std::vector<typename Ladder::iterator> gone;
        for (const JSONValue& position : removals.array()) {
            const auto at = *position.int64();
            if (at < 0 || at >= static_cast<std::int64_t>(ladder.size())) throw std::exception();
            gone.push_back(std::next(ladder.begin(), static_cast<std::ptrdiff_t>(at)));
        }
        for (const auto& it : gone) ladder.erase(it);
        for (const JSONValue& change : changes.array()) {
            const std::string_view px = *change["p"].string();
            const std::string_view sz = *change["s"].string();
            const auto price = Decimal::parse(px);
            const auto size = Decimal::parse(sz);
            if (!price || !size || price->sign() <= 0 || size->sign() <= 0) throw std::exception();
            ladder.insert_or_assign(*price, BookLevel{std::string(px), std::string(sz), 0});
        }
    }

    std::string coin_;
    std::int64_t time_;
    std::map<Decimal, BookLevel, std::greater<>> bids_;
    std::map<Decimal, BookLevel, std::less<>> asks_;
};

void BM_DeltaApply(benchmark::State& state) {
    const MarketDataPayload delta = MarketDataPayload::webL2Delta(deltaChanging(static_cast<int>(state.range(0)) / 2));
    IncrementalOrderBook book("BTC");
    book.apply(MarketDataPayload::l2Snapshot(twentyLevelBook()));
    for (auto _ : state) {
        auto prepared = book.apply(delta);
        benchmark::DoNotOptimize(prepared);
    }
}
BENCHMARK(BM_DeltaApply)->ArgName("levels")->Arg(20)->Arg(40);

void BM_DeltaApplyPlain(benchmark::State& state) {
    const JSONValue delta = deltaChanging(static_cast<int>(state.range(0)) / 2);
    PlainLadder book(twentyLevelBook());
    for (auto _ : state) {
        auto applied = book.apply(delta);
        benchmark::DoNotOptimize(applied);
    }
}
BENCHMARK(BM_DeltaApplyPlain)->ArgName("levels")->Arg(20)->Arg(40);

void BM_DeltaApplyPlainTicks(benchmark::State& state) {
    const auto delta = plainbench::PlainL2Ladder::parse(deltaChanging(static_cast<int>(state.range(0)) / 2));
    plainbench::PlainL2Ladder book("BTC", twentyLevelBook());
    for (auto _ : state) {
        auto top = book.apply(delta);
        benchmark::DoNotOptimize(top);
    }
}
BENCHMARK(BM_DeltaApplyPlainTicks)->ArgName("levels")->Arg(20)->Arg(40);

void BM_DeltaApplyPlainDecimal(benchmark::State& state) {
    const JSONValue delta = deltaChanging(static_cast<int>(state.range(0)) / 2);
    plainbench::PlainL2Ladder book("BTC", twentyLevelBook());
    for (auto _ : state) {
        auto top = book.apply(delta);
        benchmark::DoNotOptimize(top);
    }
}
BENCHMARK(BM_DeltaApplyPlainDecimal)->ArgName("levels")->Arg(20)->Arg(40);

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

// Reading and writing a venue order-book message of about 1 MiB with JSONValue, and reading it with
// Boost.JSON's own tree ("BM_ReadOrderBookBoostJSON"), the reference read from the same run.
// "BM_ReadOrderBookGeneralReading" reads it with the reader JSONValue::parse falls back to for the
// texts its fast reader gives up on (Boost.JSON's parser building our tree).
#include "VeltraneCore/support/JSONReaders.h"
#include "VeltraneCore/support/JSONValue.h"
#include "bench/BenchBooks.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using veltrane::benchbooks::orderBookMessage;

// The text is built once, on the first call, and each benchmark here gets a reference to that same
// string, so their figures are read on identical bytes. The size asked for is 1 << 20, that is
// 1,048,576.
const std::string& message() {
    static const std::string text = orderBookMessage(1 << 20);
    return text;
}

void BM_ReadOrderBook(benchmark::State& state) {
    // Fetched before the loop, so building the text on the first call stays out of the timing.
    const std::string& text = message();
    for (auto _ : state) {
        veltrane::JSONValue value = veltrane::JSONValue::parse(text);
        // Keeps the compiler from dropping a tree nobody reads. The tree is also destroyed inside
        // the iteration, so freeing it is part of the figure, as in the other reading benchmarks.
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadOrderBook)->Unit(benchmark::kMillisecond);

void BM_ReadOrderBookGeneralReading(benchmark::State& state) {
    const std::string& text = message();
    for (auto _ : state) {
        std::optional<veltrane::JSONValue> value = veltrane::jsonreaders::readGenerally(text, false);
        if (!value) {
            // SkipWithError only marks the run as failed and does not leave the loop, hence the
            // break; going on would time refusals as if they were readings.
            state.SkipWithError("the general reading refused the text");
            break;
        }
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadOrderBookGeneralReading)->Unit(benchmark::kMillisecond);

void BM_ReadOrderBookBoostJSON(benchmark::State& state) {
    const std::string& text = message();
    for (auto _ : state) {
        boost::json::value value = boost::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadOrderBookBoostJSON)->Unit(benchmark::kMillisecond);

void BM_WriteOrderBook(benchmark::State& state) {
    // Parsed once outside the loop, so that only the writing is timed.
    const veltrane::JSONValue value = veltrane::JSONValue::parse(message());
    // Kept outside the loop because each text dies with its iteration. The value is the same
    // throughout, so the last length stands for all.
    std::size_t written = 0;
    for (auto _ : state) {
        std::string text = value.write();
        written = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_WriteOrderBook)->Unit(benchmark::kMillisecond);

void BM_WriteOrderBookEscapingSlashes(benchmark::State& state) {
    const veltrane::JSONValue value = veltrane::JSONValue::parse(message());
    std::size_t written = 0;
    for (auto _ : state) {
        std::string text = value.write({.escapeSlashes = true});
        written = text.size();
        benchmark::DoNotOptimize(text);
    }
    // The rate counts the bytes of this output, not those of the message read, so any characters
    // added by the option count as work done.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_WriteOrderBookEscapingSlashes)->Unit(benchmark::kMillisecond);

} // namespace

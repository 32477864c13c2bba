// Reading and writing a venue order-book message of about 1 MiB with JSONValue, and reading it with
// Boost.JSON's own tree ("BM_ReadOrderBookBoostJSON"), the reference read from the same run.
#include "VeltraneCore/support/JSONValue.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>

#include <cstdint>
#include <string>

namespace {

// {"channel":"l2Book","data":{"coin":"BTC","time":...,"levels":[[bids...],[asks...]]}} grown until
// the text reaches the requested size.
std::string orderBookMessage(std::size_t targetBytes) {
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

const std::string& message() {
    static const std::string text = orderBookMessage(1 << 20);
    return text;
}

void BM_ReadOrderBook(benchmark::State& state) {
    const std::string& text = message();
    for (auto _ : state) {
        veltrane::JSONValue value = veltrane::JSONValue::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadOrderBook)->Unit(benchmark::kMillisecond);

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
    const veltrane::JSONValue value = veltrane::JSONValue::parse(message());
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
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_WriteOrderBookEscapingSlashes)->Unit(benchmark::kMillisecond);

} // namespace

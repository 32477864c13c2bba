// Venue client hot paths: sequential info requests over one kept-alive loopback connection, parsing
// a 500-market catalog, and one search keystroke over 2,000 markets with ASCII and non-ASCII names.

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/venue/MarketSearch.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/support/HTTPTestServer.h"

namespace {

using namespace veltrane;

// Blocks the calling thread until the task ends on the runtime's executor, and rethrows its
// exception. Nothing here drives the executor, so call it from outside the runtime: a runtime
// thread waiting here could hold up the work it waits for.
template <class T>
T run(Task<T> task) {
    return boost::asio::co_spawn(NetworkRuntime::shared().executor(), std::move(task), boost::asio::use_future).get();
}

void BM_InfoSequentialKeepAlive(benchmark::State& state) {
    test::HTTPTestServer server;
    server.setDefault(test::HTTPTestReply::json(R"({"coin":"BTC","time":1,"levels":[[{"px":"1","sz":"2","n":3}],[]]})"));
    auto api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(HTTPTransportOptions{}),
                                   VeltraneAPI::Options{server.url(""), nullptr});
    std::vector<double> micros;
    for (auto _ : state) {
        // Cleared for each iteration, so the percentiles below describe the last one alone. With
        // the single iteration registered, that is all 1,000 requests.
        micros.clear();
        for (int i = 0; i < 1000; ++i) {
            // Each sample spans the spawn onto the runtime, the loopback round trip, the reading
            // of the reply into a JSONValue and the wake-up of this thread.
            const auto start = std::chrono::steady_clock::now();
            JSONValue reply = run(api->info({{"type", JSONValue("l2Book")}, {"coin", JSONValue("BTC")}}));
            benchmark::DoNotOptimize(reply);
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // The percentiles are read by position, which needs sorted samples: of 1,000, p50 is element
    // 500 and p99 is element 990.
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    // Shows whether the connection was really kept: 1 means that all requests shared it, and a
    // higher figure means that the latencies include new connections.
    state.counters["connections"] = static_cast<double>(server.connectionCount());
}
// One iteration is 1,000 requests, so the reported milliseconds read directly as mean microseconds
// per request.
BENCHMARK(BM_InfoSequentialKeepAlive)->Iterations(1)->Unit(benchmark::kMillisecond);

// Perps named <perpPrefix><i> and spot tokens <spotPrefix><i> (JSON text, so non-ASCII names go in as
// UTF-8).
std::pair<std::string, std::string> catalogTexts(int perpCount, int spotCount, const std::string& perpPrefix = "P",
                                                 const std::string& spotPrefix = "T") {
    std::string universe;
    std::string contexts;
    // Entry i of the universe and entry i of the contexts describe the same market by position
    // alone, so both lists must grow together.
    for (int i = 0; i < perpCount; ++i) {
        if (i) {
            universe += ",";
            contexts += ",";
        }
        // The prefix is spliced in unescaped, so it must not hold quotes, backslashes or control
        // characters.
        universe += R"({"name":")" + perpPrefix + std::to_string(i) + R"(","szDecimals":3,"maxLeverage":20,"marginTableId":20})";
        contexts += R"({"markPx":"101.25","midPx":"101.3","prevDayPx":"99.5","dayNtlVlm":"123456789.5","funding":"0.0000125","openInterest":"1234.5","oraclePx":"101.2","premium":"0.0001","impactPxs":["101.2","101.3"]})";
    }
    std::string tokens = R"({"index":0,"name":"USDC","szDecimals":8})";
    std::string pairs;
    std::string spotContexts;
    // Spot tokens count from 1 because index 0 is USDC, the second token of each pair. USDC also
    // comes first in the token list, so a token can start with a comma unconditionally, while
    // pairs and contexts need the check. For i = 1 the pair is {"tokens":[1,0],"index":1} and its
    // context names the coin "@1".
    for (int i = 1; i <= spotCount; ++i) {
        tokens += R"(,{"index":)" + std::to_string(i) + R"(,"name":")" + spotPrefix + std::to_string(i) + R"(","szDecimals":2})";
        if (i > 1) {
            pairs += ",";
            spotContexts += ",";
        }
        pairs += R"({"tokens":[)" + std::to_string(i) + R"(,0],"index":)" + std::to_string(i) + "}";
        spotContexts += R"({"coin":"@)" + std::to_string(i) + R"(","markPx":"1.5","midPx":"1.5","prevDayPx":"1.4","dayNtlVlm":"1000.0"})";
    }
    return {R"([{"universe":[)" + universe + "]},[" + contexts + "]]",
            R"([{"tokens":[)" + tokens + R"(],"universe":[)" + pairs + "]},[" + spotContexts + "]]"};
}

void BM_ParseCatalog500(benchmark::State& state) {
    auto [perpText, spotText] = catalogTexts(350, 150);
    // Parsed ahead of the loop, so only the step from JSON trees to a catalog is timed;
    // BM_ReadAndParseCatalog500 adds the reading of the texts, and the difference is the cost of
    // that reading.
    const JSONValue perp = JSONValue::parse(perpText);
    const JSONValue spot = JSONValue::parse(spotText);
    for (auto _ : state) {
        MarketCatalog catalog = VeltraneAPI::parseCatalog(perp, spot);
        benchmark::DoNotOptimize(catalog);
    }
}
BENCHMARK(BM_ParseCatalog500)->Unit(benchmark::kMicrosecond);

void BM_ReadAndParseCatalog500(benchmark::State& state) {
    auto [perpText, spotText] = catalogTexts(350, 150);
    for (auto _ : state) {
        MarketCatalog catalog = VeltraneAPI::parseCatalog(JSONValue::parse(perpText), JSONValue::parse(spotText));
        benchmark::DoNotOptimize(catalog);
    }
}
BENCHMARK(BM_ReadAndParseCatalog500)->Unit(benchmark::kMicrosecond);

void BM_SearchKeystroke2000(benchmark::State& state) {
    auto [perpText, spotText] = catalogTexts(1400, 600);
    std::vector<Market> markets = VeltraneAPI::parseCatalog(JSONValue::parse(perpText), JSONValue::parse(spotText)).markets;
    for (auto _ : state) {
        // The query is lower case and the names are upper case. Of the perps P0 to P1399, 511
        // begin with P1: P1 itself, 10 of two digits, 100 of three and 400 of four.
        auto found = MarketSearch::results("p1", markets);
        benchmark::DoNotOptimize(found);
    }
    // Taken from the parsed catalog rather than the requested 2,000, so a market lost in parsing
    // shows in the report.
    state.counters["markets"] = static_cast<double>(markets.size());
}
BENCHMARK(BM_SearchKeystroke2000)->Unit(benchmark::kMicrosecond);

// The same keystroke over 2,000 names that are not ASCII (Latin with diacritics, Greek, CJK, a
// combining mark), with an ASCII and a non-ASCII query.
void BM_SearchKeystroke2000NonASCII(benchmark::State& state, const char* query) {
    // The perp prefix ends in a combining dot, which therefore stands between the letter q and the
    // number.
    auto [perpText, spotText] = catalogTexts(1400, 600, "\u00c4\u00d6\u03a9\u6bd4q\u0307", "\u00e9t\u00e9");
    std::vector<Market> markets = VeltraneAPI::parseCatalog(JSONValue::parse(perpText), JSONValue::parse(spotText)).markets;
    std::size_t found = 0;
    for (auto _ : state) {
        auto results = MarketSearch::results(query, markets);
        found = results.size();
        benchmark::DoNotOptimize(results);
    }
    state.counters["markets"] = static_cast<double>(markets.size());
    state.counters["found"] = static_cast<double>(found);
}
// Neither prefix contains a p, so this query has no literal match among the generated names, in
// either case.
BENCHMARK_CAPTURE(BM_SearchKeystroke2000NonASCII, ascii_query, "p1")->Unit(benchmark::kMicrosecond);
// Lower-case ä against names that begin with Ä. The 1 comes later in the name, so the two query
// characters are in order but not adjacent.
BENCHMARK_CAPTURE(BM_SearchKeystroke2000NonASCII, non_ascii_query, "\u00e41")->Unit(benchmark::kMicrosecond);
// Ö is the second character of the perp names, so this in-order match starts inside the name, not
// at its head, and the letter has the same case in both.
BENCHMARK_CAPTURE(BM_SearchKeystroke2000NonASCII, in_order_query, "\u00d61")->Unit(benchmark::kMicrosecond);

void BM_SearchEmptyQuery2000(benchmark::State& state) {
    auto [perpText, spotText] = catalogTexts(1400, 600);
    std::vector<Market> markets = VeltraneAPI::parseCatalog(JSONValue::parse(perpText), JSONValue::parse(spotText)).markets;
    for (auto _ : state) {
        auto found = MarketSearch::results("", markets);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchEmptyQuery2000)->Unit(benchmark::kMicrosecond);

} // namespace

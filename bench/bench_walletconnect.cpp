// The WalletConnect client's per-message work: sealing and opening a 2 KB JSON-RPC message with its
// parse, and a relay frame (irn_subscription) read down to the JSON-RPC message it carries.
#include "support/JSONValue.h"
#include "walletconnect/WalletConnectEnvelope.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

using namespace veltrane;

std::array<std::uint8_t, 32> benchKey() {
    std::array<std::uint8_t, 32> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return key;
}

// A wc_sessionRequest of about 2 KB: typed data with a long message.
std::string requestText() {
    std::string text = R"({"id":1700000000000001,"jsonrpc":"2.0","method":"wc_sessionRequest","params":{"chainId":"eip155:42161","request":{"method":"eth_signTypedData_v4","params":["0x1111111111111111111111111111111111111111",")";
    std::string typed = R"({\"domain\":{\"name\":\"Exchange\",\"version\":\"1\",\"chainId\":1337},\"message\":{\"note\":\")";
    while (typed.size() < 1900) typed += "abcdefghij";
    typed += R"(\"},\"primaryType\":\"Agent\"})";
    text += typed + R"("],"expiryTimestamp":1700000300}}})";
    return text;
}

void SealAndOpen2KBMessage(benchmark::State& state) {
    const auto key = benchKey();
    const std::string text = requestText();
    for (auto _ : state) {
        const std::string sealed = WalletConnectEnvelope::seal(key, text);
        auto message = WalletConnectEnvelope::openMessage(key, sealed);
        benchmark::DoNotOptimize(message);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SealAndOpen2KBMessage);

void RelayFrameToMessage(benchmark::State& state) {
    const auto key = benchKey();
    const std::string envelope = WalletConnectEnvelope::seal(key, requestText());
    const std::string frame =
        R"({"id":1700000000000123,"jsonrpc":"2.0","method":"irn_subscription","params":{"id":"sub","data":{"topic":")" +
        std::string(64, 'a') + R"(","message":")" + envelope + R"(","publishedAt":1700000000000,"tag":1108}}})";
    for (auto _ : state) {
        const JSONValue relay = JSONValue::parse(frame);
        const auto sealed = relay["params"]["data"]["message"].string();
        auto message = WalletConnectEnvelope::openMessage(key, *sealed);
        benchmark::DoNotOptimize(message);
    }
}
BENCHMARK(RelayFrameToMessage);

} // namespace

namespace {
void SealOnly(benchmark::State& state) {
    const auto key = benchKey();
    const std::string text = requestText();
    for (auto _ : state) benchmark::DoNotOptimize(WalletConnectEnvelope::seal(key, text));
}
BENCHMARK(SealOnly);
void OpenOnly(benchmark::State& state) {
    const auto key = benchKey();
    const std::string sealed = WalletConnectEnvelope::seal(key, requestText());
    for (auto _ : state) benchmark::DoNotOptimize(WalletConnectEnvelope::open(key, sealed));
}
BENCHMARK(OpenOnly);
void ParseOnly(benchmark::State& state) {
    const std::string text = requestText();
    for (auto _ : state) benchmark::DoNotOptimize(JSONValue::parse(text));
}
BENCHMARK(ParseOnly);
}

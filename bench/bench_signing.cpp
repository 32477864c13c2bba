// Hot paths of signing: Keccak-256 of 1 KiB, MessagePack of a 100-order action, and a whole
// agent-signed order request (action, hash, digest, signature, JSON body), directly and through the
// trading-session actor.

#include "VeltraneCore/orders/OrderIntent.h"
#include "VeltraneCore/signing/EphemeralSigningKey.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/ExchangeAction.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/signing/SigningPayload.h"
#include "VeltraneCore/signing/TradingSession.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace veltrane;

// Both signed-request benchmarks sign this same order. The price is also the reference price, so
// the two strings cannot drift apart when one is edited.
OrderIntent sampleIntent() {
    OrderIntent intent;
    intent.market.coin = "BTC";
    intent.market.assetID = 0;
    intent.side = OrderSide::buy;
    intent.kind = OrderKind::limit;
    intent.size = "0.01234";
    intent.price = "101234.5";
    intent.referencePrice = intent.price;
    intent.timeInForce = TimeInForce::gtc;
    return intent;
}

// A fixed key makes runs comparable. Ethereum signing needs a secp256k1 scalar that is 32 bytes
// long, nonzero and below the group order, and a first byte of 0x01 keeps the value far below it.
Bytes agentSecret() {
    Bytes k(32, 0x11);
    k[0] = 0x01;
    return k;
}

void BM_Keccak256_1KiB(benchmark::State& state) {
    // Keccak-256 absorbs 136 bytes at a time: 1024 bytes are 7 full blocks (952 bytes) and 72
    // bytes over, which the padding completes, so one hash costs 8 permutations.
    const Bytes data(1024, 0xa5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(Keccak256::hash(data));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1024);
}
BENCHMARK(BM_Keccak256_1KiB);

void BM_MessagePack_100Orders(benchmark::State& state) {
    WireValue::Array wires;
    for (int i = 0; i < 100; ++i) {
        wires.push_back(ExchangeAction::orderWire(static_cast<std::uint64_t>(i), i % 2 == 0, "101234.5", "0.01234",
                                                  false, OrderKind::limit, std::nullopt, "0x" + std::string(32, 'c'),
                                                  TriggerExecution::market, TimeInForce::gtc));
    }
    // The action is built once, before the loop, so the timing covers just the encoding with the
    // allocation and release of its buffer.
    const WireValue action = ExchangeAction::orderAction(std::move(wires));
    std::size_t size = 0;
    for (auto _ : state) {
        const Bytes packed = action.messagePack();
        size = packed.size();
        benchmark::DoNotOptimize(packed.data());
    }
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_MessagePack_100Orders);

// Everything a signed order request costs once the agent key exists.
void BM_SignedOrderRequest(benchmark::State& state) {
    const Bytes secret = agentSecret();
    // The key is constructed outside the loop because its setup is not part of a request's cost.
    const EphemeralSigningKey key{std::span<const std::uint8_t>(secret)};
    const OrderIntent intent = sampleIntent();
    std::uint64_t nonce = 1'712'345'678'901;
    for (auto _ : state) {
        const WireValue action = ExchangeAction::place(intent);
        // Two minutes in milliseconds after the nonce: 1'712'345'678'901 gives 1'712'345'798'901.
        // The hash and the request body must receive the same nonce and expiry, or the signature
        // would cover other values than the body states.
        const std::uint64_t expiresAfter = nonce + 120'000;
        const auto hash = SigningPayload::actionHash(action, nonce, std::nullopt, expiresAfter);
        const WalletSignature signature = key.sign(EthereumSigning::agentDigest(hash, NetworkEnvironment::mainnet));
        benchmark::DoNotOptimize(SigningPayload::request(action, signature, nonce, expiresAfter));
        // A new nonce changes the hash, so every iteration signs a different digest.
        ++nonce;
    }
}
BENCHMARK(BM_SignedOrderRequest)->Unit(benchmark::kMicrosecond);

// The same through the trading session, including the hop onto its strand.
void BM_TradingSessionSignedRequest(benchmark::State& state) {
    boost::asio::io_context io;
    auto session = TradingSession::create(io.get_executor());
    // Runs one task to completion on this thread. An io_context stops once it is out of work, so
    // without restart() the second call's run() would return at once and get() would wait forever.
    // The task is spawned before run() for the same reason: there must be work. get() rethrows
    // what the task threw.
    const auto run = [&](auto task) {
        auto future = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
        io.restart();
        io.run();
        return future.get();
    };
    const Bytes secret = agentSecret();
    const EphemeralSigningKey agent{std::span<const std::uint8_t>(secret)};
    const Bytes recoveryKey(32, 0x42), binding = {1};
    SessionApproval approval;
    approval.owner = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";
    approval.agentAddress = agent.address();
    approval.createdAt = approval.nonce = 1'712'000'000'000;
    // 15'552'000'000 ms is 180 days, so the approval lasts until 1'727'552'000'000.
    approval.validUntil = approval.createdAt + 15'552'000'000;
    approval.chainID = 42161;
    // The sealed key is bound to the approval and the binding through the authentication data, so
    // the approval's fields have to be final here, and restore() below is given the same recovery
    // key and binding.
    const TradingSessionRecovery record{
        approval, agent.seal(recoveryKey, 0, TradingSessionRecovery::authenticationData(approval, binding))};
    run(session->restore(record, recoveryKey, binding, NetworkEnvironment::mainnet, approval.createdAt));
    // The reply lists one agent whose address and expiry are copied from the approval, so the
    // registration agrees with the restored session. This follows restore() and precedes the first
    // signing.
    run(session->verifyRegistration(
        approval.id,
        JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{{"address", JSONValue(approval.agentAddress)},
                                                               {"name", JSONValue("VeltraneX")},
                                                               {"validUntil", JSONValue(approval.validUntil)}})}),
        approval.createdAt));
    // Built once here, while BM_SignedOrderRequest builds its action inside the loop; allow for
    // that when comparing the two figures.
    const WireValue action = ExchangeAction::place(sampleIntent());
    for (auto _ : state) {
        // The time passed lies about four days after createdAt and well before validUntil, inside
        // the approval's span.
        benchmark::DoNotOptimize(run(session->signedRequest(action, approval.owner, NetworkEnvironment::mainnet,
                                                            1'712'345'678'901)));
    }
}
BENCHMARK(BM_TradingSessionSignedRequest)->Unit(benchmark::kMicrosecond);

} // namespace

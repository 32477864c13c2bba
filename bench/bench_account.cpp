// Account stream: a ledger message merged into a full ledger (every stored record's identity is a
// Keccak-256 of its sorted-keys JSON, so one merge hashes 2,000 records), the identity of one record,
// and an order-update batch against a full order-status history.

#include <benchmark/benchmark.h>

#include <string>

#include "VeltraneCore/account/AccountStream.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/SocketMessage.h"

namespace {

using namespace veltrane;

const std::string kAddress = "0xabcdef0123456789abcdef0123456789abcdef01";

JSONValue ledgerRecord(std::int64_t i) {
    return JSONValue(JSONValue::Object{
        {"time", 1'700'000'000'000 + i},
        {"hash", "0x" + std::to_string(1'000'000 + i) + "deadbeefdeadbeefdeadbeefdeadbeefdeadbeefdeadbeefdeadbeef"},
        {"delta", JSONValue(JSONValue::Object{{"type", "deposit"}, {"usdc", std::to_string(i) + ".25"}})}});
}

SocketMessage ledgerMessage(JSONValue::Array records) {
    return SocketMessage{"userNonFundingLedgerUpdates",
                         JSONValue(JSONValue::Object{{"user", kAddress}, {"nonFundingLedgerUpdates", JSONValue(std::move(records))}})};
}

AccountStream fullLedger() {
    AccountStream stream(kAddress, 0);
    JSONValue::Array records;
    for (std::int64_t i = 0; i < 2'000; ++i) records.push_back(ledgerRecord(i));
    stream.ingest(ledgerMessage(std::move(records)), 0);
    stream.takeEvents();
    return stream;
}

// A live message of one new record into a ledger of 2,000: the oldest falls off, so the list stays full.
void BM_LedgerMessageAgainstFullLedger(benchmark::State& state) {
    AccountStream stream = fullLedger();
    std::int64_t next = 2'000;
    for (auto _ : state) {
        const bool accepted = stream.ingest(ledgerMessage({ledgerRecord(next++)}), 0);
        benchmark::DoNotOptimize(accepted);
        benchmark::DoNotOptimize(stream.takeEvents());
    }
    state.counters["stored"] = static_cast<double>(stream.ledger().size());
    state.SetItemsProcessed(state.iterations() * 2'001); // identities computed per merge
}
BENCHMARK(BM_LedgerMessageAgainstFullLedger)->Unit(benchmark::kMicrosecond);

void BM_RecordIdentity(benchmark::State& state) {
    const JSONValue record = ledgerRecord(42);
    for (auto _ : state) benchmark::DoNotOptimize(AccountStream::recordID(record));
}
BENCHMARK(BM_RecordIdentity);

// One order update ("open" of a new order) against a history of 2,000 order-status records.
void BM_OrderUpdateAgainstFullHistory(benchmark::State& state) {
    AccountStream stream(kAddress, 0);
    auto update = [](std::int64_t oid) {
        return JSONValue(JSONValue::Object{
            {"order", JSONValue(JSONValue::Object{{"coin", "BTC"},
                                                  {"limitPx", "50000"},
                                                  {"sz", "1"},
                                                  {"side", "B"},
                                                  {"oid", oid},
                                                  {"timestamp", oid}})},
            {"status", "filled"},
            {"statusTimestamp", oid}});
    };
    JSONValue::Array history;
    for (std::int64_t oid = 1; oid <= 2'000; ++oid) history.push_back(update(oid));
    stream.ingest(SocketMessage{"orderUpdates", JSONValue(std::move(history))}, 0);
    std::int64_t next = 2'001;
    for (auto _ : state) {
        stream.ingest(SocketMessage{"orderUpdates", JSONValue(JSONValue::Array{update(next++)})}, 0);
        benchmark::DoNotOptimize(stream.takeEvents());
    }
}
BENCHMARK(BM_OrderUpdateAgainstFullHistory)->Unit(benchmark::kMicrosecond);

} // namespace

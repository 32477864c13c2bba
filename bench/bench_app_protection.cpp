// The protection service's hot paths: the review gate with its summary line, read by the workspace's
// commands and the panels on every change, and the kept results' record written and read back (the
// disk aside).

#include <benchmark/benchmark.h>

#include "VeltraneApp/protection/ProtectionResultRow.h"

namespace veltrane {
namespace {

// Times in-memory work on three fixed protection results, one for each role used here. The rows
// are built before each timed loop; one benchmark queries them as they are, the other puts them in
// a record, encodes it to text and reads that text back.
std::vector<ProtectionResultRow> threeRows() {
    const auto row = [](ProtectionRole role, char digit, ProtectionLegStatus status,
                        std::optional<std::uint64_t> original) {
        ProtectionResultRow r;
        r.role = role;
        // Gives 32 hex digits after the prefix, that is 16 bytes, with only the last digit
        // differing between rows.
        r.clientID = "0x" + std::string(31, '0') + digit;
        r.status = std::move(status);
        r.originalOID = original;
        return r;
    };
    std::vector<ProtectionResultRow> rows{
        row(ProtectionRole::entry, '1', ProtectionLegStatus::filled(101, "1", "3000"), std::nullopt),
        row(ProtectionRole::takeProfit, '2', ProtectionLegStatus::observed(102, OrderLifecycle::open()), 70),
        row(ProtectionRole::stopLoss, '3', ProtectionLegStatus::unknown("Submission pending; check this order before retrying."), 71)};
    rows[1].observedAt = 1'700'000'000'000;
    // Only the take-profit row carries a status for its original order; the stop-loss row has just
    // the id, 71, so both forms are covered.
    rows[1].originalStatus = ProtectionLegStatus::observed(70, OrderLifecycle::canceled("Canceled by the user."));
    rows[1].originalObservedAt = 1'700'000'000'001;
    return rows;
}

void BM_NeedsReviewWithSummary(benchmark::State& state) {
    const auto rows = threeRows();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ProtectionResults::needsReview(rows));
        benchmark::DoNotOptimize(ProtectionResults::summary(rows));
    }
}
BENCHMARK(BM_NeedsReviewWithSummary);

void BM_RecordEncodeAndRead(benchmark::State& state) {
    const ProtectionRecord record{"0x2b5ad5c4795c026514f8317c7a215e218dccd6cf", NetworkEnvironment::mainnet, "ETH",
                                  787'000'000.25, threeRows()};
    for (auto _ : state) {
        const std::string text = record.encoded();
        // Reads with the network the record was made for, from text encoded anew in this round.
        benchmark::DoNotOptimize(ProtectionRecord::read(text, NetworkEnvironment::mainnet));
    }
}
BENCHMARK(BM_RecordEncodeAndRead);

} // namespace
} // namespace veltrane

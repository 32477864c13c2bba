// The ledger side of a CCTP deposit's credit check: one owner's non-funding ledger updates of 2,000
// entries (sends, spot transfers, other owners' and other kinds) searched for the one entry that proves
// the deposit.

#include "VeltraneCore/funding/CCTPDepositCreditVerifier.h"
#include "VeltraneCore/support/JSONValue.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace veltrane;

// The owner, the venue's USDC address and the system address appear both in the generated entries
// and in the call being timed. They must stay the same in both, or the planted entry would no
// longer match.
const std::string kOwner = "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf";
const std::string kVenueUSDC = "0x3333333333333333333333333333333333333333";
const std::string kSystem = "0x2000000000000000000000000000000000000000";

JSONValue ledger(std::size_t count) {
    JSONValue::Array entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Exactly one entry matches, halfway down the list: index 1000 of 2,000.
        const bool match = i == count / 2;
        // Other amounts have a single decimal, such as "15.5" for i = 15, so none can equal 24.99
        // by chance. That entry is also a send from the venue's address to the owner, so only its
        // amount sets it apart from the match.
        const std::string amount = match ? "24.99" : std::to_string(i % 97) + "." + std::to_string(i % 10);
        // 63 repeated digits and a final "f" make a full 64-digit hash. The digit cycles every 16
        // entries, so hashes are not unique in this list.
        const std::string hash = "0x" + std::string(63, "0123456789abcdef"[i % 16]) + "f";
        JSONValue::Object delta{{"type", i % 3 == 0 ? "send" : (i % 3 == 1 ? "spotTransfer" : "deposit")},
                                {"user", i % 2 ? kVenueUSDC : kSystem},
                                {"sourceDex", "spot"},
                                {"destinationDex", ""},
                                {"destination", i % 5 == 0 ? kOwner : "0x1234567890abcdef1234567890abcdef12345678"},
                                {"token", "USDC"},
                                {"amount", amount}};
        // The whole delta is replaced because the pattern would not produce a match here: index
        // 1000 would be a spot transfer from the system address.
        if (match) {
            delta = {{"type", "send"},      {"user", kVenueUSDC}, {"sourceDex", "spot"}, {"destinationDex", ""},
                     {"destination", kOwner}, {"token", "USDC"},  {"amount", "24.99"}};
        }
        // Times rise by one millisecond per entry from the same instant that is passed to the
        // credit check, so no entry is older than it.
        entries.emplace_back(JSONValue::Object{{"time", static_cast<std::int64_t>(1'700'000'000'000 + i)},
                                               {"hash", hash},
                                               {"delta", JSONValue(std::move(delta))}});
    }
    return JSONValue(std::move(entries));
}

void CreditedAmountOverLedger(benchmark::State& state) {
    const JSONValue updates = ledger(static_cast<std::size_t>(state.range(0)));
    const Decimal amount = *Decimal::parse("24.99");
    for (auto _ : state) {
        auto credited = CCTPDepositCreditVerifier::credit(updates, kOwner, amount, FundingSource::perp, kVenueUSDC, kSystem,
                                                          1'700'000'000'000);
        benchmark::DoNotOptimize(credited);
    }
    // Counts ledger entries as items, so the reported rate is per entry, not per search.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(CreditedAmountOverLedger)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace

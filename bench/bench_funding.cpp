// Hot path of a CCTP deposit review: creating the intent (quote check, amount, nonce, hook) and
// building everything the wallet is shown from it: the approval, the burn, the typed data and its
// digest.

#include "funding/CCTPDepositIntent.h"
#include "funding/CCTPFeeQuote.h"
#include "funding/FundingConfiguration.h"
#include "support/Clock.h"

#include <benchmark/benchmark.h>

namespace {

using namespace veltrane;

void BM_CCTPIntentWithApprovalBurnTypedDataAndDigest(benchmark::State& state) {
    auto configuration = *FundingConfiguration::shipped();
    configuration.mainnet.cctp.forwarder = "0x1111111111111111111111111111111111111117";
    configuration.mainnet.cctp.depositContract = "0x2222222222222222222222222222222222222229";
    const auto shared = std::make_shared<const FundingConfiguration>(std::move(configuration));
    ManualClock clock(1'700'000'000'000, 100);
    const CCTPFeeQuote quote{NetworkEnvironment::mainnet, 20'000, USDCSourceNetwork::arbitrum, *Decimal::parse("1.3"), 100};
    for (auto _ : state) {
        const auto intent = CCTPDepositIntent::make("0x52908400098527886E0F7030069857D2E4169EE7", "1234.56",
                                                    NetworkEnvironment::mainnet, FundingSource::perp,
                                                    USDCSourceNetwork::arbitrum, CCTPAuthorization::allowance, quote,
                                                    std::nullopt, clock, shared);
        benchmark::DoNotOptimize(intent.approvalTransaction());
        benchmark::DoNotOptimize(intent.burnTransaction());
        benchmark::DoNotOptimize(intent.typedData());
        benchmark::DoNotOptimize(intent.digest());
    }
}
BENCHMARK(BM_CCTPIntentWithApprovalBurnTypedDataAndDigest);

} // namespace

// Hot paths of funding reviews: creating a CCTP deposit intent (quote check, amount, nonce, hook) and
// building everything the wallet is shown from it (the approval, the burn, the typed data and its
// digest); and verifying a Unit deposit address reply against four guardians, each found on its third
// candidate message.

#include "VeltraneCore/funding/CCTPDepositIntent.h"
#include "VeltraneCore/funding/CCTPFeeQuote.h"
#include "VeltraneCore/funding/FundingConfiguration.h"
#include "VeltraneCore/funding/UnitDepositAddress.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/support/Clock.h"
#include "tests/funding/TestGuardians.h"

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

// The testnet table: four guardians, three distinct keys ("node-1" and "unit-node" share one). Each
// signed the user form over the owner's EIP-55 form, so each tries the two lower-case forms first.
void BM_UnitDepositAddressFourGuardiansThreeCandidates(benchmark::State& state) {
    const test::TestGuardian a, b, c;
    const std::vector<FundingConfiguration::UnitGuardian> guardians{
        {"node-1", a.publicKey()}, {"unit-node", a.publicKey()}, {"vt-node-testnet", b.publicKey()}, {"field-node", c.publicKey()}};
    const std::string owner = "0x52908400098527886e0f7030069857d2e4169ee7";
    const std::string address = "tb1qw508d6qejxtdg4y5r3zarvary0c5xw7kxpjzsx";
    const std::string checksummed = EthereumSigning::checksummedAddress(owner);
    JSONValue::Object signatures;
    const test::TestGuardian* keys[] = {&a, &a, &b, &c};
    for (std::size_t i = 0; i < guardians.size(); ++i) {
        signatures.emplace_back(guardians[i].name,
                                keys[i]->signBase64(guardians[i].name + ":user-bitcoin-veltrane-" + checksummed + "-" + address));
    }
    const JSONValue reply(JSONValue::Object{{"status", "OK"}, {"address", address}, {"signatures", JSONValue(std::move(signatures))}});
    for (auto _ : state) {
        benchmark::DoNotOptimize(UnitDepositAddress::verified(reply, DepositAsset::btc, owner, NetworkEnvironment::testnet, guardians));
    }
}
BENCHMARK(BM_UnitDepositAddressFourGuardiansThreeCandidates)->Unit(benchmark::kMicrosecond);

} // namespace

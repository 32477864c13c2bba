// The venue ledger as a CCTP deposit's credit check reads it: whatever the reply holds, the check
// never fails, and it answers the expected amount or nothing.

#include "VeltraneCore/funding/CCTPDepositCreditVerifier.h"
#include "fuzz/FuzzSupport.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    JSONValue ledger;
    if (!fuzz::refusedOnlyByDocumentedErrors([&] {
            ledger = JSONValue::parse(std::string_view(reinterpret_cast<const char*>(data), size));
        })) {
        return 0;
    }
    const Decimal amount = *Decimal::parse("24.99");
    for (const auto source : {FundingSource::perp, FundingSource::spot}) {
        const auto credited = CCTPDepositCreditVerifier::credit(
            ledger, "0x2b5ad5c4795c026514f8317c7a215e218dccd6cf", amount, source,
            "0x3333333333333333333333333333333333333333", "0x2000000000000000000000000000000000000000", 1'700'000'000'000);
        fuzz::check(!credited || *credited == amount, "a credit other than the expected amount");
    }
    return 0;
}

// The readers of what a CCTP deposit hears from outside: an EVM node's JSON-RPC replies (the reply
// check, chain quantities, account code, allowance words and the receipt decision over a receipt and a
// transaction), Circle's fee reply and its message-status reply. The input is one reply's bytes. Each
// reader may refuse only with its documented errors, and what it accepts keeps its stated bounds.

#include "VeltraneCore/funding/CCTPDepositClient.h"
#include "VeltraneCore/funding/CCTPFeeQuote.h"
#include "VeltraneCore/funding/EVMJSONRPC.h"
#include "VeltraneCore/funding/EthereumQuantity.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/OutsideText.h"
#include "fuzz/FuzzSupport.h"

#include <optional>
#include <string>

namespace {

using namespace veltrane;

const std::string kHash = "0x" + std::string(64, 'a');
const std::string kOwner = "0x52908400098527886e0f7030069857d2e4169ee7";
const std::string kTo = "0x28b5a0e9c621a5badaa536219b3a228c8168cf5d";

void readQuantities(const JSONValue& value) {
    const auto text = value.string();
    std::optional<Decimal> quantity;
    fuzz::refusedOnlyByDocumentedErrors([&] { quantity = EthereumQuantity::parse(text); });
    if (quantity) fuzz::check(!quantity->isNaN() && quantity->sign() >= 0, "a chain quantity is negative or not a number");
    std::optional<Decimal> allowance;
    fuzz::refusedOnlyByDocumentedErrors([&] { allowance = CCTPDepositClient::allowanceAmount(text); });
    if (allowance) {
        fuzz::check(*allowance <= *Decimal::parse("18446744073709.551615") && allowance->sign() >= 0,
                    "an allowance beyond 64-bit base units");
    }
    fuzz::refusedOnlyByDocumentedErrors([&] { (void)CCTPDepositClient::accountCode(text); });
}

void readRPC(const JSONValue& reply) {
    std::optional<JSONValue> result;
    try {
        result = EVMJSONRPC::result(reply, EVMJSONRPC::kCCTPFallback);
    } catch (const APIError& e) {
        fuzz::check(e.errorCase() == APIError::Case::malformed, "a JSON-RPC reply failed with an HTTP error");
        // A node's message is outside text: bounded, however long it was.
        fuzz::check(e.text().size() <= OutsideText::kMessageCharacters * 32 + 3, "a node's message was not bounded");
    } catch (...) {
        fuzz::fail("a JSON-RPC reply failed with an undocumented error");
    }
    const JSONValue& read = result ? *result : reply;
    readQuantities(read);
    fuzz::refusedOnlyByDocumentedErrors([&] {
        (void)CCTPDepositClient::receiptResult(read["receipt"], read["transaction"], kHash, kOwner, "0x779b432d", kTo);
    });
}

void readFees(const JSONValue& reply) {
    for (const auto network : {USDCSourceNetwork::arbitrum, USDCSourceNetwork::avalanche}) {
        std::optional<CCTPFeeQuote> quote;
        fuzz::refusedOnlyByDocumentedErrors(
            [&] { quote = CCTPFeeQuote::parse(reply, NetworkEnvironment::mainnet, 10, network); });
        if (!quote) continue;
        fuzz::check(quote->units >= 1, "a quote without a forwarding fee");
        fuzz::check(quote->minimumFeeBPS >= Decimal(0) && quote->minimumFeeBPS < Decimal(10'000), "a rate out of range");
        fuzz::refusedOnlyByDocumentedErrors([&] { quote->validate(NetworkEnvironment::mainnet, network, 11); });
        for (const std::uint64_t units : {std::uint64_t{5'000'000}, std::uint64_t{1}, UINT64_MAX}) {
            std::optional<std::uint64_t> total;
            fuzz::refusedOnlyByDocumentedErrors([&] { total = quote->totalUnits(units); });
            if (total) fuzz::check(*total >= quote->units, "a total below the forwarding fee");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    std::optional<JSONValue> reply;
    fuzz::refusedOnlyByDocumentedErrors([&] { reply = JSONValue::parse(fuzz::text(data, size)); });
    if (!reply) return 0;
    readRPC(*reply);
    readFees(*reply);
    fuzz::refusedOnlyByDocumentedErrors([&] { (void)CCTPDepositClient::messageStatus(*reply, "Arbitrum One"); });
    return 0;
}

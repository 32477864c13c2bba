// The balance and unified account readouts over venue replies: the input is one JSON document
// {"spot": <spot clearinghouse state>, "dexStates": [[name, state], ...], "abstraction": <text>}.
// The balance rows never throw; the unified figures are refused only with a documented error, and an
// accepted readout always carries its three sums.

#include "VeltraneCore/design/USDCBalanceReadout.h"
#include "VeltraneCore/design/UnifiedAccountReadout.h"
#include "fuzz/FuzzSupport.h"

#include <string>
#include <unordered_map>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    std::optional<JSONValue> input;
    fuzz::refusedOnlyByDocumentedErrors([&] { input = JSONValue::parse(fuzz::text(data, size)); });
    if (!input) return 0;
    const JSONValue& spot = (*input)["spot"];
    std::optional<std::string> abstraction;
    if (auto text = (*input)["abstraction"].string()) abstraction = std::string(*text);

    std::optional<AccountState> state;
    fuzz::refusedOnlyByDocumentedErrors([&] { state = AccountState::fromJSON((*input)["state"]); });
    try {
        const auto rows = USDCBalanceReadout::rows(state, spot, abstraction);
        fuzz::check(rows.size() <= 2, "more than two balance rows");
        for (const auto& row : rows) {
            if (row.available) fuzz::check(row.available->sign() >= 0, "a negative available balance");
        }
    } catch (...) {
        fuzz::fail("the balance rows threw");
    }

    // One USDC-quoted spot market per token the input names, priced at 1.5.
    std::vector<Market> markets;
    std::unordered_map<std::string, double> marks;
    for (const JSONValue& balance : spot["balances"].array()) {
        if (auto token = balance["token"].int64(); token && *token > 0 && *token < 1000) {
            Market market;
            market.coin = "@" + std::to_string(*token);
            market.kind = Market::Kind::spot;
            market.baseTokenIndex = *token;
            market.quoteTokenIndex = 0;
            markets.push_back(market);
            marks[market.coin] = 1.5;
        }
    }
    fuzz::refusedOnlyByDocumentedErrors([&] {
        const auto readout = UnifiedAccountReadout::calculate(spot, (*input)["dexStates"], markets, marks);
        fuzz::check(readout.isAvailable && readout.portfolioValue && readout.unrealizedPNL && readout.maintenanceMargin,
                    "a computed readout without its sums");
    });
    return 0;
}

// The readers of venue replies behind two pre-trade checks: the list of perpetuals at their
// open-interest cap, and the account state an isolated-margin change is prepared from (with a change
// made from it). The input is one reply's bytes. The cap list may be refused only as an unreadable reply;
// the margin reading only with the documented order and decoding errors; what is accepted keeps its
// invariants.

#include "VeltraneCore/orders/IsolatedMarginState.h"
#include "VeltraneCore/orders/PerpOpenInterestSnapshot.h"
#include "VeltraneCore/signing/IsolatedMarginIntent.h"
#include "VeltraneCore/signing/WalletConnection.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/venue/AccountState.h"
#include "fuzz/FuzzSupport.h"

#include <boost/uuid/nil_generator.hpp>

#include <chrono>
#include <optional>
#include <set>
#include <string>

namespace {

using namespace veltrane;

// The margin reading and the wallet connection are both made for this one address, so a change
// built from a reading concerns the account that is connected.
constexpr const char* owner = "0x7e5f4552091a69125d5dfcb7b8c2659029395bdf";

// Allows less than the shared guard does: only an APIError of the malformed case ends the check
// quietly. Any other case of that error, or any other exception, fails the run.
void checkCapList(const JSONValue& reply) {
    std::optional<std::set<std::string>> coins;
    try {
        coins = PerpOpenInterestSnapshot::cappedMarkets(reply);
    } catch (const APIError& e) {
        fuzz::check(e.errorCase() == APIError::Case::malformed, "the cap list reader threw an HTTP error");
        return;
    } catch (...) {
        fuzz::fail("the cap list reader threw an error other than an unreadable reply");
    }
    // The coins are a set, so equal sizes prove that an accepted reply had no duplicates: two
    // entries naming the same coin would give 2 against 1 and fail.
    fuzz::check(reply.array().size() == coins->size() && coins->size() <= 10'000,
                "the cap list lost or repeated a coin");
    // The empty test must stay first, because front() and back() may not be called on an empty
    // string.
    for (const std::string& coin : *coins) {
        fuzz::check(!coin.empty() && coin.find(':') == std::string::npos && coin.front() != ' ' && coin.back() != ' ',
                    "the cap list accepted a coin a validator market cannot have");
    }
}

void checkMarginChange(const IsolatedMarginState& state) {
    const auto connection = WalletConnection::make(owner, 42161, boost::uuids::nil_uuid());
    // Stays empty when the constructor refuses, which tells a refused change from one whose
    // invariants can be checked.
    std::optional<IsolatedMarginIntent> change;
    const double now = 1000;  // receipt-clock seconds
    fuzz::refusedOnlyByDocumentedErrors(
        [&] { change.emplace(state, "0.000001", true, NetworkEnvironment::mainnet, connection, now); });
    if (!change) return;
    // The amount asked for is one millionth, the smallest unit, so exactly 1 unit must come out.
    // If 0 were available, a change that was still made would fail here.
    fuzz::check(change->units == 1 && !(state.availableToAdd < Decimal::parse("0.000001").value()),
                "a change beyond what is available was made");
    fuzz::check(!change->action().messagePack().empty(), "a change without an action");
}

void checkMarginReading(const JSONValue& reply) {
    std::optional<AccountState> account;
    fuzz::refusedOnlyByDocumentedErrors([&] { account = AccountState::fromJSON(reply); });
    if (!account) return;
    for (const AccountState::AssetPosition& entry : account->assetPositions) {
        // The market takes its coin from the position itself, so the two agree whatever name the
        // input invents.
        const Market market(entry.position.coin, entry.position.coin, 0, 4, 50, Market::Kind::perp, false,
                            std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
        std::optional<IsolatedMarginState> state;
        // A refused position is skipped and the next one is still read, but here only an order
        // validation error counts as a refusal.
        try {
            state.emplace(owner, market, *account, "default", MarginTable(20, {{Decimal(0), 20}, {Decimal(100000), 10}}));
        } catch (const OrderValidationError&) {
            continue;
        } catch (...) {
            fuzz::fail("the margin reading threw an error other than an order validation error");
        }
        // The amount that can be removed is bounded by the size of the equity whatever its sign:
        // with equity 5, a removable 6 fails.
        fuzz::check(!state->signedSize.isZero() && state->mark > 0 && !(state->availableToAdd < 0) &&
                        !(state->availableToRemove < 0) && !(state->availableToRemove > state->equity.abs()),
                    "a margin reading out of its range");
        checkMarginChange(*state);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<JSONValue> value;
    fuzz::refusedOnlyByDocumentedErrors([&] { value = JSONValue::parse(fuzz::text(data, size)); });
    if (!value) return 0;
    // A refusal inside the cap list check only returns from it, so the margin reader gets the same
    // value either way.
    checkCapList(*value);
    checkMarginReading(*value);
    return 0;
}

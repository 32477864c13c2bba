#pragma once

// The account's state for one market, read for a take-profit / stop-loss batch right before it is shown
// and again right before it is signed: positions, open orders, trading data, fee rates and account mode,
// read side by side and stamped on the receipt clock. It tests itself (still this account, market and
// network, a mode the app can reason about, fresh) and a whole batch against what it read.

#include "VeltraneCore/orders/BuilderFee.h"
#include "VeltraneCore/orders/OrderFeeEstimate.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/Position.h"
#include "VeltraneCore/venue/UserFeeRates.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct ProtectionBatch;
class VeltraneAPI;

struct ProtectionAccountSnapshot {
    // Seconds a snapshot serves a review, counted from the start of its reads.
    static constexpr double lifetime = 15;
    // Receipt-clock seconds (monotonic); tests pass a clock of their own.
    using Now = std::function<double()>;

    // The two clock readings a batch is checked with. Each value is compared only with readings of the
    // clock it was taken on: the snapshot's startedAt/receivedAt with `receipt`, the batch's createdAt
    // with `batch` (the clock the order planner stamps intents and batches with).
    struct Readings {
        double receipt = 0;
        double batch = 0;
    };

    std::string owner; // lower-case account address
    NetworkEnvironment environment = NetworkEnvironment::mainnet;
    Market market;
    std::vector<Position> positions; // every position, in the venue's order
    std::vector<OpenOrder> orders;   // as the venue lists them, children nested in their parents
    ActiveAssetData asset;
    UserFeeRates fees;
    double startedAt = 0;  // receipt-clock seconds just before the reads began
    double receivedAt = 0; // receipt-clock seconds after the last read returned
    std::string abstraction; // the account mode as the venue names it

    // Stores every field; the owner lower-cased.
    ProtectionAccountSnapshot(std::string_view owner, NetworkEnvironment environment, Market market,
                              std::vector<Position> positions, std::vector<OpenOrder> orders, ActiveAssetData asset,
                              UserFeeRates fees, double startedAt, double receivedAt, std::string abstraction);

    // The first position in the market's coin (exact text), if any.
    std::optional<Position> position() const;
    // The trading data's mark price as a number; 0 when the whole text does not read as one.
    double mark() const;

    // Throws OrderValidationError "TP/SL account data changed or expired. Refresh the review." unless
    // the snapshot is of this owner (letter case aside), market and network, the mode is "default" or
    // "disabled", at most one position is in the market's coin, and 0 <= startedAt <= receivedAt <= now <
    // startedAt + 15 with all three finite (`now` on the receipt clock); then the trading data's own
    // check for this owner and market, whose error passes on.
    void validateContext(std::string_view owner, const Market& market, NetworkEnvironment environment,
                         double now) const;

    // Checks the batch against the snapshot and returns each leg's fee estimate, in leg order: a batch
    // without legs is refused ("This TP/SL batch has no orders. Prepare a fresh review."); validateContext
    // at `now.receipt`; the batch's own freshness at `now.batch` ("TP/SL preview
    // expired. Prepare a fresh review."); the flattened open orders; the linked parent still listed once
    // and unchanged ("The linked parent changed, filled or was canceled. Refresh its children."); per
    // leg the modification guard, the position guard, for a take-profit or stop-loss a trigger strictly
    // on its firing side of the mark ("A TP/SL trigger crossed the current mark. Review the pair
    // again."), for the entry the account's leverage ("Set the entry leverage separately before
    // reviewing a one-signature bracket.") and the trading capacity; then the fee estimates, with the
    // builder fee except in the modify mode. The errors of the steps it calls pass on.
    std::vector<OrderFeeEstimate> validate(const ProtectionBatch& batch, Readings now,
                                           const std::optional<BuilderFee>& builder) const;

    // Reads the snapshot through the venue client: the account state, open orders, fee rates, trading
    // data and account mode, all five at once. A failure is reported as if the five were awaited in
    // that order: the first listed read that fails wins (a later one failing earlier waits for those
    // before it), and the failure that counts cancels the reads still open and is thrown after they
    // have ended; the caller's cancellation ends all five. An account mode that is not a JSON
    // string is APIError::malformed "Account mode is unavailable". The new snapshot must pass
    // validateContext at a third reading of `now`. Addresses are sent as given.
    static Task<ProtectionAccountSnapshot> read(std::shared_ptr<VeltraneAPI> api, std::string owner, Market market,
                                                Now now);
    // The same on the receipt clock.
    static Task<ProtectionAccountSnapshot> read(std::shared_ptr<VeltraneAPI> api, std::string owner, Market market);

    bool operator==(const ProtectionAccountSnapshot&) const = default;
};

} // namespace veltrane

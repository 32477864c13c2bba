// Between the draft and everything that reviews or submits an order: the validated intent of the draft.

#include "VeltraneApp/workspace/Workspace.h"

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/orders/OrderPlanner.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/l10n/Workspace.h"
#include "VeltraneApp/wallet/DashboardRecoveryService.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"

#include <algorithm>

namespace veltrane {

namespace {

// The result points into `positions`, so it holds only while that vector lives unchanged; null
// when no position has the coin.
const Position* firstPositionIn(const std::vector<Position>& positions, const std::string& coin) {
    const auto found = std::find_if(positions.begin(), positions.end(),
                                    [&](const Position& position) { return position.coin == coin; });
    return found == positions.end() ? nullptr : &*found;
}

} // namespace

// Checks run from the cheapest need to the most specific, and the first that fails throws: a
// selected market, a live connection, a fresh mark, the planned order, the modified order's
// account, the position. The method changes no draft state, so a caller may ask again at any time.
OrderIntent Workspace::makeOrderIntent() const {
    const auto& selected = market_->directory().selected();
    if (!selected) throw OrderValidationError::invalid(L10n::Workspace::selectAMarketFirst());
    if (market_->status().connection() != ConnectionState::live) {
        throw OrderValidationError::invalid(L10n::Workspace::liveMarketDataIsRequiredToPlaceAnOrder());
    }
    const auto& markets = *market_->directory().markets();
    const auto& marks = market_->directory().freshMarks();
    const auto mark = marks.find(selected->coin);
    if (std::find(markets.begin(), markets.end(), *selected) == markets.end() || mark == marks.end()) {
        throw OrderValidationError::invalid(L10n::Workspace::aFreshMarkPriceIsRequiredToPlaceAnOrder());
    }
    // Stops and take-profits judge their trigger against the fresh mark; market and limit orders are
    // priced from the market's context (its mid when it has one).
    double reference = mark->second;
    // With a mark of 100 and a context price of 101, a limit order is planned from 101 and a stop
    // from 100; without a context both use 100.
    if (!isConditional(draft_.kind())) {
        if (const auto context = market_->directory().context()) reference = context->price();
    }

    OrderIntent intent = OrderPlanner::preview(draft_.plannerDraft(*selected, reference), receiptClock_());

    // Without a watched account a new order passes unchecked here, while a modification is
    // refused, having no address to check its target against.
    if (const auto& address = account_->address()) {
        intent.validateModificationTarget(draft_.modifyOID(), *address);
        if (const auto& guard = draft_.modificationGuard()) guard->validate(*account_->orders(), intent, *address);
    } else if (draft_.modifyOID()) {
        throw OrderValidationError::invalid(L10n::Workspace::watchTheOriginalOrderSAccountBeforeModifyingIt());
    }
    // Held in a local because `current` points into it until the position check is done.
    const std::vector<Position> positions = account_->positions();
    const Position* current = firstPositionIn(positions, selected->coin);
    intent.validatePosition(current ? std::optional(*current) : std::nullopt);
    return intent;
}

} // namespace veltrane

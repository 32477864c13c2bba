// Market selection and the user's own market lists: the selected market, the chart's timeframe and
// expansion, dropped markets, the favourites and their order, the recent markets and the sidebar's
// scope. Each kept value is written when it changes.

#include "VeltraneApp/workspace/Workspace.h"

#include <algorithm>
#include <iterator>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneCore/marketdata/MarketCollection.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/assistant/WorkspaceAgent.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneCore/text/l10n/Workspace.h"
#include "VeltraneApp/workspace/services/ProtectionService.h"

namespace veltrane {

namespace {

// How many recently selected markets a selection keeps.
constexpr std::size_t kRecentMarkets = 8;

// A std::set iterates in ascending order, so equal sets are always saved as the same list.
std::vector<std::string> textOrder(const std::set<std::string>& coins) { return {coins.begin(), coins.end()}; }

} // namespace

// The order of steps matters: whatever describes the old market is captured before the switch, the
// draft is cleared after it, and the recent list and saved coin come last.
void Workspace::select(const Market& market) {
    const std::optional<Market> leaving = market_->selected();
    // Markets are compared by coin alone. Returning here keeps a half-written order, which the
    // resets further down would wipe.
    if (leaving && leaving->coin == market.coin) {
        if (overlay()) setOverlay(std::nullopt);
        return;
    }
    // A placement still being checked is dropped unsent by the switch (one whose order is already
    // being sent keeps its outcome): the new market's draft says so.
    const bool abandoning = *placingOrder_ && !execution_->busy() && !protection_->busy();
    // The abandoned flag is computed above this call because it must describe the placement as it
    // was before being cancelled.
    cancelOrderPlacement();
    setLeverageAdjustment(std::nullopt);

    std::optional<PositionPresentationSnapshot> snapshot;
    if (leaving) {
        for (const Position& position : account_->positions()) {
            if (position.coin != leaving->coin) continue;
            const auto& marks = market_->freshMarks();
            const auto mark = marks.find(position.coin);
            // Holds the position, address and mark as they are now. A missing mark stays empty
            // rather than becoming zero, and the last field tells whether the account data was
            // loaded and fresh.
            snapshot = PositionPresentationSnapshot{
                position, account_->address(), mark != marks.end() ? std::optional<double>(mark->second) : std::nullopt,
                account_->state().has_value() && account_->positionDataFresh()};
            break;
        }
    }
    // Also runs with an empty snapshot, so leaving a market without a position removes the readout
    // of an earlier switch.
    setPreviousPositionPresentation(std::move(snapshot));

    agent_->cancel(true);
    market_->select(market, receiptClock_());

    // A new market starts a new order; the side, the size unit and the slippage stay.
    setEntryTPSLEnabled(false);
    setEntryProtectionUnit(EntryProtectionUnit::percent);
    setEntryTakeProfit({});
    setEntryStopLoss({});
    if (overlay()) setOverlay(std::nullopt);
    setPreview(std::nullopt);
    setModifyOID(std::nullopt);
    setModificationGuard(std::nullopt);
    setPrice({});
    setTrigger({});
    setSize({});
    setReduceOnly(false);
    if (*leverage_ != 1) setLeverage(1);
    setKind(OrderKind::market);
    setTriggerExecution(TriggerExecution::market);
    setTimeInForce(TimeInForce::gtc);
    setPositionGuard(std::nullopt);
    assignProtectionSizing(ProtectionSizing::fixed);
    // Set after the resets, so the notice stands on the new market's draft and is not followed by
    // a step that rewrites it.
    if (abandoning) setDraftError(L10n::Workspace::orderNotSentTheMarketChangedPlaceTheOrderAgain());

    // Puts the new coin first and skips its older entry: with A, B, C stored, selecting B gives B,
    // A, C.
    std::vector<std::string> recent{market.coin};
    std::copy_if(recent_->begin(), recent_->end(), std::back_inserter(recent),
                 [&](const std::string& coin) { return coin != market.coin; });
    // A coin new to a full list makes nine entries, and the resize drops the ninth, the one
    // selected longest ago.
    if (recent.size() > kRecentMarkets) recent.resize(kRecentMarkets);
    setRecent(std::move(recent));

    persisted().setText("selectedCoin", market.coin);
}

void Workspace::setTimeframe(Timeframe timeframe) {
    market_->changeTimeframe(timeframe, receiptClock_());
    persisted().setText("timeframe", std::string(rawValue(timeframe)));
}

void Workspace::setIsChartExpanded(bool value) { isChartExpanded_.set(value); }

// Returns true only if it collapsed the chart. An open presentation takes precedence and leaves
// the chart expanded.
bool Workspace::exitChartExpansion() {
    if (!*isChartExpanded_ || presentation()) return false;
    setIsChartExpanded(false);
    return true;
}

bool Workspace::openDroppedMarket(const std::vector<MarketReference>& references) {
    const auto markets = MarketReference::resolve(references, *market_->markets(), environment_);
    // Unresolved references, none at all and several markets are all refused, as the chart shows
    // one market.
    if (!markets || markets->size() != 1) return false;
    select(markets->front());
    return true;
}

void Workspace::toggleFavorite(const std::string& coin) {
    std::set<std::string> favorites = *favorites_;
    // erase returns how many elements it removed, so zero means the coin was not a favourite and
    // has to be added.
    if (!favorites.erase(coin)) favorites.insert(coin);
    setFavorites(std::move(favorites));
}

// Replaces the set and derives the matching order, saving both. A caller that wants its own order
// must call setFavoriteOrder afterwards, since this call overwrites it.
void Workspace::setFavorites(std::set<std::string> value) {
    const std::set<std::string> old = *favorites_;
    favorites_.set(std::move(value));
    const std::set<std::string>& current = *favorites_;

    // The favourites that stay keep their places; new ones follow, in text order.
    std::vector<std::string> order;
    // The order is read for the old set and then filtered. If it reads C, A, B and the new set is
    // A, C, D, E, then C, A stay and D, E follow.
    for (std::string& coin : MarketCollection::orderedFavoriteCoins(old, *favoriteOrder_, *market_->markets())) {
        if (current.contains(coin)) order.push_back(std::move(coin));
    }
    // set_difference needs both ranges sorted, which std::set guarantees.
    std::set_difference(current.begin(), current.end(), old.begin(), old.end(), std::back_inserter(order));
    setFavoriteOrder(std::move(order));
    persisted().setTexts("favorites", textOrder(current));
}

void Workspace::setFavoriteOrder(std::vector<std::string> value) {
    favoriteOrder_.set(std::move(value));
    persisted().setTexts("favoriteOrder", *favoriteOrder_);
}

void Workspace::setSidebarScope(SidebarScope value) {
    sidebarScope_.set(value);
    persisted().setText("sidebarScope", std::string(rawValue(value)));
}

void Workspace::setRecent(std::vector<std::string> value) {
    recent_.set(std::move(value));
    persisted().setTexts("recent", *recent_);
}

// Adds dropped markets to the favourites, moves existing ones, or does both. False means the drop
// was refused with nothing changed; true can also mean that nothing needed to move.
bool Workspace::dropIntoFavorites(const std::vector<MarketReference>& references,
                                  const std::optional<std::string>& target, bool after, bool moveToEnd) {
    const auto catalog = market_->markets();
    const auto markets = MarketReference::resolve(references, *catalog, environment_);
    if (!markets) return false;
    std::vector<std::string> dropped;  // resolving keeps each market once
    for (const Market& market : *markets) dropped.push_back(market.coin);
    const auto isDropped = [&](const std::string& coin) {
        return std::find(dropped.begin(), dropped.end(), coin) != dropped.end();
    };

    if (target) {
        const auto sameCoin = std::count_if(catalog.begin(), catalog.end(),
                                            [&](const Market& market) { return market.coin == *target; });
        // The target must be a favourite and its coin must occur exactly once in the catalogue,
        // otherwise the row would not name one market.
        if (!favorites_->contains(*target) || sameCoin != 1) return false;
        if (isDropped(*target)) return true;  // a market dropped on its own row stays where it is
    }

    std::vector<std::string> moving;
    // A drop at a given place moves all the dropped markets. Without a place only the newcomers
    // are added, at the end, and existing favourites keep their positions.
    if (target || moveToEnd) {
        moving = dropped;
    } else {
        std::copy_if(dropped.begin(), dropped.end(), std::back_inserter(moving),
                     [&](const std::string& coin) { return !favorites_->contains(coin); });
    }

    if (!moving.empty()) {
        std::vector<std::string> order = MarketCollection::orderedFavoriteCoins(*favorites_, *favoriteOrder_, *catalog);
        // Removed before the place is looked up, because erasing would invalidate an iterator
        // found earlier. With A, B, C, D and D dropped before B, the list shrinks to A, B, C and
        // then becomes A, D, B, C.
        std::erase_if(order, [&](const std::string& coin) {
            return std::find(moving.begin(), moving.end(), coin) != moving.end();
        });
        auto place = order.end();
        if (target) {
            const auto found = std::find(order.begin(), order.end(), *target);
            // If the target is missing from the order, the end position chosen above stands.
            if (found != order.end()) place = after ? std::next(found) : found;
        }
        order.insert(place, moving.begin(), moving.end());

        const bool allFavorites =
            std::all_of(dropped.begin(), dropped.end(), [&](const std::string& coin) { return favorites_->contains(coin); });
        // A pure reordering leaves the set alone and saves only the order.
        if (!allFavorites) {
            std::set<std::string> favorites = *favorites_;
            favorites.insert(dropped.begin(), dropped.end());
            setFavorites(std::move(favorites));
        }
        // Must follow setFavorites, which appends newcomers at the end in text order and would
        // otherwise replace the position chosen by the drop.
        setFavoriteOrder(std::move(order));
    }

    // Reached even if nothing moved, so dropping an existing favourite still brings the favourites
    // list into view, provided that scope is visible.
    if (isVisible(SidebarScope::favorites) && *sidebarScope_ != SidebarScope::favorites) {
        setSidebarScope(SidebarScope::favorites);
    }
    return true;
}

} // namespace veltrane

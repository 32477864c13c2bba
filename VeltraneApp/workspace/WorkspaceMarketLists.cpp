/*
 * Keeps four user lists in published fields and writes each changed one to the preferences. The
 * favourite set and its order are separate fields, and setFavorites is where they are brought back
 * in step: it derives a new order from the old set, the old order and the catalog. A drop reuses
 * those setters and then stores its own placement over the derived order. Restoring bypasses the
 * setters.
 */
#include "VeltraneApp/workspace/WorkspaceMarketLists.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "VeltraneCore/marketdata/MarketCollection.h"

namespace veltrane {

namespace {

// A std::set iterates in ascending text order, so equal sets are written as equal lists.
std::vector<std::string> textOrder(const std::set<std::string>& coins) { return {coins.begin(), coins.end()}; }

} // namespace

WorkspaceMarketLists::WorkspaceMarketLists(ChangeNotifier& notifier, NetworkEnvironment environment,
                                           std::function<const SharedList<Market>&()> catalog,
                                           std::function<WorkspacePreferences()> persisted)
    : environment_(environment),
      catalog_(std::move(catalog)),
      persisted_(std::move(persisted)),
      favorites_(notifier, {}),
      favoriteOrder_(notifier, {}),
      sidebarScope_(notifier, SidebarScope::favorites),
      recent_(notifier, {}) {}

// Going through setFavorites would also rebuild the restored order against the catalog of that
// moment.
void WorkspaceMarketLists::restore(const WorkspacePreferences& preferences) {
    RestoredMarketLists lists = restoreMarketLists(preferences);
    favorites_.set(std::move(lists.favorites));
    favoriteOrder_.set(std::move(lists.favoriteOrder));
    sidebarScope_.set(lists.sidebarScope);
    recent_.set(std::move(lists.recent));
}

// erase returns 0 when the coin was absent, which is the case that adds it.
void WorkspaceMarketLists::toggleFavorite(const std::string& coin) {
    std::set<std::string> favorites = *favorites_;
    if (!favorites.erase(coin)) favorites.insert(coin);
    setFavorites(std::move(favorites));
}

void WorkspaceMarketLists::setFavorites(std::set<std::string> value) {
    // A copy, because the next line replaces the set that a reference would point to.
    const std::set<std::string> old = *favorites_;
    favorites_.set(std::move(value));
    const std::set<std::string>& current = *favorites_;

    // The favourites that stay keep their places; new ones follow, in text order.
    std::vector<std::string> order;
    for (std::string& coin : MarketCollection::orderedFavoriteCoins(old, *favoriteOrder_, *catalog_())) {
        if (current.contains(coin)) order.push_back(std::move(coin));
    }
    // Both inputs must be sorted, which std::set guarantees. With old favourites ordered ETH, BTC
    // and a new set of ADA, BTC, SOL, the loop keeps BTC and this appends ADA and SOL.
    std::set_difference(current.begin(), current.end(), old.begin(), old.end(), std::back_inserter(order));
    setFavoriteOrder(std::move(order));
    persisted_().setTexts("favorites", textOrder(current));
}

void WorkspaceMarketLists::setFavoriteOrder(std::vector<std::string> value) {
    favoriteOrder_.set(std::move(value));
    // Written from the field, since `value` has been moved from.
    persisted_().setTexts("favoriteOrder", *favoriteOrder_);
}

void WorkspaceMarketLists::setSidebarScope(SidebarScope value) {
    sidebarScope_.set(value);
    persisted_().setText("sidebarScope", std::string(rawValue(value)));
}

void WorkspaceMarketLists::setRecent(std::vector<std::string> value) {
    recent_.set(std::move(value));
    persisted_().setTexts("recent", *recent_);
}

bool WorkspaceMarketLists::dropIntoFavorites(const std::vector<MarketReference>& references,
                                             const std::optional<std::string>& target, bool after, bool moveToEnd) {
    // One copy of the catalog serves resolving, the target check and the ordering, so they agree
    // with each other.
    const SharedList<Market> catalog = catalog_();
    const auto markets = MarketReference::resolve(references, *catalog, environment_);
    if (!markets) return false;
    std::vector<std::string> dropped;  // resolving keeps each market once
    for (const Market& market : *markets) dropped.push_back(market.coin);
    const auto isDropped = [&](const std::string& coin) {
        return std::find(dropped.begin(), dropped.end(), coin) != dropped.end();
    };

    if (target) {
        // The target is named by coin alone, so a coin with no market or with several in the
        // catalog is refused.
        const auto sameCoin = std::count_if(catalog.begin(), catalog.end(),
                                            [&](const Market& market) { return market.coin == *target; });
        if (!favorites_->contains(*target) || sameCoin != 1) return false;
        // This also holds when other markets are dropped along with the target: none of them moves
        // or is added.
        if (isDropped(*target)) return true;  // a market dropped on its own row stays where it is
    }

    std::vector<std::string> moving;
    if (target || moveToEnd) {
        moving = dropped;
    } else {
        // Markets that are already favourites keep their places here. If none is new, nothing is
        // reordered, but the sidebar still switches below.
        std::copy_if(dropped.begin(), dropped.end(), std::back_inserter(moving),
                     [&](const std::string& coin) { return !favorites_->contains(coin); });
    }

    if (!moving.empty()) {
        std::vector<std::string> order = MarketCollection::orderedFavoriteCoins(*favorites_, *favoriteOrder_, *catalog);
        std::erase_if(order, [&](const std::string& coin) {
            return std::find(moving.begin(), moving.end(), coin) != moving.end();
        });
        // Looked up only after the erase, which shifts the elements. Dropping SOL after BTC in
        // BTC, ETH, SOL first leaves BTC, ETH and then gives BTC, SOL, ETH.
        auto place = order.end();
        if (target) {
            const auto found = std::find(order.begin(), order.end(), *target);
            if (found != order.end()) place = after ? std::next(found) : found;
        }
        order.insert(place, moving.begin(), moving.end());

        const bool allFavorites =
            std::all_of(dropped.begin(), dropped.end(), [&](const std::string& coin) { return favorites_->contains(coin); });
        if (!allFavorites) {
            std::set<std::string> favorites = *favorites_;
            favorites.insert(dropped.begin(), dropped.end());
            setFavorites(std::move(favorites));
        }
        // Must follow setFavorites, which stores an order of its own with the new coins last and
        // would undo the placement.
        setFavoriteOrder(std::move(order));
    }

    if (isVisible(SidebarScope::favorites) && *sidebarScope_ != SidebarScope::favorites) {
        setSidebarScope(SidebarScope::favorites);
    }
    return true;
}

} // namespace veltrane

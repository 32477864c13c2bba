#include "VeltraneApp/marketdata/MarketDirectory.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <utility>

#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

// Where `published` and `book` hold the same coins in the same order, the index of the first entry
// whose context differs (their size when none does); none when they do not line up. A map assigned
// from another lists its coins in the other's order until either gains a coin, so the published
// contexts line up with the book's nearly always, and are then compared and written without a search.
std::optional<std::size_t> firstDifference(const AssetContextMap& published, const AssetContextMap& book) {
    if (published.size() != book.size()) return std::nullopt;
    std::optional<std::size_t> difference;
    std::size_t index = 0;
    auto held = published.begin();
    for (const auto& [coin, context] : book) {
        if (held->first != coin) return std::nullopt;
        if (!difference && !(held->second == context)) difference = index;
        ++held;
        ++index;
    }
    return difference.value_or(index);
}

} // namespace

MarketDirectory::MarketDirectory(ChangeNotifier& notifier)
    : notifier_(notifier),
      markets_(notifier, {}),
      contexts_(notifier, {}),
      freshMarks_(notifier, {}),
      displayMarks_(notifier, {}),
      priceConnection_(notifier, ConnectionState::offline),
      priceError_(notifier, std::nullopt),
      catalogWarning_(notifier, std::nullopt),
      selected_(notifier, std::nullopt) {}

// MARK: - Catalog and contexts

void MarketDirectory::applyCatalog(const std::vector<Market>& markets, const AssetContextMap& contexts,
                                   std::int64_t startedAt, double now) {
    if (!(*markets_ == markets)) markets_.set(SharedList<Market>(markets));

    // A reload brings the same catalog again and again: its coins are gathered once, and the shown
    // marks are checked against them again only once a coin was added to them.
    if (!catalogCoinsOf_.sharesStorageWith(*markets_)) {
        catalogCoinsOf_ = *markets_;
        catalogCoins_.clear();
        catalogCoins_.reserve(catalogCoinsOf_.size());
        for (const Market& market : catalogCoinsOf_) catalogCoins_.insert(market.coin);
        shownMarksInCatalog_ = false;
    }
    if (!shownMarksInCatalog_) {
        const auto outside = [&](const auto& entry) { return !catalogCoins_.contains(entry.first); };
        if (std::any_of(displayMarks_->begin(), displayMarks_->end(), outside)) {
            MarkMap kept = *displayMarks_;
            std::erase_if(kept, outside);
            displayMarks_.set(std::move(kept));
        }
        shownMarksInCatalog_ = true;
    }

    if (*selected_) {
        const auto found = std::find_if(markets.begin(), markets.end(),
                                        [&](const Market& market) { return market.coin == (*selected_)->coin; });
        if (found != markets.end() && !(*found == **selected_)) selected_.set(*found);
    }

    mergeContexts(contexts, startedAt, now);
    lastCatalogReceipt_ = now;
}

void MarketDirectory::mergeContexts(const AssetContextMap& contexts, std::int64_t startedAt, double now) {
    contextBook_.mergeREST(contexts, startedAt, now);
    contextDirty_ = true;
}

bool MarketDirectory::ingestPrice(const SocketMessage& message, double now) {
    if (!message.data) return false;
    const JSONValue& data = *message.data;
    if (message.channel == "allDexsAssetCtxs") {
        const std::vector<Market>& markets = **markets_;
        AssetContextMap contexts = MarketContextBook::assetContexts(data, std::span<const Market>(markets));
        if (contexts.empty()) return false;
        contextBook_.applyStream(contexts, now);
        lastPriceContext_ = now;
        priceConnection_.set(ConnectionState::live);
        priceError_.set(std::nullopt);
        contextDirty_ = true;
        return true;
    }
    if (message.channel == "allMids") {
        const JSONValue& mids = data["mids"];
        if (mids.kind() != JSONValue::Kind::object) {
            throw APIError::malformed(std::string(L10n::Common::invalidMidPrices()));
        }
        std::unordered_map<std::string, std::string> prices;
        prices.reserve(mids.object().size());
        for (const auto& [coin, value] : mids.object()) {
            if (const auto text = value.string()) prices.insert_or_assign(std::string(coin), std::string(*text));
        }
        contextBook_.applyMids(prices);
        contextDirty_ = true;
        return true;
    }
    return false;
}

void MarketDirectory::applyStreamContext(const std::string& coin, AssetContext context, double now) {
    contextBook_.applyStream(AssetContextMap{{coin, std::move(context)}}, now);
    contextDirty_ = true;
}

void MarketDirectory::setSelected(std::optional<Market> market) { selected_.set(std::move(market)); }

void MarketDirectory::setCatalogWarning(std::optional<std::string> warning) { catalogWarning_.set(std::move(warning)); }

void MarketDirectory::setPriceError(std::optional<std::string> error) { priceError_.set(std::move(error)); }

void MarketDirectory::priceConnecting(double now) {
    priceConnection_.set(ConnectionState::connecting);
    lastPriceContext_ = now;
}

void MarketDirectory::priceFailed(std::optional<std::string> error) {
    priceConnection_.set(ConnectionState::reconnecting);
    priceError_.set(std::move(error));
}

// MARK: - Frame

void MarketDirectory::publishContexts(double now) {
    if (contextDirty_) {
    const AssetContextMap& book = contextBook_.contexts();
    const std::optional<std::size_t> difference = firstDifference(**contexts_, book);
    const bool changed = difference ? *difference != book.size() : !(*contexts_ == book);
    if (changed && contexts_->isHeldElsewhere()) {
        contexts_.setChanged(SharedValue<AssetContextMap>(book));
    } else if (changed) {
        // Nobody keeps the published map: it is brought up to the book's in place, writing only
        // the contexts that differ when the two line up, or assigned whole (reusing its entries).
        contexts_.modify([&](SharedValue<AssetContextMap>& value) {
            AssetContextMap& published = value.edit();
            if (!difference) {
                published = book;
                return;
            }
            auto held = std::next(published.begin(), static_cast<std::ptrdiff_t>(*difference));
            for (auto read = std::next(book.begin(), static_cast<std::ptrdiff_t>(*difference)); read != book.end();
                 ++read, ++held) {
                if (!(held->second == read->second)) held->second = read->second;
            }
        });
    }
    refreshMarks(now);
} else if (now - lastFreshnessCheck_ >= kMarkRefreshInterval) {
    refreshMarks(now);
}
}

bool MarketDirectory::priceWentSilent(double now) {
    if ((*priceConnection_ == ConnectionState::live || *priceConnection_ == ConnectionState::connecting) &&
        lastPriceContext_ && now - *lastPriceContext_ > kPriceSilence) {
        priceConnection_.set(ConnectionState::stale);
        return true;
    }
    return false;
}

void MarketDirectory::refreshMarks(double now) {
    // One walk over the book's fresh marks against the published ones: a frame whose marks did not
    // move builds, copies and compares no map, and one that moved writes only what changed.
    using Move = MarkMove;
    std::vector<Move>& moved = movedMarks_;
    std::vector<Move>& unshown = unshownMarks_;
    moved.clear();
    unshown.clear();
    std::size_t freshCount = 0;
    std::size_t added = 0;
    const MarkMap& published = *freshMarks_;
    const MarkMap& shown = *displayMarks_;
    contextBook_.forEachFreshMark(now, kMarkMaximumAge, [&](const std::string& coin, double mark) {
        ++freshCount;
        const auto held = published.find(coin);
        if (held == published.end()) {
            ++added;
            moved.push_back({&coin, mark, nullptr});
        } else if (!(held->second == mark)) {
            moved.push_back({&coin, mark, &held->second});
        }
        const auto displayed = shown.find(coin);
        if (displayed == shown.end()) {
            unshown.push_back({&coin, mark, nullptr});
        } else if (!(displayed->second == mark)) {
            unshown.push_back({&coin, mark, &displayed->second});
        }
    });
    // The entries found are the changed map's own (modify changes it in place), hence writable.
    const auto write = [](MarkMap& marks, const std::vector<Move>& moves) {
        for (const Move& move : moves) {
            if (move.held != nullptr) {
                *const_cast<double*>(move.held) = move.mark;
            } else {
                marks.insert_or_assign(*move.coin, move.mark);
            }
        }
    };
    if (!unshown.empty()) {
        if (std::any_of(unshown.begin(), unshown.end(), [](const Move& move) { return move.held == nullptr; })) {
            shownMarksInCatalog_ = false;
        }
        displayMarks_.modify([&](MarkMap& display) { write(display, unshown); });
    }
    if (freshCount != published.size() + added) {
        // A published mark went stale or left.
        freshMarks_.set(contextBook_.freshMarks(now, kMarkMaximumAge));
    } else if (!moved.empty()) {
        freshMarks_.modify([&](MarkMap& fresh) { write(fresh, moved); });
    }
    contextDirty_ = false;
    lastFreshnessCheck_ = now;
}

std::optional<AssetContext> MarketDirectory::context() const {
    if (!selected()) return std::nullopt;
    const AssetContextMap& contexts = **contexts_;
    const auto found = contexts.find(selected()->coin);
    if (found == contexts.end()) return std::nullopt;
    return found->second;
}

} // namespace veltrane

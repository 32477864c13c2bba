#include "book/DepthFlashState.h"

#include <algorithm>
#include <array>

namespace veltrane {

namespace {

// Stagger order by phase index: neighbouring rows start far apart, and the pattern repeats every ten.
constexpr std::array<int, 10> kStagger = {0, 8, 4, 3, 2, 5, 7, 1, 9, 6};

// A level's price, when it reads as a number.
std::optional<Decimal> priceOf(const BookLevel& level) noexcept {
    auto price = Decimal::parse(level.px);
    if (!price || price->isNaN()) return std::nullopt;
    return price;
}

bool ascending(const Decimal& a, const Decimal& b) noexcept { return a < b; }

} // namespace

bool DepthFlashState::PriceSet::contains(const Decimal& price) const noexcept {
    return std::binary_search(prices_.begin(), prices_.end(), price, ascending);
}

double DepthFlashState::delay(std::int64_t phase) noexcept {
    const std::int64_t index = ((phase % 10) + 10) % 10;
    return kStagger[static_cast<std::size_t>(index)] * kStaggerStep;
}

void DepthFlashState::reset() noexcept {
    previousPrices_.reset();
    bids_.clear();
    asks_.clear();
}

void DepthFlashState::collectPrices(const OrderBook& book, PriceSet& into) {
    std::vector<Decimal>& prices = into.prices_;
    prices.clear();
    // Bids run from the best (highest) price down and asks from the best (lowest) up, so bids read
    // backwards followed by asks are usually in order already and need no sort.
    const auto bids = book.bids();
    for (auto level = bids.rbegin(); level != bids.rend(); ++level) {
        if (auto price = priceOf(*level)) prices.push_back(*price);
    }
    for (const BookLevel& level : book.asks()) {
        if (auto price = priceOf(level)) prices.push_back(*price);
    }
    if (!std::is_sorted(prices.begin(), prices.end(), ascending)) {
        std::sort(prices.begin(), prices.end(), ascending);
    }
}

void DepthFlashState::flashSide(std::span<const BookLevel> levels, std::map<std::int64_t, Pulse>& pulses,
                                std::int64_t visibleLimit, double now, bool fromDeepest) const {
    const std::int64_t n = std::min(static_cast<std::int64_t>(levels.size()), std::max<std::int64_t>(visibleLimit, 0));
    pulses.erase(pulses.lower_bound(n), pulses.end());
    for (std::int64_t i = 0; i < n; ++i) {
        const auto price = priceOf(levels[static_cast<std::size_t>(i)]);
        if (!price || previousPrices_->contains(*price)) continue;
        const auto existing = pulses.find(i);
        if (existing != pulses.end() && existing->second.isRunning(now)) continue;
        pulses[i] = Pulse{now, delay(fromDeepest ? n - 1 - i : i)};
    }
}

void DepthFlashState::update(const std::optional<OrderBook>& book, BookGrouping grouping, std::int64_t visibleLimit,
                             double now) {
    if (!book) {
        reset();
        coin_.reset();
        grouping_.reset();
        return;
    }
    if (!coin_ || *coin_ != book->coin || !grouping_ || *grouping_ != grouping) {
        reset();
        coin_ = book->coin;
        grouping_ = grouping;
    }
    collectPrices(*book, spare_);
    if (previousPrices_) {
        flashSide(book->bids(), bids_, visibleLimit, now, false);
        // The ask side's stagger counts from the deepest visible ask.
        flashSide(book->asks(), asks_, visibleLimit, now, true);
        std::swap(*previousPrices_, spare_);
    } else {
        previousPrices_ = std::move(spare_);
        spare_ = PriceSet();
    }
}

} // namespace veltrane

#include "book/DepthFlashState.h"

#include <algorithm>
#include <array>

namespace veltrane {

namespace {

// Stagger order by phase index: neighbouring rows start far apart, and the pattern repeats every ten.
constexpr std::array<int, 10> kStagger = {0, 8, 4, 3, 2, 5, 7, 1, 9, 6};

// Up to this many digits a plain decimal is held exactly, so its shortest text names its value.
constexpr std::size_t kExactDigits = 38;

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The shortest plain text of a value written plainly: the piece of the text without leading zeros
// (one is kept before the point) and without trailing zeros of the fraction (or the point itself).
struct Canonical {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t integerDigits = 0;
    std::size_t digits = 0; // of the whole text
};

// For a plain text (one or more digits, optionally a point and one or more digits), its shortest
// piece; none for any other text. One pass, as every price of every book goes through it.
std::optional<Canonical> canonical(std::string_view text) noexcept {
    const char* const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && isDigit(data[i])) ++i;
    if (i == 0) return std::nullopt;
    Canonical c;
    const std::size_t point = i;
    while (c.begin + 1 < point && data[c.begin] == '0') ++c.begin;
    c.end = point;
    c.digits = point;
    if (i < size) {
        if (data[i] != '.') return std::nullopt;
        ++i;
        if (i == size) return std::nullopt;
        for (; i < size; ++i) {
            const char d = data[i];
            if (!isDigit(d)) return std::nullopt;
            if (d != '0') c.end = i + 1; // the fraction ends at its last non-zero digit
        }
        c.digits += size - point - 1;
    }
    c.integerDigits = point - c.begin;
    return c;
}

// The key of a price: its shortest plain text (in `text` itself, or in `scratch` for a text in another
// form). A negative value gives its decimal in `negative` instead; a text that does not read gives false.
bool keyOf(std::string_view text, std::string& scratch, std::string_view& key, std::size_t& integerDigits,
           std::optional<Decimal>& negative) {
    negative.reset();
    if (const auto c = canonical(text); c && c->digits <= kExactDigits) {
        key = text.substr(c->begin, c->end - c->begin);
        integerDigits = c->integerDigits;
        return true;
    }
    const auto value = Decimal::parse(text);
    if (!value || value->isNaN()) return false;
    if (value->sign() < 0) {
        negative = value;
        return true;
    }
    scratch = value->canonicalText();
    const auto c = canonical(scratch);
    if (!c) return false; // never: the shortest text of a number of zero or more is plain
    key = std::string_view(scratch).substr(c->begin, c->end - c->begin);
    integerDigits = c->integerDigits;
    return true;
}

// Orders two shortest plain texts by value: more integer digits is larger; with as many, the texts
// compare character by character (the point sorts below every digit, and a shorter fraction that is a
// prefix of a longer one is the smaller value).
int compareKeys(std::string_view a, std::size_t aInteger, std::string_view b, std::size_t bInteger) noexcept {
    if (aInteger != bInteger) return aInteger < bInteger ? -1 : 1;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

void DepthFlashState::PriceSet::clear() noexcept {
    text_.clear();
    keys_.clear();
    negatives_.clear();
    sorted_ = true;
}

bool DepthFlashState::PriceSet::add(std::string_view text) {
    std::string_view key;
    std::size_t integerDigits = 0;
    std::string scratch;
    if (const auto c = canonical(text); c && c->digits <= kExactDigits) {
        // The usual price: a piece of its own text.
        key = text.substr(c->begin, c->end - c->begin);
        integerDigits = c->integerDigits;
    } else {
        std::optional<Decimal> negative;
        if (!keyOf(text, scratch, key, integerDigits, negative)) return false;
        if (negative) {
            negatives_.push_back(*negative);
            return true;
        }
    }
    const Key added{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(key.size()),
                    static_cast<std::uint32_t>(integerDigits)};
    text_.append(key);
    if (sorted_ && !keys_.empty() && less(added, keys_.back())) sorted_ = false;
    keys_.push_back(added);
    return true;
}

bool DepthFlashState::PriceSet::less(const Key& a, const Key& b) const noexcept {
    return compareKeys(textOf(a), a.integerDigits, textOf(b), b.integerDigits) < 0;
}

void DepthFlashState::PriceSet::index() {
    const auto ascending = [this](const Key& a, const Key& b) { return less(a, b); };
    if (!sorted_) std::sort(keys_.begin(), keys_.end(), ascending);
    sorted_ = true;
}

bool DepthFlashState::PriceSet::containsKey(std::string_view key, std::uint32_t integerDigits) const {
    const auto below = [&](const Key& held) {
        return compareKeys(textOf(held), held.integerDigits, key, integerDigits) < 0;
    };
    const auto found = std::partition_point(keys_.begin(), keys_.end(), below);
    return found != keys_.end() && textOf(*found) == key;
}

std::optional<bool> DepthFlashState::PriceSet::lookup(std::string_view text) const {
    std::string scratch;
    std::string_view key;
    std::size_t integerDigits = 0;
    std::optional<Decimal> negative;
    if (!keyOf(text, scratch, key, integerDigits, negative)) return std::nullopt;
    if (negative) return std::find(negatives_.begin(), negatives_.end(), *negative) != negatives_.end();
    return containsKey(key, static_cast<std::uint32_t>(integerDigits));
}

bool DepthFlashState::PriceSet::contains(const Decimal& price) const {
    if (price.isNaN()) return false;
    return lookup(price.canonicalText()).value_or(false);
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
    into.clear();
    // Bids run from the best (highest) price down and asks from the best (lowest) up, so bids read
    // backwards followed by asks are usually in order already and need no sort.
    const auto bids = book.bids();
    for (auto level = bids.rbegin(); level != bids.rend(); ++level) into.add(level->px);
    for (const BookLevel& level : book.asks()) into.add(level.px);
    into.index();
}

void DepthFlashState::flashSide(std::span<const BookLevel> levels, std::map<std::int64_t, Pulse>& pulses,
                                std::int64_t visibleLimit, double now, bool fromDeepest) const {
    const std::int64_t n = std::min(static_cast<std::int64_t>(levels.size()), std::max<std::int64_t>(visibleLimit, 0));
    pulses.erase(pulses.lower_bound(n), pulses.end());
    for (std::int64_t i = 0; i < n; ++i) {
        // An unreadable price never flashes; a known one never does either, whatever its size did.
        const auto known = previousPrices_->lookup(levels[static_cast<std::size_t>(i)].px);
        if (!known || *known) continue;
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

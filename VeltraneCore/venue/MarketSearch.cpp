#include "VeltraneCore/venue/MarketSearch.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "VeltraneCore/support/Unicode.h"

namespace veltrane {

namespace {

// A text prepared for comparison: upper-cased and in composed normal form, with the byte offsets at
// which its user-perceived characters end. ASCII text (the usual case) is one character per byte and
// is compared byte by byte. Characters are compared as views into the text, so no comparison
// allocates; two composed characters are canonically equivalent exactly when their bytes are equal.
struct Prepared {
    std::string text;
    bool ascii = true;
    std::vector<std::uint32_t> ends;  // filled only for non-ASCII text

    explicit Prepared(std::string upper) : text(std::move(upper)) {
        if (!isASCII(text)) {
            // Composition can turn a text ASCII (the Kelvin sign becomes K), so test again after it.
            text = normalizedNFC(text);
        }
        ascii = isASCII(text) && text.find('\r') == std::string::npos;
        if (!ascii) {
            ends = graphemeClusterEnds(text);
        }
    }

    std::size_t length() const { return ascii ? text.size() : ends.size(); }

    std::string_view character(std::size_t i) const {
        if (ascii) {
            return std::string_view(text).substr(i, 1);
        }
        const std::size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
};

// True when needle's characters equal hay's from character `at` on.
bool matchesAt(const Prepared& hay, std::size_t at, const Prepared& needle) {
    for (std::size_t k = 0; k < needle.length(); ++k) {
        if (hay.character(at + k) != needle.character(k)) {
            return false;
        }
    }
    return true;
}

bool equals(const Prepared& a, const Prepared& b) {
    if (a.ascii && b.ascii) {
        return a.text == b.text;
    }
    if (a.ascii != b.ascii) {
        // Both are composed: a composed non-ASCII text never equals an ASCII one.
        return false;
    }
    return a.text == b.text && a.ends == b.ends;
}

bool startsWith(const Prepared& hay, const Prepared& needle) {
    if (hay.ascii && needle.ascii) {
        return hay.text.starts_with(needle.text);
    }
    // Equal characters are equal bytes, so the bytes decide first; the characters only confirm.
    return hay.text.starts_with(needle.text) && needle.length() <= hay.length() && matchesAt(hay, 0, needle);
}

bool contains(const Prepared& hay, const Prepared& needle) {
    if (hay.ascii && needle.ascii) {
        return hay.text.find(needle.text) != std::string::npos;
    }
    if (needle.length() > hay.length() || hay.text.find(needle.text) == std::string::npos) {
        return false;
    }
    for (std::size_t at = 0; at + needle.length() <= hay.length(); ++at) {
        if (matchesAt(hay, at, needle)) {
            return true;
        }
    }
    return false;
}

bool inOrder(const Prepared& hay, const Prepared& needle) {
    if (hay.ascii && needle.ascii) {
        std::size_t at = 0;
        for (char c : needle.text) {
            at = hay.text.find(c, at);
            if (at == std::string::npos) {
                return false;
            }
            ++at;
        }
        return true;
    }
    // Each character's bytes, found in order, are a condition for finding the characters in order.
    std::size_t byteAt = 0;
    for (std::size_t k = 0; k < needle.length(); ++k) {
        byteAt = hay.text.find(needle.character(k), byteAt);
        if (byteAt == std::string::npos) {
            return false;
        }
        byteAt += needle.character(k).size();
    }
    std::size_t at = 0;
    for (std::size_t k = 0; k < needle.length(); ++k) {
        const std::string_view wanted = needle.character(k);
        while (at < hay.length() && hay.character(at) != wanted) {
            ++at;
        }
        if (at == hay.length()) {
            return false;
        }
        ++at;
    }
    return true;
}

Prepared prepareQuery(std::string_view query) { return Prepared(removingWhitespace(uppercasedFull(query))); }

// What the search reads of one market, each part made on first use: its three texts upper-cased and
// prepared, the sort keys and the character count of the coin.
struct FoldedMarket {
    std::optional<Prepared> symbol;
    std::optional<Prepared> coin;
    std::optional<Prepared> title;
    std::optional<std::string> titleKey;
    std::optional<std::string> coinKey;
    std::optional<std::size_t> coinCharacters;
};

// Folded forms of markets with non-ASCII texts, kept per thread from one call to the next: preparing
// such a text (ICU upper-casing, composition, character boundaries) costs far more than comparing it,
// and a search over the same catalog runs on every keystroke. All-ASCII markets cost less to prepare
// than to look up and are never kept. Results never depend on the cache, which is emptied whole when
// it grows past its bound, and only between calls, so references taken during a call stay valid.
class FoldedCache {
public:
    static FoldedCache& forThisThread() {
        thread_local FoldedCache cache;
        return cache;
    }

    void startCall() {
        if (entries_.size() > kMaxEntries) {
            entries_.clear();
        }
    }

    FoldedMarket& find(const Market& market, const std::string& title) {
        // The three texts with their lengths, so that no two different markets share a key.
        key_.clear();
        for (const std::string* text : {&market.symbol, &market.coin, &title}) {
            const auto size = static_cast<std::uint32_t>(text->size());
            key_.append(reinterpret_cast<const char*>(&size), sizeof size);
            key_.append(*text);
        }
        auto it = entries_.find(std::string_view(key_));
        if (it == entries_.end()) {
            it = entries_.emplace(key_, FoldedMarket{}).first;
        }
        return it->second;
    }

private:
    static constexpr std::size_t kMaxEntries = 20'000;

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, FoldedMarket, Hash, std::equal_to<>> entries_;
    std::string key_;
};

// One market as the search reads it: an all-ASCII market is folded on the spot, any other comes from
// the cache.
class MarketView {
public:
    explicit MarketView(const Market& market) : market_(market), title_(market.title()) {
        if (isASCII(market.symbol) && isASCII(market.coin) && isASCII(title_)) {
            folded_ = &local_;
        } else {
            folded_ = &FoldedCache::forThisThread().find(market, title_);
        }
    }
    // Points into itself for an all-ASCII market.
    MarketView(const MarketView&) = delete;
    MarketView& operator=(const MarketView&) = delete;

    const Prepared& symbol() { return prepared(folded_->symbol, market_.symbol); }
    const Prepared& coin() { return prepared(folded_->coin, market_.coin); }
    const Prepared& title() { return prepared(folded_->title, title_); }

    const std::string& titleKey() {
        if (!folded_->titleKey) folded_->titleKey = normalizedNFC(title_);
        return *folded_->titleKey;
    }

    const std::string& coinKey() {
        if (!folded_->coinKey) folded_->coinKey = normalizedNFC(market_.coin);
        return *folded_->coinKey;
    }

    std::size_t coinCharacters() {
        if (!folded_->coinCharacters) folded_->coinCharacters = Prepared(market_.coin).length();
        return *folded_->coinCharacters;
    }

private:
    static const Prepared& prepared(std::optional<Prepared>& slot, std::string_view text) {
        if (!slot) slot.emplace(uppercasedFull(text));
        return *slot;
    }

    const Market& market_;
    std::string title_;
    FoldedMarket local_;
    FoldedMarket* folded_ = nullptr;
};

std::optional<std::int64_t> scorePrepared(const Prepared& q, MarketView& market) {
    if (q.text.empty()) {
        return 0;
    }
    if (equals(market.symbol(), q)) {
        return 1000;
    }
    if (equals(market.coin(), q)) {
        return 1000;
    }
    const Prepared& title = market.title();
    const auto titleLength = static_cast<std::int64_t>(title.length());
    if (startsWith(title, q)) {
        return 800 - titleLength;
    }
    if (contains(title, q)) {
        return 600 - titleLength;
    }
    if (contains(market.coin(), q)) {
        return 500 - static_cast<std::int64_t>(market.coinCharacters());
    }
    if (inOrder(market.symbol(), q)) {
        return 100 - titleLength;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> MarketSearch::score(std::string_view query, const Market& market) {
    FoldedCache::forThisThread().startCall();
    const Prepared q = prepareQuery(query);
    MarketView view(market);
    return scorePrepared(q, view);
}

std::vector<const Market*> MarketSearch::ranked(std::string_view query, std::span<const Market* const> markets) {
    FoldedCache::forThisThread().startCall();
    const Prepared q = prepareQuery(query);
    struct Kept {
        std::int64_t score;
        std::string titleKey;
        std::string coinKey;
        const Market* market;
    };
    std::vector<Kept> kept;
    kept.reserve(markets.size());
    for (const Market* market : markets) {
        MarketView view(*market);
        if (auto s = scorePrepared(q, view)) {
            kept.push_back(Kept{*s, view.titleKey(), view.coinKey(), market});
        }
    }
    // UTF-8 byte order of the composed texts is the order of their Unicode scalar values.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        if (a.score != b.score) {
            return a.score > b.score;
        }
        if (a.titleKey != b.titleKey) {
            return a.titleKey < b.titleKey;
        }
        return a.coinKey < b.coinKey;
    });
    std::vector<const Market*> out;
    out.reserve(kept.size());
    for (const Kept& k : kept) {
        out.push_back(k.market);
    }
    return out;
}

std::vector<Market> MarketSearch::results(std::string_view query, std::span<const Market> markets) {
    std::vector<const Market*> held;
    held.reserve(markets.size());
    for (const Market& market : markets) held.push_back(&market);
    std::vector<Market> out;
    const std::vector<const Market*> best = ranked(query, held);
    out.reserve(best.size());
    for (const Market* market : best) out.push_back(*market);
    return out;
}

} // namespace veltrane

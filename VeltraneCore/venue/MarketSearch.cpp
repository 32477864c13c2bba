#include "venue/MarketSearch.h"

#include <algorithm>
#include <string>

#include "support/Unicode.h"

namespace veltrane {

namespace {

// A text prepared for comparison: upper-cased and in composed normal form, with its user-perceived
// characters. ASCII text (the usual case) is compared byte by byte without splitting.
struct Prepared {
    std::string text;
    bool ascii = true;
    std::vector<std::string> clusters;  // filled only for non-ASCII text

    explicit Prepared(std::string upper) : text(std::move(upper)) {
        if (!isASCII(text)) {
            // Composition can turn a text ASCII (the Kelvin sign becomes K), so test again after it.
            text = normalizedNFC(text);
        }
        ascii = isASCII(text) && text.find('\r') == std::string::npos;
        if (!ascii) {
            clusters = graphemeClusters(text);
        }
    }

    std::size_t length() const { return ascii ? text.size() : clusters.size(); }
};

std::vector<std::string> clustersOf(const Prepared& p) {
    if (!p.ascii) {
        return p.clusters;
    }
    std::vector<std::string> out;
    out.reserve(p.text.size());
    for (char c : p.text) {
        out.emplace_back(1, c);
    }
    return out;
}

bool equals(const Prepared& a, const Prepared& b) {
    if (a.ascii && b.ascii) {
        return a.text == b.text;
    }
    if (a.ascii != b.ascii) {
        // Both are composed: a composed non-ASCII text never equals an ASCII one.
        return false;
    }
    return a.clusters == b.clusters;
}

bool startsWith(const Prepared& hay, const Prepared& needle) {
    if (hay.ascii && needle.ascii) {
        return hay.text.starts_with(needle.text);
    }
    auto h = clustersOf(hay);
    auto n = clustersOf(needle);
    return n.size() <= h.size() && std::equal(n.begin(), n.end(), h.begin());
}

bool contains(const Prepared& hay, const Prepared& needle) {
    if (hay.ascii && needle.ascii) {
        return hay.text.find(needle.text) != std::string::npos;
    }
    auto h = clustersOf(hay);
    auto n = clustersOf(needle);
    return std::search(h.begin(), h.end(), n.begin(), n.end()) != h.end();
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
    auto h = clustersOf(hay);
    auto n = clustersOf(needle);
    auto at = h.begin();
    for (const auto& c : n) {
        at = std::find(at, h.end(), c);
        if (at == h.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

std::size_t characterCount(std::string_view text) { return Prepared(std::string(text)).length(); }

Prepared prepareQuery(std::string_view query) { return Prepared(removingWhitespace(uppercasedFull(query))); }

std::optional<std::int64_t> scorePrepared(const Prepared& q, const Market& market) {
    if (q.text.empty()) {
        return 0;
    }
    const Prepared symbol(uppercasedFull(market.symbol));
    if (equals(symbol, q)) {
        return 1000;
    }
    const Prepared coin(uppercasedFull(market.coin));
    if (equals(coin, q)) {
        return 1000;
    }
    const Prepared title(uppercasedFull(market.title()));
    const auto titleLength = static_cast<std::int64_t>(title.length());
    if (startsWith(title, q)) {
        return 800 - titleLength;
    }
    if (contains(title, q)) {
        return 600 - titleLength;
    }
    if (contains(coin, q)) {
        return 500 - static_cast<std::int64_t>(characterCount(market.coin));
    }
    if (inOrder(symbol, q)) {
        return 100 - titleLength;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::int64_t> MarketSearch::score(std::string_view query, const Market& market) {
    return scorePrepared(prepareQuery(query), market);
}

std::vector<Market> MarketSearch::results(std::string_view query, std::span<const Market> markets) {
    const Prepared q = prepareQuery(query);
    struct Kept {
        std::int64_t score;
        std::string titleKey;
        std::string coinKey;
        const Market* market;
    };
    std::vector<Kept> kept;
    kept.reserve(markets.size());
    for (const Market& market : markets) {
        if (auto s = scorePrepared(q, market)) {
            kept.push_back(Kept{*s, normalizedNFC(market.title()), normalizedNFC(market.coin), &market});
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
    std::vector<Market> out;
    out.reserve(kept.size());
    for (const Kept& k : kept) {
        out.push_back(*k.market);
    }
    return out;
}

} // namespace veltrane

#pragma once

// The price-level ladder one would write in an afternoon, as the reference the L2 benches measure the
// incremental book against: per side a std::map from the price in integer ticks to the size in integer
// lots, a delta applied in place (removals by position in the held side, then each change inserted or
// replaced), and the best `depth` levels of each side with their running size handed out.
//
// Two ways in, side by side: `apply(Delta)` takes a delta whose numbers are ticks already (the plain
// design at its best), `apply(JSONValue)` reads the incremental feed's delta object
// ({"c","t","l":[[{"p","s"}...],[...]],"r":[[positions],[...]]}) and parses its decimal texts into
// ticks itself. Both refuse what they cannot apply by throwing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/OrderBook.h"

namespace plainbench {

class PlainL2Ladder {
public:
    // Eight places after the point: every price and size of the benches' books fits.
    static constexpr int kScale = 8;

    struct Level {
        std::int64_t price = 0;
        std::int64_t size = 0;
    };
    struct Change {
        std::int64_t price = 0;
        std::int64_t size = 0;
    };
    struct Delta {
        std::int64_t time = 0;
        std::array<std::vector<Change>, 2> changes;        // bids, asks
        std::array<std::vector<std::int64_t>, 2> removals; // positions in the held side
    };
    struct Row {
        std::int64_t price = 0;
        std::int64_t size = 0;
        std::int64_t total = 0; // this level's size and every better one's
    };
    struct Top {
        std::int64_t time = 0;
        std::array<std::vector<Row>, 2> sides;
    };

    PlainL2Ladder(std::string coin, const veltrane::OrderBook& book, std::size_t depth = 20)
        : coin_(std::move(coin)), time_(book.time), depth_(depth) {
        for (const veltrane::BookLevel& level : book.levels[0]) bids_[ticks(level.px)] = ticks(level.sz);
        for (const veltrane::BookLevel& level : book.levels[1]) asks_[ticks(level.px)] = ticks(level.sz);
    }

    // Decimal text to ticks: digits, optionally a point and at most kScale digits; above zero.
    static std::int64_t ticks(std::string_view text) {
        std::int64_t value = 0;
        int fraction = -1;
        int digits = 0;
        for (const char c : text) {
            if (c == '.' && fraction < 0 && digits > 0) {
                fraction = 0;
                continue;
            }
            if (c < '0' || c > '9' || ++digits > 18) throw std::invalid_argument("price");
            value = value * 10 + (c - '0');
            if (fraction >= 0 && ++fraction > kScale) throw std::invalid_argument("price");
        }
        if (digits == 0 || fraction == 0) throw std::invalid_argument("price");
        for (int i = fraction < 0 ? 0 : fraction; i < kScale; ++i) value *= 10;
        if (value <= 0) throw std::invalid_argument("price");
        return value;
    }

    // The same delta with its texts read into ticks (outside any timing, for the int64 variant).
    static Delta parse(const veltrane::JSONValue& delta) {
        Delta parsed;
        parsed.time = delta["t"].int64().value();
        for (std::size_t side = 0; side < 2; ++side) {
            for (const veltrane::JSONValue& change : delta["l"].array()[side].array()) {
                parsed.changes[side].push_back({ticks(*change["p"].string()), ticks(*change["s"].string())});
            }
            for (const veltrane::JSONValue& position : delta["r"].array()[side].array()) {
                parsed.removals[side].push_back(position.int64().value());
            }
        }
        return parsed;
    }

    Top apply(const Delta& delta) {
        if (delta.time < time_) throw std::invalid_argument("time");
        time_ = delta.time;
        applySide(bids_, delta.changes[0], delta.removals[0]);
        applySide(asks_, delta.changes[1], delta.removals[1]);
        return top();
    }

    Top apply(const veltrane::JSONValue& delta) {
        const auto coin = delta["c"].string();
        const auto time = delta["t"].int64();
        if (!coin || *coin != coin_ || !time || *time < time_) throw std::invalid_argument("delta");
        time_ = *time;
        const auto& changes = delta["l"].array();
        const auto& removals = delta["r"].array();
        if (changes.size() != 2 || removals.size() != 2) throw std::invalid_argument("delta");
        applySide(bids_, changes[0], removals[0]);
        applySide(asks_, changes[1], removals[1]);
        return top();
    }

private:
    template <class Side>
    static std::vector<typename Side::iterator> positions(Side& side, const std::vector<std::int64_t>& removals) {
        std::vector<typename Side::iterator> gone;
        gone.reserve(removals.size());
        for (const std::int64_t at : removals) {
            if (at < 0 || at >= static_cast<std::int64_t>(side.size())) throw std::invalid_argument("position");
            gone.push_back(std::next(side.begin(), static_cast<std::ptrdiff_t>(at)));
        }
        return gone;
    }

    template <class Side>
    static void applySide(Side& side, const std::vector<Change>& changes, const std::vector<std::int64_t>& removals) {
        for (const auto& it : positions(side, removals)) side.erase(it);
        for (const Change& change : changes) side.insert_or_assign(change.price, change.size);
    }

    template <class Side>
    static void applySide(Side& side, const veltrane::JSONValue& changes, const veltrane::JSONValue& removals) {
        std::vector<std::int64_t> at;
        at.reserve(removals.array().size());
        for (const veltrane::JSONValue& position : removals.array()) at.push_back(position.int64().value());
        for (const auto& it : positions(side, at)) side.erase(it);
        for (const veltrane::JSONValue& change : changes.array()) {
            const auto price = change["p"].string();
            const auto size = change["s"].string();
            if (!price || !size) throw std::invalid_argument("level");
            side.insert_or_assign(ticks(*price), ticks(*size));
        }
    }

    template <class Side>
    std::vector<Row> rows(const Side& side) const {
        std::vector<Row> out;
        out.reserve(std::min(depth_, side.size()));
        std::int64_t total = 0;
        for (const auto& [price, size] : side) {
            if (out.size() == depth_) break;
            total += size;
            out.push_back({price, size, total});
        }
        return out;
    }

    Top top() const {
        Top view{time_, {rows(bids_), rows(asks_)}};
        if (!view.sides[0].empty() && !view.sides[1].empty() && view.sides[1][0].price < view.sides[0][0].price) {
            throw std::invalid_argument("crossed");
        }
        return view;
    }

    std::string coin_;
    std::int64_t time_;
    std::size_t depth_;
    std::map<std::int64_t, std::int64_t, std::greater<>> bids_;
    std::map<std::int64_t, std::int64_t, std::less<>> asks_;
};

} // namespace plainbench

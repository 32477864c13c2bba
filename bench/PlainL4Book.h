/*
 * Feeds blocks of order changes into a book one change at a time and, when a block is through,
 * copies the best levels into a view that stays until the next block. Both wrappers drive the same
 * PlainBook; they differ in where text becomes ticks, since ticksOf converts a whole block
 * beforehand and PlainTextBook converts inside apply. The id map points straight into the levels
 * and list nodes of the two price maps, so adding and erasing must keep all three in step. Changes
 * depend on their order: an update or removal needs its id added earlier. A change that throws
 * ends the block there, with the earlier changes kept and the view not refreshed.
 */
#pragma once

// The plain order-by-order book the L4 benches compare against: what a competent engineer writes in
// an afternoon. Prices and sizes are int64 ticks; each side is an ordered map of price to level, a
// level a FIFO list of its orders, and one hash map leads from an order id to its level and list
// node. It checks what the reducer checks on the way (no duplicate ids, known ids, unchanged owner,
// side and price) and answers every block with the 20 best levels per side.
//
// Two faces on the same book:
// - `PlainTickBook` is handed the ticks (a block already read into `PlainTickChange`s);
// - `PlainTextBook` is handed the reducer's own input and reads the price and size texts (and the
//   owner's hexadecimal digits) itself, for every change.

#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "VeltraneCore/l4/L4BookModel.h"

namespace plainl4 {

// Prices and sizes in units of 10^-8.
constexpr int kScaleDigits = 8;

using User = std::array<std::uint8_t, 20>;

// One change in ticks. The side, price and user travel with updates and removals too, because the
// book compares them with what it stored under the id.
struct PlainTickChange {
    enum class Kind : std::uint8_t { add, update, remove };
    Kind kind = Kind::add;
    bool bid = true;
    std::uint64_t oid = 0;
    std::int64_t price = 0;
    std::int64_t size = 0; // of an add or update
    User user{};
};

// With snapshot set, the book is emptied before the changes are applied; otherwise they build on
// the orders it already holds.
struct PlainTickBlock {
    bool snapshot = false;
    std::vector<PlainTickChange> changes;
};

// One level as handed out: its price, the summed size of its orders and how many orders there are.
struct PlainRow {
    std::int64_t price = 0;
    std::int64_t size = 0;
    std::int64_t count = 0;
};

// A decimal text ("123", "0.25") as ticks; anything else, or more than 8 places, throws.
inline std::int64_t parseTicks(std::string_view text) {
    std::int64_t value = 0;
    std::size_t i = 0;
    // Stays -1 until the point is seen, then counts the digits after it.
    int places = -1;
    if (text.empty()) {
        throw std::invalid_argument("empty number");
    }
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            if (places >= 0) {
                throw std::invalid_argument("second point");
            }
            places = 0;
            continue;
        }
        if (c < '0' || c > '9') {
            throw std::invalid_argument("not a digit");
        }
        if (places >= 0 && ++places > kScaleDigits) {
            throw std::invalid_argument("too many places");
        }
        // Checked before the multiplication, with 9 held back for the largest digit, so that value
        // * 10 + 9 still fits in 64 bits.
        if (value > (INT64_MAX - 9) / 10) {
            throw std::overflow_error("too large");
        }
        value = value * 10 + (c - '0');
    }
    // Pads to eight places: "0.25" leaves 25 with two places, and six more zeros make 25,000,000;
    // "123" has no point and gets all eight, 12,300,000,000.
    for (int p = places < 0 ? 0 : places; p < kScaleDigits; ++p) {
        if (value > INT64_MAX / 10) {
            throw std::overflow_error("too large");
        }
        value *= 10;
    }
    return value;
}

// The way back from parseTicks, in the shortest form: 25,000,000 becomes "025000000", then
// "0.25000000", then "0.25".
inline std::string ticksText(std::int64_t ticks) {
    char digits[32];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, ticks);
    std::string text(digits, end);
    // Guarantees a digit before the point: at least nine characters are needed, so 0 becomes nine
    // zeros and ends as "0".
    if (text.size() <= static_cast<std::size_t>(kScaleDigits)) {
        text.insert(0, static_cast<std::size_t>(kScaleDigits) + 1 - text.size(), '0');
    }
    text.insert(text.size() - kScaleDigits, 1, '.');
    // The point stops this loop, so zeros of the whole part survive: "100.00000000" shrinks to
    // "100." and not to "1".
    while (text.back() == '0') {
        text.pop_back();
    }
    if (text.back() == '.') {
        text.pop_back();
    }
    return text;
}

// "0x" and 40 hexadecimal digits.
inline User parseUser(std::string_view text) {
    // Built at compile time: each byte maps to its hexadecimal value, or to -1 when it is no such
    // digit.
    static constexpr auto kNibbles = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
        for (int c = 'a'; c <= 'f'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
        for (int c = 'A'; c <= 'F'; ++c) table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
        return table;
    }();
    User user{};
    if (text.size() != 42) {
        throw std::invalid_argument("bad owner");
    }
    // Gathers the sign of every lookup: a single -1 makes it negative for good, so one test after
    // the loop covers all 40 digits.
    int bad = 0;
    for (std::size_t i = 0; i < 20; ++i) {
        // The cast keeps the index within 0 to 255 where char is signed. Digits 'a' and '3' give
        // 10 << 4 | 3, which is 163.
        const int high = kNibbles[static_cast<unsigned char>(text[2 + 2 * i])];
        const int low = kNibbles[static_cast<unsigned char>(text[3 + 2 * i])];
        bad |= high | low;
        user[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if (bad < 0) {
        throw std::invalid_argument("bad owner digit");
    }
    return user;
}

// Holds the orders under two invariants: a level's size is the sum of its orders' sizes, and a
// level without orders is not kept.
class PlainBook {
public:
    void clear() {
        ids_.clear();
        bids_.clear();
        asks_.clear();
    }
    void reserve(std::size_t orders) { ids_.reserve(orders); }
    std::size_t orderCount() const { return ids_.size(); }

    void add(std::uint64_t oid, bool bid, std::int64_t price, std::int64_t size, const User& user) {
        // Tested before the id is claimed, so a refused size leaves no half-filled entry behind.
        if (size <= 0) {
            throw std::invalid_argument("size");
        }
        auto [id, inserted] = ids_.try_emplace(oid);
        if (!inserted) {
            throw std::invalid_argument("duplicate order");
        }
        Level& level = bid ? bids_[price] : asks_[price];
        level.size += size;
        level.orders.push_back(Order{oid, user, size});
        // The entry can hold a pointer and a list iterator because map and list nodes stay put
        // while others come and go.
        id->second = Entry{&level, std::prev(level.orders.end()), price, bid};
    }

    // A new remaining size; zero removes the order.
    void update(std::uint64_t oid, bool bid, std::int64_t price, std::int64_t size, const User& user) {
        const auto id = checked(oid, bid, price, user);
        Level& level = *id->second.level;
        // Uses the order's old size, so it must run before that is overwritten: a level of 10
        // whose order goes from 4 to 1 becomes 10 + (1 - 4) = 7. The order keeps its place in the
        // queue.
        level.size += size - id->second.order->size;
        if (size == 0) {
            erase(id);
        } else {
            id->second.order->size = size;
        }
    }

    void remove(std::uint64_t oid, bool bid, std::int64_t price, const User& user) {
        const auto id = checked(oid, bid, price, user);
        // Must precede erase, which frees the order's node and perhaps the level itself.
        id->second.level->size -= id->second.order->size;
        erase(id);
    }

    void top(std::array<std::vector<PlainRow>, 2>& rows, std::size_t depth = 20) const {
        topOf(bids_, rows[0], depth);
        topOf(asks_, rows[1], depth);
    }

private:
    struct Order {
        std::uint64_t oid;
        User user;
        std::int64_t size;
    };
    struct Level {
        std::int64_t size = 0;
        std::list<Order> orders;
    };
    struct Entry {
        Level* level = nullptr;
        std::list<Order>::iterator order;
        std::int64_t price = 0;
        bool bid = true;
    };
    using Ids = std::unordered_map<std::uint64_t, Entry>;

    // Finds an order and confirms its identity before anything is altered, so a mismatch throws
    // with the book untouched.
    Ids::iterator checked(std::uint64_t oid, bool bid, std::int64_t price, const User& user) {
        const auto id = ids_.find(oid);
        if (id == ids_.end()) {
            throw std::invalid_argument("unknown order");
        }
        if (id->second.bid != bid || id->second.price != price || id->second.order->user != user) {
            throw std::invalid_argument("identity changed");
        }
        return id;
    }

    // Unlinks an order whose size the caller has already taken off the level.
    void erase(Ids::iterator id) {
        Level& level = *id->second.level;
        level.orders.erase(id->second.order);
        // Dropping the emptied level keeps rows of zero orders out of the top; the reference to it
        // is dead from here on.
        if (level.orders.empty()) {
            if (id->second.bid) {
                bids_.erase(id->second.price);
            } else {
                asks_.erase(id->second.price);
            }
        }
        // Last, because the side and price of the level are read from this entry.
        ids_.erase(id);
    }

    template <class Ladder>
    static void topOf(const Ladder& ladder, std::vector<PlainRow>& rows, std::size_t depth) {
        // Clearing keeps the vector's capacity, so a view reused from block to block need not
        // allocate again.
        rows.clear();
        for (auto it = ladder.begin(); it != ladder.end() && rows.size() < depth; ++it) {
            rows.push_back(PlainRow{it->first, it->second.size, static_cast<std::int64_t>(it->second.orders.size())});
        }
    }

    Ids ids_;
    std::map<std::int64_t, Level, std::greater<>> bids_; // best (highest) first
    std::map<std::int64_t, Level> asks_;                // best (lowest) first
};

// Handed ticks.
class PlainTickBook {
public:
    void apply(const PlainTickBlock& block) {
        if (block.snapshot) {
            // The old orders must go first, or a snapshot naming an id already held would be
            // refused as a duplicate.
            book_.clear();
            book_.reserve(block.changes.size());
        }
        for (const PlainTickChange& change : block.changes) {
            switch (change.kind) {
            case PlainTickChange::Kind::add: book_.add(change.oid, change.bid, change.price, change.size, change.user); break;
            case PlainTickChange::Kind::update:
                book_.update(change.oid, change.bid, change.price, change.size, change.user);
                break;
            case PlainTickChange::Kind::remove: book_.remove(change.oid, change.bid, change.price, change.user); break;
            }
        }
        book_.top(view_);
    }
    std::size_t orderCount() const { return book_.orderCount(); }
    const std::array<std::vector<PlainRow>, 2>& view() const { return view_; }

private:
    PlainBook book_;
    std::array<std::vector<PlainRow>, 2> view_;
};

// Handed the reducer's input; reads every change's texts itself and answers with text rows.
class PlainTextBook {
public:
    void apply(const veltrane::L4BookUpdate& update) {
        using Kind = veltrane::L4OrderChange::Kind;
        if (update.snapshot()) {
            book_.clear();
            book_.reserve(update.changes().size());
        }
        for (const veltrane::L4OrderChange& change : update.changes()) {
            const veltrane::L4OrderIdentity& identity = change.identity();
            const bool bid = identity.side() == veltrane::L4OrderIdentity::Side::bid;
            // Read for removals as well, since the book checks price and user there too; the size
            // is read for additions and updates alone.
            const std::int64_t price = parseTicks(identity.rawPrice());
            const User user = parseUser(identity.user());
            switch (change.kind()) {
            case Kind::new_: book_.add(identity.oid(), bid, price, parseTicks(change.order().rawSize()), user); break;
            case Kind::update:
                book_.update(identity.oid(), bid, price, parseTicks(change.order().rawSize()), user);
                break;
            case Kind::remove: book_.remove(identity.oid(), bid, price, user); break;
            }
        }
        book_.top(rows_);
        for (std::size_t side = 0; side < 2; ++side) {
            view_[side].clear();
            for (const PlainRow& row : rows_[side]) {
                // The rows go back to text, so the formatting is part of each apply.
                view_[side].push_back(veltrane::BookLevel{ticksText(row.price), ticksText(row.size), row.count});
            }
        }
    }
    std::size_t orderCount() const { return book_.orderCount(); }
    const std::array<std::vector<veltrane::BookLevel>, 2>& view() const { return view_; }

private:
    PlainBook book_;
    std::array<std::vector<PlainRow>, 2> rows_;
    std::array<std::vector<veltrane::BookLevel>, 2> view_;
};

// A block read into ticks, outside any timing.
inline PlainTickBlock ticksOf(const veltrane::L4BookUpdate& update) {
    using Kind = veltrane::L4OrderChange::Kind;
    PlainTickBlock block;
    block.snapshot = update.snapshot();
    block.changes.reserve(update.changes().size());
    for (const veltrane::L4OrderChange& change : update.changes()) {
        const veltrane::L4OrderIdentity& identity = change.identity();
        PlainTickChange tick;
        tick.kind = change.kind() == Kind::new_ ? PlainTickChange::Kind::add
                    : change.kind() == Kind::update ? PlainTickChange::Kind::update
                                                    : PlainTickChange::Kind::remove;
        tick.bid = identity.side() == veltrane::L4OrderIdentity::Side::bid;
        tick.oid = identity.oid();
        tick.price = parseTicks(identity.rawPrice());
        // A removal carries no size to the book, so its order is not consulted and 0 stands in.
        tick.size = change.kind() == Kind::remove ? 0 : parseTicks(change.order().rawSize());
        tick.user = parseUser(identity.user());
        block.changes.push_back(tick);
    }
    return block;
}

} // namespace plainl4

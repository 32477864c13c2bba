/*
 * Random blocks are built from the reference book's current orders, then given to the reference
 * and to L4BookReducer, and their results are compared after each block. Generator makes the
 * blocks, outcome() turns the reducer's exceptions into values, and compareReads() and
 * comparePage() check status, views, single orders, levels and pages. A refused block empties the
 * reference book, which then needs a snapshot to become live again, so a sequence passes through
 * refusal and recovery many times. All random choices of a sequence, those of the read checks
 * included, come from one seeded engine, so an added or removed draw changes the blocks that
 * follow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <variant>

#include "VeltraneCore/l4/L4BookReducer.h"
#include "tests/l4/L4TestBlocks.h"

// The reducer against a deliberately naive book kept here: it stages every block on copies, redoes
// the ladders by sorting every level and walks whole levels for pages. Random block sequences, valid
// and invalid, must give the same views, orders, pages, errors and resets in both.

using namespace veltrane;
using namespace veltrane::l4test;

namespace {

using Status = L4BookReducer::Status;
using ErrorCase = L4BookError::Case;
using QueryCase = L4BookQueryError::Case;

// One price level, kept as running totals rather than recomputed. While a block is staged a level
// may be empty; a committed level has at least one member, a positive size and a revision.
struct RefLevel {
    // The price text of the change that created the level, which the view shows. If a block
    // empties "100" and then refills it as "100.0", the text stays "100", because empty levels are
    // dropped only after the block's last change.
    std::string rawPrice;
    Decimal size;
    std::set<std::uint64_t> members;
    std::optional<int> revision;
};

// Prices by value: the canonical text names a level.
using RefKey = std::pair<Side, std::string>;

RefKey keyOf(const L4OrderIdentity& identity) {
    return {identity.side(), identity.price().canonicalText()};
}

// Compares the price by value and leaves its text out, so an update that writes "100.0" for an
// order resting at "100" still names the same order.
bool sameIdentity(const L4OrderIdentity& a, const L4OrderIdentity& b) {
    return a.oid() == b.oid() && a.user() == b.user() && a.coin() == b.coin() && a.side() == b.side() &&
           a.price() == b.price();
}

// Turns a failed Decimal operation into the book's own error. The callers pass the operation and
// its status in one expression; the status parameter is a reference, so it is read here after the
// operation has filled it in.
Decimal exact(Decimal value, const DecimalStatus& status) {
    if (status.failed()) {
        throw L4BookError::arithmeticOverflow();
    }
    return value;
}

// A place in one level's order list. It holds only while the level keeps the revision it was
// issued with; afterOID is the last order already given, and 0 is refused.
struct RefCursor {
    Side side;
    Decimal price;
    int revision;
    std::uint64_t afterOID;
};

// The total and totalSize describe the whole level, not the orders left after the cursor.
// hasRevision stays false when the level doesn't exist. The revision number itself isn't exposed,
// since only its presence is compared with the reducer.
struct RefPage {
    std::vector<L4Order> orders;
    std::int64_t total = 0;
    Decimal totalSize;
    bool hasRevision = false;
    std::optional<RefCursor> next;
};

class ReferenceBook {
public:
    ReferenceBook(std::int64_t maximumOrders, std::int64_t maximumChanges)
        : maximumOrders_(maximumOrders), maximumChanges_(maximumChanges) {}

    Status status = Status::awaitingSnapshot;
    std::map<std::uint64_t, L4Order> orders;

    std::variant<L4BookView, ErrorCase> apply(const L4BookUpdate& update) {
        try {
            return applyBlock(update);
        } catch (const L4BookError& error) {
            // Any refusal discards the whole book, even one raised before staging began, such as a
            // block for another coin.
            invalidate();
            return error.errorCase();
        }
    }

    // Keeps height_ and time_, so the snapshot that revives the book must not be older than the
    // last applied block. nextRevision_ is kept too.
    void invalidate() {
        orders.clear();
        levels_.clear();
        status = Status::resynchronizationRequired;
    }

    // Also forgets the watermarks, so the next snapshot may start at a lower height. The status is
    // set last because invalidate() leaves resynchronizationRequired. nextRevision_ keeps
    // counting, so a cursor from before the reset can't match a level built after it.
    void reset() {
        invalidate();
        height_.reset();
        time_.reset();
        status = Status::awaitingSnapshot;
    }

    std::variant<L4BookView, ErrorCase> view(int depth) const {
        try {
            // The state is tested before the depth: depth 0 gives snapshotRequired on a book that
            // isn't live and capacityExceeded on a live one.
            if (status != Status::live || !height_) {
                throw L4BookError::snapshotRequired();
            }
            if (depth < 1 || depth > 1000) {
                throw L4BookError::capacityExceeded();
            }
            return project(levels_, depth, *height_, *time_, static_cast<std::int64_t>(orders.size()));
        } catch (const L4BookError& error) {
            return error.errorCase();
        }
    }

    // Doesn't look at the status; a book that isn't live has no levels, so the result is then
    // empty.
    std::vector<L4Order> sorted(Side side, const Decimal& price) const {
        std::vector<L4Order> result;
        const auto level = levels_.find({side, price.canonicalText()});
        if (level != levels_.end()) {
            for (std::uint64_t oid : level->second.members) { // a std::set ascends
                result.push_back(orders.at(oid));
            }
        }
        return result;
    }

    // The order of the checks decides which error is reported when several apply: limit, price,
    // book state, cursor shape, then cursor age. Errors are returned as values, and the order of
    // the variant's alternatives must match that of outcome(), because comparePage() compares
    // their indexes.
    std::variant<RefPage, ErrorCase, QueryCase> page(Side side, const Decimal& price,
                                                     const std::optional<RefCursor>& after, int limit) const {
        if (limit < 1 || limit > 500) {
            return QueryCase::invalidLimit;
        }
        if (price.sign() <= 0) {
            return QueryCase::invalidPrice;
        }
        if (status != Status::live) {
            return ErrorCase::snapshotRequired;
        }
        const auto level = levels_.find({side, price.canonicalText()});
        if (after) {
            if (after->side != side || !(after->price == price) || after->afterOID == 0) {
                return QueryCase::invalidCursor;
            }
            // A level that has vanished makes its cursor stale too, whereas without a cursor a
            // missing level is just an empty page.
            if (level == levels_.end() || level->second.revision != after->revision) {
                return QueryCase::staleCursor;
            }
        }
        RefPage page;
        if (level == levels_.end()) {
            return page;
        }
        std::vector<std::uint64_t> ids;
        for (std::uint64_t oid : level->second.members) {
            if (!after || oid > after->afterOID) {
                ids.push_back(oid);
            }
        }
        for (std::size_t i = 0; i < ids.size() && i < static_cast<std::size_t>(limit); ++i) {
            page.orders.push_back(orders.at(ids[i]));
        }
        page.total = static_cast<std::int64_t>(level->second.members.size());
        page.totalSize = level->second.size;
        page.hasRevision = true;
        // A cursor is given only when orders remain. With five members and a limit of 2 the pages
        // hold 2, 2 and 1 orders and the third has no cursor; with four members the second page is
        // already the last.
        if (ids.size() > static_cast<std::size_t>(limit)) {
            page.next = RefCursor{side, price, *level->second.revision, page.orders.back().identity().oid()};
        }
        return page;
    }

private:
    // Builds the view from whichever levels it is given, so applyBlock() can test staged levels
    // before they replace the book's. It throws if the book is crossed, a shown level is empty or
    // not positive, or the sizes can't be summed.
    L4BookView project(const std::map<RefKey, RefLevel>& levels, int depth, std::uint64_t height, std::int64_t time,
                       std::int64_t orderCount) const {
        std::vector<std::pair<Decimal, const RefLevel*>> bids;
        std::vector<std::pair<Decimal, const RefLevel*>> asks;
        for (const auto& [key, level] : levels) {
            (key.first == Side::bid ? bids : asks).emplace_back(*Decimal::parse(key.second), &level);
        }
        // The map orders its keys as text, where "100" comes before "96", so both sides are sorted
        // again by value, best price first.
        std::sort(bids.begin(), bids.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::sort(asks.begin(), asks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // Only an ask strictly below the best bid crosses. A bid and an ask both at 100 are
        // accepted, while a bid at 101 against an ask at 100 is refused.
        if (!bids.empty() && !asks.empty() && asks.front().first < bids.front().first) {
            throw L4BookError::crossedBook();
        }
        L4BookView view;
        view.book.coin = "BTC";
        view.book.time = time;
        for (const auto* side : {&bids, &asks}) {
            std::vector<BookLevel> rows;
            Decimal total;
            for (std::size_t i = 0; i < side->size() && i < static_cast<std::size_t>(depth); ++i) {
                const RefLevel& level = *(*side)[i].second;
                if (level.members.empty() || level.size.sign() <= 0) {
                    throw L4BookError::invalidOrder();
                }
                DecimalStatus status;
                // The running total isn't part of the view. It is summed only so that a side whose
                // shown levels can't be added exactly is refused.
                total = exact(Decimal::add(total, level.size, &status), status);
                rows.push_back(BookLevel{level.rawPrice, level.size.canonicalText(),
                                         static_cast<std::int64_t>(level.members.size())});
            }
            view.book.levels.push_back(std::move(rows));
        }
        view.height = height;
        view.orderCount = orderCount;
        // Counts the levels of the whole book, not just those within the depth, as orderCount does
        // for orders.
        view.priceLevelCount = static_cast<std::int64_t>(bids.size() + asks.size());
        view.maximumLevelsPerSide = depth;
        return view;
    }

    // Works on copies and assigns them to the members only after the last step that can refuse the
    // block. The order of the checks matters, since the test compares the exact error: payload,
    // height, time, state, then the changes one by one, and crossing last.
    L4BookView applyBlock(const L4BookUpdate& update) {
        const bool snapshot = update.snapshot();
        if (update.coin() != "BTC" || static_cast<std::int64_t>(update.changes().size()) > maximumChanges_) {
            throw L4BookError::invalidPayload();
        }
        // A snapshot may repeat the current height, but a block of changes must go beyond it: at
        // height 7, a snapshot for 7 passes and changes for 7 are refused. Because the watermark
        // outlives invalidate(), an old block gives invalidWatermark even when a snapshot is
        // needed.
        if (height_ && (snapshot ? update.height() < *height_ : update.height() <= *height_)) {
            throw L4BookError::invalidWatermark();
        }
        if (time_ && update.time() < *time_) {
            throw L4BookError::invalidWatermark();
        }
        if (!snapshot && status != Status::live) {
            throw L4BookError::snapshotRequired();
        }
        // Staging on full copies.
        std::map<std::uint64_t, L4Order> newOrders = snapshot ? std::map<std::uint64_t, L4Order>{} : orders;
        std::map<RefKey, RefLevel> newLevels = snapshot ? std::map<RefKey, RefLevel>{} : levels_;
        // Levels mentioned by any change of the block. They get a new revision even if their
        // content ends up as it was.
        std::set<RefKey> named;
        // Orders that an update in this same block brought to size zero. Such an update already
        // takes the order out, so one later removal of it is accepted as a repeat.
        std::map<std::uint64_t, L4OrderIdentity> zeroRemovals;
        for (const L4OrderChange& change : update.changes()) {
            const L4OrderIdentity& identity = change.identity();
            const auto current = newOrders.find(identity.oid());
            const RefKey key = keyOf(identity);
            // May create an empty level for a price that isn't in the book. It does no harm to the
            // result: either the change fails, or the level is filled or dropped after the loop.
            auto [levelIt, created] = newLevels.try_emplace(key);
            RefLevel& level = levelIt->second;
            if (created) {
                level.rawPrice = identity.rawPrice();
            }
            named.insert(key);
            DecimalStatus status;
            if (change.kind() == L4OrderChange::Kind::new_) {
                // A new order under the same id ends the allowance for a repeated removal; from
                // here a removal must find the new order itself.
                zeroRemovals.erase(identity.oid());
                if (current != newOrders.end()) {
                    throw L4BookError::duplicateOrder();
                }
                // The limit is tested at each insertion, not on the block's result. With a limit
                // of 4 and four orders resting, a removal followed by a new order passes, but the
                // same two changes in reverse are refused.
                if (static_cast<std::int64_t>(newOrders.size()) >= maximumOrders_) {
                    throw L4BookError::capacityExceeded();
                }
                if (!level.members.insert(identity.oid()).second) {
                    throw L4BookError::duplicateOrder();
                }
                level.size = exact(Decimal::add(level.size, change.order().size(), &status), status);
                newOrders.emplace(identity.oid(), change.order());
            } else if (change.kind() == L4OrderChange::Kind::update) {
                if (snapshot) {
                    throw L4BookError::invalidOrder();
                }
                if (current == newOrders.end()) {
                    throw L4BookError::unknownOrder();
                }
                // Must come before the arithmetic: the level was looked up from the change's
                // identity, so with another price the old size would be subtracted from the wrong
                // level.
                if (!sameIdentity(current->second.identity(), identity)) {
                    throw L4BookError::identityChanged();
                }
                // Takes the old size out before adding the new one. For a level of 5 in which an
                // order goes from 2 to 3, the total goes 5, 3, 6.
                const Decimal less = exact(Decimal::subtract(level.size, current->second.size(), &status), status);
                if (less.sign() < 0) {
                    throw L4BookError::arithmeticOverflow();
                }
                level.size = exact(Decimal::add(less, change.order().size(), &status), status);
                if (change.order().size().isZero()) {
                    if (level.members.erase(identity.oid()) == 0) {
                        throw L4BookError::unknownOrder();
                    }
                    newOrders.erase(current);
                    zeroRemovals.insert_or_assign(identity.oid(), identity);
                } else {
                    current->second = change.order();
                }
            } else {
                if (snapshot) {
                    throw L4BookError::invalidOrder();
                }
                if (current == newOrders.end()) {
                    const auto recorded = zeroRemovals.find(identity.oid());
                    if (recorded == zeroRemovals.end()) {
                        throw L4BookError::unknownOrder();
                    }
                    const bool same = sameIdentity(recorded->second, identity);
                    // The allowance is used up by one removal: after an update to zero, the first
                    // removal passes and a second is an unknownOrder.
                    zeroRemovals.erase(recorded);
                    if (!same) {
                        throw L4BookError::identityChanged();
                    }
                    continue;
                }
                if (!sameIdentity(current->second.identity(), identity)) {
                    throw L4BookError::identityChanged();
                }
                if (level.members.erase(identity.oid()) == 0) {
                    throw L4BookError::unknownOrder();
                }
                level.size = exact(Decimal::subtract(level.size, current->second.size(), &status), status);
                if (level.size.sign() < 0) {
                    throw L4BookError::arithmeticOverflow();
                }
                newOrders.erase(current);
            }
            // A level has members exactly when its size is positive. The test runs after each
            // change, so a block can't pass through a broken state and repair it later.
            if (level.members.empty() ? !level.size.isZero() : level.size.sign() <= 0) {
                throw L4BookError::invalidOrder();
            }
        }
        // Has to run before project(), which refuses an empty level among those it shows.
        for (auto it = newLevels.begin(); it != newLevels.end();) {
            it = it->second.members.empty() ? newLevels.erase(it) : std::next(it);
        }
        // Stages the view at depth 20 before anything is committed, so a crossed book or an
        // overflow in the totals refuses the block.
        L4BookView view = project(newLevels, 20, update.height(), update.time(),
                                  static_cast<std::int64_t>(newOrders.size()));
        const int revision = nextRevision_++;
        // Only the named levels that still exist get the block's revision. If a block touches 99
        // alone, a cursor into 100 stays valid. A snapshot starts without levels and so names each
        // one it holds, which makes all earlier cursors stale.
        for (const RefKey& key : named) {
            const auto level = newLevels.find(key);
            if (level != newLevels.end()) {
                level->second.revision = revision;
            }
        }
        orders = std::move(newOrders);
        levels_ = std::move(newLevels);
        height_ = update.height();
        time_ = update.time();
        status = Status::live;
        return view;
    }

    std::int64_t maximumOrders_;
    std::int64_t maximumChanges_;
    std::map<RefKey, RefLevel> levels_;
    // Height and time of the last applied block; both are empty until the first one and again
    // after reset(). A refused block doesn't move them.
    std::optional<std::uint64_t> height_;
    std::optional<std::int64_t> time_;
    // Never goes back, not even on reset(), so a revision isn't used for two states of a level.
    int nextRevision_ = 1;
};

// Puts the reducer's two exception types into one variant, so that a refusal can be compared like
// a result. T must be named by the caller, as it can't be deduced from a lambda.
template <typename T>
std::variant<T, ErrorCase, QueryCase> outcome(const std::function<T()>& body) {
    try {
        return body();
    } catch (const L4BookError& error) {
        return error.errorCase();
    } catch (const L4BookQueryError& error) {
        return error.errorCase();
    }
}

// Prices of both sides overlap around 100-101 so that blocks cross now and then; "100.0" and
// "100" name one level with two texts.
const std::vector<std::string> kBidPrices = {"96", "97.5", "98", "99", "100", "100.0", "101"};
const std::vector<std::string> kAskPrices = {"100", "100.00", "101", "102", "103.25", "104", "105"};
const std::vector<std::string> kSizes = {"1", "2", "0.5", "3.25", "10", "1.50", "7"};
// This size has 39 decimals and kHugeSize has 31 digits before the point, so a level holding both
// needs 70 digits for an exact sum. Such levels strain the arithmetic in a way kSizes doesn't.
const std::string kTinySize = "0." + std::string(38, '0') + "1";
const std::string kHugeSize = "1" + std::string(30, '0');

class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    // Needs n of at least 1, so callers must not pass the size of an empty list.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    bool chance(int percent) { return below(100) < percent; }

    std::string size() {
        if (chance(2)) {
            return chance(50) ? kTinySize : kHugeSize;
        }
        return kSizes[static_cast<std::size_t>(below(static_cast<int>(kSizes.size())))];
    }

    // Ids come from 1 to 24 and owners from two, so new orders often meet an id already in use and
    // changes often meet a resting order.
    L4OrderIdentity randomIdentity() {
        const Side side = chance(50) ? Side::bid : Side::ask;
        const auto& prices = side == Side::bid ? kBidPrices : kAskPrices;
        return ident(static_cast<std::uint64_t>(1 + below(24)), side,
                     prices[static_cast<std::size_t>(below(static_cast<int>(prices.size())))], below(2));
    }

    // A resting order's identity, sometimes with another owner, another text of the same price or
    // another price.
    L4OrderIdentity restingIdentity(const ReferenceBook& book) {
        // With nothing resting there is nothing to pick from, so this test also protects the draw
        // below from an empty range.
        if (book.orders.empty() || chance(20)) {
            return randomIdentity();
        }
        auto it = book.orders.begin();
        std::advance(it, below(static_cast<int>(book.orders.size())));
        const L4OrderIdentity& resting = it->second.identity();
        int user = resting.user() == userOf(0) ? 0 : 1;
        std::string price = resting.rawPrice();
        if (chance(8)) {
            user = 1 - user;
        } else if (chance(8)) {
            // Rewrites the text without changing the value: "100" becomes "100.0" and "97.5"
            // becomes "97.50". Both books must still take it for the same order.
            price = price + (price.find('.') == std::string::npos ? ".0" : "0");
        } else if (chance(5)) {
            // Neither price is in the lists above, so this is a true change of price.
            price = resting.side() == Side::bid ? "95" : "106";
        }
        return ident(resting.oid(), resting.side(), price, user);
    }

    // Picks from the book as it stood before the block, so a later change may name an order that
    // an earlier one removed. The list can be one longer than count, because an update to zero may
    // add its removal.
    std::vector<L4OrderChange> changesFor(const ReferenceBook& book, bool snapshot, int count) {
        std::vector<L4OrderChange> list;
        while (static_cast<int>(list.size()) < count) {
            // In a snapshot 4 percent of the draws are updates or removals, which a snapshot must
            // refuse. Otherwise 45 percent are new orders; the second draw applies to the
            // remaining 55, giving about 30 percent updates and 25 percent removals.
            const int kind = snapshot ? (chance(4) ? 1 + below(2) : 0) : below(100) < 45 ? 0 : below(100) < 55 ? 1 : 2;
            if (kind == 0) {
                const L4OrderIdentity identity = chance(15) ? restingIdentity(book) : randomIdentity();
                list.push_back(L4OrderChange::new_(L4Order(identity, size())));
            } else if (kind == 1) {
                const L4OrderIdentity identity = restingIdentity(book);
                const bool zero = chance(35);
                list.push_back(L4OrderChange::update(identity, zero ? (chance(50) ? "0" : "0.000") : size()));
                if (zero && chance(50)) {
                    // Mostly repeats the removal with the same identity, which is allowed after an
                    // update to zero; the rest name whatever restingIdentity() gives, which may be
                    // another order or a changed identity.
                    list.push_back(L4OrderChange::remove(chance(85) ? identity : restingIdentity(book)));
                }
            } else {
                list.push_back(L4OrderChange::remove(restingIdentity(book)));
            }
        }
        return list;
    }

private:
    std::mt19937_64 random_;
};

void expectSameView(const std::variant<L4BookView, ErrorCase>& expected, const std::variant<L4BookView, ErrorCase, QueryCase>& actual,
                    const char* what) {
    if (std::holds_alternative<ErrorCase>(expected)) {
        // A fatal assertion leaves only this function, and it must stop here because std::get on
        // the wrong alternative would throw. The test notices the failure later through
        // HasFailure().
        ASSERT_TRUE(std::holds_alternative<ErrorCase>(actual)) << what;
        EXPECT_EQ(std::get<ErrorCase>(actual), std::get<ErrorCase>(expected)) << what;
    } else {
        ASSERT_TRUE(std::holds_alternative<L4BookView>(actual)) << what << " failed in the reducer";
        EXPECT_EQ(std::get<L4BookView>(actual), std::get<L4BookView>(expected)) << what;
    }
}

// Compares one page request in both books; returns the cursor pair of the next page, if any.
std::optional<std::pair<L4OrderPageCursor, RefCursor>>
comparePage(const L4BookReducer& reducer, const ReferenceBook& reference, Side side, const Decimal& price,
            const std::optional<std::pair<L4OrderPageCursor, RefCursor>>& after, int limit) {
    // Each book gets the cursor it issued itself. Their revision numbers needn't agree; what must
    // agree is when a cursor is accepted and where the next page starts.
    const auto expected = reference.page(side, price, after ? std::optional(after->second) : std::nullopt, limit);
    const auto actual = outcome<L4OrderPage>([&] {
        return reducer.orderPage(side, price, after ? std::optional(after->first) : std::nullopt, limit);
    });
    if (!std::holds_alternative<RefPage>(expected)) {
        // Index 1 is a book error and index 2 a query error in both variants, so equal indexes
        // mean the same kind of refusal, and the case is compared next.
        EXPECT_EQ(actual.index(), expected.index());
        if (actual.index() == expected.index() && std::holds_alternative<ErrorCase>(expected)) {
            EXPECT_EQ(std::get<ErrorCase>(actual), std::get<ErrorCase>(expected));
        } else if (actual.index() == expected.index()) {
            EXPECT_EQ(std::get<QueryCase>(actual), std::get<QueryCase>(expected));
        }
        return std::nullopt;
    }
    if (!std::holds_alternative<L4OrderPage>(actual)) {
        // The ASSERT macros need a function that returns void, so the failure is recorded and the
        // return written out.
        ADD_FAILURE() << "the reducer refused a page the reference gave";
        return std::nullopt;
    }
    const RefPage& want = std::get<RefPage>(expected);
    const L4OrderPage& got = std::get<L4OrderPage>(actual);
    EXPECT_EQ(got.orders, want.orders);
    EXPECT_EQ(got.totalOrderCount, want.total);
    EXPECT_EQ(got.totalSize, want.totalSize);
    EXPECT_EQ(got.levelRevision.has_value(), want.hasRevision);
    EXPECT_EQ(got.nextCursor.has_value(), want.next.has_value());
    if (got.nextCursor && want.next) {
        EXPECT_EQ(got.nextCursor->afterOID, want.next->afterOID);
        return std::pair(*got.nextCursor, *want.next);
    }
    return std::nullopt;
}

void compareReads(const L4BookReducer& reducer, const ReferenceBook& reference, Generator& random) {
    ASSERT_EQ(reducer.status(), reference.status);
    ASSERT_EQ(reducer.orderCount(), static_cast<std::int64_t>(reference.orders.size()));
    // Depth 0 is an invalid request, 2 can cut the ladder short, and 20 is the depth applyBlock()
    // uses.
    for (int depth : {0, 2, 20}) {
        expectSameView(reference.view(depth), outcome<L4BookView>([&] { return reducer.view(depth); }), "view");
    }
    // Looks at every third id from a random start, for example 1, 4, 7 up to 25. Ids 0 and 25 are
    // never generated, so they check the answer for an unknown order.
    for (std::uint64_t oid = random.below(3); oid <= 25; oid += 3) {
        const auto found = reference.orders.find(oid);
        const std::optional<L4Order> expected =
            found == reference.orders.end() ? std::nullopt : std::optional<L4Order>(found->second);
        EXPECT_EQ(reducer.order(oid), expected) << "order " << oid;
    }
    for (Side side : {Side::bid, Side::ask}) {
        for (const std::string& text : side == Side::bid ? kBidPrices : kAskPrices) {
            const Decimal price = *Decimal::parse(text);
            // The lists hold 100 under two texts, so the lookup is also checked to go by value.
            EXPECT_EQ(reducer.ordersSortedByID(side, price), reference.sorted(side, price)) << text;
            if (!random.chance(25)) {
                continue;
            }
            // Walk the level page by page.
            const int limit = 1 + random.below(4);
            auto cursor = comparePage(reducer, reference, side, price, std::nullopt, limit);
            // Ids run from 1 to 24, so even one order per page ends within the guard; the guard
            // stops a walk whose cursors never end.
            for (int guard = 0; cursor && guard < 30; ++guard) {
                cursor = comparePage(reducer, reference, side, price, cursor, limit);
            }
        }
    }
}

TEST(L4BookDifferentialTests, RandomBlockSequencesAgreeWithANaiveBook) {
    constexpr int kSequences = 1000;
    constexpr int kBlocksPerSequence = 20;
    int refusals = 0;
    int applied = 0;
    std::map<ErrorCase, int> seen;
    for (int sequence = 0; sequence < kSequences; ++sequence) {
        SCOPED_TRACE("sequence " + std::to_string(sequence));
        // The seed depends only on the sequence number, so the number in the failure trace is
        // enough to repeat that sequence.
        Generator random(0x5eed0000ULL + static_cast<std::uint64_t>(sequence));
        // Gives 4 to 27 orders and, below, 3 to 12 changes. The low limits make refusals for
        // capacity common.
        const std::int64_t maximumOrders = 4 + random.below(24);
        const std::int64_t maximumChanges = 3 + random.below(10);
        L4BookReducer reducer(NetworkEnvironment::mainnet, "BTC", maximumOrders, maximumChanges);
        ReferenceBook reference(maximumOrders, maximumChanges);
        std::uint64_t height = 1 + static_cast<std::uint64_t>(random.below(3));
        std::int64_t time = 1000;
        // A cursor pair kept across blocks to check staleness.
        std::optional<std::tuple<Side, Decimal, std::pair<L4OrderPageCursor, RefCursor>, int>> kept;

        for (int block = 0; block < kBlocksPerSequence; ++block) {
            SCOPED_TRACE("block " + std::to_string(block));
            if (random.chance(3)) {
                reducer.invalidate();
                reference.invalidate();
            } else if (random.chance(2)) {
                reducer.resetForNewConnection();
                reference.reset();
                // The new connection may start below the old height, which both books must accept
                // after a reset.
                height = static_cast<std::uint64_t>(random.below(3));
            }
            // The condition covers both tests before the question mark: a book that isn't live
            // gets a snapshot 85 percent of the time, and the other blocks must be refused. A live
            // book gets one 8 percent of the time.
            const bool snapshot = block == 0 || reference.status != Status::live ? random.chance(85) : random.chance(8);
            const int roll = random.below(100);
            // Repeats the height in 4 percent of blocks and steps back in 3 percent, staying at 0
            // rather than wrapping the unsigned value.
            std::uint64_t blockHeight = roll < 4 ? height : roll < 7 ? (height > 0 ? height - 1 : 0) : height + 1;
            const std::int64_t blockTime = random.chance(4) ? time - 1 : time + random.below(2);
            // One block in twenty asks for one change more than the limit allows, to be refused as
            // invalidPayload.
            const int count = random.chance(5) ? static_cast<int>(maximumChanges) + 1
                                               : random.below(static_cast<int>(maximumChanges) + 1);
            std::optional<L4BookUpdate> update;
            if (random.chance(2)) {
                update.emplace("ETH", blockHeight, blockTime, snapshot, std::vector<L4OrderChange>{});
            } else {
                // The changes are drawn from the reference before either book applies the block,
                // so both receive the same update.
                update.emplace("BTC", blockHeight, blockTime, snapshot, random.changesFor(reference, snapshot, count));
            }
            const auto expected = reference.apply(*update);
            const auto actual = outcome<L4BookView>([&] { return reducer.apply(*update); });
            expectSameView(expected, actual, "apply");
            // Height and time follow accepted blocks only, as the book's watermarks do; otherwise
            // the next block's offsets would be measured from a refused one.
            if (std::holds_alternative<L4BookView>(expected)) {
                ++applied;
                height = blockHeight;
                time = blockTime;
            } else {
                ++refusals;
                ++seen[std::get<ErrorCase>(expected)];
            }
            compareReads(reducer, reference, random);
            // Replays a cursor issued before this block. It still works if the block left its
            // level alone, is stale if the level was named or is gone, and gives snapshotRequired
            // if the block was refused.
            if (kept) {
                auto& [side, price, cursors, limit] = *kept;
                comparePage(reducer, reference, side, price, cursors, limit);
                kept.reset();
            }
            if (reference.status == Status::live && !reference.orders.empty()) {
                auto it = reference.orders.begin();
                std::advance(it, random.below(static_cast<int>(reference.orders.size())));
                const Side side = it->second.identity().side();
                const Decimal price = it->second.identity().price();
                // With a limit of 1, a cursor comes back only from a level of at least two orders,
                // so nothing is kept for a level with a single order.
                auto cursors = comparePage(reducer, reference, side, price, std::nullopt, 1);
                if (cursors) {
                    kept.emplace(side, price, *cursors, 1);
                }
            }
            // Stops at the first block that differs, since two books that have parted would fail
            // again in the blocks after it.
            if (::testing::Test::HasFailure()) {
                return;
            }
        }
    }
    // The sequences exercise both outcomes in quantity.
    EXPECT_GT(applied, kSequences * 5);
    // Of the 20,000 blocks more than 5,000 must be applied and more than 2,000 refused. This
    // guards against a change to the generator that would leave the comparison with little to
    // compare.
    EXPECT_GT(refusals, kSequences * 2);
    for (ErrorCase c : {ErrorCase::snapshotRequired, ErrorCase::invalidOrder, ErrorCase::duplicateOrder,
                        ErrorCase::unknownOrder, ErrorCase::identityChanged, ErrorCase::invalidWatermark,
                        ErrorCase::capacityExceeded, ErrorCase::arithmeticOverflow, ErrorCase::crossedBook,
                        ErrorCase::invalidPayload}) {
        // Counts refusals of blocks only, not errors from reads. A case that never came up reads
        // as 0 here and fails.
        EXPECT_GT(seen[c], 20) << "refusal case " << static_cast<int>(c);
    }
    std::printf("applied %d, refused %d\n", applied, refusals);
}

} // namespace

// Order-by-order book: a large snapshot and its re-snapshot, busy blocks, many new levels at once,
// views and pages. Heap use is counted by the allocation meter.
//
// The main figures run twice on the same input objects: on the reducer ("Ours") and on a plain
// reference book ("Plain": an ordered map of levels per side, a FIFO list of orders per level and a
// hash map of ids, producing the same 20-level view), so that their ratio is read from one run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <malloc.h>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "l4/L4BookReducer.h"

#include "AllocationMeter.h"

namespace {

using namespace veltrane;
using Side = L4OrderIdentity::Side;

constexpr const char* kCoin = "BTC";

std::string userText(std::uint64_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string user = "0x" + std::string(40, '0');
    for (int i = 0; i < 16; ++i) {
        user[41 - static_cast<std::size_t>(i)] = kDigits[(n >> (4 * i)) & 0xF];
    }
    return user;
}

L4OrderChange newOrder(std::uint64_t oid, Side side, const std::string& price, const std::string& size, std::uint64_t user) {
    return L4OrderChange::new_(L4Order(L4OrderIdentity(oid, userText(user), kCoin, side, price), size));
}

L4BookReducer makeReducer() {
    return L4BookReducer(NetworkEnvironment::mainnet, kCoin, 2'000'000, 2'000'000);
}

// The reference: what one would write first. It checks what the reducer checks on the way (known
// ids, unchanged owner and level, exact level sums) and answers with the same 20-level view.
class PlainBook {
public:
    void apply(const L4BookUpdate& update) {
        if (update.snapshot()) {
            ids_.clear();
            bids_.clear();
            asks_.clear();
            ids_.reserve(update.changes().size());
        }
        for (const L4OrderChange& change : update.changes()) {
            const L4OrderIdentity& identity = change.identity();
            switch (change.kind()) {
            case L4OrderChange::Kind::new_: {
                if (ids_.contains(identity.oid())) {
                    throw L4BookError::duplicateOrder();
                }
                Level* level = levelOf(ladderOf(identity.side()), identity);
                level->size = level->size + change.order().size();
                level->orders.push_back(Order{identity.oid(), identity.user(), change.order().size(),
                                              change.order().rawSize(), identity.rawPrice()});
                ids_.emplace(identity.oid(), Entry{level, std::prev(level->orders.end())});
                break;
            }
            case L4OrderChange::Kind::update:
            case L4OrderChange::Kind::remove: {
                const auto found = ids_.find(identity.oid());
                if (found == ids_.end()) {
                    throw L4BookError::unknownOrder();
                }
                Level* level = found->second.level;
                Order& order = *found->second.order;
                if (!(level->price == identity.price()) || order.user != identity.user()) {
                    throw L4BookError::identityChanged();
                }
                level->size = level->size - order.size;
                if (change.kind() == L4OrderChange::Kind::update && !change.order().size().isZero()) {
                    order.size = change.order().size();
                    order.rawSize = change.order().rawSize();
                    level->size = level->size + order.size;
                } else {
                    level->orders.erase(found->second.order);
                    ids_.erase(found);
                    if (level->orders.empty()) {
                        ladderOf(identity.side()).erase(level->price);
                    }
                }
                break;
            }
            }
        }
        view_ = {top(bids_), top(asks_)};
    }

    std::size_t orderCount() const { return ids_.size(); }

private:
    struct Order {
        std::uint64_t oid;
        std::string user;
        Decimal size;
        std::string rawSize;
        std::string rawPrice;
    };
    struct Level {
        Decimal price;
        std::string rawPrice;
        Decimal size;
        std::list<Order> orders;
    };
    struct Entry {
        Level* level;
        std::list<Order>::iterator order;
    };
    // Best price first: falling for bids, rising for asks.
    struct Order_ {
        bool descending;
        bool operator()(const Decimal& a, const Decimal& b) const { return descending ? b < a : a < b; }
    };
    using Ladder = std::map<Decimal, Level, Order_>;

    Ladder& ladderOf(Side side) { return side == Side::bid ? bids_ : asks_; }
    static Level* levelOf(Ladder& ladder, const L4OrderIdentity& identity) {
        auto [it, created] = ladder.try_emplace(identity.price());
        if (created) {
            it->second.price = identity.price();
            it->second.rawPrice = identity.rawPrice();
        }
        return &it->second;
    }
    static std::vector<BookLevel> top(const Ladder& ladder) {
        std::vector<BookLevel> rows;
        for (const auto& [price, level] : ladder) {
            if (rows.size() == 20) {
                break;
            }
            rows.push_back(BookLevel{level.rawPrice, level.size.canonicalText(),
                                     static_cast<std::int64_t>(level.orders.size())});
        }
        return rows;
    }

    std::unordered_map<std::uint64_t, Entry> ids_;
    Ladder bids_{Order_{true}};
    Ladder asks_{Order_{false}};
    std::array<std::vector<BookLevel>, 2> view_;
};

// Freed heap stays with the process instead of going back to the system at once: without this the
// reference book, which frees millions of small blocks on a snapshot, would fault its pages in again
// on every snapshot, and its figure would measure the virtual machine's page faults.
const bool kHeapKept = [] {
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

// The two designs behind one face.
struct Ours {
    L4BookReducer reducer = makeReducer();
    void apply(const L4BookUpdate& update) { benchmark::DoNotOptimize(reducer.apply(update)); }
    std::size_t orderCount() const { return static_cast<std::size_t>(reducer.orderCount()); }
};
struct Plain {
    PlainBook book;
    void apply(const L4BookUpdate& update) { book.apply(update); }
    std::size_t orderCount() const { return book.orderCount(); }
};

// 2,000,000 orders on 10,000 bid and 10,000 ask levels, ids shuffled, 10,000 owners.
const L4BookUpdate& bigSnapshot() {
    static const L4BookUpdate update = [] {
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> ids(2'000'000);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            ids[i] = 1'000'000'000 + i * 7;
        }
        std::shuffle(ids.begin(), ids.end(), random);
        std::vector<L4OrderChange> changes;
        changes.reserve(ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const bool bid = i % 2 == 0;
            const std::uint64_t level = (i / 2) % 10'000;
            const std::string price = bid ? std::to_string(50'000 - level) + ".5" : std::to_string(50'001 + level) + ".5";
            changes.push_back(newOrder(ids[i], bid ? Side::bid : Side::ask, price, std::to_string(1 + i % 97) + ".25",
                                       random() % 10'000));
        }
        return L4BookUpdate(kCoin, 1, 1, true, std::move(changes));
    }();
    return update;
}

// The first snapshot into a new book, with the heap it keeps per order.
template <class Book>
void BM_Snapshot2MOrders(benchmark::State& state) {
    const L4BookUpdate& update = bigSnapshot();
    double bytesPerOrder = 0;
    double peakPerOrder = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            auto book = std::make_unique<Book>();
            const std::size_t before = gLiveBytes.load();
            gPeakBytes.store(before);
            state.ResumeTiming();
            book->apply(update);
            state.PauseTiming();
            bytesPerOrder = static_cast<double>(gLiveBytes.load() - before) / 2e6;
            peakPerOrder = static_cast<double>(gPeakBytes.load() - before) / 2e6;
        }
        state.ResumeTiming();
    }
    state.counters["bytes_per_order"] = bytesPerOrder;
    state.counters["peak_bytes_per_order"] = peakPerOrder;
    state.SetItemsProcessed(state.iterations() * 2'000'000);
}
BENCHMARK(BM_Snapshot2MOrders<Ours>)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Snapshot2MOrders<Plain>)->Unit(benchmark::kMillisecond)->Iterations(3);

// A snapshot into a book that already holds the same 2,000,000 orders: what a resynchronisation costs.
template <class Book>
void BM_Resnapshot2MOrders(benchmark::State& state) {
    const L4BookUpdate& update = bigSnapshot();
    auto book = std::make_unique<Book>();
    book->apply(update);
    for (auto _ : state) {
        book->apply(update);
    }
    state.SetItemsProcessed(state.iterations() * 2'000'000);
}
BENCHMARK(BM_Resnapshot2MOrders<Ours>)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_Resnapshot2MOrders<Plain>)->Unit(benchmark::kMillisecond)->Iterations(4);

// Blocks of 1,000 changes at random places of the 2,000,000-order book: size updates ("update"), or
// 500 removals and 500 new orders at the removed orders' prices ("replace"). The blocks are drawn
// from one seed, so both designs see the same sequence; each is built outside the timing.
class BlockSource {
public:
    explicit BlockSource(bool replace) : replace_(replace) {
        for (const L4OrderChange& change : bigSnapshot().changes()) {
            live_.push_back(change.order());
        }
    }

    L4BookUpdate next() {
        std::vector<L4OrderChange> changes;
        changes.reserve(1000);
        for (int i = 0; i < (replace_ ? 500 : 1000); ++i) {
            L4Order& order = live_[random_() % live_.size()];
            if (!replace_) {
                changes.push_back(L4OrderChange::update(order.identity(), sizes_[(height_ + i) % 2]));
                continue;
            }
            changes.push_back(L4OrderChange::remove(order.identity()));
            const L4OrderIdentity& old = order.identity();
            order = L4Order(L4OrderIdentity(nextID_++, old.user(), kCoin, old.side(), old.rawPrice()), "3.5");
            changes.push_back(L4OrderChange::new_(order));
        }
        ++height_;
        return L4BookUpdate(kCoin, height_, static_cast<std::int64_t>(height_), false, std::move(changes));
    }

private:
    bool replace_;
    std::vector<L4Order> live_;
    std::mt19937_64 random_{7};
    std::uint64_t height_ = 1;
    std::uint64_t nextID_ = 5'000'000'000;
    std::array<const char*, 2> sizes_{"4.5", "0.75"};
};

template <class Book>
void blocksOnBigBook(benchmark::State& state, bool replace) {
    auto book = std::make_unique<Book>();
    book->apply(bigSnapshot());
    BlockSource source(replace);
    // Each block is made and dropped outside the timing.
    std::optional<L4BookUpdate> update;
    for (auto _ : state) {
        state.PauseTiming();
        update.reset();
        update.emplace(source.next());
        state.ResumeTiming();
        book->apply(*update);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
template <class Book>
void BM_UpdateBlockOn2MBook(benchmark::State& state) {
    blocksOnBigBook<Book>(state, false);
}
template <class Book>
void BM_ReplaceBlockOn2MBook(benchmark::State& state) {
    blocksOnBigBook<Book>(state, true);
}
BENCHMARK(BM_UpdateBlockOn2MBook<Ours>)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(BM_UpdateBlockOn2MBook<Plain>)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(BM_ReplaceBlockOn2MBook<Ours>)->Unit(benchmark::kMicrosecond)->MinTime(1);
BENCHMARK(BM_ReplaceBlockOn2MBook<Plain>)->Unit(benchmark::kMicrosecond)->MinTime(1);

// One bid level of 100,000 orders (ids 1...100,000) at 100 and one ask at 101.
L4BookUpdate deepLevelSnapshot() {
    std::vector<L4OrderChange> changes;
    for (std::uint64_t oid = 1; oid <= 100'000; ++oid) {
        changes.push_back(newOrder(oid, Side::bid, "100", "1", oid % 500));
    }
    changes.push_back(newOrder(1'000'000'000'000, Side::ask, "101", "1", 1));
    return L4BookUpdate(kCoin, 1, 1, true, std::move(changes));
}

L4BookReducer oneDeepLevel() {
    L4BookReducer reducer = makeReducer();
    reducer.apply(deepLevelSnapshot());
    return reducer;
}

// 1,000 size updates per block on the deep level.
template <class Book>
void BM_UpdateBlockOnDeepLevel(benchmark::State& state) {
    Book book;
    book.apply(deepLevelSnapshot());
    std::uint64_t height = 2;
    std::uint64_t next = 1;
    std::optional<L4BookUpdate> update;
    for (auto _ : state) {
        state.PauseTiming();
        update.reset();
        std::vector<L4OrderChange> changes;
        changes.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            const std::uint64_t oid = next;
            next = next % 100'000 + 1;
            changes.push_back(L4OrderChange::update(L4OrderIdentity(oid, userText(oid % 500), kCoin, Side::bid, "100"),
                                                    height % 2 == 0 ? "2" : "1.5"));
        }
        update.emplace(kCoin, height, static_cast<std::int64_t>(height), false, std::move(changes));
        ++height;
        state.ResumeTiming();
        book.apply(*update);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_UpdateBlockOnDeepLevel<Ours>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateBlockOnDeepLevel<Plain>)->Unit(benchmark::kMicrosecond);

// 500 removals and 500 new orders per block on the deep level.
template <class Book>
void BM_ReplaceBlockOnDeepLevel(benchmark::State& state) {
    Book book;
    book.apply(deepLevelSnapshot());
    std::uint64_t height = 2;
    std::uint64_t oldest = 1;
    std::uint64_t newest = 100'000;
    std::optional<L4BookUpdate> update;
    for (auto _ : state) {
        state.PauseTiming();
        update.reset();
        std::vector<L4OrderChange> changes;
        changes.reserve(1000);
        for (int i = 0; i < 500; ++i) {
            const std::uint64_t oid = oldest++;
            changes.push_back(L4OrderChange::remove(L4OrderIdentity(oid, userText(oid % 500), kCoin, Side::bid, "100")));
            ++newest;
            changes.push_back(newOrder(newest, Side::bid, "100", "1", newest % 500));
        }
        update.emplace(kCoin, height, static_cast<std::int64_t>(height), false, std::move(changes));
        ++height;
        state.ResumeTiming();
        book.apply(*update);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ReplaceBlockOnDeepLevel<Ours>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceBlockOnDeepLevel<Plain>)->Unit(benchmark::kMicrosecond);

// 50,000 bid levels at whole prices 1...50,000, one order each.
L4BookUpdate wideLadderSnapshot() {
    std::vector<L4OrderChange> changes;
    for (std::uint64_t i = 1; i <= 50'000; ++i) {
        changes.push_back(newOrder(i, Side::bid, std::to_string(i), "1", i % 100));
    }
    return L4BookUpdate(kCoin, 1, 1, true, std::move(changes));
}

L4BookReducer wideLadder() {
    L4BookReducer reducer = makeReducer();
    reducer.apply(wideLadderSnapshot());
    return reducer;
}

// A block creating 10,000 levels between the existing ones; a second, untimed block removes them.
template <class Book>
void BM_BlockCreating10kLevels(benchmark::State& state) {
    Book book;
    book.apply(wideLadderSnapshot());
    std::vector<L4OrderChange> adds;
    std::vector<L4OrderChange> removes;
    for (std::uint64_t i = 0; i < 10'000; ++i) {
        const std::string price = std::to_string(1 + i * 5) + ".5";
        const L4OrderIdentity identity(100'000 + i, userText(i), kCoin, Side::bid, price);
        adds.push_back(L4OrderChange::new_(L4Order(identity, "1")));
        removes.push_back(L4OrderChange::remove(identity));
    }
    std::uint64_t height = 2;
    for (auto _ : state) {
        state.PauseTiming();
        {
            const L4BookUpdate create(kCoin, height, static_cast<std::int64_t>(height), false, adds);
            const L4BookUpdate drop(kCoin, height + 1, static_cast<std::int64_t>(height + 1), false, removes);
            height += 2;
            state.ResumeTiming();
            book.apply(create);
            state.PauseTiming();
            book.apply(drop);
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_BlockCreating10kLevels<Ours>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockCreating10kLevels<Plain>)->Unit(benchmark::kMicrosecond);

void BM_ViewDepth20(benchmark::State& state) {
    const L4BookReducer reducer = wideLadder();
    for (auto _ : state) {
        benchmark::DoNotOptimize(reducer.view(20));
    }
}
BENCHMARK(BM_ViewDepth20)->Unit(benchmark::kMicrosecond);

void BM_Page500OnDeepLevel(benchmark::State& state) {
    const L4BookReducer reducer = oneDeepLevel();
    const L4OrderPage first = reducer.orderPage(Side::bid, Decimal(100), std::nullopt, 500);
    const bool fromCursor = state.range(0) != 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            reducer.orderPage(Side::bid, Decimal(100), fromCursor ? first.nextCursor : std::nullopt, 500));
    }
}
BENCHMARK(BM_Page500OnDeepLevel)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

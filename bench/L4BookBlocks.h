#pragma once

// The L4 book benches' common pieces: the reducer and the plain books of PlainL4Book.h behind one face,
// the untimed making of blocks, and the deep level (one price holding 100,000 orders) with its update
// and replace blocks. Used by bench_l4book and by bench_floors.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/l4/L4BookReducer.h"

#include "bench/PlainL4Book.h"

namespace l4bench {

using namespace veltrane;
using Side = L4OrderIdentity::Side;

inline constexpr const char* kCoin = "BTC";

inline std::string userText(std::uint64_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string user = "0x" + std::string(40, '0');
    for (int i = 0; i < 16; ++i) {
        user[41 - static_cast<std::size_t>(i)] = kDigits[(n >> (4 * i)) & 0xF];
    }
    return user;
}

inline L4OrderChange newOrder(std::uint64_t oid, Side side, const std::string& price, const std::string& size, std::uint64_t user) {
    return L4OrderChange::new_(L4Order(L4OrderIdentity(oid, userText(user), kCoin, side, price), size));
}

inline L4BookReducer makeReducer() {
    return L4BookReducer(NetworkEnvironment::mainnet, kCoin, 2'000'000, 2'000'000);
}

// The three designs behind one face. Each is handed its input as prepared outside the timing: the
// reducer and the text-reading plain book take the block as it stands, the tick book the block
// already read into ticks.
struct Ours {
    using Input = const L4BookUpdate*;
    static Input prepare(const L4BookUpdate& update) { return &update; }
    L4BookReducer reducer = makeReducer();
    void apply(Input update) { benchmark::DoNotOptimize(reducer.apply(*update)); }
    std::size_t orderCount() const { return static_cast<std::size_t>(reducer.orderCount()); }
};
struct PlainText {
    using Input = const L4BookUpdate*;
    static Input prepare(const L4BookUpdate& update) { return &update; }
    plainl4::PlainTextBook book;
    void apply(Input update) {
        book.apply(*update);
        benchmark::DoNotOptimize(book.view());
    }
    std::size_t orderCount() const { return book.orderCount(); }
};
struct PlainTicks {
    using Input = plainl4::PlainTickBlock;
    static Input prepare(const L4BookUpdate& update) { return plainl4::ticksOf(update); }
    plainl4::PlainTickBook book;
    void apply(const Input& block) {
        book.apply(block);
        benchmark::DoNotOptimize(book.view());
    }
    std::size_t orderCount() const { return book.orderCount(); }
};

// Applies blocks made outside the timing by `make` (called with the block's number).
template <class Book, class Make>
void timedBlocks(benchmark::State& state, Book& book, Make make, std::int64_t changesPerBlock) {
    std::optional<L4BookUpdate> update;
    std::optional<typename Book::Input> input;
    std::uint64_t number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        input.reset();
        update.reset();
        update.emplace(make(number++));
        input.emplace(Book::prepare(*update));
        state.ResumeTiming();
        book.apply(*input);
    }
    state.SetItemsProcessed(state.iterations() * changesPerBlock);
}

// One bid level of 100,000 orders (ids 1...100,000) at 100 and one ask at 101.
inline const L4BookUpdate& deepLevelSnapshot() {
    static const L4BookUpdate update = [] {
        std::vector<L4OrderChange> changes;
        for (std::uint64_t oid = 1; oid <= 100'000; ++oid) {
            changes.push_back(newOrder(oid, Side::bid, "100", "1", oid % 500));
        }
        changes.push_back(newOrder(1'000'000'000'000, Side::ask, "101", "1", 1));
        return L4BookUpdate(kCoin, 1, 1, true, std::move(changes));
    }();
    return update;
}

// 1,000 size updates per block on the deep level, each order in turn, sizes alternating by block.
class DeepLevelUpdates {
public:
    L4BookUpdate operator()(std::uint64_t number) {
        const std::uint64_t height = number + 2;
        std::vector<L4OrderChange> changes;
        changes.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            const std::uint64_t oid = next_;
            next_ = next_ % 100'000 + 1;
            changes.push_back(L4OrderChange::update(L4OrderIdentity(oid, userText(oid % 500), kCoin, Side::bid, "100"),
                                                    height % 2 == 0 ? "2" : "1.5"));
        }
        return L4BookUpdate(kCoin, height, static_cast<std::int64_t>(height), false, std::move(changes));
    }

private:
    std::uint64_t next_ = 1;
};

// 500 removals of the oldest orders and 500 new orders per block on the deep level.
class DeepLevelReplacements {
public:
    L4BookUpdate operator()(std::uint64_t number) {
        const std::uint64_t height = number + 2;
        std::vector<L4OrderChange> changes;
        changes.reserve(1000);
        for (int i = 0; i < 500; ++i) {
            const std::uint64_t oid = oldest_++;
            changes.push_back(L4OrderChange::remove(L4OrderIdentity(oid, userText(oid % 500), kCoin, Side::bid, "100")));
            ++newest_;
            changes.push_back(newOrder(newest_, Side::bid, "100", "1", newest_ % 500));
        }
        return L4BookUpdate(kCoin, height, static_cast<std::int64_t>(height), false, std::move(changes));
    }

private:
    std::uint64_t oldest_ = 1;
    std::uint64_t newest_ = 100'000;
};

// Blocks of `Blocks` on the deep level, per change.
template <class Book, class Blocks>
void deepLevelBlocks(benchmark::State& state) {
    Book book;
    book.apply(Book::prepare(deepLevelSnapshot()));
    Blocks blocks;
    timedBlocks(state, book, blocks, 1000);
}

} // namespace l4bench

// Account history paging: what the history service does off the main thread for every page, copying
// the kind's cursor and appending a 2,000-row page of fills to it, with the cursor already holding
// 98,000 records (so the page fills it to its limit of 100,000). The copy alone is measured too, and
// the page the next request really gets: it starts at the newest millisecond held, so its first rows
// repeat the records of that millisecond and fold onto them.

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "VeltraneCore/account/AccountHistoryCursor.h"

namespace {

using namespace veltrane;

constexpr std::int64_t firstTime = 1'700'000'000'000;

JSONValue fillAt(std::int64_t time, std::int64_t tid) {
    return JSONValue(JSONValue::Object{{"coin", tid % 3 == 0 ? "ETH" : "BTC"},
                                       {"px", "64123.5"},
                                       {"sz", "0.0125"},
                                       {"side", tid % 2 == 0 ? "B" : "A"},
                                       {"dir", "Open Long"},
                                       {"time", time},
                                       {"tid", tid},
                                       {"oid", tid * 7},
                                       {"fee", "0.0213"},
                                       {"feeToken", "USDC"},
                                       {"closedPnl", "0.0"},
                                       {"hash", "0x6b1c2f0e9a8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a29181716151413121110ff"}});
}

// `count` fills from `start`, four to a millisecond, trade ids from `firstTid`.
JSONValue page(std::int64_t start, std::int64_t firstTid, int count) {
    JSONValue::Array elements;
    elements.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        elements.push_back(fillAt(start + i / 4, firstTid + i));
    }
    return JSONValue(std::move(elements));
}

struct Loaded {
    AccountHistoryCursor cursor{AccountHistoryKind::fills, AccountHistoryWindow(0, 4'000'000'000'000), 100'000};
    JSONValue newPage;
    JSONValue repeatedPage;

    Loaded() {
        std::int64_t time = firstTime;
        for (int p = 0; p < 49; ++p) {
            cursor.append(page(time, p * 2'000, 2'000));
            time += 600;  // past the 500 milliseconds of a page
        }
        newPage = page(time, 49 * 2'000, 2'000);
        // The last page's newest millisecond held four fills (trade ids 97,996 to 97,999).
        repeatedPage = page(time - 600 + 499, 48 * 2'000 + 1'996, 2'000);
    }
};

const Loaded& loaded() {
    static const Loaded l;
    return l;
}

void BM_CopyCursor98k(benchmark::State& state) {
    const auto& l = loaded();
    for (auto _ : state) {
        AccountHistoryCursor copy = l.cursor;
        benchmark::DoNotOptimize(copy.records().data());
    }
}
BENCHMARK(BM_CopyCursor98k)->Unit(benchmark::kMillisecond);

void BM_CopyAndAppendNewPage2kInto98k(benchmark::State& state) {
    const auto& l = loaded();
    for (auto _ : state) {
        AccountHistoryCursor copy = l.cursor;
        copy.append(l.newPage);
        benchmark::DoNotOptimize(copy.records().size());
        if (copy.records().size() != 100'000) state.SkipWithError("page not taken in");
    }
}
BENCHMARK(BM_CopyAndAppendNewPage2kInto98k)->Unit(benchmark::kMillisecond);

void BM_CopyAndAppendNextPage2kInto98k(benchmark::State& state) {
    const auto& l = loaded();
    for (auto _ : state) {
        AccountHistoryCursor copy = l.cursor;
        copy.append(l.repeatedPage);
        benchmark::DoNotOptimize(copy.records().size());
        if (copy.records().size() != 99'996) state.SkipWithError("repeated rows were not folded");
    }
}
BENCHMARK(BM_CopyAndAppendNextPage2kInto98k)->Unit(benchmark::kMillisecond);

// Reading the page's 2,000 elements alone (decoding the fills and building their identities).
void BM_ReadPage2k(benchmark::State& state) {
    const auto& l = loaded();
    for (auto _ : state) {
        for (const auto& element : l.newPage.array()) {
            auto record = AccountHistoryRecord::read(element, AccountHistoryKind::fills);
            benchmark::DoNotOptimize(record.id.data());
        }
    }
}
BENCHMARK(BM_ReadPage2k)->Unit(benchmark::kMillisecond);

} // namespace

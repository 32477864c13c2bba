// The market data service's per-message aggregates: the context book over a 500-market catalog (the
// grouped context payload read, stream, mids and REST writes, fresh marks), and one coin's trade window
// at its full 100,000 trades (intake and summary), with the large-trade monitor on the same messages.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "VeltraneCore/l4/LargeTradeMonitor.h"
#include "VeltraneCore/l4/MarketContextBook.h"
#include "VeltraneCore/l4/TradeObservationWindow.h"

namespace {

using namespace veltrane;

// Shared by the catalog and all the context makers: index i names the same coin, "C" followed by
// i, in each of them.
constexpr int kMarkets = 500;
// Both the number of trades generated per hour and the size given to the trade windows, so one
// generated hour fills a window exactly.
constexpr std::int64_t kTrades = 100'000;
// Must divide kTrades: the message builder fills whole messages without checking the end. 100,000
// / 50 gives 2,000 messages.
constexpr std::int64_t kTradesPerMessage = 50;
constexpr std::int64_t kHourStart = 1'700'000'000'000;
// 100,000 trades spread over the hour.
constexpr std::int64_t kSpacing = 3'600'000 / kTrades;

// Appended rather than concatenated: GCC 12 reports a false overlap (-Wrestrict) for "C" + std::string.
std::string coinName(int i) {
    std::string coin = "C";
    coin += std::to_string(i);
    return coin;
}

// The fraction is appended as it stands, so its leading zeros count: 107 and "25" give "107.25".
std::string priceText(int whole, std::string_view fraction) {
    std::string text = std::to_string(whole);
    text += '.';
    text += fraction;
    return text;
}

std::vector<Market> catalog() {
    std::vector<Market> markets;
    for (int i = 0; i < kMarkets; ++i) {
        const std::string coin = coinName(i);
        markets.emplace_back(coin, coin, i, 2, 10, Market::Kind::perp, false, std::nullopt, std::nullopt,
                             std::nullopt, false, std::nullopt, std::nullopt);
    }
    return markets;
}

AssetContext context(int i, int round) {
    // Only the mark, and the mid and oracle prices copied from it, depend on the round; market 7
    // in round 3 gets "107.3". Different rounds therefore give a book values that really change.
    AssetContext c;
    c.markPx = priceText(100 + i, std::to_string(round % 100));
    c.midPx = c.markPx;
    c.prevDayPx = "99.5";
    c.dayNtlVlm = "123456789.12";
    c.funding = "0.0000125";
    c.openInterest = "98765.4";
    c.oraclePx = c.markPx;
    return c;
}

AssetContextMap contexts(int round) {
    AssetContextMap map;
    for (int i = 0; i < kMarkets; ++i) {
        map.emplace(coinName(i), context(i, round));
    }
    return map;
}

// Builds {"ctxs": [[string, [500 contexts]]]}: one group, whose second element lists the contexts.
// They are put in by ascending index, the same order as catalog(), and that order must be kept in
// step on both sides.
JSONValue groupedPayload() {
    JSONValue::Array entries;
    for (int i = 0; i < kMarkets; ++i) {
        entries.push_back(context(i, 0).toJSON());
    }
    JSONValue::Array validator{JSONValue(""), JSONValue(std::move(entries))};
    JSONValue::Array groups{JSONValue(std::move(validator))};
    return JSONValue(JSONValue::Object{{"ctxs", JSONValue(std::move(groups))}});
}

void BM_ContextBookReadGroupedPayload(benchmark::State& state) {
    // The message as it arrives: text read into a tree, then matched against the catalog.
    const std::string text = groupedPayload().write();
    const std::vector<Market> markets = catalog();
    for (auto _ : state) {
        AssetContextMap read = MarketContextBook::assetContexts(JSONValue::parse(text), markets);
        benchmark::DoNotOptimize(read);
    }
    state.SetItemsProcessed(state.iterations() * kMarkets);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ContextBookReadGroupedPayload);

void BM_ContextBookApplyStream(benchmark::State& state) {
    MarketContextBook book;
    // Two rounds prepared in advance and applied in turn, so each write changes the marks
    // ("100.0", then "100.1" for the first coin) instead of repeating what the book holds.
    const AssetContextMap update[2] = {contexts(0), contexts(1)};
    double receivedAt = 0;
    for (auto _ : state) {
        // The receipt time doubles as the iteration count: 0, 1, 2 pick maps 0, 1, 0. The cast is
        // needed because % does not take a double.
        book.applyStream(update[static_cast<int>(receivedAt) % 2], receivedAt);
        receivedAt += 1;
    }
    state.SetItemsProcessed(state.iterations() * kMarkets);
}
BENCHMARK(BM_ContextBookApplyStream);

void BM_ContextBookApplyMids(benchmark::State& state) {
    MarketContextBook book;
    // Gives the book a context for every coin first, so the mids below meet coins it already
    // knows.
    book.applyStream(contexts(0), 0);
    std::unordered_map<std::string, std::string> mids[2];
    for (int i = 0; i < kMarkets; ++i) {
        mids[0].emplace(coinName(i), priceText(100 + i, "25"));
        mids[1].emplace(coinName(i), priceText(100 + i, "75"));
    }
    std::size_t round = 0;
    for (auto _ : state) {
        // Alternates between the .25 and .75 prices, so that each call brings a different mid for
        // every coin.
        book.applyMids(mids[round++ % 2]);
    }
    state.SetItemsProcessed(state.iterations() * kMarkets);
}
BENCHMARK(BM_ContextBookApplyMids);

void BM_ContextBookMergeREST(benchmark::State& state) {
    // Half the coins were streamed after the request went out and keep their contexts.
    MarketContextBook book;
    const AssetContextMap rest = contexts(2);
    AssetContextMap streamedHalf;
    // Even indexes only, 250 of the 500 coins. They carry round 3 and the REST map round 2, so the
    // two sources differ on each coin they share.
    for (int i = 0; i < kMarkets; i += 2) {
        streamedHalf.emplace(coinName(i), context(i, 3));
    }
    double receivedAt = 0;
    for (auto _ : state) {
        // The revision has to be read before applyStream: it marks the moment the request went
        // out. Read after it, the streamed half would count as older than the request, and the
        // case measured would be lost.
        const std::int64_t startedAt = book.revision();
        book.applyStream(streamedHalf, receivedAt);
        book.mergeREST(rest, startedAt, receivedAt);
        receivedAt += 1;
    }
    state.SetItemsProcessed(state.iterations() * kMarkets);
}
BENCHMARK(BM_ContextBookMergeREST);

void BM_ContextBookFreshMarks(benchmark::State& state) {
    MarketContextBook book;
    book.applyStream(contexts(0), 100);
    for (auto _ : state) {
        // The contexts were received at 100 and are asked about at 110, a gap of 10 against the
        // limit of 15.
        auto marks = book.freshMarks(110, 15);
        benchmark::DoNotOptimize(marks);
    }
    state.SetItemsProcessed(state.iterations() * kMarkets);
}
BENCHMARK(BM_ContextBookFreshMarks);

// The hour's trades in messages of 50, in receipt order; sizes vary so that a few percent are large.
std::vector<std::vector<Trade>> hourOfMessages(std::int64_t from, std::int64_t firstTid) {
    std::vector<std::vector<Trade>> messages;
    for (std::int64_t i = 0; i < kTrades; i += kTradesPerMessage) {
        std::vector<Trade> message;
        for (std::int64_t j = i; j < i + kTradesPerMessage; ++j) {
            const std::int64_t tid = firstTid + j;
            std::string size = "0.45";
            // One trade in 37, about 2.7 percent, has size 0.45, worth about 29,445 at the fixed
            // price. The others run from 0.01 to 0.09 and are worth at most about 5,889; id 10
            // gives 10 % 9 = 1, hence "0.02".
            if (tid % 37 != 0) {
                size = "0.0";
                size += static_cast<char>('1' + tid % 9);
            }
            // Trades lie 36 ms apart, so the last one falls 99,999 * 36 = 3,599,964 ms after the
            // start, still inside the hour. An hour generated from 3,600,000 ms later continues
            // the same spacing.
            message.push_back(Trade{"BTC", tid % 2 == 0 ? "B" : "A", "65432.5", size, from + j * kSpacing, tid});
        }
        messages.push_back(std::move(message));
    }
    return messages;
}

// The message must not be empty, since back() is read unchecked. Receipt is set 20 ms after the
// last trade's time.
std::int64_t receiptOf(const std::vector<Trade>& message) { return message.back().time + 20; }

void BM_TradeWindowIngestHour(benchmark::State& state) {
    // A fresh window takes the hour's 100,000 trades, 50 per message.
    const auto messages = hourOfMessages(kHourStart, 1);
    for (auto _ : state) {
        // Built inside the loop, so each iteration starts empty; its construction and destruction
        // are timed with the intake.
        TradeObservationWindow window("BTC", kTrades);
        window.connect(kHourStart);
        for (const auto& message : messages) {
            window.ingest(message, receiptOf(message));
        }
        benchmark::DoNotOptimize(window);
    }
    state.SetItemsProcessed(state.iterations() * kTrades);
}
BENCHMARK(BM_TradeWindowIngestHour)->Unit(benchmark::kMillisecond);

// The same hour with one trade in every 40 messages stamped a second before its neighbours: every
// minute then holds a trade out of order.
std::vector<std::vector<Trade>> hourWithLateTrades(std::int64_t from, std::int64_t firstTid) {
    auto messages = hourOfMessages(from, firstTid);
    // Only the time moves; the id and the place in the message stay. At 36 ms a trade, a second
    // back puts the 50th trade before the 27 that precede it in its own message.
    for (std::size_t i = 0; i < messages.size(); i += 40) messages[i].back().time -= 1'000;
    return messages;
}

// The hour's generator is passed in, so the ordered and the late-trade runs go through the same
// steps and differ only in their data.
void ingestWhenFull(benchmark::State& state, std::vector<std::vector<Trade>> (*hour)(std::int64_t, std::int64_t)) {
    // Steady state: the window holds 100,000 trades and each message of 50 evicts as many.
    TradeObservationWindow window("BTC", kTrades);
    window.connect(kHourStart);
    for (const auto& message : hour(kHourStart, 1)) {
        window.ingest(message, receiptOf(message));
    }
    // Times and ids both carry on from the first hour (ids from 100,001), so these trades are new
    // to the window and push older ones out.
    const auto next = hour(kHourStart + 3'600'000, kTrades + 1);
    std::size_t index = 0;
    for (auto _ : state) {
        // All 2,000 messages of the second hour are used up. Feeding them again would repeat ids
        // the window has already taken, so it is refilled with the first hour, untimed because
        // that costs far more than the one message measured.
        if (index == next.size()) {
            state.PauseTiming();
            index = 0;
            window = TradeObservationWindow("BTC", kTrades);
            for (const auto& message : hour(kHourStart, 1)) {
                window.ingest(message, receiptOf(message));
            }
            state.ResumeTiming();
        }
        window.ingest(next[index], receiptOf(next[index]));
        ++index;
    }
    state.SetItemsProcessed(state.iterations() * kTradesPerMessage);
}

void BM_TradeWindowIngestWhenFull(benchmark::State& state) { ingestWhenFull(state, hourOfMessages); }
BENCHMARK(BM_TradeWindowIngestWhenFull);

void BM_TradeWindowIngestWhenFullWithLateTrades(benchmark::State& state) { ingestWhenFull(state, hourWithLateTrades); }
BENCHMARK(BM_TradeWindowIngestWhenFullWithLateTrades);

void BM_TradeWindowSummary(benchmark::State& state) {
    TradeObservationWindow window("BTC", kTrades);
    window.connect(kHourStart);
    // Ends as the receipt time of the last message, 3,599,984 ms after the start, so that the
    // summary is asked for with even the first trade less than an hour old.
    std::int64_t now = kHourStart;
    for (const auto& message : hourOfMessages(kHourStart, 1)) {
        now = receiptOf(message);
        window.ingest(message, now);
    }
    for (auto _ : state) {
        TradeWindowSummary summary = window.summary(now, 10'000);
        benchmark::DoNotOptimize(summary);
    }
    // Counts the whole window for each summary, so the rate reads as trades held per second,
    // whatever share of them a call visits.
    state.SetItemsProcessed(state.iterations() * kTrades);
}
BENCHMARK(BM_TradeWindowSummary)->Unit(benchmark::kMicrosecond);

void BM_LargeTradeMonitorIngest(benchmark::State& state) {
    // Each message of 50 trades arrives twice, as the venue repeats trades across messages.
    const auto messages = hourOfMessages(kHourStart, 1);
    for (auto _ : state) {
        // A new monitor for each iteration: one kept from the last would already have met these
        // ids, and the first intake of each message would be a repeat too.
        LargeTradeMonitor monitor("BTC", 20'000);
        for (const auto& message : messages) {
            benchmark::DoNotOptimize(monitor.ingest(message, receiptOf(message)));
            benchmark::DoNotOptimize(monitor.ingest(message, receiptOf(message)));
            benchmark::DoNotOptimize(monitor.takeBatch());
        }
    }
    // Doubled because each trade is handed in twice.
    state.SetItemsProcessed(state.iterations() * kTrades * 2);
}
BENCHMARK(BM_LargeTradeMonitorIngest)->Unit(benchmark::kMillisecond);

} // namespace

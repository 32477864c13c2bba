// Market data service: one display frame that publishes a 20-level book, 50 new trades and a live
// candle against a full tape (500 trades) and chart (5,000 candles); the intake of a 200-trade
// message; one stream batch (a prepared book, 50 trades, a candle) into the pending state; the
// memory that 12 trade windows of 100,000 trades each hold; and the intake of one all-markets context
// batch of 1,000 markets. Beside the service: the trade tape following the service through such frames,
// and the painting of a symbol as the views paint one beside a text.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include "VeltraneApp/book/TradeTapeSurface.h"
#include "VeltraneApp/book/TradeTapeView.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "bench/AllocationMeter.h"
#include "bench/OffscreenApplication.h"
#include "tests/app/MarketDataServiceFixture.h"

namespace {

using namespace veltrane;
using namespace veltrane::test;

constexpr std::int64_t kReceipt = 1'700'000'000'000;

// Fifty trades a second: trade n is stamped 20 ms after trade n - 1, and its message is received 100 ms
// after the newest trade it carries.
std::int64_t tradeTime(std::int64_t tid) { return kReceipt + tid * 20; }
std::int64_t receiptAfter(std::int64_t lastTid) { return tradeTime(lastTid) + 100; }

JSONValue tradesJSON(const std::string& coin, std::int64_t firstTid, int count, bool hashes) {
    JSONValue::Array array;
    array.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::int64_t tid = firstTid + i;
        JSONValue::Object object{{"coin", JSONValue(coin)},       {"side", i % 2 ? "A" : "B"},
                                 {"px", "64123.5"},                {"sz", "0.0125"},
                                 {"time", tradeTime(tid)}, {"tid", tid}};
        if (hashes) {
            const std::string digits = std::to_string(tid);
            object.emplace_back("hash", JSONValue("0x" + std::string(64 - digits.size(), 'c') + digits));
        }
        array.emplace_back(std::move(object));
    }
    return JSONValue(std::move(array));
}

JSONValue candleJSON(std::int64_t t, const std::string& close) {
    return Candle{t, t + 899'999, "BTC", "15m", "64000", "65000", "63000", close, "12.5", 300}.toJSON();
}

struct LiveMarket {
    MarketDataServiceFixture f;
    std::int64_t nextTid = 1;
    std::int64_t bookTime = 1;
    double now = 100;
    int candleCloses = 0;

    LiveMarket() {
        f.liveBTC();
        JSONValue::Array candles;
        for (int i = 0; i < 5'000; ++i) candles.push_back(candleJSON(i * 900'000LL, "64500"));
        f.s().ingest(SocketMessage{"candle", JSONValue(std::move(candles))}, "BTC", Timeframe::m15, kReceipt);
        f.s().ingest(SocketMessage{"trades", tradesJSON("BTC", nextTid, 500, true)}, "BTC", Timeframe::m15,
                     receiptAfter(nextTid + 499));
        nextTid += 500;
        frame();
        frame();  // the baseline's trades: a second intake is no longer a baseline
    }

    enum Part { book = 1, trades = 2, candle = 4, all = 7 };

    void stage(int parts = all) {
        if (parts & book) {
            f.s().ingest(SocketMessage{"l2Book", bookOf("BTC", bookTime++, 20, std::to_string(1 + bookTime % 7)).toJSON()},
                         "BTC", Timeframe::m15, kReceipt);
        }
        if (parts & trades) {
            f.s().ingest(SocketMessage{"trades", tradesJSON("BTC", nextTid, 50, true)}, "BTC", Timeframe::m15,
                         receiptAfter(nextTid + 49));
            nextTid += 50;
        }
        if (parts & candle) {
            f.s().ingest(
                SocketMessage{"candle", candleJSON(4'999 * 900'000LL, std::to_string(64'000 + candleCloses++ % 900))},
                "BTC", Timeframe::m15, kReceipt);
        }
    }

    void frame() {
        f.s().flushFrame(now);
        now += 1.0 / 60.0;
    }
};

// The argument picks what each frame publishes: 1 the book, 2 the trades, 4 the candle (7: all three).
void BM_FramePublishingBookTradesAndCandle(benchmark::State& state) {
    LiveMarket market;
    for (auto _ : state) {
        state.PauseTiming();
        market.stage(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        market.frame();
    }
    state.counters["trades"] = static_cast<double>(market.f.s().tape().trades().size());
    state.counters["links"] = static_cast<double>(market.f.s().tape().tradeExplorerURLs()->size());
    state.counters["candles"] = static_cast<double>(market.f.s().candles().chartSeries().candles().size());
    state.counters["published"] = static_cast<double>(market.f.s().bookGate().bookMetrics().published);
}
BENCHMARK(BM_FramePublishingBookTradesAndCandle)->Arg(7)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// The same frames with the trade tape following the service, as in the book column: the service's frame,
// then its one change signal, which the tape follows. The argument picks what each frame publishes, as
// above (1: only the book, so the tape's inputs are unchanged; 2: the trades).
void BM_FrameWithTheTapeFollowing(benchmark::State& state) {
    bench::offscreenApplication();
    LiveMarket market;
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    QWidget host;
    const MarketDataService& service = market.f.s();
    auto* view = new TradeTapeView({service.directory(), service.tape(), service.candles(), service.status()}, numbers,
                                   TradeTapeView::Options{{}, {}, "UTC"}, &host);
    host.resize(310, 600);
    view->resize(310, 600);
    market.f.frames.flush();
    for (auto _ : state) {
        state.PauseTiming();
        market.stage(static_cast<int>(state.range(0)));
        state.ResumeTiming();
        market.frame();
        market.f.frames.flush();
    }
    state.counters["rows"] = static_cast<double>(view->current()->rows()->rowCount());
}
BENCHMARK(BM_FrameWithTheTapeFollowing)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// One symbol painted as a SymbolImage paints itself: 12 points at 100 % and 200 % text scale.
void BM_SymbolImagePaint(benchmark::State& state) {
    bench::offscreenApplication();
    const double scale = static_cast<double>(state.range(0)) / 100;
    SymbolImage image(QStringLiteral("arrow.clockwise"), 12, QColor(30, 30, 30), scale);
    image.resize(image.sizeHint());
    QImage canvas(image.sizeHint(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        canvas.fill(Qt::transparent);
        image.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(canvas.constBits());
    }
}
BENCHMARK(BM_SymbolImagePaint)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

// A symbol's pixmap asked for again at the same size and colour, as a button asks on every paint.
void BM_SymbolPixmap(benchmark::State& state) {
    bench::offscreenApplication();
    for (auto _ : state) {
        const QPixmap pixmap = SymbolIcons::pixmap(QStringLiteral("xmark"), QColor(30, 30, 30), 12, 2);
        benchmark::DoNotOptimize(pixmap.cacheKey());
    }
}
BENCHMARK(BM_SymbolPixmap)->Unit(benchmark::kMicrosecond);

void BM_IngestTwoHundredTrades(benchmark::State& state) {
    LiveMarket market;
    for (auto _ : state) {
        state.PauseTiming();
        // The stream hands over a message it already holds: building it is not part of the intake.
        const SocketMessage trades{"trades", tradesJSON("BTC", market.nextTid, 200, true)};
        const std::int64_t receipt = receiptAfter(market.nextTid + 199);
        market.nextTid += 200;
        state.ResumeTiming();
        market.f.s().ingest(trades, "BTC", Timeframe::m15, receipt);
        state.PauseTiming();
        market.frame();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IngestTwoHundredTrades)->Unit(benchmark::kMicrosecond);

// One batch of the selected market's stream as the stream loop hands it on, into the pending state:
// a prepared 20-level book, a message of 50 trades and one candle.
void BM_StreamBatchIntoPendingState(benchmark::State& state) {
    LiveMarket market;
    BookStream stream(keyOf(market.f.btc), publicSource());
    std::int64_t bookTime = 1'000;
    for (auto _ : state) {
        state.PauseTiming();
        ++bookTime;
        const PreparedMarketBook prepared =
            stream.next(bookOf("BTC", bookTime, 20, std::to_string(1 + bookTime % 7)), market.now - 0.001);
        const SocketMessage trades{"trades", tradesJSON("BTC", market.nextTid, 50, true)};
        const std::int64_t receipt = receiptAfter(market.nextTid + 49);
        market.nextTid += 50;
        const SocketMessage candle{
            "candle", candleJSON(4'999 * 900'000LL, std::to_string(64'000 + market.candleCloses++ % 900))};
        state.ResumeTiming();
        benchmark::DoNotOptimize(market.f.s().bufferPreparedBook(prepared, "BTC"));
        market.f.s().ingest(trades, "BTC", Timeframe::m15, receipt);
        market.f.s().ingest(candle, "BTC", Timeframe::m15, receipt);
        state.PauseTiming();
        market.frame();
        state.ResumeTiming();
    }
    state.counters["published"] = static_cast<double>(market.f.s().bookGate().bookMetrics().published);
}
BENCHMARK(BM_StreamBatchIntoPendingState)->Unit(benchmark::kMicrosecond);

// The bytes the service holds after twelve coins have each been fed 100,000 trades within one hour.
void BM_TwelveFullTradeWindows(benchmark::State& state) {
    double held = 0;
    for (auto _ : state) {
        const std::size_t before = gLiveBytes.load();
        {
            MarketDataServiceFixture f;  // nothing selected: every coin is taken in
            const std::size_t afterSetup = gLiveBytes.load();
            for (int coin = 0; coin < 12; ++coin) {
                std::string name = "C";
                name += std::to_string(coin);  // not "C" + ...: GCC 12 warns falsely about that at -O3
                // 100,000 trades within the hour before the last receipt.
                for (int batch = 0; batch < 100; ++batch) {
                    const std::int64_t first = batch * 1'000LL;
                    f.s().ingest(SocketMessage{"trades", tradesJSON(name, first, 1'000, false)}, name, Timeframe::m15,
                                 receiptAfter(first + 999));
                    MarketDataServiceTestAccess::clearPendingTrades(f.s());
                }
            }
            held = static_cast<double>(gLiveBytes.load() - afterSetup);
            benchmark::DoNotOptimize(before);
        }
    }
    state.counters["heldMiB"] = held / (1024.0 * 1024.0);
    state.counters["bytesPerTrade"] = held / 1'200'000.0;
}
BENCHMARK(BM_TwelveFullTradeWindows)->Iterations(1)->Unit(benchmark::kMillisecond);

// One "allDexsAssetCtxs" batch of the price stream for a catalog of 1,000 perpetuals, matched against
// the catalog and merged into the context book.
void BM_IngestPriceContextsOfAThousandMarkets(benchmark::State& state) {
    MarketDataServiceFixture f;
    std::vector<Market> markets;
    JSONValue::Array contexts;
    for (int i = 0; i < 1'000; ++i) {
        std::string name = "C";
        name += std::to_string(i);  // as above: GCC 12 warns falsely about "C" + ... at -O3
        markets.push_back(perpMarket(std::move(name), i));
        const std::string price = std::to_string(100 + i) + ".25";
        contexts.emplace_back(JSONValue::Object{{"markPx", JSONValue(price)},
                                                {"midPx", JSONValue(price)},
                                                {"oraclePx", JSONValue(price)},
                                                {"prevDayPx", "99.5"},
                                                {"dayNtlVlm", "1234567.5"},
                                                {"funding", "0.0000125"},
                                                {"openInterest", "1200.5"},
                                                {"premium", "0.0001"},
                                                {"impactPxs", JSONValue(JSONValue::Array{JSONValue(price), JSONValue(price)})}});
    }
    f.s().directory().applyCatalog(markets, {}, 0, f.now());
    JSONValue::Array groups{JSONValue(JSONValue::Array{JSONValue(""), JSONValue(std::move(contexts))})};
    const SocketMessage message{"allDexsAssetCtxs", JSONValue(JSONValue::Object{{"ctxs", JSONValue(std::move(groups))}})};
    double now = f.now();
    for (auto _ : state) {
        now += 0.1;
        benchmark::DoNotOptimize(f.s().directory().ingestPrice(message, now));
    }
    state.counters["contexts"] = static_cast<double>(MarketDataServiceTestAccess::contextBook(f.s()).contexts().size());
}
BENCHMARK(BM_IngestPriceContextsOfAThousandMarkets)->Unit(benchmark::kMicrosecond);

} // namespace

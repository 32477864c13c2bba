#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VT_WINDOW_SANITIZED_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VT_WINDOW_SANITIZED_HEAP 1
#endif
#ifdef VT_WINDOW_SANITIZED_HEAP
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

#include "VeltraneCore/l4/TradeObservationWindow.h"
#include "tests/l4/ReferenceTradeWindow.h"

using namespace veltrane;

namespace {

constexpr std::int64_t kOneHour = 3'600'000;

// Heap bytes the process holds, as its allocator counts them.
std::size_t heapBytesInUse() {
#ifdef VT_WINDOW_SANITIZED_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

struct Stream {
    const char* name;
    std::uint64_t seed;
    std::int64_t capacity;
    int messages;
    int tradesPerMessage;
    // Milliseconds between messages, at most.
    int step;
    // In a thousand trades: repeats of an earlier trade, late trades, and texts that are not plain
    // decimals; in a thousand messages: a reconnect, and a jump of several minutes.
    int repeats;
    int late;
    int oddTexts;
    int reconnects;
    int jumps;
    // The first trade number: near a change of digit count, number and text order part.
    std::int64_t firstTid;
};

// Prices and sizes from short lists, so that notionals and times tie and the order of equal trades
// shows; a few texts a plain decimal does not give back.
const char* const kPrices[] = {"1", "2", "1.5", "10", "0.5", "100.25", "97123.5", "0.000123"};
const char* const kWindowSizes[] = {"1", "2", "0.5", "3.000", "0.01234", "20"};
const char* const kOddTexts[] = {"2.5e1", "01.5", ".5", "5.", "1E2", "000.1", "12345678901234567890123.5",
                                 "0.0000000000000000000000000000000000001", "+1", "1.5 "};

TEST(TradeObservationWindowReference, EveryStreamSummarisesAsTheWholeTradeWindowDoes) {
    const Stream streams[] = {
        {"in order, small", 1, 20, 400, 4, 700, 0, 0, 0, 0, 0, 1},
        {"repeats and late trades", 2, 30, 600, 5, 900, 150, 120, 0, 20, 0, 95},
        {"odd texts", 3, 25, 500, 5, 800, 100, 60, 250, 30, 0, 990},
        {"same milliseconds", 4, 40, 500, 8, 3, 200, 200, 50, 10, 0, 9'990},
        {"reconnects and jumps", 5, 50, 900, 6, 20'000, 80, 80, 30, 80, 30, 99'990},
        {"capacity one", 6, 1, 300, 3, 500, 300, 300, 100, 40, 10, 1},
        {"a large capacity past the hour", 7, 600, 900, 10, 5'000, 50, 30, 20, 15, 5, 999'990},
        {"late into earlier minutes", 8, 60, 700, 6, 15'000, 100, 400, 40, 20, 0, 90},
    };
    for (const Stream& stream : streams) {
        SCOPED_TRACE(stream.name);
        std::mt19937_64 random(stream.seed);
        const auto chance = [&](int perThousand) {
            return static_cast<int>(random() % 1000) < perThousand;
        };
        const auto pick = [&](const auto& list) { return std::string(list[random() % std::size(list)]); };

        TradeObservationWindow window("BTC", stream.capacity);
        reference::ReferenceWindow plain("BTC", stream.capacity);
        std::int64_t now = 1'700'000'000'000 + static_cast<std::int64_t>(random() % 60'000);
        std::int64_t tid = stream.firstTid;
        std::vector<Trade> sent;
        window.connect(now);
        plain.connect(now);
        for (int m = 0; m < stream.messages; ++m) {
            now += static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(stream.step + 1));
            if (chance(stream.jumps)) {
                now += 60'000 * static_cast<std::int64_t>(1 + random() % 40);
            }
            if (chance(stream.reconnects)) {
                window.disconnect(now);
                plain.disconnect(now);
                now += static_cast<std::int64_t>(random() % 5'000);
                window.connect(now);
                plain.connect(now);
            }
            std::vector<Trade> message;
            for (int t = 0; t < stream.tradesPerMessage; ++t) {
                if (!sent.empty() && chance(stream.repeats)) {
                    Trade again = sent[sent.size() - 1 - random() % std::min<std::size_t>(sent.size(), 200)];
                    if (chance(500)) again.sz = pick(kWindowSizes);
                    if (chance(300)) again.side = again.side == "B" ? "A" : "B";
                    message.push_back(std::move(again));
                    continue;
                }
                Trade trade{"BTC", chance(500) ? "B" : "A", pick(kPrices), pick(kWindowSizes), now, tid++};
                if (chance(stream.late)) {
                    trade.time -= static_cast<std::int64_t>(random() % 150'000);
                }
                if (chance(stream.oddTexts)) {
                    (chance(500) ? trade.px : trade.sz) = pick(kOddTexts);
                }
                if (chance(20)) trade.coin = "ETH";
                if (chance(10)) trade.px = "0";
                if (chance(10)) trade.time = now + 6'000;
                if (chance(10)) trade.time = now - kOneHour - 1;
                message.push_back(trade);
            }
            sent.insert(sent.end(), message.begin(), message.end());
            window.ingest(message, now);
            plain.ingest(message, now);

            SCOPED_TRACE(m);
            ASSERT_EQ(window.count(), plain.count());
            for (const double threshold : {0.0, 1.0, 15.0, 1e6}) {
                ASSERT_EQ(window.summary(now, threshold), plain.summary(now, threshold)) << threshold;
            }
            // A summary asked later or earlier than the last intake reads the same trades.
            const std::int64_t other = now + static_cast<std::int64_t>(random() % (2 * kOneHour)) - kOneHour / 2;
            ASSERT_EQ(window.summary(other, 2.0), plain.summary(other, 2.0));
        }
        // A copy summarises as its original.
        const TradeObservationWindow copy = window;
        EXPECT_EQ(copy.summary(now, 1.0), plain.summary(now, 1.0));
    }
}

// Texts on either side of what a held trade's digits take: the largest 32-bit digits and one more,
// 15 and 16 digits after the point, a notional whose factors round. Each gives back its text and its
// notional, whichever way it is held.
TEST(TradeObservationWindowReference, TextsAtTheEdgesOfTheHeldDigitsSummariseAsTheWholeTradeWindowDoes) {
    const char* const edges[] = {"4294967295", "4294967296", "429496729.5", "429496729.6", "99999999999",
                                 "0.000000000000001", "0.0000000000000001", "0.100000000000001",
                                 "1.0000000000000001", "0.1", "0.3", "3.3333333", "18446744073709551615",
                                 "18446744073709551616", "7.000000000000000"};
    std::int64_t now = 1'700'000'000'000;
    std::int64_t tid = 1;
    TradeObservationWindow window("BTC", 1'000);
    reference::ReferenceWindow plain("BTC", 1'000);
    for (const char* const px : edges) {
        for (const char* const sz : edges) {
            SCOPED_TRACE(std::string(px) + " x " + sz);
            now += 7;
            const std::vector<Trade> message{Trade{"BTC", tid % 2 == 0 ? "B" : "A", px, sz, now, tid}};
            ++tid;
            window.ingest(message, now);
            plain.ingest(message, now);
            // A threshold at the trade's very notional, and a step of the last bit either side of it.
            const double notional = *parseDouble(px) * *parseDouble(sz);
            for (const double threshold : {0.0, 1e-16, 0.03, 1.0, 1e9, 1e30, notional,
                                           std::nextafter(notional, 0.0), std::nextafter(notional, 1e300)}) {
                ASSERT_EQ(window.summary(now, threshold), plain.summary(now, threshold)) << threshold;
            }
        }
    }
}

// A busy coin's full window: 500 trades a second for five minutes against a capacity of 100,000, in the
// stream's order with a repeat and a late trade now and then. Each held trade costs at most 30 bytes
// of heap, the spare room of the minute being filled and the index of minutes taken out of order
// included.
TEST(TradeObservationWindowReference, AFullWindowHoldsEachTradeInAtMost30Bytes) {
    constexpr std::int64_t kCapacity = 100'000;
    std::mt19937_64 random(11);
    const std::size_t before = heapBytesInUse();
    TradeObservationWindow window("BTC", kCapacity);
    std::int64_t now = 1'700'000'000'000;
    std::int64_t tid = 400'000'000'000'000;
    double price = 97'000;
    for (int m = 0; m < 15'000; ++m) {
        now += 20;
        std::vector<Trade> message;
        for (int t = 0; t < 10; ++t) {
            price += static_cast<double>(static_cast<int>(random() % 21) - 10) / 10.0;
            const std::string px = std::to_string(static_cast<std::int64_t>(price * 10));
            Trade trade{"BTC", random() % 2 == 0 ? "B" : "A", px.substr(0, px.size() - 1) + "." + px.back(),
                        "0.0" + std::to_string(1'000 + random() % 9'000), now, tid++};
            if (random() % 5'000 == 0) trade.time -= 1'500;
            message.push_back(std::move(trade));
        }
        if (m % 97 == 0) message.push_back(message.front());
        window.ingest(message, now);
    }
    ASSERT_EQ(window.count(), kCapacity);
    const std::size_t held = heapBytesInUse() - before;
    const double perTrade = static_cast<double>(held) / static_cast<double>(window.count());
    EXPECT_LE(perTrade, 30.0) << held << " bytes";
    RecordProperty("bytesPerHeldTrade", std::to_string(perTrade));
}

} // namespace

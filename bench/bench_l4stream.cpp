// The L4 stream's hot path for one large block: the bounded decoding of one message of 1,000,000
// diffs and its mapping to a book update, timed and with the peak of heap in use (counted by the
// allocation meter; the message bytes themselves are not counted).
//
// Beside it, on the same bytes in the same run, the plain references of PlainL4Book.h: the text-reading
// one decodes the message with the same protobuf code and reads every diff's texts into ticks
// ("PlainText"); the one handed ticks has nothing to read after the decoding, so its figure is
// BM_Decode1MDiffs itself.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "VeltraneCore/l4/ProviderL4BoundedDeserializer.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "l4_stream.pb.h"

#include "bench/AllocationMeter.h"
#include "bench/PlainL4Book.h"

namespace {

using namespace veltrane;

constexpr int kDiffs = 1'000'000;
constexpr std::size_t kLimit = 128u * 1024 * 1024;

// One block of a busy book: new orders, size updates and removals at many prices, all of one coin.
const std::string& messageBytes() {
    static const std::string bytes = [] {
        L4BookUpdatesUpdate message;
        message.set_height(900'000'000);
        message.set_time(1'700'000'000'000);
        message.set_snapshot(true);
        message.mutable_diffs()->Reserve(kDiffs);
        static constexpr char kHex[] = "0123456789abcdef";
        for (int i = 0; i < kDiffs; ++i) {
            L4OrderDiff* diff = message.add_diffs();
            diff->set_diff_type(static_cast<L4OrderDiffType>(1 + i % 3));
            diff->set_coin("BTC");
            diff->set_oid(10'000'000'000ull + static_cast<std::uint64_t>(i));
            std::string user = "0x" + std::string(40, '0');
            for (int d = 0, v = i; d < 8; ++d, v >>= 4) user[41 - d] = kHex[v & 15];
            diff->set_user(user);
            diff->set_side(i % 2 == 0 ? "B" : "A");
            diff->set_px(std::to_string(60'000 + i % 5'000) + "." + std::to_string(i % 10));
            diff->set_sz("0." + std::to_string(1 + i % 997));
        }
        return message.SerializeAsString();
    }();
    return bytes;
}

void reportPeak(benchmark::State& state, std::size_t before) {
    state.counters["peakMiB"] = static_cast<double>(gPeakBytes.load() - before) / (1024.0 * 1024.0);
    state.counters["messageMiB"] = static_cast<double>(messageBytes().size()) / (1024.0 * 1024.0);
}

void BM_Decode1MDiffs(benchmark::State& state) {
    const std::string& bytes = messageBytes();
    const ProviderL4BoundedDeserializer deserializer(kLimit);
    std::size_t before = 0;
    for (auto _ : state) {
        before = gLiveBytes.load();
        gPeakBytes.store(before);
        L4BookUpdatesUpdate message;
        deserializer.deserialize(bytes, message);
        benchmark::DoNotOptimize(message.diffs_size());
    }
    reportPeak(state, before);
}
BENCHMARK(BM_Decode1MDiffs)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DecodeAndMap1MDiffs(benchmark::State& state) {
    const std::string& bytes = messageBytes();
    const ProviderL4BoundedDeserializer deserializer(kLimit);
    std::size_t before = 0;
    for (auto _ : state) {
        before = gLiveBytes.load();
        gPeakBytes.store(before);
        L4BookUpdatesUpdate message;
        deserializer.deserialize(bytes, message);
        const L4BookUpdate update = ProviderL4WireMapping::decode(message, "BTC", 2'000'000);
        benchmark::DoNotOptimize(update.changes().size());
    }
    reportPeak(state, before);
}
BENCHMARK(BM_DecodeAndMap1MDiffs)->Unit(benchmark::kMillisecond)->Iterations(3);

// The plain reading: the same decoding, then each diff's kind, side, id, owner, price and size into
// ticks, the coin checked.
plainl4::PlainTickBlock plainRead(const L4BookUpdatesUpdate& message, std::string_view coin) {
    plainl4::PlainTickBlock block;
    block.snapshot = message.snapshot();
    block.changes.reserve(static_cast<std::size_t>(message.diffs_size()));
    for (const L4OrderDiff& diff : message.diffs()) {
        if (diff.coin() != coin || diff.oid() == 0 || (diff.side() != "B" && diff.side() != "A")) {
            throw std::invalid_argument("bad diff");
        }
        plainl4::PlainTickChange change;
        switch (static_cast<int>(diff.diff_type())) {
        case L4_ORDER_DIFF_TYPE_NEW: change.kind = plainl4::PlainTickChange::Kind::add; break;
        case L4_ORDER_DIFF_TYPE_UPDATE: change.kind = plainl4::PlainTickChange::Kind::update; break;
        case L4_ORDER_DIFF_TYPE_REMOVE: change.kind = plainl4::PlainTickChange::Kind::remove; break;
        default: throw std::invalid_argument("bad diff type");
        }
        change.bid = diff.side() == "B";
        change.oid = diff.oid();
        change.user = plainl4::parseUser(diff.user());
        change.price = plainl4::parseTicks(diff.px());
        change.size = change.kind == plainl4::PlainTickChange::Kind::remove ? 0 : plainl4::parseTicks(diff.sz());
        block.changes.push_back(change);
    }
    return block;
}

void BM_DecodeAndRead1MDiffs_PlainText(benchmark::State& state) {
    const std::string& bytes = messageBytes();
    const ProviderL4BoundedDeserializer deserializer(kLimit);
    std::size_t before = 0;
    for (auto _ : state) {
        before = gLiveBytes.load();
        gPeakBytes.store(before);
        L4BookUpdatesUpdate message;
        deserializer.deserialize(bytes, message);
        const plainl4::PlainTickBlock block = plainRead(message, "BTC");
        benchmark::DoNotOptimize(block.changes.size());
    }
    reportPeak(state, before);
}
BENCHMARK(BM_DecodeAndRead1MDiffs_PlainText)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

/*
 * Drives the stream engine with hand-written book messages, first through the synchronous
 * MarketDataStreams and in the last test through the task-based MarketDataEngine. Most tests build
 * an EngineFixture, which opens one stream on a manual clock, and then feed it a snapshot followed
 * by deltas. A delta is accepted only while the stream holds a valid book, so the order of the
 * ingest calls is part of what is tested. Failures are checked twice: as the error thrown by the
 * call and as the fault the stream's quality keeps afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataEngine.h"
#include "VeltraneCore/support/Clock.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"
#include "tests/marketdata/MarketDataTestSupport.h"
#include "tests/support/TestTasks.h"

using namespace veltrane;
using namespace veltrane::mdtest;
using namespace std::chrono_literals;

namespace {

using State = MarketDataQuality::State;
using Fault = MarketDataQuality::Fault;
using EngineCase = MarketDataEngineError::Case;

// The incremental source takes a full book under the key "s", while the publicL2 tests pass the
// bare book. The default time of 100 lies just before the 101 of the deltas.
JSONValue bookSnapshot(std::int64_t time = 100, const std::string& size = "1") {
    return JSONValue(JSONValue::Object{{"s", bookJSON("BTC", time, 2, size)}});
}

// A delta that changes the best bid's size (the book of `snapshot` has bids 99, 98 and asks 101, 102).
JSONValue delta(std::int64_t time = 101, const std::string& size = "5") {
    // "l" lists changed levels and "r" removed positions, each as a pair of bids and asks. The
    // size goes in as text, so a size of "0" still parses and is left for the book to refuse.
    return JSONValue::parse(R"({"u":{"c":"BTC","t":)" + std::to_string(time) + R"(,"l":[[{"p":"99","s":")" + size +
                            R"("}],[]],"r":[[],[]]}})");
}

// A delta that only fits a book holding the level 98 (it removes position 1 of the bids).
JSONValue removal(std::int64_t time = 101) {
    // Positions count from zero: removing 1 from the bids 99, 98 drops 98 and leaves one bid.
    return JSONValue::parse(R"({"u":{"c":"BTC","t":)" + std::to_string(time) + R"(,"l":[[],[]],"r":[[1],[]]}})");
}

// A clock whose every reading is 0.25 s after the previous one, so that processing takes visible time.
class SteppingClock final : public Clock {
public:
    std::int64_t wallMilliseconds() const override { return 0; }
    // The reading is raised before it is returned, so the first caller sees 100.25 and the second
    // 100.5.
    double monotonicSeconds() const override { return reading_ += 0.25; }
    Task<void> sleep(std::chrono::nanoseconds) override { co_return; }

private:
    // Mutable because the clock interface reads time through a const method.
    mutable double reading_ = 100;
};

// The members are initialised in the order written: the engine needs the clock, and the handle
// needs the engine. Reordering them would use an object before it exists. The capacity is 1, so
// the fixture's own stream fills the engine.
struct EngineFixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 500.0);
    MarketDataStreams engine{1, MarketDataQuality::kEnginePolicy, clock};
    MarketDataStreamHandle handle = engine.open(subscriptionOf(MarketDataSourceID::webIncrementalL2));

    double now() const { return clock->monotonicSeconds(); }
    PreparedMarketBook ingest(const JSONValue& message) { return engine.ingest(message, handle, now()); }
    // Empty when the message is accepted. Only engine errors are caught here; a contract or API
    // error passes through and has to be expected by the test itself.
    std::optional<EngineCase> refusal(const JSONValue& message) {
        return engineErrorOf([&] { engine.ingest(message, handle, now()); });
    }
    // Dereferences without a check, so it may only be called while the handle is open. After a
    // close, ask the engine for the optional instead.
    MarketDataQuality quality() const { return *engine.quality(handle); }
};

TEST(MarketDataEngine, OpenChecksSourceAndCapacity) {
    MarketDataStreams engine(1, MarketDataQuality::kEnginePolicy);
    for (const auto source : {MarketDataSourceID::nodeL4, MarketDataSourceID::providerL4}) {
        EXPECT_EQ(contractErrorOf([&] { engine.open(subscriptionOf(source)); }),
                  MarketDataContractError::Case::unsupportedPayload);
    }
    // A refused open must not use up the only slot, or the next open would fail for lack of
    // capacity.
    EXPECT_EQ(engine.activeStreamCount(), 0);
    const MarketDataStreamHandle first = engine.open(subscriptionOf(MarketDataSourceID::publicL2));
    EXPECT_EQ(engine.quality(first)->state(), State::syncing);
    // The same subscription opened twice is not shared; it counts as a second stream against the
    // capacity of 1.
    EXPECT_EQ(engineErrorOf([&] { engine.open(subscriptionOf(MarketDataSourceID::publicL2)); }),
              EngineCase::capacityExceeded);
    engine.close(first);
    const MarketDataStreamHandle second = engine.open(subscriptionOf(MarketDataSourceID::publicL2));
    // A fresh id for the same subscription keeps an old handle from reaching the stream that took
    // its place.
    EXPECT_NE(second.id, first.id);
    EXPECT_EQ(engineErrorOf([&] { engine.ingest(bookJSON("BTC", 1), first, 1); }), EngineCase::inactiveStream);
}

TEST(MarketDataEngine, SnapshotThenDeltasMakeLiveBooks) {
    EngineFixture f;
    const PreparedMarketBook first = f.ingest(bookSnapshot());
    EXPECT_EQ(first.quality.state(), State::live);
    EXPECT_EQ(first.provenance.stamp.receiptOrdinal(), 1u);
    EXPECT_EQ(first.provenance.stamp.connectionID(), f.handle.id);
    EXPECT_TRUE(first.provenance.resetsState);
    EXPECT_EQ(first.depth.bids().size(), 2u);
    // Moves the clock from 500 to 501, which is the receipt uptime expected of the second book.
    f.clock->advance(1s);
    const PreparedMarketBook second = f.ingest(delta());
    EXPECT_EQ(second.book.levels[0][0].sz, "5");
    EXPECT_EQ(second.provenance.stamp.receiptOrdinal(), 2u);
    EXPECT_EQ(second.provenance.stamp.receiptUptime(), 501.0);
    EXPECT_EQ(second.quality, f.quality());
    // Silence turns into staleness only when read.
    EXPECT_EQ(f.quality().state(f.now() + 15), State::live);
    // The last receipt was at 501, so the stream is live up to and including 516 and stale at
    // 516.001.
    EXPECT_EQ(f.quality().state(f.now() + 15.001), State::stale);
}

TEST(MarketDataEngine, FirstDeltaDemandsASnapshot) {
    EngineFixture f;
    // The refused delta still takes receipt ordinal 1 of the stream.
    EXPECT_EQ(f.refusal(delta()), EngineCase::resynchronizationRequired);
    EXPECT_EQ(f.quality().state(), State::resynchronizationRequired);
    EXPECT_EQ(f.quality().fault(), Fault::invalidPayload);
    // A failed message used no ordinal of the quality's: the snapshot is ordinal 2 and brings it back.
    const PreparedMarketBook back = f.ingest(bookSnapshot());
    EXPECT_EQ(back.quality.state(), State::live);
    EXPECT_EQ(back.provenance.stamp.receiptOrdinal(), 2u);
}

TEST(MarketDataEngine, HandleOfAnotherMarketIsInactiveAndChangesNothing) {
    EngineFixture f;
    f.ingest(bookSnapshot());
    const MarketDataQuality before = f.quality();
    // The id is right and only the market differs, so this shows that ingest compares both parts
    // of the handle.
    const MarketDataStreamHandle wrong{f.handle.id, eth()};
    EXPECT_EQ(engineErrorOf([&] { f.engine.ingest(delta(), wrong, f.now()); }), EngineCase::inactiveStream);
    EXPECT_EQ(f.quality(), before);
    // The book is still there: a delta that needs its second bid applies.
    EXPECT_EQ(f.ingest(removal()).book.levels[0].size(), 1u);
    f.engine.close(f.handle);
    EXPECT_EQ(f.refusal(delta()), EngineCase::inactiveStream);
    EXPECT_FALSE(f.engine.quality(f.handle));
}

TEST(MarketDataEngine, FailureResetsTheStreamUntilTheNextSnapshot) {
    EngineFixture f;
    f.ingest(bookSnapshot());
    // A delta of a price level the book refuses ("0" is not a size).
    EXPECT_THROW(f.ingest(delta(101, "0")), APIError);
    // The book's own error reaches the caller unchanged, yet the stream records the failure as an
    // invalid payload.
    EXPECT_EQ(f.quality().fault(), Fault::invalidPayload);
    // This delta would have fitted the old book, but the stream needs a snapshot now.
    EXPECT_EQ(f.refusal(removal()), EngineCase::resynchronizationRequired);
    // An adapter refusal resets too.
    f.ingest(bookSnapshot(200));
    // The message has neither "s" nor "u", so it is refused before it can reach the book.
    EXPECT_EQ(contractErrorOf([&] { f.ingest(JSONValue::parse(R"({"x":1})")); }),
              MarketDataContractError::Case::invalidPayload);
    // Time 201 follows the snapshot's 200 and the bid 98 was in that book, so only the reset
    // explains the refusal.
    EXPECT_EQ(f.refusal(removal(201)), EngineCase::resynchronizationRequired);
}

TEST(MarketDataEngine, QualityFaultsKeepTheirOwnFault) {
    struct Row {
        const char* name;
        double deltaAfter;        // seconds after the snapshot's receipt
        std::int64_t deltaTime;   // exchange time of the delta (the snapshot's is 100)
        Fault expected;
    };
    const Row rows[] = {
        {"baseline expired", 300.001, 101, Fault::baselineExpired},
        {"receipt clock back", -0.5, 101, Fault::clockRegression},
    };
    for (const Row& row : rows) {
        EngineFixture f;
        f.clock->advance(10s);
        f.ingest(bookSnapshot(100));
        // Only the receipt time handed to ingest changes; the clock stays at 510. The rows give
        // 810.001 and 509.5.
        const double receivedAt = f.now() + row.deltaAfter;
        EXPECT_EQ(engineErrorOf([&] { f.engine.ingest(delta(row.deltaTime), f.handle, receivedAt); }),
                  EngineCase::resynchronizationRequired)
            << row.name;
        EXPECT_EQ(f.quality().fault(), row.expected) << row.name;
        // A delta without a book would by itself record invalidPayload, as on a new stream. Here
        // the earlier fault has to survive it.
        EXPECT_EQ(f.refusal(removal(102)), EngineCase::resynchronizationRequired) << row.name;
        EXPECT_EQ(f.quality().fault(), row.expected) << row.name;
    }
    // Exactly 300 s of baseline age still passes.
    EngineFixture f;
    f.ingest(bookSnapshot(100));
    // The silence is far beyond the 15 s staleness limit, but staleness alone does not reset the
    // book, so the next delta makes the stream live again.
    f.clock->advance(300s);
    EXPECT_EQ(f.ingest(delta()).quality.state(), State::live);
}

TEST(MarketDataEngine, InvalidateKeepsTheFirstFaultAndEmptiesTheBook) {
    EngineFixture f;
    f.ingest(bookSnapshot());
    f.engine.invalidate(f.handle, Fault::transport);
    EXPECT_EQ(f.quality().fault(), Fault::transport);
    // A later fault does not replace the first, so the quality keeps telling what originally broke
    // the stream.
    f.engine.invalidate(f.handle, Fault::bufferOverflow);
    EXPECT_EQ(f.quality().fault(), Fault::transport);
    EXPECT_EQ(f.refusal(delta()), EngineCase::resynchronizationRequired);
    EXPECT_EQ(f.quality().fault(), Fault::transport);

    // A second fixture is needed because the first already holds a fault, which would hide the
    // effect of further invalidations.
    EngineFixture g;
    g.ingest(bookSnapshot());
    const MarketDataQuality before = g.quality();
    // An unknown id is ignored without an error.
    g.engine.invalidate(MarketDataStreamHandle{randomUUID(), btc()}, Fault::transport);
    EXPECT_EQ(g.quality(), before);
    // The market is not compared for an invalidation.
    g.engine.invalidate(MarketDataStreamHandle{g.handle.id, eth()}, Fault::transport);
    EXPECT_EQ(g.quality().fault(), Fault::transport);
    // The stream stays a book of its own market: its next snapshot restarts it.
    EXPECT_EQ(g.ingest(bookSnapshot(300)).quality.state(), State::live);
}

TEST(MarketDataEngine, ProcessingTimesComeFromTheEngineClock) {
    MarketDataStreams engine(1, MarketDataQuality::kEnginePolicy, std::make_shared<SteppingClock>());
    const MarketDataStreamHandle handle = engine.open(subscriptionOf(MarketDataSourceID::publicL2));
    const PreparedMarketBook book = engine.ingest(bookJSON("BTC", 5), handle, 7.0);
    // Opening the stream takes no monotonic reading, so ingest gets the first two: 100.25 at the
    // start and 100.5 at the end. The receipt time of 7.0 plays no part in the latency of 0.25 s.
    EXPECT_EQ(book.processingStartedAt, 100.25);
    EXPECT_EQ(book.processingCompletedAt, 100.5);
    const auto summary = engine.latency(handle);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->retainedSamples, 1);
    EXPECT_EQ(summary->maximumSeconds, 0.25);
    // A failed message records no sample.
    EXPECT_ANY_THROW(engine.ingest(bookJSON("ETH", 5), handle, 8.0));
    EXPECT_EQ(engine.latency(handle)->acceptedSamples, 1u);
}

TEST(MarketDataEngine, ActorServesTheStreams) {
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000, 50.0);
    const auto engine = MarketDataEngine::create(1, MarketDataQuality::kEnginePolicy, clock);
    // Each call returns a task that does nothing for the test until run has driven it to its
    // result.
    const MarketDataStreamHandle handle = run(engine->open(subscriptionOf(MarketDataSourceID::webIncrementalL2)));
    EXPECT_EQ(run(engine->activeStreamCount()), 1);
    EXPECT_EQ(run(engine->ingest(bookSnapshot(), handle, clock->monotonicSeconds())).quality.state(), State::live);
    clock->advance(2s);
    const PreparedMarketBook book = run(engine->ingest(delta(), handle, clock->monotonicSeconds()));
    EXPECT_EQ(book.provenance.stamp.receiptUptime(), 52.0);
    // Both accepted messages, the snapshot and the delta, leave a latency sample.
    EXPECT_EQ(run(engine->latency(handle))->acceptedSamples, 2u);
    // Errors cross the hop unchanged.
    EXPECT_THROW(run(engine->ingest(delta(), MarketDataStreamHandle{randomUUID(), btc()}, 1)),
                 MarketDataEngineError);
    run(engine->invalidate(handle, Fault::transport));
    EXPECT_EQ(run(engine->quality(handle))->fault(), Fault::transport);
    run(engine->close(handle));
    EXPECT_FALSE(run(engine->quality(handle)));
    // No stream is left at this point, so this also covers closing everything on an empty engine.
    run(engine->closeAll());
    EXPECT_EQ(run(engine->activeStreamCount()), 0);
}

} // namespace

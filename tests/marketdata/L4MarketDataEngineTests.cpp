// The L4 engine: streams, blocks to prepared books, failures and the quality they leave, order
// questions; and the engine fed by the provider's stream client from a loopback gRPC server, with the
// classification of how each feed ends.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "VeltraneCore/l4/ProviderL4Client.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "VeltraneCore/marketdata/L4ConnectionIssue.h"
#include "VeltraneCore/marketdata/L4MarketDataEngine.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/support/Clock.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"
#include "tests/marketdata/MarketDataTestSupport.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/l4/L4StreamTestMessages.h"
#include "tests/l4/L4TestBlocks.h"
#include "tests/support/L4StreamTestServer.h"
#include "tests/support/TestTasks.h"

using namespace veltrane;
using namespace veltrane::mdtest;
using namespace std::chrono_literals;

namespace {

using State = MarketDataQuality::State;
using Fault = MarketDataQuality::Fault;
using EngineCase = MarketDataEngineError::Case;
using IE = L4OrderInspectionError::Case;
using l4test::add;
using l4test::changes;
using l4test::remove;
using l4test::snapshot;
using Side = L4OrderIdentity::Side;

// Runs the body and returns the case of an inspection error, or nothing if the body finished.
// Exceptions of other types pass through and fail the test, so a wrong kind of error is not
// mistaken for none.
template <typename F>
std::optional<IE> inspectionErrorOf(F&& body) {
    try {
        body();
    } catch (const L4OrderInspectionError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

// Bids 100, 99, ... and asks 101, 102, ...: `levels` levels per side with `perLevel` orders each.
L4BookUpdate ladder(std::uint64_t height, int levels, int perLevel = 2) {
    // Ids run from 1 across both sides in turn: with two orders per level, the first level holds
    // bids 1 and 3 and asks 2 and 4. The total is levels times perLevel times 2. Keep `levels` at
    // 100 or below, since the bid price is 100 minus the level and would otherwise reach zero.
    std::vector<L4OrderChange> list;
    std::uint64_t oid = 1;
    for (int level = 0; level < levels; ++level) {
        for (int i = 0; i < perLevel; ++i) {
            list.push_back(add(oid++, Side::bid, std::to_string(100 - level), "1"));
            list.push_back(add(oid++, Side::ask, std::to_string(101 + level), "1"));
        }
    }
    return snapshot(height, std::move(list));
}

// One engine with one open stream on a clock that moves when a test advances it. The members
// depend on their order: the engine is built with the clock, and the handle comes from the engine.
struct L4Fixture {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 100.0);
    L4MarketDataStreams engine{1, L4MarketDataStreams::kMaximumOrders, L4MarketDataStreams::kMaximumChanges,
                               MarketDataQuality::kEnginePolicy, clock};
    L4MarketDataStreamHandle handle;

    // Opens the stream during construction, so a subscription the engine refuses throws here and
    // not in the test's body.
    explicit L4Fixture(BookGrouping grouping = BookGrouping::full)
        : handle(engine.open(subscriptionOf(MarketDataSourceID::providerL4, btc(), grouping))) {}

    // Read from the same clock the engine was given, so receipt times and the engine's own time
    // agree unless a test passes another time on purpose.
    double now() const { return clock->monotonicSeconds(); }
    PreparedMarketBook ingest(const L4BookUpdate& update) { return engine.ingest(update, handle, now()); }
    // Dereferences the optional without a check, so it may be used while the fixture's stream is
    // open.
    L4MarketDataStreams::Status status() const { return *engine.status(handle); }
};

TEST(L4MarketDataEngine, OpenServesOnlyTheProviderSourceOneStreamAtATime) {
    L4MarketDataStreams engine(1, 10, 10, MarketDataQuality::kEnginePolicy);
    // The refused opens must not take up the single place: the open that follows still succeeds.
    for (const auto source : {MarketDataSourceID::publicL2, MarketDataSourceID::nodeL4}) {
        EXPECT_EQ(contractErrorOf([&] { engine.open(subscriptionOf(source)); }),
                  MarketDataContractError::Case::unsupportedPayload);
    }
    const auto first = engine.open(subscriptionOf(MarketDataSourceID::providerL4));
    const L4MarketDataStreams::Status opened = *engine.status(first);
    EXPECT_EQ(opened.orderCount, 0);
    EXPECT_EQ(opened.priceLevelCount, 0);
    EXPECT_EQ(opened.receivedBatches, 0u);
    EXPECT_EQ(opened.quality.state(), State::syncing);
    // The limit counts open streams, so even the same subscription is refused a second time while
    // the first is open.
    EXPECT_EQ(engineErrorOf([&] { engine.open(subscriptionOf(MarketDataSourceID::providerL4)); }),
              EngineCase::capacityExceeded);
    engine.close(first);
    EXPECT_FALSE(engine.status(first));
    // Closing frees the place, and the new stream gets a new id, so a handle kept from before does
    // not name it.
    EXPECT_NE(engine.open(subscriptionOf(MarketDataSourceID::providerL4)).id, first.id);
}

TEST(L4MarketDataEngine, FirstSnapshotMakesALiveBook) {
    L4Fixture f;
    // 25 levels on two sides with 2 orders each: 50 price levels and 100 orders. The prepared book
    // and its depth show 20 levels per side, while the status counts everything held.
    const PreparedMarketBook book = f.ingest(ladder(7, 25));
    EXPECT_EQ(book.quality.state(), State::live);
    const MarketDataStamp& stamp = book.provenance.stamp;
    EXPECT_EQ(stamp.receiptOrdinal(), 1u);
    EXPECT_EQ(stamp.connectionID(), f.handle.id);
    // The cursor carries the block's height, 7, and no second part.
    EXPECT_EQ(stamp.cursor(), (MarketDataCursor{7, std::nullopt}));
    EXPECT_EQ(stamp.receiptUptime(), 100.0);
    // A snapshot replaces whatever was held, and the provenance says so.
    EXPECT_TRUE(book.provenance.resetsState);
    EXPECT_LE(book.processingStartedAt, book.processingCompletedAt);
    EXPECT_EQ(book.book.levels[0].size(), 20u);
    EXPECT_EQ(book.depth.bids().size(), 20u);
    EXPECT_EQ(f.status().priceLevelCount, 50);
    EXPECT_EQ(f.status().orderCount, 100);
    EXPECT_EQ(f.engine.latency(f.handle)->retainedSamples, 1);
}

TEST(L4MarketDataEngine, DeltaFirstNeedsASnapshotThenRecovers) {
    L4Fixture f;
    // Changes have nothing to apply to before a snapshot. The batch is refused, but it still
    // counts as received.
    EXPECT_EQ(engineErrorOf([&] { f.ingest(changes(5, {add(1, Side::bid, "100", "1")})); }),
              EngineCase::resynchronizationRequired);
    const auto status = f.status();
    EXPECT_EQ(status.receivedBatches, 1u);
    EXPECT_EQ(status.priceLevelCount, 0);
    EXPECT_EQ(status.quality.state(), State::resynchronizationRequired);
    EXPECT_EQ(status.quality.fault(), Fault::baselineExpired);
    // A delta before the snapshot fails again and keeps the fault.
    EXPECT_TRUE(engineErrorOf([&] { f.ingest(changes(6, {add(1, Side::bid, "100", "1")})); }));
    EXPECT_EQ(f.status().quality.fault(), Fault::baselineExpired);
    const PreparedMarketBook book = f.ingest(ladder(7, 1));
    EXPECT_EQ(book.quality.state(), State::live);
    // The ordinal is 3 because the two refused batches used up 1 and 2; it numbers what arrived,
    // not what was accepted.
    EXPECT_EQ(book.provenance.stamp.receiptOrdinal(), 3u);
    EXPECT_EQ(f.status().receivedBatches, 3u);
}

TEST(L4MarketDataEngine, AnotherMarketIsInactiveAndCountsNothing) {
    L4Fixture f;
    f.ingest(ladder(1, 1));
    // The handle has the right id but another market. It is turned away before the batch is
    // counted, so the stream keeps its count, its book and its live state.
    EXPECT_EQ(engineErrorOf([&] { f.engine.ingest(ladder(2, 1), {f.handle.id, eth()}, f.now()); }),
              EngineCase::inactiveStream);
    EXPECT_EQ(f.status().receivedBatches, 1u);
    EXPECT_EQ(f.status().quality.state(), State::live);
}

// Unlike a wrong handle, a bad receipt time belongs to the stream: the batch is counted, the fault
// is recorded and the book is emptied.
TEST(L4MarketDataEngine, BadReceiptTimesAndGroupingsFailAsInvalidEnvelopes) {
    // One value below zero and one that is not finite; each gets its own fixture because the
    // failure changes the stream.
    for (const double bad : {-1.0, std::numeric_limits<double>::infinity()}) {
        L4Fixture f;
        f.ingest(ladder(1, 1));
        EXPECT_EQ(contractErrorOf([&] { f.engine.ingest(ladder(2, 1), f.handle, bad); }),
                  MarketDataContractError::Case::invalidEnvelope);
        EXPECT_EQ(f.status().receivedBatches, 2u);
        EXPECT_EQ(f.status().quality.fault(), Fault::invalidPayload);
        EXPECT_EQ(f.status().orderCount, 0);
    }
    // Opening with this grouping succeeds, and the refusal comes with the batches. The second pass
    // shows that a repeated snapshot does not clear it.
    L4Fixture grouped(BookGrouping::five);
    for (std::uint64_t height = 1; height <= 2; ++height) {
        EXPECT_EQ(contractErrorOf([&] { grouped.ingest(ladder(height, 1)); }),
                  MarketDataContractError::Case::invalidEnvelope);
    }
}

TEST(L4MarketDataEngine, QualityFaultsAreKeptAndTheBookEmptied) {
    // Each row starts from a snapshot with exchange time 1000, then lets `after` pass and sends
    // `next`.
    struct Row {
        const char* name;
        std::chrono::nanoseconds after;
        L4BookUpdate next;
        std::optional<Fault> fault; // of the failure; absent: accepted
    };
    // The first two rows hold the limit from both sides: exactly 300 seconds after the snapshot is
    // accepted, and 1 millisecond more is refused. In the third row little time passes, but the
    // exchange time falls from 1000 to 0, which is a fault of its own.
    const Row rows[] = {
        {"within the baseline age", 300s, changes(2, {add(900, Side::bid, "50", "1")}, 300'001), std::nullopt},
        {"baseline expired", 300s + 1ms, changes(2, {add(900, Side::bid, "50", "1")}, 300'002), Fault::baselineExpired},
        {"exchange clock back", 1s, changes(2, {add(900, Side::bid, "50", "1")}, 0), Fault::clockRegression},
    };
    for (const Row& row : rows) {
        L4Fixture f;
        f.ingest(snapshot(1, {add(1, Side::bid, "100", "1")}, 1000));
        // The clock must move before the batch is sent, since the fixture reads the receipt time
        // from it at that moment.
        f.clock->advance(row.after);
        const auto error = engineErrorOf([&] { f.ingest(row.next); });
        if (!row.fault) {
            EXPECT_FALSE(error) << row.name;
            // An accepted block leaves no failure to examine, so the checks below do not apply.
            continue;
        }
        EXPECT_EQ(error, EngineCase::resynchronizationRequired) << row.name;
        // The thrown case is the same for both failures; the fault in the status is what tells an
        // expired baseline from a clock going back.
        EXPECT_EQ(f.status().quality.fault(), row.fault) << row.name;
        EXPECT_EQ(f.status().orderCount, 0) << row.name;
        // An invalidation afterwards keeps the fault of the failure.
        EXPECT_EQ(f.engine.invalidate(f.handle, Fault::transport)->fault(), row.fault) << row.name;
    }
}

TEST(L4MarketDataEngine, ReducerFailuresResetTheStream) {
    L4Fixture f;
    f.ingest(ladder(1, 3));
    // The ladder used ids 1 to 12, so 999 is unknown. The reducer's error reaches the caller as it
    // is, not wrapped in an engine error, and the whole book is dropped, not just the failed
    // block.
    EXPECT_EQ(l4test::bookErrorOf([&] { f.ingest(changes(2, {remove(999, Side::bid, "100")})); }),
              L4BookError::Case::unknownOrder);
    EXPECT_EQ(f.status().priceLevelCount, 0);
    EXPECT_EQ(f.status().orderCount, 0);
    EXPECT_EQ(f.status().quality.fault(), Fault::invalidPayload);
    // The first fault wins: a transport fault reported later does not hide that the payload was
    // bad.
    EXPECT_EQ(f.engine.invalidate(f.handle, Fault::transport)->fault(), Fault::invalidPayload);
    // A snapshot on the same stream brings it back; the latency ring kept only the successes.
    EXPECT_EQ(f.ingest(ladder(3, 2)).quality.state(), State::live);
    // Two samples: the snapshots at heights 1 and 3. The refused block between them added none.
    EXPECT_EQ(f.engine.latency(f.handle)->acceptedSamples, 2u);
    // A crossed snapshot is the reducer's refusal too.
    EXPECT_EQ(l4test::bookErrorOf([&] {
                  // The bid at 101 stands above the ask at 100, so the snapshot is refused even
                  // though it needs no earlier state.
                  f.ingest(snapshot(4, {add(1, Side::bid, "101", "1"), add(2, Side::ask, "100", "1")}));
              }),
              L4BookError::Case::crossedBook);
}

TEST(L4MarketDataEngine, InvalidateNamesTheStreamById) {
    L4Fixture f;
    // An id the engine does not hold gives an empty answer, not an error.
    EXPECT_FALSE(f.engine.invalidate({randomUUID(), btc()}, Fault::transport));
    f.ingest(ladder(1, 1));
    // The stream is live and has no fault yet, so the transport fault is taken. Invalidating is
    // not a batch, so the count stays at 1.
    const auto quality = f.engine.invalidate(f.handle, Fault::transport);
    EXPECT_EQ(quality->state(), State::resynchronizationRequired);
    EXPECT_EQ(quality->fault(), Fault::transport);
    EXPECT_EQ(f.status().receivedBatches, 1u);
}

// The failures are told apart by what has changed: the connection or the stream named, the time
// since the last receipt, or the level itself.
TEST(L4MarketDataEngine, OrderInspectionChecksContextLivenessAndLevel) {
    L4Fixture f;
    const PreparedMarketBook book = f.ingest(ladder(1, 3, 3));
    const L4OrderInspectionTarget target(book.provenance, Side::bid, Decimal(100));
    // The page limit of 2 is below the 3 orders at the level, so the page carries a cursor for the
    // rest, which is used further down.
    const L4OrderInspectionRequest first(target, std::nullopt, std::nullopt, 2);
    const L4OrderInspectionPage page = f.engine.inspectOrders(first, f.handle, f.now());
    EXPECT_EQ(page.page.orders.size(), 2u);
    EXPECT_EQ(page.page.totalOrderCount, 3);
    EXPECT_EQ(page.stamp, book.provenance.stamp);

    // A target of an older connection of the same market and source.
    MarketBookProvenance older = book.provenance;
    // Copies the provenance and replaces its stamp by one with another connection id, so the
    // target no longer belongs to the open stream although its height is the same.
    older.stamp = MarketDataStamp(1, 1, randomUUID(), 1, MarketDataCursor{1, std::nullopt});
    const L4OrderInspectionRequest stale(L4OrderInspectionTarget(older, Side::bid, Decimal(100)), std::nullopt,
                                         std::nullopt, 2);
    EXPECT_EQ(inspectionErrorOf([&] { f.engine.inspectOrders(stale, f.handle, f.now()); }), IE::changedContext);
    // Here the request is good and the handle names no open stream; the answer is the same changed
    // context.
    EXPECT_EQ(inspectionErrorOf([&] { f.engine.inspectOrders(first, {randomUUID(), btc()}, f.now()); }),
              IE::changedContext);
    // The clock stands still; the time passed in is what counts. Just over 15 seconds after the
    // last receipt, the book is too old to be asked about.
    EXPECT_EQ(inspectionErrorOf([&] { f.engine.inspectOrders(first, f.handle, f.now() + 15.001); }), IE::unavailable);

    // The level changes: the cursor of the first page is refused as a changed level.
    const L4OrderInspectionRequest next(target, page.page.nextCursor, std::nullopt, 2);
    f.clock->advance(1s);
    // A new order at 100 alters the level between two pages. Going on from the old cursor would
    // join pages of two different levels, so the request is refused.
    f.ingest(changes(2, {add(500, Side::bid, "100", "1")}));
    EXPECT_EQ(inspectionErrorOf([&] { f.engine.inspectOrders(next, f.handle, f.now()); }), IE::changedLevel);
    // Queries change nothing.
    EXPECT_EQ(f.status().receivedBatches, 2u);
}

TEST(L4MarketDataEngine, VisibleOrdersReadAsManyLevelsAsAsked) {
    L4Fixture f;
    const PreparedMarketBook book = f.ingest(ladder(1, 60, 2));
    const L4VisibleOrdersContext context(book.provenance);
    // Reads the fixture's time at each call, so a request made after the clock has moved is judged
    // by the new time.
    const auto visible = [&](std::int64_t limit, L4BookDisplayMode mode, std::optional<L4DisplayedLevel> expanded = {}) {
        return f.engine.visibleOrders(L4VisibleOrdersRequest{context, limit, mode, expanded}, f.handle, f.now());
    };
    // The limit counts orders, not levels. With 2 orders per level, five bids take two at 100, two
    // at 99 and one at 98, which is why the fifth stands at 98.
    const L4VisibleOrdersSnapshot five = visible(5, L4BookDisplayMode::orders);
    EXPECT_EQ(five.bids.size(), 5u);
    EXPECT_EQ(five.asks.size(), 5u);
    EXPECT_EQ(five.bids[0].identity().price(), Decimal(100));
    EXPECT_EQ(five.asks[0].identity().price(), Decimal(101));
    EXPECT_EQ(five.bids[4].identity().price(), Decimal(98));
    // The book in the answer keeps its 20 levels even when fewer orders are asked for, and grows
    // with a limit above that: 50 orders bring 50 levels.
    EXPECT_EQ(five.book.levels[0].size(), 20u);
    EXPECT_EQ(visible(50, L4BookDisplayMode::orders).book.levels[1].size(), 50u);
    // In depth mode the order lists stay empty, and orders come with the one expanded level
    // instead, whose total counts the 2 orders resting there.
    const L4VisibleOrdersSnapshot depth =
        visible(5, L4BookDisplayMode::depth, L4DisplayedLevel{Side::ask, Decimal(101)});
    EXPECT_TRUE(depth.bids.empty());
    EXPECT_TRUE(depth.asks.empty());
    EXPECT_EQ(depth.book.levels[0].size(), 20u);
    ASSERT_TRUE(depth.expandedLevel);
    EXPECT_LE(depth.expandedLevel->orders.size(), 3u);
    EXPECT_EQ(depth.expandedLevel->totalOrderCount, 2);
    // The same request is made before and after the clock moves 16 seconds, so the time passed is
    // what makes it unavailable.
    EXPECT_EQ(inspectionErrorOf([&] { visible(5, L4BookDisplayMode::orders); f.clock->advance(16s); visible(5, L4BookDisplayMode::orders); }),
              IE::unavailable);
}

TEST(L4MarketDataEngine, ActorAnswersAndRefusesCancelledVisibleOrders) {
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000, 10.0);
    const auto engine = L4MarketDataEngine::create(1, 1000, 1000, MarketDataQuality::kEnginePolicy, clock);
    // `run` drives a task to its result, so these calls follow one another as in the tests of the
    // plain engine.
    const auto handle = run(engine->open(subscriptionOf(MarketDataSourceID::providerL4)));
    const PreparedMarketBook book = run(engine->ingest(ladder(1, 2), handle, clock->monotonicSeconds()));
    // Two levels on two sides with 2 orders each make 8.
    EXPECT_EQ(run(engine->status(handle))->orderCount, 8);
    EXPECT_TRUE(run(engine->order(1, handle)));
    const L4VisibleOrdersRequest request{L4VisibleOrdersContext(book.provenance), 3, L4BookDisplayMode::orders,
                                         std::nullopt};
    // There are 4 bids, so it is the limit of 3 that cuts the list.
    EXPECT_EQ(run(engine->visibleOrders(request, handle, clock->monotonicSeconds())).bids.size(), 3u);
    // A caller already cancelled gets the cancellation error before anything else is looked at (here
    // a handle naming no stream, which would otherwise be a changed context).
    // The task's answer comes back from the engine's strand on a network thread: the context outlives
    // the test, and is run until the task has ended.
    boost::asio::io_context& io = test::keptIOContext();
    auto busy = boost::asio::make_work_guard(io);
    // A work guard keeps `io.run()` from returning while the task waits for the engine's strand
    // and nothing is queued on this context. It has to be released once the task has ended, or the
    // run would not return.
    const L4MarketDataStreamHandle unknown{randomUUID(), btc()};
    auto task = TaskHandle::spawn(io.get_executor(), [engine, request, unknown, &io]() -> Task<void> {
        // A step before the call, so that the cancellation arrives first.
        co_await boost::asio::post(io, boost::asio::use_awaitable);
        auto answer = co_await engine->visibleOrders(request, unknown, 10.0);
        (void)answer;
    });
    // Cancelled before the context is run below, so the request is already in place when the task
    // reaches the engine call.
    task.cancel();
    // A second coroutine waits for the task to end and then releases the guard, which lets
    // `io.run()` finish.
    boost::asio::co_spawn(
        io,
        [&]() -> Task<void> {
            co_await task.completion();
            busy.reset();
        },
        boost::asio::detached);
    io.run();
    ASSERT_TRUE(task.isFinished());
    ASSERT_TRUE(task.error());
    // The handle names no stream, so a changed context here would mean that the engine had looked
    // at the request before the cancellation.
    EXPECT_THROW(std::rethrow_exception(task.error()), CancellationError);
    // Still the one sample of the snapshot; neither the answered nor the cancelled request added
    // to it.
    EXPECT_EQ(run(engine->latency(handle))->acceptedSamples, 1u);
    EXPECT_EQ(run(engine->invalidate(handle, Fault::transport))->fault(), Fault::transport);
    run(engine->close(handle));
    EXPECT_EQ(run(engine->activeStreamCount()), 0);
}

// The engine fed by the provider's stream client from a loopback gRPC server, as the pump feeds it.
struct FedRun {
    // Holds the books the engine accepted, in order of arrival; its size tells at which message a
    // feed failed.
    std::vector<PreparedMarketBook> books;
    // Null if the stream call returned without throwing.
    std::exception_ptr error;
    std::optional<L4MarketDataEngine::Status> status;
    // The starting value is overwritten at the end of `feed`, once the error and the status are
    // known.
    L4ConnectionIssue issue{L4ConnectionIssue::Case::transportFailure};
};

const ProviderL4Domains kDomains{".main.l4provider.test", ".trial.l4provider.test"};
// Ends in the first of the two suffixes, and the client below is set up for mainnet with it.
// Server and client are given the same name.
const std::string kHost = "node7.main.l4provider.test";

// Plays the messages from a local server through a real client into a fresh engine, and reports
// the accepted books, the error, the final status and the classified end. `between` is how far the
// clock moves after each accepted book.
FedRun feed(const std::vector<L4BookUpdatesUpdate>& messages, const std::shared_ptr<ManualClock>& clock,
            std::chrono::nanoseconds between = 1s) {
    test::L4StreamReply reply;
    reply.messages = messages;
    test::L4StreamTestServer server(kHost, reply);
    // The client keeps the provider's host name but is pointed at the local server's address and
    // given its trust anchor.
    const ProviderL4Client client(ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains),
                                  ProviderL4ClientOptions{server.trustAnchorPEM(), server.address()});
    const auto engine = L4MarketDataEngine::create(1, 500'000, 1'000'000, MarketDataQuality::kEnginePolicy, clock);
    const auto handle = run(engine->open(subscriptionOf(MarketDataSourceID::providerL4)));
    // Shared with the callback, which is a coroutine and holds its own reference to the result.
    auto run_ = std::make_shared<FedRun>();
    try {
        run(client.stream("BTC", ProviderL4Credential("token-1"), 1 << 20, 1000,
                          [engine, handle, clock, run_, between](L4BookUpdate update) -> Task<void> {
                              // Read before the engine is awaited, so it is the time of arrival.
                              // The clock moves after a book is stored: starting from 20, three
                              // blocks arrive at 20, 21 and 22. A refused block throws first and
                              // leaves the clock where it was.
                              const double receivedAt = clock->monotonicSeconds();
                              PreparedMarketBook book = co_await engine->ingest(std::move(update), handle, receivedAt);
                              run_->books.push_back(std::move(book));
                              clock->advance(between);
                          }));
    } catch (...) {
        // Collects the client's own failures as well as those the engine throws inside the
        // callback. They are kept for classification and not rethrown, since in these tests a feed
        // is expected to end.
        run_->error = std::current_exception();
    }
    // Asked after the feed has ended, so it shows the quality and fault the failure left behind.
    run_->status = run(engine->status(handle));
    // The error alone does not settle the issue: the stream's quality is passed along with it, and
    // with no status the error is classified without one.
    run_->issue = L4ConnectionIssue::from(run_->error, run_->status ? std::optional(run_->status->quality) : std::nullopt);
    return std::move(*run_);
}

TEST(L4MarketDataEngine, ProviderFeedBuildsLiveBooksAndClassifiesItsEnd) {
    using l4test::blockOf;
    using IC = L4ConnectionIssue::Case;
    // Shared by all feeds below, so time runs on from one to the next; each feed opens its own
    // stream.
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000, 20.0);
    // A snapshot and two blocks of changes, then the provider ends the stream.
    const FedRun good = feed({blockOf(10, 1000, true, {{.oid = 1, .px = "100"}, {.oid = 2, .side = "A", .px = "101"}}),
                              blockOf(11, 1001, false, {{.oid = 3, .px = "99"}}),
                              blockOf(12, 1002, false, {{.type = L4_ORDER_DIFF_TYPE_REMOVE, .oid = 1, .px = "100"}})},
                             clock);
    // Must hold before `back()` is used below. Order 1 at 100 goes in the third block, which
    // leaves the bid at 99 and the ask at 101: two orders, one level on the bid side.
    ASSERT_EQ(good.books.size(), 3u);
    for (const PreparedMarketBook& book : good.books) EXPECT_EQ(book.quality.state(), State::live);
    EXPECT_EQ(good.books.back().book.levels[0].size(), 1u);
    EXPECT_EQ(good.books.back().book.levels[0][0].px, "99");
    EXPECT_EQ(good.books.back().provenance.stamp.receiptOrdinal(), 3u);
    // The third block arrived after two steps of a second from 20.
    EXPECT_EQ(good.books.back().provenance.stamp.receiptUptime(), 22.0);
    EXPECT_EQ(good.status->orderCount, 2);
    // The provider ending the stream counts as a transport failure, even though each block was
    // accepted.
    EXPECT_EQ(good.issue, L4ConnectionIssue(IC::transportFailure));
    // The stream's end leaves the book live until the silence limit passes.
    EXPECT_EQ(good.status->quality.state(clock->monotonicSeconds() + 14), State::live);
    EXPECT_EQ(good.status->quality.state(clock->monotonicSeconds() + 16), State::stale);

    // `books` is how many blocks were accepted before the end, `fault` what the engine's stream
    // keeps, and `issue` what the two together are classified as.
    struct Row {
        const char* name;
        std::vector<L4BookUpdatesUpdate> messages;
        std::size_t books;
        std::optional<Fault> fault;
        L4ConnectionIssue issue;
    };
    // A reducer failure keeps its reason in the issue: height 9 after 10 gives an invalid
    // watermark, and removing order 5 an unknown order. The other two faults are the engine's own:
    // a missing snapshot is answered by a renewal, while exchange time 999 after 1000 is an
    // invalid book without a reducer's reason.
    const Row rows[] = {
        {"a delta first: a baseline renewal", {blockOf(10, 1000, false, {{.oid = 1}})}, 0, Fault::baselineExpired,
         L4ConnectionIssue(IC::snapshotRenewal)},
        {"height going back", {blockOf(10, 1000, true, {{.oid = 1}}), blockOf(9, 1001, false, {{.oid = 2}})}, 1,
         Fault::invalidPayload, L4ConnectionIssue::bookValidation(L4BookFailureReason::invalidWatermark)},
        {"an unknown order removed",
         {blockOf(10, 1000, true, {{.oid = 1}}), blockOf(11, 1001, false, {{.type = L4_ORDER_DIFF_TYPE_REMOVE, .oid = 5}})},
         1, Fault::invalidPayload, L4ConnectionIssue::bookValidation(L4BookFailureReason::unknownOrder)},
        {"exchange clock back", {blockOf(10, 1000, true, {{.oid = 1}}), blockOf(11, 999, false, {{.oid = 2}})}, 1,
         Fault::clockRegression, L4ConnectionIssue(IC::invalidBook)},
        // A diff the client cannot map ends the stream before the engine sees it: the book stays live.
        {"an unmappable diff", {blockOf(10, 1000, true, {{.oid = 1}}), blockOf(11, 1001, false, {{.oid = 0}})}, 1,
         std::nullopt, L4ConnectionIssue::bookValidation(L4BookFailureReason::invalidOrder)},
    };
    for (const Row& row : rows) {
        // Each row gets its own server, engine and stream, so a fault from one row cannot reach
        // the next.
        const FedRun fed = feed(row.messages, clock);
        EXPECT_EQ(fed.books.size(), row.books) << row.name;
        EXPECT_EQ(fed.status->quality.fault(), row.fault) << row.name;
        EXPECT_EQ(fed.issue, row.issue) << row.name;
        // Without a fault the engine did not drop its book, so the count is expected to be zero in
        // the other rows alone.
        if (row.fault) {
            EXPECT_EQ(fed.status->orderCount, 0) << row.name;
        }
    }
}

} // namespace

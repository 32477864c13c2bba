/*
 * Drives SharedMarketDataPump objects over one MarketBookPool, with test cores as the source of
 * batches and a clock set by hand. A test starts a task through the rig, which settles the context
 * before returning, then reads the task's value or error name, or finds it still waiting. After a
 * push into a core, or a held connect let go, the context is settled again before anything is
 * checked. The pool's status shows what a pump registers and what it takes away. The last test
 * uses a plain io_context instead, destroyed while a task still owns a pump.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "VeltraneCore/marketdata/MarketBookPool.h"
#include "VeltraneCore/marketdata/SharedMarketDataPump.h"
#include "tests/marketdata/BookPoolTestSupport.h"
#include "tests/support/ChildProcess.h"

using namespace veltrane;
using namespace veltrane::pooltest;
using Requests = std::vector<JSONValue::Object>;

namespace {

// The same request goes with each connect, also when the subscription asks for another grouping,
// so in these tests two connects differ only in their subscription or incremental flag.
const Requests bookRequests = {JSONValue::Object{{"type", JSONValue("l2Book")}, {"coin", JSONValue("BTC")}}};

MarketDataSubscription btcBook(BookGrouping grouping = BookGrouping::full) {
    return mdtest::subscriptionOf(MarketDataSourceID::publicL2, mdtest::btc(), grouping);
}

struct SharedPumpRig {
    SharedPumpRig() {
        // The pool's time function captures its own shared pointer to the clock, so it stays valid
        // without reference to the rig itself.
        pool = MarketBookPool::make({}, [clock = clock] { return clock->monotonicSeconds(); }, factoryOf(cores),
                                    context.executor());
    }

    // Teardown runs from the users inward: tasks first, then pumps, then the pool. A pump leaves
    // its group by work that runs after its last handle is gone, so the context is settled after
    // each step while the next object is still held.
    ~SharedPumpRig() {
        for (const TaskHandle& handle : handles) {
            handle.cancel();
        }
        context.settle();
        pumps.clear();
        context.settle();
        pool.reset();
        context.settle();
    }

    // The rig keeps a handle of its own. A test that wants to drop the last one must clear pumps
    // as well as reset its local pointer.
    std::shared_ptr<SharedMarketDataPump> makePump() {
        pumps.push_back(SharedMarketDataPump::make(pool, context.executor()));
        return pumps.back();
    }

    // When this returns the task has gone as far as it can without an outside event: done() false
    // means it is waiting for a push, a finished connect or a cancel. The recorded handle lets the
    // destructor cancel it if it still waits.
    template <class T>
    Started<T> run(Task<T> task) {
        auto started = start(context, std::move(task));
        handles.push_back(started.handle);
        context.settle();
        return started;
    }

    // A Task<void> has no value to hold, so its result is Started<Done>. Overload resolution
    // prefers this plain function to the template for such a task.
    Started<Done> run(Task<void> task) {
        auto started = start(context, std::move(task));
        handles.push_back(started.handle);
        context.settle();
        return started;
    }

    // Without an explicit flag, incremental follows the subscription's source: false for the
    // publicL2 default, true for webIncrementalL2. Passing true with btcBook() makes a
    // contradictory pair, which the rejection test relies on.
    Started<Done> connect(SharedMarketDataPump& pump, MarketDataSubscription subscription = btcBook(),
                          std::optional<bool> incremental = std::nullopt) {
        return run(pump.connect(NetworkEnvironment::mainnet, bookRequests,
                                incremental.value_or(subscription.source.id == MarketDataSourceID::webIncrementalL2),
                                std::move(subscription)));
    }

    // Reading the status is itself a task on the pool, so it also settles the context before the
    // numbers are seen.
    MarketBookPool::Status status() { return run(pool->status()).value(); }

    // Declared first and therefore destroyed last, after the handles, pumps and pool that were
    // made on its executor.
    DrivenContext context;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 1000.0);
    std::shared_ptr<Cores> cores = std::make_shared<Cores>();
    std::shared_ptr<MarketBookPool> pool;
    std::vector<std::shared_ptr<SharedMarketDataPump>> pumps;
    std::vector<TaskHandle> handles;
};

// Disconnecting a pump that never connected succeeds, and the pool's status still equals a default
// one, so none of these calls registers anything.
TEST(SharedMarketDataPump, WithoutAConnectionReceivingIsCancelledQualityAbsentAndOrderQueriesUnsupported) {
    SharedPumpRig f;
    auto pump = f.makePump();
    EXPECT_EQ(errorName(f.run(pump->receiveBatch())), "cancelled");
    EXPECT_FALSE(f.run(pump->quality()).value());
    EXPECT_TRUE(f.run(pump->disconnect()).succeeded());
    EXPECT_EQ(f.status(), MarketBookPool::Status{});
}

TEST(SharedMarketDataPump, BooksAndMessagesOfTheSharedStreamReachEveryPump) {
    SharedPumpRig f;
    BookMaker books(f.clock, btcBook());
    auto first = f.makePump();
    auto second = f.makePump();
    ASSERT_TRUE(f.connect(*first).succeeded());
    ASSERT_TRUE(f.connect(*second).succeeded());
    // Two pumps with equal subscriptions cause one core to be made, not two.
    EXPECT_EQ(f.cores->count(), 1U);
    auto waiting = f.run(first->receiveBatch());
    // The receive must still be pending here; otherwise its later success would not show that the
    // push completed it.
    EXPECT_FALSE(waiting.done());
    const PreparedMarketBook book = books.next();
    (*f.cores)[0].push(MarketDataBatch{shared(book), {message("trades")}});
    f.context.settle();
    ASSERT_TRUE(waiting.succeeded());
    EXPECT_EQ(waiting.value(), (MarketDataBatch{shared(book), {message("trades")}}));
    // The second pump asks only after the push, yet gets the same batch: delivery does not depend
    // on a receive already waiting, and the first pump's receive does not use the batch up.
    auto later = f.run(second->receiveBatch());
    ASSERT_TRUE(later.succeeded());
    EXPECT_EQ(later.value(), (MarketDataBatch{shared(book), {message("trades")}}));
    EXPECT_EQ(f.run(first->quality()).value(), book.quality);

    // Order questions are refused while the stream is live.
    MarketBookProvenance ofOrders = book.provenance;
    // The question is built from the live book's provenance with an order-level source put in, and
    // the pump is connected, so the refusal cannot be put down to a missing stream.
    ofOrders.source.id = MarketDataSourceID::providerL4;
    ofOrders.source.profileID = mdtest::profile();
    const L4VisibleOrdersRequest question{L4VisibleOrdersContext(ofOrders), 3, L4BookDisplayMode::depth, std::nullopt};
    EXPECT_EQ(errorName(f.run(first->visibleOrders(question))), "unsupportedSource");
}

TEST(SharedMarketDataPump, ConnectingAgainRemovesTheFirstIdentityBeforeTheSecondIsRegistered) {
    SharedPumpRig f;
    auto pump = f.makePump();
    ASSERT_TRUE(f.connect(*pump).succeeded());
    // Holding the connect freezes the second attempt halfway, which makes the state between the
    // two identities visible. The first core is already connected and is not affected.
    f.cores->holdConnect = true;
    auto again = f.connect(*pump, btcBook(BookGrouping::five));
    // The first identity is gone (and with it the group it alone used) while the second connects.
    EXPECT_EQ((*f.cores)[0].disconnects, 1);
    EXPECT_EQ(f.status(), (MarketBookPool::Status{1, 0, 1, 0, 0}));
    (*f.cores)[1].finishConnect();
    f.context.settle();
    EXPECT_TRUE(again.succeeded());
    // Only the fourth number differs from the status during the connect: it goes from 0 to 1 once
    // the second core has finished.
    EXPECT_EQ(f.status(), (MarketBookPool::Status{1, 0, 1, 1, 0}));
}

TEST(SharedMarketDataPump, ARejectedConnectLeavesThePumpAndThePoolWithoutTheIdentity) {
    SharedPumpRig f;
    auto pump = f.makePump();
    // The explicit true contradicts the publicL2 source. The next attempt below finds its core at
    // index 0, so this one was turned down before a core was made.
    EXPECT_EQ(errorName(f.connect(*pump, btcBook(), true)), "invalidSubscription");
    EXPECT_EQ(errorName(f.run(pump->receiveBatch())), "cancelled");
    EXPECT_EQ(f.status(), MarketBookPool::Status{});

    // A core that fails its connect: the error comes through, the failed identity is removed.
    f.cores->holdConnect = true;
    auto connecting = f.connect(*pump);
    (*f.cores)[0].finishConnect(std::make_exception_ptr(MarketDataEngineError(MarketDataEngineError::Case::inactiveStream)));
    f.context.settle();
    EXPECT_EQ(errorName(connecting), "inactiveStream");
    EXPECT_FALSE(f.run(pump->quality()).value());
    EXPECT_EQ(f.status(), MarketBookPool::Status{});
}

TEST(SharedMarketDataPump, DisconnectWhileAReceiveWaitsCancelsItAndRetiresAnUnsharedGroup) {
    SharedPumpRig f;
    auto pump = f.makePump();
    ASSERT_TRUE(f.connect(*pump).succeeded());
    auto waiting = f.run(pump->receiveBatch());
    EXPECT_FALSE(waiting.done());
    // The disconnect runs while the receive on the same pump is suspended, so it must not wait for
    // that receive; it ends it.
    EXPECT_TRUE(f.run(pump->disconnect()).succeeded());
    EXPECT_EQ(errorName(waiting), "cancelled");
    EXPECT_EQ((*f.cores)[0].disconnects, 1);
    EXPECT_EQ(f.status(), MarketBookPool::Status{});
    // A repeated disconnect succeeds with nothing left to leave.
    EXPECT_TRUE(f.run(pump->disconnect()).succeeded());
}

TEST(SharedMarketDataPump, CancellingAWaitingReceiveKeepsThePumpConnected) {
    SharedPumpRig f;
    BookMaker books(f.clock, btcBook());
    auto pump = f.makePump();
    ASSERT_TRUE(f.connect(*pump).succeeded());
    auto waiting = f.run(pump->receiveBatch());
    // This cancels the one receive task, not the pump. The batch pushed afterwards must go to the
    // next receive rather than be lost to the abandoned wait.
    waiting.handle.cancel();
    f.context.settle();
    EXPECT_EQ(errorName(waiting), "cancelled");
    const PreparedMarketBook book = books.next();
    (*f.cores)[0].push(MarketDataBatch{shared(book), {}});
    f.context.settle();
    auto next = f.run(pump->receiveBatch());
    ASSERT_TRUE(next.succeeded());
    EXPECT_EQ(bookOf(next.value()), book);
}

TEST(SharedMarketDataPump, DroppingTheLastHandleLeavesTheGroupAndRetiresIt) {
    for (const bool receiving : {false, true}) {
        SCOPED_TRACE(receiving);
        SharedPumpRig f;
        auto kept = f.makePump();
        auto dropped = f.makePump();
        ASSERT_TRUE(f.connect(*kept).succeeded());
        ASSERT_TRUE(f.connect(*dropped).succeeded());
        std::optional<Started<MarketDataBatch>> waiting;
        if (receiving) {
            waiting = f.run(dropped->receiveBatch());
            EXPECT_FALSE(waiting->done());
        }
        // Clearing the rig's handles leaves kept and dropped as the owners, so the reset below
        // gives up the last handle of one pump only.
        f.pumps.clear();
        dropped.reset();
        f.context.settle();
        if (waiting) {
            // A waiting receive does not hold the pump in its group: it ends as cancelled once the
            // handle is gone.
            EXPECT_EQ(errorName(*waiting), "cancelled");
        }
        // The group still serves the other pump.
        EXPECT_EQ(f.status(), (MarketBookPool::Status{1, 0, 1, 1, 0}));
        EXPECT_EQ((*f.cores)[0].disconnects, 0);

        // With the second pump gone nobody uses the group, so now the core is disconnected,
        // exactly once, and the status returns to its default.
        kept.reset();
        f.context.settle();
        EXPECT_EQ(f.status(), MarketBookPool::Status{});
        EXPECT_EQ((*f.cores)[0].disconnects, 1);
    }
}

// A pump whose last handle is held by a frame the runtime drops at exit (a view's task queued or
// waiting when the program ends): the pump's leave starts as the runtime tears down. It must start on
// a strand the runtime already knows, which then destroys it with the rest; on a strand made then it
// would stay queued where nothing runs nor destroys it, the task and the strand holding one another,
// which the sanitizer build's leak check reports when the child ends.
TEST(SharedMarketDataPump, APumpTheRuntimeDropsAtExitLeavesNothingBehind) {
    if (test::ranInChildWithoutLeaks()) return;
    namespace asio = boost::asio;
    for (const bool started : {false, true}) {
        SCOPED_TRACE(started ? "waiting" : "queued");
        auto context = std::make_unique<asio::io_context>();
        auto clock = std::make_shared<ManualClock>();
        auto cores = std::make_shared<Cores>();
        auto pool = MarketBookPool::make({}, [clock] { return clock->monotonicSeconds(); }, factoryOf(cores),
                                         context->get_executor());
        // The pool is moved in, so the test keeps no handle to it that could hide something left
        // behind.
        auto pump = SharedMarketDataPump::make(std::move(pool), context->get_executor());
        std::weak_ptr<SharedMarketDataPump> watched = pump;
        // co_spawn keeps the closure, and so the captured pump, for as long as the coroutine
        // lives. After the move the frame is the pump's only owner here, and watched merely
        // observes it.
        asio::co_spawn(
            *context,
            [pump = std::move(pump)]() -> Task<void> {
                asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
                co_await never.async_wait(asio::use_awaitable);
            },
            asio::detached);
        // co_spawn only queues the coroutine. One poll runs it up to the timer wait and returns
        // without blocking, which gives the "waiting" case; without it the body has not begun.
        if (started) context->poll();
        ASSERT_FALSE(watched.expired());
        context.reset();  // drops the frame, and with it the pump
        EXPECT_TRUE(watched.expired());
    }
}

} // namespace

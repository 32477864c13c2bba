// The shared book pool fanning one prepared 20-level book out to 1, 8 and 128 clients of one group.
// "ToWaitingClients": every client waits in a receive, so each broadcast hands every client a batch
// (and resumes its call). "ToQueuedClients": nobody receives, so each broadcast only replaces the
// shared book each client holds. Everything runs on the benchmark thread's own io_context.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "VeltraneCore/marketdata/MarketBookPool.h"
#include "tests/marketdata/BookPoolTestSupport.h"
#include "VeltraneCore/support/UUIDText.h"

using namespace veltrane;
using namespace veltrane::pooltest;

namespace {

MarketDataSubscription btcBook() { return mdtest::subscriptionOf(MarketDataSourceID::publicL2); }

// Holds the pool, its clients and the one book they all receive. The constructor and destructor do
// the connecting and removing, so with the object built before the timed loop, the loops below pay
// for deliveries only.
struct Bench {
    explicit Bench(std::int64_t clientCount) {
        // The lambda captures its own copy of the clock's shared pointer, so the pool's time
        // source stays alive for as long as the pool keeps the function.
        pool = MarketBookPool::make({}, [clock = clock] { return clock->monotonicSeconds(); }, factoryOf(cores),
                                    context.executor());
        const std::vector<JSONValue::Object> requests = {
            JSONValue::Object{{"type", JSONValue("l2Book")}, {"coin", JSONValue("BTC")}}};
        for (std::int64_t i = 0; i < clientCount; ++i) {
            clients.push_back(randomUUID());
            // Each client passes the same request and subscription, which is what puts them all in
            // one group behind one core. The connects are only started here and finish when the
            // context settles after the loop.
            start(context, pool->connect(clients.back(), NetworkEnvironment::mainnet, requests, false, btcBook()));
        }
        context.settle();
    }

    // Clients leave before the pool is released, and the context settles after each step so that
    // work queued by one step has run before the next begins.
    ~Bench() {
        for (const auto& client : clients) {
            start(context, pool->removeClient(client));
        }
        context.settle();
        pool.reset();
        context.settle();
    }

    // Pushes into the first core, so at least one client must have connected before this is
    // called. Settling inside the call keeps the delivery within the measured iteration.
    void broadcast() {
        (*cores)[0].push(MarketDataBatch{shared(book), {}});
        context.settle();
    }

    // Declared first and so destroyed last, after the pool that uses its executor.
    DrivenContext context;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 1000.0);
    std::shared_ptr<Cores> cores = std::make_shared<Cores>();
    std::shared_ptr<MarketBookPool> pool;
    std::vector<boost::uuids::uuid> clients;
    // Prepared once, during member initialization, so parsing the book's JSON is not timed. The
    // initializer reads the clock, which must therefore stay declared above this member.
    PreparedMarketBook book = [this] {
        MarketDataStreams streams(1, MarketDataQuality::kEnginePolicy, clock);
        const MarketDataStreamHandle handle = streams.open(btcBook());
        return streams.ingest(mdtest::bookJSON("BTC", 1'700'000'000'000, 20), handle, clock->monotonicSeconds());
    }();
};

void BM_BroadcastToWaitingClients(benchmark::State& state) {
    Bench bench(state.range(0));
    for (auto _ : state) {
        std::vector<Started<MarketDataBatch>> receives;
        receives.reserve(bench.clients.size());
        for (const auto& client : bench.clients) {
            receives.push_back(start(bench.context, bench.pool->receive(client)));
        }
        // Lets every receive reach its waiting point before the push. Otherwise the book could
        // arrive first, and the benchmark would time the queued case instead.
        bench.context.settle();
        bench.broadcast();
        for (const auto& received : receives) {
            // A receive that did not complete would make the figures meaningless, so the run is
            // marked as failed. The return is needed because reporting the error does not leave
            // the loop by itself.
            if (!received.succeeded()) {
                state.SkipWithError("a client did not receive the book");
                return;
            }
        }
    }
    // Counts one item per client and broadcast, so 128 clients make 128 items an iteration and the
    // item rates can be compared across client counts.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_BroadcastToQueuedClients(benchmark::State& state) {
    Bench bench(state.range(0));
    for (auto _ : state) {
        bench.broadcast();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_BroadcastToWaitingClients)->Arg(1)->Arg(8)->Arg(128);
BENCHMARK(BM_BroadcastToQueuedClients)->Arg(1)->Arg(8)->Arg(128);

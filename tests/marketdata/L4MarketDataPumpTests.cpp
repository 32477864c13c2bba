// The L4 pump: batches from its engine and its auxiliary socket, the failures that end a connection,
// the order questions, one reader and its cancellation, connects overtaken, the budget's lease, and the
// whole road from a loopback gRPC server of the provider's stream.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "VeltraneCore/l4/L4BookReducer.h"
#include "VeltraneCore/l4/ProviderL4Client.h"
#include "VeltraneCore/l4/ProviderL4StreamError.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "VeltraneCore/marketdata/L4MarketDataPump.h"
#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataSubscriptionRejection.h"
#include "VeltraneCore/marketdata/MarketStreamBudgetError.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/l4/L4StreamTestMessages.h"
#include "tests/l4/L4TestBlocks.h"
#include "tests/marketdata/L4PumpFakes.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ContextPair.h"
#include "tests/support/DrivenContext.h"
#include "tests/support/L4StreamTestServer.h"
#include "tests/support/ShuffledContext.h"

using namespace veltrane;
using namespace veltrane::mdtest;
using namespace veltrane::pumptest;

namespace {

using State = MarketDataQuality::State;
using Fault = MarketDataQuality::Fault;
using Side = L4OrderIdentity::Side;
using l4test::add;
using l4test::changes;
using l4test::snapshot;

const ProviderL4Domains kPumpDomains{".main.l4provider.test", ".trial.l4provider.test"};
const std::string kPumpHost = "node7.main.l4provider.test";

MarketDataProfile profileOf(boost::uuids::uuid id = profile()) {
    return MarketDataProfile{id, ProviderL4Configuration(NetworkEnvironment::mainnet, kPumpHost, kPumpDomains)};
}

JSONValue::Object sub(std::string type, std::string coin = "BTC") {
    return JSONValue::Object{{"type", JSONValue(std::move(type))}, {"coin", JSONValue(std::move(coin))}};
}

const std::vector<JSONValue::Object> kBookAndTrades{sub("l2Book"), sub("trades"), sub("candle")};

// Bids 100, 99, ... and asks 101, 102, ...: `levels` levels per side with two orders each.
L4BookUpdate pumpLadder(std::uint64_t height, int levels) {
    std::vector<L4OrderChange> list;
    std::uint64_t oid = 1;
    for (int level = 0; level < levels; ++level) {
        for (int i = 0; i < 2; ++i) {
            list.push_back(add(oid++, Side::bid, std::to_string(100 - level), "1"));
            list.push_back(add(oid++, Side::ask, std::to_string(101 + level), "1"));
        }
    }
    return snapshot(height, std::move(list));
}

// What a task ended with, as text naming the error's type and case ("" when it succeeded).
std::string describe(std::exception_ptr error) {
    if (!error) return "";
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const MarketDataContractError& e) {
        return "contract " + std::to_string(e.code());
    } catch (const MarketDataEngineError& e) {
        return "engine " + std::to_string(static_cast<int>(e.errorCase()));
    } catch (const L4MarketDataSourceError& e) {
        return "source " + std::to_string(static_cast<int>(e.errorCase()));
    } catch (const L4OrderInspectionError& e) {
        return "inspection " + std::to_string(static_cast<int>(e.errorCase()));
    } catch (const MarketDataSubscriptionRejection& e) {
        return "rejected " + e.message().channel;
    } catch (const ProviderL4StreamError& e) {
        return "provider " + std::to_string(static_cast<int>(e.errorCase()));
    } catch (const MarketStreamBudgetError& e) {
        return "budget " + std::to_string(static_cast<int>(e.errorCase()));
    } catch (const std::exception& e) {
        return std::string("other ") + e.what();
    }
}

template <class T>
std::string outcome(Task<T> task) {
    try {
        run(std::move(task));
    } catch (...) {
        return describe(std::current_exception());
    }
    return "";
}

std::string cancelledOutcome() { return "cancelled"; }
std::string contract(MarketDataContractError::Case c) { return describe(std::make_exception_ptr(MarketDataContractError(c))); }
std::string source(L4MarketDataSourceError::Case c) { return describe(std::make_exception_ptr(L4MarketDataSourceError(c))); }
std::string inspectionOutcome(L4OrderInspectionError::Case c) {
    return describe(std::make_exception_ptr(L4OrderInspectionError(c)));
}
std::string engineOutcome(MarketDataEngineError::Case c) { return describe(std::make_exception_ptr(MarketDataEngineError(c))); }

// The scripted collaborators of one pump. The fakes themselves belong to the pump (the test keeps only
// their controls), so that the pump's release can be observed.
struct ScriptedPump {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 50.0);
    std::shared_ptr<FeedControl> feed = std::make_shared<FeedControl>();
    std::shared_ptr<AuxiliaryControl> aux = std::make_shared<AuxiliaryControl>();
    std::shared_ptr<CredentialControl> credentials = std::make_shared<CredentialControl>();
    std::shared_ptr<L4StreamBudget> budget;
    std::shared_ptr<L4MarketDataPump> pump;

    // The pump over the fakes and `budget`, working on `executor` (the shared network runtime when absent).
    void makePump(MarketDataProfile profile, std::optional<boost::asio::any_io_executor> executor) {
        pump = L4MarketDataPump::make(std::move(profile), std::make_shared<FakeCredentials>(credentials),
                                      std::make_shared<FakeFeed>(feed), std::make_shared<FakeAuxiliary>(aux), budget,
                                      L4MarketDataPump::kMaximumMessages, L4MarketDataPump::kMaximumBytes,
                                      {std::move(executor), clock});
    }
};

// One pump over scripted collaborators, on the shared network runtime.
struct Rig : ScriptedPump {
    explicit Rig(std::int64_t streams = 4, std::shared_ptr<L4StreamBudget> shared = nullptr,
                 MarketDataProfile profile = profileOf()) {
        budget = shared ? std::move(shared)
                        : L4StreamBudget::make(streams, 30, [c = clock] { return c->monotonicSeconds(); });
        makePump(std::move(profile), std::nullopt);
    }

    // The pump's tasks run on the shared network runtime and wind down after the pump has gone. A test
    // ends only once they have let the fakes go: work still in flight at exit would be abandoned
    // half-way, its suspended frames never freed.
    ~Rig() {
        pump.reset();
        EXPECT_TRUE(feed->waitUntil([&] { return feed->released; }));
        EXPECT_TRUE(aux->waitUntil([&] { return aux->released; }));
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    Task<void> connecting(std::vector<JSONValue::Object> subscriptions = kBookAndTrades) {
        return pump->connect(NetworkEnvironment::mainnet, std::move(subscriptions), false,
                             subscriptionOf(MarketDataSourceID::providerL4));
    }
    void connect(std::vector<JSONValue::Object> subscriptions = kBookAndTrades) {
        run(connecting(std::move(subscriptions)));
    }
    // Hands blocks to the pump and waits until each has been published (or refused).
    void deliver(std::vector<L4BookUpdate> updates) {
        int target = 0;
        feed->waitUntil([&] { target = feed->delivered; return true; });
        for (L4BookUpdate& update : updates) feed->deliver(std::move(update), clock->monotonicSeconds());
        target += static_cast<int>(updates.size());
        ASSERT_TRUE(feed->waitDelivered(target));
    }
    // Waits until the auxiliary task has published `count` messages in all (and asks for the next).
    void waitAuxiliaryPublished(int count) {
        ASSERT_TRUE(aux->waitUntil([&] { return aux->receives >= count + 1; }));
    }
    MarketDataBatch receive() { return run(pump->receiveBatch()); }
};

// Runs `io` on the test thread until `task` has ended (or a generous bound has passed). A task waiting
// for a hop to another executor keeps no work on `io`, so the work guard keeps it from returning early.
void drive(boost::asio::io_context& io, const TaskHandle& task) {
    auto guard = boost::asio::make_work_guard(io);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!task.isFinished() && std::chrono::steady_clock::now() < deadline) {
        io.run_one_for(std::chrono::milliseconds(100));
    }
    guard.reset();
    io.poll();
}

// A reader of the pump running on a test-driven io_context, so that the test knows when it waits.
struct Reader {
    std::shared_ptr<L4MarketDataPump> pump;
    boost::asio::io_context io;
    std::shared_ptr<MarketDataBatch> batch = std::make_shared<MarketDataBatch>();
    TaskHandle task;

    explicit Reader(const std::shared_ptr<L4MarketDataPump>& pump_) : pump(pump_) {
        task = TaskHandle::spawn(io.get_executor(), [pump = pump, batch = batch]() -> Task<void> {
            MarketDataBatch received = co_await pump->receiveBatch();
            *batch = std::move(received);
        });
        // The receive hops onto the pump; a round trip on the pump's strand then finds it waiting.
        io.poll();
        run(pump->quality());
    }
    std::string finish() {
        drive(io, task);
        // The pump's strand has left the step that woke the reader (it still holds a copy of the io's
        // executor there) before the io may go.
        run(pump->quality());
        EXPECT_TRUE(task.isFinished());
        return describe(task.error());
    }
};

TEST(L4MarketDataPump, AuxiliaryRequestsKeepTheMarketsOtherChannelsInOrder) {
    const std::vector<JSONValue::Object> kept{sub("trades"), sub("candle"), sub("activeAssetCtx")};
    EXPECT_EQ(L4MarketDataPump::auxiliaryRequests({sub("trades"), sub("l2Book"), sub("candle"), sub("l2"),
                                                   sub("activeAssetCtx")},
                                                  "BTC"),
              kept);
    EXPECT_TRUE(L4MarketDataPump::auxiliaryRequests({sub("l2Book")}, "BTC").empty());
    const std::vector<std::pair<const char*, JSONValue::Object>> refused{
        {"another coin", sub("trades", "ETH")},
        {"coin missing", JSONValue::Object{{"type", JSONValue("trades")}}},
        {"coin not a text", JSONValue::Object{{"type", JSONValue("trades")}, {"coin", JSONValue(1)}}},
        {"type missing", JSONValue::Object{{"coin", JSONValue("BTC")}}},
        {"type not a text", JSONValue::Object{{"type", JSONValue(true)}, {"coin", JSONValue("BTC")}}},
        {"an account channel", sub("userFills")},
    };
    for (const auto& [name, subscription] : refused) {
        EXPECT_THROW(L4MarketDataPump::auxiliaryRequests({sub("trades"), subscription}, "BTC"),
                     MarketDataContractError)
            << name;
    }
}

TEST(L4MarketDataPump, ConnectRefusesWhatIsNotThisSourcesStreamBeforeTakingAnything) {
    using CC = MarketDataContractError::Case;
    Rig r(1);
    const MarketDataSubscription good = subscriptionOf(MarketDataSourceID::providerL4);
    MarketDataSubscription otherProfile = good;
    otherProfile.source.profileID = randomUUID();
    MarketDataSubscription otherNetwork = good;
    otherNetwork.source.environment = NetworkEnvironment::testnet;
    struct Row {
        const char* name;
        NetworkEnvironment environment;
        std::vector<JSONValue::Object> subscriptions;
        bool incremental;
        MarketDataSubscription subscription;
    };
    const Row rows[] = {
        {"incremental", NetworkEnvironment::mainnet, {sub("l2Book")}, true, good},
        {"another profile", NetworkEnvironment::mainnet, {sub("l2Book")}, false, otherProfile},
        {"another source network", NetworkEnvironment::mainnet, {sub("l2Book")}, false, otherNetwork},
        {"another network", NetworkEnvironment::testnet, {sub("l2Book")}, false, good},
        {"another coin", NetworkEnvironment::mainnet, {sub("l2Book"), sub("trades", "ETH")}, false, good},
        {"no type", NetworkEnvironment::mainnet, {JSONValue::Object{{"coin", JSONValue("BTC")}}}, false, good},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(outcome(r.pump->connect(row.environment, row.subscriptions, row.incremental, row.subscription)),
                  contract(CC::invalidSubscription))
            << row.name;
    }
    EXPECT_EQ(r.credentials->loads, 0);
    // No token: refused before the budget is asked; a store failure passes on unchanged.
    r.credentials->token.reset();
    EXPECT_EQ(outcome(r.connecting()), source(L4MarketDataSourceError::Case::credentialsUnavailable));
    r.credentials->error = std::make_exception_ptr(MarketDataCredentialError::keychain(-25300));
    EXPECT_THROW(run(r.connecting()), MarketDataCredentialError);
    EXPECT_EQ(r.feed->runs, 0);
    EXPECT_TRUE(r.aux->connects.empty());
    // The budget's one slot is still free.
    run(r.budget->release(run(r.budget->acquire())));
    EXPECT_EQ(outcome(r.pump->receiveBatch()), cancelledOutcome());
    EXPECT_EQ(run(r.pump->quality()), std::nullopt);
}

TEST(L4MarketDataPump, BatchesCarryTheNewestBookAndEveryMessageInOrder) {
    Rig r;
    r.connect();
    ASSERT_EQ(r.aux->connects.size(), 1u);
    EXPECT_EQ(r.aux->connects[0].subscriptions, (std::vector<JSONValue::Object>{sub("trades"), sub("candle")}));
    EXPECT_FALSE(r.aux->connects[0].incremental);
    ASSERT_TRUE(r.feed->waitUntil([&] { return r.feed->runs == 1; }));
    EXPECT_EQ(r.feed->coins, std::vector<std::string>{"BTC"});
    EXPECT_EQ(r.feed->tokens, std::vector<std::string>{"token-1"});
    EXPECT_EQ(run(r.pump->quality())->state(), State::syncing);

    r.aux->message("trades", 10, JSONValue("first"));
    r.deliver({pumpLadder(1, 3), pumpLadder(2, 1)});
    r.aux->message("candle", 20, JSONValue("second"));
    r.waitAuxiliaryPublished(2);
    const MarketDataBatch first = r.receive();
    ASSERT_TRUE(first.book);
    // Two books between two receives: only the second.
    EXPECT_EQ(first.book->provenance.stamp.receiptOrdinal(), 2u);
    EXPECT_EQ(first.book->book.levels[0].size(), 1u);
    EXPECT_EQ(first.book->quality.state(), State::live);
    ASSERT_EQ(first.messages.size(), 2u);
    EXPECT_EQ(first.messages[0].message, (SocketMessage{"trades", JSONValue("first")}));
    EXPECT_EQ(first.messages[1].message, (SocketMessage{"candle", JSONValue("second")}));
    EXPECT_EQ(first.messages[1].wireBytes, 20);
    EXPECT_EQ(run(r.pump->quality())->state(), State::live);

    // Only other channels since then: a batch without a book.
    r.aux->message("trades", 5);
    r.waitAuxiliaryPublished(3);
    const MarketDataBatch second = r.receive();
    EXPECT_FALSE(second.book);
    EXPECT_EQ(second.messages.size(), 1u);

    // A waiting reader is woken by the next book.
    Reader reader(r.pump);
    r.deliver({changes(3, {add(99, Side::bid, "99", "1")})});
    EXPECT_EQ(reader.finish(), "");
    ASSERT_TRUE(reader.batch->book);
    EXPECT_EQ(reader.batch->book->provenance.stamp.receiptOrdinal(), 3u);
    EXPECT_TRUE(reader.batch->messages.empty());
}

// The blocks are read and reduced away from the sockets: a pump made without an executor runs its feed
// and engine on a runtime of their own, while a pump given one keeps everything on it.
TEST(L4MarketDataPump, BlocksAreReducedOffTheSharedNetworkRuntime) {
    Rig r;
    r.connect({sub("l2Book")});
    ASSERT_TRUE(r.feed->waitUntil([&] { return r.feed->runs == 1; }));
    EXPECT_EQ(r.feed->onNetworkRuntime, std::vector<bool>{false});
    r.deliver({pumpLadder(1, 2)});
    const MarketDataBatch batch = r.receive();
    ASSERT_TRUE(batch.book);
    EXPECT_EQ(batch.book->provenance.stamp.receiptOrdinal(), 1u);

    ScriptedPump s;
    s.budget = L4StreamBudget::make(4, 30, [c = s.clock] { return c->monotonicSeconds(); },
                                    NetworkRuntime::shared().executor());
    s.makePump(profileOf(), NetworkRuntime::shared().executor());
    run(s.pump->connect(NetworkEnvironment::mainnet, {sub("l2Book")}, false,
                        subscriptionOf(MarketDataSourceID::providerL4)));
    ASSERT_TRUE(s.feed->waitUntil([&] { return s.feed->runs == 1; }));
    EXPECT_EQ(s.feed->onNetworkRuntime, std::vector<bool>{true});
    s.pump.reset();
    EXPECT_TRUE(s.feed->waitUntil([&] { return s.feed->released; }));
}

TEST(L4MarketDataPump, TheBookSubscriptionAloneOpensNoAuxiliaryConnection) {
    Rig r;
    r.connect({sub("l2Book")});
    r.deliver({pumpLadder(1, 2)});
    const MarketDataBatch batch = r.receive();
    EXPECT_TRUE(batch.book);
    EXPECT_TRUE(batch.messages.empty());
    EXPECT_TRUE(r.aux->connects.empty());
    EXPECT_EQ(r.aux->receives, 0);
}

TEST(L4MarketDataPump, TheFirstFailureEndsTheConnectionAndRepeatsUntilTheNextConnect) {
    using SC = L4MarketDataSourceError::Case;
    struct Row {
        const char* name;
        std::function<void(Rig&)> cause;
        std::string error;
        Fault fault;
    };
    const std::vector<Row> rows{
        {"the feed ends", [](Rig& r) { r.feed->end(); }, source(SC::connectionClosed), Fault::transport},
        {"the provider ends the stream",
         [](Rig& r) { r.feed->fail(std::make_exception_ptr(ProviderL4StreamError::streamEnded())); },
         describe(std::make_exception_ptr(ProviderL4StreamError::streamEnded())), Fault::transport},
        {"a block the client cannot read",
         [](Rig& r) { r.feed->fail(std::make_exception_ptr(L4BookError::invalidPayload())); },
         describe(std::make_exception_ptr(L4BookError::invalidPayload())), Fault::invalidPayload},
        // The engine's own fault says more than the error's kind.
        {"the exchange clock going back",
         [](Rig& r) { r.deliver({changes(2, {add(1000, Side::bid, "90", "1")}, 0)}); },
         engineOutcome(MarketDataEngineError::Case::resynchronizationRequired), Fault::clockRegression},
        {"the venue rejects a subscription", [](Rig& r) { r.aux->message("error", 30, JSONValue("bad")); },
         "rejected error", Fault::transport},
        {"book data on the auxiliary socket", [](Rig& r) { r.aux->message("l2Book", 30); },
         contract(MarketDataContractError::Case::invalidPayload), Fault::invalidPayload},
        {"a negative byte count", [](Rig& r) { r.aux->message("trades", -1); },
         engineOutcome(MarketDataEngineError::Case::capacityExceeded), Fault::bufferOverflow},
        {"the auxiliary socket fails",
         [](Rig& r) { r.aux->fail(std::make_exception_ptr(ProviderL4StreamError::transportFailure())); },
         describe(std::make_exception_ptr(ProviderL4StreamError::transportFailure())), Fault::transport},
    };
    for (const Row& row : rows) {
        Rig r(1);
        r.connect();
        r.deliver({pumpLadder(1, 2)});
        r.aux->message("trades", 1);
        r.waitAuxiliaryPublished(1);
        row.cause(r);
        // The failure is through once the auxiliary socket was closed (after the connect's own reset).
        ASSERT_TRUE(r.aux->waitUntil([&] { return r.aux->disconnects >= 2; })) << row.name;
        // The book and the message still held are dropped: the reader gets the failure.
        EXPECT_EQ(outcome(r.pump->receiveBatch()), row.error) << row.name;
        EXPECT_EQ(outcome(r.pump->receiveBatch()), row.error) << row.name;
        const std::optional<MarketDataQuality> quality = run(r.pump->quality());
        ASSERT_TRUE(quality) << row.name;
        EXPECT_EQ(quality->state(), State::resynchronizationRequired) << row.name;
        EXPECT_EQ(quality->fault(), row.fault) << row.name;
        EXPECT_FALSE(quality->lastStamp()) << row.name;
        // A new connect gets the budget's one lease back.
        r.connect();
        r.deliver({pumpLadder(9, 1)});
        EXPECT_TRUE(r.receive().book) << row.name;
        EXPECT_TRUE(r.feed->waitUntil([&] { return r.feed->ended == 1; })) << row.name;
    }
}

TEST(L4MarketDataPump, AuxiliaryMessagesQueueWithinTheirBoundsAndAnOverflowEndsTheConnection) {
    constexpr std::int64_t kMiB8 = L4MarketDataPump::kMaximumBytes;
    struct Row {
        const char* name;
        std::vector<std::int64_t> sizes;
        bool overflows;
    };
    const Row rows[] = {
        {"256 messages", std::vector<std::int64_t>(256, 1), false},
        {"the 257th message", std::vector<std::int64_t>(257, 1), true},
        {"exactly 8 MiB", {kMiB8 - 1, 1}, false},
        {"one byte above 8 MiB", {kMiB8, 1}, true},
    };
    for (const Row& row : rows) {
        Rig r;
        r.connect();
        for (std::size_t i = 0; i + 1 < row.sizes.size(); ++i) r.aux->message("trades", row.sizes[i]);
        // All but the last are queued before the last arrives.
        r.waitAuxiliaryPublished(static_cast<int>(row.sizes.size()) - 1);
        r.aux->message("trades", row.sizes.back());
        if (row.overflows) {
            // The failure closes the auxiliary socket (after the connect's own reset did).
            ASSERT_TRUE(r.aux->waitUntil([&] { return r.aux->disconnects >= 2; })) << row.name;
            EXPECT_EQ(outcome(r.pump->receiveBatch()), engineOutcome(MarketDataEngineError::Case::capacityExceeded))
                << row.name;
            EXPECT_EQ(run(r.pump->quality())->fault(), Fault::bufferOverflow) << row.name;
        } else {
            r.waitAuxiliaryPublished(static_cast<int>(row.sizes.size()));
            const MarketDataBatch batch = r.receive();
            EXPECT_EQ(batch.messages.size(), row.sizes.size()) << row.name;
            // Taking the batch empties the queue: the same load fits again.
            for (const std::int64_t size : row.sizes) r.aux->message("trades", size);
            r.waitAuxiliaryPublished(static_cast<int>(2 * row.sizes.size()));
            EXPECT_EQ(r.receive().messages.size(), row.sizes.size()) << row.name;
        }
    }
}

TEST(L4MarketDataPump, OrderQuestionsAreAnsweredOnlyForTheLiveConnectionOfThisSource) {
    using IC = L4OrderInspectionError::Case;
    Rig r;
    r.connect({sub("l2Book")});
    r.deliver({pumpLadder(1, 3)});
    const PreparedMarketBook book = *r.receive().book;
    const L4VisibleOrdersRequest visible{L4VisibleOrdersContext(book.provenance), 3, L4BookDisplayMode::orders,
                                         std::nullopt};
    const L4OrderInspectionRequest inspect(L4OrderInspectionTarget(book.provenance, Side::bid, Decimal(99)),
                                           std::nullopt, std::nullopt, 10);

    const L4VisibleOrdersSnapshot snapshot = run(r.pump->visibleOrders(visible));
    EXPECT_EQ(snapshot.bids.size(), 3u);
    EXPECT_EQ(snapshot.asks.size(), 3u);
    EXPECT_EQ(snapshot.stamp, book.provenance.stamp);
    const L4OrderInspectionPage page = run(r.pump->inspectOrders(inspect));
    EXPECT_EQ(page.page.totalOrderCount, 2);
    EXPECT_EQ(page.target, inspect.target());

    // Another profile's source: unavailable.
    MarketBookProvenance foreign = book.provenance;
    foreign.source.profileID = randomUUID();
    EXPECT_EQ(outcome(r.pump->visibleOrders({L4VisibleOrdersContext(foreign), 3, L4BookDisplayMode::depth,
                                             std::nullopt})),
              inspectionOutcome(IC::unavailable));
    EXPECT_EQ(outcome(r.pump->inspectOrders(L4OrderInspectionRequest(
                  L4OrderInspectionTarget(foreign, Side::bid, Decimal(99)), std::nullopt, std::nullopt, 10))),
              inspectionOutcome(IC::unavailable));

    // A pump never connected: unavailable.
    Rig idle;
    EXPECT_EQ(outcome(idle.pump->visibleOrders(visible)), inspectionOutcome(IC::unavailable));
    EXPECT_EQ(outcome(idle.pump->inspectOrders(inspect)), inspectionOutcome(IC::unavailable));

    // After a failure, which a waiting reader hears of at once: unavailable.
    Reader reader(r.pump);
    r.feed->end();
    EXPECT_EQ(reader.finish(), source(L4MarketDataSourceError::Case::connectionClosed));
    EXPECT_EQ(outcome(r.pump->visibleOrders(visible)), inspectionOutcome(IC::unavailable));
    EXPECT_EQ(outcome(r.pump->inspectOrders(inspect)), inspectionOutcome(IC::unavailable));
}

TEST(L4MarketDataPump, OneReaderAtATimeAndCancellingItLeavesThePumpConnected) {
    Rig r;
    r.connect();
    {
        Reader reader(r.pump);
        // A second reader while one waits is refused; the first keeps waiting.
        EXPECT_EQ(outcome(r.pump->receiveBatch()), contract(MarketDataContractError::Case::invalidSubscription));
        reader.task.cancel();
        EXPECT_EQ(reader.finish(), cancelledOutcome());
    }
    // Still connected: the next receive gets the next book.
    r.deliver({pumpLadder(1, 1)});
    EXPECT_TRUE(r.receive().book);

    // A reader already cancelled when it asks takes nothing; what was held stays for the next one.
    r.deliver({pumpLadder(2, 1)});
    r.aux->message("trades", 3);
    r.waitAuxiliaryPublished(1);
    {
        boost::asio::io_context io;
        auto task = TaskHandle::spawn(io.get_executor(), [pump = r.pump, &io]() -> Task<void> {
            co_await boost::asio::post(io, boost::asio::use_awaitable);
            MarketDataBatch batch = co_await pump->receiveBatch();
            (void)batch;
        });
        task.cancel();
        drive(io, task);
        EXPECT_EQ(describe(task.error()), cancelledOutcome());
    }
    const MarketDataBatch held = r.receive();
    ASSERT_TRUE(held.book);
    EXPECT_EQ(held.book->provenance.stamp.receiptOrdinal(), 2u);
    EXPECT_EQ(held.messages.size(), 1u);

    // A disconnect while a reader waits ends it with the cancellation error; the idle pump then refuses
    // at once.
    Reader waiting(r.pump);
    run(r.pump->disconnect());
    EXPECT_EQ(waiting.finish(), cancelledOutcome());
    EXPECT_EQ(outcome(r.pump->receiveBatch()), cancelledOutcome());
    EXPECT_EQ(run(r.pump->quality()), std::nullopt);
    // Disconnecting again, or a pump never connected, is fine.
    run(r.pump->disconnect());
    Rig idle;
    run(idle.pump->disconnect());
}

TEST(L4MarketDataPump, AConnectOvertakenWhileItLoadsTheTokenTakesNothing) {
    Rig r(1);
    r.credentials->holdLoads = 1;
    auto connecting = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&r]() -> Task<void> {
        auto work = r.connecting();
        co_await std::move(work);
    });
    ASSERT_TRUE(r.credentials->waitUntil([&] { return r.credentials->gates.size() == 1; }));
    run(r.pump->disconnect());
    r.credentials->gates[0]->open();
    test::runTask(connecting.completion());
    EXPECT_EQ(describe(connecting.error()), cancelledOutcome());
    EXPECT_EQ(r.feed->runs, 0);
    // No lease was taken, and the pump connects again normally.
    r.connect();
    r.deliver({pumpLadder(1, 1)});
    EXPECT_TRUE(r.receive().book);
}

TEST(L4MarketDataPump, AConnectOvertakenAfterItsLeaseGivesTheLeaseToItsSuccessor) {
    // One provider stream allowed. The first connect holds its lease while its auxiliary socket opens;
    // a second connect replaces it and must not find that lease still counted.
    Rig r(1);
    r.aux->holdConnects = 1;
    auto first = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&r]() -> Task<void> {
        auto work = r.connecting();
        co_await std::move(work);
    });
    ASSERT_TRUE(r.aux->waitUntil([&] { return r.aux->gates.size() == 1; }));
    EXPECT_EQ(outcome(r.connecting()), "");
    r.aux->gates[0]->open();
    test::runTask(first.completion());
    EXPECT_EQ(describe(first.error()), cancelledOutcome());
    // The second connection is the live one.
    r.deliver({pumpLadder(1, 1)});
    EXPECT_TRUE(r.receive().book);
    ASSERT_TRUE(r.feed->waitUntil([&] { return r.feed->runs == 1; }));
}

TEST(L4MarketDataPump, TheBudgetRefusesAFifthStreamAndDisconnectReturnsTheLease) {
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000, 50.0);
    const auto budget = L4StreamBudget::make(4, 30, [clock] { return clock->monotonicSeconds(); });
    std::vector<std::unique_ptr<Rig>> rigs;
    for (int i = 0; i < 5; ++i) rigs.push_back(std::make_unique<Rig>(4, budget));
    for (int i = 0; i < 4; ++i) rigs[i]->connect();
    EXPECT_EQ(outcome(rigs[4]->connecting()), source(L4MarketDataSourceError::Case::connectionCapacity));
    // The refused pump stays idle and opened nothing.
    EXPECT_EQ(outcome(rigs[4]->pump->receiveBatch()), cancelledOutcome());
    EXPECT_TRUE(rigs[4]->aux->connects.empty());
    EXPECT_EQ(rigs[4]->feed->runs, 0);

    run(rigs[1]->pump->disconnect());
    // The feed of the disconnected pump was stopped before disconnect returned.
    EXPECT_EQ(rigs[1]->feed->ended, 1);
    EXPECT_EQ(describe(rigs[1]->feed->lastEnd), cancelledOutcome());
    rigs[4]->connect();
    rigs[4]->deliver({pumpLadder(1, 1)});
    EXPECT_TRUE(rigs[4]->receive().book);
    // A reconnect of a live pump hands its own lease over.
    rigs[0]->connect();
    rigs[0]->deliver({pumpLadder(1, 1)});
    EXPECT_TRUE(rigs[0]->receive().book);
}

TEST(L4MarketDataPump, ADisconnectFromACancelledTaskStillReturnsTheLeaseBeforeItEnds) {
    Rig r(1);
    r.connect();
    boost::asio::io_context io;
    auto task = TaskHandle::spawn(io.get_executor(), [pump = r.pump, &io]() -> Task<void> {
        co_await boost::asio::post(io, boost::asio::use_awaitable);
        co_await pump->disconnect();
    });
    task.cancel();
    drive(io, task);
    run(r.pump->quality());
    ASSERT_TRUE(task.isFinished());
    // Disconnect never fails, and the feed had ended before it returned.
    EXPECT_EQ(describe(task.error()), "");
    EXPECT_EQ(r.feed->ended, 1);
    run(r.budget->release(run(r.budget->acquire())));
}

TEST(L4MarketDataPump, ReleasingTheLastReferenceEndsTheStreamAndReturnsTheLease) {
    Rig r(1);
    r.connect();
    r.deliver({pumpLadder(1, 1)});
    EXPECT_TRUE(r.receive().book);
    std::weak_ptr<L4MarketDataPump> weak = r.pump;
    r.pump.reset();
    EXPECT_TRUE(weak.expired());
    // The feed and the socket are let go only once the tasks holding them have ended, the feed's after
    // it closed its engine stream and returned its lease.
    ASSERT_TRUE(r.feed->waitUntil([&] { return r.feed->released; }));
    ASSERT_TRUE(r.aux->waitUntil([&] { return r.aux->released; }));
    EXPECT_EQ(r.feed->ended, 1);
    EXPECT_EQ(describe(r.feed->lastEnd), cancelledOutcome());
    EXPECT_EQ(r.aux->disconnects, 2); // the connect's reset, and the release
    run(r.budget->release(run(r.budget->acquire())));
}

// A pump over scripted collaborators whose every step runs on test-driven contexts: the pump's own (its
// engine's too), and the budget's (the same one unless the test holds the budget back on a second one).
// The budget allows four streams, of which three are held elsewhere.
template <class Context>
struct OvertakeRig : ScriptedPump {
    OvertakeRig(Context& pumpContext, Context& budgetContext) : contexts{pumpContext, budgetContext} {
        budget = L4StreamBudget::make(4, 30, [c = clock] { return c->monotonicSeconds(); }, budgetContext.executor());
        makePump(profileOf(), pumpContext.executor());
        for (int i = 0; i < 3; ++i) held.push_back(contexts.run(budget->acquire()));
    }
    ~OvertakeRig() {
        pump.reset();
        contexts.settle();
        EXPECT_TRUE(feed->released);
        EXPECT_TRUE(aux->released);
    }
    OvertakeRig(const OvertakeRig&) = delete;
    OvertakeRig& operator=(const OvertakeRig&) = delete;

    std::future<void> connect(std::vector<JSONValue::Object> subscriptions) {
        return boost::asio::co_spawn(caller,
                                     pump->connect(NetworkEnvironment::mainnet, std::move(subscriptions), false,
                                                   subscriptionOf(MarketDataSourceID::providerL4)),
                                     boost::asio::use_future);
    }
    static std::optional<std::string> streamEndOf(std::future<void>& future) {
        if (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
        try {
            future.get();
        } catch (...) {
            return describe(std::current_exception());
        }
        return "";
    }

    // The overtaken connect `first` ended cancelled (or had ended before `second` began), `second`
    // succeeded, and only its stream runs: it delivers books, holds the budget's last stream, and a
    // disconnect gives that back.
    void expectOnlyTheSecondStream(std::future<void>& first, std::future<void>& second) {
        contexts.settle();
        const std::optional<std::string> firstEnd = streamEndOf(first);
        ASSERT_TRUE(firstEnd);
        EXPECT_TRUE(*firstEnd == cancelledOutcome() || *firstEnd == "") << *firstEnd;
        EXPECT_EQ(streamEndOf(second), "");
        EXPECT_EQ(feed->runs - feed->ended, 1);
        feed->deliver(pumpLadder(1, 1), clock->monotonicSeconds());
        contexts.settle();
        const MarketDataBatch batch = contexts.run(pump->receiveBatch());
        EXPECT_TRUE(batch.book);
        try {
            contexts.run(budget->acquire());
            ADD_FAILURE() << "the budget had a fifth stream to give";
        } catch (const L4MarketDataSourceError& error) {
            EXPECT_EQ(error.errorCase(), L4MarketDataSourceError::Case::connectionCapacity);
        }
        contexts.run(pump->disconnect());
        EXPECT_EQ(feed->runs, feed->ended);
        contexts.run(budget->release(contexts.run(budget->acquire())));
    }

    test::ContextPair<Context> contexts;
    // Where the connects come from, one after the other, as from the main thread.
    boost::asio::strand<boost::asio::any_io_executor> caller = boost::asio::make_strand(contexts.first.executor());
    std::vector<L4StreamBudget::Lease> held;
};

TEST(L4MarketDataPump, AConnectOvertakenWhileItWaitsForItsLeaseGivesItBackBeforeTheNewerOneAsks) {
    // The budget's answers are held back until both connects have asked (or are waiting to).
    test::DrivenContext pumpContext;
    test::DrivenContext budgetContext;
    OvertakeRig r(pumpContext, budgetContext);
    auto first = r.connect(kBookAndTrades);
    pumpContext.settle();
    auto second = r.connect(kBookAndTrades);
    pumpContext.settle();
    r.expectOnlyTheSecondStream(first, second);
}

// The newer connect starts after a seeded number of steps of the older one, and every hop between the
// pump, its engine, the budget and the scripted collaborators runs in a seeded order, as threads might
// run them: among them the orders where the newer connect reaches the engine while the older one's
// stream is still open there.
TEST(L4MarketDataPump, OvertakenAtAnyStepOnlyTheNewerStreamRuns) {
    test::ShuffledContext& context = test::keptShuffledContext();
    test::forEachSeed(context, 400, [&](std::mt19937& random) {
        OvertakeRig r(context, context);
        const bool withAuxiliary = random() % 2 == 0;
        const std::vector<JSONValue::Object> subscriptions =
            withAuxiliary ? kBookAndTrades : std::vector<JSONValue::Object>{sub("l2Book")};
        const unsigned steps = random() % 50;
        auto first = r.connect(subscriptions);
        for (unsigned i = 0; i < steps && context.step(); ++i) {
        }
        auto second = r.connect(subscriptions);
        r.expectOnlyTheSecondStream(first, second);
    });
}

// The whole road: the provider's stream client against a loopback gRPC server over TLS.
TEST(L4MarketDataPump, BooksFromALoopbackProviderStream) {
    using l4test::blockOf;
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000, 80.0);
    struct Run {
        std::shared_ptr<CredentialControl> credentials = std::make_shared<CredentialControl>();
        std::shared_ptr<AuxiliaryControl> aux = std::make_shared<AuxiliaryControl>();
        std::shared_ptr<L4StreamBudget> budget;
        std::shared_ptr<L4MarketDataPump> pump;
    };
    const auto make = [&](const test::L4StreamTestServer& server) {
        Run run_;
        run_.budget = L4StreamBudget::make(1, 30, [clock] { return clock->monotonicSeconds(); });
        const MarketDataProfile profile = profileOf();
        run_.pump = providerStreamPump(profile, server.trustAnchorPEM(), server.address(), clock, run_.budget,
                                       run_.credentials, run_.aux);
        run(run_.pump->connect(NetworkEnvironment::mainnet, {sub("l2Book"), sub("trades")}, false,
                               subscriptionOf(MarketDataSourceID::providerL4)));
        return run_;
    };
    const std::vector<L4BookUpdatesUpdate> blocks{
        blockOf(10, 1000, true, {{.oid = 1, .px = "100"}, {.oid = 2, .side = "A", .px = "101"}}),
        blockOf(11, 1001, false, {{.oid = 3, .px = "99"}})};

    {
        // The provider keeps the call open: books until the pump disconnects.
        test::L4StreamReply reply;
        reply.messages = blocks;
        reply.holdOpen = true;
        test::L4StreamTestServer server(kPumpHost, reply);
        Run live = make(server);
        std::shared_ptr<const PreparedMarketBook> book;
        for (int i = 0; i < 10 && (!book || book->provenance.stamp.receiptOrdinal() < 2); ++i) {
            book = run(live.pump->receiveBatch()).book;
        }
        ASSERT_TRUE(book);
        EXPECT_EQ(book->provenance.stamp.receiptOrdinal(), 2u);
        EXPECT_EQ(book->quality.state(), State::live);
        EXPECT_EQ(book->book.levels[0].size(), 2u);
        EXPECT_EQ(server.tokens(), std::vector<std::string>{"token-1"});
        EXPECT_EQ(server.requestedCoins(), std::vector<std::vector<std::string>>{{"BTC"}});
        const L4VisibleOrdersSnapshot visible = run(live.pump->visibleOrders(
            {L4VisibleOrdersContext(book->provenance), 5, L4BookDisplayMode::orders, std::nullopt}));
        EXPECT_EQ(visible.bids.size(), 2u);
        EXPECT_EQ(visible.asks.size(), 1u);
        ASSERT_EQ(live.aux->connects.size(), 1u);
        EXPECT_EQ(live.aux->connects[0].subscriptions, std::vector<JSONValue::Object>{sub("trades")});
        // Disconnect ends the call and returns the lease before it returns.
        run(live.pump->disconnect());
        run(live.budget->release(run(live.budget->acquire())));
    }
    {
        // The provider ends the stream: the client's stream-ended error, a transport fault.
        test::L4StreamReply reply;
        reply.messages = blocks;
        test::L4StreamTestServer server(kPumpHost, reply);
        Run ended = make(server);
        std::string error;
        for (int i = 0; i < 10 && error.empty(); ++i) error = outcome(ended.pump->receiveBatch());
        EXPECT_EQ(error, describe(std::make_exception_ptr(ProviderL4StreamError::streamEnded())));
        EXPECT_EQ(run(ended.pump->quality())->fault(), Fault::transport);
        // A reconnect finds the lease returned.
        run(ended.pump->connect(NetworkEnvironment::mainnet, {sub("l2Book")}, false,
                                subscriptionOf(MarketDataSourceID::providerL4)));
        run(ended.pump->disconnect());
    }
}

// A burst of blocks from a loopback provider stream: every block reaches the book once and in order
// (a book the reader takes never goes back or repeats, one it was too slow for is superseded, and the
// last one is the book the reducer alone makes of all of them); the provider then stalls with the call open, and a
// reconnect to it starts over with the snapshot and again applies every block.
TEST(L4MarketDataPump, ABurstOfBlocksReachesTheBookWholeAndInOrderAcrossAStallAndAReconnect) {
    using l4test::blockOf;
    using l4test::DiffFields;
    constexpr int kOrders = 40;
    constexpr int kBlocks = 60;
    const auto order = [](int type, std::uint64_t oid, std::string size) {
        const bool bid = oid % 2 == 0;
        const auto level = static_cast<int>(oid % 20 / 2);
        DiffFields fields;
        fields.type = type;
        fields.oid = oid;
        fields.side = bid ? "B" : "A";
        fields.px = std::to_string(bid ? 1'000 - level : 1'001 + level);
        fields.sz = std::move(size);
        return fields;
    };
    test::L4StreamReply reply;
    std::vector<DiffFields> diffs;
    for (std::uint64_t oid = 1; oid <= kOrders; ++oid) diffs.push_back(order(L4_ORDER_DIFF_TYPE_NEW, oid, "1"));
    reply.messages.push_back(blockOf(10, 1'000, true, diffs));
    for (int block = 1; block <= kBlocks; ++block) {
        const auto leaving = static_cast<std::uint64_t>(block);
        // One order leaves, one arrives at its level, and a resting one changes its size: a block
        // lost, repeated or applied out of turn leaves another book (or fails the stream).
        reply.messages.push_back(blockOf(
            static_cast<std::uint64_t>(10 + block), static_cast<std::uint64_t>(1'000 + block), false,
            {order(L4_ORDER_DIFF_TYPE_REMOVE, leaving, ""), order(L4_ORDER_DIFF_TYPE_NEW, leaving + kOrders, "2"),
             order(L4_ORDER_DIFF_TYPE_UPDATE, leaving + kOrders / 2, std::to_string(block + 2))}));
    }
    L4BookReducer reducer(NetworkEnvironment::mainnet, "BTC", 1'000, 1'000);
    OrderBook expected;
    for (const L4BookUpdatesUpdate& message : reply.messages) {
        expected = reducer.apply(ProviderL4WireMapping::decode(message, "BTC", 1'000)).book;
    }
    reply.holdOpen = true;
    test::L4StreamTestServer server(kPumpHost, reply);
    auto clock = std::make_shared<ManualClock>(1'700'000'000'000, 80.0);
    auto budget = L4StreamBudget::make(1, 30, [clock] { return clock->monotonicSeconds(); });
    const MarketDataProfile profile = profileOf();
    auto pump = providerStreamPump(profile, server.trustAnchorPEM(), server.address(), clock, budget,
                                   std::make_shared<CredentialControl>(), std::make_shared<AuxiliaryControl>());
    const auto last = static_cast<std::uint64_t>(kBlocks + 1);
    for (int connection = 0; connection < 2; ++connection) {
        run(pump->connect(NetworkEnvironment::mainnet, {sub("l2Book")}, false,
                          subscriptionOf(MarketDataSourceID::providerL4)));
        std::shared_ptr<const PreparedMarketBook> book;
        std::uint64_t previous = 0;
        int reads = 0;
        while (!book || book->provenance.stamp.receiptOrdinal() < last) {
            ASSERT_LT(++reads, 10 * kBlocks) << connection;
            std::shared_ptr<const PreparedMarketBook> next = run(pump->receiveBatch()).book;
            if (!next) continue;
            const std::uint64_t ordinal = next->provenance.stamp.receiptOrdinal();
            ASSERT_GT(ordinal, previous) << connection;
            ASSERT_LE(ordinal, last) << connection;
            // The block a book comes from is the one of its ordinal: the snapshot first, then in turn.
            ASSERT_TRUE(next->provenance.stamp.cursor());
            EXPECT_EQ(next->provenance.stamp.cursor()->blockHeight, 9 + ordinal) << connection;
            EXPECT_EQ(next->provenance.resetsState, ordinal == 1) << connection;
            previous = ordinal;
            book = std::move(next);
        }
        EXPECT_EQ(book->book, expected) << connection;
        EXPECT_EQ(book->quality.state(), State::live) << connection;
        // The provider stalls with the call open: the pump stays connected on its last book.
        EXPECT_EQ(run(pump->quality())->state(), State::live) << connection;
        run(pump->disconnect());
    }
    EXPECT_EQ(server.callCount(), 2);
}

// A connected pump whose last handle is held by a frame the runtime drops at exit (a view's task queued
// when the program ends): the pump's clean-up of its auxiliary socket starts as the runtime tears
// down. It must start on the pump's own strand, which the runtime already knows and then destroys
// with the rest; on a strand made then it would stay queued where nothing runs nor destroys it, the
// task and the strand holding one another, which the sanitizer build's leak check reports when the
// child ends.
TEST(L4MarketDataPump, APumpTheRuntimeDropsAtExitLeavesNothingBehind) {
    if (test::ranInChildWithoutLeaks()) return;
    namespace asio = boost::asio;
    ScriptedPump s;
    auto context = std::make_unique<asio::io_context>();
    s.budget = L4StreamBudget::make(4, 30, [c = s.clock] { return c->monotonicSeconds(); }, context->get_executor());
    s.makePump(profileOf(), context->get_executor());
    {
        // The handle keeps a strand of the context: it goes before the context does.
        const TaskHandle connecting = TaskHandle::spawn(context->get_executor(), [pump = s.pump]() -> Task<void> {
            co_await pump->connect(NetworkEnvironment::mainnet, kBookAndTrades, false,
                                   subscriptionOf(MarketDataSourceID::providerL4));
        });
        drive(*context, connecting);
        ASSERT_TRUE(connecting.isFinished());
        ASSERT_EQ(describe(connecting.error()), "");
    }
    // The feed and the socket end their reads, so that nothing waits on the test's fakes at exit.
    s.feed->script.push(FeedItem{std::nullopt, nullptr, true});
    s.aux->fail(std::make_exception_ptr(std::runtime_error("the socket went")));
    context->poll();
    ASSERT_TRUE(s.feed->waitUntil([&] { return s.feed->ended == 1; }));

    std::weak_ptr<L4MarketDataPump> watched = s.pump;
    asio::co_spawn(
        *context,
        [pump = std::move(s.pump)]() -> Task<void> {
            asio::steady_timer never(co_await asio::this_coro::executor, std::chrono::hours(1));
            co_await never.async_wait(asio::use_awaitable);
        },
        asio::detached);
    ASSERT_FALSE(watched.expired());
    s.budget.reset();  // the pump's own handle is the last, as in the program
    context.reset();   // drops the queued frame, and with it the pump
    EXPECT_TRUE(watched.expired());
}

} // namespace

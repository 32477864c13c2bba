/*
 * Drives MarketBookPool through fake cores, a clock moved by hand and a context whose work is run
 * by settling it. Clients that ask for the same book are put in one group over one core; batches
 * pushed into that core fan out to the clients' queues, and receive hands them on. Fixture starts
 * the pool's tasks and settles the context after them, so a test can read a result, or see that a
 * call still waits, on the next line. The tests then follow a group's life: joining, delivery,
 * limits, cancellation, failure and retirement, checked through errors, status numbers and what
 * the cores recorded.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "VeltraneCore/marketdata/MarketBookPool.h"
#include "VeltraneCore/marketdata/MarketDataSubscriptionRejection.h"
#include "VeltraneCore/marketdata/MarketStreamBudgetError.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/marketdata/BookPoolTestSupport.h"

using namespace veltrane;
using namespace veltrane::pooltest;
using namespace std::chrono_literals;
using Limits = MarketBookPool::Limits;
using Requests = std::vector<JSONValue::Object>;
using uuid = boost::uuids::uuid;

namespace {

JSONValue::Object request(const std::string& type, const std::string& coin = "BTC") {
    return JSONValue::Object{{"type", JSONValue(type)}, {"coin", JSONValue(coin)}};
}

// Already in the order the pool is expected to send to a core, l2Book before trades. Tests that
// don't care about requests all use this list, so their clients differ only in what the test
// varies.
const Requests bookRequests = {request("l2Book"), request("trades")};

// A snapshot source, so connect below passes a false incremental flag for it unless a test says
// otherwise. Another grouping makes it a different book to the pool.
MarketDataSubscription btcBook(BookGrouping grouping = BookGrouping::full) {
    return mdtest::subscriptionOf(MarketDataSourceID::publicL2, mdtest::btc(), grouping);
}

// Owns the pool and what it runs on. Members are destroyed in reverse order of declaration, so the
// context is declared first to outlive the pool that uses its executor, and the constructor body
// can rely on the context, clock and cores being there.
struct Fixture {
    explicit Fixture(Limits limits = {}) {
        // The lambda holds its own shared pointer to the clock, so time stays readable for as long
        // as the pool keeps the function. The factory shares the cores list with the test, which
        // is how a test finds the cores the pool has made.
        pool = MarketBookPool::make(limits, [clock = clock] { return clock->monotonicSeconds(); }, factoryOf(cores),
                                    context.executor());
    }

    ~Fixture() {
        // Calls still waiting hold the pool: end them, then the pool, then whatever that started.
        for (const TaskHandle& handle : handles) {
            // The list also holds handles of calls that ended long ago, as nothing takes them out;
            // cancelling reaches both kinds.
            handle.cancel();
        }
        context.settle();
        pool.reset();
        context.settle();
    }

    // Returns after one settle, but the call may still be pending: with holdConnect set it stays
    // open until the test finishes the core's connect and settles again. The handle is kept so
    // that the destructor can end it.
    Started<Done> connect(uuid client, MarketDataSubscription subscription = btcBook(), Requests requests = bookRequests,
                          std::optional<bool> incremental = std::nullopt) {
        // Without an explicit value the flag follows the source, true for webIncrementalL2 and
        // false for the rest. Passing a value lets a test create a mismatch between flag and
        // source.
        const bool flag = incremental.value_or(subscription.source.id == MarketDataSourceID::webIncrementalL2);
        auto started = start(context, pool->connect(client, subscription.market.environment(), std::move(requests),
                                                    flag, std::move(subscription)));
        handles.push_back(started.handle);
        context.settle();
        return started;
    }

    // With something queued, or a client already failed, the result is there on return. With an
    // empty queue the call waits, and a later push completes it.
    Started<MarketDataBatch> receive(uuid client) {
        auto started = start(context, pool->receive(client));
        handles.push_back(started.handle);
        context.settle();
        return started;
    }

    void remove(uuid client) {
        start(context, pool->removeClient(client));
        context.settle();
    }

    // Reads the value straight after one settle, so it relies on the call finishing without
    // outside events. The same holds for quality below.
    MarketBookPool::Status status() {
        auto started = start(context, pool->status());
        context.settle();
        return started.value();
    }

    std::optional<MarketDataQuality> quality(uuid client) {
        auto started = start(context, pool->quality(client));
        context.settle();
        return started.value();
    }

    // Cores are numbered in the order the pool made them, and at() throws for one that doesn't
    // exist. No book becomes a null pointer in the batch, which makes a batch of messages alone.
    void push(std::size_t core, std::optional<PreparedMarketBook> book, std::vector<ReceivedMarketMessage> list = {}) {
        cores->made.at(core)->push(MarketDataBatch{book ? shared(std::move(*book)) : nullptr, std::move(list)});
        context.settle();
    }

    DrivenContext context;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 1000.0);
    std::shared_ptr<Cores> cores = std::make_shared<Cores>();
    std::shared_ptr<MarketBookPool> pool;
    std::vector<TaskHandle> handles;
};

TEST(MarketBookPool, ClientsOfOneBookShareOneCoreConnectedOnceWithTheNormalisedRequests) {
    Fixture f;
    // Keeps the core's connect open so that the second client arrives while the group is still
    // opening. Both must then wait on the one connect instead of the second starting another.
    f.cores->holdConnect = true;
    const uuid a = randomUUID();
    const uuid b = randomUUID();
    auto first = f.connect(a);
    // The same requests up to key order, list order and a repeat.
    const Requests shuffled = {JSONValue::Object{{"coin", JSONValue("BTC")}, {"type", JSONValue("trades")}},
                               request("l2Book"), request("trades")};
    auto second = f.connect(b, btcBook(), shuffled);
    EXPECT_FALSE(first.done());
    EXPECT_FALSE(second.done());
    ASSERT_EQ(f.cores->count(), 1U);
    ASSERT_EQ((*f.cores)[0].connects.size(), 1U);
    const FakeCore::Connect& connect = (*f.cores)[0].connects[0];
    EXPECT_EQ(connect.environment, NetworkEnvironment::mainnet);
    std::vector<std::string> sent;
    for (const JSONValue::Object& subscription : connect.subscriptions) {
        sent.push_back(JSONValue(subscription).write());
    }
    // The keys come out as coin before type although request() lists type first, and the list as
    // l2Book before trades. The second client's shuffled list of three reduces to these same two
    // texts, which is why it lands in the same group.
    EXPECT_EQ(sent, (std::vector<std::string>{R"({"coin":"BTC","type":"l2Book"})", R"({"coin":"BTC","type":"trades"})"}));
    EXPECT_FALSE(connect.incremental);
    EXPECT_EQ(connect.subscription, btcBook());

    (*f.cores)[0].finishConnect();
    f.context.settle();
    EXPECT_TRUE(first.succeeded());
    EXPECT_TRUE(second.succeeded());
    EXPECT_EQ((*f.cores)[0].connects.size(), 1U);
    // Two clients, none failed, on one group.
    EXPECT_EQ(f.status(), (MarketBookPool::Status{2, 0, 1, 1, 0}));
}

TEST(MarketBookPool, ClientsDifferingInProfileGroupingOrARequestGetCoresOfTheirOwn) {
    // Varies the profile alone. An absent profile is a value of its own here and must not match a
    // client that names one.
    auto provider = [](std::optional<uuid> profile) {
        MarketDataSubscription subscription = mdtest::subscriptionOf(MarketDataSourceID::providerL4);
        subscription.source.profileID = profile;
        return subscription;
    };
    const uuid otherProfile = randomUUID();
    struct Case {
        const char* name;
        MarketDataSubscription first, second;
        Requests firstRequests, secondRequests;
        std::size_t cores;
    };
    const std::vector<Case> cases = {
        {"same book", btcBook(), btcBook(), bookRequests, bookRequests, 1},
        {"grouping", btcBook(), btcBook(BookGrouping::five), bookRequests, bookRequests, 2},
        {"request value", btcBook(), btcBook(), bookRequests, {request("l2Book"), request("trades", "ETH")}, 2},
        {"profile", provider(mdtest::profile()), provider(otherProfile), bookRequests, bookRequests, 2},
        {"profile absent", provider(mdtest::profile()), provider(std::nullopt), bookRequests, bookRequests, 2},
    };
    // A new fixture for each case keeps the core count down to what its two clients cause: 1 when
    // they share, 2 when any part of the book's identity differs. Changing only the coin inside
    // the trades request is enough for a second core.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        EXPECT_TRUE(f.connect(randomUUID(), c.first, c.firstRequests).succeeded());
        EXPECT_TRUE(f.connect(randomUUID(), c.second, c.secondRequests).succeeded());
        EXPECT_EQ(f.cores->count(), c.cores);
        EXPECT_EQ(f.status().groups, static_cast<std::int64_t>(c.cores));
    }
}

TEST(MarketBookPool, EachClientGetsOnlyTheNewestBookAndEveryMessageInOrder) {
    Fixture f;
    BookMaker books(f.clock, btcBook());
    const uuid a = randomUUID();
    const uuid b = randomUUID();
    ASSERT_TRUE(f.connect(a).succeeded());
    ASSERT_TRUE(f.connect(b).succeeded());
    const PreparedMarketBook older = books.next("1");
    const PreparedMarketBook newer = books.next("2");
    f.push(0, older, {message("trades", 5)});
    f.push(0, newer, {message("candle", 7)});
    // Message bytes are counted once for each client that holds them, and books add nothing: (5 +
    // 7) for a plus (5 + 7) for b gives 24.
    EXPECT_EQ(f.status().queuedBytes, 24);
    // Both clients get the one shared book object, not copies of it.
    const PreparedMarketBook* handedOut = nullptr;
    // The first round has no pointer to compare and just stores one; the second round checks that
    // b got the same object. Both see book 2 alone, since it replaced book 1 in the queue, while
    // the messages of both batches are kept in order.
    for (const uuid client : {a, b}) {
        auto received = f.receive(client);
        ASSERT_TRUE(received.succeeded()) << errorName(received);
        EXPECT_EQ(bookOf(received.value()), newer);
        if (handedOut) {
            EXPECT_EQ(received.value().book.get(), handedOut);
        }
        handedOut = received.value().book.get();
        EXPECT_EQ(received.value().messages, (std::vector{message("trades", 5), message("candle", 7)}));
    }
    EXPECT_EQ(f.status().queuedBytes, 0);

    // A batch with neither book nor messages changes nothing; messages alone make a normal batch.
    auto waiting = f.receive(a);
    f.push(0, std::nullopt, {});
    EXPECT_FALSE(waiting.done());
    f.push(0, std::nullopt, {message("trades", 3)});
    ASSERT_TRUE(waiting.succeeded());
    // The book was handed out by the earlier receive and isn't repeated, so a batch of messages
    // leaves the book empty instead of sending the old one again.
    EXPECT_FALSE(waiting.value().book);
    EXPECT_EQ(waiting.value().messages, std::vector{message("trades", 3)});
}

TEST(MarketBookPool, ALateJoinerStartsFromTheGroupsNewestBook) {
    Fixture f;
    BookMaker books(f.clock, btcBook());
    const uuid a = randomUUID();
    ASSERT_TRUE(f.connect(a).succeeded());
    f.push(0, books.next("1"), {message("trades")});
    const PreparedMarketBook newest = books.next("2");
    f.push(0, newest, {message("candle")});

    // The group is ready: the joiner returns at once, without a second core or connect.
    const uuid late = randomUUID();
    auto joined = f.connect(late);
    ASSERT_TRUE(joined.succeeded());
    EXPECT_EQ(f.cores->count(), 1U);
    EXPECT_EQ((*f.cores)[0].connects.size(), 1U);
    auto first = f.receive(late);
    ASSERT_TRUE(first.succeeded());
    EXPECT_EQ(bookOf(first.value()), newest);
    // Messages pushed before the join aren't replayed; the joiner is given just the state of the
    // book. The earlier client still gets both messages, from the two batches it was attached for.
    EXPECT_TRUE(first.value().messages.empty());
    // The earlier client still has its own queue.
    auto earlier = f.receive(a);
    ASSERT_TRUE(earlier.succeeded());
    EXPECT_EQ(bookOf(earlier.value()), newest);
    EXPECT_EQ(earlier.value().messages.size(), 2U);
}

TEST(MarketBookPool, AJoinerRetiresAGroupWhoseNewestBookIsNoLongerLive) {
    struct Case {
        std::chrono::nanoseconds silence;
        bool retired;
    };
    // Books read stale only after more than 15 s of silence.
    for (const Case& c : {Case{15s, false}, Case{15s + 1ms, true}}) {
        SCOPED_TRACE(c.silence.count());
        Fixture f;
        BookMaker books(f.clock, btcBook());
        const uuid a = randomUUID();
        ASSERT_TRUE(f.connect(a).succeeded());
        f.push(0, books.next());
        // Empties a's queue, so that the next receive really waits and can show whether the group
        // was retired under it.
        auto taken = f.receive(a);
        ASSERT_TRUE(taken.succeeded());
        auto waiting = f.receive(a);
        f.clock->advance(c.silence);

        // The join is what makes the pool weigh the book's age. At 15 s the joiner shares core 0
        // and a keeps waiting; at 15.001 s the old group is dropped, a is told to start over, and
        // the joiner gets a new core instead of a stale book.
        auto joined = f.connect(randomUUID());
        EXPECT_TRUE(joined.succeeded()) << errorName(joined);
        if (!c.retired) {
            EXPECT_FALSE(waiting.done());
            EXPECT_EQ(f.cores->count(), 1U);
            EXPECT_EQ((*f.cores)[0].disconnects, 0);
            continue;
        }
        EXPECT_EQ(errorName(waiting), "resynchronizationRequired");
        EXPECT_EQ((*f.cores)[0].disconnects, 1);
        ASSERT_EQ(f.cores->count(), 2U);
        EXPECT_EQ((*f.cores)[1].connects.size(), 1U);
        // The old client is still registered and counted as failed, so there are two clients, one
        // of them failed, on the one new group.
        EXPECT_EQ(f.status(), (MarketBookPool::Status{2, 1, 1, 1, 0}));
    }
}

TEST(MarketBookPool, AClientThatCannotTakeABatchIsFailedAndDetached) {
    struct Case {
        const char* name;
        Limits limits;
        std::vector<ReceivedMarketMessage> held, incoming;
        bool fails;
    };
    // Each case is bound by one limit, the other fields keeping their defaults. The limits
    // themselves are allowed: 200 + 56 = 256 messages and 990 + 10 = 1000 bytes fit, while 257
    // messages or 1001 bytes don't.
    Limits messageLimit;
    messageLimit.messagesPerClient = 256;
    Limits byteLimit;
    byteLimit.bytesPerClient = 1000;
    const std::vector<Case> cases = {
        {"56 more messages fit", messageLimit, messages(200), messages(56), false},
        {"57 more messages do not", messageLimit, messages(200), messages(57), true},
        {"10 more bytes fit", byteLimit, messages(1, 990), messages(1, 10), false},
        {"11 more bytes do not", byteLimit, messages(1, 990), messages(1, 11), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(c.limits);
        const uuid slow = randomUUID();
        const uuid keen = randomUUID();
        ASSERT_TRUE(f.connect(slow).succeeded());
        ASSERT_TRUE(f.connect(keen).succeeded());
        // The keen client takes every batch at once; the slow one only holds them.
        auto first = f.receive(keen);
        f.push(0, std::nullopt, c.held);
        ASSERT_TRUE(first.succeeded());
        auto second = f.receive(keen);
        f.push(0, std::nullopt, c.incoming);
        ASSERT_TRUE(second.succeeded());

        auto slowReceive = f.receive(slow);
        ASSERT_TRUE(slowReceive.done());
        if (!c.fails) {
            ASSERT_TRUE(slowReceive.succeeded());
            EXPECT_EQ(slowReceive.value().messages.size(), c.held.size() + c.incoming.size());
            continue;
        }
        EXPECT_EQ(errorName(slowReceive), "capacityExceeded");
        // Failed for good, detached, its queue freed; the group goes on for the others.
        EXPECT_EQ(errorName(f.receive(slow)), "capacityExceeded");
        // A detached client belongs to no group, so there is no quality to report, although the
        // client is still registered.
        EXPECT_FALSE(f.quality(slow));
        EXPECT_EQ(f.status(), (MarketBookPool::Status{2, 1, 1, 1, 0}));
        // The keen client still uses the core, so one client's overflow must not close it.
        EXPECT_EQ((*f.cores)[0].disconnects, 0);
        // Its id stays taken until it is removed.
        EXPECT_EQ(errorName(f.connect(slow)), "invalidSubscription");
        f.remove(slow);
        EXPECT_TRUE(f.connect(slow).succeeded());
    }
}

// Here the batch itself is too large for any client, so a waiting receive is no way round the
// limit, unlike in the pool budget test below. With 100 bytes allowed, 60 + 41 = 101 is refused
// although either message alone would fit. A negative byte count is refused the same way, which
// keeps it out of the queue totals.
TEST(MarketBookPool, ABatchBeyondOneClientsByteLimitFailsEveryClientAndRetiresTheGroup) {
    for (const auto& incoming : {std::vector{message("a", 60), message("b", 41)}, std::vector{message("a", -1)}}) {
        Limits limits;
        limits.bytesPerClient = 100;
        Fixture f(limits);
        const uuid waitingClient = randomUUID();
        const uuid idleClient = randomUUID();
        ASSERT_TRUE(f.connect(waitingClient).succeeded());
        ASSERT_TRUE(f.connect(idleClient).succeeded());
        auto waiting = f.receive(waitingClient);
        f.push(0, std::nullopt, incoming);
        EXPECT_EQ(errorName(waiting), "capacityExceeded");
        EXPECT_EQ(errorName(f.receive(idleClient)), "capacityExceeded");
        EXPECT_EQ((*f.cores)[0].disconnects, 1);
        EXPECT_EQ(f.status().groups, 0);
        // The retired group isn't joined again: the same book now gets a second core.
        EXPECT_TRUE(f.connect(randomUUID()).succeeded());
        EXPECT_EQ(f.cores->count(), 2U);
    }
}

// Shows that bytes handed straight to a waiting receive don't count against the pool's total. The
// first push fills the budget with the holder's 100 bytes. The second would need 110 for the
// holder, who is failed and whose queue is freed, while the reader's 10 bytes pass through. The
// total therefore ends at 0, not 10 or 100.
TEST(MarketBookPool, AWaitingReceiveIsServedEvenWhenThePoolBudgetIsSpent) {
    Limits limits;
    limits.totalQueuedBytes = 100;
    Fixture f(limits);
    const uuid holder = randomUUID();
    const uuid reader = randomUUID();
    ASSERT_TRUE(f.connect(holder).succeeded());
    ASSERT_TRUE(f.connect(reader).succeeded());
    auto first = f.receive(reader);
    f.push(0, std::nullopt, {message("a", 100)});
    ASSERT_TRUE(first.succeeded());
    EXPECT_EQ(f.status().queuedBytes, 100);

    auto second = f.receive(reader);
    f.push(0, std::nullopt, {message("b", 10)});
    ASSERT_TRUE(second.succeeded());
    EXPECT_EQ(second.value().messages, std::vector{message("b", 10)});
    EXPECT_EQ(errorName(f.receive(holder)), "capacityExceeded");
    EXPECT_EQ(f.status().queuedBytes, 0);
}

TEST(MarketBookPool, CancellingAWaitingReceiveLeavesTheClientAttached) {
    Fixture f;
    BookMaker books(f.clock, btcBook());
    const uuid a = randomUUID();
    ASSERT_TRUE(f.connect(a).succeeded());
    auto cancelled = f.receive(a);
    EXPECT_FALSE(cancelled.done());
    // A second receive while one waits is refused; the first keeps waiting.
    EXPECT_EQ(errorName(f.receive(a)), "invalidSubscription");
    EXPECT_FALSE(cancelled.done());
    // Ends the wait and nothing more. The client stays in its group, so the batch pushed
    // afterwards is queued for it and the next receive gets both book and message.
    cancelled.handle.cancel();
    f.context.settle();
    EXPECT_EQ(errorName(cancelled), "cancelled");

    const PreparedMarketBook book = books.next();
    f.push(0, book, {message("trades")});
    auto next = f.receive(a);
    ASSERT_TRUE(next.succeeded());
    EXPECT_EQ(bookOf(next.value()), book);
    EXPECT_EQ(next.value().messages.size(), 1U);
}

TEST(MarketBookPool, CancellingAPendingConnectRemovesTheClientAndRetiresItsOnlyGroup) {
    Fixture f;
    f.cores->holdConnect = true;
    const uuid a = randomUUID();
    auto connecting = f.connect(a);
    EXPECT_FALSE(connecting.done());
    // Nothing to receive until the group is open.
    EXPECT_EQ(errorName(f.receive(a)), "cancelled");
    connecting.handle.cancel();
    f.context.settle();
    EXPECT_EQ(errorName(connecting), "cancelled");
    // The client is gone altogether, not kept as a failed one, so its id and its place are free
    // again.
    EXPECT_EQ(f.status(), (MarketBookPool::Status{}));
    EXPECT_EQ((*f.cores)[0].disconnects, 1);
}

TEST(MarketBookPool, RemovingTheLastClientRetiresTheGroupAndTheNextConnectMakesANewCore) {
    Fixture f;
    const uuid a = randomUUID();
    const uuid b = randomUUID();
    ASSERT_TRUE(f.connect(a).succeeded());
    ASSERT_TRUE(f.connect(b).succeeded());
    auto waiting = f.receive(a);
    f.remove(a);
    EXPECT_EQ(errorName(waiting), "cancelled");
    // b still holds the group, so the core stays connected until b leaves too.
    EXPECT_EQ((*f.cores)[0].disconnects, 0);
    f.remove(b);
    EXPECT_EQ((*f.cores)[0].disconnects, 1);
    EXPECT_EQ(f.status(), (MarketBookPool::Status{}));
    // Removing an unknown client does nothing; a removed id can be used again.
    f.remove(a);
    ASSERT_TRUE(f.connect(a).succeeded());
    EXPECT_EQ(f.cores->count(), 2U);
}

TEST(MarketBookPool, ABookThatIsNotALiveBookOfTheGroupRetiresIt) {
    // Three books the pool must refuse, each wrong in one way: made for another grouping, right
    // but marked as needing resynchronisation, or carrying the quality that belongs to the maker's
    // next book.
    auto ofOtherGrouping = [](Fixture& f) { return BookMaker(f.clock, btcBook(BookGrouping::five)).next(); };
    auto needingResync = [](Fixture& f) {
        PreparedMarketBook book = BookMaker(f.clock, btcBook()).next();
        book.quality.requireResynchronization(MarketDataQuality::Fault::transport);
        return book;
    };
    auto ofAnotherMessage = [](Fixture& f) {
        BookMaker maker(f.clock, btcBook());
        PreparedMarketBook book = maker.next();
        book.quality = maker.next().quality;
        return book;
    };
    // Each lambda has a type of its own, so they are wrapped in one std::function type to form a
    // list.
    for (const auto& make : {std::function<PreparedMarketBook(Fixture&)>(ofOtherGrouping),
                             std::function<PreparedMarketBook(Fixture&)>(needingResync),
                             std::function<PreparedMarketBook(Fixture&)>(ofAnotherMessage)}) {
        Fixture f;
        const uuid a = randomUUID();
        ASSERT_TRUE(f.connect(a).succeeded());
        auto waiting = f.receive(a);
        f.push(0, make(f), {message("trades")});
        // The message sent along with the bad book isn't delivered either; the whole batch is
        // given up with the group.
        EXPECT_EQ(errorName(waiting), "invalidEnvelope");
        EXPECT_EQ((*f.cores)[0].disconnects, 1);
        EXPECT_TRUE(f.connect(randomUUID()).succeeded());
        EXPECT_EQ(f.cores->count(), 2U);
    }
}

TEST(MarketBookPool, CoreFailuresReachTheClientsAndRetireTheGroup) {
    const MarketDataSubscriptionRejection rejection(SocketMessage{"error", JSONValue("no such coin")});
    {
        Fixture f;
        // Leaves both clients waiting on the same connect, so that one failure of the core has to
        // reach two callers. The exception must arrive with its own type, not turned into a
        // general pool error.
        f.cores->holdConnect = true;
        auto a = f.connect(randomUUID());
        auto b = f.connect(randomUUID());
        (*f.cores)[0].finishConnect(std::make_exception_ptr(rejection));
        f.context.settle();
        for (const auto* connect : {&a, &b}) {
            ASSERT_TRUE(connect->done());
            EXPECT_THROW(std::rethrow_exception(connect->outcome->error), MarketDataSubscriptionRejection);
        }
        EXPECT_EQ(f.status().groups, 0);
        EXPECT_EQ((*f.cores)[0].disconnects, 1);
    }
    {
        Fixture f;
        const uuid a = randomUUID();
        ASSERT_TRUE(f.connect(a).succeeded());
        auto waiting = f.receive(a);
        (*f.cores)[0].fail(std::make_exception_ptr(rejection));
        f.context.settle();
        ASSERT_TRUE(waiting.done());
        // Any other exception type would escape this block and fail the test. The equality check
        // shows that the core's message comes through unchanged.
        try {
            std::rethrow_exception(waiting.outcome->error);
        } catch (const MarketDataSubscriptionRejection& error) {
            EXPECT_EQ(error, rejection);
        }
        // A client that failed after it had connected stays registered until removed, while its
        // group is gone at once.
        EXPECT_EQ(f.status(), (MarketBookPool::Status{1, 1, 0, 0, 0}));
        EXPECT_EQ((*f.cores)[0].disconnects, 1);
    }
}

TEST(MarketBookPool, ConnectRefusalsChangeNothing) {
    // Two clients and one group. The cases below run with one client in place, so a slot is still
    // free and a refusal can't come from the client limit; just the last case meets the group
    // limit.
    Limits one;
    one.clients = 2;
    one.groups = 1;
    Fixture f(one);
    const uuid a = randomUUID();
    ASSERT_TRUE(f.connect(a).succeeded());
    const MarketDataSubscription testnet =
        mdtest::subscriptionOf(MarketDataSourceID::publicL2, mdtest::btc(NetworkEnvironment::testnet));
    struct Case {
        const char* name;
        uuid client;
        MarketDataSubscription subscription;
        Requests requests;
        std::optional<bool> incremental;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"id in use", a, btcBook(), bookRequests, std::nullopt, "invalidSubscription"},
        {"incremental flag on a snapshot source", randomUUID(), btcBook(), bookRequests, true, "invalidSubscription"},
        {"incremental source without the flag", randomUUID(),
         mdtest::subscriptionOf(MarketDataSourceID::webIncrementalL2), bookRequests, false, "invalidSubscription"},
        {"a request without a type", randomUUID(), btcBook(), {JSONValue::Object{{"coin", JSONValue("BTC")}}},
         std::nullopt, MarketStreamBudgetError::invalidSubscription().what()},
        {"a second group beyond the limit", randomUUID(), btcBook(BookGrouping::five), bookRequests, std::nullopt,
         "capacityExceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorName(f.connect(c.client, c.subscription, c.requests, c.incremental)), c.error);
        // The same numbers after every case: a refused connect leaves no client, failed client or
        // group behind.
        EXPECT_EQ(f.status(), (MarketBookPool::Status{1, 0, 1, 1, 0}));
    }
    // The environment must be the market's.
    auto wrongNetwork = start(f.context, f.pool->connect(randomUUID(), NetworkEnvironment::mainnet, bookRequests,
                                                         false, testnet));
    f.context.settle();
    EXPECT_EQ(errorName(wrongNetwork), "invalidSubscription");
    // The client limit counts every registered client.
    ASSERT_TRUE(f.connect(randomUUID()).succeeded());
    EXPECT_EQ(errorName(f.connect(randomUUID())), "capacityExceeded");
    EXPECT_EQ(f.cores->count(), 1U);
}

TEST(MarketBookPool, LimitsAreClampedIntoTheirRanges) {
    // The byte defaults are 8 MiB per client and 64 MiB in total. Values under 1 rise to 1, so no
    // limit can be zero or negative, and values over a field's maximum fall to it, such as 5000 to
    // 1024 in the first field.
    EXPECT_EQ(Limits().clamped(), (Limits{128, 32, 256, 8'388'608, 67'108'864}));
    EXPECT_EQ((Limits{0, 0, 0, 0, 0}.clamped()), (Limits{1, 1, 1, 1, 1}));
    EXPECT_EQ((Limits{-5, -5, -5, -5, -5}.clamped()), (Limits{1, 1, 1, 1, 1}));
    EXPECT_EQ((Limits{5000, 500, 5000, 100'000'000, 300'000'000}.clamped()),
              (Limits{1024, 128, 4096, 67'108'864, 268'435'456}));
    // The pool clamps what it is given by itself, so callers needn't call clamped() first: 0
    // becomes 1 and 5000 becomes 128.
    Fixture f(Limits{0, 5000, 1, 1, 1});
    EXPECT_EQ(f.pool->limits(), (Limits{1, 128, 1, 1, 1}));
}

TEST(MarketBookPool, QualityIsThatOfTheNewestBookElseTheCores) {
    Fixture f;
    BookMaker books(f.clock, btcBook());
    const uuid a = randomUUID();
    EXPECT_FALSE(f.quality(a));
    ASSERT_TRUE(f.connect(a).succeeded());
    // The core's answer is made from this book's quality and then changed, so the two differ and
    // each check shows which source was used.
    const PreparedMarketBook book = books.next();
    (*f.cores)[0].qualityAnswer = book.quality;
    (*f.cores)[0].qualityAnswer->requireResynchronization(MarketDataQuality::Fault::transport);
    EXPECT_EQ(f.quality(a), (*f.cores)[0].qualityAnswer);
    EXPECT_EQ((*f.cores)[0].qualityCalls, 1);

    f.push(0, book);
    // The book's quality as stored, not aged to the present.
    f.clock->advance(60s);
    // 60 s is well past the 15 s after which a joiner would find the book stale, yet the stored
    // value comes back as it was. The call count stays at 1, so the core isn't asked once a book
    // is there.
    EXPECT_EQ(f.quality(a), book.quality);
    EXPECT_EQ((*f.cores)[0].qualityCalls, 1);
}

} // namespace

#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/WebSocketError.h"
#include "tests/marketdata/MemoryConnections.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ContextPair.h"
#include "tests/support/DrivenContext.h"
#include "tests/support/ShuffledContext.h"
#include "tests/support/TestTasks.h"
#include "tests/support/WebSocketTestServer.h"

#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

namespace veltrane {
namespace {

namespace asio = boost::asio;
using test::runTask;
using test::DrivenContext;
using test::WebSocketTestServer;
using Limits = MarketStreamBudget::Limits;
using Subscriptions = std::vector<JSONValue::Object>;
using namespace std::chrono_literals;

constexpr std::int64_t kMebibyte = 1'048'576;
const std::string rejectedText = "Market subscription rejected";
const std::string closedText = WebSocketError::closed().what();

JSONValue::Object bookSubscription(const std::string& coin) {
    return JSONValue::Object{{"type", JSONValue("l2Book")}, {"coin", JSONValue(coin)}};
}

// The URLs the socket asked to open, in order.
struct OpenLog {
    std::mutex mutex;
    std::vector<std::string> urls;
    void add(std::string url) {
        std::lock_guard lock(mutex);
        urls.push_back(std::move(url));
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return urls;
    }
};

// The socket's own opener with the socket's connection settings, trusting the test authority and led
// to the test server whatever endpoint the socket chose (the choice is recorded).
MarketStreamSocket::Opener toServer(const WebSocketTestServer& server, std::shared_ptr<OpenLog> log) {
    WebSocketOptions options = MarketStreamSocket::connectionOptions();
    options.extraTrustAnchorPEM = server.trustAnchorPEM();
    return [open = MarketStreamSocket::webSocketOpener(options), url = server.url(), log](std::string requested) {
        log->add(std::move(requested));
        return open(url);
    };
}

struct SocketFixture {
    explicit SocketFixture(Limits limits = {}, std::chrono::nanoseconds heartbeat = 2s,
                     std::optional<asio::any_io_executor> executor = std::nullopt) {
        clock = std::make_shared<ManualClock>();
        budget = MarketStreamBudget::make(limits, [clock = clock] { return clock->monotonicSeconds(); });
        MarketStreamSocket::Options options;
        options.clock = clock;
        options.receiptClock = [clock = clock] { return 1000 + clock->monotonicSeconds(); };
        options.heartbeatInterval = heartbeat;
        options.open = toServer(server, log);
        driven = executor.has_value();
        options.executor = std::move(executor);
        socket = MarketStreamSocket::make(budget, std::move(options));
    }

    // A heartbeat still asleep holds its connection: it must have woken to its cancellation before
    // the process may exit, or its frame (and the connection) would outlive the network threads.
    // Driven tests settle their own context.
    ~SocketFixture() {
        if (driven) {
            return;
        }
        try {
            runTask(socket->disconnect());
        } catch (...) {
        }
        socket.reset();
        EXPECT_TRUE(clock->waitForNoSleepers());
    }
    SocketFixture(const SocketFixture&) = delete;
    SocketFixture& operator=(const SocketFixture&) = delete;

    bool driven = false;

    WebSocketTestServer server;
    std::shared_ptr<OpenLog> log = std::make_shared<OpenLog>();
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<MarketStreamBudget> budget;
    std::shared_ptr<MarketStreamSocket> socket;
};

// A task started apart from the test thread, and what it ended with: "" on success, "cancelled",
// or the error's text.
template <class F>
std::future<std::string> inBackground(F work, asio::any_io_executor on = NetworkRuntime::shared().executor()) {
    auto promise = std::make_shared<std::promise<std::string>>();
    auto future = promise->get_future();
    TaskHandle::spawn(on, [promise, work = std::move(work)]() -> Task<void> {
        try {
            auto running = work();
            co_await std::move(running);
            promise->set_value("");
        } catch (const CancellationError&) {
            promise->set_value("cancelled");
        } catch (const std::exception& e) {
            promise->set_value(e.what());
        }
    });
    return future;
}

std::future<std::string> receiveInBackground(const std::shared_ptr<MarketStreamSocket>& socket,
                                             asio::any_io_executor on = NetworkRuntime::shared().executor()) {
    return inBackground(
        [socket]() -> Task<void> {
            auto receiving = socket->receivePacket();
            co_await std::move(receiving);
        },
        std::move(on));
}

bool arrives(std::future<std::string>& outcome) { return outcome.wait_for(10s) == std::future_status::ready; }

// The "Market subscription rejected" refusal of a receive, with its detail; absent when none.
std::optional<std::string> rejectionDetail(Task<ReceivedMarketMessage> receiving) {
    try {
        runTask(std::move(receiving));
    } catch (const APIError& error) {
        EXPECT_EQ(error.errorCase(), APIError::Case::malformed);
        EXPECT_STREQ(error.what(), rejectedText.c_str());
        return error.detail();
    }
    return std::nullopt;
}

// The socket's receive entries: on its strand, and on the caller's executor (also reading books).
using ReceiveEntry = Task<ReceivedMarketMessage> (MarketStreamSocket::*)();
struct NamedEntry {
    const char* name;
    ReceiveEntry receive;
};
const NamedEntry receiveEntries[] = {{"on the strand", &MarketStreamSocket::receivePacket},
                                     {"on the caller", &MarketStreamSocket::receivePacketOnCaller},
                                     {"on the caller, reading books", &MarketStreamSocket::receiveBookOrPacketOnCaller}};

// A socket message of exactly `bytes` bytes.
std::string socketMessageOfSize(std::int64_t bytes) {
    const std::string head = R"({"channel":"trades","data":")";
    const std::string tail = R"("})";
    return head + std::string(static_cast<std::size_t>(bytes) - head.size() - tail.size(), 'x') + tail;
}

TEST(MarketStreamSocket, SubscribesWithNormalisedLowerCasedFramesAndPingsAfterOneInterval) {
    // Three frames fit the message window: two subscribe frames and one ping.
    SocketFixture f(Limits(10, 30, 1000, 10, 3), 2s);
    const std::string mixed = "0xABCDEF0123456789abcdef0123456789ABCDEF01";
    const Subscriptions subscriptions = {
        JSONValue::Object{{"type", JSONValue("userFills")}, {"user", JSONValue(mixed)}},
        bookSubscription("BTC"),
        JSONValue::Object{{"user", JSONValue(asciiLowercased(mixed))}, {"type", JSONValue("userFills")}},
        JSONValue::Object{{"coin", JSONValue("BTC")}, {"type", JSONValue("l2Book")}},
    };
    runTask(f.socket->connect(NetworkEnvironment::mainnet, subscriptions, false));
    EXPECT_EQ(f.log->all(), std::vector<std::string>{socketURL(NetworkEnvironment::mainnet)});
    auto session = f.server.nextSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->nextText(),
              R"({"method":"subscribe","subscription":{"type":"userFills","user":"0xabcdef0123456789abcdef0123456789abcdef01"}})");
    EXPECT_EQ(session->nextText(), R"({"method":"subscribe","subscription":{"coin":"BTC","type":"l2Book"}})");

    // No ping before one whole interval has passed.
    ASSERT_TRUE(f.clock->waitForSleepers(1));
    f.clock->advance(2s - 1ms);
    EXPECT_EQ(f.clock->pendingSleepers(), 1U);
    f.clock->advance(1ms);
    // The duplicates were not sent: the next frame is the ping.
    EXPECT_EQ(session->nextText(), R"({"method":"ping"})");
    EXPECT_EQ(MarketStreamSocket::pingFrame.size(), 17U);

    // The message window is full now: the next ping is refused, which ends the connection and the
    // waiting reader's receive.
    auto reader = receiveInBackground(f.socket);
    ASSERT_TRUE(f.clock->waitForSleepers(1));
    f.clock->advance(2s);
    ASSERT_TRUE(arrives(reader));
    EXPECT_NE(reader.get(), "");
    EXPECT_TRUE(session->waitUntilDisconnected());
    EXPECT_EQ(session->textsReceived(), 3U);
    EXPECT_EQ(rejectionDetail(f.socket->receivePacket()), "receive without a connection");
}

TEST(MarketStreamSocket, ReceivedMessagesCarryTheirReceiptTimeAndWireSize) {
    for (const NamedEntry& entry : receiveEntries) {
        SCOPED_TRACE(entry.name);
        SocketFixture f;
        runTask(f.socket->connect(NetworkEnvironment::testnet, {bookSubscription("ETH")}, true));
        EXPECT_EQ(f.log->all(), std::vector<std::string>{std::string(MarketStreamSocket::testnetUISocketURL)});
        auto session = f.server.nextSession();
        ASSERT_TRUE(session);
        const std::string text = R"({"channel":"trades","data":[1,2]})";
        session->sendText(text);
        const ReceivedMarketMessage received = runTask(((*f.socket).*entry.receive)());
        EXPECT_EQ(received.message.channel, "trades");
        EXPECT_EQ(received.message.data, JSONValue(JSONValue::Array{JSONValue(1), JSONValue(2)}));
        EXPECT_EQ(received.receivedAt, 1000.0);
        EXPECT_EQ(received.wireBytes, static_cast<std::int64_t>(text.size()));
    }
}

// A reader on an executor of its own takes the frame from the connection's thread without a single
// step of the socket's strand: the socket's context is left idle while the reader waits and decodes.
TEST(MarketStreamSocket, AReceiveOnTheCallerTakesTheFrameWithoutAStepOfTheSocketsStrand) {
    DrivenContext socketSide;
    SocketFixture f(Limits{}, 2s, socketSide.executor());
    socketSide.run(f.socket->connect(NetworkEnvironment::mainnet, {}, false));
    auto session = f.server.nextSession();
    ASSERT_TRUE(session);
    socketSide.settle();
    DrivenContext reader;
    auto received = test::spawnWithFuture(reader.executor(), f.socket->receivePacketOnCaller());
    session->sendText(R"({"channel":"trades","data":[1]})");
    reader.waitFor(received);
    EXPECT_FALSE(socketSide.step());
    EXPECT_EQ(test::takeResult<ReceivedMarketMessage>(received).message.data,
              JSONValue(JSONValue::Array{JSONValue(1)}));
    socketSide.run(f.socket->disconnect());
    EXPECT_TRUE(session->waitUntilDisconnected());
    socketSide.settle();
}

// A reader of books gets an "l2Book" message in its plain form as a book read from the text and no
// data; an "l2Book" message in another form, and every other message, as any receive gives it.
TEST(MarketStreamSocket, AReaderOfBooksGetsAPlainBookMessageAsItsBook) {
    SocketFixture f;
    runTask(f.socket->connect(NetworkEnvironment::mainnet, {bookSubscription("BTC")}, false));
    auto session = f.server.nextSession();
    ASSERT_TRUE(session);
    const std::string plain =
        R"({"channel":"l2Book","data":{"coin":"BTC","time":9,"levels":[[{"px":"99","sz":"1","n":2}],[]]}})";
    const std::string repeated =
        R"({"channel":"l2Book","data":{"coin":"BTC","time":8,"time":9,"levels":[[{"px":"99","sz":"1","n":2}],[]]}})";
    const std::string trades = R"({"channel":"trades","data":[1]})";
    for (const std::string& text : {plain, repeated, trades}) {
        session->sendText(text);
    }
    const ReceivedMarketMessage book = runTask(f.socket->receiveBookOrPacketOnCaller());
    EXPECT_EQ(book.message.channel, "l2Book");
    EXPECT_FALSE(book.message.data);
    ASSERT_TRUE(book.book);
    EXPECT_EQ(*book.book, (OrderBook{"BTC", 9, {{{"99", "1", 2}}, {}}}));
    EXPECT_EQ(book.wireBytes, static_cast<std::int64_t>(plain.size()));
    EXPECT_EQ(book.receivedAt, 1000.0);

    const ReceivedMarketMessage general = runTask(f.socket->receiveBookOrPacketOnCaller());
    EXPECT_FALSE(general.book);
    ASSERT_TRUE(general.message.data);
    EXPECT_EQ(OrderBook::fromJSON(*general.message.data), *book.book);

    const ReceivedMarketMessage other = runTask(f.socket->receiveBookOrPacketOnCaller());
    EXPECT_FALSE(other.book);
    EXPECT_EQ(other.message.channel, "trades");
    runTask(f.socket->disconnect());
}

TEST(MarketStreamSocket, EndpointsFollowTheNetworkAndTheFeed) {
    EXPECT_EQ(MarketStreamSocket::endpoint(NetworkEnvironment::mainnet, false), socketURL(NetworkEnvironment::mainnet));
    EXPECT_EQ(MarketStreamSocket::endpoint(NetworkEnvironment::testnet, false), socketURL(NetworkEnvironment::testnet));
    EXPECT_EQ(MarketStreamSocket::endpoint(NetworkEnvironment::mainnet, true), MarketStreamSocket::mainnetUISocketURL);
    EXPECT_EQ(MarketStreamSocket::endpoint(NetworkEnvironment::testnet, true), MarketStreamSocket::testnetUISocketURL);
}

TEST(MarketStreamSocket, TwoRacingConnectsLeaveOneLiveConnection) {
    // One connection in the whole budget: the second connect gets its lease only if the first's came back.
    SocketFixture f(Limits(1, 30, 1000, 10, 2000));
    WebSocketOptions options = MarketStreamSocket::connectionOptions();
    options.extraTrustAnchorPEM = f.server.trustAnchorPEM();
    auto open = MarketStreamSocket::webSocketOpener(options);
    // The first open reaches the server and then holds its connection back until the test lets it
    // go, whether or not it was cancelled meanwhile.
    auto firstOpened = std::make_shared<std::promise<void>>();
    OneShot<Unit> gate;
    auto calls = std::make_shared<int>(0);
    MarketStreamSocket::Options socketOptions;
    socketOptions.clock = f.clock;
    socketOptions.open = [open, url = f.server.url(), firstOpened, gate, calls](std::string) mutable
        -> Task<std::shared_ptr<MarketSocketConnection>> {
        const bool first = (*calls)++ == 0;
        auto opening = open(url);
        std::shared_ptr<MarketSocketConnection> connection = co_await std::move(opening);
        if (first) {
            firstOpened->set_value();
            auto held = gate.waitHandlingCancellation([](asio::cancellation_type) {});
            co_await std::move(held);
        }
        co_return connection;
    };
    auto socket = MarketStreamSocket::make(f.budget, std::move(socketOptions));

    auto first = inBackground([socket]() { return socket->connect(NetworkEnvironment::mainnet, {bookSubscription("BTC")}, false); });
    firstOpened->get_future().wait();
    auto firstSession = f.server.nextSession();
    ASSERT_TRUE(firstSession);

    runTask(socket->connect(NetworkEnvironment::mainnet, {bookSubscription("ETH")}, false));
    auto secondSession = f.server.nextSession();
    ASSERT_TRUE(secondSession);
    EXPECT_EQ(secondSession->nextText(), R"({"method":"subscribe","subscription":{"coin":"ETH","type":"l2Book"}})");

    gate.complete(Unit{});
    ASSERT_TRUE(arrives(first));
    EXPECT_EQ(first.get(), "cancelled");
    // The connection that opened too late was closed without a subscribe frame.
    EXPECT_TRUE(firstSession->waitUntilDisconnected());
    EXPECT_EQ(firstSession->textsReceived(), 0U);
    EXPECT_EQ(f.server.connectionCount(), 2U);

    secondSession->sendText(R"({"channel":"l2Book"})");
    EXPECT_EQ(runTask(socket->receivePacket()).message.channel, "l2Book");
    runTask(socket->disconnect());
    EXPECT_TRUE(secondSession->waitUntilDisconnected());
    // Disconnecting twice returns the one lease once; the budget's one connection is free.
    runTask(socket->disconnect());
    runTask(f.budget->acquire({}));
}

TEST(MarketStreamSocket, AFrameThatIsNotASocketMessageResetsTheSocket) {
    for (const NamedEntry& entry : receiveEntries) {
        for (const std::string& frame : {std::string("not json"), std::string(R"({"data":1})")}) {
            SCOPED_TRACE(entry.name);
            SCOPED_TRACE(frame);
            SocketFixture f(Limits(1, 30, 1000, 10, 2000));
            EXPECT_EQ(rejectionDetail(((*f.socket).*entry.receive)()), "receive without a connection");
            runTask(f.socket->connect(NetworkEnvironment::mainnet, {bookSubscription("BTC")}, false));
            auto session = f.server.nextSession();
            ASSERT_TRUE(session);
            session->sendText(frame);
            EXPECT_THROW(runTask(((*f.socket).*entry.receive)()), JSONError);
            EXPECT_TRUE(session->waitUntilDisconnected());
            EXPECT_EQ(rejectionDetail(f.socket->receivePacket()), "receive without a connection");
            // The lease went back: the budget's one connection can be taken.
            runTask(f.budget->acquire({}));
        }
    }
}

TEST(MarketStreamSocket, ASecondReaderIsRefusedWithoutDisturbingTheFirst) {
    for (const NamedEntry& entry : receiveEntries) {
        SCOPED_TRACE(entry.name);
        DrivenContext driven;
        SocketFixture f(Limits{}, 2s, driven.executor());
        driven.run(f.socket->connect(NetworkEnvironment::mainnet, {}, false));
        auto session = f.server.nextSession();
        ASSERT_TRUE(session);
        auto first = receiveInBackground(f.socket, driven.executor());
        driven.settle();
        try {
            driven.run(((*f.socket).*entry.receive)());
            ADD_FAILURE() << "a second reader was let in";
        } catch (const APIError& error) {
            EXPECT_STREQ(error.what(), rejectedText.c_str());
            EXPECT_EQ(error.detail(), "a second receive while one is waiting");
        }
        session->sendText(R"({"channel":"trades"})");
        driven.waitFor(first);
        EXPECT_EQ(first.get(), "");
        // No subscriptions: no subscribe frame went out.
        EXPECT_EQ(session->textsReceived(), 0U);
        driven.run(f.socket->disconnect());
        EXPECT_TRUE(session->waitUntilDisconnected());
        driven.settle();
    }
}

TEST(MarketStreamSocket, ABudgetRefusalOfASubscribeFrameFailsTheConnectAndReturnsTheLease) {
    SocketFixture f(Limits(1, 30, 1000, 10, 1));
    const auto refused = [&]() -> std::optional<MarketStreamBudgetError> {
        try {
            runTask(f.socket->connect(NetworkEnvironment::mainnet, {bookSubscription("BTC"), bookSubscription("ETH")}, false));
        } catch (const MarketStreamBudgetError& error) {
            return error;
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCase(), MarketStreamBudgetError::Case::messageRateLimit);
    auto session = f.server.nextSession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->nextText(), R"({"method":"subscribe","subscription":{"coin":"BTC","type":"l2Book"}})");
    EXPECT_TRUE(session->waitUntilDisconnected());
    EXPECT_EQ(rejectionDetail(f.socket->receivePacket()), "receive without a connection");
    runTask(f.budget->acquire({}));
}

TEST(MarketStreamSocket, TheInboundQueueHoldsExactlyItsMessageAndByteLimits) {
    struct Case {
        const char* name;
        std::vector<std::string> messages;
        std::optional<std::string> last;  // a final frame that is not a socket message
        bool fits;
    };
    const std::string small = R"({"channel":"trades"})";
    const std::string whole = socketMessageOfSize(kMebibyte);
    // Eight MiB less ten bytes in eight messages.
    std::vector<std::string> nearlyFull(7, whole);
    nearlyFull.push_back(socketMessageOfSize(kMebibyte - 10));
    const std::vector<Case> cases = {
        {"256 messages", std::vector<std::string>(256, small), std::nullopt, true},
        {"257 messages", std::vector<std::string>(257, small), std::nullopt, false},
        {"8 MiB - 10 held, 10 more bytes", nearlyFull, std::string("\"12345678\""), true},
        {"8 MiB - 10 held, 11 more bytes", nearlyFull, std::string("\"123456789\""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SocketFixture f(Limits(1, 30, 1000, 10, 2000));
        runTask(f.socket->connect(NetworkEnvironment::mainnet, {}, false));
        auto session = f.server.nextSession();
        ASSERT_TRUE(session);
        for (const std::string& message : c.messages) {
            session->sendText(message);
        }
        if (c.last) {
            session->sendText(*c.last);
        }
        if (!c.fits) {
            // The reader fell behind: the connection ends, and what it held is gone.
            ASSERT_TRUE(session->waitUntilDisconnected());
            EXPECT_EQ(test::errorOf(f.socket->receivePacket()), "WebSocket connection ended; refresh required");
            EXPECT_EQ(rejectionDetail(f.socket->receivePacket()), "receive without a connection");
            runTask(f.budget->acquire({}));
            continue;
        }
        // The answer to a ping sent after them means everything before it was read off the wire.
        session->ping("sync");
        ASSERT_EQ(session->nextPong(), "sync");
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            const ReceivedMarketMessage received = runTask(f.socket->receivePacket());
            ASSERT_EQ(received.wireBytes, static_cast<std::int64_t>(c.messages[i].size())) << i;
            EXPECT_EQ(received.message.channel, "trades");
        }
        if (c.last) {
            // It was held too, and arrives: as a frame that is not a socket message.
            EXPECT_THROW(runTask(f.socket->receivePacket()), JSONError);
        }
    }
}

// A socket over in-memory connections whose every step runs on test-driven contexts: the socket's
// own, and the budget's (the same one unless the test holds the budget back on a second one). The
// budget has room for one connection and no rate limit that the tests could reach.
template <class Context>
struct OvertakeFixture {
    explicit OvertakeFixture(Context& socketContext, Context& budgetContext)
        : socketContext(socketContext), contexts{socketContext, budgetContext} {
        budget = MarketStreamBudget::make(Limits(1, 100'000, 1000, 10, 100'000),
                                          [clock = clock] { return clock->monotonicSeconds(); },
                                          budgetContext.executor());
        MarketStreamSocket::Options options;
        options.executor = socketContext.executor();
        options.clock = clock;
        options.receiptClock = [clock = clock] { return clock->monotonicSeconds(); };
        options.open = mdtest::memoryOpener(network);
        socket = MarketStreamSocket::make(budget, std::move(options));
    }

    // What a connect ended with: "" on success, "cancelled", or the error's text; absent while it runs.
    struct Outcome {
        std::future<void> future;
        std::optional<std::string> get() {
            if (future.wait_for(0s) != std::future_status::ready) return std::nullopt;
            try {
                future.get();
            } catch (const CancellationError&) {
                return "cancelled";
            } catch (const std::exception& e) {
                return e.what();
            }
            return "";
        }
    };
    Outcome connect(const std::string& coin, int subscriptions) {
        Subscriptions list;
        for (int i = 0; i < subscriptions; ++i) list.push_back(bookSubscription(coin + std::to_string(i)));
        return {asio::co_spawn(caller, socket->connect(NetworkEnvironment::mainnet, list, false), asio::use_future)};
    }
    // The overtaken connect `first` ended (cancelled, or before `second` began), `second`
    // succeeded, and exactly its connection is open, subscribed, and holds the budget's one lease.
    void expectOnlyTheSecondConnection(Outcome& first, Outcome& second, const std::string& coin, int subscriptions) {
        contexts.settle();
        const std::optional<std::string> firstEnd = first.get();
        ASSERT_TRUE(firstEnd);
        // Overtaken while it sent its subscriptions, it ends with the error of the send that the newer
        // connect broke off by closing its connection.
        EXPECT_TRUE(*firstEnd == "cancelled" || *firstEnd == "" || *firstEnd == closedText) << *firstEnd;
        EXPECT_EQ(second.get(), "");
        const auto open = network->open();
        ASSERT_EQ(open.size(), 1U);
        std::vector<std::string> expected;
        for (int i = 0; i < subscriptions; ++i) {
            expected.push_back(R"({"method":"subscribe","subscription":{"coin":")" + coin + std::to_string(i) +
                               R"(","type":"l2Book"}})");
        }
        EXPECT_EQ(open.front()->sent(), expected);
        try {
            contexts.run(budget->acquire({}));
            ADD_FAILURE() << "the budget had a second connection to give";
        } catch (const MarketStreamBudgetError& error) {
            EXPECT_EQ(error.errorCase(), MarketStreamBudgetError::Case::connectionCapacity);
        }
        contexts.run(socket->disconnect());
        EXPECT_TRUE(network->open().empty());
        contexts.run(budget->release(contexts.run(budget->acquire({}))));
    }

    Context& socketContext;
    test::ContextPair<Context> contexts;
    // Where the connects come from, one after the other, as from the main thread.
    asio::strand<asio::any_io_executor> caller = asio::make_strand(socketContext.executor());
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<mdtest::MemoryNetwork> network = std::make_shared<mdtest::MemoryNetwork>();
    std::shared_ptr<MarketStreamBudget> budget;
    std::shared_ptr<MarketStreamSocket> socket;
};

TEST(MarketStreamSocket, AConnectOvertakenWhileItWaitsForItsLeaseGivesItBackBeforeTheNewerOneAsks) {
    // The budget's answers are held back until both connects have asked (or are waiting to).
    DrivenContext socketContext;
    DrivenContext budgetContext;
    OvertakeFixture f(socketContext, budgetContext);
    auto first = f.connect("BTC", 1);
    socketContext.settle();
    auto second = f.connect("ETH", 1);
    socketContext.settle();
    f.expectOnlyTheSecondConnection(first, second, "ETH", 1);
}

TEST(MarketStreamSocket, AConnectOvertakenWhileItOpensLeavesOnlyTheNewerConnection) {
    DrivenContext driven;
    OvertakeFixture f(driven, driven);
    f.network->openYields = 3;
    auto first = f.connect("BTC", 1);
    // The first holds its lease and its open is under way.
    while (f.network->openings == 0 && driven.step()) {
    }
    ASSERT_EQ(f.network->openings, 1);
    auto second = f.connect("ETH", 1);
    f.expectOnlyTheSecondConnection(first, second, "ETH", 1);
}

// The newer connect starts after a seeded number of steps of the older one, and every hop between the
// socket, the budget, the opener and the connections is run in a seeded order, as threads might run
// them; openers and connections take seeded numbers of turns.
TEST(MarketStreamSocket, OvertakenAtAnyStepOnlyTheNewerConnectionStaysOpen) {
    test::ShuffledContext& context = test::keptShuffledContext();
    test::forEachSeed(context, 400, [&](std::mt19937& random) {
        OvertakeFixture f(context, context);
        f.network->openYields = static_cast<int>(random() % 4);
        f.network->sendYields = static_cast<int>(random() % 3);
        const int firstSubscriptions = 1 + static_cast<int>(random() % 3);
        const int secondSubscriptions = 1 + static_cast<int>(random() % 3);
        const unsigned steps = random() % 40;
        auto first = f.connect("BTC", firstSubscriptions);
        for (unsigned i = 0; i < steps && context.step(); ++i) {
        }
        auto second = f.connect("ETH", secondSubscriptions);
        f.expectOnlyTheSecondConnection(first, second, "ETH", secondSubscriptions);
    });
}

// A connect still opening its connection when the program ends, as one of a price stream that
// reconnects every few seconds is at Ctrl+Q: the runtime stops and drops the open mid-handshake. The
// connect must end with it, or its frames and its caller's stay suspended on the hand-over of a
// connection that never comes, which the sanitizer build's leak check reports when the child ends.
TEST(MarketStreamSocket, AConnectWhoseOpenTheRuntimeDropsAtExitFreesItsCallersFrames) {
    if (test::ranInChildWithoutLeaks()) return;
    auto runtime = std::make_unique<NetworkRuntime>(1);
    asio::io_context& context = runtime->context();
    std::promise<void> opening;
    auto opened = opening.get_future();
    auto budget = MarketStreamBudget::make(Limits(1, 100'000, 1000, 10, 100'000), {}, runtime->executor());
    MarketStreamSocket::Options options;
    options.executor = runtime->executor();
    options.clock = std::make_shared<ManualClock>();
    options.open = [&context, &opening](std::string) -> Task<std::shared_ptr<MarketSocketConnection>> {
        // A handshake that has not answered yet; the runtime's one thread returns once it waits.
        asio::steady_timer handshake(co_await asio::this_coro::executor, std::chrono::hours(1));
        context.stop();
        opening.set_value();
        co_await handshake.async_wait(asio::use_awaitable);
        throw std::logic_error("the handshake never answers");
    };
    auto socket = MarketStreamSocket::make(budget, std::move(options));
    auto witness = std::make_shared<int>(0);
    std::weak_ptr<int> callerFrame = witness;
    // Built outside the coroutine: GCC 12 cannot compile a braced list of these inside one.
    std::vector<JSONValue::Object> subscriptions{bookSubscription("BTC")};
    asio::co_spawn(
        runtime->executor(),
        [socket, witness, subscriptions = std::move(subscriptions)]() -> Task<void> {
            co_await socket->connect(NetworkEnvironment::mainnet, subscriptions, false);
        },
        asio::detached);
    opened.wait();
    runtime->stop();
    socket.reset();
    budget.reset();
    witness.reset();
    ASSERT_FALSE(callerFrame.expired());  // the caller still waits for its connection
    runtime.reset();  // drops the open and what waits for it
    EXPECT_TRUE(callerFrame.expired());
}

} // namespace
} // namespace veltrane

#include "VeltraneCore/marketdata/MarketDataContractError.h"
#include "VeltraneCore/marketdata/MarketDataPump.h"
#include "VeltraneCore/marketdata/MarketStreamBudget.h"
#include "VeltraneCore/marketdata/MarketStreamSocket.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/WebSocketError.h"
#include "tests/marketdata/MarketDataEngineTestSupport.h"
#include "tests/marketdata/MemoryConnections.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DrivenContext.h"
#include "tests/support/ShuffledContext.h"
#include "tests/support/TestPatience.h"
#include "tests/support/WebSocketTestServer.h"

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <future>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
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
using mdtest::bookJSON;
using mdtest::btc;
using mdtest::subscriptionOf;
using test::DrivenContext;
using test::WebSocketTestServer;
using Limits = MarketStreamBudget::Limits;
using Fault = MarketDataQuality::Fault;
using namespace std::chrono_literals;

constexpr std::int64_t mebibyte = 1'048'576;

// The real socket behind the pump, counting how often the pump asked it for a message (by either of
// its entries). The pump asks for message n + 1 only after it has dealt with message n, so the count
// says how far it has read.
class CountingTransport final : public MarketStreamTransport {
public:
    explicit CountingTransport(std::shared_ptr<MarketStreamTransport> inner) : inner_(std::move(inner)) {}

    Task<void> connect(NetworkEnvironment environment, std::vector<JSONValue::Object> subscriptions,
                       bool incremental) override {
        return inner_->connect(environment, std::move(subscriptions), incremental);
    }
    Task<ReceivedMarketMessage> receivePacket() override {
        ++reads;
        return inner_->receivePacket();
    }
    Task<ReceivedMarketMessage> receivePacketOnCaller() override {
        ++reads;
        return inner_->receivePacketOnCaller();
    }
    Task<ReceivedMarketMessage> receiveBookOrPacketOnCaller() override {
        ++reads;
        return inner_->receiveBookOrPacketOnCaller();
    }
    Task<void> disconnect() override {
        ++disconnects;
        return inner_->disconnect();
    }

    int reads = 0;
    int disconnects = 0;

private:
    std::shared_ptr<MarketStreamTransport> inner_;
};

JSONValue::Object bookRequest(const std::string& coin) {
    return JSONValue::Object{{"type", JSONValue("l2Book")}, {"coin", JSONValue(coin)}};
}

std::string bookFrame(std::int64_t time, const std::string& channel = "l2Book") {
    return JSONValue(JSONValue::Object{{"channel", JSONValue(channel)}, {"data", bookJSON("BTC", time)}}).write();
}

// A socket message on "trades" of exactly `bytes` bytes (at least 30).
std::string messageOfSize(std::int64_t bytes) {
    const std::string head = R"({"channel":"trades","data":")";
    const std::string tail = R"("})";
    return head + std::string(static_cast<std::size_t>(bytes) - head.size() - tail.size(), 'x') + tail;
}

SocketMessage decoded(const std::string& text) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return SocketMessage::decode(bytes);
}

// What a task ended with: "" on success, "cancelled", or the error's text.
template <class T>
std::string outcomeOf(DrivenContext& driven, Task<T> task) {
    try {
        driven.run(std::move(task));
    } catch (const CancellationError&) {
        return "cancelled";
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

template <class E, class T>
std::optional<E> errorOf(DrivenContext& driven, Task<T> task) {
    try {
        driven.run(std::move(task));
    } catch (const E& error) {
        return error;
    } catch (...) {
        ADD_FAILURE() << "another error";
    }
    return std::nullopt;
}

const std::string cancelled = "cancelled";

struct Fixture {
    explicit Fixture(std::int64_t maximumMessages = MarketDataPump::standardMaximumMessages,
                     std::int64_t maximumBytes = MarketDataPump::standardMaximumBytes, Limits limits = {}) {
        clock = std::make_shared<ManualClock>();
        budget = MarketStreamBudget::make(limits, [clock = clock] { return clock->monotonicSeconds(); },
                                          driven.executor());
        WebSocketOptions connection = MarketStreamSocket::connectionOptions();
        connection.extraTrustAnchorPEM = server.trustAnchorPEM();
        MarketStreamSocket::Options options;
        options.executor = driven.executor();
        options.clock = clock;
        options.receiptClock = [clock = clock] { return 1000 + clock->monotonicSeconds(); };
        options.heartbeatInterval = 25s;
        options.open = [open = MarketStreamSocket::webSocketOpener(connection), url = server.url()](std::string) {
            return open(url);
        };
        socket = MarketStreamSocket::make(budget, std::move(options));
        transport = std::make_shared<CountingTransport>(socket);
        pump = MarketDataPump::make(transport, maximumMessages, maximumBytes, {driven.executor(), clock});
    }

    ~Fixture() {
        if (pump) {
            driven.run(pump->disconnect());
            pump.reset();
        }
        driven.settle();
    }

    // Connects the BTC book stream and returns the server's side of the connection.
    std::shared_ptr<WebSocketTestServer::Session> connect() {
        driven.run(pump->connect(NetworkEnvironment::mainnet, {bookRequest("BTC")}, false,
                                 subscriptionOf(MarketDataSourceID::publicL2)));
        return server.nextSession();
    }

    // Runs the pump until it has dealt with `count` messages since connecting.
    void readUntilDealtWith(int count) {
        driven.driveUntil([&] { return transport->reads > count; });
    }

    std::optional<MarketDataQuality> quality() { return driven.run(pump->quality()); }

    WebSocketTestServer server;
    DrivenContext driven;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<MarketStreamBudget> budget;
    std::shared_ptr<MarketStreamSocket> socket;
    std::shared_ptr<CountingTransport> transport;
    std::shared_ptr<MarketDataPump> pump;
};

TEST(MarketDataPump, KeepsOnlyTheNewestBookAndEveryMessageInArrivalOrder) {
    Fixture f;
    auto session = f.connect();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->nextText(), R"({"method":"subscribe","subscription":{"coin":"BTC","type":"l2Book"}})");
    const std::vector<std::string> messages = {R"({"channel":"trades","data":[1]})", R"({"channel":"L2BOOK","data":2})",
                                               R"({"channel":"activeAssetCtx"})"};
    session->sendText(bookFrame(1));
    session->sendText(messages[0]);
    session->sendText(bookFrame(2, "l2"));
    session->sendText(messages[1]);
    session->sendText(messages[2]);
    f.readUntilDealtWith(5);

    const MarketDataBatch batch = f.driven.run(f.pump->receiveBatch());
    ASSERT_TRUE(batch.book);
    EXPECT_EQ(batch.book->book.time, 2);
    EXPECT_EQ(batch.book->provenance.market, btc());
    ASSERT_EQ(batch.messages.size(), 3U);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(batch.messages[i].message, decoded(messages[i])) << i;
        EXPECT_EQ(batch.messages[i].wireBytes, static_cast<std::int64_t>(messages[i].size())) << i;
        EXPECT_EQ(batch.messages[i].receivedAt, 1000.0);
    }
    // A channel that differs from a book channel only in case is an ordinary message.
    EXPECT_EQ(batch.messages[1].message.channel, "L2BOOK");

    // Only other channels since: a batch without a book.
    session->sendText(messages[0]);
    const MarketDataBatch next = f.driven.run(f.pump->receiveBatch());
    EXPECT_FALSE(next.book);
    ASSERT_EQ(next.messages.size(), 1U);
    EXPECT_EQ(next.messages[0].message.channel, "trades");
    const auto quality = f.quality();
    ASSERT_TRUE(quality);
    EXPECT_EQ(quality->state(), MarketDataQuality::State::live);
}

TEST(MarketDataPump, ClampsItsQueueLimits) {
    struct Row {
        std::int64_t messages, bytes, expectedMessages, expectedBytes;
    };
    const Row rows[] = {
        {0, 0, 1, 1},
        {5000, 100 * mebibyte, 4096, 64 * mebibyte},
        {-3, -1, 1, 1},
        {256, 8 * mebibyte, 256, 8 * mebibyte},
    };
    for (const Row& row : rows) {
        DrivenContext driven;
        auto budget = MarketStreamBudget::make(Limits{}, {}, driven.executor());
        auto socket = MarketStreamSocket::make(budget);
        const std::weak_ptr<MarketStreamSocket> released = socket;
        auto pump = MarketDataPump::make(std::move(socket), row.messages, row.bytes, {driven.executor(), {}});
        EXPECT_EQ(pump->maximumMessages(), row.expectedMessages) << row.messages;
        EXPECT_EQ(pump->maximumBytes(), row.expectedBytes) << row.bytes;
        // Dropping the handle disconnects the pump on a task that hops to the socket and back; the
        // socket goes with the pump once that task has ended.
        pump.reset();
        driven.driveUntil([&] { return released.expired(); });
    }
}

TEST(MarketDataPump, AQueueThatWouldOverflowEndsTheStream) {
    struct Row {
        const char* name;
        std::int64_t maximumMessages;
        std::int64_t maximumBytes;
        std::vector<std::int64_t> held;  // sizes of the messages already queued
        std::int64_t last;               // size of the one more
        bool accepted;
    };
    const std::vector<std::int64_t> twoFifty6(256, 30);
    // Seven messages of 1 MiB and one short of it: 8 MiB minus 30 bytes held.
    std::vector<std::int64_t> almostEight(7, mebibyte);
    almostEight.push_back(mebibyte - 30);
    const Row rows[] = {
        {"256 held, one more", 256, 8 * mebibyte, twoFifty6, 30, false},
        {"255 held, one more", 256, 8 * mebibyte, std::vector<std::int64_t>(255, 30), 30, true},
        {"8 MiB less 30 held, 30 more", 256, 8 * mebibyte, almostEight, 30, true},
        {"8 MiB less 30 held, 31 more", 256, 8 * mebibyte, almostEight, 31, false},
        {"exactly the byte limit", 256, 100, {60}, 40, true},
        {"one byte over", 256, 100, {60}, 41, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f(row.maximumMessages, row.maximumBytes);
        auto session = f.connect();
        ASSERT_TRUE(session);
        session->sendText(bookFrame(1));
        // In runs that the socket's own queue holds; everything before the last message ends up
        // in the pump, none in the socket.
        int sent = 1;
        for (const std::int64_t size : row.held) {
            session->sendText(messageOfSize(size));
            if (++sent % 64 == 0 || size >= 65'536) {
                f.readUntilDealtWith(sent);
            }
        }
        const int held = sent;
        f.readUntilDealtWith(held);
        const int connectedAt = f.transport->disconnects;
        session->sendText(messageOfSize(row.last));
        if (row.accepted) {
            f.readUntilDealtWith(held + 1);
            const MarketDataBatch batch = f.driven.run(f.pump->receiveBatch());
            EXPECT_TRUE(batch.book);
            EXPECT_EQ(batch.messages.size(), row.held.size() + 1);
            continue;
        }
        // A failed stream gives its socket up.
        f.driven.driveUntil([&] { return f.transport->disconnects > connectedAt; });
        for (int call = 0; call < 2; ++call) {
            const auto error = errorOf<MarketDataEngineError>(f.driven, f.pump->receiveBatch());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), MarketDataEngineError::Case::capacityExceeded);
        }
        const auto quality = f.quality();
        ASSERT_TRUE(quality);
        EXPECT_EQ(quality->state(), MarketDataQuality::State::resynchronizationRequired);
        EXPECT_EQ(quality->fault(), Fault::bufferOverflow);
        // The failed stream gave its socket up.
        EXPECT_TRUE(session->waitUntilDisconnected());
    }
}

TEST(MarketDataPump, AVenueRejectionIsRepeatedUntilTheNextConnect) {
    Fixture f;
    auto session = f.connect();
    ASSERT_TRUE(session);
    const std::string reply = R"({"channel":"error","data":"Invalid subscription {\"type\":\"l2Book\"}"})";
    session->sendText(bookFrame(1));
    const int connectedAt = f.transport->disconnects;
    session->sendText(reply);
    f.driven.driveUntil([&] { return f.transport->disconnects > connectedAt; });
    // The failure dropped the book that was not yet taken.
    for (int call = 0; call < 3; ++call) {
        const auto rejection = errorOf<MarketDataSubscriptionRejection>(f.driven, f.pump->receiveBatch());
        ASSERT_TRUE(rejection);
        EXPECT_EQ(rejection->message(), decoded(reply));
    }
    const auto quality = f.quality();
    ASSERT_TRUE(quality);
    EXPECT_EQ(quality->fault(), Fault::transport);
    EXPECT_TRUE(session->waitUntilDisconnected());

    // A new connect clears the failure.
    auto second = f.connect();
    ASSERT_TRUE(second);
    second->sendText(bookFrame(5));
    const MarketDataBatch batch = f.driven.run(f.pump->receiveBatch());
    ASSERT_TRUE(batch.book);
    EXPECT_EQ(batch.book->book.time, 5);
}

// A book frame in the venue's plain form is read straight from its text, any other form the general
// way: the pump hands over the same book whichever way the frame was read.
TEST(MarketDataPump, ABookFrameGivesTheSameBookWhicheverWayItIsRead) {
    const std::string levels = R"([[{"px":"99","sz":"1","n":1},{"px":"98","sz":"1","n":1}],)"
                               R"([{"px":"101","sz":"1","n":1},{"px":"102","sz":"1","n":1}]])";
    const std::string rows[] = {
        // Read in one pass.
        bookFrame(5),
        R"({"data":{"levels":)" + levels + R"(,"time":5,"coin":"BTC","x":[1,{"y":null}]},"channel":"l2Book"})",
        // Left to the general reading: a repeated member, whole numbers written with a fraction.
        R"({"channel":"l2Book","data":{"coin":"ETH","coin":"BTC","time":5,"levels":)" + levels + "}}",
        R"({"channel":"l2Book","data":{"coin":"BTC","time":5,"levels":[[{"px":"99","sz":"1","n":1.0},)"
        R"({"px":"98","sz":"1","n":1}],[{"px":"101","sz":"1","n":1},{"px":"102","sz":"1","n":1}]]}})",
        R"({"channel":"l2Book","v":0.5,"data":{"coin":"BTC","time":5.0,"levels":)" + levels + "}}",
        // The incremental channel's name, read the general way.
        bookFrame(5, "l2"),
    };
    std::optional<OrderBook> first;
    for (const std::string& row : rows) {
        SCOPED_TRACE(row);
        Fixture f;
        auto session = f.connect();
        ASSERT_TRUE(session);
        session->sendText(row);
        const MarketDataBatch batch = f.driven.run(f.pump->receiveBatch());
        ASSERT_TRUE(batch.book);
        EXPECT_TRUE(batch.messages.empty());
        EXPECT_EQ(batch.book->book.time, 5);
        EXPECT_EQ(batch.book->book.coin, "BTC");
        if (!first) {
            first = batch.book->book;
        } else {
            EXPECT_EQ(batch.book->book, *first);
        }
    }
}

TEST(MarketDataPump, BadBookFramesEndTheStreamWithATransportFault) {
    struct Row {
        const char* name;
        std::string frame;
        MarketDataContractError::Case expected;
    };
    const Row rows[] = {
        {"book without data", R"({"channel":"l2Book"})", MarketDataContractError::Case::invalidPayload},
        {"book with null data", R"({"channel":"l2","data":null})", MarketDataContractError::Case::invalidPayload},
        {"book of another coin",
         JSONValue(JSONValue::Object{{"channel", JSONValue("l2Book")}, {"data", bookJSON("ETH", 1)}}).write(),
         MarketDataContractError::Case::mismatchedMarket},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        auto session = f.connect();
        ASSERT_TRUE(session);
        session->sendText(row.frame);
        for (int call = 0; call < 2; ++call) {
            const auto error = errorOf<MarketDataContractError>(f.driven, f.pump->receiveBatch());
            ASSERT_TRUE(error);
            EXPECT_EQ(error->errorCase(), row.expected);
        }
        const auto quality = f.quality();
        ASSERT_TRUE(quality);
        EXPECT_EQ(quality->state(), MarketDataQuality::State::resynchronizationRequired);
        EXPECT_TRUE(session->waitUntilDisconnected());
    }
}

TEST(MarketDataPump, InconsistentConnectArgumentsAreRefusedAfterThePreviousStreamIsGone) {
    struct Row {
        const char* name;
        NetworkEnvironment environment;
        bool incremental;
        MarketDataSubscription subscription;
    };
    const Row rows[] = {
        {"market on another network", NetworkEnvironment::mainnet, false,
         subscriptionOf(MarketDataSourceID::publicL2, btc(NetworkEnvironment::testnet))},
        {"incremental for public snapshots", NetworkEnvironment::mainnet, true,
         subscriptionOf(MarketDataSourceID::publicL2)},
        {"incremental for fast snapshots", NetworkEnvironment::mainnet, true,
         subscriptionOf(MarketDataSourceID::publicFastL2)},
        {"snapshots for the incremental feed", NetworkEnvironment::mainnet, false,
         subscriptionOf(MarketDataSourceID::webIncrementalL2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        auto session = f.connect();
        ASSERT_TRUE(session);
        const auto error = errorOf<MarketDataContractError>(
            f.driven, f.pump->connect(row.environment, {bookRequest("BTC")}, row.incremental, row.subscription));
        ASSERT_TRUE(error);
        EXPECT_EQ(error->errorCase(), MarketDataContractError::Case::invalidSubscription);
        EXPECT_TRUE(session->waitUntilDisconnected());
        EXPECT_EQ(outcomeOf(f.driven, f.pump->receiveBatch()), cancelled);
        EXPECT_FALSE(f.quality());
    }
}

TEST(MarketDataPump, AConnectOvertakenByAnotherEndsCancelledAndTheNewerOneStreams) {
    // Overtaken while it resets the previous connection, and while its WebSocket opens.
    for (const bool whileOpening : {false, true}) {
        SCOPED_TRACE(whileOpening ? "while opening" : "while resetting");
        Fixture f;
        auto first = asio::co_spawn(f.driven.executor(),
                                    f.pump->connect(NetworkEnvironment::mainnet, {bookRequest("ETH")}, false,
                                                    subscriptionOf(MarketDataSourceID::publicL2, mdtest::eth())),
                                    asio::use_future);
        if (whileOpening) {
            f.driven.settle();
        }
        f.driven.run(f.pump->connect(NetworkEnvironment::mainnet, {bookRequest("BTC")}, false,
                                     subscriptionOf(MarketDataSourceID::publicL2)));
        f.driven.driveUntil([&] { return first.wait_for(0s) == std::future_status::ready; });
        EXPECT_THROW(first.get(), CancellationError);

        // The overtaken connect may have reached the server; it never subscribed. The newer
        // connection, accepted last, subscribed to BTC only.
        std::vector<std::shared_ptr<WebSocketTestServer::Session>> sessions;
        for (auto session = f.server.nextSession(); session; session = f.server.nextSession(0ms)) {
            sessions.push_back(session);
        }
        ASSERT_FALSE(sessions.empty());
        std::shared_ptr<WebSocketTestServer::Session> live;
        for (auto it = sessions.rbegin(); it != sessions.rend() && !live; ++it) {
            const auto text = (*it)->nextText(5s);
            if (text) {
                EXPECT_EQ(*text, R"({"method":"subscribe","subscription":{"coin":"BTC","type":"l2Book"}})");
                live = *it;
            }
        }
        ASSERT_TRUE(live);
        if (!whileOpening) {
            EXPECT_EQ(sessions.size(), 1U);
        }
        live->sendText(bookFrame(3));
        const MarketDataBatch batch = f.driven.run(f.pump->receiveBatch());
        ASSERT_TRUE(batch.book);
        EXPECT_EQ(batch.book->book.time, 3);
        EXPECT_EQ(batch.book->provenance.market, btc());
    }
}

TEST(MarketDataPump, AWaitingReceiveEndsCancelledWhenItsTaskIsCancelledOrThePumpDisconnects) {
    for (const bool byDisconnect : {false, true}) {
        SCOPED_TRACE(byDisconnect ? "disconnect" : "task cancelled");
        Fixture f;
        auto session = f.connect();
        ASSERT_TRUE(session);
        auto outcome = std::make_shared<std::string>("running");
        TaskHandle waiting = TaskHandle::spawn(f.driven.executor(), [pump = f.pump, outcome]() -> Task<void> {
            try {
                auto receiving = pump->receiveBatch();
                co_await std::move(receiving);
                *outcome = "";
            } catch (const CancellationError&) {
                *outcome = cancelled;
            }
        });
        f.driven.settle();
        EXPECT_EQ(*outcome, "running");
        // One call waits, so a second one is refused at once and the first goes on waiting.
        const auto second = errorOf<MarketDataContractError>(f.driven, f.pump->receiveBatch());
        ASSERT_TRUE(second);
        EXPECT_EQ(second->errorCase(), MarketDataContractError::Case::invalidSubscription);
        EXPECT_EQ(*outcome, "running");

        if (byDisconnect) {
            f.driven.run(f.pump->disconnect());
        } else {
            waiting.cancel();
        }
        f.driven.driveUntil([&] { return waiting.isFinished(); });
        EXPECT_EQ(*outcome, cancelled);

        if (byDisconnect) {
            EXPECT_TRUE(session->waitUntilDisconnected());
            EXPECT_EQ(outcomeOf(f.driven, f.pump->receiveBatch()), cancelled);
        } else {
            // A book that arrives later is kept for the next call.
            session->sendText(bookFrame(7));
            const MarketDataBatch batch = f.driven.run(f.pump->receiveBatch());
            ASSERT_TRUE(batch.book);
            EXPECT_EQ(batch.book->book.time, 7);
        }
    }
}

TEST(MarketDataPump, AnAlreadyCancelledCallerGetsNothingAndTheBatchStaysHeld) {
    Fixture f;
    auto session = f.connect();
    ASSERT_TRUE(session);
    session->sendText(bookFrame(4));
    f.readUntilDealtWith(1);
    auto outcome = std::make_shared<std::string>("running");
    TaskHandle caller = TaskHandle::spawn(f.driven.executor(), [pump = f.pump, clock = f.clock,
                                                                outcome]() -> Task<void> {
        try {
            auto sleeping = clock->sleep(1h);
            co_await std::move(sleeping);
        } catch (const CancellationError&) {
        }
        try {
            auto receiving = pump->receiveBatch();
            co_await std::move(receiving);
            *outcome = "";
        } catch (const CancellationError&) {
            *outcome = cancelled;
        }
    });
    f.driven.settle();
    caller.cancel();
    f.driven.driveUntil([&] { return caller.isFinished(); });
    EXPECT_EQ(*outcome, cancelled);
    const MarketDataBatch batch = f.driven.run(f.pump->receiveBatch());
    ASSERT_TRUE(batch.book);
    EXPECT_EQ(batch.book->book.time, 4);
}

TEST(MarketDataPump, WithoutAConnectionNothingIsReceivedAndDisconnectIsHarmless) {
    Fixture f;
    f.driven.run(f.pump->disconnect());
    f.driven.run(f.pump->disconnect());
    EXPECT_EQ(outcomeOf(f.driven, f.pump->receiveBatch()), cancelled);
    EXPECT_FALSE(f.quality());
    EXPECT_EQ(f.server.connectionCount(), 0U);
}

TEST(MarketDataPump, OrderQueriesAreRefusedForPriceLevelBooks) {
    const boost::uuids::uuid profile = randomUUID();
    const MarketDataStamp stamp(10, 1, randomUUID(), 1, MarketDataCursor{10, std::nullopt});
    const MarketBookProvenance provenance{
        btc(), {MarketDataSourceID::providerL4, NetworkEnvironment::mainnet, profile}, stamp, BookGrouping::full, true};
    const L4OrderInspectionRequest inspection(
        L4OrderInspectionTarget(provenance, L4OrderIdentity::Side::bid, Decimal(100)), std::nullopt, std::nullopt, 10);
    const L4VisibleOrdersRequest visible{L4VisibleOrdersContext(provenance), 10, L4BookDisplayMode::depth, std::nullopt};

    Fixture f;
    for (const bool live : {false, true}) {
        SCOPED_TRACE(live ? "streaming" : "never connected");
        if (live) {
            ASSERT_TRUE(f.connect());
        }
        const auto inspected = errorOf<L4OrderInspectionError>(f.driven, f.pump->inspectOrders(inspection));
        ASSERT_TRUE(inspected);
        EXPECT_EQ(inspected->errorCase(), L4OrderInspectionError::Case::unsupportedSource);
        const auto shown = errorOf<L4OrderInspectionError>(f.driven, f.pump->visibleOrders(visible));
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->errorCase(), L4OrderInspectionError::Case::unsupportedSource);
    }
}

TEST(MarketDataPump, DroppingTheLastHandleEndsTheStreamAndReturnsTheLease) {
    // One connection in the whole budget: a forgotten stream would block every other.
    Fixture f(256, 8 * mebibyte, Limits(1, 30, 1000, 10, 2000));
    auto session = f.connect();
    ASSERT_TRUE(session);
    session->sendText(bookFrame(1));
    f.readUntilDealtWith(1);
    std::shared_ptr<MarketBookTransport> copy = f.pump;
    f.pump.reset();
    f.driven.settle();
    // Another handle still owns it: the stream goes on.
    EXPECT_FALSE(session->waitUntilDisconnected(0ms));
    const MarketDataBatch batch = f.driven.run(copy->receiveBatch());
    EXPECT_TRUE(batch.book);

    copy.reset();
    f.driven.settle();
    EXPECT_TRUE(session->waitUntilDisconnected());
    // The lease came back: the budget's one connection can be taken.
    const MarketStreamBudget::Lease lease = f.driven.run(f.budget->acquire({}));
    f.driven.run(f.budget->release(lease));

    // A new pump over the same socket opens the one connection again.
    f.pump = MarketDataPump::make(f.transport, 256, 8 * mebibyte, {f.driven.executor(), f.clock});
    EXPECT_TRUE(f.connect());
}

// A transport whose next message never comes: the read waits on a timer of the pump's context.
class SilentTransport final : public MarketStreamTransport {
public:
    Task<void> connect(NetworkEnvironment, std::vector<JSONValue::Object>, bool) override { co_return; }
    Task<ReceivedMarketMessage> receivePacket() override {
        asio::steady_timer silence(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await silence.async_wait(asio::use_awaitable);
        throw std::logic_error("the venue never speaks");
    }
    Task<void> disconnect() override { co_return; }
};

// A receive waiting for the next book when the program ends: the context that runs the pump is
// destroyed with the read still waiting for the socket, and drops it without running it. The receive
// must end with the read, or it, the pump that holds its waiter and the waiter's continuation keep
// one another alive, which the sanitizer build's leak check reports when the child ends.
TEST(MarketDataPump, AReceiveWaitingWhenTheContextDropsTheReadAtExitFreesItsCallersFrames) {
    if (test::ranInChildWithoutLeaks()) return;
    auto context = std::make_unique<asio::io_context>();
    auto pump = MarketDataPump::make(std::make_shared<SilentTransport>(), MarketDataPump::standardMaximumMessages,
                                     MarketDataPump::standardMaximumBytes,
                                     {context->get_executor(), std::make_shared<ManualClock>()});
    auto witness = std::make_shared<int>(0);
    std::weak_ptr<int> callerFrame = witness;
    bool receiving = false;
    // Built outside the coroutine: GCC 12 cannot compile a braced list of these inside one.
    std::vector<JSONValue::Object> requests{bookRequest("BTC")};
    asio::co_spawn(
        *context,
        // The caller holds the pump's last handle, as a view does up to the end.
        [pump = std::move(pump), witness, requests = std::move(requests), &receiving]() -> Task<void> {
            co_await pump->connect(NetworkEnvironment::mainnet, requests, false,
                                   subscriptionOf(MarketDataSourceID::publicL2));
            receiving = true;
            co_await pump->receiveBatch();
        },
        asio::detached);
    context->poll();  // connected, reading, and the receive waits for a book
    ASSERT_TRUE(receiving);
    witness.reset();
    ASSERT_FALSE(callerFrame.expired());
    context.reset();  // drops the read and what waits for it
    EXPECT_TRUE(callerFrame.expired());
}

// A transport that connects and disconnects without a pause of its own and hands over what the test
// pushes. `onConnect` runs inside the next connect, before it returns.
class InstantTransport final : public MarketStreamTransport {
public:
    Task<void> connect(NetworkEnvironment, std::vector<JSONValue::Object>, bool) override {
        ++connects;
        if (auto hook = std::exchange(onConnect, nullptr)) hook();
        co_return;
    }
    Task<ReceivedMarketMessage> receivePacket() override {
        if (inbound_.empty()) {
            OneShot<Unit> arrival;
            waiter_ = arrival;
            auto waiting = arrival.wait();
            co_await std::move(waiting);
        }
        ReceivedMarketMessage next = std::move(inbound_.front());
        inbound_.pop_front();
        co_return next;
    }
    Task<void> disconnect() override {
        ++disconnects;
        co_return;
    }

    void push(const std::string& text) {
        inbound_.push_back({decoded(text), 1000, static_cast<std::int64_t>(text.size()), std::nullopt});
        if (waiter_) std::exchange(waiter_, std::nullopt)->complete(Unit{});
    }

    int connects = 0;
    int disconnects = 0;
    std::function<void()> onConnect;

private:
    std::deque<ReceivedMarketMessage> inbound_;
    std::optional<OneShot<Unit>> waiter_;
};

Task<void> connectTo(std::shared_ptr<MarketDataPump> pump, MarketKey market) {
    const std::string coin = market.coin();
    auto connecting = pump->connect(NetworkEnvironment::mainnet, {bookRequest(coin)}, false,
                                    subscriptionOf(MarketDataSourceID::publicL2, std::move(market)));
    co_await std::move(connecting);
}

// What a task ended with: "" on success, "cancelled", or the error's text; absent while it runs.
std::optional<std::string> endOf(std::future<void>& future) {
    if (!future.valid() || future.wait_for(0s) != std::future_status::ready) return std::nullopt;
    try {
        future.get();
    } catch (const CancellationError&) {
        return cancelled;
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Starts a connect to ETH and, after `steps` steps of the context, one to BTC, both from one caller as
// from the main thread; runs the context until nothing is left to run and gives what the two ended with.
std::pair<std::optional<std::string>, std::optional<std::string>> overtake(test::ShuffledContext& context,
                                                                            const std::shared_ptr<MarketDataPump>& pump,
                                                                            unsigned steps) {
    const auto caller = asio::make_strand(context.executor());
    auto first = asio::co_spawn(caller, connectTo(pump, mdtest::eth()), asio::use_future);
    for (unsigned i = 0; i < steps && context.step(); ++i) {
    }
    auto second = asio::co_spawn(caller, connectTo(pump, btc()), asio::use_future);
    context.settle();
    return {endOf(first), endOf(second)};
}

// The BTC book that `push` hands to the live connection comes through; then the pump is let go.
template <class Push>
void expectTheNewerBookAndRelease(test::ShuffledContext& context, std::shared_ptr<MarketDataPump>& pump, Push push) {
    push(bookFrame(3));
    const MarketDataBatch batch = context.run(pump->receiveBatch());
    ASSERT_TRUE(batch.book);
    EXPECT_EQ(batch.book->provenance.market, btc());
    context.run(pump->disconnect());
    pump.reset();
    context.settle();
}

TEST(MarketDataPump, AConnectOvertakenWhileItsEngineStreamOpensClosesItBeforeTheNewerOneOpens) {
    // The engine holds one stream. With a transport that never pauses, the newer connect reaches the
    // engine within a few hops; it starts after a seeded number of steps of the older one, and the hops
    // of the pump, its engine and the callers run in a seeded order, as threads might run them.
    test::ShuffledContext& context = test::keptShuffledContext();
    const auto clock = std::make_shared<ManualClock>();
    test::forEachSeed(context, 300, [&](std::mt19937& random) {
        const auto transport = std::make_shared<InstantTransport>();
        auto pump = MarketDataPump::make(transport, 256, 8 * mebibyte, {context.executor(), clock});
        const auto [first, second] = overtake(context, pump, random() % 12);
        ASSERT_TRUE(first);
        EXPECT_TRUE(*first == cancelled || *first == "") << *first;
        EXPECT_EQ(second, "");
        expectTheNewerBookAndRelease(context, pump, [&](const std::string& frame) { transport->push(frame); });
    });
}

// The newer connect starts after a seeded number of steps of the older one, and every hop between the
// pump, its engine, its socket, the budget and the connections runs in a seeded order, as threads
// might run them. The budget has room for one connection.
TEST(MarketDataPump, OvertakenAtAnyStepOnlyTheNewerStreamStaysOpen) {
    test::ShuffledContext& context = test::keptShuffledContext();
    const auto clock = std::make_shared<ManualClock>();
    test::forEachSeed(context, 300, [&](std::mt19937& random) {
        const auto budget = MarketStreamBudget::make(Limits(1, 100'000, 1000, 10, 100'000),
                                                     [clock] { return clock->monotonicSeconds(); }, context.executor());
        const auto network = std::make_shared<mdtest::MemoryNetwork>();
        network->openYields = static_cast<int>(random() % 4);
        network->sendYields = static_cast<int>(random() % 3);
        MarketStreamSocket::Options options;
        options.executor = context.executor();
        options.clock = clock;
        options.receiptClock = [clock] { return clock->monotonicSeconds(); };
        options.open = mdtest::memoryOpener(network);
        const auto socket = MarketStreamSocket::make(budget, std::move(options));
        auto pump = MarketDataPump::make(socket, 256, 8 * mebibyte, {context.executor(), clock});

        const auto [first, second] = overtake(context, pump, random() % 60);
        ASSERT_TRUE(first);
        // Overtaken while its socket sent its subscriptions, it ends with the error of the send that the
        // newer connect broke off by closing that connection.
        EXPECT_TRUE(*first == cancelled || *first == "" || *first == WebSocketError::closed().what()) << *first;
        EXPECT_EQ(second, "");

        // One connection is open, subscribed to the newer book only; it holds the budget's one connection.
        const auto open = network->open();
        ASSERT_EQ(open.size(), 1U);
        EXPECT_EQ(open.front()->sent(),
                  std::vector<std::string>{R"({"method":"subscribe","subscription":{"coin":"BTC","type":"l2Book"}})"});
        EXPECT_THROW(context.run(budget->acquire({})), MarketStreamBudgetError);
        expectTheNewerBookAndRelease(context, pump, [&](const std::string& frame) { open.front()->push(frame); });
        EXPECT_TRUE(network->open().empty());
        context.run(budget->release(context.run(budget->acquire({}))));
    });
}


// A pump of the public book stream whose work runs on `pumpExecutor` and whose socket reads on
// `connectionExecutor`, connected to the test server from `readerExecutor`.
std::shared_ptr<MarketDataPump> connectedPumpAcrossThreads(WebSocketTestServer& server,
                                                           const asio::any_io_executor& pumpExecutor,
                                                           const asio::any_io_executor& connectionExecutor,
                                                           const asio::any_io_executor& readerExecutor,
                                                           const std::shared_ptr<ManualClock>& clock) {
    auto budget =
        MarketStreamBudget::make(Limits{}, [clock] { return clock->monotonicSeconds(); }, pumpExecutor);
    WebSocketOptions connection = MarketStreamSocket::connectionOptions();
    connection.extraTrustAnchorPEM = server.trustAnchorPEM();
    connection.executor = connectionExecutor;
    MarketStreamSocket::Options options;
    options.executor = pumpExecutor;
    options.clock = clock;
    options.open = [open = MarketStreamSocket::webSocketOpener(connection), url = server.url()](std::string) {
        return open(url);
    };
    auto pump = MarketDataPump::make(MarketStreamSocket::make(budget, std::move(options)),
                                     MarketDataPump::standardMaximumMessages, MarketDataPump::standardMaximumBytes,
                                     {pumpExecutor, clock});
    std::vector<JSONValue::Object> requests{bookRequest("BTC")};
    asio::co_spawn(readerExecutor,
                   pump->connect(NetworkEnvironment::mainnet, requests, false,
                                 subscriptionOf(MarketDataSourceID::publicL2)),
                   asio::use_future)
        .get();
    return pump;
}

TEST(MarketDataPump, AReaderOnItsOwnThreadGetsEveryMessageOnceInOrderAndTheNewestBookLast) {
    // The pump and its socket on a runtime of two threads, the reader on a thread of its own: each
    // batch is taken on the reader's side while frames keep landing on the pump's.
    WebSocketTestServer server;
    NetworkRuntime pumpRuntime(2);
    NetworkRuntime readerRuntime(1);
    auto clock = std::make_shared<ManualClock>();
    auto pump = connectedPumpAcrossThreads(server, pumpRuntime.executor(), pumpRuntime.executor(),
                                           readerRuntime.executor(), clock);
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    constexpr int messageCount = 120;
    for (int i = 0; i < messageCount; ++i) {
        session->sendText(R"({"channel":"trades","data":[)" + std::to_string(i) + "]}");
        if (i % 10 == 9) {
            session->sendText(bookFrame(i));
        }
    }
    auto reading = [](std::shared_ptr<MarketDataPump> pump) -> Task<std::vector<std::string>> {
        std::vector<std::string> seen;
        std::int64_t lastBook = -1;
        while (lastBook < messageCount - 1 || seen.size() < static_cast<std::size_t>(messageCount)) {
            auto receiving = pump->receiveBatch();
            MarketDataBatch batch = co_await std::move(receiving);
            for (const ReceivedMarketMessage& message : batch.messages) {
                seen.push_back(message.message.data ? message.message.data->write() : "");
            }
            if (batch.book) {
                // Books only move forward.
                if (batch.book->book.time <= lastBook) {
                    seen.push_back("book went back");
                }
                lastBook = batch.book->book.time;
            }
        }
        co_return seen;
    };
    auto read = asio::co_spawn(readerRuntime.executor(), reading(pump), asio::use_future);
    if (read.wait_for(test::kPatience) != std::future_status::ready) {
        // A message or the newest book was lost: the reader would wait for ever. Ending the stream
        // ends its receive.
        asio::co_spawn(readerRuntime.executor(), pump->disconnect(), asio::use_future).get();
        FAIL() << "the reader did not get every message and the last book";
    }
    const std::vector<std::string> seen = read.get();
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(messageCount));
    for (int i = 0; i < messageCount; ++i) {
        EXPECT_EQ(seen[i], "[" + std::to_string(i) + "]") << i;
    }
    asio::co_spawn(readerRuntime.executor(), pump->disconnect(), asio::use_future).get();
    pump.reset();
    EXPECT_TRUE(session->waitUntilDisconnected());
}

TEST(MarketDataPump, AFrameReachesTheBatchWhereItIsReadWithoutATurnOfThePumpsExecutor) {
    // The pump on a runtime of one thread that the test holds up once the stream runs, its connection
    // on another, the reader on a third: every frame goes from the connection's read to the reader
    // with the pump's own thread busy elsewhere. The pump's runtime goes before the connection's: the
    // pump's side may let go of the connection last, and the connection's strand is its runtime's.
    WebSocketTestServer server;
    NetworkRuntime connectionRuntime(1);
    NetworkRuntime pumpRuntime(1);
    NetworkRuntime readerRuntime(1);
    auto clock = std::make_shared<ManualClock>();
    auto pump = connectedPumpAcrossThreads(server, pumpRuntime.executor(), connectionRuntime.executor(),
                                           readerRuntime.executor(), clock);
    auto session = server.nextSession();
    ASSERT_TRUE(session);
    // A first frame shows the stream reading.
    session->sendText(R"({"channel":"trades","data":[0]})");
    const MarketDataBatch first =
        asio::co_spawn(readerRuntime.executor(), pump->receiveBatch(), asio::use_future).get();
    ASSERT_EQ(first.messages.size(), 1u);
    // Then the pump's thread is held until released.
    std::promise<void> held;
    std::promise<void> release;
    asio::post(pumpRuntime.executor(), [&held, wait = release.get_future().share()] {
        held.set_value();
        wait.wait();
    });
    held.get_future().wait();
    session->sendText(R"({"channel":"trades","data":[1]})");
    session->sendText(bookFrame(7));
    auto reading = [](std::shared_ptr<MarketDataPump> pump) -> Task<std::vector<std::string>> {
        std::vector<std::string> seen;
        bool book = false;
        while (!book || seen.empty()) {
            auto receiving = pump->receiveBatch();
            MarketDataBatch batch = co_await std::move(receiving);
            for (const ReceivedMarketMessage& message : batch.messages) {
                seen.push_back(message.message.data ? message.message.data->write() : "");
            }
            if (batch.book) {
                book = true;
                seen.push_back("book " + std::to_string(batch.book->book.time));
            }
        }
        co_return seen;
    };
    auto read = asio::co_spawn(readerRuntime.executor(), reading(pump), asio::use_future);
    const bool arrived = read.wait_for(test::kPatience) == std::future_status::ready;
    release.set_value();
    if (!arrived) {
        asio::co_spawn(readerRuntime.executor(), pump->disconnect(), asio::use_future).get();
        FAIL() << "the frames waited for the pump's own thread";
    }
    EXPECT_EQ(read.get(), (std::vector<std::string>{"[1]", "book 7"}));
    asio::co_spawn(readerRuntime.executor(), pump->disconnect(), asio::use_future).get();
    pump.reset();
    EXPECT_TRUE(session->waitUntilDisconnected());
}

} // namespace
} // namespace veltrane

// The L4 stream client against a real gRPC server over TLS on 127.0.0.1: updates in order and the end
// of the stream, the provider's refusals, the size limit, faulty diffs, a failing consumer and
// cancellation; the checks made before any connection; and the roots the user's TLS settings name.

#include <malloc.h>

#include <boost/asio/cancellation_type.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/l4/ProviderL4Client.h"
#include "VeltraneCore/l4/ProviderL4WireMapping.h"
#include "VeltraneCore/support/NetworkRuntime.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/l4/L4StreamTestMessages.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/IsolatedNetwork.h"
#include "tests/support/L4StreamTestServer.h"
#include "tests/support/RawHTTP2TestServer.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestTasks.h"

namespace veltrane {
namespace {

using l4test::blockOf;
using l4test::DiffFields;
using test::L4StreamReply;
using test::L4StreamTestServer;

const ProviderL4Domains kDomains{".main.l4provider.test", ".trial.l4provider.test"};
const std::string kHost = "node7.main.l4provider.test";
const std::string kToken = "tok-3x4mpl3!";

struct StreamRun {
    std::vector<L4BookUpdate> updates;
    std::exception_ptr error;
};

ProviderL4Client clientFor(const L4StreamTestServer& server) {
    return ProviderL4Client(ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains),
                            ProviderL4ClientOptions{server.trustAnchorPEM(), server.address()});
}

// Runs one stream to its end on the shared network runtime.
StreamRun runStream(const ProviderL4Client& client, const std::string& coin = "BTC", std::int64_t maximumMessageBytes = 1 << 20,
              std::int64_t maximumChanges = 1000, std::function<void(int)> onCount = nullptr) {
    auto run = std::make_shared<StreamRun>();
    try {
        test::runTask(client.stream(coin, ProviderL4Credential(kToken), maximumMessageBytes, maximumChanges,
                                    [run, onCount](L4BookUpdate update) -> Task<void> {
                                        run->updates.push_back(std::move(update));
                                        if (onCount) onCount(static_cast<int>(run->updates.size()));
                                        co_return;
                                    }));
    } catch (...) {
        run->error = std::current_exception();
    }
    return std::move(*run);
}

std::optional<ProviderL4StreamError::Case> streamCase(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ProviderL4StreamError& e) {
        return e.errorCase();
    } catch (...) {
    }
    return std::nullopt;
}

TEST(ProviderL4Client, ThreeMessagesThenOKEndTheStream) {
    L4StreamReply reply;
    for (std::uint64_t height = 1; height <= 3; ++height) {
        reply.messages.push_back(blockOf(height, height * 10, height == 1, {{.oid = height}}));
    }
    L4StreamTestServer server(kHost, reply);
    const StreamRun run = runStream(clientFor(server));
    EXPECT_EQ(streamCase(run.error), ProviderL4StreamError::Case::streamEnded);
    ASSERT_EQ(run.updates.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(run.updates[i].height(), i + 1);
        EXPECT_EQ(run.updates[i].time(), static_cast<std::int64_t>((i + 1) * 10));
        EXPECT_EQ(run.updates[i].coin(), "BTC");
        ASSERT_EQ(run.updates[i].changes().size(), 1u);
        EXPECT_EQ(run.updates[i].changes()[0].identity().oid(), i + 1);
    }
    EXPECT_TRUE(run.updates[0].snapshot());
    // One call, for exactly the one coin, with the token as its header.
    EXPECT_EQ(server.requestedCoins(), (std::vector<std::vector<std::string>>{{"BTC"}}));
    EXPECT_EQ(server.tokens(), std::vector<std::string>{kToken});
}

// Run in a child process with a network of its own, set up as a desktop is: the provider's host is in
// the hosts file, and the DNS server never answers for it. The stream looks its host up as every other
// connection of the program does, with the system's resolver, so it connects without waiting on DNS.
// The provider listens on IPv4 alone, and the second name's IPv6 address comes first: of a host with
// both, the stream takes the IPv4 addresses, which every network that has them routes.
TEST(ProviderL4Client, TheProvidersHostIsLookedUpByTheSystemsResolver) {
    if (!test::isChildRun()) {
        const auto child = test::runCurrentTestInChild();
        if (child.skipped) {
            GTEST_SKIP() << child.output;
        }
        EXPECT_EQ(child.exitCode, 0) << child.output;
        return;
    }
    const std::string named = "provider.hosts.test";
    const std::string both = "both.hosts.test";
    if (const auto why = test::enterIsolatedNetwork(std::chrono::seconds(60),
                                                    {{named, "127.0.0.1"}, {both, "::1"}, {both, "127.0.0.1"}});
        !why.empty()) {
        GTEST_SKIP() << why;
    }
    test::LoopbackDNSServer dns({}, {named, both});
    ASSERT_TRUE(dns.isListening());
    L4StreamReply reply;
    reply.messages.push_back(blockOf(1, 10, true, {{.oid = 1}}));
    L4StreamTestServer server(kHost, reply);
    const std::string address = server.address();
    int calls = 0;
    for (const std::string& host : {named, both}) {
        const ProviderL4Client client(ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains),
                                      ProviderL4ClientOptions{server.trustAnchorPEM(),
                                                              host + address.substr(address.rfind(':'))});
        const StreamRun run = runStream(client);
        EXPECT_EQ(streamCase(run.error), ProviderL4StreamError::Case::streamEnded) << host;
        EXPECT_EQ(run.updates.size(), 1u) << host;
        EXPECT_EQ(server.callCount(), ++calls) << host;
        EXPECT_FALSE(dns.waitForQuery(host, std::chrono::milliseconds(0))) << host;
    }
}

// Each message stands on its own, whatever came before it on the stream: fewer diffs than the one
// before, other fields in every diff, a flag set then left out, no diffs at all, and a block larger
// than the stream keeps storage for, before and after smaller ones.
TEST(ProviderL4Client, EveryMessageMapsToExactlyItsOwnChangesWhateverCameBefore) {
    const auto diffs = [](int count, std::uint64_t firstOID, const std::string& side, const std::string& px,
                          int type) {
        std::vector<DiffFields> list;
        for (int i = 0; i < count; ++i) {
            DiffFields fields;
            fields.type = type;
            fields.oid = firstOID + static_cast<std::uint64_t>(i);
            fields.user = "0x" + std::string(39, 'b') + std::to_string(i % 10);
            fields.side = side;
            fields.px = px;
            fields.sz = type == L4_ORDER_DIFF_TYPE_REMOVE ? "" : std::to_string(3 + i) + ".5";
            list.push_back(std::move(fields));
        }
        return list;
    };
    L4StreamReply reply;
    reply.messages = {
        blockOf(1, 10, true, diffs(40, 1, "B", "99.5", L4_ORDER_DIFF_TYPE_NEW)),
        blockOf(2, 20, false, diffs(3, 7, "A", "101", L4_ORDER_DIFF_TYPE_UPDATE)),
        blockOf(3, 30, false, {}),
        blockOf(4, 40, false, diffs(2, 100, "B", "98.25", L4_ORDER_DIFF_TYPE_REMOVE)),
        blockOf(5, 50, true, diffs(20'000, 1'000, "A", "102", L4_ORDER_DIFF_TYPE_NEW)),
        blockOf(6, 60, false, diffs(1, 5, "A", "103", L4_ORDER_DIFF_TYPE_NEW)),
        blockOf(7, 70, true, diffs(20'001, 50'000, "B", "97", L4_ORDER_DIFF_TYPE_NEW)),
        blockOf(8, 80, false, diffs(4, 9, "B", "96", L4_ORDER_DIFF_TYPE_UPDATE)),
    };
    // A diff of another coin among them is left out of its block, not carried into the next.
    *reply.messages[1].add_diffs() = l4test::diffOf({.coin = "ETH", .oid = 77});
    L4StreamTestServer server(kHost, reply);
    const StreamRun run = runStream(clientFor(server), "BTC", 16 << 20, 30'000);
    EXPECT_EQ(streamCase(run.error), ProviderL4StreamError::Case::streamEnded);
    ASSERT_EQ(run.updates.size(), reply.messages.size());
    for (std::size_t i = 0; i < reply.messages.size(); ++i) {
        const L4BookUpdate expected = ProviderL4WireMapping::decode(reply.messages[i], "BTC", 30'000);
        EXPECT_EQ(run.updates[i].height(), i + 1);
        EXPECT_EQ(run.updates[i].snapshot(), reply.messages[i].snapshot()) << i;
        EXPECT_EQ(run.updates[i].changes().size(), expected.changes().size()) << i;
        EXPECT_TRUE(run.updates[i] == expected) << i;
    }
}

TEST(ProviderL4Client, StatusCodesMapToTheirCases) {
    using C = ProviderL4StreamError::Case;
    // gRPC status codes: unauthenticated 16, permission denied 7, resource exhausted 8, unavailable 14,
    // internal 13, not found 5, unknown 2.
    const std::pair<int, C> rows[] = {
        {16, C::authenticationFailed}, {7, C::permissionDenied}, {8, C::resourceExhausted},
        {14, C::transportFailure},     {13, C::transportFailure}, {5, C::transportFailure},
        {2, C::transportFailure},
    };
    for (const auto& [code, expected] : rows) {
        L4StreamReply reply;
        reply.statusCode = code;
        reply.statusMessage = "provider says " + kToken;
        L4StreamTestServer server(kHost, reply);
        const StreamRun run = runStream(clientFor(server));
        EXPECT_EQ(streamCase(run.error), expected) << code;
        // No text of the peer gets through.
        try {
            std::rethrow_exception(run.error);
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).find("provider says"), std::string::npos);
        }
    }
}

TEST(ProviderL4Client, MessageSizeLimitIsInclusive) {
    const L4BookUpdatesUpdate base = blockOf(1, 1, true, {{}});
    const std::size_t limit = 4096;
    for (const std::size_t size : {limit, limit + 1}) {
        L4StreamReply reply;
        reply.messages.push_back(l4test::paddedTo(base, size));
        ASSERT_EQ(reply.messages.back().ByteSizeLong(), size);
        L4StreamTestServer server(kHost, reply);
        const StreamRun run = runStream(clientFor(server), "BTC", static_cast<std::int64_t>(limit));
        if (size == limit) {
            EXPECT_EQ(run.updates.size(), 1u);
            EXPECT_EQ(streamCase(run.error), ProviderL4StreamError::Case::streamEnded);
        } else {
            EXPECT_TRUE(run.updates.empty());
            EXPECT_EQ(streamCase(run.error), ProviderL4StreamError::Case::resourceExhausted);
            try {
                std::rethrow_exception(run.error);
            } catch (const std::exception& e) {
                EXPECT_STREQ(e.what(), "L4 stream: a message exceeds the size limit");
            }
        }
    }
}

TEST(ProviderL4Client, OversizedTrailersEndTheStreamNamingTheirCause) {
    struct Case {
        std::size_t bytes;
        std::optional<std::string> text;  // none: the stream ends as the provider ended it
    };
    const Case cases[] = {
        {4 * 1024, std::nullopt},
        {20 * 1024, "L4 stream: the provider's headers or trailers exceed the size limit"},
        {std::size_t{1} << 20, "L4 stream: the provider's headers or trailers exceed the size limit"},
    };
    for (const Case& c : cases) {
        L4StreamReply reply;
        reply.messages.push_back(blockOf(1, 1, true, {{}}));
        reply.trailerBytes = c.bytes;
        L4StreamTestServer server(kHost, reply);
        const StreamRun run = runStream(clientFor(server));
        EXPECT_EQ(run.updates.size(), 1u) << c.bytes;
        EXPECT_EQ(streamCase(run.error),
                  c.text ? ProviderL4StreamError::Case::resourceExhausted : ProviderL4StreamError::Case::streamEnded)
            << c.bytes;
        try {
            std::rethrow_exception(run.error);
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.text.value_or("L4 stream: the provider ended the stream")) << c.bytes;
        }
    }
}

TEST(ProviderL4Client, FaultyDiffEndsTheStreamWithItsFailure) {
    L4StreamReply reply;
    reply.messages.push_back(blockOf(1, 1, true, {{}}));
    reply.messages.push_back(blockOf(2, 2, false, {{.oid = 0}}));
    reply.messages.push_back(blockOf(3, 3, false, {{}}));
    L4StreamTestServer server(kHost, reply);
    const StreamRun run = runStream(clientFor(server));
    EXPECT_EQ(run.updates.size(), 1u);
    try {
        std::rethrow_exception(run.error);
    } catch (const ProviderL4DecodingFailure& failure) {
        EXPECT_EQ(failure, ProviderL4DecodingFailure(ProviderL4DecodingFailure::Field::oid,
                                                     ProviderL4DecodingFailure::ValueKind::zero, 2, 2, false, 1, true));
    } catch (...) {
        ADD_FAILURE() << "not a decoding failure";
    }
}

// Read ahead while the consumer works, a stream hands on what it has in hand at once: a lone block
// without waiting for more, then a burst written while the consumer still held that block, whole and in
// order, each block once. A block that cannot be decoded in the middle of a batch ends the stream after
// the blocks before it were handed on.
TEST(ProviderL4Client, ALoneBlockIsHandedOnAtOnceAndABurstWholeAndInOrder) {
    L4StreamReply reply;
    reply.messages.push_back(blockOf(1, 1, true, {{.oid = 1}}));
    constexpr std::uint64_t kLast = 13;
    for (std::uint64_t height = 2; height <= kLast; ++height) {
        reply.burst.push_back(blockOf(height, height, false, {{.oid = height}}));
    }
    reply.holdOpen = true;
    L4StreamTestServer server(kHost, reply);
    const ProviderL4Client client = clientFor(server);
    struct Seen {
        std::mutex mutex;
        std::vector<std::vector<std::uint64_t>> batches;
        std::promise<void> lone;
        std::promise<void> all;
    };
    auto seen = std::make_shared<Seen>();
    OneShot<Unit> held;
    const ProviderL4Client::BatchConsumer consumer = [seen, held](std::vector<L4BookUpdate> updates) mutable -> Task<void> {
        std::size_t count = 0;
        bool first = false;
        {
            std::lock_guard lock(seen->mutex);
            auto& heights = seen->batches.emplace_back();
            for (const L4BookUpdate& update : updates) heights.push_back(update.height());
            first = seen->batches.size() == 1;
            for (const auto& batch : seen->batches) count += batch.size();
        }
        if (first) {
            seen->lone.set_value();
            // Held until the burst is written: the stream reads on meanwhile.
            auto holding = held.wait();
            co_await std::move(holding);
        }
        if (count == kLast) seen->all.set_value();
    };
    const TaskHandle handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&client, consumer]() -> Task<void> {
        auto streaming = client.streamBatches("BTC", ProviderL4Credential(kToken), 1 << 20, 10, consumer);
        co_await std::move(streaming);
    });
    // The server holds the burst back until the lone block was handed on: nothing more comes for it.
    ASSERT_EQ(seen->lone.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    server.releaseBurst();
    ASSERT_TRUE(server.waitBurstWritten(std::chrono::seconds(60)));
    held.complete(Unit{});
    ASSERT_EQ(seen->all.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    handle.cancel();
    test::runTask(handle.completion());
    std::vector<std::uint64_t> heights;
    {
        std::lock_guard lock(seen->mutex);
        ASSERT_EQ(seen->batches.front(), std::vector<std::uint64_t>{1});
        for (const auto& batch : seen->batches) {
            EXPECT_FALSE(batch.empty());
            heights.insert(heights.end(), batch.begin(), batch.end());
        }
    }
    std::vector<std::uint64_t> expected;
    for (std::uint64_t height = 1; height <= kLast; ++height) expected.push_back(height);
    EXPECT_EQ(heights, expected);

    // A faulty block among blocks read together: the ones before it are handed on, then its failure.
    L4StreamReply faulty;
    for (std::uint64_t height = 1; height <= 6; ++height) {
        faulty.messages.push_back(blockOf(height, height, height == 1, {{.oid = height == 4 ? 0 : height}}));
    }
    L4StreamTestServer faultyServer(kHost, faulty);
    auto taken = std::make_shared<std::vector<std::uint64_t>>();
    std::exception_ptr error;
    try {
        test::runTask(clientFor(faultyServer)
                          .streamBatches("BTC", ProviderL4Credential(kToken), 1 << 20, 10,
                                         [taken](std::vector<L4BookUpdate> updates) -> Task<void> {
                                             for (const L4BookUpdate& update : updates) taken->push_back(update.height());
                                             co_return;
                                         }));
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_EQ(*taken, (std::vector<std::uint64_t>{1, 2, 3}));
    try {
        std::rethrow_exception(error);
    } catch (const ProviderL4DecodingFailure& failure) {
        EXPECT_EQ(failure.field(), ProviderL4DecodingFailure::Field::oid);
    } catch (...) {
        ADD_FAILURE() << "not a decoding failure";
    }
}

TEST(ProviderL4Client, TooManyChangesEndTheStreamAsInvalidPayload) {
    L4StreamReply reply;
    reply.messages.push_back(blockOf(1, 1, true, {{.oid = 1}, {.oid = 2}, {.oid = 3}}));
    L4StreamTestServer server(kHost, reply);
    const StreamRun run = runStream(clientFor(server), "BTC", 1 << 20, 2);
    EXPECT_TRUE(run.updates.empty());
    try {
        std::rethrow_exception(run.error);
    } catch (const L4BookError& error) {
        EXPECT_EQ(error.errorCase(), L4BookError::Case::invalidPayload);
    } catch (...) {
        ADD_FAILURE() << "not an L4BookError";
    }
}

struct ConsumerFault final : Error {
    ConsumerFault() : Error("the consumer gave up") {}
};

TEST(ProviderL4Client, ConsumerErrorOnTheSecondUpdateEndsTheStreamUnchanged) {
    L4StreamReply reply;
    for (std::uint64_t height = 1; height <= 4; ++height) {
        reply.messages.push_back(blockOf(height, height, false, {}));
    }
    L4StreamTestServer server(kHost, reply);
    auto calls = std::make_shared<int>(0);
    std::exception_ptr error;
    try {
        test::runTask(clientFor(server).stream("BTC", ProviderL4Credential(kToken), 1 << 20, 10,
                                               [calls](L4BookUpdate) -> Task<void> {
                                                   if (++*calls == 2) throw ConsumerFault();
                                                   co_return;
                                               }));
    } catch (...) {
        error = std::current_exception();
    }
    EXPECT_EQ(*calls, 2);
    try {
        std::rethrow_exception(error);
    } catch (const ConsumerFault&) {
    } catch (...) {
        ADD_FAILURE() << "the consumer's error did not come out unchanged";
    }
}

// The cancellation comes while the stream waits for its next message, or while the consumer holds the
// update and nothing of the stream itself waits: then it is kept and ends the stream at its next step.
TEST(ProviderL4Client, CancellationEndsAHeldStream) {
    for (const bool consumerHoldsIt : {false, true}) {
        SCOPED_TRACE(consumerHoldsIt ? "while the consumer runs" : "while the stream waits");
        L4StreamReply reply;
        reply.messages.push_back(blockOf(1, 1, true, {}));
        reply.holdOpen = true;
        L4StreamTestServer server(kHost, reply);
        const ProviderL4Client client = clientFor(server);
        auto first = std::make_shared<std::promise<void>>();
        auto heard = std::make_shared<std::promise<void>>();
        OneShot<Unit> consumed;
        const auto consumer = [consumerHoldsIt, first, heard, consumed](L4BookUpdate) mutable -> Task<void> {
            if (!consumerHoldsIt) {
                first->set_value();
                co_return;
            }
            // Hears the cancellation and finishes its work all the same.
            auto working = consumed.waitHandlingCancellation([heard](boost::asio::cancellation_type) { heard->set_value(); });
            first->set_value();
            co_await std::move(working);
        };
        const TaskHandle handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&client, consumer]() -> Task<void> {
            // Named first: GCC 12 destroys temporaries inside a co_await expression twice.
            auto streaming = client.stream("BTC", ProviderL4Credential(kToken), 1 << 20, 10, consumer);
            co_await std::move(streaming);
        });
        first->get_future().wait();
        handle.cancel();
        if (consumerHoldsIt) {
            heard->get_future().wait();
            consumed.complete(Unit{});
        }
        test::runTask(handle.completion());
        try {
            std::rethrow_exception(handle.error());
        } catch (const CancellationError&) {
        } catch (...) {
            ADD_FAILURE() << "a cancelled stream did not end with CancellationError";
        }
    }
}

// At the program's end every stream is cancelled and awaited while the runtime its task completes on
// still runs: a stream left reading would be answered by gRPC's threads after that runtime is gone.
TEST(ProviderL4Client, EndingEveryStreamEndsALiveStreamAndReturnsOnceItsCallIsGone) {
    EXPECT_TRUE(ProviderL4Client::endEveryStream(std::chrono::milliseconds(0)));  // none: at once
    L4StreamReply reply;
    reply.messages.push_back(blockOf(1, 1, true, {}));
    reply.holdOpen = true;
    L4StreamTestServer server(kHost, reply);
    const ProviderL4Client client = clientFor(server);
    auto first = std::make_shared<std::promise<void>>();
    const auto consumer = [first](L4BookUpdate) -> Task<void> {
        first->set_value();
        co_return;
    };
    const TaskHandle handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&client, consumer]() -> Task<void> {
        auto streaming = client.stream("BTC", ProviderL4Credential(kToken), 1 << 20, 10, consumer);
        co_await std::move(streaming);
    });
    first->get_future().wait();
    ASSERT_TRUE(ProviderL4Client::endEveryStream(std::chrono::minutes(2)));
    test::runTask(handle.completion());
    try {
        std::rethrow_exception(handle.error());
    } catch (const ProviderL4StreamError&) {
    } catch (...) {
        ADD_FAILURE() << "an ended stream did not end with the stream's own error";
    }
}

TEST(ProviderL4Client, LimitsAndCoinAreCheckedBeforeAnyConnection) {
    L4StreamTestServer server(kHost, L4StreamReply{});
    const ProviderL4Client client = clientFor(server);
    using C = ProviderL4StreamError::Case;
    const std::int64_t big = ProviderL4Client::kLargestMessageBytes;
    const std::int64_t many = ProviderL4Client::kLargestChanges;
    for (const auto& [bytes, changes] : {std::pair{0LL, 10LL}, {big + 1, 10LL}, {1024LL, 0LL}, {1024LL, many + 1}}) {
        // Also with a bad coin: the limits come first.
        EXPECT_EQ(streamCase(runStream(client, "", bytes, changes).error), C::invalidLimits);
    }
    for (const std::string& coin : {std::string(), std::string("BTC "), std::string(129, 'C')}) {
        const StreamRun run = runStream(client, coin);
        try {
            std::rethrow_exception(run.error);
        } catch (const L4BookError& error) {
            EXPECT_EQ(error.errorCase(), L4BookError::Case::invalidPayload);
        } catch (...) {
            ADD_FAILURE() << "coin \"" << coin << "\" was not refused as an invalid payload";
        }
    }
    EXPECT_EQ(server.callCount(), 0);
    // The largest limits and a coin of exactly 128 bytes are accepted.
    EXPECT_EQ(streamCase(runStream(client, std::string(128, 'C'), big, many).error), C::streamEnded);
    EXPECT_EQ(server.callCount(), 1);
}

TEST(ProviderL4Client, UntrustedServerIsATransportFailure) {
    L4StreamTestServer server(kHost, L4StreamReply{});
    // No extra trust anchor: the test authority's certificate is not trusted.
    const ProviderL4Client client(ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains),
                                  ProviderL4ClientOptions{std::nullopt, server.address()});
    EXPECT_EQ(streamCase(runStream(client).error), ProviderL4StreamError::Case::transportFailure);
    // A certificate for another host name is refused too.
    const ProviderL4Client otherHost(
        ProviderL4Configuration(NetworkEnvironment::mainnet, "node8.main.l4provider.test", kDomains),
        ProviderL4ClientOptions{server.trustAnchorPEM(), server.address()});
    EXPECT_EQ(streamCase(runStream(otherHost).error), ProviderL4StreamError::Case::transportFailure);
    EXPECT_EQ(server.callCount(), 0);
}

// A folder of PEM files for one test, gone at its end.
class PEMFiles {
public:
    PEMFiles() : root_(std::filesystem::temp_directory_path() / ("vt-l4-roots-" + uuidText(randomUUID()))) {
        std::filesystem::create_directories(root_);
    }
    ~PEMFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    PEMFiles(const PEMFiles&) = delete;
    PEMFiles& operator=(const PEMFiles&) = delete;

    std::string write(const std::string& name, const std::string& pem) const {
        const std::filesystem::path path = root_ / name;
        std::ofstream(path, std::ios::binary) << pem;
        return path.string();
    }

private:
    std::filesystem::path root_;
};

// With no extra anchor, the roots are those the environment names as it does for every other TLS
// connection: gRPC's own roots file first, else SSL_CERT_FILE, else the system's file. A set variable
// replaces the system's roots rather than adding to them.
TEST(ProviderL4Client, TrustsTheRootsTheEnvironmentNames) {
    using C = ProviderL4StreamError::Case;
    L4StreamTestServer server(kHost, L4StreamReply{});
    const PEMFiles files;
    const std::string authority = files.write("authority.pem", server.trustAnchorPEM());
    const std::string other = files.write("other.pem", test::TestCertificateAuthority().certificatePEM());
    struct Case {
        const char* name;
        const char* grpcRoots;
        const char* sslCertFile;
        C expected;
    };
    const Case cases[] = {
        {"SSL_CERT_FILE names the authority", nullptr, authority.c_str(), C::streamEnded},
        {"SSL_CERT_FILE names another authority", nullptr, other.c_str(), C::transportFailure},
        {"gRPC's roots file comes before SSL_CERT_FILE", authority.c_str(), other.c_str(), C::streamEnded},
        {"gRPC's roots file replaces SSL_CERT_FILE", other.c_str(), authority.c_str(), C::transportFailure},
        {"an empty gRPC roots file is not set", "", authority.c_str(), C::streamEnded},
        {"neither: the system's roots", nullptr, nullptr, C::transportFailure},
    };
    const ProviderL4Client client(ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains),
                                  ProviderL4ClientOptions{std::nullopt, server.address()});
    int connected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::ScopedVariable grpcRoots("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", c.grpcRoots);
        const test::ScopedVariable sslCertFile("SSL_CERT_FILE", c.sslCertFile);
        EXPECT_EQ(streamCase(runStream(client).error), c.expected);
        if (c.expected == C::streamEnded) ++connected;
    }
    EXPECT_EQ(server.callCount(), connected);
}

} // namespace
} // namespace veltrane

namespace veltrane {
namespace {

// The roots parsed once for the process serve only connections whose roots are exactly those: a trust
// set that changes (another file, the same file rewritten, gRPC's variable, an extra anchor) and comes
// back is honoured at every connection, whichever set the process's first connection had.
TEST(ProviderL4Client, EveryConnectionTrustsExactlyItsRootsWhenTheyChangeAndComeBack) {
    using C = ProviderL4StreamError::Case;
    L4StreamTestServer server(kHost, L4StreamReply{});
    const PEMFiles files;
    const std::string authorityPEM = server.trustAnchorPEM();
    const std::string otherPEM = test::TestCertificateAuthority().certificatePEM();
    const std::string authority = files.write("authority.pem", authorityPEM);
    const std::string other = files.write("other.pem", otherPEM);
    const ProviderL4Client plain(ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains),
                                 ProviderL4ClientOptions{std::nullopt, server.address()});
    const ProviderL4Client anchored(ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains),
                                    ProviderL4ClientOptions{authorityPEM, server.address()});
    struct Step {
        const char* name;
        const ProviderL4Client& client;
        const char* grpcRoots;
        const char* sslCertFile;
        // The authority file's content before the step.
        const std::string& authorityFile;
        C expected;
    };
    const Step steps[] = {
        {"the authority", plain, nullptr, authority.c_str(), authorityPEM, C::streamEnded},
        {"the authority again", plain, nullptr, authority.c_str(), authorityPEM, C::streamEnded},
        {"another authority", plain, nullptr, other.c_str(), authorityPEM, C::transportFailure},
        {"the authority once more", plain, nullptr, authority.c_str(), authorityPEM, C::streamEnded},
        {"its file rewritten with another authority", plain, nullptr, authority.c_str(), otherPEM, C::transportFailure},
        {"its file written back", plain, nullptr, authority.c_str(), authorityPEM, C::streamEnded},
        {"gRPC's variable names another authority", plain, other.c_str(), authority.c_str(), authorityPEM,
         C::transportFailure},
        {"gRPC's variable names the authority", plain, authority.c_str(), other.c_str(), authorityPEM, C::streamEnded},
        {"an extra anchor beside another authority", anchored, nullptr, other.c_str(), authorityPEM, C::streamEnded},
        {"no anchor beside another authority", plain, nullptr, other.c_str(), authorityPEM, C::transportFailure},
        {"back to the authority", plain, nullptr, authority.c_str(), authorityPEM, C::streamEnded},
    };
    int connected = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        files.write("authority.pem", step.authorityFile);
        const test::ScopedVariable grpcRoots("GRPC_DEFAULT_SSL_ROOTS_FILE_PATH", step.grpcRoots);
        const test::ScopedVariable sslCertFile("SSL_CERT_FILE", step.sslCertFile);
        EXPECT_EQ(streamCase(runStream(step.client).error), step.expected);
        if (step.expected == C::streamEnded) ++connected;
    }
    EXPECT_EQ(server.callCount(), connected);
}

// Heap the program holds: the sanitizers' own count (freed memory waiting in their quarantine is not
// the program's), else glibc's.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VT_FLOOD_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VT_FLOOD_SANITIZER_HEAP 1
#endif
#ifdef VT_FLOOD_SANITIZER_HEAP
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace flood {

std::int64_t liveHeapBytes() {
#ifdef VT_FLOOD_SANITIZER_HEAP
    return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = ::mallinfo2();
    return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

// The process's resident memory, from the kernel's own account of it.
std::int64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    }
    return 0;
}

// Samples the resident memory and the live heap on a thread of its own until it is destroyed; calls
// `overGuard` once when the resident growth passes `guard`.
class ResidentMemoryWatch {
public:
    ResidentMemoryWatch(std::int64_t guard, std::function<void()> overGuard)
        : baseline_(residentBytes()), heapBaseline_(liveHeapBytes()),
          thread_([this, guard, overGuard = std::move(overGuard)] {
              bool told = false;
              std::unique_lock lock(mutex_);
              while (!stopped_) {
                  const std::int64_t growth = residentBytes() - baseline_;
                  peakGrowth_ = std::max(peakGrowth_, growth);
                  peakHeapGrowth_ = std::max(peakHeapGrowth_, liveHeapBytes() - heapBaseline_);
                  if (!told && growth > guard) {
                      told = true;
                      overGuard();
                  }
                  changed_.wait_for(lock, std::chrono::milliseconds(5));
              }
          }) {}

    ~ResidentMemoryWatch() {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    std::int64_t peakGrowth() {
        std::lock_guard lock(mutex_);
        return peakGrowth_;
    }

    std::int64_t peakHeapGrowth() {
        std::lock_guard lock(mutex_);
        return peakHeapGrowth_;
    }

private:
    const std::int64_t baseline_;
    const std::int64_t heapBaseline_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopped_ = false;
    std::int64_t peakGrowth_ = 0;
    std::int64_t peakHeapGrowth_ = 0;
    std::thread thread_;
};

std::string textOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "";
}

// The updates the stream handed on, counted where a test can wait for them (no polling).
struct HandedOn {
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;

    void add() {
        std::lock_guard lock(mutex);
        ++count;
        arrived.notify_all();
    }
    // Until `wanted` updates came, or a generous last guard passed (false).
    bool waitFor(int wanted) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(60), [&] { return count >= wanted; });
    }
};

constexpr std::chrono::seconds kServerPatience{60};

} // namespace flood

// The watchdog's bound on a provider that goes quiet after a message, in virtual time: not a moment
// before the idle limit, and then with its own reason.
TEST(ProviderL4Client, AProviderQuietForTheIdleLimitEndsTheStreamAsStalled) {
    L4StreamReply reply;
    reply.messages.push_back(blockOf(1, 1, true, {}));
    reply.holdOpen = true;
    L4StreamTestServer server(kHost, reply);
    auto clock = std::make_shared<ManualClock>();
    const ProviderL4Client client(ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains),
                                  ProviderL4ClientOptions{server.trustAnchorPEM(), server.address()}, clock);
    auto first = std::make_shared<std::promise<void>>();
    const TaskHandle handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&client, first]() -> Task<void> {
        auto streaming = client.stream("BTC", ProviderL4Credential(kToken), 1 << 20, 10, [first](L4BookUpdate) -> Task<void> {
            first->set_value();
            co_return;
        });
        co_await std::move(streaming);
    });
    first->get_future().wait();
    ASSERT_TRUE(clock->waitForSleepers(1));
    clock->advance(ProviderL4Client::kReplyIdleLimit - std::chrono::milliseconds(1));
    ASSERT_TRUE(clock->waitForSleepers(1)) << "the watchdog ended before its bound";
    EXPECT_FALSE(handle.isFinished());
    clock->advance(std::chrono::milliseconds(1));
    test::runTask(handle.completion());
    try {
        std::rethrow_exception(handle.error());
    } catch (const ProviderL4StreamError& e) {
        EXPECT_EQ(e.errorCase(), ProviderL4StreamError::Case::transportFailure);
        EXPECT_STREQ(e.what(), "L4 stream: the provider sent no complete message in time");
    } catch (...) {
        ADD_FAILURE() << "a stalled stream did not end with the stream's own error";
    }
}

// A provider whose trailers never end, or whose message prefix claims gigabytes with nothing behind it:
// gRPC buffers some of that without bound (or waits for it for ever). The stream ends by the connection's
// memory quota or by the reply watchdog, with its reason, the connection goes, and the process grows
// by a bounded amount meanwhile. The watchdog's time is virtual: it passes once the flood has written
// well past every header limit.
TEST(ProviderL4Client, EndlessTrailersAndAHugeMessagePrefixEndTheStreamWithinBoundedMemory) {
    using Script = test::RawHTTP2TestServer::Script;
    const std::string stalled = ProviderL4StreamError::replyStalled().what();
    struct Case {
        const char* name;
        Script script;
        // Bytes of the script written before the watchdog's time passes; none: it is not needed.
        std::optional<std::uint64_t> idleAfter;
        std::string text;
    };
    const Case cases[] = {
        {"a header value that never ends", Script::endlessHeaderValue, 1 << 20, stalled},
        {"a header index that never ends", Script::endlessHeaderInteger, 1 << 20, stalled},
        {"header fields that never end, one a frame", Script::endlessHeaderFields, std::nullopt,
         ProviderL4StreamError::replyTooLarge().what()},
        {"header fields that never end, frames full of them", Script::fullHeaderFrames, std::nullopt,
         ProviderL4StreamError::metadataTooLarge().what()},
        {"a 4 GiB message prefix without payload", Script::hugeMessagePrefix, 5, stalled},
    };
    // The heap the stream may have grown the process by, and its resident memory (which under the
    // sanitizers also holds up to 256 MiB of freed memory in quarantine, and their shadow of the heap).
    constexpr std::int64_t kHeapGrowthBound = std::int64_t{64} << 20;
    constexpr std::int64_t kResidentGrowthBound = std::int64_t{512} << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::RawHTTP2TestServer server(kHost, {c.script, blockOf(1, 1, true, {{}}).SerializeAsString()});
        auto clock = std::make_shared<ManualClock>();
        const ProviderL4Client client(ProviderL4Configuration(NetworkEnvironment::mainnet, kHost, kDomains),
                                      ProviderL4ClientOptions{server.trustAnchorPEM(), server.address()}, clock);
        auto updates = std::make_shared<flood::HandedOn>();
        const TaskHandle handle = TaskHandle::spawn(NetworkRuntime::shared().executor(), [&client, updates]() -> Task<void> {
            auto streaming = client.stream("BTC", ProviderL4Credential(kToken), 64 * 1024, 1000,
                                           [updates](L4BookUpdate) -> Task<void> {
                                               updates->add();
                                               co_return;
                                           });
            co_await std::move(streaming);
        });
        std::int64_t peak = 0;
        std::int64_t heapPeak = 0;
        {
            // Last guards only: a stream that grows the process by a gibibyte, or outlives a minute, is
            // ended by the test.
            flood::ResidentMemoryWatch watch(std::int64_t{1} << 30, [handle] { handle.cancel(); });
            auto ending = std::async(std::launch::async, [&handle] { test::runTask(handle.completion()); });
            if (c.idleAfter) {
                // The watchdog counts from the last message, which must have come first.
                ASSERT_TRUE(updates->waitFor(1));
                ASSERT_TRUE(server.waitUntil([&] { return server.scriptBytesWritten() >= *c.idleAfter; },
                                             flood::kServerPatience));
                clock->advance(ProviderL4Client::kReplyIdleLimit);
            }
            if (ending.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
                handle.cancel();
                ending.wait();
            }
            peak = watch.peakGrowth();
            heapPeak = watch.peakHeapGrowth();
        }
        {
            // The stream has ended: nothing counts any more.
            std::lock_guard lock(updates->mutex);
            EXPECT_EQ(updates->count, 1) << "the message before the fault is handed on";
        }
        EXPECT_EQ(flood::textOf(handle.error()), c.text);
        EXPECT_LT(heapPeak, kHeapGrowthBound) << (heapPeak >> 20) << " MiB";
        EXPECT_LT(peak, kResidentGrowthBound) << (peak >> 20) << " MiB";
        // The call's connection went with it.
        EXPECT_TRUE(server.waitUntil([&] { return server.connectionsEndedByClient() == 1; }, flood::kServerPatience));
        EXPECT_EQ(server.requests(), 1);
    }
}

} // namespace
} // namespace veltrane

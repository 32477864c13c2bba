// The account service with a big account: a snapshot well over a megabyte goes live, and a message
// over the connection's limit ends in a stated, lasting state instead of a reconnect loop.

#include <string>

#include <gtest/gtest.h>

#include "tests/account/AccountSnapshotRecords.h"
#include "tests/app/AccountServiceFixture.h"

namespace veltrane {
namespace {

using namespace veltrane::accounttest;
using namespace std::chrono_literals;
using test::AccountServiceFixture;

// A socket message of `bytes` on the fills channel: a snapshot padded with one long member.
std::string accountMessageOfSize(std::size_t bytes) {
    const std::string head = R"({"channel":"userFills","data":{"user":")" + kWatched + R"(","fills":[],"pad":")";
    const std::string tail = R"("}})";
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

// Sends a message the client refuses: it hangs up as soon as the frame's header says how long it is,
// so the rest of the message may meet a closed connection.
void sendRefused(test::WebSocketTestServer::Session& session, const std::string& text) {
    try {
        session.sendText(text);
    } catch (const std::exception&) {
    }
}

TEST(AccountService, AFiveThousandFillSnapshotGoesLive) {
    AccountServiceFixture f;
    auto session = f.watchAndSettle();
    ASSERT_TRUE(session);
    const std::string snapshot = wireText(richFillsSnapshot(5'000));
    ASSERT_GT(snapshot.size(), 1'500'000U);
    session->sendText(snapshot);
    ASSERT_TRUE(f.makeLive(*session));
    ASSERT_TRUE(f.runUntil([&] {
        f.service->flushFrame(f.now());
        return f.service->fills().size() == AccountStream::kRecordCapacity;
    }));
    EXPECT_EQ(f.service->fills()->front().tid, 1'234'567'890'123'456);
    EXPECT_FALSE(f.service->error());
    EXPECT_FALSE(f.service->messageRefused());
    EXPECT_EQ(f.socketServer.connectionCount(), 1U);
}

TEST(AccountService, AMessageOverTheLimitIsRefusedOnceSaidAndAskedForAgainAfterAGrowingWait) {
    AccountServiceFixture f;
    auto session = f.watchAndSettle();
    ASSERT_TRUE(session);
    ASSERT_TRUE(f.makeLive(*session));
    f.service->flushFrame(f.now());
    ASSERT_TRUE(f.service->state());
    // Asleep: the refresh loop and the stream loop's wait.
    auto bothAsleep = [&] {
        return f.clock->pendingSleepers() == 2 && !AccountServiceTestAccess::feesRunning(*f.service);
    };

    sendRefused(*session, accountMessageOfSize(64 * 1024 * 1024));
    ASSERT_TRUE(f.runUntil([&] { return f.service->messageRefused() && bothAsleep(); }));
    EXPECT_EQ(f.service->connection(), ConnectionState::reconnecting);
    EXPECT_EQ(f.service->error(), "An account update over 10 MiB was refused. The last received account stays on "
                                  "show; the stream connects again after a growing wait.");
    EXPECT_TRUE(session->waitUntilDisconnected());
    // The last good account stays, and the info reads go on while the stream waits.
    f.service->flushFrame(f.now());
    EXPECT_TRUE(f.service->state());
    const std::size_t reads = f.requests("clearinghouseState");
    f.advance(30s - 1ms);
    ASSERT_TRUE(f.runUntil([&] { return f.requests("clearinghouseState") > reads && bothAsleep(); }));
    EXPECT_EQ(f.socketServer.connectionCount(), 1U) << "asked again before its wait";
    EXPECT_TRUE(f.service->state());
    EXPECT_TRUE(f.service->messageRefused());

    // After 30 s the stream connects again; once live, the refusal is over.
    f.advance(1ms);
    auto second = f.subscribedSession();
    ASSERT_TRUE(second);
    ASSERT_TRUE(f.makeLive(*second));
    EXPECT_FALSE(f.service->messageRefused());
    EXPECT_FALSE(f.service->error());

    // Refused again, it waits twice as long, though the connection was live in between.
    sendRefused(*second, accountMessageOfSize(AccountStream::kLargestMessageBytes + 1));
    ASSERT_TRUE(f.runUntil([&] { return f.service->messageRefused() && bothAsleep(); }));
    f.advance(60s - 1ms);
    ASSERT_TRUE(f.runUntil(bothAsleep));
    EXPECT_EQ(f.socketServer.connectionCount(), 2U);
    f.advance(1ms);
    EXPECT_TRUE(f.subscribedSession());
}

} // namespace
} // namespace veltrane

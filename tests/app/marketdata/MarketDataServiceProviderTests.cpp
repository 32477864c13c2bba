// The selected market's stream under an L4 provider profile: a loopback TLS gRPC server stands behind
// the profile, the market's other channels come from the loopback venue. Which failures end the stream
// offline, which are retried, and the silence of a provider that sends no book.

#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/marketdata/L4MarketDataFeed.h"
#include "VeltraneCore/marketdata/L4MarketDataPump.h"
#include "VeltraneCore/marketdata/L4StreamBudget.h"
#include "VeltraneCore/marketdata/MarketDataStageErrors.h"
#include "tests/app/MarketDataServiceStreamFixture.h"
#include "tests/l4/L4StreamTestMessages.h"
#include "tests/marketdata/L4PumpFakes.h"
#include "tests/support/L4StreamTestServer.h"

using namespace veltrane;
using namespace veltrane::test;
using namespace std::chrono_literals;

namespace {

using Access = MarketDataServiceTestAccess;
using ConnectionIssue = L4ConnectionIssue::Case;

using test::kProviderDomains;
using test::kProviderHost;

using test::providerProfileOn;

// The provider behind the profile, its token store, and the service whose L4 pumps use both.
struct ProviderRig {
    // Members are built in the order declared, and the factory reads the provider's address, the
    // credentials and the counter. All three must therefore stand before the rig. On destruction
    // the rig goes first, while the server its pumps talk to still exists.
    L4StreamTestServer provider;
    std::shared_ptr<pumptest::CredentialControl> credentials = std::make_shared<pumptest::CredentialControl>();
    // The counter is shared with the factory's closure and counts the transports made, whether or
    // not they ever reach the provider.
    std::shared_ptr<int> pumpsMade = std::make_shared<int>(0);
    StreamRig rig;

    explicit ProviderRig(L4StreamReply reply)
        : provider(kProviderHost, std::move(reply)), rig([this](StreamRig& r) { return factory(r); }) {}

    // The rig comes in as a parameter because this may run while the member of that type is still
    // being built. The returned closure holds copies and shared pointers and not this object.
    MarketDataService::L4TransportFactory factory(StreamRig& r) {
        // The budget is made once per factory and not per pump, so the pumps of a first attempt
        // and of its retries draw on the same one. It reads the rig's manual clock, as do the feed
        // and the pump, so advancing that clock moves all of them.
        auto budget = L4StreamBudget::make(4, 30, [clock = r.clock] { return clock->monotonicSeconds(); });
        return [sockets = r.socketFactory(), budget, clock = r.clock, credentials = credentials,
                options = ProviderL4ClientOptions{provider.trustAnchorPEM(), provider.address()},
                made = pumpsMade](const MarketDataProfile& profile) -> std::shared_ptr<MarketBookTransport> {
            ++*made;
            auto feed = std::make_shared<ProviderMarketDataFeed>(profile.configuration, options, clock);
            return L4MarketDataPump::make(profile, std::make_shared<pumptest::FakeCredentials>(credentials), feed,
                                          sockets(), budget, L4MarketDataPump::kMaximumMessages,
                                          L4MarketDataPump::kMaximumBytes, {std::nullopt, clock});
        };
    }

    MarketDataService& s() { return rig.s(); }

    // Selects BTC under the profile.
    void start(const MarketDataProfile& profile) {
        // The profile must be in place before the selection, since selecting the market is what
        // starts its stream.
        Access::setProfile(s(), profile);
        s().select(rig.btc, rig.now());
    }

    bool ended() const {
        // A service without a stream task does not count as ended, so a wait on this cannot pass
        // before a stream was started.
        const auto task = Access::streamTask(*rig.service);
        return task && task->isFinished();
    }
};

TEST(MarketDataServiceProvider, MissingTokensAndRefusalsEndTheStreamOfflineUntilTheNextRestart) {
    struct Case {
        const char* name;
        std::optional<std::string> token;
        std::exception_ptr storeError;
        int status;
        ConnectionIssue issue;
    };
    // The first two rows fail at the token store, so their provider status stays 0. The other two
    // have a token and are turned away by the provider with the gRPC statuses 16 and 7. Each row
    // must lead to its own issue.
    const Case cases[] = {
        {"no token", std::nullopt, nullptr, 0, ConnectionIssue::credentialsUnavailable},
        {"keychain", "token-1", std::make_exception_ptr(MarketDataCredentialError::keychain(-25308)), 0,
         ConnectionIssue::keychainUnavailable},
        {"unauthenticated", "token-1", nullptr, 16, ConnectionIssue::authenticationFailed},
        {"permission denied", "token-1", nullptr, 7, ConnectionIssue::permissionDenied},
    };
    for (const Case& c : cases) {
        ProviderRig p(L4StreamReply{{}, c.status, "refused", c.status == 0});
        // The store is scripted before the stream starts, so the first attempt already meets the
        // missing token or the store's error.
        p.credentials->update([&] {
            p.credentials->token = c.token;
            p.credentials->error = c.storeError;
        });
        p.start(providerProfileOn(NetworkEnvironment::mainnet));
        ASSERT_TRUE(p.rig.runUntil([&] { return p.ended(); })) << c.name;
        EXPECT_EQ(p.s().status().connection(), ConnectionState::offline) << c.name;
        ASSERT_TRUE(p.s().bookGate().l4ConnectionIssue()) << c.name;
        EXPECT_EQ(p.s().bookGate().l4ConnectionIssue()->errorCase(), c.issue) << c.name;
        // The error shown to the user is the text of the issue itself, so the two must agree.
        EXPECT_EQ(p.s().status().error(), p.s().bookGate().l4ConnectionIssue()->detail()) << c.name;

        // The count is read and then compared, not assumed. After a minute on the clock it must
        // not have moved: a failure of this kind schedules no retry.
        const int calls = p.provider.callCount();
        p.rig.advance(60s);
        p.rig.loop.poll();
        EXPECT_EQ(p.provider.callCount(), calls) << c.name;
        EXPECT_EQ(p.s().status().connection(), ConnectionState::offline) << c.name;

        // The next restart tries again.
        Access::restart(p.s());
        // The restart takes effect at once, before the loop runs again: the state is connecting
        // and the old issue is gone.
        EXPECT_EQ(p.s().status().connection(), ConnectionState::connecting) << c.name;
        EXPECT_FALSE(p.s().bookGate().l4ConnectionIssue()) << c.name;
        // One transport was made for the selection and one for the restart, so none was made
        // during the quiet minute.
        EXPECT_EQ(*p.pumpsMade, 2) << c.name;
    }
}

TEST(MarketDataServiceProvider, AProfileOfAnotherNetworkOrAGroupedBookIsAnInvalidBookAndIsRetried) {
    struct Case {
        const char* name;
        NetworkEnvironment network;
        BookGrouping grouping;
    };
    // Each row breaks one condition only. The first has the full book but a profile of the other
    // network, the second the right network but a grouped book.
    for (const Case& c : {Case{"testnet profile", NetworkEnvironment::testnet, BookGrouping::full},
                          Case{"grouped", NetworkEnvironment::mainnet, BookGrouping::fiveByTwo}}) {
        ProviderRig p(L4StreamReply{{}, 0, "", true});
        Access::setGrouping(p.s(), c.grouping);
        p.start(providerProfileOn(c.network));
        ASSERT_TRUE(p.rig.runUntil([&] { return p.rig.backingOff(); })) << c.name;
        EXPECT_EQ(p.s().status().connection(), ConnectionState::reconnecting) << c.name;
        ASSERT_TRUE(p.s().bookGate().l4ConnectionIssue()) << c.name;
        EXPECT_EQ(p.s().bookGate().l4ConnectionIssue()->errorCase(), ConnectionIssue::invalidBook) << c.name;
        EXPECT_EQ(p.s().status().error(), p.s().bookGate().l4ConnectionIssue()->detail()) << c.name;
        // The waits follow the doubling back-off. After each one the stream has tried again,
        // failed with the same issue and gone back to waiting, and its task is still running.
        for (const auto wait : {1s, 2s, 4s}) {
            p.rig.advance(wait);
            ASSERT_TRUE(p.rig.runUntil([&] { return p.rig.backingOff(); })) << c.name;
            EXPECT_FALSE(p.ended()) << c.name;
            EXPECT_EQ(p.s().bookGate().l4ConnectionIssue()->errorCase(), ConnectionIssue::invalidBook) << c.name;
        }
        // After four attempts the provider has not been called once: the mismatch is found before
        // a call is opened.
        EXPECT_EQ(p.provider.callCount(), 0) << c.name;
    }
}

TEST(MarketDataServiceProvider, NoBookForMoreThanFifteenSecondsIsASnapshotTimeoutThatSurvivesTheClose) {
    ProviderRig p(L4StreamReply{{}, 0, "", true});
    p.start(providerProfileOn(NetworkEnvironment::mainnet));
    std::vector<JSONValue> auxiliary;
    // The venue still serves the market's other channels. Three subscriptions are read from it,
    // with trades in front, so the venue side works while the provider stays silent.
    ASSERT_TRUE(p.rig.subscribedSession(p.rig.socketServer, p.rig.sessionsTaken, &auxiliary, 3));
    EXPECT_EQ(auxiliary.front()["type"], JSONValue("trades"));
    ASSERT_TRUE(p.rig.runUntil([&] { return p.rig.clock->pendingSleepers() == 1; }));  // the health task
    // At exactly 15 s there is no issue yet; the next second takes the silence to 16 s, past the
    // limit.
    p.rig.advance(15s);
    EXPECT_FALSE(p.s().bookGate().l4ConnectionIssue());
    p.rig.advance(1s);
    ASSERT_TRUE(p.rig.runUntil([&] {
        return p.s().status().connection() == ConnectionState::reconnecting && p.rig.backingOff();
    }));
    // The stream has already been closed and is waiting to retry, yet the issue still names the
    // timeout. The closing must not replace it with an error of its own.
    ASSERT_TRUE(p.s().bookGate().l4ConnectionIssue());
    EXPECT_EQ(p.s().bookGate().l4ConnectionIssue()->errorCase(), ConnectionIssue::snapshotTimedOut);
    EXPECT_EQ(p.s().status().error(), L4ConnectionIssue(ConnectionIssue::snapshotTimedOut).detail());
}

// The venue drops every connection at once: the stream is back on its first retry, and the new call's
// snapshot is on screen as soon as it arrives, with no further wait in between.
TEST(MarketDataServiceProvider, ADroppedConnectionIsBackWithAFreshBookAtTheFirstRetry) {
    // The snapshot has one order at 100 and one on side A at 101. The same reply serves both
    // calls, so the second connection receives a complete book as well.
    ProviderRig p(L4StreamReply{{l4test::blockOf(10, 1'700'000'000'000, true,
                                                 {{.oid = 1, .px = "100"}, {.oid = 2, .side = "A", .px = "101"}})},
                                0,
                                "",
                                true});
    p.start(providerProfileOn(NetworkEnvironment::mainnet));
    // A received book reaches the screen only with a frame, so the condition flushes one each time
    // it is tried. Freshness, the live state and a display snapshot must then hold together.
    const auto freshAndLive = [&] {
        p.s().flushFrame(p.rig.now());
        return p.s().bookGate().bookFresh() && p.s().status().connection() == ConnectionState::live && p.s().bookGate().l4DisplaySnapshot();
    };
    auto session = p.rig.subscribedSession(p.rig.socketServer, p.rig.sessionsTaken, nullptr, 3);
    ASSERT_TRUE(session);
    ASSERT_TRUE(p.rig.runUntil(freshAndLive));
    ASSERT_EQ(p.provider.callCount(), 1);

    // Only the venue's connection is dropped, not the provider's call. The book still stops being
    // fresh, because losing either source ends the whole attempt.
    session->dropConnection();
    ASSERT_TRUE(p.rig.runUntil([&] {
        return p.s().status().connection() == ConnectionState::reconnecting && p.rig.backingOff();
    }));
    EXPECT_FALSE(p.s().bookGate().bookFresh());

    // After 999 ms the stream is still waiting, and neither server has seen a second attempt.
    p.rig.advance(1s - 1ms);
    ASSERT_TRUE(p.rig.runUntil([&] { return p.rig.backingOff(); }));
    EXPECT_EQ(p.provider.callCount(), 1);
    EXPECT_EQ(p.rig.socketServer.connectionCount(), 1U);

    p.rig.advance(1ms);
    auto again = p.rig.subscribedSession(p.rig.socketServer, p.rig.sessionsTaken, nullptr, 3);
    ASSERT_TRUE(again);
    ASSERT_TRUE(p.rig.runUntil(freshAndLive));
    // A second call means that the provider's stream was opened anew along with the venue's
    // connection, and that the book shown comes from the new snapshot.
    EXPECT_EQ(p.provider.callCount(), 2);
}

} // namespace

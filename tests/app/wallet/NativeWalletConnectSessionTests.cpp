// The native WalletConnect provider's session handling against a loopback relay and the tests' wallet:
// which account an approved session activates, what each event stream of the client does to the
// followed session, invalidation, the watchdog, and pairing with its time-out.

#include <algorithm>

#include "tests/app/NativeWalletConnectFixture.h"

#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using test::kWalletAddress;
using test::kWalletLower;
using test::NativeFixture;

// The same text covers a changed account and a changed chain, and it is also how resume() refuses
// an account that its wallet no longer shows.
const std::string kChainChanged = "Wallet account or chain changed. Reconnect to continue.";
using test::kSignRefused;

// The data is the same text for every event name. For chainChanged it names chain 1; for
// accountsChanged it is no list of accounts at all, and the cases below expect that to end the
// connection too.
JSONValue eventParams(std::string name) {
    return JSONValue(JSONValue::Object{{"chainId", JSONValue("eip155:42161")},
                                       {"event", JSONValue(JSONValue::Object{{"data", JSONValue("0x1")}, {"name", JSONValue(name)}})}});
}

TEST(NativeWalletConnectSession, OnMainnetTheFirstRegistryChainIsChosenOverBinanceChain) {
    NativeFixture f;
    auto& provider = f.make();
    // The wallet lists 56 first and 42161 last, yet 42161 is expected below. The choice thus
    // follows the provider's order of chains and not the order of the approval.
    f.pairAndApprove(provider, {"eip155:56:" + kWalletAddress, "eip155:1:" + kWalletAddress, "eip155:42161:" + kWalletAddress});
    ASSERT_TRUE(provider.object->connection());
    EXPECT_EQ(provider.object->connection()->chainID(), 42161u);
    // The approval carried the mixed-case address; the connection holds it in lower case, the form
    // that other tests compare and resume with.
    EXPECT_EQ(provider.object->connection()->address(), kWalletLower);
    ASSERT_EQ(provider.events.size(), 1u);
    EXPECT_EQ(provider.events[0].kind, WalletEvent::Kind::connected);
    EXPECT_EQ(provider.events[0].walletName, "Test Wallet");
    EXPECT_EQ(provider.object->topic(), f.wallet.sessionTopic);
    // With the approval the provider moves from waiting on a pairing topic to following a session
    // topic, and the watchdog starts running.
    EXPECT_EQ(provider.object->pairingTopic(), std::nullopt);
    EXPECT_TRUE(provider.object->watchdogRunning());
}

TEST(NativeWalletConnectSession, AnotherOwnerOrNoProposedChainIsRefused) {
    NativeFixture f;
    auto& provider = f.make();
    f.pairAndApprove(provider, {"eip155:42161:" + kWalletAddress, "eip155:1:" + kWalletAddress});
    const WalletConnectSession session = provider.object->sdk()->sessions().at(0);
    struct Case {
        const char* what;
        // Without an owner the account is left open; with one, the session has to hold that very
        // account.
        std::optional<std::string> owner;
        NetworkEnvironment network;
        std::string failure;
    };
    const Case cases[] = {
        {"the session's own owner", kWalletLower, NetworkEnvironment::mainnet, ""},
        {"another owner", test::kOtherPeerAddress, NetworkEnvironment::mainnet,
         "Wallet did not approve an account on a supported network"},
        {"no account on a testnet chain", std::nullopt, NetworkEnvironment::testnet,
         "Wallet did not approve an account on a supported network"},
    };
    for (const auto& c : cases) {
        // Read again for every case, because activate() goes through only with the provider's
        // current operation id.
        const auto token = provider.object->operation();
        auto activated = f.start<Unit>([&]() -> Task<Unit> {
            auto activating = provider.object->activate(session, c.owner, c.network, token);
            co_await std::move(activating);
            co_return Unit{};
        });
        ASSERT_TRUE(f.finish(activated.handle));
        EXPECT_EQ(NativeFixture::failure(activated.handle), c.failure) << c.what;
    }
    // A stale token never activates.
    auto stale = f.start<Unit>([&]() -> Task<Unit> {
        // The open owner and mainnet would both be accepted, so the random id, which is not the
        // provider's operation, is the only ground for the refusal.
        auto activating = provider.object->activate(session, std::nullopt, NetworkEnvironment::mainnet, randomUUID());
        co_await std::move(activating);
        co_return Unit{};
    });
    ASSERT_TRUE(f.finish(stale.handle));
    EXPECT_EQ(NativeFixture::failure(stale.handle), "WalletConnect session changed while reconnecting");
}

TEST(NativeWalletConnectSession, ASettleForAnotherPairingOrAfterThePairingEndedIsIgnored) {
    NativeFixture f;
    // Both providers work through one client, as the later look at first's pairings for second's
    // topic shows. Each therefore has to sort out which settlement belongs to its own pairing.
    auto& first = f.make();
    auto& second = f.make();
    auto uri = f.start<std::string>([&] { return first.object->pair(NetworkEnvironment::mainnet); });
    ASSERT_TRUE(f.finish(uri.handle));
    auto otherURI = f.start<std::string>([&] { return second.object->pair(NetworkEnvironment::mainnet); });
    ASSERT_TRUE(f.finish(otherURI.handle));
    f.wallet.pair(**uri.value);
    f.wallet.approve();
    // Waiting for first's event proves that the settlement was delivered. Only then does the empty
    // event list of second mean that it was ignored and not merely late.
    ASSERT_TRUE(f.loop.runUntil([&] { return !first.events.empty(); }));
    f.loop.settle();
    EXPECT_TRUE(first.object->connection());
    EXPECT_TRUE(second.events.empty()) << "the session of another pairing was taken";
    EXPECT_FALSE(second.object->connection());
    EXPECT_TRUE(second.object->pairingTopic()) << "its own pairing still waits";

    // The second pairing ends (by time-out), then its wallet approves: it reaches nobody.
    const auto unsubscribes = [&] {
        // The relay's record only grows, so the count is taken anew at each call and compared with
        // an earlier one.
        const auto methods = f.relay.methods();
        return std::count(methods.begin(), methods.end(), "irn_unsubscribe");
    };
    // Taken before the time-out, so that an unsubscription made while the first pairing was
    // approved is not mistaken for the one expected below.
    const auto before = unsubscribes();
    // The full two minutes of the pairing limit. The timer of second fires, while first is already
    // connected and must not be touched.
    f.advance(120s);
    EXPECT_EQ(second.failures(), (std::vector<std::string>{"Wallet connection timed out. Create a new connection."}));
    EXPECT_EQ(second.object->pairingTopic(), std::nullopt);
    // A pairing URI begins with "wc:", followed by the topic of 64 hexadecimal digits and then
    // "@". Skipping 3 characters and taking 64 leaves the topic. An empty URI would throw here, as
    // position 3 lies past its end.
    const std::string pairing = otherURI.value->value_or("").substr(3, 64);
    const auto pairings = first.object->sdk()->pairings();
    EXPECT_TRUE(std::none_of(pairings.begin(), pairings.end(), [&](const auto& p) { return p.topic == pairing; }))
        << "the client still holds the timed-out pairing";
    // The unsubscription goes out over the loop after the pairing was dropped, so it is waited for
    // and not read at once.
    EXPECT_TRUE(f.loop.runUntil([&] { return unsubscribes() > before; })) << "the relay was not told to drop the pairing";
    f.wallet.pair(**otherURI.value);
    f.wallet.acceptProposal();
    // The wallet was told that the pairing is over, as a cancelled pairing tells it.
    const auto ended = f.wallet.next(pairing);
    EXPECT_EQ(ended.payload["method"].string(), std::optional<std::string_view>("wc_pairingDelete"));
    EXPECT_EQ(ended.tag, 1000);
    // The wallet settles even though it was told that the pairing is over, so the client has to
    // turn the late session down by itself.
    f.wallet.settle();
    f.loop.settle();
    // The one session left is that of first.
    EXPECT_EQ(first.object->sdk()->sessions().size(), 1u) << "a session of the timed-out pairing was settled";
    EXPECT_TRUE(first.object->sdk()->sessionTopics(pairing).empty());
    const auto published = f.relay.published();
    // The sender of the proposal is the client, and its publisher name tells its messages from the
    // wallet's in the loop below. The ASSERT that follows guards the dereference there.
    const auto proposal = std::find_if(published.begin(), published.end(), [](const auto& p) { return p.tag == 1100; });
    ASSERT_NE(proposal, published.end());
    for (const auto& message : published) {
        EXPECT_FALSE(message.issuer == proposal->issuer && message.topic == f.wallet.sessionTopic)
            << "the client answered on the late session (tag " << message.tag << ")";
    }
    // The single event is the time-out reported earlier; the late approval added nothing.
    EXPECT_EQ(second.events.size(), 1u);
    EXPECT_FALSE(second.object->connection());
    EXPECT_TRUE(first.object->connection()) << "the first session is untouched by the timer of the second";
}

TEST(NativeWalletConnectSession, WalletEventsOnTheFollowedTopicInvalidate) {
    struct Case {
        const char* what;
        std::string method;
        JSONValue params;
        // Sends the event on the session of a second provider in the same fixture, so that it
        // reaches the shared client but not the followed topic.
        bool onOtherTopic = false;
        // None means that the event has to pass unnoticed: no report, and the connection stays.
        std::optional<std::string> failure;
        bool topicDisabled = false;
    };
    const Case cases[] = {
        {"chainChanged", "wc_sessionEvent", eventParams("chainChanged"), false, kChainChanged},
        {"accountsChanged", "wc_sessionEvent", eventParams("accountsChanged"), false, kChainChanged},
        {"chainChanged on another topic", "wc_sessionEvent", eventParams("chainChanged"), true, std::nullopt},
        {"another event name", "wc_sessionEvent", eventParams("message"), false, std::nullopt},
        {"a namespace update", "wc_sessionUpdate",
         JSONValue(JSONValue::Object{{"namespaces", test::TestWallet::namespaces({"eip155:42161:" + kWalletAddress},
                                                                                 {"eth_sendTransaction"})}}),
         false, "Wallet permissions changed. Reconnect to review them."},
        {"a deletion", "wc_sessionDelete",
         JSONValue(JSONValue::Object{{"code", JSONValue(6000)}, {"message", JSONValue("User disconnected.")}}), false,
         "Wallet disconnected this session", true},
    };
    // The tag the wallet publishes each method under. at() throws for a method missing here, so a
    // new case needs its entry.
    const std::map<std::string, std::int64_t> tags = {{"wc_sessionEvent", 1110}, {"wc_sessionUpdate", 1104}, {"wc_sessionDelete", 1112}};
    for (const auto& c : cases) {
        NativeFixture f;
        auto& followed = f.make();
        const std::string topic = f.pairAndApprove(followed);
        std::string target = topic;
        if (c.onOtherTopic) {
            auto& other = f.make();
            target = f.pairAndApprove(other);
        }
        f.wallet.send(target, c.method, c.params, tags.at(c.method));
        // The client answers every request of the wallet: once the answer is out, the event was handled.
        (void)f.wallet.next(target);
        f.loop.settle();
        if (c.failure) {
            // Exactly one failure: the event must not be reported twice.
            EXPECT_EQ(followed.failures(), (std::vector<std::string>{*c.failure})) << c.what;
            EXPECT_FALSE(followed.object->connection()) << c.what;
            EXPECT_EQ(followed.object->topic(), topic) << c.what << ": the topic stays until the next pairing";
        } else {
            // Only the connected event from the approval is there.
            EXPECT_EQ(followed.events.size(), 1u) << c.what;
            EXPECT_TRUE(followed.object->connection()) << c.what;
        }
        // Only the deletion disables the topic. After a changed chain or changed permissions the
        // session itself still exists, and a later pass may take it up again.
        EXPECT_EQ(followed.object->disabledTopics().contains(topic), c.topicDisabled) << c.what;
    }
}

// The chain in the envelope and the data are set apart, because wallets write the new chain in
// several forms in the data: a number, a hexadecimal text or a prefixed chain id.
JSONValue eventWith(std::string name, JSONValue data, std::string chain = "eip155:42161") {
    return JSONValue(JSONValue::Object{{"chainId", JSONValue(chain)},
                                       {"event", JSONValue(JSONValue::Object{{"data", std::move(data)}, {"name", JSONValue(name)}})}});
}

TEST(NativeWalletConnectSession, RoutineAnnouncementsKeepTheConnectionARealChangeEndsIt) {
    // In neither of the two approved accounts, so it stands for a real change of account or, in an
    // update, for an added grant.
    const std::string other = "0x00000000000000000000000000000000000000c3";
    const std::vector<std::string> accounts = {"eip155:42161:" + kWalletAddress, "eip155:1:" + kWalletAddress};
    const std::vector<std::string> methods = {"eth_signTypedData_v4", "eth_sendTransaction"};
    const auto update = [](std::vector<std::string> a, std::vector<std::string> m) {
        return JSONValue(JSONValue::Object{{"namespaces", test::TestWallet::namespaces(a, m)}});
    };
    // Turns each text into a JSON value. No items give an empty array, which is the case of a
    // wallet that shows no account.
    const auto list = [](std::vector<std::string> items) { return JSONValue(JSONValue::Array(items.begin(), items.end())); };
    struct Case {
        const char* what;
        std::string method;
        JSONValue params;
        std::optional<std::string> failure;
    };
    const std::string permissions = "Wallet permissions changed. Reconnect to review them.";
    // Three rules are held here. In an account list the first entry counts: the connected account
    // followed by another keeps the connection, the reverse order ends it. A chain is fine while
    // the session holds it, so 1 passes and 10 does not. A namespace update is compared by
    // content, without regard to order or letter case, and any account, chain or method added or
    // removed ends the connection.
    const Case cases[] = {
        {"the connected account, as the wallet writes it", "wc_sessionEvent",
         eventWith("accountsChanged", list({kWalletAddress})), std::nullopt},
        {"the connected account in lower case", "wc_sessionEvent", eventWith("accountsChanged", list({kWalletLower})),
         std::nullopt},
        {"the connected account as a chain account", "wc_sessionEvent",
         eventWith("accountsChanged", list({"eip155:42161:" + kWalletAddress})), std::nullopt},
        {"the connected account first, another after it", "wc_sessionEvent",
         eventWith("accountsChanged", list({kWalletAddress, other})), std::nullopt},
        {"another account first", "wc_sessionEvent", eventWith("accountsChanged", list({other, kWalletAddress})),
         kChainChanged},
        {"no account", "wc_sessionEvent", eventWith("accountsChanged", list({})), kChainChanged},
        {"the connection's own chain as a number", "wc_sessionEvent", eventWith("chainChanged", JSONValue(42161)),
         std::nullopt},
        {"another chain of the session in hexadecimal", "wc_sessionEvent",
         eventWith("chainChanged", JSONValue("0x1"), "eip155:1"), std::nullopt},
        {"another chain of the session as a chain id", "wc_sessionEvent",
         eventWith("chainChanged", JSONValue("eip155:1"), "eip155:1"), std::nullopt},
        {"a chain the session does not hold", "wc_sessionEvent",
         eventWith("chainChanged", JSONValue(10), "eip155:10"), kChainChanged},
        {"the same grant again", "wc_sessionUpdate", update(accounts, methods), std::nullopt},
        {"the same grant, accounts in another order and case", "wc_sessionUpdate",
         update({"eip155:1:" + kWalletLower, "eip155:42161:" + kWalletAddress}, {"eth_sendTransaction", "eth_signTypedData_v4"}),
         std::nullopt},
        {"an account more", "wc_sessionUpdate",
         update({"eip155:42161:" + kWalletAddress, "eip155:1:" + kWalletAddress, "eip155:42161:" + other}, methods),
         permissions},
        {"a chain less", "wc_sessionUpdate", update({"eip155:42161:" + kWalletAddress}, methods), permissions},
        {"a method more", "wc_sessionUpdate", update(accounts, {"eth_signTypedData_v4", "eth_sendTransaction", "personal_sign"}),
         permissions},
    };
    const std::map<std::string, std::int64_t> tags = {{"wc_sessionEvent", 1110}, {"wc_sessionUpdate", 1104}};
    for (const auto& c : cases) {
        NativeFixture f;
        auto& followed = f.make();
        const std::string topic = f.pairAndApprove(followed, accounts, methods);
        ASSERT_TRUE(followed.object->connection()) << c.what;
        // A copy from before the event, so that the comparison below covers the whole connection
        // and not only its presence.
        const WalletConnection before = *followed.object->connection();
        f.wallet.send(topic, c.method, c.params, tags.at(c.method));
        (void)f.wallet.next(topic);
        f.loop.settle();
        if (c.failure) {
            EXPECT_EQ(followed.failures(), (std::vector<std::string>{*c.failure})) << c.what;
            EXPECT_FALSE(followed.object->connection()) << c.what;
            // The connection is gone, so the signature and the second event below do not apply.
            continue;
        }
        EXPECT_EQ(followed.events.size(), 1u) << c.what << ": nothing reported";
        ASSERT_TRUE(followed.object->connection()) << c.what;
        // Holds for the announcements of chain 1 as well: the connection stays on 42161 and does
        // not follow the wallet to the other chain.
        EXPECT_EQ(*followed.object->connection(), before) << c.what << ": the same connection, on its own chain";
        // Still good for a signature, and a later real change still ends it.
        auto signing = f.start<WalletSignature>(
            [&] { return followed.object->sign(test::noteDocument(), *followed.object->connection()); });
        const auto asked = f.nextRequest(topic);
        f.wallet.answer(topic, f.idOf(asked), JSONValue(test::kSignatureHex), 1109);
        ASSERT_TRUE(f.finish(signing.handle)) << c.what;
        EXPECT_EQ(NativeFixture::failure(signing.handle), "") << c.what;
        // The other account now stands alone in the list. Having let a routine announcement pass
        // must not make the provider deaf to this one.
        f.wallet.send(topic, "wc_sessionEvent", eventWith("accountsChanged", list({other})), 1110);
        (void)f.wallet.next(topic);
        f.loop.settle();
        EXPECT_EQ(followed.failures(), (std::vector<std::string>{kChainChanged})) << c.what;
    }
}

TEST(NativeWalletConnectSession, AnExpiredSessionSaysSoWhicheverCheckNoticesIt) {
    const std::string expired = "WalletConnect session expired";
    struct Case {
        const char* what;
        std::chrono::seconds after;  // the session lives 50 s; the watchdog looks every 20 s
        bool request;
    };
    // The watchdog passes at 20, 40 and 60 seconds. The session ends at 50, so the pass at 60 is
    // the first to see it. At 55 the last pass was the one at 40, and a request is the first to
    // run into the expiry.
    const Case cases[] = {{"the watchdog's pass after the expiry", 60s, false},
                          {"a request between the expiry and the next pass", 55s, true}};
    for (const auto& c : cases) {
        NativeFixture f;
        auto& provider = f.make();
        auto uri = f.start<std::string>([&] { return provider.object->pair(NetworkEnvironment::mainnet); });
        ASSERT_TRUE(f.finish(uri.handle));
        f.wallet.pair(**uri.value);
        f.wallet.approve({"eip155:42161:" + kWalletAddress}, {"eth_signTypedData_v4"}, 50);
        // The session's life is short but no time is advanced up to here, so the connection is
        // made well before the expiry.
        ASSERT_TRUE(f.loop.runUntil([&] { return !provider.events.empty(); }));
        ASSERT_TRUE(provider.object->connection()) << c.what;
        // Copied while it exists, because the provider drops its own when the expiry is noticed.
        const WalletConnection connection = *provider.object->connection();
        f.advance(c.after);
        f.loop.settle();
        if (c.request) {
            // Between two passes nothing has looked at the session yet, so the expiry is still
            // unreported.
            EXPECT_TRUE(provider.failures().empty()) << c.what;
            auto signing = f.start<WalletSignature>([&] { return provider.object->sign(test::noteDocument(), connection); });
            ASSERT_TRUE(f.finish(signing.handle));
            EXPECT_EQ(NativeFixture::failure(signing.handle), expired) << c.what;
        }
        // Moves both cases past a further pass: from 60 to 80 seconds, or from 55 to 75. The list
        // below still holds a single failure, so the expiry is reported once, however many checks
        // could notice it.
        f.advance(20s);
        f.loop.settle();
        EXPECT_EQ(provider.failures(), (std::vector<std::string>{expired})) << c.what;
        EXPECT_FALSE(provider.object->connection()) << c.what;
    }
}

TEST(NativeWalletConnectSession, ARejectedProposalCarriesTheWalletsReason) {
    NativeFixture f;
    auto& provider = f.make();
    auto uri = f.start<std::string>([&] { return provider.object->pair(NetworkEnvironment::mainnet); });
    ASSERT_TRUE(f.finish(uri.handle));
    f.wallet.pair(**uri.value);
    // The space after the escape is needed: a hexadecimal escape in C++ takes in every hexadecimal
    // digit that follows it. It is also why the expected text has two spaces, one in place of the
    // control character and this one.
    f.wallet.reject("User rejected.\x01 <b>now</b>");
    ASSERT_TRUE(f.loop.runUntil([&] { return !provider.events.empty(); }));
    // Bounded where it entered: the control character is a space, the markup stays plain text.
    EXPECT_EQ(provider.failures(), (std::vector<std::string>{"Wallet rejected the connection: User rejected.  <b>now</b>"}));
    // A refusal ends the wait, so the pairing no longer counts as open.
    EXPECT_EQ(provider.object->pairingTopic(), std::nullopt);
}

TEST(NativeWalletConnectSession, ARelayDropFailsTheWaitingRequestAndKeepsTheSession) {
    NativeFixture f;
    auto& provider = f.make();
    const std::string topic = f.pairAndApprove(provider);
    const auto connection = *provider.object->connection();
    auto signing = f.start<WalletSignature>([&] { return provider.object->sign(test::noteDocument(), connection); });
    (void)f.nextRequest(topic);
    // The request has already reached the wallet at this point, so it is waiting for its answer
    // when the link goes.
    f.relay.dropConnections();
    ASSERT_TRUE(f.finish(signing.handle));
    // The request fails without any answer or time-out, since an answer could be lost with the
    // link.
    EXPECT_EQ(NativeFixture::failure(signing.handle), "WalletConnect relay disconnected");
    EXPECT_EQ(provider.object->connection(), connection);
    EXPECT_EQ(provider.object->topic(), topic);
    // The loss of the link is told to the caller of the request alone; no event says that the
    // wallet went away.
    EXPECT_EQ(provider.events.size(), 1u);
}

TEST(NativeWalletConnectSession, InvalidationFailsTheRequestAndReportsWithOrWithoutAReason) {
    struct Case {
        // With a reason the event is a failure that carries it; without one it is a plain
        // disconnection with an empty text.
        std::optional<std::string> reason;
        WalletEvent::Kind kind;
        std::string requestFailure;
    };
    const Case cases[] = {
        {std::string("Session went away"), WalletEvent::Kind::failed, "Session went away"},
        {std::nullopt, WalletEvent::Kind::disconnected, "Wallet disconnected"},
    };
    for (const auto& c : cases) {
        NativeFixture f;
        auto& provider = f.make();
        const std::string topic = f.pairAndApprove(provider);
        const auto connection = *provider.object->connection();
        const auto before = provider.object->operation();
        auto signing = f.start<WalletSignature>([&] { return provider.object->sign(test::noteDocument(), connection); });
        (void)f.nextRequest(topic);
        // Called directly, with a request waiting, so that both effects can be seen: the request
        // ends with the given text or the default one, and one event goes out.
        provider.object->invalidate(c.reason);
        ASSERT_TRUE(f.finish(signing.handle));
        EXPECT_EQ(NativeFixture::failure(signing.handle), c.requestFailure);
        ASSERT_EQ(provider.events.size(), 2u);
        EXPECT_EQ(provider.events[1].kind, c.kind);
        EXPECT_EQ(provider.events[1].text, c.reason.value_or(""));
        // A new operation id makes work begun under the old one stale, so that an activation still
        // under way cannot bring the connection back.
        EXPECT_NE(provider.object->operation(), before);
        EXPECT_FALSE(provider.object->connection());
        // The topic outlives the connection here.
        EXPECT_EQ(provider.object->topic(), topic);
    }
}

TEST(NativeWalletConnectSession, TheWatchdogSkipsWhileARequestWaitsAndEndsWithoutAConnection) {
    NativeFixture f;
    auto& provider = f.make();
    const std::string topic = f.pairAndApprove(provider);
    const auto connection = *provider.object->connection();
    // One full pass of the watchdog, which looks every 20 seconds.
    f.advance(20s);
    EXPECT_EQ(provider.events.size(), 1u) << "a session that still allows signing is left alone";

    auto sending = f.start<std::string>([&] {
        return provider.object->sendTransaction(
            WalletTransaction::make(kWalletLower, test::kOtherPeerAddress, "0xa9059cbb", 42161), connection);
    });
    const auto asked = f.nextRequest(topic);
    // The session stops allowing signatures while the transaction waits: the watchdog lets it wait.
    provider.object->disableTopic(topic);
    f.advance(20s);
    EXPECT_EQ(provider.events.size(), 1u);
    // This pass would have ended the connection, because the topic is disabled, but it left a
    // provider with a pending request alone. Ending it here would fail the transaction before its
    // hash arrives.
    EXPECT_TRUE(provider.object->requestPending());
    f.wallet.answer(topic, f.idOf(asked), JSONValue("0x" + std::string(64, 'a')), 1109);
    ASSERT_TRUE(f.finish(sending.handle));
    EXPECT_EQ(NativeFixture::failure(sending.handle), "");

    // With the request finished, the next pass does its check and reports the permission lost in
    // the meantime.
    f.advance(20s);
    EXPECT_EQ(provider.failures(), (std::vector<std::string>{kSignRefused}));
    EXPECT_FALSE(provider.object->connection());
    // The watchdog does not stop in the pass that ends the connection. It takes one more, which
    // finds no connection, so it may still be running up to here.
    f.advance(20s);
    EXPECT_FALSE(provider.object->watchdogRunning()) << "the pass after the connection went ends the watchdog";
}

// MARK: - Pairing

TEST(NativeWalletConnectPairing, TwoPairingsBackToBackLeaveOnlyTheSecond) {
    NativeFixture f;
    auto& provider = f.make();
    provider.object->start();
    // Holding the relay's replies keeps the first pairing from completing before the second is
    // asked for. Without this the first could hand out its URI and the test would no longer cover
    // the overlap.
    f.relay.holdReplies(true);
    auto first = f.start<std::string>([&] { return provider.object->pair(NetworkEnvironment::mainnet); });
    auto second = f.start<std::string>([&] { return provider.object->pair(NetworkEnvironment::mainnet); });
    f.relay.holdReplies(false);
    ASSERT_TRUE(f.finish(first.handle));
    ASSERT_TRUE(f.finish(second.handle));
    // The newer pairing wins: the older caller learns that it was cancelled and gets no URI.
    EXPECT_EQ(NativeFixture::failure(first.handle), "cancelled");
    ASSERT_EQ(NativeFixture::failure(second.handle), "");
    // Drops the "wc:" prefix and keeps the 64 digits of the topic.
    const std::string secondTopic = (*second.value)->substr(3, 64);
    EXPECT_EQ(provider.object->pairingTopic(), secondTopic);
    const auto disabled = provider.object->disabledPairings();
    // The one entry belongs to the first pairing. It is remembered as disabled, so that a wallet
    // which approves it late is not taken for the second.
    ASSERT_EQ(disabled.size(), 1u);
    EXPECT_NE(*disabled.begin(), secondTopic);
    const auto pairings = provider.object->sdk()->pairings();
    ASSERT_EQ(pairings.size(), 1u) << "the first pairing was ended";
    EXPECT_EQ(pairings[0].topic, secondTopic);
}

TEST(NativeWalletConnectPairing, APairingTimesOutAfterTwoMinutesUnlessApproved) {
    // The approved round shows that the timer of a pairing does not hit the connection which came
    // out of it.
    for (const bool approved : {false, true}) {
        NativeFixture f;
        auto& provider = f.make();
        if (approved) {
            f.pairAndApprove(provider);
        } else {
            auto uri = f.start<std::string>([&] { return provider.object->pair(NetworkEnvironment::mainnet); });
            ASSERT_TRUE(f.finish(uri.handle));
            EXPECT_TRUE(provider.object->pairingTopic());
        }
        // Stops one second short of the limit of 120, and the next advance reaches it exactly.
        f.advance(119s);
        EXPECT_TRUE(provider.failures().empty());
        f.advance(1s);
        if (approved) {
            EXPECT_TRUE(provider.failures().empty());
            EXPECT_TRUE(provider.object->connection());
        } else {
            EXPECT_EQ(provider.failures(), (std::vector<std::string>{"Wallet connection timed out. Create a new connection."}));
            EXPECT_EQ(provider.object->pairingTopic(), std::nullopt);
        }
    }
}

TEST(NativeWalletConnectPairing, MainnetProposesTheRegistryChainsAndBinanceChainTestnetOnlyItsOwn) {
    for (const auto network : {NetworkEnvironment::mainnet, NetworkEnvironment::testnet}) {
        NativeFixture f;
        auto& provider = f.make();
        auto uri = f.start<std::string>([&] { return provider.object->pair(network); });
        ASSERT_TRUE(f.finish(uri.handle));
        f.wallet.pair(**uri.value);
        // The proposal is the first message the wallet finds on the pairing topic.
        const auto proposal = f.wallet.next(f.wallet.pairingTopic);
        const JSONValue& space = proposal.payload["params"]["optionalNamespaces"]["eip155"];
        std::vector<std::string> chains;
        for (const auto& chain : space["chains"].array()) chains.emplace_back(chain.string().value_or(""));
        std::vector<std::string> expected;
        // Built from the provider's own list, so the comparison covers the order of the chains as
        // well as their number.
        for (const auto id : NativeWalletConnect::chains(network)) expected.push_back("eip155:" + std::to_string(id));
        EXPECT_EQ(chains, expected);
        // Compares two truth values: on mainnet chain 56 has to be the last one, on testnet it
        // must not be.
        EXPECT_EQ(chains.back() == "eip155:56", network == NetworkEnvironment::mainnet);
        std::vector<std::string> methods;
        for (const auto& method : space["methods"].array()) methods.emplace_back(method.string().value_or(""));
        // Sorted before comparing, so only the set of methods is fixed and not their order.
        std::sort(methods.begin(), methods.end());
        EXPECT_EQ(methods, (std::vector<std::string>{"eth_sendTransaction", "eth_signTypedData_v4", "wallet_switchEthereumChain"}));
        // Everything is asked for as optional, so a wallet that lacks one of the chains can still
        // approve the others.
        EXPECT_TRUE(proposal.payload["params"]["requiredNamespaces"].object().empty());
    }
}

TEST(NativeWalletConnectPairing, SavedAddressesAreDistinctLowerCaseAndOfProposedChainsOnly) {
    NativeFixture f;
    // Both expectations are non-fatal, so the helper can return a value; the fallback text makes a
    // missing list differ from an empty one.
    const auto savedAddresses = [&f](NativeWalletConnect& object, NetworkEnvironment network) {
        auto listed = f.start<std::vector<std::string>>([&object, network] { return object.savedAddresses(network); });
        EXPECT_TRUE(f.finish(listed.handle));
        EXPECT_EQ(NativeFixture::failure(listed.handle), "");
        return listed.value->value_or(std::vector<std::string>{"(not listed)"});
    };
    const std::string second = "0x00000000000000000000000000000000000000C3";
    // Three sessions are saved in all. This one holds two accounts, of which only that on 421614
    // belongs to testnet. The next repeats the same address in lower case, and the third adds
    // another. Four accounts thus come down to two addresses in the testnet list.
    f.pairAndApprove(f.make(), {"eip155:421614:" + kWalletAddress, "eip155:56:" + second}, {"eth_signTypedData_v4"},
                     NetworkEnvironment::testnet);
    f.pairAndApprove(f.make(), {"eip155:421614:" + kWalletLower}, {"eth_signTypedData_v4"}, NetworkEnvironment::testnet);
    auto& disabled = f.make();
    f.pairAndApprove(disabled, {"eip155:421614:" + test::kOtherPeerAddress}, {"eth_signTypedData_v4"}, NetworkEnvironment::testnet);
    // Has no pairing of its own; it sees the sessions that the other providers made.
    auto& reader = f.make();
    EXPECT_EQ(savedAddresses(*reader.object, NetworkEnvironment::testnet),
              (std::vector<std::string>{test::kOtherPeerAddress, kWalletLower}));
    // A session of a disabled pairing is neither listed nor resumed, though its own topic is not disabled.
    reader.object->disablePairing(disabled.object->sdk()->sessions().back().pairingTopic);
    // Only the third session came from the disabled pairing, so its address goes and the other one
    // stays.
    EXPECT_EQ(savedAddresses(*reader.object, NetworkEnvironment::testnet), (std::vector<std::string>{kWalletLower}));
    auto resumed = f.start<std::optional<WalletConnection>>(
        [&] { return reader.object->resume(test::kOtherPeerAddress, NetworkEnvironment::testnet); });
    ASSERT_TRUE(f.finish(resumed.handle));
    // An address without a usable session is no error: the task succeeds and its result is an
    // empty connection.
    EXPECT_EQ(**resumed.value, std::nullopt);
    // Chain 56 is proposed on mainnet only.
    EXPECT_EQ(savedAddresses(*reader.object, NetworkEnvironment::mainnet), (std::vector<std::string>{"0x00000000000000000000000000000000000000c3"}));
}

TEST(NativeWalletConnectPairing, ASavedSessionComesBackOnlyForAnAccountItsWalletStillAnnounces) {
    NativeFixture f;
    const std::string other = "0x00000000000000000000000000000000000000c3";
    auto& first = f.make();
    const std::string topic = f.pairAndApprove(first, {"eip155:42161:" + kWalletAddress, "eip155:42161:" + other});
    ASSERT_TRUE(first.object->connection());
    // Both accounts are on the same chain, and the first one listed is taken.
    EXPECT_EQ(first.object->connection()->address(), kWalletLower);
    // Speaks for the wallet on the saved session. Taking the client's answer and settling the loop
    // make sure that the announcement has been handled before a test goes on.
    const auto announce = [&](std::vector<std::string> accounts) {
        f.wallet.send(topic, "wc_sessionEvent", eventWith("accountsChanged", JSONValue(JSONValue::Array(accounts.begin(), accounts.end()))),
                      1110);
        (void)f.wallet.next(topic);
        f.loop.settle();
    };
    // The wallet shows another account: the connection ends, the session is kept (as at the program's end).
    announce({other});
    EXPECT_EQ(first.failures(), (std::vector<std::string>{kChainChanged}));
    auto stopping = f.start<Unit>([&]() -> Task<Unit> {
        auto stopped = first.object->stop(true);
        co_await std::move(stopped);
        co_return Unit{};
    });
    ASSERT_TRUE(f.finish(stopping.handle));
    // With the client gone, the providers made below have to work from what was saved, and not
    // from what the first one still held in memory.
    ASSERT_EQ(first.object->sdk(), nullptr);

    // Makes a new provider for each attempt, lists first and then resumes, so the list shows the
    // state before any connection is made. The result is copied into a plain value, and a failed
    // resume is returned as text for the caller to judge.
    const auto restore = [&](const std::string& address) {
        auto& provider = f.make();
        auto listed = f.start<std::vector<std::string>>([&] { return provider.object->savedAddresses(NetworkEnvironment::mainnet); });
        EXPECT_TRUE(f.finish(listed.handle));
        auto resumed = f.start<std::optional<WalletConnection>>([&] { return provider.object->resume(address, NetworkEnvironment::mainnet); });
        EXPECT_TRUE(f.finish(resumed.handle));
        struct Restored {
            std::vector<std::string> listed;
            std::string failure;
            std::optional<WalletConnection> connection;
        };
        return Restored{listed.value->value_or(std::vector<std::string>{}), NativeFixture::failure(resumed.handle),
                        provider.object->connection()};
    };
    // What was connected does not come back, and the refusal says why; the account shown now does.
    const auto withdrawn = restore(kWalletLower);
    // The session still grants both accounts, but the one the wallet stopped showing is left out
    // of the list.
    EXPECT_EQ(withdrawn.listed, (std::vector<std::string>{other}));
    // A withdrawn account gives an error, unlike an unknown address, for which resume() succeeds
    // with no connection.
    EXPECT_EQ(withdrawn.failure, kChainChanged);
    EXPECT_EQ(withdrawn.connection, std::nullopt);
    const auto shown = restore(other);
    EXPECT_EQ(shown.failure, "");
    ASSERT_TRUE(shown.connection);
    EXPECT_EQ(shown.connection->address(), other);

    // Once the wallet shows the first account again, it comes back too.
    announce({kWalletAddress, other});
    const auto again = restore(kWalletLower);
    // Both accounts are offered again, and not in the order in which the wallet announced them.
    EXPECT_EQ(again.listed, (std::vector<std::string>{other, kWalletLower}));
    EXPECT_EQ(again.failure, "");
    ASSERT_TRUE(again.connection);
    EXPECT_EQ(again.connection->address(), kWalletLower);
}

TEST(NativeWalletConnectPairing, ResumeNeedsAProposedChainAndALowerCaseAddress) {
    NativeFixture f;
    f.pairAndApprove(f.make(), {"eip155:56:" + kWalletAddress});
    struct Case {
        const char* what;
        std::string address;
        NetworkEnvironment network;
        // None means that no connection is expected, which is a normal result and not a failure.
        std::optional<std::uint64_t> chain;
    };
    const Case cases[] = {
        {"an account on a chain testnet does not propose", kWalletLower, NetworkEnvironment::testnet, std::nullopt},
        {"the address in mixed case", kWalletAddress, NetworkEnvironment::mainnet, std::nullopt},
        {"the lower-case address on mainnet", kWalletLower, NetworkEnvironment::mainnet, 56u},
    };
    for (const auto& c : cases) {
        // A new provider for each case, so that a connection resumed in one cannot answer for the
        // next.
        auto& provider = f.make();
        auto resumed = f.start<std::optional<WalletConnection>>([&] { return provider.object->resume(c.address, c.network); });
        ASSERT_TRUE(f.finish(resumed.handle));
        ASSERT_EQ(NativeFixture::failure(resumed.handle), "") << c.what;
        // Three layers lie here: the shared pointer, the optional that tells whether the task gave
        // a result, and the optional connection itself. The ASSERT above makes sure that the
        // middle one is filled.
        const auto& connection = **resumed.value;
        // The address is compared as written, so the mixed-case form of a saved account finds
        // nothing, while the lower-case form connects on chain 56.
        EXPECT_EQ(connection ? std::optional<std::uint64_t>(connection->chainID()) : std::nullopt, c.chain) << c.what;
        EXPECT_EQ(provider.object->connection(), connection) << c.what;
        // An event goes out only when a connection was really made.
        EXPECT_EQ(provider.events.size(), c.chain ? 1u : 0u) << c.what;
    }
}

TEST(NativeWalletConnectPairing, AConnectionFromBeforeASwitchIsRefusedAndTheObjectStaysActive) {
    NativeFixture f;
    auto& provider = f.make();
    f.pairAndApprove(provider, {"eip155:42161:" + kWalletAddress, "eip155:1:" + kWalletAddress});
    // Kept from before the switch, as a preview would keep it. The switch puts a connection with a
    // new id in its place.
    const auto before = *provider.object->connection();
    EVMDepositNetwork ethereum;
    ethereum.chainID = 1;
    auto switched = f.start<WalletConnection>([&] { return provider.object->switchNetwork(ethereum, before); });
    ASSERT_TRUE(f.finish(switched.handle));
    ASSERT_EQ(NativeFixture::failure(switched.handle), "");
    auto checked = f.start<Unit>([&]() -> Task<Unit> {
        auto checking = provider.object->requireConnection(before);
        co_await std::move(checking);
        co_return Unit{};
    });
    ASSERT_TRUE(f.finish(checked.handle));
    EXPECT_EQ(NativeFixture::failure(checked.handle), "Wallet connection changed. Create a new preview and approve again.");
    // Only the caller with the old connection is refused; the one made by the switch stays in
    // force and no failure is reported.
    EXPECT_EQ(provider.object->connection(), **switched.value);
    EXPECT_TRUE(provider.failures().empty());
}

TEST(NativeWalletConnectPairing, AConnectionCheckWithoutSigningPermissionInvalidates) {
    NativeFixture f;
    auto& provider = f.make();
    const std::string topic = f.pairAndApprove(provider);
    const auto connection = *provider.object->connection();
    auto checked = f.start<Unit>([&]() -> Task<Unit> {
        auto checking = provider.object->requireConnection(connection);
        co_await std::move(checking);
        co_return Unit{};
    });
    ASSERT_TRUE(f.finish(checked.handle));
    // The same connection passes while the permission is there, so the refusal below can only come
    // from the disabled topic.
    EXPECT_EQ(NativeFixture::failure(checked.handle), "");
    // The session no longer allows signatures (here: its topic was ended elsewhere).
    provider.object->disableTopic(topic);
    auto refused = f.start<Unit>([&]() -> Task<Unit> {
        auto checking = provider.object->requireConnection(connection);
        co_await std::move(checking);
        co_return Unit{};
    });
    ASSERT_TRUE(f.finish(refused.handle));
    EXPECT_EQ(NativeFixture::failure(refused.handle), kSignRefused);
    // Unlike an outdated connection, a lost permission concerns the provider itself: the caller
    // gets the error, the same text goes out as an event, and the connection is dropped.
    EXPECT_EQ(provider.failures(), (std::vector<std::string>{kSignRefused}));
    EXPECT_FALSE(provider.object->connection());
}

} // namespace
} // namespace veltrane

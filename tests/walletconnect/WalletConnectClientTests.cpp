/*
 * Drives a client against a scripted wallet over a loopback relay, on a loop and clock the tests
 * step by hand. A test connects the client, hands the pairing URI to the wallet, lets the wallet
 * send or answer, then runs the loop until the client's streams have recorded the outcome. Results
 * are read only after such a wait, since the client works on that loop. The secret store and the
 * records live outside the client, so a second client can be started on what the first one left
 * behind.
 */
#include "VeltraneCore/walletconnect/WalletConnectClient.h"

#include <regex>

#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Base64.h"

#include "tests/walletconnect/WalletConnectPeer.h"

namespace veltrane {
namespace {

using test::DrivenLoop;
using test::LoopbackRelay;
using test::TestWallet;
using namespace std::chrono_literals;

// What a client reports on its streams.
struct Reports {
    // The callbacks capture `this`, so a Reports has to stay where it was built: a copy or a move
    // would leave them writing to the old object.
    explicit Reports(WalletConnectClient& client) {
        // Assigned in the body, when the vectors below are already constructed, so a callback that
        // ran during subscribe would find them ready.
        subscriptions = {
            client.socketStatus.subscribe([this](bool connected) { statuses.push_back(connected); }),
            client.sessionSettled.subscribe([this](const WalletConnectSession& session) { settled.push_back(session); }),
            client.sessionDeleted.subscribe([this](const WalletConnectSessionDeleted& deleted) { this->deleted.push_back(deleted); }),
            client.allSessions.subscribe([this](const std::vector<WalletConnectSession>& all) { sessionLists.push_back(all); }),
            client.sessionUpdated.subscribe([this](const WalletConnectSessionUpdated& updated) { this->updated.push_back(updated); }),
            client.sessionEvent.subscribe([this](const WalletConnectSessionEvent& event) { events.push_back(event); }),
            client.proposalRejected.subscribe([this](const WalletConnectProposalRejected& rejected) { this->rejected.push_back(rejected); }),
            client.sessionResponse.subscribe([this](const WalletConnectResponse& response) { responses.push_back(response); }),
        };
    }

    // Declared first and so destroyed last, after the vectors the callbacks write to. Owners clear
    // it by hand before a Reports goes, as ~Paired does.
    std::vector<WalletConnectSubscription> subscriptions;
    std::vector<bool> statuses;
    std::vector<WalletConnectSession> settled;
    std::vector<WalletConnectSessionDeleted> deleted;
    // One entry for each report, each a whole list of sessions, so back() is the client's latest
    // view and not a difference from the one before.
    std::vector<std::vector<WalletConnectSession>> sessionLists;
    std::vector<WalletConnectSessionUpdated> updated;
    std::vector<WalletConnectSessionEvent> events;
    std::vector<WalletConnectProposalRejected> rejected;
    std::vector<WalletConnectResponse> responses;
};

// A client, its wallet and what the client reported, over one loopback relay.
class Paired {
public:
    // Default arguments are evaluated at each call, so every Paired built without arguments gets
    // stores of its own. Passing them in lets a test start another client on the same storage.
    explicit Paired(std::shared_ptr<SecretStore> store = std::make_shared<InMemorySecretStore>(),
                    std::shared_ptr<test::MemoryRecords> kept = std::make_shared<test::MemoryRecords>())
        : secrets(std::move(store)),
          records(std::move(kept)),
          client(std::make_shared<WalletConnectClient>(test::clientConfiguration(loop, relay, secrets, records))),
          reports(*client),
          wallet(loop, relay) {}

    // The order counts: callbacks end first, then the fixture lets go of the client, then the loop
    // runs what the client left queued while the relay and the loop still exist.
    ~Paired() {
        reports.subscriptions.clear();
        client.reset();
        loop.settle();
    }

    // Takes a fresh fixture through its first settlement. The wait looks for exactly one settled
    // session, so a second call on the same fixture would not wait for its own. It returns a
    // value, which rules out gtest's ASSERT macros here; hence EXPECT.
    WalletConnectPairingURI pairAndApprove() {
        WalletConnectPairingURI uri = loop.run(client->connect(test::proposalNamespaces()));
        wallet.pair(uri.text);
        // approve() hands back the client's answer to the settlement, so `true` here means the
        // client accepted the session, not merely that the wallet approved.
        EXPECT_EQ(wallet.approve().payload["result"].bool_(), true);
        EXPECT_TRUE(loop.runUntil([&] { return reports.settled.size() == 1; }));
        return uri;
    }

    // Members are built in the order declared: the client's configuration needs the relay, loop,
    // secrets and records, and Reports needs the client. Moving one of them up or down can hand
    // out an object not yet built.
    LoopbackRelay relay;
    DrivenLoop loop;
    std::shared_ptr<SecretStore> secrets;
    std::shared_ptr<test::MemoryRecords> records;
    std::shared_ptr<WalletConnectClient> client;
    Reports reports;
    TestWallet wallet;
};

TEST(WalletConnectClient, APairingURICarriesItsTopicKeyAndExpiry) {
    Paired paired;
    const auto uri = paired.loop.run(paired.client->connect(test::proposalNamespaces()));
    // The topic and the key are each 64 lowercase hex digits, that is 32 bytes. regex_match has to
    // cover the whole text, so an extra or reordered parameter fails.
    const std::regex form("wc:([0-9a-f]{64})@2\\?relay-protocol=irn&symKey=([0-9a-f]{64})&expiryTimestamp=([0-9]+)");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(uri.text, parts, form));
    EXPECT_EQ(parts[1], uri.topic);
    const auto key = bytesFromHex(parts[2].str());
    // The topic is a function of the key, so computing it again from symKey proves that the two
    // parts of the URI belong together.
    EXPECT_EQ(WalletConnectKeys::topic(*key), uri.topic);
    // The URI counts in seconds and the clock in milliseconds. At a wall time of 1,000,000 ms the
    // expiry would be 1000 + 300 = 1300.
    EXPECT_EQ(std::stoll(parts[3]), paired.loop.clock->wallMilliseconds() / 1000 + 300);
    // Subscribed before the proposal went out, so the wallet's answer cannot be missed.
    EXPECT_EQ(paired.relay.methods(), (std::vector<std::string>{"irn_subscribe", "irn_publish"}));
    ASSERT_EQ(paired.relay.published().size(), 1u);
    EXPECT_EQ(paired.relay.published()[0].tag, 1100);
    // The relay is asked to hold the proposal for as long as the URI is valid, 300 seconds, so the
    // two lifetimes should change together.
    EXPECT_EQ(paired.relay.published()[0].ttl, 300);

    paired.wallet.pair(uri.text);
    const auto proposal = paired.wallet.next(paired.wallet.pairingTopic);
    const JSONValue& params = proposal.payload["params"];
    EXPECT_EQ(params["proposer"]["metadata"]["name"].string(), std::optional<std::string_view>("VeltraneX"));
    EXPECT_EQ(params["proposer"]["metadata"]["redirect"]["native"].string(),
              std::optional<std::string_view>("veltranex://walletconnect"));
    EXPECT_EQ(params["optionalNamespaces"]["eip155"]["chains"].array().size(), 2u);
    EXPECT_EQ(params["relays"].array()[0]["protocol"].string(), std::optional<std::string_view>("irn"));
}

TEST(WalletConnectClient, AnApprovedProposalSettlesASessionWithItsAccounts) {
    Paired paired;
    const auto uri = paired.pairAndApprove();
    const WalletConnectSession& session = paired.reports.settled[0];
    EXPECT_EQ(session.topic, paired.wallet.sessionTopic);
    EXPECT_EQ(session.pairingTopic, uri.topic);
    EXPECT_EQ(session.peer.name, "Test Wallet");
    ASSERT_EQ(session.accounts().size(), 1u);
    // The account string splits into namespace, chain reference and address: "eip155:42161:0x…"
    // gives "eip155", "42161" and "0x…".
    EXPECT_EQ(session.accounts()[0], (WalletConnectAccount{"eip155", "42161", test::kWalletAddress}));
    EXPECT_TRUE(session.namespaces.at("eip155").methods.contains("eth_signTypedData_v4"));
    EXPECT_EQ(paired.client->sessions().size(), 1u);
    // The way back from a pairing to its sessions: the pairing's topic is the key and the
    // session's topic the result. The two topics differ.
    EXPECT_EQ(paired.client->sessionTopics(uri.topic), (std::vector<std::string>{session.topic}));
    ASSERT_EQ(paired.client->pairings().size(), 1u);
    EXPECT_TRUE(paired.client->pairings()[0].active);
    ASSERT_FALSE(paired.reports.sessionLists.empty());
    EXPECT_EQ(paired.reports.sessionLists.back().size(), 1u);
    // A single `true` also shows that the connection neither dropped nor was reported twice
    // between the proposal and the settlement.
    EXPECT_EQ(paired.reports.statuses, (std::vector<bool>{true}));
}

TEST(WalletConnectClient, ARejectedProposalCarriesTheWalletsReason) {
    Paired paired;
    const auto uri = paired.loop.run(paired.client->connect(test::proposalNamespaces()));
    paired.wallet.pair(uri.text);
    paired.wallet.reject("User rejected the request.");
    ASSERT_TRUE(paired.loop.runUntil([&] { return paired.reports.rejected.size() == 1; }));
    EXPECT_EQ(paired.reports.rejected[0].pairingTopic, uri.topic);
    // The wallet's code and text reach the stream unchanged, so a caller can tell a user's refusal
    // from other failures.
    EXPECT_EQ(paired.reports.rejected[0].reason, (WalletConnectErrorReason{5000, "User rejected the request."}));
    EXPECT_TRUE(paired.reports.settled.empty());
}

TEST(WalletConnectClient, RequestsAreAnsweredByTheirIDs) {
    Paired paired;
    paired.pairAndApprove();
    const std::string topic = paired.wallet.sessionTopic;
    // makeRequest only builds the request and gives it an id; nothing is sent until request()
    // runs. That lets the caller note the id before an answer can arrive.
    auto first = paired.client->makeRequest(topic, "eth_signTypedData_v4",
                                            JSONValue(JSONValue::Array{JSONValue(test::kWalletAddress), JSONValue("{}")}),
                                            "eip155:42161");
    // The last argument is a lifetime in seconds. The wallet sees it below as a point in time: at
    // 1,000,000 ms, 600 becomes 1000 + 600 = 1600.
    auto second = paired.client->makeRequest(topic, "eth_sendTransaction", JSONValue(JSONValue::Array{}), "eip155:42161", 600);
    EXPECT_NE(first.id, second.id);
    paired.loop.run(paired.client->request(first));
    paired.loop.run(paired.client->request(second));
    // next() yields messages in the order the client sent them, so `one` is the typed-data request
    // and `two` the transaction.
    const auto one = paired.wallet.next(topic);
    const auto two = paired.wallet.next(topic);
    EXPECT_EQ(one.tag, 1108);
    EXPECT_EQ(one.payload["params"]["chainId"].string(), std::optional<std::string_view>("eip155:42161"));
    EXPECT_EQ(one.payload["params"]["request"]["method"].string(), std::optional<std::string_view>("eth_signTypedData_v4"));
    EXPECT_EQ(json::integerValue(two.payload["params"]["request"]["expiryTimestamp"]),
              paired.loop.clock->wallMilliseconds() / 1000 + 600);
    // Answered out of order: each answer finds its own request.
    paired.wallet.answerError(topic, second.id, 4001, "User rejected the transaction.");
    paired.wallet.answer(topic, first.id, JSONValue("0xsignature"), 1109);
    ASSERT_TRUE(paired.loop.runUntil([&] { return paired.reports.responses.size() == 2; }));
    // Responses are recorded as they arrive, so the second request's error comes first. Matching
    // by position instead of by id would swap the two results.
    EXPECT_EQ(paired.reports.responses[0].id, second.id);
    EXPECT_EQ(paired.reports.responses[0].error, (WalletConnectErrorReason{4001, "User rejected the transaction."}));
    EXPECT_EQ(paired.reports.responses[1].id, first.id);
    EXPECT_EQ(paired.reports.responses[1].result->string(), std::optional<std::string_view>("0xsignature"));
    // An answer to an id nobody asked for, or a repeat, is dropped.
    paired.wallet.answer(topic, first.id, JSONValue("0xagain"), 1109);
    // The first answer used up the id, so the repeat finds no open request. It raises the dropped
    // count and leaves the responses at two.
    ASSERT_TRUE(paired.loop.runUntil([&] { return paired.client->droppedMessages() == 1; }));
    EXPECT_EQ(paired.reports.responses.size(), 2u);
    // The topic has the right length but names no session. The request fails with an error instead
    // of being published where no wallet listens.
    EXPECT_EQ(paired.loop.failure(paired.client->request(paired.client->makeRequest(
                  std::string(64, 'a'), "eth_sendTransaction", JSONValue(JSONValue::Array{}), "eip155:1"))),
              "WalletConnect session not found");
}

TEST(WalletConnectClient, UpdatesEventsExtensionsAndDeletionArriveAsStreams) {
    Paired paired;
    paired.pairAndApprove();
    auto& wallet = paired.wallet;
    const std::string topic = wallet.sessionTopic;
    const auto now = paired.loop.clock->wallMilliseconds() / 1000;

    // An update replaces the namespaces and does not merge them: the typed-data method granted at
    // settlement is gone afterwards, and the account's chain reference goes from 42161 to 1.
    wallet.send(topic, "wc_sessionUpdate",
                JSONValue(JSONValue::Object{{"namespaces", TestWallet::namespaces({"eip155:1:" + test::kWalletAddress},
                                                                                  {"eth_sendTransaction"})}}),
                1104);
    ASSERT_TRUE(paired.loop.runUntil([&] { return paired.reports.updated.size() == 1; }));
    EXPECT_EQ(paired.reports.updated[0].topic, topic);
    EXPECT_FALSE(paired.reports.updated[0].namespaces.at("eip155").methods.contains("eth_signTypedData_v4"));
    EXPECT_EQ(paired.client->sessions()[0].accounts()[0].reference, "1");
    // Each message from the wallet is answered by the client. These answers have to be read off in
    // turn, or a later next() would return an old one.
    EXPECT_EQ(wallet.next(topic).tag, 1105);

    wallet.send(topic, "wc_sessionEvent",
                JSONValue(JSONValue::Object{{"chainId", JSONValue("eip155:1")},
                                            {"event", JSONValue(JSONValue::Object{{"data", JSONValue("0x1")},
                                                                                  {"name", JSONValue("chainChanged")}})}}),
                1110);
    ASSERT_TRUE(paired.loop.runUntil([&] { return paired.reports.events.size() == 1; }));
    EXPECT_EQ(paired.reports.events[0].name, "chainChanged");
    EXPECT_EQ(paired.reports.events[0].chainId, std::optional<std::string>("eip155:1"));
    EXPECT_EQ(paired.reports.events[0].data.string(), std::optional<std::string_view>("0x1"));
    EXPECT_EQ(wallet.next(topic).tag, 1111);

    // An extension past seven days from now (and the clocks' allowed skew) is refused; one within is taken.
    wallet.send(topic, "wc_sessionExtend", JSONValue(JSONValue::Object{{"expiry", JSONValue(now + 7 * 86'400 + 301)}}), 1106);
    // The refused expiry is 604,800 + 301 = 605,101 seconds from now. The wallet gets an error
    // back, not silence.
    EXPECT_FALSE(wallet.next(topic).payload["error"].isNull());
    // `now` was read before this step, so 3600 is added to the next expiry. Measured from the
    // moved clock it is exactly seven days away, which is still taken.
    paired.loop.advance(3600s);
    wallet.send(topic, "wc_sessionExtend", JSONValue(JSONValue::Object{{"expiry", JSONValue(now + 3600 + 7 * 86'400)}}), 1106);
    EXPECT_EQ(wallet.next(topic).payload["result"].bool_(), true);
    // The session takes over the wallet's expiry as sent; it is neither rounded nor counted again
    // from the time of arrival.
    EXPECT_EQ(paired.client->sessions()[0].expiry, now + 3600 + 7 * 86'400);

    wallet.send(topic, "wc_sessionDelete",
                JSONValue(JSONValue::Object{{"code", JSONValue(6000)}, {"message", JSONValue("User disconnected.")}}), 1112);
    ASSERT_TRUE(paired.loop.runUntil([&] { return paired.reports.deleted.size() == 1; }));
    EXPECT_EQ(paired.reports.deleted[0].topic, topic);
    EXPECT_EQ(paired.reports.deleted[0].reason, (WalletConnectErrorReason{6000, "User disconnected."}));
    EXPECT_TRUE(paired.client->sessions().empty());
    // The deletion is also reported as a new, empty list, so a listener that follows only
    // allSessions sees the session go.
    EXPECT_TRUE(paired.reports.sessionLists.back().empty());
}

TEST(WalletConnectClient, AFlippedEnvelopeByteIsDroppedAndCounted) {
    Paired paired;
    paired.pairAndApprove();
    const std::string topic = paired.wallet.sessionTopic;
    // A valid ping goes first, which shows that the topic and its key work. The drops below are
    // then due to the damaged messages alone.
    paired.wallet.send(topic, "wc_sessionPing", JSONValue(JSONValue::Object{}), 1114);
    EXPECT_EQ(paired.wallet.next(topic).tag, 1115);
    // The same message again with one byte of its ciphertext changed.
    auto published = paired.relay.published();
    std::string flipped = published.back().message;
    ASSERT_FALSE(paired.relay.published().empty());
    const auto sealed = bytesFromBase64(flipped);
    ASSERT_TRUE(sealed);
    Bytes changed = *sealed;
    // XOR with 1 turns over the lowest bit, so the byte changes whatever its value: 0x40 becomes
    // 0x41 and 0x41 becomes 0x40.
    changed[20] ^= 0x01;
    // Encoded again after the change, so the message is still proper Base64 and is refused only
    // once the client tries to open it.
    paired.relay.inject(topic, base64(changed), 1110);
    // Fails one stage earlier, at the decoding. Both kinds of bad message go into the same count,
    // hence the 2 below.
    paired.relay.inject(topic, "not base64 at all", 1110);
    ASSERT_TRUE(paired.loop.runUntil([&] { return paired.client->droppedMessages() == 2; }));
    EXPECT_TRUE(paired.reports.events.empty());
}

TEST(WalletConnectClient, PingsAreAnsweredBothWays) {
    Paired paired;
    paired.pairAndApprove();
    const std::string topic = paired.wallet.sessionTopic;
    // ping() finishes only when the wallet answers, so it is spawned beside the test. Running it
    // to its end here would leave no chance to send that answer.
    auto pinging = test::spawnWithFuture(paired.loop.executor(), paired.client->ping(topic));
    const auto ping = paired.wallet.next(topic);
    EXPECT_EQ(ping.payload["method"].string(), std::optional<std::string_view>("wc_sessionPing"));
    // The answer repeats the id read from the ping; that id is what ties it to the waiting call.
    paired.wallet.answer(topic, json::integerValue(ping.payload["id"]).value_or(0), JSONValue(true), 1115);
    ASSERT_TRUE(paired.loop.runUntil([&] { return pinging.wait_for(0s) == std::future_status::ready; }));
    EXPECT_NO_THROW(pinging.get());
    // Unanswered: the wallet is gone.
    auto unanswered = test::spawnWithFuture(paired.loop.executor(), paired.client->ping(topic));
    (void)paired.wallet.next(topic);
    // The wallet's time starts once the relay took the ping; a relay answer already in counts even when
    // its own time limit falls due in the same step.
    ASSERT_TRUE(paired.loop.runUntil([&] { return paired.client->relay()->pendingRequests() == 0; }));
    // Several timers can stand between the ping and its failure, so time moves in up to three
    // steps of 30 seconds, 90 in all, and stops as soon as the future is ready.
    for (int step = 0; step < 3 && unanswered.wait_for(0s) != std::future_status::ready; ++step) {
        // Time may move only once something sleeps on the clock. Advancing earlier would pass the
        // moment by, and a sleep begun later would count from the new time.
        ASSERT_TRUE(paired.loop.runUntil([&] { return paired.loop.clock->pendingSleepers() >= 1; }));
        paired.loop.advance(30s);
        // Lets the woken work run to its end, so the loop condition sees a finished ping instead
        // of one that is merely due.
        paired.loop.settle();
    }
    // get() throws again what the ping threw, so this checks the kind of the error as well as the
    // failure itself.
    EXPECT_THROW(unanswered.get(), WalletConnectClientError);
}

TEST(WalletConnectClient, DisconnectingTellsTheWalletAndForgetsTheSessionAndPairing) {
    Paired paired;
    const auto uri = paired.pairAndApprove();
    const std::string topic = paired.wallet.sessionTopic;
    // This ends the session only. The pairing stays, and it takes the separate disconnectPairing
    // call below to remove it.
    paired.loop.run(paired.client->disconnect(topic));
    const auto deleted = paired.wallet.next(topic);
    EXPECT_EQ(deleted.payload["method"].string(), std::optional<std::string_view>("wc_sessionDelete"));
    EXPECT_EQ(deleted.tag, 1112);
    EXPECT_TRUE(paired.client->sessions().empty());
    paired.loop.run(paired.client->disconnectPairing(uri.topic));
    const auto pairingDelete = paired.wallet.next(uri.topic);
    EXPECT_EQ(pairingDelete.payload["method"].string(), std::optional<std::string_view>("wc_pairingDelete"));
    EXPECT_TRUE(paired.client->pairings().empty());
    // Nothing of either is left in the secret store but the relay key.
    EXPECT_EQ(std::static_pointer_cast<InMemorySecretStore>(paired.secrets)->count(), 1u);
    // The records are checked apart from the secrets: the session's topic must not linger in the
    // stored text once its key is gone.
    EXPECT_EQ(paired.records->text->find(topic), std::string::npos);
}

TEST(WalletConnectClient, AWalletsPairingDeleteEndsThePairing) {
    Paired paired;
    const auto uri = paired.loop.run(paired.client->connect(test::proposalNamespaces()));
    paired.wallet.pair(uri.text);
    (void)paired.wallet.next(uri.topic);
    // The proposal was read off just before, so the next message on this topic is the client's
    // answer to the delete.
    paired.wallet.send(uri.topic, "wc_pairingDelete",
                       JSONValue(JSONValue::Object{{"code", JSONValue(6000)}, {"message", JSONValue("User disconnected.")}}), 1000);
    // The client still answers on the topic it is giving up. That answer needs the pairing's key,
    // so the key may go only after the answer has been sealed.
    EXPECT_EQ(paired.wallet.next(uri.topic).tag, 1001);
    EXPECT_TRUE(paired.client->pairings().empty());
    EXPECT_EQ(std::static_pointer_cast<InMemorySecretStore>(paired.secrets)->count(), 1u);
}

TEST(WalletConnectClient, StartingTouchesNoNetworkAndANewClientOnTheSameStorageReachesTheWallet) {
    auto secrets = std::make_shared<InMemorySecretStore>();
    auto records = std::make_shared<test::MemoryRecords>();
    Paired paired(secrets, records);
    paired.pairAndApprove();
    const std::string topic = paired.wallet.sessionTopic;
    // The first client has to be gone before the next one starts, or two clients would write to
    // the same secrets and records and both would answer the wallet.
    paired.client.reset();
    paired.loop.settle();
    // Counts the calls the relay has received so far. An unchanged count after the next
    // construction means that building a client sent nothing.
    const std::size_t connectionsBefore = paired.relay.methods().size();

    auto again = std::make_shared<WalletConnectClient>(test::clientConfiguration(paired.loop, paired.relay, secrets, records));
    Reports reports(*again);
    // The sessions are there as soon as the constructor returns, without a step of the loop: they
    // come from the records and the secret store.
    ASSERT_EQ(again->sessions().size(), 1u);
    EXPECT_EQ(again->sessions()[0].topic, topic);
    EXPECT_EQ(paired.relay.methods().size(), connectionsBefore);
    again->startRelay();
    // Waits for at least two further relay calls after the explicit start, so the request below
    // meets a connection already in use.
    ASSERT_TRUE(paired.loop.runUntil([&] { return paired.relay.methods().size() >= connectionsBefore + 2; }));
    const auto request = again->makeRequest(topic, "eth_sendTransaction", JSONValue(JSONValue::Array{}), "eip155:42161");
    paired.loop.run(again->request(request));
    const auto asked = paired.wallet.next(topic);
    paired.wallet.answer(topic, json::integerValue(asked.payload["id"]).value_or(0), JSONValue("0xhash"), 1109);
    ASSERT_TRUE(paired.loop.runUntil([&] { return reports.responses.size() == 1; }));
    EXPECT_EQ(reports.responses[0].id, request.id);
    // `again` and `reports` are not the fixture's, so ~Paired does not take them down. The same
    // order is followed by hand: callbacks, client, loop.
    reports.subscriptions.clear();
    again.reset();
    paired.loop.settle();
}

TEST(WalletConnectClient, TheAccountsAWalletLastAnnouncedAreKeptWithItsSessionAcrossAStart) {
    auto secrets = std::make_shared<InMemorySecretStore>();
    auto records = std::make_shared<test::MemoryRecords>();
    Paired paired(secrets, records);
    paired.pairAndApprove();
    const std::string topic = paired.wallet.sessionTopic;
    // nullopt and an empty list mean different things: no announcement so far, against an
    // announcement that shows no account. Code that treats them alike loses that difference.
    EXPECT_EQ(paired.client->sessions()[0].announced, std::nullopt) << "nothing announced before the first event";
    const std::string other = "0x00000000000000000000000000000000000000C3";
    // Sends one announcement and returns when the client has both reported and answered it.
    // Reading the answer here keeps the wallet's queue empty for the next check.
    const auto announce = [&](JSONValue data) {
        const std::size_t before = paired.reports.events.size();
        paired.wallet.send(topic, "wc_sessionEvent",
                           JSONValue(JSONValue::Object{{"chainId", JSONValue("eip155:42161")},
                                                       {"event", JSONValue(JSONValue::Object{{"data", std::move(data)},
                                                                                             {"name", JSONValue("accountsChanged")}})}}),
                           1110);
        EXPECT_TRUE(paired.loop.runUntil([&] { return paired.reports.events.size() > before; }));
        EXPECT_EQ(paired.wallet.next(topic).tag, 1111);
    };
    // Wallets name accounts in two forms, with the chain in front or as a bare address. Both end
    // up as a lowercase address in the order sent: "eip155:42161:0x…C3" is kept as "0x…c3".
    announce(JSONValue(JSONValue::Array{JSONValue("eip155:42161:" + other), JSONValue(test::kWalletAddress)}));
    const std::vector<std::string> both = {asciiLowercased(other), asciiLowercased(test::kWalletAddress)};
    EXPECT_EQ(paired.client->sessions()[0].announced, both);
    // Another event names no account: what was announced stays.
    paired.wallet.send(topic, "wc_sessionEvent",
                       JSONValue(JSONValue::Object{{"chainId", JSONValue("eip155:1")},
                                                   {"event", JSONValue(JSONValue::Object{{"data", JSONValue("0x1")},
                                                                                         {"name", JSONValue("chainChanged")}})}}),
                       1110);
    // The client's answer shows that it has handled the event, so the unchanged list below is not
    // just a list read too early.
    EXPECT_EQ(paired.wallet.next(topic).tag, 1111);
    EXPECT_EQ(paired.client->sessions()[0].announced, both);

    // The next start reads them back with the session; the latest announcement replaces them.
    paired.client.reset();
    paired.loop.settle();
    auto again = std::make_shared<WalletConnectClient>(test::clientConfiguration(paired.loop, paired.relay, secrets, records));
    ASSERT_EQ(again->sessions().size(), 1u);
    EXPECT_EQ(again->sessions()[0].announced, both);
    // This client only reads back what was kept. It goes before the next is built, so a single
    // client uses the storage at a time.
    again.reset();
    paired.loop.settle();
    // Put into the fixture's own member, so that ~Paired also takes down this client.
    paired.client = std::make_shared<WalletConnectClient>(test::clientConfiguration(paired.loop, paired.relay, secrets, records));
    // The fixture's reports were bound to the first client and hear nothing from this one, so it
    // needs its own.
    Reports reports(*paired.client);
    paired.client->startRelay();
    const std::size_t before = reports.events.size();
    paired.wallet.send(topic, "wc_sessionEvent",
                       JSONValue(JSONValue::Object{{"chainId", JSONValue("eip155:42161")},
                                                   {"event", JSONValue(JSONValue::Object{{"data", JSONValue(JSONValue::Array{})},
                                                                                         {"name", JSONValue("accountsChanged")}})}}),
                       1110);
    ASSERT_TRUE(paired.loop.runUntil([&] { return reports.events.size() > before; }));
    // An empty announcement replaces the two kept accounts. Were it taken for "no news", accounts
    // the wallet had withdrawn would still be shown.
    EXPECT_EQ(paired.client->sessions()[0].announced, std::vector<std::string>{}) << "a wallet that shows no account";
    reports.subscriptions.clear();
}

TEST(WalletConnectClient, ExpiredSessionsAndPairingsGoWithTheirKeys) {
    Paired paired;
    paired.pairAndApprove();
    // A pairing never answered beside the settled one.
    (void)paired.loop.run(paired.client->connect(test::proposalNamespaces()));
    EXPECT_EQ(paired.client->pairings().size(), 2u);
    // One second past the 300 an unanswered pairing lives. The settled pairing was started at
    // about the same time and stays, because settling gave it a longer life.
    paired.loop.advance(301s);
    EXPECT_EQ(paired.client->pairings().size(), 1u);
    // In all 604,800 + 301 seconds have passed, more than the session's seven days but far less
    // than the pairing's thirty. The two expire independently.
    paired.loop.advance(7 * 86'400s);
    EXPECT_TRUE(paired.client->sessions().empty());
    EXPECT_EQ(paired.client->pairings().size(), 1u);  // a settled session's pairing lives 30 days
    paired.loop.advance(30 * 86'400s);
    EXPECT_TRUE(paired.client->pairings().empty());
    // One secret is left, so expiry has removed the keys as well as the entries in the lists.
    EXPECT_EQ(std::static_pointer_cast<InMemorySecretStore>(paired.secrets)->count(), 1u);
}

TEST(WalletConnectClient, ASettlementThatDoesNotReadIsRefused) {
    Paired paired;
    const auto uri = paired.loop.run(paired.client->connect(test::proposalNamespaces()));
    paired.wallet.pair(uri.text);
    // Approves, but the settlement claims an expiry in the past.
    const auto answer = paired.wallet.approve({"eip155:42161:" + test::kWalletAddress}, {"eth_sendTransaction"}, -10);
    // The client tells the wallet that the settlement was refused, so the wallet does not go on
    // with a session the client never kept.
    EXPECT_FALSE(answer.payload["error"].isNull());
    EXPECT_TRUE(paired.reports.settled.empty());
    EXPECT_TRUE(paired.client->sessions().empty());
}

// The in-memory store, with removals that fail while `refuseRemovals` is set (a keyring gone away
// between a read and a delete).
class RemovalRefusingStore final : public SecretStore {
public:
    std::optional<SecretBytes> read(std::string_view service, std::string_view account) override {
        return store.read(service, account);
    }
    void write(std::string_view service, std::string_view account, std::span<const std::uint8_t> secret,
               std::string_view label) override {
        store.write(service, account, secret, label);
    }
    void remove(std::string_view service, std::string_view account) override {
        // Thrown before the inner store is touched, so the key stays and can still be read, while
        // reads and writes go on as usual.
        if (refuseRemovals) throw SecretStoreError::unavailable();
        store.remove(service, account);
    }

    // Looks under one fixed service name. It has to be the name the client is configured with, or
    // each lookup would come back empty.
    bool has(const std::string& account) { return store.read("com.veltranex.test.walletconnect", account).has_value(); }

    InMemorySecretStore store;
    bool refuseRemovals = false;
};

TEST(WalletConnectClient, KeysWhoseRecordsAreGoneAreRemovedAtTheNextStart) {
    // Lists accounts of the secret store: "self:" before a public key for the client's own key of
    // a proposal or session, "sym:" before the topic a shared key belongs to.
    struct Left {
        std::vector<std::string> gone;  // keys the next start removes
        std::vector<std::string> kept;  // keys it keeps
    };
    struct Case {
        const char* name;
        // Brings a client into the state in question and says which keys it left. It must not stop
        // the client itself; the loop below does that by ending the fixture's scope.
        std::function<Left(Paired&, RemovalRefusingStore&)> leave;
    };
    const Case cases[] = {
        {"a proposal nobody answered",
         [](Paired& paired, RemovalRefusingStore&) {
             const auto uri = paired.loop.run(paired.client->connect(test::proposalNamespaces()));
             paired.wallet.pair(uri.text);
             const auto proposal = paired.wallet.next(uri.topic);
             const std::string self(proposal.payload["params"]["proposer"]["publicKey"].string().value_or(""));
             // The pairing's key is kept because the pairing is still in the records. The key made
             // for the proposal belongs to no session and has to go.
             return Left{{"self:" + self}, {"sym:" + uri.topic}};
         }},
        {"a wallet's answer whose settlement never came",
         [](Paired& paired, RemovalRefusingStore& store) {
             const auto uri = paired.loop.run(paired.client->connect(test::proposalNamespaces()));
             paired.wallet.pair(uri.text);
             const auto proposal = paired.wallet.next(uri.topic);
             const std::string self(proposal.payload["params"]["proposer"]["publicKey"].string().value_or(""));
             const auto proposer = bytesFromHex(self);
             std::array<std::uint8_t, 32> proposerKey{};
             std::copy(proposer->begin(), proposer->end(), proposerKey.begin());
             // Plays the wallet's half of the key agreement by hand. Both sides reach the same
             // shared secret, so the session topic can be worked out here without asking the
             // client.
             const LockedBytes secret = WalletConnectKeys::randomKey();
             const std::string responder = WalletConnectKeys::plainHex(WalletConnectKeys::x25519PublicKey(secret));
             const std::string sessionTopic = WalletConnectKeys::topic(WalletConnectKeys::sessionKey(secret, proposerKey).span());
             paired.wallet.answer(uri.topic, json::integerValue(proposal.payload["id"]).value_or(0),
                                  JSONValue(JSONValue::Object{{"responderPublicKey", JSONValue(responder)}}), 1101);
             // The client stores the session key on the wallet's answer, before any settlement.
             // This is the gap in which a stop leaves a key without a session.
             EXPECT_TRUE(paired.loop.runUntil([&] { return store.has("sym:" + sessionTopic); }));
             return Left{{"self:" + self, "sym:" + sessionTopic}, {"sym:" + uri.topic}};
         }},
        {"a session whose keys the keyring would not delete",
         [](Paired& paired, RemovalRefusingStore& store) {
             const auto uri = paired.pairAndApprove();
             const WalletConnectSession session = paired.reports.settled.at(0);
             // The refusal covers only the disconnect: the session leaves the client's list while
             // its key stays in the store. It is lifted again so that the next start can delete.
             store.refuseRemovals = true;
             paired.loop.run(paired.client->disconnect(session.topic));
             EXPECT_TRUE(paired.client->sessions().empty());
             EXPECT_TRUE(store.has("sym:" + session.topic));
             store.refuseRemovals = false;
             return Left{{"sym:" + session.topic, "self:" + session.selfPublicKey}, {"sym:" + uri.topic}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = std::make_shared<RemovalRefusingStore>();
        auto records = std::make_shared<test::MemoryRecords>();
        Left left;
        {
            // The inner scope ends the first client before the second opens the same store and
            // records, as a restart would.
            Paired paired(store, records);
            left = c.leave(paired, *store);
            // Proves that the keys were there before the restart. Without it, the later checks for
            // their absence would also pass for keys never written.
            for (const auto& account : left.gone) EXPECT_TRUE(store->has(account)) << account;
        }
        // A fresh loop and relay share nothing with the first run, so whatever the new client
        // knows comes from the store and the records.
        DrivenLoop loop;
        LoopbackRelay relay;
        auto again = std::make_shared<WalletConnectClient>(test::clientConfiguration(loop, relay, store, records));
        // Checked before the loop has run, so the cleanup has to be part of building the client
        // and needs no relay.
        for (const auto& account : left.gone) EXPECT_FALSE(store->has(account)) << account;
        for (const auto& account : left.kept) EXPECT_TRUE(store->has(account)) << account;
        // Only the kept keys stay listed, and the relay seed beside them.
        const JSONValue listed = JSONValue::parse(records->text.value_or("{}"))["keys"];
        EXPECT_EQ(listed.array().size(), left.kept.size()) << listed.write();
        // One more than the kept keys, for the relay seed, which the list in the records leaves
        // out: one kept key gives one listed and two stored.
        EXPECT_EQ(store->store.count(), left.kept.size() + 1);
        again.reset();
        loop.settle();
    }
}

TEST(WalletConnectClient, AnExpiredPairingTakesTheKeysOfAnAnswerWhoseSettlementNeverCame) {
    Paired paired;
    const auto uri = paired.loop.run(paired.client->connect(test::proposalNamespaces()));
    paired.wallet.pair(uri.text);
    const auto proposal = paired.wallet.next(uri.topic);
    const auto proposer = bytesFromHex(proposal.payload["params"]["proposer"]["publicKey"].string().value_or(""));
    // Guards the dereferences and the copy below: bytesFromHex can come back empty, and the array
    // holds exactly 32 bytes.
    ASSERT_TRUE(proposer && proposer->size() == 32);
    std::array<std::uint8_t, 32> proposerKey{};
    std::copy(proposer->begin(), proposer->end(), proposerKey.begin());
    const LockedBytes secret = WalletConnectKeys::randomKey();
    // The cast holds because this fixture was built with its default store. With a store of
    // another type passed in, it would be undefined behaviour.
    auto& store = static_cast<InMemorySecretStore&>(*paired.secrets);
    // Taken after the proposal, so it already includes the proposal's keys, and the answer below
    // has to add exactly one, the session's key.
    const std::size_t before = store.count();
    paired.wallet.answer(uri.topic, json::integerValue(proposal.payload["id"]).value_or(0),
                         JSONValue(JSONValue::Object{{"responderPublicKey",
                                                      JSONValue(WalletConnectKeys::plainHex(WalletConnectKeys::x25519PublicKey(secret)))}}),
                         1101);
    ASSERT_TRUE(paired.loop.runUntil([&] { return store.count() == before + 1; }));
    // No settlement follows, so the answer alone must not prolong the pairing: it still ends after
    // its 300 seconds and takes the early session key with it.
    paired.loop.advance(301s);
    EXPECT_TRUE(paired.client->pairings().empty());
    EXPECT_EQ(store.count(), 1u);  // the relay seed alone
}

} // namespace
} // namespace veltrane

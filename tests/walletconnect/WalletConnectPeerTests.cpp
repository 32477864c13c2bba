// The client against the sign-client wallet (tests/browser, run as a black box under node) over the
// loopback relay.

#include "VeltraneCore/walletconnect/WalletConnectClient.h"

#include <algorithm>

#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/TypedDataDigest.h"
#include "VeltraneCore/signing/WalletOwnershipChallenge.h"
#include "VeltraneCore/signing/WalletSignature.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/Base64.h"
#include "VeltraneCore/support/UUIDText.h"
#include "tests/walletconnect/NodeWalletPeer.h"
#include "tests/walletconnect/WalletConnectPeer.h"

namespace veltrane {
namespace {

using test::DrivenLoop;
using test::LoopbackRelay;
using test::NodeWalletPeer;
using namespace std::chrono_literals;

// Builds one instruction for the node wallet. The members are taken by value, so the "cmd" entry
// is added to this call's own copy.
JSONValue command(std::string_view name, JSONValue::Object members = {}) {
    members.emplace_back("cmd", JSONValue(name));
    return JSONValue(std::move(members));
}

// Our client and the sign-client wallet over one relay, with what the client reported.
class WithPeer {
public:
    // makeClient reads relay, loop, secrets and records, so those members have to stay declared
    // before client. The streams are attached in the body because the vectors they fill are
    // declared after it.
    WithPeer() : client(makeClient()), peer(relay.trustAnchorPEM()) {
        attach();
        // A fresh account key for each fixture, so no test can lean on a particular address.
        const LockedBytes key = WalletConnectKeys::randomKey();
        peer.send(command("init", {{"privateKey", JSONValue("0x" + WalletConnectKeys::plainHex(key.span()))},
                                   {"projectId", JSONValue("0123456789abcdef0123456789abcdef")},
                                   {"relayUrl", JSONValue(relay.url())}}));
        // Node loads the wallet's libraries first, which takes long on a busy machine.
        const auto ready = await("ready", 90s);
        // The address comes from the peer itself, so later checks compare against the account it
        // really signs with.
        address = std::string(ready["address"].string().value_or(""));
    }

    ~WithPeer() {
        // The callbacks write into vectors that would be destroyed before the client, as members
        // go in reverse order. Dropping the subscriptions first, then the client, then running
        // what is queued leaves nothing that could reach them.
        subscriptions.clear();
        client.reset();
        loop.settle();
    }

    std::shared_ptr<WalletConnectClient> makeClient() {
        // Each call uses the same secrets and records, so a later client starts from what an
        // earlier one stored.
        return std::make_shared<WalletConnectClient>(test::clientConfiguration(loop, relay, secrets, records));
    }

    // Listens to every stream of the current client.
    void attach() {
        // Assigning the list drops the subscriptions held before. The vectors are not cleared, so
        // reports from an earlier client stay in them and counts go on from there.
        subscriptions = {
            client->socketStatus.subscribe([this](bool connected) { statuses.push_back(connected); }),
            client->sessionSettled.subscribe([this](const WalletConnectSession& s) { settled.push_back(s); }),
            client->sessionDeleted.subscribe([this](const WalletConnectSessionDeleted& d) { deleted.push_back(d); }),
            client->allSessions.subscribe([this](const std::vector<WalletConnectSession>& all) { sessionLists.push_back(all); }),
            client->sessionUpdated.subscribe([this](const WalletConnectSessionUpdated& u) { updated.push_back(u); }),
            client->sessionEvent.subscribe([this](const WalletConnectSessionEvent& e) { events.push_back(e); }),
            client->proposalRejected.subscribe([this](const WalletConnectProposalRejected& r) { rejected.push_back(r); }),
            client->sessionResponse.subscribe([this](const WalletConnectResponse& r) { responses.push_back(r); }),
        };
    }

    // Waits for the peer's report of the event.
    JSONValue await(std::string_view event, std::chrono::seconds bound = 20s) {
        std::optional<JSONValue> found;
        // Taking the report is part of the condition. The wait stops at the first success, so
        // exactly one report is removed.
        const bool arrived = loop.runUntil([&] { return (found = peer.take(event)).has_value(); }, bound);
        // The text after << is evaluated only when the check fails, so a passing wait does not pay
        // for asking the peer for its log.
        EXPECT_TRUE(arrived) << "no " << event << " from the peer:\n" << diagnostics();
        // A timeout yields an empty value, and the test goes on with the failure already recorded.
        return found.value_or(JSONValue());
    }

    // What the peer and the relay reported, for a failing test's message: the peer's reports, its SDK's
    // log (which it writes on standard error when asked) and the relay's trace, both with times.
    std::string diagnostics() {
        peer.send(command("log"));
        // Waits on the loop directly and not through await, whose failure message calls
        // diagnostics again and would recurse when the peer is silent.
        const bool logged = loop.runUntil([&] { return peer.take("logged").has_value(); }, 10s);
        std::string text = peer.diagnostics();
        if (!logged) text += "(the peer wrote no log)\n";
        for (const auto& report : peer.reports) text += report.write() + "\n";
        for (const auto& method : relay.unknownMethods()) text += "relay: unknown method " + method + "\n";
        text += "relay methods:";
        for (const auto& method : relay.methods()) text += " " + method;
        text += "\nrelay published tags:";
        // Prints each tag with the first six characters of its topic, for example 1102/1ca1d7,
        // enough to tell pairing traffic from session traffic.
        for (const auto& p : relay.published()) text += " " + std::to_string(p.tag) + "/" + p.topic.substr(0, 6);
        text += "\n";
        for (const auto& line : relay.trace()) text += "relay: " + line + "\n";
        return text;
    }

    // Sends a command the peer answers with "done" and waits for that answer.
    JSONValue perform(std::string_view name, JSONValue::Object members = {}) {
        // The "done" report is not matched to a command, so commands sent this way must run one at
        // a time, with no earlier "done" left untaken.
        peer.send(command(name, std::move(members)));
        return await("done");
    }

    // Meant to be called once per fixture: the wait is for exactly one settled session, and the
    // topic returned is that of the first. Earlier rejected proposals do no harm, as they settle
    // nothing.
    std::string pairAndApprove(std::vector<std::string> accounts = {}) {
        // The default cannot be a default argument, because the address is known only after the
        // peer has started.
        if (accounts.empty()) accounts = {"eip155:42161:" + address};
        const auto uri = loop.run(client->connect(test::proposalNamespaces()));
        peer.send(command("pair", {{"uri", JSONValue(uri.text)}}));
        (void)await("proposal");
        // Sent after the peer has reported the proposal, since before that it has nothing to
        // approve.
        peer.send(command("approve", {{"accounts", JSONValue(JSONValue::Array(accounts.begin(), accounts.end()))}}));
        EXPECT_TRUE(loop.runUntil([&] { return settled.size() == 1; })) << diagnostics();
        return settled.empty() ? std::string() : settled[0].topic;
    }

    // Sends a request on the session and waits for its answer.
    WalletConnectResponse ask(const std::string& topic, std::string method, JSONValue params,
                              std::string chain = "eip155:42161") {
        const auto request = client->makeRequest(topic, std::move(method), std::move(params), std::move(chain));
        // Completes when the request has been sent. The wallet's answer comes later through the
        // sessionResponse stream.
        loop.run(client->request(request));
        // Searches afresh on each call, because a new response may move the vector's storage and
        // invalidate an older iterator. Matching by id passes over answers to earlier requests.
        const auto answered = [&] {
            return std::find_if(responses.begin(), responses.end(),
                                [&](const WalletConnectResponse& r) { return r.id == request.id; });
        };
        EXPECT_TRUE(loop.runUntil([&] { return answered() != responses.end(); })) << diagnostics();
        // An error answer counts as an answer too, so callers must look at result or error
        // themselves. After a timeout the response is blank.
        return answered() == responses.end() ? WalletConnectResponse{} : *answered();
    }

    // Declared first and so destroyed last, after the loop, the client and the peer that use it.
    LoopbackRelay relay;
    DrivenLoop loop;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<test::MemoryRecords> records = std::make_shared<test::MemoryRecords>();
    std::shared_ptr<WalletConnectClient> client;
    // Declared after the relay, whose trust anchor it is started with.
    NodeWalletPeer peer;
    std::string address;
    // Holding these keeps the callbacks connected; clearing the vector ends them.
    std::vector<WalletConnectSubscription> subscriptions;
    // Connection changes in order: {true, false, true} is a connection, a drop and a reconnection.
    std::vector<bool> statuses;
    std::vector<WalletConnectSession> settled;
    std::vector<WalletConnectSessionDeleted> deleted;
    std::vector<std::vector<WalletConnectSession>> sessionLists;
    std::vector<WalletConnectSessionUpdated> updated;
    std::vector<WalletConnectSessionEvent> events;
    std::vector<WalletConnectProposalRejected> rejected;
    std::vector<WalletConnectResponse> responses;
};

// A typed-data document of the exchange's kind, as a wallet receives it.
JSONValue agentDocument() {
    // The order of the members within each type matters, because EIP-712 hashes the type as text,
    // here "Agent(string source,bytes32 connectionId)". The connectionId must be 32 bytes, which
    // is 64 hex digits after 0x.
    return JSONValue::parse(R"({
        "types": {
            "EIP712Domain": [{"name": "name", "type": "string"}, {"name": "version", "type": "string"},
                             {"name": "chainId", "type": "uint256"}, {"name": "verifyingContract", "type": "address"}],
            "Agent": [{"name": "source", "type": "string"}, {"name": "connectionId", "type": "bytes32"}]
        },
        "primaryType": "Agent",
        "domain": {"name": "Exchange", "version": "1", "chainId": 1337,
                   "verifyingContract": "0x0000000000000000000000000000000000000000"},
        "message": {"source": "a",
                    "connectionId": "0x6c5f1b3fd1c1e5bd5a3c6b6b0b9c8a3f0e2d1c4b5a69788796a5b4c3d2e1f001"}
    })");
}

bool isTransactionHash(std::string_view text) {
    // 32 bytes make 64 hex digits, 66 characters with the prefix. The length is tested first,
    // which keeps begin() + 2 within the text; uppercase digits are refused.
    return text.size() == 66 && text.starts_with("0x") &&
           std::all_of(text.begin() + 2, text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A macro because GTEST_SKIP returns from the function it stands in, which has to be the test
// itself. It goes before WithPeer, whose constructor waits for the peer to start.
#define REQUIRE_PEER()                                                                                      \
    if (!test::walletPeerInstalled()) GTEST_SKIP() << "tests/browser packages missing (npm ci)"

TEST(WalletConnectPeer, ASessionSettlesWithThePeersAccounts) {
    REQUIRE_PEER();
    WithPeer with;
    const std::string topic = with.pairAndApprove();
    ASSERT_EQ(with.settled.size(), 1u);
    const auto accounts = with.settled[0].accounts();
    ASSERT_EQ(accounts.size(), 1u);
    // The approved text "eip155:42161:" plus address comes back split into namespace, chain
    // reference and address.
    EXPECT_EQ(accounts[0], (WalletConnectAccount{"eip155", "42161", with.address}));
    EXPECT_EQ(with.settled[0].peer.name, "Loopback Wallet");
    // Shows that neither side called a relay method that the loopback relay does not know.
    EXPECT_TRUE(with.relay.unknownMethods().empty());
}

TEST(WalletConnectPeer, AnswersReachTheirRequests) {
    REQUIRE_PEER();
    WithPeer with;
    const std::string topic = with.pairAndApprove();

    const JSONValue document = agentDocument();
    // The parameters are the address and then the document as JSON text, not as a nested object.
    const auto signed_ = with.ask(topic, "eth_signTypedData_v4",
                                  JSONValue(JSONValue::Array{JSONValue(with.address), JSONValue(document.write())}));
    ASSERT_TRUE(signed_.result) << with.diagnostics();
    const auto digest = TypedDataDigest::digest(document);
    const auto signature = WalletSignature::parse(signed_.result->string().value_or(""));
    // Recovering the signer from a digest computed here proves that the wallet signed this very
    // document. The address is lowercased because recover is compared as text and the peer may
    // report mixed case.
    EXPECT_EQ(EthereumSigning::recover(signature, digest), asciiLowercased(with.address));

    const JSONValue transaction(JSONValue::Object{{"from", JSONValue(with.address)},
                                                  {"to", JSONValue("0x8ba1f109551bD432803012645Ac136ddd64DBA72")},
                                                  {"data", JSONValue("0x")},
                                                  {"value", JSONValue("0x0")}});
    const auto sent = with.ask(topic, "eth_sendTransaction", JSONValue(JSONValue::Array{transaction}));
    ASSERT_TRUE(sent.result) << with.diagnostics();
    EXPECT_TRUE(isTransactionHash(sent.result->string().value_or(""))) << sent.result->write();
    // Different ids are what lets ask tell the two answers apart.
    EXPECT_NE(signed_.id, sent.id);
}

TEST(WalletConnectPeer, UpdateEventExtendAndDeleteArriveAsStreams) {
    REQUIRE_PEER();
    WithPeer with;
    const std::string topic = with.pairAndApprove();

    const std::vector<std::string> accounts = {"eip155:42161:" + with.address, "eip155:1:" + with.address};
    (void)with.perform("update", {{"topic", JSONValue(topic)},
                                  {"accounts", JSONValue(JSONValue::Array(accounts.begin(), accounts.end()))}});
    // Needs no further wait: the peer reports "done" after the client has answered the update, and
    // by then the client has put it on its stream.
    ASSERT_EQ(with.updated.size(), 1u);
    EXPECT_EQ(with.updated[0].topic, topic);
    EXPECT_EQ(with.updated[0].namespaces.at("eip155").accounts.size(), 2u);
    // The stored session has to change as well as the stream, or a later reader would still see
    // one account.
    EXPECT_EQ(with.client->sessions()[0].accounts().size(), 2u);

    (void)with.perform("emit", {{"topic", JSONValue(topic)},
                                {"name", JSONValue("chainChanged")},
                                {"data", JSONValue(1)},
                                {"chainId", JSONValue("eip155:1")}});
    // An event's "done" may come before the client has taken the event in, so this one is waited
    // for.
    ASSERT_TRUE(with.loop.runUntil([&] { return with.events.size() == 1; }));
    EXPECT_EQ(with.events[0].name, "chainChanged");
    EXPECT_EQ(with.events[0].chainId, std::optional<std::string>("eip155:1"));
    EXPECT_EQ(json::integerValue(with.events[0].data), 1);

    // The peer's extension (which names no time) is acknowledged only when the client accepted it; the
    // session then lives seven days from now on either side's clock.
    const std::size_t lists = with.sessionLists.size();
    const std::int64_t before = with.client->sessions()[0].expiry;
    const auto extended = with.perform("extend", {{"topic", JSONValue(topic)}});
    ASSERT_GT(with.sessionLists.size(), lists);
    ASSERT_EQ(with.sessionLists.back().size(), 1u);
    const std::int64_t expiry = with.sessionLists.back()[0].expiry;
    // Equality is allowed, because the times are in seconds and the extension may fall in the same
    // second as the settlement.
    EXPECT_GE(expiry, before);
    // The two sides work out the expiry on their own clocks, so up to 60 seconds of difference is
    // accepted.
    EXPECT_NEAR(static_cast<double>(expiry), static_cast<double>(json::integerValue(extended["expiry"]).value_or(0)), 60);

    (void)with.perform("disconnect", {{"topic", JSONValue(topic)}});
    ASSERT_TRUE(with.loop.runUntil([&] { return with.deleted.size() == 1; }));
    EXPECT_EQ(with.deleted[0].topic, topic);
    EXPECT_EQ(with.deleted[0].reason, (WalletConnectErrorReason{6000, "User disconnected."}));
    EXPECT_TRUE(with.client->sessions().empty());
    // Deleting a session must also remove its symmetric key, stored under "sym:" and the topic in
    // the service named by clientConfiguration.
    EXPECT_FALSE(with.secrets->read("com.veltranex.test.walletconnect", "sym:" + topic));
}

// Nothing in the relay protocol orders a publish's acknowledgement against what its delivery sets off:
// the client's answer to the peer's update may reach the peer before the relay acknowledges the
// update's publish. The relay holds its replies until the peer has read the answer.
TEST(WalletConnectPeer, AnUpdateAnsweredBeforeTheRelayAcknowledgesItCompletes) {
    REQUIRE_PEER();
    WithPeer with;
    const std::string topic = with.pairAndApprove();

    // Held only after the session has settled, so that pairing itself gets its replies.
    with.relay.holdReplies(true);
    const std::vector<std::string> accounts = {"eip155:42161:" + with.address, "eip155:1:" + with.address};
    // Sent without perform, because the peer's "done" cannot be expected while the relay withholds
    // the reply to its publish.
    with.peer.send(command("update", {{"topic", JSONValue(topic)},
                                      {"accounts", JSONValue(JSONValue::Array(accounts.begin(), accounts.end()))}}));
    // The peer acknowledges a delivery as it starts on it and reads nothing more from the relay
    // before it has taken the answer in.
    ASSERT_TRUE(with.loop.runUntil([&] { return with.relay.acknowledged(1105) == 1; })) << with.diagnostics();
    EXPECT_EQ(with.updated.size(), 1u);
    // Released before waiting, so that the peer's own publish can complete and it can report
    // "done".
    with.relay.holdReplies(false);

    (void)with.await("done");
    EXPECT_EQ(with.client->sessions()[0].accounts().size(), 2u);
}

TEST(WalletConnectPeer, RejectionsCarryThePeersReason) {
    REQUIRE_PEER();
    struct Case {
        const char* name;
        std::string message;
        std::string shown;
    };
    // The space after each escape ends it, so no letter is read as a further hex digit. Each
    // control character is shown as a space, which together with the space already there gives the
    // two spaces in the expected text.
    const std::string control = std::string("Declined\x01 by\x7f the user");
    // The long message shows the limit: of 5000 characters 500 are kept and an ellipsis is added.
    const Case cases[] = {
        {"plain", "Not today.", "Not today."},
        {"long", std::string(5000, 'x'), std::string(500, 'x') + "\u2026"},
        {"control", control, "Declined  by  the user"},
    };
    WithPeer with;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One fixture serves all the cases and its list keeps growing, so each round waits for one
        // more than it started with.
        const std::size_t before = with.rejected.size();
        const auto uri = with.loop.run(with.client->connect(test::proposalNamespaces()));
        with.peer.send(command("pair", {{"uri", JSONValue(uri.text)}}));
        (void)with.await("proposal");
        with.peer.send(command("reject", {{"message", JSONValue(c.message)}}));
        ASSERT_TRUE(with.loop.runUntil([&] { return with.rejected.size() == before + 1; })) << with.diagnostics();
        // Each round makes a new pairing, and the rejection must name that one and not an earlier
        // one.
        EXPECT_EQ(with.rejected.back().pairingTopic, uri.topic);
        EXPECT_EQ(with.rejected.back().reason, (WalletConnectErrorReason{5000, c.shown}));
    }

    const std::string topic = with.pairAndApprove();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)with.perform("rejectRequests", {{"value", JSONValue(true)}, {"message", JSONValue(c.message)}});
        // The parameters can be empty, since the peer has been told to refuse requests whatever
        // they hold.
        const auto answer = with.ask(topic, "eth_sendTransaction", JSONValue(JSONValue::Array{}));
        EXPECT_FALSE(answer.result);
        // The same shortening and cleaning applies to request errors as to rejected proposals;
        // only the code differs, 4001 instead of 5000.
        EXPECT_EQ(answer.error, std::optional<WalletConnectErrorReason>(WalletConnectErrorReason{4001, c.shown}));
    }
}

TEST(WalletConnectPeer, ADroppedRelayIsReconnectedAndResubscribed) {
    REQUIRE_PEER();
    WithPeer with;
    const std::string topic = with.pairAndApprove();
    // Exactly one connection so far, which the status counts below build on.
    ASSERT_EQ(with.statuses, (std::vector<bool>{true}));
    const auto subscribes = [&] {
        const auto methods = with.relay.methods();
        return std::count(methods.begin(), methods.end(), "irn_batchSubscribe");
    };
    // Subscriptions made while pairing are already counted, so the check after the reconnection
    // looks for growth.
    const auto before = subscribes();

    with.relay.dropConnections();
    ASSERT_TRUE(with.loop.runUntil([&] { return with.statuses.size() == 2; }));
    EXPECT_EQ(with.statuses, (std::vector<bool>{true, false}));
    // The client takes the end in on its own executor after reporting it: what is ready at this
    // instant runs before virtual time moves on, as it would before a real clock did.
    with.loop.settle();
    // The first retry waits a second of the client's clock.
    with.loop.advance(999ms);
    // At 999 ms the retry must not have happened; the last millisecond completes the second and
    // releases it.
    EXPECT_EQ(with.statuses.size(), 2u);
    with.loop.advance(1ms);
    // The timer runs on virtual time, but the new connection takes real time, so it is waited for
    // on the loop.
    ASSERT_TRUE(with.loop.runUntil([&] { return with.statuses.size() == 3; }));
    EXPECT_EQ(with.statuses, (std::vector<bool>{true, false, true}));
    // A restored connection is not enough: the client must subscribe again, or the relay would
    // have no reason to deliver its topics.
    ASSERT_TRUE(with.loop.runUntil([&] { return subscribes() > before; }));
    const auto topics = with.relay.subscribedTopics();
    EXPECT_NE(std::find(topics.begin(), topics.end(), topic), topics.end());

    // A full round trip shows that requests and answers flow again on the old session.
    const auto answer = with.ask(topic, "eth_sendTransaction",
                                 JSONValue(JSONValue::Array{JSONValue(JSONValue::Object{
                                     {"to", JSONValue("0x8ba1f109551bD432803012645Ac136ddd64DBA72")}})}));
    ASSERT_TRUE(answer.result) << with.diagnostics();
    EXPECT_TRUE(isTransactionHash(answer.result->string().value_or("")));
}

TEST(WalletConnectPeer, AFlippedByteOfThePeersEnvelopeIsDropped) {
    REQUIRE_PEER();
    WithPeer with;
    const std::string topic = with.pairAndApprove();
    (void)with.perform("emit", {{"topic", JSONValue(topic)},
                                {"name", JSONValue("accountsChanged")},
                                {"data", JSONValue(JSONValue::Array{JSONValue(with.address)})},
                                {"chainId", JSONValue("eip155:42161")}});
    // Waits for the genuine event first, so there is one valid envelope to alter and one event to
    // compare with at the end.
    ASSERT_TRUE(with.loop.runUntil([&] { return with.events.size() == 1; }));
    const auto published = with.relay.published();
    // Searches from the end for the latest event on this topic. The list is a local copy, so the
    // iterator stays valid while the loop runs.
    const auto event = std::find_if(published.rbegin(), published.rend(), [&](const LoopbackRelay::Published& p) {
        return p.topic == topic && p.tag == 1110;
    });
    ASSERT_NE(event, published.rend());
    const auto sealed = bytesFromBase64(event->message);
    ASSERT_TRUE(sealed);
    const std::uint64_t dropped = with.client->droppedMessages();
    // Type byte, nonce, ciphertext and tag: one flipped byte in each part.
    for (const std::size_t at : {std::size_t{0}, std::size_t{5}, std::size_t{20}, sealed->size() - 1}) {
        // Starts from the untouched envelope each time, so changes do not add up.
        Bytes changed = *sealed;
        changed[at] ^= 0x01;
        // Injected under the original topic and tag, so the altered byte is the only thing that
        // sets it apart from the delivery that was accepted.
        with.relay.inject(topic, base64(changed), 1110);
    }
    // All four have to be counted as dropped before the events are checked; otherwise the check
    // could pass because nothing had arrived yet.
    ASSERT_TRUE(with.loop.runUntil([&] { return with.client->droppedMessages() == dropped + 4; }));
    with.loop.settle();
    EXPECT_EQ(with.events.size(), 1u);
}

TEST(WalletConnectPeer, ANewClientOnTheSameStorageReachesThePeer) {
    REQUIRE_PEER();
    WithPeer with;
    const std::string topic = with.pairAndApprove();
    // The same order as in the destructor: the old client is gone and its queued work has run
    // before a new one opens the same storage.
    with.subscriptions.clear();
    with.client.reset();
    with.loop.settle();

    with.client = with.makeClient();
    // The streams belong to a client, so the new one has to be subscribed to again.
    with.attach();
    // Checked before startRelay, so the session can come only from the stored records and not from
    // the network.
    ASSERT_EQ(with.client->sessions().size(), 1u);
    EXPECT_EQ(with.client->sessions()[0].topic, topic);
    with.client->startRelay();
    // Sealing the request and opening its answer both need the session key, so this shows that the
    // key was restored along with the record.
    const auto answer = with.ask(topic, "eth_signTypedData_v4",
                                 JSONValue(JSONValue::Array{JSONValue(with.address), JSONValue(agentDocument().write())}));
    ASSERT_TRUE(answer.result) << with.diagnostics();
    const auto signature = WalletSignature::parse(answer.result->string().value_or(""));
    EXPECT_EQ(EthereumSigning::recover(signature, TypedDataDigest::digest(agentDocument())), asciiLowercased(with.address));

    // And the peer's own messages reach the new client.
    (void)with.perform("emit", {{"topic", JSONValue(topic)},
                                {"name", JSONValue("chainChanged")},
                                {"data", JSONValue(42161)},
                                {"chainId", JSONValue("eip155:42161")}});
    // The count is 1 because the old client reported no events in this test, so the one seen came
    // through the new client.
    ASSERT_TRUE(with.loop.runUntil([&] { return with.events.size() == 1; }));
}

} // namespace
} // namespace veltrane

// The client against the sign-client wallet (tests/browser, run as a black box under node) over the
// loopback relay.

#include "walletconnect/WalletConnectClient.h"

#include "signing/EthereumSigning.h"
#include "signing/WalletOwnershipChallenge.h"
#include "signing/WalletSignature.h"
#include "support/UUIDText.h"
#include "tests/walletconnect/NodeWalletPeer.h"
#include "tests/walletconnect/WalletConnectPeer.h"

namespace veltrane {
namespace {

using test::DrivenLoop;
using test::LoopbackRelay;
using test::NodeWalletPeer;
using namespace std::chrono_literals;

JSONValue command(std::string_view name, JSONValue::Object members = {}) {
    members.emplace_back("cmd", JSONValue(name));
    return JSONValue(std::move(members));
}

// Our client and the sign-client wallet over one relay, with what the client reported.
class WithPeer {
public:
    WithPeer()
        : client(std::make_shared<WalletConnectClient>(test::clientConfiguration(loop, relay, secrets, records))),
          peer(relay.trustAnchorPEM()) {
        subscriptions = {
            client->socketStatus.subscribe([this](bool connected) { statuses.push_back(connected); }),
            client->sessionSettled.subscribe([this](const WalletConnectSession& s) { settled.push_back(s); }),
            client->sessionDeleted.subscribe([this](const WalletConnectSessionDeleted& d) { deleted.push_back(d); }),
            client->sessionUpdated.subscribe([this](const WalletConnectSessionUpdated& u) { updated.push_back(u); }),
            client->sessionEvent.subscribe([this](const WalletConnectSessionEvent& e) { events.push_back(e); }),
            client->proposalRejected.subscribe([this](const WalletConnectProposalRejected& r) { rejected.push_back(r); }),
            client->sessionResponse.subscribe([this](const WalletConnectResponse& r) { responses.push_back(r); }),
        };
        const LockedBytes key = WalletConnectKeys::randomKey();
        peer.send(command("init", {{"privateKey", JSONValue("0x" + WalletConnectKeys::plainHex(key.span()))},
                                   {"projectId", JSONValue("0123456789abcdef0123456789abcdef")},
                                   {"relayUrl", JSONValue(relay.url())}}));
        const auto ready = await("ready");
        address = std::string(ready["address"].string().value_or(""));
    }

    ~WithPeer() {
        subscriptions.clear();
        client.reset();
        loop.settle();
    }

    // Waits for the peer's report of the event.
    JSONValue await(std::string_view event) {
        std::optional<JSONValue> found;
        const bool arrived = loop.runUntil([&] { return (found = peer.take(event)).has_value(); });
        EXPECT_TRUE(arrived) << "no " << event << " from the peer:\n" << peer.diagnostics();
        return found.value_or(JSONValue());
    }

    std::string pairAndApprove(std::vector<std::string> accounts = {}) {
        if (accounts.empty()) accounts = {"eip155:42161:" + address};
        const auto uri = loop.run(client->connect(test::proposalNamespaces()));
        peer.send(command("pair", {{"uri", JSONValue(uri.text)}}));
        (void)await("proposal");
        peer.send(command("approve", {{"accounts", JSONValue(JSONValue::Array(accounts.begin(), accounts.end()))}}));
        EXPECT_TRUE(loop.runUntil([&] { return settled.size() == 1; }));
        return settled.empty() ? std::string() : settled[0].topic;
    }

    LoopbackRelay relay;
    DrivenLoop loop;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<test::MemoryRecords> records = std::make_shared<test::MemoryRecords>();
    std::shared_ptr<WalletConnectClient> client;
    NodeWalletPeer peer;
    std::string address;
    std::vector<WalletConnectSubscription> subscriptions;
    std::vector<bool> statuses;
    std::vector<WalletConnectSession> settled;
    std::vector<WalletConnectSessionDeleted> deleted;
    std::vector<WalletConnectSessionUpdated> updated;
    std::vector<WalletConnectSessionEvent> events;
    std::vector<WalletConnectProposalRejected> rejected;
    std::vector<WalletConnectResponse> responses;
};

#define REQUIRE_PEER()                                                                                      \
    if (!test::walletPeerInstalled()) GTEST_SKIP() << "tests/browser packages missing (npm ci)"

TEST(WalletConnectPeer, ASessionSettlesWithThePeersAccounts) {
    REQUIRE_PEER();
    WithPeer with;
    const std::string topic = with.pairAndApprove();
    ASSERT_EQ(with.settled.size(), 1u);
    const auto accounts = with.settled[0].accounts();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0], (WalletConnectAccount{"eip155", "42161", with.address}));
    EXPECT_EQ(with.settled[0].peer.name, "Loopback Wallet");
    EXPECT_TRUE(with.relay.unknownMethods().empty());
}

} // namespace
} // namespace veltrane

// The native WalletConnect provider's wallet requests against a loopback relay and the tests' wallet:
// one request at a time, cancellation, the response time-out, the checks after an answer, transaction
// hashes, the network switch and stopping.

#include "tests/app/NativeWalletConnectFixture.h"

namespace veltrane {
namespace {

using namespace std::chrono_literals;
using test::kWalletAddress;
using test::kWalletLower;
using test::NativeFixture;

using test::kSignRefused;

// The defaults agree with the default connection of Active: sender kWalletLower on chain 42161. A
// test that passes another chain, such as transfer(1), gets a transaction whose sender still fits
// and whose chain does not.
WalletTransaction transfer(std::uint64_t chain = 42161) {
    return WalletTransaction::make(kWalletLower, test::kOtherPeerAddress, "0xa9059cbb00", chain);
}

template <class T>
using Started = test::Started<T>;

// Holds a provider that is already paired and approved, so each test starts at the request itself.
// The member order matters: members are initialised as declared, so the fixture has to exist
// before make() is called on it, the provider before it is paired, and the approval has to be over
// before the connection is read. Moving connection above topic would dereference a connection that
// is not there yet.
struct Active {
    explicit Active(std::vector<std::string> accounts = {"eip155:42161:" + kWalletAddress})
        : provider(f.make()), topic(f.pairAndApprove(provider, std::move(accounts))), connection(*provider.object->connection()) {}

    // Signs with the connection saved at approval, not with the provider's present one. After a
    // switch or an invalidation the two differ, and the provider is then handed the old one.
    Started<WalletSignature> sign() {
        return f.start<WalletSignature>([this] { return provider.object->sign(test::noteDocument(), connection); });
    }
    Started<std::string> send(WalletTransaction transaction = transfer()) {
        // The transaction is captured by value because the parameter ends when send() returns,
        // while the request goes on over later turns of the loop.
        return f.start<std::string>([this, transaction] { return provider.object->sendTransaction(transaction, connection); });
    }

    NativeFixture f;
    test::Provider& provider;
    std::string topic;
    WalletConnection connection;
};

TEST(NativeWalletConnectRequest, ASignatureTravelsAsCompactJSONAndComesBackParsed) {
    Active a;
    auto signing = a.sign();
    const auto asked = a.f.nextRequest(a.topic);
    const JSONValue& request = asked.payload["params"]["request"];
    // The chain stands beside the request in the params, in the prefixed form: 42161 becomes
    // "eip155:42161".
    EXPECT_EQ(asked.payload["params"]["chainId"].string(), std::optional<std::string_view>("eip155:42161"));
    EXPECT_EQ(request["method"].string(), std::optional<std::string_view>("eth_signTypedData_v4"));
    ASSERT_EQ(request["params"].array().size(), 2u);
    // The account as the session gave it (checksum case), not the connection's lower-case form.
    EXPECT_EQ(request["params"].array()[0].string(), std::optional<std::string_view>(kWalletAddress));
    // The document is sent as text inside the params array, not as a nested object. Comparing it
    // with write() fixes the exact text, and parsing it back on the next line shows that nothing
    // of the document was lost on the way.
    EXPECT_EQ(request["params"].array()[1].string(), std::optional<std::string_view>(test::noteDocument().write()));
    EXPECT_EQ(JSONValue::parse(std::string(*request["params"].array()[1].string())), test::noteDocument());
    // The clock counts milliseconds and the expiry is in whole seconds: a wall time of 5000500 ms
    // gives 5000 + 300 = 5300. The exact comparison works because the test drives the clock and
    // does not advance it between the request and this line.
    EXPECT_EQ(json::integerValue(request["expiryTimestamp"]), a.f.loop.clock->wallMilliseconds() / 1000 + 300);
    a.f.wallet.answer(a.topic, a.f.idOf(asked), JSONValue(test::kSignatureHex), 1109);
    ASSERT_TRUE(a.f.finish(signing.handle));
    ASSERT_EQ(NativeFixture::failure(signing.handle), "");
    // The first dereference goes through the shared pointer, the second through the optional that
    // holds the result. The failure check above is an ASSERT so that an empty optional is not read
    // here.
    EXPECT_EQ(**signing.value, WalletSignature::parse(test::kSignatureHex));
    EXPECT_FALSE(a.provider.object->requestPending());
}

TEST(NativeWalletConnectRequest, TheProposalAndEveryRequestArePushedToTheWalletWithTheirLifeAndTag) {
    Active a;
    auto signing = a.sign();
    const auto asked = a.f.nextRequest(a.topic);
    a.f.wallet.answer(a.topic, a.f.idOf(asked), JSONValue(test::kSignatureHex), 1109);
    ASSERT_TRUE(a.f.finish(signing.handle));
    // The signature has to be finished before this starts, since the provider refuses a second
    // request while one is pending.
    auto sending = a.send();
    const auto sent = a.f.nextRequest(a.topic);
    a.f.wallet.answer(a.topic, a.f.idOf(sent), JSONValue("0x" + std::string(64, 'b')), 1109);
    ASSERT_TRUE(a.f.finish(sending.handle));
    ASSERT_EQ(NativeFixture::failure(sending.handle), "");

    // What this side published, as the relay recorded it (the wallet's own publishes aside): the
    // proposal is ours.
    const auto all = a.f.relay.published();
    // The relay records both sides, so the provider's publisher name is first learned from the one
    // message known to be its own, the proposal with tag 1100. This takes a pass of its own, so
    // that the sorting below does not depend on where the proposal stands in the record.
    std::string ours;
    for (const auto& published : all) {
        if (published.tag == 1100) ours = published.issuer;
    }
    std::vector<test::LoopbackRelay::Published> proposals, requests, others;
    for (const auto& published : all) {
        if (published.issuer != ours) continue;
        if (published.tag == 1100) proposals.push_back(published);
        else if (published.tag == 1108) requests.push_back(published);
        else others.push_back(published);
    }
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_TRUE(proposals[0].prompt);
    EXPECT_EQ(proposals[0].ttl, 300);
    // One for the signature and one for the transaction, both under tag 1108.
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_TRUE(request.prompt) << "a request waiting on the trader must reach a phone in the background";
        EXPECT_EQ(request.ttl, 300);
        EXPECT_EQ(request.topic, a.topic);
    }
    // Answers (the settlement's acknowledgement) wait on nobody.
    ASSERT_FALSE(others.empty());
    // The ASSERT above keeps this loop from passing on an empty list.
    for (const auto& other : others) EXPECT_FALSE(other.prompt) << other.tag;
    // The rule is also asked directly, because this test sends no wallet_switchEthereumChain and
    // so could not see how it is treated from the relay's record.
    for (const std::string_view method : {"eth_signTypedData_v4", "eth_sendTransaction", "wallet_switchEthereumChain"}) {
        EXPECT_TRUE(NativeWalletConnect::waitsOnTrader(method)) << method;
    }
    EXPECT_FALSE(NativeWalletConnect::waitsOnTrader("eth_chainId"));
}

TEST(NativeWalletConnectRequest, TheWalletsAnswerDecidesTheOutcome) {
    struct Case {
        const char* what;
        bool transaction;
        std::optional<JSONValue> result;  // none: a JSON-RPC error
        std::string expected;             // the returned hash, or the error text
        bool rejected = false;
    };
    // 64 digits after the prefix is the accepted length; the case with 63 is one digit short and
    // has to fail.
    const std::string upper = "0x" + std::string(64, 'A');
    const Case cases[] = {
        {"an upper-case hash comes back lower-case", true, JSONValue(upper), "0x" + std::string(64, 'a')},
        {"63 digits", true, JSONValue("0x" + std::string(63, 'a')), "Wallet returned no verifiable transaction hash."},
        {"no text for a transaction", true, JSONValue(5), "Wallet returned no transaction hash"},
        {"no text for a signature", false, JSONValue(JSONValue::Object{}), "Wallet returned no signature"},
        {"a refusal is the wallet's, bounded", true, std::nullopt, "User rejected the request.", true},
    };
    for (const auto& c : cases) {
        Active a;
        TaskHandle handle;
        // The two kinds of request have different result types, so the checks below share a handle
        // and a function that gives the result as text. For a signature the function stays at the
        // empty text: those cases expect an error, and a signature accepted by mistake would yield
        // "" and miss the expected text.
        std::function<std::string()> value = [] { return std::string(); };
        if (c.transaction) {
            auto sending = a.send();
            handle = sending.handle;
            // The lambda keeps its own copy of what send() returned, so the result can still be
            // read after this block has ended.
            value = [sending] { return sending.value->value_or(""); };
        } else {
            handle = a.sign().handle;
        }
        const auto asked = a.f.nextRequest(a.topic);
        if (c.result) a.f.wallet.answer(a.topic, a.f.idOf(asked), *c.result, 1109);
        else a.f.wallet.answerError(a.topic, a.f.idOf(asked), 4001, "User rejected the request.");
        ASSERT_TRUE(a.f.finish(handle)) << c.what;
        const std::string failure = NativeFixture::failure(handle);
        // One expected text serves both outcomes. For the upper-case hash the failure is empty and
        // value() gives the lower-case hash; for 63 digits the failure text itself is compared.
        EXPECT_EQ(failure.empty() ? value() : failure, c.expected) << c.what;
        // The text alone does not show how callers can tell a refusal from other errors, so the
        // stored exception is thrown again and its case is checked.
        if (c.rejected) {
            try {
                std::rethrow_exception(handle.error());
            } catch (const WalletError& error) {
                EXPECT_EQ(error.errorCase(), WalletError::Case::rejected);
            }
        }
    }
}

TEST(NativeWalletConnectRequest, ASecondRequestIsRefusedAndNeverReachesTheWallet) {
    Active a;
    auto first = a.sign();
    (void)a.f.nextRequest(a.topic);
    auto second = a.send();
    // Nobody has answered the first request, so the second can only finish by being refused on the
    // spot.
    ASSERT_TRUE(a.f.finish(second.handle));
    EXPECT_EQ(NativeFixture::failure(second.handle), "Another wallet request is pending");
    a.f.loop.settle();
    // The one request counted is the first signature. The loop is settled before counting, so that
    // a second message still on its way would show up here.
    EXPECT_EQ(a.f.publishedRequests(), 1u);
    // The refusal must not release the slot, which still belongs to the first request.
    EXPECT_TRUE(a.provider.object->requestPending());
    EXPECT_FALSE(first.handle.isFinished());
}

TEST(NativeWalletConnectRequest, ACancelledSignatureFreesTheSlotACancelledTransactionKeepsWaiting) {
    Active a;
    auto signing = a.sign();
    (void)a.f.nextRequest(a.topic);
    signing.handle.cancel();
    // The wallet gives no answer here; the cancellation alone ends the request.
    ASSERT_TRUE(a.f.finish(signing.handle));
    EXPECT_EQ(NativeFixture::failure(signing.handle), "cancelled");
    EXPECT_FALSE(a.provider.object->requestPending());

    auto sending = a.send();
    const auto asked = a.f.nextRequest(a.topic);
    sending.handle.cancel();
    // Lets the cancellation take its full effect first, otherwise the next check could pass merely
    // because nothing had run yet.
    a.f.loop.settle();
    EXPECT_FALSE(sending.handle.isFinished()) << "a transaction may already be on its way";
    EXPECT_TRUE(a.provider.object->requestPending());
    a.f.wallet.answer(a.topic, a.f.idOf(asked), JSONValue("0x" + std::string(64, 'b')), 1109);
    ASSERT_TRUE(a.f.finish(sending.handle));
    // The earlier cancellation leaves no trace: once the wallet answers, the caller gets the hash
    // and not "cancelled".
    EXPECT_EQ(NativeFixture::failure(sending.handle), "");
    EXPECT_EQ(**sending.value, "0x" + std::string(64, 'b'));
}

TEST(NativeWalletConnectRequest, AnAnswerAfterTheTimeOutIsIgnored) {
    Active a;
    auto sending = a.send();
    const auto asked = a.f.nextRequest(a.topic);
    // The limit is 120 seconds. At 119 the request still waits, and one more second ends it.
    a.f.advance(119s);
    EXPECT_FALSE(sending.handle.isFinished());
    a.f.advance(1s);
    ASSERT_TRUE(a.f.finish(sending.handle));
    EXPECT_EQ(NativeFixture::failure(sending.handle),
              "Wallet response timed out. Check any transaction in your wallet before retrying.");
    EXPECT_FALSE(a.provider.object->requestPending());
    // A new request is waiting when the late answer to the old one arrives: it is not taken for it.
    auto next = a.send();
    const auto nextAsked = a.f.nextRequest(a.topic);
    a.f.wallet.answer(a.topic, a.f.idOf(asked), JSONValue("0x" + std::string(64, 'c')), 1109);
    a.f.loop.settle();
    EXPECT_FALSE(next.handle.isFinished());
    a.f.wallet.answer(a.topic, a.f.idOf(nextAsked), JSONValue("0x" + std::string(64, 'd')), 1109);
    ASSERT_TRUE(a.f.finish(next.handle));
    // The late answer carried a hash of c digits and the right one a hash of d digits, so the
    // value shows which answer was taken. The request id is what tells them apart, as both arrive
    // on the same topic.
    EXPECT_EQ(**next.value, "0x" + std::string(64, 'd'));
    EXPECT_TRUE(a.provider.failures().empty()) << "a time-out leaves the session as it is";
}

TEST(NativeWalletConnectRequest, AfterPermissionIsLostASignatureIsDroppedATransactionHashReturned) {
    for (const bool transaction : {false, true}) {
        Active a;
        TaskHandle handle;
        std::shared_ptr<std::optional<std::string>> hash;
        if (transaction) {
            auto sending = a.send();
            handle = sending.handle;
            hash = sending.value;
        } else {
            handle = a.sign().handle;
        }
        const auto asked = a.f.nextRequest(a.topic);
        // The permission goes after the request has reached the wallet and before the answer, so
        // the check made on sending has already passed and only the one made after the answer can
        // notice it.
        a.provider.object->disableTopic(a.topic);
        a.f.wallet.answer(a.topic, a.f.idOf(asked),
                          JSONValue(transaction ? "0x" + std::string(64, 'e') : test::kSignatureHex), 1109);
        ASSERT_TRUE(a.f.finish(handle));
        if (transaction) {
            EXPECT_EQ(NativeFixture::failure(handle), "");
            // The hash is handed over despite the lost permission: it is the caller's only trace
            // of a transaction the wallet reports. A signature in the same position is withheld.
            EXPECT_EQ(**hash, "0x" + std::string(64, 'e'));
        } else {
            EXPECT_EQ(NativeFixture::failure(handle), kSignRefused);
        }
    }
}

TEST(NativeWalletConnectRequest, ATransactionForAnotherChainOrSenderSendsNothing) {
    Active a;
    // Each transaction breaks one half of the match: the first has the right sender on chain 1,
    // the second the right chain with another sender.
    for (const auto& transaction :
         {transfer(1), WalletTransaction::make(test::kOtherPeerAddress, test::kOtherPeerAddress, "0xa9059cbb", 42161)}) {
        auto sending = a.send(transaction);
        ASSERT_TRUE(a.f.finish(sending.handle));
        EXPECT_EQ(NativeFixture::failure(sending.handle), "Transaction does not match the reviewed wallet and chain");
    }
    a.f.loop.settle();
    EXPECT_EQ(a.f.publishedRequests(), 0u);
    EXPECT_FALSE(a.provider.object->requestPending());
}

TEST(NativeWalletConnectRequest, SwitchingStaysWithinTheApprovedChains) {
    struct Case {
        const char* what;
        std::uint64_t chain;
        std::string failure;
        bool newConnection;
    };
    const Case cases[] = {
        {"its own chain", 42161, "", false},
        {"an approved chain", 1, "", true},
        {"a chain the session did not approve", 10, kSignRefused, false},
    };
    for (const auto& c : cases) {
        // The session covers chains 42161 and 1, and the connection starts on 42161. Chain 10 is
        // therefore the one the wallet did not approve.
        Active a({"eip155:42161:" + kWalletAddress, "eip155:1:" + kWalletAddress});
        EVMDepositNetwork network;
        network.chainID = c.chain;
        auto switched = a.f.start<WalletConnection>([&] { return a.provider.object->switchNetwork(network, a.connection); });
        ASSERT_TRUE(a.f.finish(switched.handle));
        ASSERT_EQ(NativeFixture::failure(switched.handle), c.failure) << c.what;
        const auto current = *a.provider.object->connection();
        if (c.newConnection) {
            // The id changes although the wallet and the account stay the same, so a connection
            // saved before the switch no longer equals the current one.
            EXPECT_NE(current.id(), a.connection.id()) << c.what;
            EXPECT_EQ(current.chainID(), c.chain) << c.what;
            EXPECT_EQ(**switched.value, current) << c.what;
            // The first event comes from the approval and the second from the switch. Switching to
            // the chain already in use reports nothing, so that branch stays at one.
            ASSERT_EQ(a.provider.events.size(), 2u) << c.what;
            EXPECT_EQ(a.provider.events[1].connection, current) << c.what;
            EXPECT_EQ(a.provider.events[1].walletName, "Test Wallet") << c.what;
        } else {
            EXPECT_EQ(current, a.connection) << c.what;
            EXPECT_EQ(a.provider.events.size(), 1u) << c.what;
        }
        EXPECT_EQ(a.f.publishedRequests(), 0u) << c.what << ": nothing is asked of the wallet";
    }
}

TEST(NativeWalletConnectRequest, StopKeepsOrEndsTheSavedSession) {
    for (const bool preserve : {true, false}) {
        Active a;
        // stop() yields no value, so the coroutine returns Unit to give start() a result type.
        auto stopping = a.f.start<Unit>([&]() -> Task<Unit> {
            auto stopped = a.provider.object->stop(preserve);
            co_await std::move(stopped);
            co_return Unit{};
        });
        ASSERT_TRUE(a.f.finish(stopping.handle));
        ASSERT_EQ(a.provider.events.size(), 2u);
        EXPECT_EQ(a.provider.events[1].kind, WalletEvent::Kind::disconnected);
        EXPECT_EQ(a.provider.object->sdk(), nullptr);
        EXPECT_EQ(a.provider.object->subscriptionCount(), 0u);
        EXPECT_FALSE(a.provider.object->watchdogRunning());
        // A second provider of the same fixture shows what the stopped one left behind for its
        // successors.
        auto& next = a.f.make();
        auto listing = a.f.start<std::vector<std::string>>(
            [&next] { return next.object->savedAddresses(NetworkEnvironment::mainnet); });
        ASSERT_TRUE(a.f.finish(listing.handle));
        // The fallback text separates a listing that gave no result from an empty one, which is
        // the right answer when the session was not preserved.
        const auto listed = listing.value->value_or(std::vector<std::string>{"(not listed)"});
        EXPECT_EQ(listed, preserve ? std::vector<std::string>{kWalletLower} : std::vector<std::string>{}) << preserve;
        EXPECT_EQ(next.object->disabledTopics().contains(a.topic), !preserve);
        if (!preserve) {
            // Ending the session for good also tells the wallet, on the session's own topic. When
            // it is preserved, no such message is looked for.
            const auto deleted = a.f.wallet.next(a.topic);
            EXPECT_EQ(deleted.payload["method"].string(), std::optional<std::string_view>("wc_sessionDelete"));
        }
    }
}

TEST(NativeWalletConnectRequest, StopDuringARequestFailsIt) {
    Active a;
    auto signing = a.sign();
    (void)a.f.nextRequest(a.topic);
    auto stopping = a.f.start<Unit>([&]() -> Task<Unit> {
        auto stopped = a.provider.object->stop(true);
        co_await std::move(stopped);
        co_return Unit{};
    });
    // The wallet does not answer the signature, so only stop() can end it. The text is the one an
    // invalidation without a reason gives.
    ASSERT_TRUE(a.f.finish(signing.handle));
    EXPECT_EQ(NativeFixture::failure(signing.handle), "Wallet disconnected");
    ASSERT_TRUE(a.f.finish(stopping.handle));
}

} // namespace
} // namespace veltrane

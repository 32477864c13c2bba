// The WalletConnect client's per-message work: sealing and opening a 2 KB JSON-RPC message with its
// parse, a relay frame (irn_subscription) read down to the JSON-RPC message it carries, and one relay
// frame taken by the relay link and the client down to the stream event it announces (with the
// acknowledgement and the client's answer queued; their writes run outside the timing).
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/walletconnect/WalletConnectEnvelope.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VeltraneCore/support/Bytes.h"
#include "tests/walletconnect/WalletConnectPeer.h"

namespace {

using namespace veltrane;

std::array<std::uint8_t, 32> benchKey() {
    std::array<std::uint8_t, 32> key{};
    // Gives 1, 8, 15 and so on up to 31 * 7 + 1 = 218, which still fits a byte, so the cast drops
    // nothing.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    return key;
}

// A wc_sessionRequest of about 2 KB: typed data with a long message.
std::string requestText() {
    std::string text = R"({"id":1700000000000001,"jsonrpc":"2.0","method":"wc_sessionRequest","params":{"chainId":"eip155:42161","request":{"method":"eth_signTypedData_v4","params":["0x1111111111111111111111111111111111111111",")";
    // The typed data travels as a JSON string inside the request, so its quotes are escaped. In a
    // raw literal the backslashes reach the text as written. The padding counts them too and stops
    // at 1,900 to 1,909 characters.
    std::string typed = R"({\"domain\":{\"name\":\"Exchange\",\"version\":\"1\",\"chainId\":1337},\"message\":{\"note\":\")";
    while (typed.size() < 1900) typed += "abcdefghij";
    typed += R"(\"},\"primaryType\":\"Agent\"})";
    // Closes the string and the params array, then the request, the outer params and the message,
    // in that order. The expiry therefore belongs to the request object.
    text += typed + R"("],"expiryTimestamp":1700000300}}})";
    return text;
}

void SealAndOpen2KBMessage(benchmark::State& state) {
    const auto key = benchKey();
    const std::string text = requestText();
    for (auto _ : state) {
        const std::string sealed = WalletConnectEnvelope::seal(key, text);
        auto message = WalletConnectEnvelope::openMessage(key, sealed);
        benchmark::DoNotOptimize(message);
    }
    // Counts the plaintext once per iteration, although each iteration both seals and opens it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(SealAndOpen2KBMessage);

void RelayFrameToMessage(benchmark::State& state) {
    const auto key = benchKey();
    // Sealed once, outside the timing. The envelope is base64 text, so it can be spliced into the
    // frame without JSON escaping.
    const std::string envelope = WalletConnectEnvelope::seal(key, requestText());
    const std::string frame =
        R"({"id":1700000000000123,"jsonrpc":"2.0","method":"irn_subscription","params":{"id":"sub","data":{"topic":")" +
        std::string(64, 'a') + R"(","message":")" + envelope + R"(","publishedAt":1700000000000,"tag":1108}}})";
    for (auto _ : state) {
        // Two JSON reads are timed: the relay's frame here, and the message inside the envelope
        // once openMessage has decrypted it.
        const JSONValue relay = JSONValue::parse(frame);
        const auto sealed = relay["params"]["data"]["message"].string();
        auto message = WalletConnectEnvelope::openMessage(key, *sealed);
        benchmark::DoNotOptimize(message);
    }
}
BENCHMARK(RelayFrameToMessage);

} // namespace

namespace {
// With OpenOnly and ParseOnly, this splits the figure of SealAndOpen2KBMessage into its parts;
// OpenOnly calls open() rather than openMessage(), leaving the JSON read to ParseOnly.
void SealOnly(benchmark::State& state) {
    const auto key = benchKey();
    const std::string text = requestText();
    for (auto _ : state) benchmark::DoNotOptimize(WalletConnectEnvelope::seal(key, text));
}
BENCHMARK(SealOnly);
void OpenOnly(benchmark::State& state) {
    const auto key = benchKey();
    const std::string sealed = WalletConnectEnvelope::seal(key, requestText());
    for (auto _ : state) benchmark::DoNotOptimize(WalletConnectEnvelope::open(key, sealed));
}
BENCHMARK(OpenOnly);
void ParseOnly(benchmark::State& state) {
    const std::string text = requestText();
    for (auto _ : state) benchmark::DoNotOptimize(JSONValue::parse(text));
}
BENCHMARK(ParseOnly);
}

namespace {

// A client with a settled session over the loopback relay, and a relay link of its own subscribed to
// the session's topic whose socket's text handler takes the measured frames; what the link delivers goes
// to the client's own handler, as the client's link would hand it on.
struct SettledClient {
    // Subscribes first, so that the settlement cannot be missed, then pairs a test wallet and runs
    // the loop until the session's topic is known. The second link and the envelope both need that
    // topic. The callbacks capture this, so the object must stay where it was built.
    SettledClient() {
        client = std::make_shared<WalletConnectClient>(test::clientConfiguration(loop, relay, secrets, records));
        subscriptions.push_back(client->sessionEvent.subscribe([this](const WalletConnectSessionEvent&) { ++events; }));
        subscriptions.push_back(client->sessionSettled.subscribe([this](const WalletConnectSession& s) { topic = s.topic; }));
        test::TestWallet wallet(loop, relay);
        const auto uri = loop.run(client->connect(test::proposalNamespaces()));
        wallet.pair(uri.text);
        (void)wallet.approve();
        loop.runUntil([&] { return !topic.empty(); });

        RelayClientOptions options;
        options.relayURL = relay.url();
        options.projectID = "0123456789abcdef0123456789abcdef";
        options.executor = loop.executor();
        options.clock = loop.clock;
        // Keeps a reference to the socket the link asks for, since its text handler is needed
        // below.
        options.makeSocket = [this, socketOptions = loop.sockets(relay.trustAnchorPEM())](std::string url) {
            socket = WalletConnectSocketFactory(socketOptions).create(std::move(url));
            return socket;
        };
        options.authToken = [this](const std::string& audience) -> Task<std::string> {
            // The token takes seconds, hence the division of the wall clock's milliseconds; 86'400
            // seconds is one day.
            co_return RelayAuth::token(seed, "bench", audience, loop.clock->wallMilliseconds() / 1000, 86'400);
        };
        link = RelayClient::make(options);
        // Installed before subscribing, so that nothing can arrive on the link without a handler.
        link->onMessage = client->relay()->onMessage;
        loop.run(link->subscribe(topic));
        // Read only after the subscription has completed: the link creates its socket on the way,
        // and before that the pointer is null.
        deliver = socket->onText();

        // The session's symmetric key comes from the secret store shared with the client, which
        // lets the client open what is sealed here.
        const auto key = secrets->read("com.veltranex.test.walletconnect", "sym:" + topic);
        const JSONValue event(JSONValue::Object{
            {"id", JSONValue(std::int64_t{1'700'000'000'000'001})},
            {"jsonrpc", JSONValue("2.0")},
            {"method", JSONValue("wc_sessionEvent")},
            {"params", JSONValue(JSONValue::Object{
                           {"chainId", JSONValue("eip155:42161")},
                           {"event", JSONValue(JSONValue::Object{{"data", JSONValue(1)}, {"name", JSONValue("chainChanged")}})}})}});
        envelope = WalletConnectEnvelope::seal(key->bytes(), event.write());
    }

    // Subscriptions go before the client because their callbacks use this object's members. The
    // last settle() runs what the disconnect and the release queued, while the loop and the relay
    // still exist.
    ~SettledClient() {
        link->disconnect();
        subscriptions.clear();
        client.reset();
        loop.settle();
    }

    // Only the outer id changes from frame to frame; the envelope, with the JSON-RPC id inside it,
    // is repeated.
    std::string frame(std::int64_t id) const {
        return R"({"id":)" + std::to_string(id) + R"(,"jsonrpc":"2.0","method":"irn_subscription","params":{"id":"sub","data":{"topic":")" +
               topic + R"(","message":")" + envelope + R"(","publishedAt":1700000000000,"tag":1110}}})";
    }

    // Members are destroyed in reverse order, so the relay and the loop outlive the client, the
    // socket and the link declared after them.
    test::LoopbackRelay relay;
    test::DrivenLoop loop;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<test::MemoryRecords> records = std::make_shared<test::MemoryRecords>();
    std::shared_ptr<WalletConnectClient> client;
    std::vector<WalletConnectSubscription> subscriptions;
    std::string topic;
    LockedBytes seed = WalletConnectKeys::randomKey();
    std::shared_ptr<WalletConnectSocket> socket;
    std::shared_ptr<RelayClient> link;
    WalletConnectSocket::TextCallback deliver;
    std::string envelope;
    std::uint64_t events = 0;
};

void RelayFrameToStreamEvent(benchmark::State& state) {
    SettledClient settled;
    if (!settled.deliver) {
        state.SkipWithError("no settled session");
        return;
    }
    // Incremented before use, so the first frame carries 1'800'000'000'000'001 and no two frames
    // share an id.
    std::int64_t id = 1'800'000'000'000'000;
    for (auto _ : state) {
        state.PauseTiming();
        // Built while the timing is paused, then moved into the handler, so the string's
        // construction stays out of the figure.
        std::string frame = settled.frame(++id);
        state.ResumeTiming();
        settled.deliver(std::move(frame));
        state.PauseTiming();
        // The acknowledgement and the client's answer go out here, untimed.
        settled.loop.settle();
        state.ResumeTiming();
    }
    // Exactly one event per frame is required: a dropped frame, or one announced twice, turns the
    // run into an error instead of a misleading time.
    if (settled.events != static_cast<std::uint64_t>(state.iterations())) state.SkipWithError("an event did not arrive");
}
BENCHMARK(RelayFrameToStreamEvent);

} // namespace

#pragma once

// Native WalletConnect providers on the test's own loop (virtual clock) over a loopback relay, with
// the core tests' wallet on the other side, so a test can send exactly the message a case needs. Every
// provider of a fixture shares one process-wide client, as in the application.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/wallet/NativeWalletConnect.h"
#include "VeltraneCore/signing/WalletError.h"
#include "VeltraneCore/support/SecretStore.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "tests/walletconnect/WalletConnectPeer.h"

namespace veltrane::test {

inline const std::string kProjectID = "0123456789abcdef0123456789abcdef";
inline const std::string kWalletLower = "0x8ba1f109551bd432803012645ac136ddd64dba72";
// What the wallet answers a signature its session was not approved for.
inline const std::string kSignRefused =
    "This wallet session does not allow eth_signTypedData_v4 on the selected chain. Reconnect to approve it.";
inline const std::string kOtherPeerAddress = "0x00000000000000000000000000000000000000b2";

// A 65-byte signature as a wallet returns it (r and s non-zero, v 27).
inline const std::string kSignatureHex = "0x" + std::string(64, '1') + std::string(64, '2') + "1b";

// A typed-data document the wallet is asked to sign.
inline JSONValue noteDocument() {
    return JSONValue::parse(
        R"({"types":{"EIP712Domain":[{"name":"name","type":"string"},{"name":"chainId","type":"uint256"}],)"
        R"("Note":[{"name":"note","type":"string"}]},"primaryType":"Note","domain":{"name":"VeltraneX","chainId":42161},)"
        R"("message":{"note":"approve"}})");
}

// One provider and what it reported through onEvent.
struct Provider {
    std::unique_ptr<NativeWalletConnect> object;
    std::vector<WalletEvent> events;

    std::vector<std::string> failures() const {
        std::vector<std::string> texts;
        for (const auto& event : events) {
            if (event.kind == WalletEvent::Kind::failed) texts.push_back(event.text);
        }
        return texts;
    }
};

// What a task started by the fixture produced.
template <class T>
struct Started {
    TaskHandle handle;
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
};

class NativeFixture {
public:
    NativeFixture() : wallet(loop, relay) {}

    ~NativeFixture() {
        for (auto& provider : providers) provider->object.reset();
        slot->reset();
        loop.settle();
    }

    NativeWalletConnect::Environment environment() {
        NativeWalletConnect::Environment environment;
        environment.configuredProjectID = [] { return kProjectID; };
        environment.group = [] { return std::optional<std::string>("test-group"); };
        environment.secrets = secrets;
        environment.relayURL = relay.url();
        environment.webAddress = "https://example.test";
        environment.sockets = loop.sockets(relay.trustAnchorPEM());
        environment.executor = loop.executor();
        // The keyring is asked on the loop the test drives.
        environment.keyring = loop.executor();
        environment.clock = loop.clock;
        environment.client = slot;
        return environment;
    }

    Provider& make() {
        providers.push_back(std::make_unique<Provider>());
        Provider* provider = providers.back().get();
        provider->object = std::make_unique<NativeWalletConnect>(preferences, environment());
        provider->object->onEvent = [provider](const WalletEvent& event) { provider->events.push_back(event); };
        return *provider;
    }

    template <class T>
    Started<T> start(std::function<Task<T>()> work) {
        Started<T> started;
        started.handle = TaskHandle::spawn(loop.executor(), [work = std::move(work), value = started.value]() -> Task<void> {
            auto running = work();
            if constexpr (std::is_void_v<T>) {
                co_await std::move(running);
            } else {
                *value = co_await std::move(running);
            }
        });
        loop.settle();
        return started;
    }

    bool finish(const TaskHandle& handle) { return loop.runUntil([&] { return handle.isFinished(); }); }

    // The text the task ended with ("" for success, "cancelled" for a cancellation).
    static std::string failure(const TaskHandle& handle) {
        if (!handle.error()) return "";
        try {
            std::rethrow_exception(handle.error());
        } catch (const CancellationError&) {
            return "cancelled";
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    // Pairs the provider and has the wallet approve with the accounts and methods; returns the session
    // topic once the provider followed it.
    std::string pairAndApprove(Provider& provider, std::vector<std::string> accounts = {"eip155:42161:" + kWalletAddress},
                               std::vector<std::string> methods = {"eth_signTypedData_v4", "eth_sendTransaction"},
                               NetworkEnvironment network = NetworkEnvironment::mainnet) {
        auto uri = start<std::string>([&provider, network] { return provider.object->pair(network); });
        EXPECT_TRUE(finish(uri.handle));
        EXPECT_EQ(failure(uri.handle), "");
        const std::size_t before = provider.events.size();
        wallet.pair(uri.value->value_or(""));
        wallet.approve(std::move(accounts), std::move(methods));
        EXPECT_TRUE(loop.runUntil([&] { return provider.events.size() > before; }));
        return wallet.sessionTopic;
    }

    // The wallet's next request on the topic: its id, method and params.
    TestWallet::Message nextRequest(const std::string& topic) {
        TestWallet::Message message = wallet.next(topic);
        EXPECT_EQ(message.payload["method"].string(), std::optional<std::string_view>("wc_sessionRequest"));
        // The relay has answered the publish too, so virtual time can pass without timing it out.
        EXPECT_TRUE(loop.runUntil([&] { return (*slot)->relay()->pendingRequests() == 0; }));
        return message;
    }

    std::int64_t idOf(const TestWallet::Message& message) { return json::integerValue(message.payload["id"]).value_or(0); }

    // Requests published to the relay so far.
    std::size_t publishedRequests() const {
        std::size_t count = 0;
        for (const auto& published : relay.published()) count += published.tag == 1108;
        return count;
    }

    void advance(std::chrono::seconds duration) { loop.advance(duration); }

    LoopbackRelay relay;
    DrivenLoop loop;
    TestWallet wallet;
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
    std::shared_ptr<InMemorySettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<std::shared_ptr<WalletConnectClient>> slot = std::make_shared<std::shared_ptr<WalletConnectClient>>();
    std::vector<std::unique_ptr<Provider>> providers;
};

} // namespace veltrane::test

#pragma once

// The balance transfer service's world in a test: a loopback HTTPS venue whose info endpoint answers
// the three balance reads (the account's abstraction mode as the test sets it) and whose exchange
// endpoint rebuilds the EIP-712 digest of every posted "usdClassTransfer" from the action's own members,
// recovers its signer and answers as scripted (acknowledged, refused, unverifiable, HTTP 500, dropped
// or held; every post counted); the known-key wallet of kOwner; a settings store; virtual time on one
// manual clock (wall clock for nonces, its monotonic seconds for preview ages) and a manual clock of
// the venue client's transport, which a test advances to time a post out.

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VeltraneApp/activity/BalanceTransferService.h"
#include "VeltraneCore/signing/EthereumSigning.h"
#include "VeltraneCore/signing/Keccak256.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "tests/app/ExecutionServiceFixture.h"

namespace veltrane::test {

// The digest a wallet signs for a posted spot/perp transfer, rebuilt from the posted action.
inline EthereumSigning::Word postedTransferDigest(const JSONValue& action) {
    const auto hashText = [](std::string_view value) {
        return Keccak256::hash({reinterpret_cast<const std::uint8_t*>(value.data()), value.size()});
    };
    const std::string typeString =
        "VeltraneTransaction:UsdClassTransfer(string veltraneChain,string amount,bool toPerp,uint64 nonce)";
    const std::vector<EthereumSigning::Word> members{
        hashText(typeString),
        hashText(action["veltraneChain"].string().value_or("")),
        hashText(action["amount"].string().value_or("")),
        EthereumSigning::word(static_cast<std::uint64_t>(action["toPerp"].bool_().value_or(false) ? 1 : 0)),
        EthereumSigning::word(static_cast<std::uint64_t>(action["nonce"].int64().value_or(0))),
    };
    std::vector<std::uint8_t> encoded;
    for (const auto& m : members) encoded.insert(encoded.end(), m.begin(), m.end());
    const auto chain = std::stoull(std::string(action["signatureChainId"].string().value_or("0x0").substr(2)), nullptr, 16);
    return EthereumSigning::typedDataDigest(EthereumSigning::domain("VeltraneSignTransaction", chain),
                                            Keccak256::hash(encoded));
}

struct TransferFixture {
    StandInMainLoop& loop = StandInMainLoop::make();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1'700'000'000'000, 1000);
    // Times the venue client's requests; nobody advances it unless a test times a post out.
    std::shared_ptr<ManualClock> transportClock = std::make_shared<ManualClock>();
    FrameChanges frames;
    HTTPTestServer venue{HTTPTestServer::Options{TestCertificateAuthority::shared().issue({"localhost"})}};
    std::shared_ptr<VeltraneAPI> api;
    std::shared_ptr<ScriptedWallet> scripted = std::make_shared<ScriptedWallet>();
    KnownKeyWallet wallet{*scripted};
    std::shared_ptr<SettingsStore> store;
    // Where the service writes its marker to disk (on the loop when empty); set before make().
    boost::asio::any_io_executor fileWorker;
    std::unique_ptr<BalanceTransferService> service;

    std::mutex mutex;
    std::string mode = R"("default")";
    std::string withdrawable = "100";
    std::string spot = R"({"balances":[{"coin":"USDC","token":0,"total":"50","hold":"0"}]})";
    std::deque<HTTPTestReply> exchangeReplies;  // default: acknowledged when the owner signed
    std::shared_ptr<HTTPTestHold> exchangeHold;
    std::map<std::string, std::shared_ptr<HTTPTestHold>> infoHolds;  // the next read of each type
    std::vector<std::string> posts;
    std::vector<std::string> signers;
    std::vector<std::string> infoTypes;
    // The account whose signature the venue accepts.
    std::string expectedSigner = kOwner;

    explicit TransferFixture(std::shared_ptr<SettingsStore> preferences = nullptr)
        : store(preferences ? std::move(preferences) : std::make_shared<OpenSettingsStore>()) {
        HTTPTransportOptions http;
        http.extraTrustAnchorPEM = TestCertificateAuthority::shared().certificatePEM();
        http.clock = transportClock;
        api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport(http), VeltraneAPI::Options{venue.url(""), clock});
        scripted->connect(kOwner, kChain);
        venue.setHandler([this](const HTTPTestRequest& request) { return answer(request); });
        make();
    }

    ~TransferFixture() {
        service.reset();
        loop.poll();
    }

    void make() {
        service.reset();
        BalanceTransferService::Options options;
        options.clock = clock;
        options.frames = &frames;
        options.fileWorker = fileWorker;
        service = std::make_unique<BalanceTransferService>(api, wallet, store, std::move(options));
    }

    BalanceTransferService& s() { return *service; }

    HTTPTestReply answer(const HTTPTestRequest& request) {
        std::lock_guard lock(mutex);
        const JSONValue body = JSONValue::parse(request.body);
        if (request.target.ends_with("/exchange")) {
            posts.push_back(request.body);
            const JSONValue& sig = body["signature"];
            std::string signer;
            try {
                signer = EthereumSigning::recover(
                    WalletSignature{std::string(sig["r"].string().value_or("")), std::string(sig["s"].string().value_or("")),
                                    static_cast<std::uint64_t>(sig["v"].int64().value_or(0))},
                    postedTransferDigest(body["action"]));
            } catch (...) {
            }
            signers.push_back(signer);
            HTTPTestReply reply = signer == expectedSigner ? HTTPTestReply::json(R"({"status":"ok","response":{"type":"default"}})")
                                                   : HTTPTestReply::json(R"({"status":"err","response":"signer"})");
            if (!exchangeReplies.empty()) {
                reply = exchangeReplies.front();
                exchangeReplies.pop_front();
            }
            if (exchangeHold) {
                auto hold = std::move(exchangeHold);
                exchangeHold.reset();
                return HTTPTestReply::held(hold, reply);
            }
            return reply;
        }
        const std::string type(body["type"].string().value_or(""));
        infoTypes.push_back(type);
        if (auto held = infoHolds.find(type); held != infoHolds.end()) {
            auto hold = held->second;
            infoHolds.erase(held);
            return HTTPTestReply::held(hold, info(type));
        }
        return info(type);
    }

    // Called under the mutex.
    HTTPTestReply info(const std::string& type) {
        if (type == "userAbstraction") return HTTPTestReply::json(mode);
        if (type == "spotClearinghouseState") return HTTPTestReply::json(spot);
        if (type == "clearinghouseState") {
            return HTTPTestReply::json(R"({"assetPositions":[],"marginSummary":{"accountValue":"100","totalMarginUsed":"0",)"
                                       R"("totalNtlPos":"0"},"withdrawable":")" + withdrawable + R"(","time":7})");
        }
        return HTTPTestReply::json("null", 404);
    }

    void replyToPost(HTTPTestReply reply) {
        std::lock_guard lock(mutex);
        exchangeReplies.push_back(std::move(reply));
    }
    std::shared_ptr<HTTPTestHold> holdPost() {
        auto hold = std::make_shared<HTTPTestHold>();
        std::lock_guard lock(mutex);
        exchangeHold = hold;
        return hold;
    }
    std::shared_ptr<HTTPTestHold> holdInfo(const std::string& type) {
        auto hold = std::make_shared<HTTPTestHold>();
        std::lock_guard lock(mutex);
        infoHolds[type] = hold;
        return hold;
    }
    void setSpotTotal(const std::string& total) {
        std::lock_guard lock(mutex);
        spot = R"({"balances":[{"coin":"USDC","token":0,"total":")" + total + R"(","hold":"0"}]})";
    }
    void setMode(std::string reply) {
        std::lock_guard lock(mutex);
        mode = std::move(reply);
    }
    std::size_t postCount() {
        std::lock_guard lock(mutex);
        return posts.size();
    }
    std::vector<std::string> postedBodies() {
        std::lock_guard lock(mutex);
        return posts;
    }
    std::vector<std::string> recovered() {
        std::lock_guard lock(mutex);
        return signers;
    }

    void run(Task<void> task) {
        auto handle = start(std::move(task));
        EXPECT_TRUE(finished(handle));
    }
    TaskHandle start(Task<void> task) {
        auto handle = TaskHandle::spawn(loop.executor(), [t = std::make_shared<Task<void>>(std::move(task))]() -> Task<void> {
            co_await std::move(*t);
        });
        loop.poll();
        return handle;
    }
    bool finished(const TaskHandle& task) { return loop.runUntil([&] { return task.isFinished(); }); }
    // Drives the loop until the venue holds the post.
    bool held(const HTTPTestHold& hold) {
        for (int round = 0; round < 400; ++round) {
            loop.poll();
            if (hold.waitUntilHeld(1, std::chrono::milliseconds(25))) return true;
        }
        return false;
    }
    void advance(double seconds) {
        clock->advance(std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000)), [this] { loop.poll(); });
    }

    std::optional<std::string> stored() const { return store->string("funding.transfer.pending.mainnet"); }

    // A reviewed transfer of `amount` in the direction.
    void previewTransfer(std::string amount = "10", bool toPerp = true) {
        s().setToPerp(toPerp);
        s().setAmount(std::move(amount));
        run(s().makePreview());
        ASSERT_TRUE(s().preview()) << s().detail().value_or("");
    }
};

} // namespace veltrane::test

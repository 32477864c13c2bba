#pragma once

// The isolated-margin service's world in a test: the execution service's world without a trading
// session (a loopback HTTPS venue whose exchange endpoint recovers the signer of every posted body and
// refuses any but the connected owner, the known-key wallet, virtual time) whose account holds an
// isolated long of 1 ETH at a mark of 3,000 with 1,000 USDC of margin equity, a catalog and margin
// table of BTC and ETH, and the real margin service over the venue client's default reads on a
// virtual receipt clock and a virtual wall clock.

#include <memory>
#include <optional>
#include <string>

#include "VeltraneApp/margin/IsolatedMarginService.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/venue/MarketCatalogSnapshot.h"
#include "tests/app/ExecutionServiceFixture.h"
#include "tests/support/TestPaths.h"

namespace veltrane::test {

// Long 1 ETH at leverage 10 (isolated): value 3,000, raw USD -2,000, so equity 1,000; required margin
// 300, so 700 may be removed; the account's 100,000 withdrawable may be added.
inline std::string isolatedETH(const std::string& size = "1", int leverage = 10, const std::string& type = "isolated") {
    return R"({"type":"oneWay","position":{"coin":"ETH","szi":")" + size +
           R"(","entryPx":"3000","positionValue":"3000","unrealizedPnl":"0","returnOnEquity":"0","liquidationPx":null,)"
           R"("marginUsed":"1000","maxLeverage":25,"leverage":{"type":")" + type + R"(","value":)" +
           std::to_string(leverage) + R"(,"rawUsd":"-2000"},"cumFunding":{"allTime":"0","sinceOpen":"0","sinceChange":"0"}}})";
}

inline std::string marginUniverse(int ethMaxLeverage) {
    return R"({"universe":[{"name":"BTC","szDecimals":5,"maxLeverage":40,"marginTableId":40},)"
           R"({"name":"ETH","szDecimals":4,"maxLeverage":)" + std::to_string(ethMaxLeverage) +
           R"(,"marginTableId":25}],)"
           R"("marginTables":[[40,{"description":"","marginTiers":[{"lowerBound":"0.0","maxLeverage":40}]}],)"
           R"([25,{"description":"","marginTiers":[{"lowerBound":"0.0","maxLeverage":25}]}]]})";
}

inline std::string marginCatalog(int ethMaxLeverage = 25) {
    const std::string context =
        R"({"markPx":"3000","midPx":"3000","prevDayPx":"2900","dayNtlVlm":"1","funding":"0","openInterest":"1","oraclePx":"3000","premium":"0","impactPxs":["1","2"]})";
    return "[" + marginUniverse(ethMaxLeverage) + ",[" + context + "," + context + "]]";
}

struct MarginFixture {
    ExecutionFixture world{false};
    std::shared_ptr<SettingsStore> store;
    std::unique_ptr<IsolatedMarginService> service;
    // The service in use: the fixture's own, or the one it handed to a workspace.
    IsolatedMarginService* active = nullptr;
    // Every age is read on this receipt clock (seconds), set by the test.
    double receipt = 1000;
    // Nonces and expiries.
    std::shared_ptr<ManualClock> wallClock = std::make_shared<ManualClock>(1'700'000'000'000);
    Market eth;

    explicit MarginFixture(std::shared_ptr<SettingsStore> preferences = nullptr)
        : store(preferences ? std::move(preferences) : std::make_shared<InMemorySettingsStore>()) {
        world.positions = isolatedETH();
        world.scriptInfo("meta", marginUniverse(25));
        world.scriptInfo("metaAndAssetCtxs", marginCatalog());
        world.scriptInfo("spotMetaAndAssetCtxs", readFixture("venue/spotMetaAndAssetCtxs.json"));
        const MarketCatalog catalog = world.session.run(world.session.api->catalog());
        for (const Market& market : catalog.markets) {
            if (market.coin == "ETH") eth = market;
        }
        make();
    }

    ~MarginFixture() {
        service.reset();
        // Requests still on their way (an account watched by a workspace, say) are answered without
        // the scripts, which go before the server does; those being answered finish first.
        world.session.venue.setHandler([](const HTTPTestRequest&) { return HTTPTestReply::json("null", 404); });
        world.session.venue.waitUntilHandled();
        world.session.loop.poll();
    }

    void make(IsolatedMarginService::Options options = {}) {
        service.reset();
        options.clock = wallClock;
        options.receiptClock = [this] { return receipt; };
        options.frames = &world.session.frames;
        service = std::make_unique<IsolatedMarginService>(world.session.api, world.wallet, store, std::move(options));
        active = service.get();
    }

    IsolatedMarginService& s() { return *active; }

    // The ETH position as the account shows it now.
    Position position() {
        const AccountState account = world.session.run(world.session.api->account(kOwner));
        for (const auto& entry : account.assetPositions) {
            if (entry.position.coin == "ETH") return entry.position;
        }
        ADD_FAILURE() << "no ETH position";
        return {};
    }
    // The adjustment opened for the ETH position of the connected wallet.
    void open() { ASSERT_TRUE(s().prepare(position(), eth, kOwner)); }
    // Opened and previewed with `amount`.
    void previewed(const std::string& amount = "100", bool adding = true) {
        open();
        s().setAmount(amount);
        s().setAdding(adding);
        run(s().makePreview());
        ASSERT_TRUE(s().preview()) << s().detail().value_or("");
    }

    void run(Task<void> task) { world.session.run(std::move(task)); }
    TaskHandle start(Task<void> task) { return world.start(std::move(task)); }
    bool finished(const TaskHandle& task) { return world.session.loop.runUntil([&] { return task.isFinished(); }); }
    // Drives the service's loop until the venue holds `n` requests at `hold`.
    bool held(const HTTPTestHold& hold, std::size_t n = 1) {
        for (int round = 0; round < 200; ++round) {
            world.session.loop.poll();
            if (hold.waitUntilHeld(n, std::chrono::milliseconds(50))) return true;
        }
        return false;
    }
    // The adjustments posted to the venue.
    std::size_t posts() {
        std::size_t count = 0;
        for (const auto& action : world.postedActions()) {
            if (action.find("updateIsolatedMargin") != std::string::npos) ++count;
        }
        return count;
    }
    std::optional<std::string> stored() const { return store->string("funding.margin.pending.mainnet"); }
};

} // namespace veltrane::test

#pragma once

// A workspace on scripted fakes, ready to trade: the wallet connected is the watched account, the
// selected market's data is live with a fresh mark, and the trading session is active. Tests turn one
// of these off to see a command refuse.

#include <string>

#include "tests/app/WorkspaceStateFixture.h"

namespace veltrane::test {

struct WorkspaceCommandFixture : WorkspaceStateFixture {
    static constexpr const char* kAddress = "0x1111111111111111111111111111111111111111";
    using MarketAccess = MarketDataServiceTestAccess;

    WorkspaceCommandFixture() { withFakes = true; }

    Workspace& buildReady() {
        Workspace& w = buildOnFile();
        // Connected without the connection handler: the account is watched by hand, and the feed
        // starts empty.
        wallet->current = connectionOf(kAddress);
        AccountServiceTestAccess::setWatched(w.account(), kAddress, {});
        liveMarket("BTC", 100);
        session->isActive = true;
        return w;
    }

    // Selects `coin`, live, with a fresh mark and a context whose mid and mark are `price`.
    void liveMarket(const std::string& coin, double price) {
        Workspace& w = workspace();
        MarketAccess::select(w.market(), marketOf(coin));
        MarketAccess::setConnection(w.market(), ConnectionState::live);
        MarketAccess::setFreshMarks(w.market(), {{coin, price}});
        AssetContext context;
        context.markPx = std::to_string(static_cast<long long>(price));
        context.midPx = context.markPx;
        MarketAccess::setContexts(w.market(), {{coin, context}});
    }

    // A plain quantity order of the draft.
    void draft(OrderSide side, OrderKind kind, const std::string& size, const std::string& price = {}) {
        Workspace& w = workspace();
        w.draft().setSide(side);
        w.draft().setKind(kind);
        w.draft().setIsUSD(false);
        w.draft().setSize(size);
        w.draft().setPrice(price);
    }

    // Runs `command` on the main loop until it suspends or ends; the handle tells which.
    TaskHandle begin(std::function<Task<void>()> command) {
        TaskHandle handle = TaskHandle::spawn(loop.executor(), std::move(command));
        loop.runUntil([&] { return handle.isFinished() || anyHeld(); });
        return handle;
    }
    bool finish(const TaskHandle& handle) {
        return runUntil([&] { return handle.isFinished(); });
    }
    bool anyHeld() const {
        return fakes.review->hold.held() || fakes.execution->hold.held() || fakes.protection->previewHold.held() ||
               fakes.protection->confirmHold.held() || fakes.funding->hold.held();
    }
};

// The connected account of the command tests, for code outside the fixture.
inline constexpr const char* kCommandAddress = WorkspaceCommandFixture::kAddress;

} // namespace veltrane::test

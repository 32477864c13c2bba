#pragma once

// What the application's benchmarks build a workspace with: a workspace whose tasks never run (their
// executor is never driven), on a manual clock and hand-driven frames, fed directly by the benchmark.

#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "VeltraneApp/design/DataFrameClock.h"
#include "VeltraneApp/platform/SessionLockMonitor.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "tests/app/WorkspaceStandIns.h"

namespace veltrane::bench {

inline Market perp(const std::string& coin, std::int64_t assetID) {
    return Market(coin, coin + "-USD", assetID, 4, 50, Market::Kind::perp, false, std::nullopt, std::nullopt,
                  std::nullopt, false, std::nullopt, std::nullopt);
}

// The parameters of an idle mainnet workspace: receipt times read from `receipt`.
inline WorkspaceParameters idleWorkspace(boost::asio::io_context& idle, FrameChanges& frames,
                                         std::shared_ptr<double> receipt, std::shared_ptr<ManualClock> clock) {
    WorkspaceParameters p;
    p.api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport());
    p.main = idle.get_executor();
    p.clock = clock;
    p.receiptClock = [receipt = std::move(receipt)] { return *receipt; };
    p.frameChanges = &frames;
    p.frames = std::make_unique<DataFrameClock>(std::make_unique<test::HandDrivenDisplay>(), clock);
    p.lockMonitor = std::make_shared<SessionLockMonitor>(nullptr, nullptr, QString());
    p.marketDataCredentials = std::make_shared<test::NoTokens>();
    p.streamTransportFactory = [] { return std::shared_ptr<MarketStreamTransport>(); };
    return p;
}

// What most application benchmarks start from: preferences, a manual clock, hand-driven frames, the
// number format and, once `open` is called, an idle workspace over them. A benchmark's fixture derives
// from it, so its own views are destroyed before the workspace they show.
struct IdleWorkspaceWorld {
    boost::asio::io_context idle;
    FrameChanges frames;
    std::shared_ptr<double> receipt = std::make_shared<double>(100);
    std::shared_ptr<InMemorySettingsStore> preferences = std::make_shared<InMemorySettingsStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::unique_ptr<NumberFormattingPreferences> numbers = std::make_unique<NumberFormattingPreferences>(*preferences);
    std::unique_ptr<Workspace> workspace;

    // `adjust` changes the parameters before the workspace is made (a real service's factory).
    void open(const std::function<void(WorkspaceParameters&)>& adjust = {}) {
        WorkspaceParameters parameters = idleWorkspace(idle, frames, receipt, clock);
        if (adjust) adjust(parameters);
        workspace = std::make_unique<Workspace>(preferences, std::move(parameters));
    }
};

} // namespace veltrane::bench

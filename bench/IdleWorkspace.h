#pragma once

// What the application's benchmarks build a workspace with: a workspace whose tasks never run (their
// executor is never driven), on a manual clock and hand-driven frames, fed directly by the benchmark.

#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "design/DataFrameClock.h"
#include "platform/SessionLockMonitor.h"
#include "support/Clock.h"
#include "tests/app/WorkspaceStandIns.h"
#include "venue/HTTPTransport.h"
#include "venue/Market.h"
#include "venue/VeltraneAPI.h"
#include "workspace/Workspace.h"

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

} // namespace veltrane::bench

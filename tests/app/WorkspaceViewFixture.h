#pragma once

// The workspace window's views over a real workspace on the loopback venue (HTTPS and WebSocket test
// servers on 127.0.0.1) with the test's virtual clocks. The workspace's changes reach the views when
// the test flushes the frame's changes, as the display frame does in the program.

#include <functional>
#include <memory>
#include <string>


#include <gtest/gtest.h>

#include "tests/app/WorkspaceFixture.h"
#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/events/EventEngine.h"

namespace veltrane::test {

inline constexpr char kWatchedAccount[] = "0x1234567890abcdef1234567890abcdef12345678";
inline constexpr char kOtherAccount[] = "0xabcdefabcdefabcdefabcdefabcdefabcdefabcd";

// An event engine whose ribbon the test raises and clears.
struct RibbonEventEngine final : EventEngine {
    using EventEngine::EventEngine;
    using EventEngine::setRibbon;
};

struct WorkspaceViewFixture {
    explicit WorkspaceViewFixture(NetworkEnvironment environment = NetworkEnvironment::mainnet,
                                  std::function<void(SettingsStore&)> prepare = {}) {
        if (prepare) prepare(*f.preferences);
        WorkspaceParameters parameters = f.parameters();
        parameters.environment = environment;
        auto engine = std::make_unique<RibbonEventEngine>(f.frames);
        events = engine.get();
        parameters.eventEngine = std::move(engine);
        f.owned = std::make_unique<Workspace>(f.preferences, std::move(parameters));
        workspace = f.owned.get();
    }

    // What the services announced reaches the views.
    void flush() { f.frames.flush(); }

    // Starts the workspace with ETH selected and brings the price stream and the selected market's
    // stream live over the loopback WebSocket server.
    bool startLive() {
        if (!f.start()) return false;
        auto prices = f.nextSession("allMids");
        if (!prices) return false;
        prices->sendText(contextsBatch({"64250.5", "3120.25"}));
        auto book = f.nextSession("l2");
        if (!book) return false;
        book->sendText(
            R"({"channel":"l2","data":{"s":{"coin":"BTC","time":7,"levels":[[{"px":"64250","sz":"1.5","n":3}],[{"px":"64251","sz":"2","n":2}]]}}})");
        if (!f.runUntil([&] { return workspace->market().status().connection() == ConnectionState::live; })) return false;
        if (!f.runUntil([&] { return workspace->market().directory().priceConnection() == ConnectionState::live; })) return false;
        f.clock->advance(std::chrono::milliseconds(1500), [this] { f.loop.poll(); });
        double frame = 200;
        const bool published = f.runUntil([&] {
            workspace->frames().publishFrame(frame += 0.3);
            return workspace->market().status().lastUpdate().has_value();
        });
        flush();
        return published;
    }

    WorkspaceFixture f;
    RibbonEventEngine* events = nullptr;
    Workspace* workspace = nullptr;
};

} // namespace veltrane::test

#pragma once

// What a workspace needs of the platform where no screen and no keyring exist: a frame clock driver
// whose frames the caller publishes itself, a provider token store that holds none, and a market stream
// that refuses to connect (so that a test without a loopback stream server never reaches for the venue).

#include <functional>
#include <optional>
#include <string>

#include "VeltraneCore/marketdata/MarketDataCredentialStoring.h"
#include "tests/app/RefusingStreams.h"
#include "VeltraneCore/marketdata/MarketStreamTransport.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneApp/platform/DisplayLinkDriver.h"

namespace veltrane::test {

struct HandDrivenDisplay final : DisplayLinkDriver {
    std::optional<double> mainScreenMaximumFramesPerSecond() const override { return std::nullopt; }
    void installLink(FrameRateRange, std::function<void()>) override {}
    void removeLink() override {}
    bool hasLink() const override { return false; }
    void startRepeatingTimer(double, std::function<void()>) override {}
    void observeEnvironment(std::function<void(DisplayEnvironmentChange)>) override {}
    void post(std::function<void()>) override {}
};

struct NoTokens final : MarketDataCredentialStoring {
    Task<std::optional<ProviderL4Credential>> load(MarketDataProfile) override { co_return std::nullopt; }
    Task<void> save(std::string, MarketDataProfile) override { co_return; }
    Task<void> remove(MarketDataProfile) override { co_return; }
};

} // namespace veltrane::test

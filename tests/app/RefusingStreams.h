#pragma once

// A market stream that refuses to connect: a service in a test without a loopback stream server never
// reaches for the venue, and leaves no connection attempt running behind the test.

#include <vector>

#include "VeltraneCore/marketdata/MarketStreamTransport.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/support/NetworkEnvironment.h"

namespace veltrane::test {

struct RefusingStreams final : MarketStreamTransport {
    Task<void> connect(NetworkEnvironment, std::vector<JSONValue::Object>, bool) override {
        throw CancellationError();
        co_return;
    }
    Task<ReceivedMarketMessage> receivePacket() override {
        throw CancellationError();
        co_return ReceivedMarketMessage{};
    }
    Task<void> disconnect() override { co_return; }
};

} // namespace veltrane::test

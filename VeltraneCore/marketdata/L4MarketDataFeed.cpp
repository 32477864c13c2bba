#include "VeltraneCore/marketdata/L4MarketDataFeed.h"

#include <utility>

#include "VeltraneCore/l4/ProviderL4LogSink.h"
#include "VeltraneCore/marketdata/MarketDataEngine.h"

namespace veltrane {

ProviderMarketDataFeed::ProviderMarketDataFeed(ProviderL4Configuration configuration, ProviderL4ClientOptions options,
                                               std::shared_ptr<Clock> clock)
    : configuration_(std::move(configuration)), options_(std::move(options)), clock_(std::move(clock)) {
    // Here, on the thread that sets the pump up, rather than when the first stream starts on a network
    // thread: routing clears environment variables, which other threads may be reading.
    ProviderL4LogSink::routeLibraryLogs();
}

Task<void> L4MarketDataFeed::runBatches(std::string coin, ProviderL4Credential credential, BatchHandler onBatch) {
    UpdateHandler onUpdate = [onBatch = std::move(onBatch)](ReceivedL4MarketUpdate update) -> Task<void> {
        std::vector<ReceivedL4MarketUpdate> batch;
        batch.push_back(std::move(update));
        auto handling = onBatch(std::move(batch));
        co_await std::move(handling);
    };
    auto running = run(std::move(coin), std::move(credential), std::move(onUpdate));
    co_await std::move(running);
}

Task<void> ProviderMarketDataFeed::runBatches(std::string coin, ProviderL4Credential credential,
                                              BatchHandler onBatch) {
    // The client lives in this frame for as long as its stream runs.
    const ProviderL4Client client(configuration_, options_);
    ProviderL4Client::BatchConsumer consumer = [onBatch = std::move(onBatch),
                                                clock = clock_](std::vector<L4BookUpdate> updates) -> Task<void> {
        const double at = receiptNow(clock);
        std::vector<ReceivedL4MarketUpdate> batch;
        batch.reserve(updates.size());
        for (L4BookUpdate& update : updates) batch.push_back(ReceivedL4MarketUpdate{std::move(update), at});
        return onBatch(std::move(batch));
    };
    auto streaming = client.streamBatches(std::move(coin), std::move(credential), kMaximumMessageBytes,
                                          kMaximumChanges, std::move(consumer));
    co_await std::move(streaming);
}

Task<void> ProviderMarketDataFeed::run(std::string coin, ProviderL4Credential credential, UpdateHandler onUpdate) {
    // The client lives in this frame for as long as its stream runs.
    const ProviderL4Client client(configuration_, options_);
    ProviderL4Client::UpdateConsumer consumer = [onUpdate = std::move(onUpdate),
                                                 clock = clock_](L4BookUpdate update) -> Task<void> {
        return onUpdate(ReceivedL4MarketUpdate{std::move(update), receiptNow(clock)});
    };
    auto streaming = client.stream(std::move(coin), std::move(credential), kMaximumMessageBytes, kMaximumChanges,
                                   std::move(consumer));
    co_await std::move(streaming);
}

} // namespace veltrane

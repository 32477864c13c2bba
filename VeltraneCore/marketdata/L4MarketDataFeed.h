#pragma once

// The provider's individual-order feed as the L4 pump runs it: one call streams the blocks of one coin
// to a callback, one at a time or a batch at a time, each stamped with the receipt time at which the
// feed handed it on.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/l4/ProviderL4Client.h"
#include "VeltraneCore/l4/ProviderL4Configuration.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

// One block as the feed hands it on, with its receipt-clock delivery time in seconds.
struct ReceivedL4MarketUpdate {
    L4BookUpdate update;
    double deliveredAt = 0;

    bool operator==(const ReceivedL4MarketUpdate&) const = default;
};

class L4MarketDataFeed {
public:
    // Takes one update; the feed waits for it before it reads the next. Its error ends the feed.
    using UpdateHandler = std::function<Task<void>(ReceivedL4MarketUpdate)>;
    // Takes the blocks the feed had in hand (at least one), in order; as UpdateHandler otherwise.
    using BatchHandler = std::function<Task<void>(std::vector<ReceivedL4MarketUpdate>)>;

    virtual ~L4MarketDataFeed() = default;

    // Streams `coin`'s blocks to `onUpdate` until the feed ends: returns when it ends without an error,
    // throws when it fails or `onUpdate` throws (CancellationError when the calling task is cancelled).
    virtual Task<void> run(std::string coin, ProviderL4Credential credential, UpdateHandler onUpdate) = 0;

    // As run, but hands on every block the feed already has in hand together. By default a batch of
    // one per block, through run.
    virtual Task<void> runBatches(std::string coin, ProviderL4Credential credential, BatchHandler onBatch);
};

// The feed over the provider's stream client: at most 64 MiB per message and 1,000,000 changes per
// block. The client reports the provider's end of the stream as its stream-ended error, so this feed
// never returns normally.
class ProviderMarketDataFeed final : public L4MarketDataFeed {
public:
    static constexpr std::int64_t kMaximumMessageBytes = 67'108'864;
    static constexpr std::int64_t kMaximumChanges = 1'000'000;

    // `clock` stamps each delivery (the receipt clock when null); `options` are the client's connection
    // settings (tests' loopback server and authority).
    explicit ProviderMarketDataFeed(ProviderL4Configuration configuration, ProviderL4ClientOptions options = {},
                                    std::shared_ptr<Clock> clock = nullptr);

    const ProviderL4Configuration& configuration() const noexcept { return configuration_; }

    Task<void> run(std::string coin, ProviderL4Credential credential, UpdateHandler onUpdate) override;
    // Everything the stream read while the last batch was handled comes as the next batch.
    Task<void> runBatches(std::string coin, ProviderL4Credential credential, BatchHandler onBatch) override;

private:
    ProviderL4Configuration configuration_;
    ProviderL4ClientOptions options_;
    std::shared_ptr<Clock> clock_;
};

} // namespace veltrane

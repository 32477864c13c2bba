#pragma once

// The selected market's streams as the user sees them: the connection state, the last error (outside
// text, bounded) and the wall-clock time of the last published market update, with the update that
// waits for the next frame. The runner and the service write it; views read it.
//
// Confined to the main thread. Its published fields announce on the notifier it is given, so its
// changes reach views with the rest of the market data at the next frame.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/marketdata/ConnectionState.h"

namespace veltrane {

class MarketStreamStatus {
public:
    // The published update time moves on only once the waiting one is at least this much later, so
    // that what shows it does not repaint for every message.
    static constexpr std::int64_t kLastUpdateStepMilliseconds = 1000;

    explicit MarketStreamStatus(ChangeNotifier& notifier)
        : notifier_(notifier), connection_(notifier, ConnectionState::offline), error_(notifier, std::nullopt),
          lastUpdate_(notifier, std::nullopt) {}
    MarketStreamStatus(const MarketStreamStatus&) = delete;
    MarketStreamStatus& operator=(const MarketStreamStatus&) = delete;

    // Where the fields announce their writes: a reader follows it to redraw.
    ChangeNotifier& notifier() const noexcept { return notifier_; }

    // MARK: Published

    ConnectionState connection() const { return *connection_; }
    // Outside text (bounded), shown only as plain text.
    const std::optional<std::string>& error() const { return *error_; }
    // Wall-clock milliseconds since 1970 of the last published market update.
    const std::optional<std::int64_t>& lastUpdate() const { return *lastUpdate_; }

    // MARK: Steps

    void setConnection(ConnectionState state) { connection_.set(state); }
    void setError(std::optional<std::string> error) { error_.set(std::move(error)); }

    // Market data taken in at `at` (wall-clock milliseconds) waits for the next frame.
    void stageUpdate(std::int64_t at) { pendingUpdate_ = at; }
    const std::optional<std::int64_t>& pendingUpdate() const noexcept { return pendingUpdate_; }
    // The frame: publishes the waiting update once it is a step past the published one.
    void publishUpdate() {
        if (pendingUpdate_ && (!*lastUpdate_ || *pendingUpdate_ >= **lastUpdate_ + kLastUpdateStepMilliseconds)) {
            lastUpdate_.set(pendingUpdate_);
            pendingUpdate_.reset();
        }
    }
    // A new stream request: nothing published, nothing waiting.
    void forgetUpdates() {
        lastUpdate_.set(std::nullopt);
        pendingUpdate_.reset();
    }

private:
    friend struct MarketDataServiceTestAccess;

    ChangeNotifier& notifier_;
    Published<ConnectionState> connection_;
    Published<std::optional<std::string>> error_;
    Published<std::optional<std::int64_t>> lastUpdate_;
    std::optional<std::int64_t> pendingUpdate_;
};

} // namespace veltrane

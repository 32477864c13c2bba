#pragma once

// Keeps the venue's trading limits of one account on one perpetual market fresh: the leverage the
// account holds there, the largest order sizes and the amounts available on each side, and the mark
// price. The order ticket and the leverage adjustment call watch() whenever they appear or their
// account or market changes, and read the data through snapshot(), which hands out only data of the
// asked pair that is less than 15 s old.
//
// A watched pair is read at once and then 10 s after each outcome, successes and failures alike, for
// as long as the watch lasts. Confined to the main thread: the polling task runs there and awaits the
// venue client. Every task carries the generation it was started under; stop() (and with it every new
// watch) replaces the generation first, so a read that returns for a watch that has ended publishes
// nothing.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QPointer>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

class TaskHandle;
class VeltraneAPI;

class TradingLimitService : public ChangeNotifier {
    Q_OBJECT

public:
    // Reads one pair's data: the address as the caller gave it, and the market.
    using Reader = std::function<Task<ActiveAssetData>(std::string address, Market market)>;

    struct Options {
        // The main thread's executor, where the polling task runs; MainExecutor::main() when empty.
        boost::asio::any_io_executor main;
        // The wall clock of `updatedAt` and the sleeps between reads; the system clock when null.
        std::shared_ptr<Clock> clock;
        // Where the service's changes are announced; FrameChanges::main() when null.
        FrameChanges* frames = nullptr;
    };

    static constexpr std::chrono::seconds kPollInterval{10};
    static constexpr std::int64_t kFreshMilliseconds = 15'000;

    // Without a reader, the venue client's active-asset request.
    explicit TradingLimitService(std::shared_ptr<VeltraneAPI> api, Reader read = {});
    TradingLimitService(std::shared_ptr<VeltraneAPI> api, Reader read, Options options);
    ~TradingLimitService() override;
    TradingLimitService(const TradingLimitService&) = delete;
    TradingLimitService& operator=(const TradingLimitService&) = delete;

    // MARK: Published

    // The last checked reply of the watched pair; none while nothing is watched, before the first
    // reply and after a failed read.
    const std::optional<ActiveAssetData>& asset() const { return *asset_; }
    // Wall-clock milliseconds since 1970 at which `asset` was stored; none whenever `asset` is none.
    const std::optional<std::int64_t>& updatedAt() const { return *updatedAt_; }
    // From the start of a watch until its first outcome.
    bool loading() const { return *loading_; }
    // The text of the last failed read (outside text, bounded); shown only as plain text.
    const std::optional<std::string>& error() const { return *error_; }

    // MARK: Operations

    // Starts, keeps or restarts the polling of the pair. No address, no market, a spot market, a
    // builder-deployed perpetual or an address that is not "0x" and 40 hexadecimal digits stops the
    // service and reports nothing. The pair already polled (address letter case ignored) goes on
    // untouched unless `force`, which clears the data and reads again at once.
    void watch(const std::optional<std::string>& address, const std::optional<Market>& market, bool force = false);
    // Ends any watch and clears the published data.
    void stop();
    // The data of the pair when it is the watched one and `now` (wall-clock milliseconds) is 0 to
    // under 15 s after `updatedAt`.
    std::optional<ActiveAssetData> snapshot(const std::optional<std::string>& address,
                                            const std::optional<Market>& market, std::int64_t now) const;

    // Called with every checked reply, also one equal to the last; never on a failure.
    std::function<void(const ActiveAssetData&)> onUpdate;

private:
    friend struct TradingLimitServiceTestAccess;

    using Generation = std::uint64_t;

    static Task<void> poll(QPointer<TradingLimitService> weak, Generation generation, Reader read,
                           std::shared_ptr<Clock> clock, std::string address, Market market);
    // The key of a pair: the address in lower case, ":" and the coin.
    static std::string key(std::string_view address, const Market& market);

    void succeed(const ActiveAssetData& reply);
    void fail(std::string text);

    const std::shared_ptr<VeltraneAPI> api_;
    const Reader read_;
    const boost::asio::any_io_executor main_;
    const std::shared_ptr<Clock> clock_;

    Published<std::optional<ActiveAssetData>> asset_{*this, std::nullopt};
    Published<std::optional<std::int64_t>> updatedAt_{*this, std::nullopt};
    Published<bool> loading_{*this, false};
    Published<std::optional<std::string>> error_{*this, std::nullopt};

    std::optional<std::string> identity_;
    Generation generation_ = 0;
    std::unique_ptr<TaskHandle> task_;
};

} // namespace veltrane

/*
 * Polls the limits of one account and market pair at a time and publishes either a checked reply
 * with its time or an error text. watch() ends the previous task through stop(), records the pair
 * in identity_ and spawns poll(), which loops over read, validation, publication and sleep. The
 * task reaches the service only through a weak pointer and the generation it was started with.
 * snapshot() tests pair and age at each call, so a reply that has grown too old may still be
 * published in asset_ while snapshot() withholds it.
 */
#include "VeltraneApp/workspace/TradingLimitService.h"

#include <exception>
#include <utility>

#include "VeltraneApp/marketdata/MarketDataServiceFailure.h"
#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneCore/support/ASCII.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "0x" (lower-case x) and exactly 40 hexadecimal digits of either case.
bool isWatchableAddress(std::string_view address) {
    if (address.size() != 42 || !address.starts_with("0x")) return false;
    for (const char c : address.substr(2)) {
        if (!isHexDigit(c)) return false;
    }
    return true;
}

TradingLimitService::Reader defaultReader(std::shared_ptr<VeltraneAPI> api) {
    // The closure shares ownership of the client, and poll() runs on its own copy of the reader,
    // so the client stays alive for a read that outlasts the service.
    return [api = std::move(api)](std::string address, Market market) {
        return api->activeAssetData(std::move(address), std::move(market));
    };
}

} // namespace

TradingLimitService::TradingLimitService(std::shared_ptr<VeltraneAPI> api, Reader read)
    : TradingLimitService(std::move(api), std::move(read), Options()) {}

// api_ is declared before read_, so it is already set when the default reader copies it; the `api`
// parameter has been moved from by then.
TradingLimitService::TradingLimitService(std::shared_ptr<VeltraneAPI> api, Reader read, Options options)
    : ChangeNotifier(options.frames ? *options.frames : FrameChanges::main()),
      api_(std::move(api)),
      read_(read ? std::move(read) : defaultReader(api_)),
      main_(options.main ? std::move(options.main) : boost::asio::any_io_executor(MainExecutor::main())),
      clock_(options.clock ? std::move(options.clock) : Clock::system()) {}

// The task would end at its next wake-up anyway (it holds the service weakly); cancelling it ends a
// sleep on a clock that may not outlive the service.
TradingLimitService::~TradingLimitService() {
    if (task_) task_->cancel();
}

std::string TradingLimitService::key(std::string_view address, const Market& market) {
    // Only the address is lowered, the coin keeps its case: "0xAB...", coin "BTC" gives
    // "0xab...:BTC".
    return asciiLowercased(address) + ":" + market.coin;
}

void TradingLimitService::watch(const std::optional<std::string>& address, const std::optional<Market>& market,
                                bool force) {
    if (!address || !market || market->kind == Market::Kind::spot || market->isBuilderPerp() ||
        !isWatchableAddress(*address)) {
        stop();
        return;
    }
    std::string pair = key(*address, *market);
    if (!force && identity_ == pair && task_) return;

    // Has to precede the next lines, because it clears identity_ and loading_ again.
    stop();
    identity_ = std::move(pair);
    loading_.set(true);
    // Copied after stop() has raised the counter. An earlier value would fail current() on the
    // first pass, and the task would end without reading.
    const Generation generation = generation_;
    task_ = std::make_unique<TaskHandle>(TaskHandle::spawn(
        main_, [weak = QPointer<TradingLimitService>(this), generation, read = read_, clock = clock_,
                address = *address, market = *market] { return poll(weak, generation, read, clock, address, market); }));
}

void TradingLimitService::stop() {
    ++generation_;
    if (task_) task_->cancel();
    task_.reset();
    identity_.reset();
    asset_.set(std::nullopt);
    updatedAt_.set(std::nullopt);
    loading_.set(false);
    error_.set(std::nullopt);
}

std::optional<ActiveAssetData> TradingLimitService::snapshot(const std::optional<std::string>& address,
                                                             const std::optional<Market>& market,
                                                             std::int64_t now) const {
    if (!address || !market || !asset_->has_value() || !updatedAt_->has_value() || !identity_) return std::nullopt;
    if (*identity_ != key(*address, *market)) return std::nullopt;
    const std::int64_t age = now - **updatedAt_;
    // With updatedAt 100,000, `now` 114,999 gives age 14,999 and the data; 115,000 gives 15,000
    // and none. A wall clock set back to 99,999 gives -1, which is refused as well.
    if (age < 0 || age >= kFreshMilliseconds) return std::nullopt;
    return *asset_;
}

void TradingLimitService::succeed(const ActiveAssetData& reply) {
    asset_.set(reply);
    // The age counts from the reply's arrival, not from the request.
    updatedAt_.set(clock_->wallMilliseconds());
    error_.set(std::nullopt);
    loading_.set(false);
}

void TradingLimitService::fail(std::string text) {
    // An earlier reply is dropped even while it is still fresh, so data and an error text do not
    // stand side by side.
    asset_.set(std::nullopt);
    updatedAt_.set(std::nullopt);
    loading_.set(false);
    error_.set(std::move(text));
}

Task<void> TradingLimitService::poll(QPointer<TradingLimitService> weak, Generation generation, Reader read,
                                     std::shared_ptr<Clock> clock, std::string address, Market market) {
    // Null when the service is gone or another generation has begun. The raw pointer must be
    // fetched again after each suspension, since either can happen while the task waits.
    const auto current = [&weak, generation]() -> TradingLimitService* {
        TradingLimitService* service = weak.data();
        return service && service->generation_ == generation ? service : nullptr;
    };
    for (;;) {
        const bool cancelledBefore = co_await isCancelled();
        if (cancelledBefore || !current()) co_return;

        std::optional<ActiveAssetData> reply;
        std::exception_ptr failure;
        try {
            auto reading = read(address, market);
            reply = co_await std::move(reading);
            // Whatever reader answered, only data of this very pair may be shown.
            reply->validate(address, market);
        } catch (...) {
            // Kept for later because co_await is not allowed inside a catch handler, and
            // cancellation has to be checked before anything is reported.
            failure = std::current_exception();
        }

        // A read that threw because of the cancellation ends here and is not published as an
        // error.
        const bool cancelledAfter = co_await isCancelled();
        if (cancelledAfter) co_return;
        TradingLimitService* service = current();
        if (!service) co_return;
        if (failure) {
            service->fail(marketdata::describeFailure(failure));
        } else {
            service->succeed(*reply);
            // The handler may stop or even release the service: it runs from a copy, and nothing of the
            // service is touched afterwards.
            if (const auto handler = service->onUpdate) handler(*reply);
        }

        try {
            // The pause starts after the outcome, so a read of 2 s makes a cycle of 12 s. Of the
            // 15 s freshness window about 5 s remain for the next reply before snapshot() turns
            // empty.
            auto sleeping = clock->sleep(kPollInterval);
            co_await std::move(sleeping);
        } catch (...) {
            co_return;  // cancelled: the watch has ended
        }
    }
}

} // namespace veltrane

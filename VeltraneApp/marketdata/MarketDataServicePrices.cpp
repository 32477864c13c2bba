// The all-markets price stream: mid prices and asset contexts of every market over one connection,
// reconnecting (ReconnectingStream) for the life of the service.

#include <algorithm>
#include <chrono>
#include <exception>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/marketdata/MarketStreams.h"
#include "VeltraneApp/marketdata/MarketDataServiceFailure.h"
#include "VeltraneCore/marketdata/MarketStreamTransport.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/ReconnectingStream.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

using marketdata::describeFailure;

// Two subscriptions share the one connection: mid prices, and the asset contexts.
// PriceSink::connect passes them on every attempt, so a reconnect subscribes again.
std::vector<JSONValue::Object> priceSubscriptions() {
    return {JSONValue::Object{{"type", JSONValue("allMids")}, {"dex", JSONValue("")}},
            JSONValue::Object{{"type", JSONValue("allDexsAssetCtxs")}}};
}

// The venue refused the price subscriptions, in its words (bounded) or the catalog's.
struct PriceSubscriptionRefused {
    // Not derived from std::exception, so describeFailure would word it as "Unknown error";
    // priceFailureText has to catch it first.
    std::string text;
};

std::string priceFailureText(const std::exception_ptr& failure) {
    try {
        // Rethrowing is the way to recover the type held in an exception_ptr. The refusal's text
        // was bounded when thrown, so it is returned as it is.
        std::rethrow_exception(failure);
    } catch (const PriceSubscriptionRefused& refused) {
        return refused.text;
    } catch (...) {
        return describeFailure(failure);
    }
}

} // namespace

void MarketDataService::startPriceStream() {
    const boost::uuids::uuid generation = randomUUID();
    std::shared_ptr<MarketStreamTransport> socket = streamTransportFactory_();
    // The generation is registered before the task is spawned, because PriceSink::current compares
    // against it and a first check made too early would end the new stream.
    streams_->beginPriceStream(generation, socket);
    // An earlier stream, if any, ends at its next check: the generation has moved on.
    priceTask_ = TaskHandle::spawn(main_, [weak = QPointer<MarketDataService>(this), generation, socket,
                                           clock = clock_] { return runPriceStream(weak, generation, socket, clock); });
}

// Holds the service only weakly, so the reconnect loop does not prolong its life. The socket and
// clock are shared and stay valid even if the service goes away during a wait.
Task<void> MarketDataService::runPriceStream(QPointer<MarketDataService> weak, boost::uuids::uuid generation,
                                             std::shared_ptr<MarketStreamTransport> socket,
                                             std::shared_ptr<Clock> clock) {
    using Delivery = ReconnectingStream::Delivery;
    using Retry = ReconnectingStream::Retry;

    // Deliveries go to the service's market directory while this stream is still the service's; a
    // price the connection delivered starts the back-off again from the first delay.
    struct PriceSink final : ReconnectingStream::Sink {
        QPointer<MarketDataService> weak;
        boost::uuids::uuid generation;
        std::shared_ptr<MarketStreamTransport> socket;
        NetworkEnvironment environment{};

        PriceSink(QPointer<MarketDataService> w, boost::uuids::uuid g, std::shared_ptr<MarketStreamTransport> s)
            : weak(std::move(w)), generation(g), socket(std::move(s)) {}

        // Null once the service is gone or a newer price stream has begun. It is asked again after
        // each wait, since either can happen while suspended.
        MarketDataService* current() const {
            MarketDataService* service = weak.data();
            return service && service->streams_->priceGeneration() == generation ? service : nullptr;
        }
        bool attempting() override {
            MarketDataService* service = current();
            if (!service) return false;
            service->directory_.priceConnecting(service->receiptNow());
            // Copied at each attempt, so that connect needs no access to the service and a changed
            // environment takes effect at the next reconnect.
            environment = service->environment_;
            return true;
        }
        Task<void> connect() override {
            auto connecting = socket->connect(environment, priceSubscriptions(), false);
            co_await std::move(connecting);
        }
        Task<Delivery> receive() override {
            auto receiving = socket->receivePacket();
            const ReceivedMarketMessage packet = co_await std::move(receiving);
            const bool cancelled = co_await isCancelled();
            // Checked before the packet is looked at, so a late message, even an error, from a
            // replaced stream neither touches the directory nor counts as a failure.
            MarketDataService* service = current();
            if (cancelled || !service) co_return Delivery::end;
            const SocketMessage& message = packet.message;
            if (message.channel == "error") {
                // The error's data may be missing or not a string; the localized rejection text
                // stands in then. Throwing hands the refusal to the failure path instead of
                // ingesting it as a price.
                const auto text = message.data ? message.data->string() : std::nullopt;
                throw PriceSubscriptionRefused{text ? OutsideText::message(*text)
                                                    : std::string(L10n::Common::priceSubscriptionRejected())};
            }
            co_return service->directory_.ingestPrice(message, service->receiptNow()) ? Delivery::healthy
                                                                                       : Delivery::received;
        }
        // Shown only while this stream is still the service's.
        Task<Retry> failed(std::exception_ptr failure, bool) override {
            // An outdated stream stops without writing its error over the newer stream's state.
            // While current, it backs off after every failure, a refused subscription included,
            // and the second argument plays no part.
            MarketDataService* service = current();
            if (!service) co_return Retry::stop;
            service->directory_.priceFailed(priceFailureText(failure));
            co_return Retry::backOff;
        }
        // Makes no check for being current, so a replaced stream can still close its own socket.
        Task<void> disconnect() override {
            auto disconnecting = socket->disconnect();
            co_await std::move(disconnecting);
        }
    };

    // The sink takes over the weak pointer and the socket, and is shared with the running stream,
    // so its state lasts across reconnects.
    auto sink = std::make_shared<PriceSink>(std::move(weak), generation, std::move(socket));
    ReconnectingStream::Options options;
    options.clock = std::move(clock);
    auto running = ReconnectingStream::run(std::move(sink), std::move(options));
    co_await std::move(running);
}

} // namespace veltrane

// The all-markets price stream: mid prices and asset contexts of every market over one connection,
// reconnecting with back-off for the life of the service.

#include <algorithm>
#include <chrono>
#include <exception>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneApp/marketdata/MarketStreams.h"
#include "VeltraneApp/marketdata/MarketDataServiceFailure.h"
#include "VeltraneCore/marketdata/MarketStreamTransport.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/OutsideText.h"
#include "VeltraneCore/support/RetryBackoff.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/text/l10n/Common.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {

namespace {

using marketdata::describeFailure;

std::vector<JSONValue::Object> priceSubscriptions() {
    return {JSONValue::Object{{"type", JSONValue("allMids")}, {"dex", JSONValue("")}},
            JSONValue::Object{{"type", JSONValue("allDexsAssetCtxs")}}};
}

// Ends the connection apart from the stream task, whose own cancellation would cut the wait short.
void disconnectSocketApart(const boost::asio::any_io_executor& executor, std::shared_ptr<MarketStreamTransport> socket) {
    TaskHandle::spawn(executor, [socket = std::move(socket)] { return socket->disconnect(); });
}

} // namespace

void MarketDataService::startPriceStream() {
    const boost::uuids::uuid generation = randomUUID();
    std::shared_ptr<MarketStreamTransport> socket = streamTransportFactory_();
    streams_->beginPriceStream(generation, socket);
    // An earlier stream, if any, ends at its next check: the generation has moved on.
    priceTask_ = TaskHandle::spawn(main_, [weak = QPointer<MarketDataService>(this), generation, socket,
                                           clock = clock_] { return runPriceStream(weak, generation, socket, clock); });
}

Task<void> MarketDataService::runPriceStream(QPointer<MarketDataService> weak, boost::uuids::uuid generation,
                                             std::shared_ptr<MarketStreamTransport> socket,
                                             std::shared_ptr<Clock> clock) {
    const boost::asio::any_io_executor executor = co_await boost::asio::this_coro::executor;
    RetryBackoff backoff;
    for (;;) {
        const bool cancelledBeforeAttempt = co_await isCancelled();
        if (cancelledBeforeAttempt) break;
        MarketDataService* service = weak.data();
        if (!service || service->streams_->priceGeneration() != generation) break;
        service->directory_.priceConnecting(service->receiptNow());
        const NetworkEnvironment environment = service->environment_;

        // The wait before the next attempt grows with each failure; a price the connection delivered
        // starts it again from the first delay.
        std::optional<std::string> failureText;
        bool ended = false;
        try {
            auto connecting = socket->connect(environment, priceSubscriptions(), false);
            co_await std::move(connecting);
        } catch (...) {
            failureText = describeFailure(std::current_exception());
        }
        if (!failureText) {
            for (;;) {
                const bool cancelledBeforeReceive = co_await isCancelled();
                if (cancelledBeforeReceive) {
                    ended = true;
                    break;
                }
                std::optional<ReceivedMarketMessage> packet;
                try {
                    auto receiving = socket->receivePacket();
                    packet = co_await std::move(receiving);
                } catch (...) {
                    failureText = describeFailure(std::current_exception());
                    break;
                }
                const bool cancelledWhileReceiving = co_await isCancelled();
                service = weak.data();
                if (cancelledWhileReceiving || !service || service->streams_->priceGeneration() != generation) {
                    ended = true;
                    break;
                }
                const SocketMessage& message = packet->message;
                if (message.channel == "error") {
                    const auto text = message.data ? message.data->string() : std::nullopt;
                    failureText = text ? OutsideText::message(*text)
                                       : std::string(L10n::Common::priceSubscriptionRejected());
                    break;
                }
                try {
                    if (service->directory_.ingestPrice(message, service->receiptNow())) backoff.reset();
                } catch (...) {
                    failureText = describeFailure(std::current_exception());
                    break;
                }
            }
        }
        if (ended) break;

        // A failure: shown only while this stream is still the service's.
        const bool cancelledByFailure = co_await isCancelled();
        service = weak.data();
        if (cancelledByFailure || !service || service->streams_->priceGeneration() != generation) break;
        service->directory_.priceFailed(std::move(failureText));

        try {
            auto disconnecting = socket->disconnect();
            co_await std::move(disconnecting);
            auto sleeping = clock->sleep(backoff.next());
            co_await std::move(sleeping);
        } catch (...) {
            break;  // cancelled
        }
        const bool cancelledWhileWaiting = co_await isCancelled();
        if (cancelledWhileWaiting) break;
    }
    disconnectSocketApart(executor, std::move(socket));
}

} // namespace veltrane

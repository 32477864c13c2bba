// Messages of the all-markets price stream as the market data service takes them in. The input is a
// JSON array of socket messages ({"channel", "data"}), fed in order to one service whose catalog holds
// two validator perpetuals, a spot pair and a builder-deployed perpetual. A message is refused only
// with a documented error; one that is taken in leaves the stream's state as its kind says.

#include "VeltraneApp/marketdata/MarketDataService.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/venue/VeltraneAPI.h"
#include "fuzz/FuzzSupport.h"

#include <boost/asio/io_context.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace veltrane;

Market perp(std::string coin, std::int64_t assetID, std::optional<std::int64_t> dex = std::nullopt) {
    return Market(std::move(coin), "SYM", assetID, 2, 10, Market::Kind::perp, false, std::nullopt, std::nullopt,
                  std::nullopt, false, std::nullopt, dex);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::optional<JSONValue> input;
    fuzz::refusedOnlyByDocumentedErrors([&] { input = JSONValue::parse(fuzz::text(data, size)); });
    if (!input) {
        return 0;
    }
    // Nothing is started: the service only takes messages in.
    static boost::asio::io_context io;
    static const std::shared_ptr<VeltraneAPI> api = VeltraneAPI::create(NetworkEnvironment::mainnet, HTTPTransport());
    FrameChanges frames;
    MarketDataService::Options options;
    options.main = io.get_executor();
    options.clock = std::make_shared<ManualClock>();
    options.receiptClock = [] { return 100.0; };
    options.frames = &frames;
    options.api = api;
    MarketDataService service(NetworkEnvironment::mainnet, 100, [] { return 100.0; }, {}, {}, std::move(options));
    Market spot("@1", "PURR", 10'001, 0, 1, Market::Kind::spot, false, std::nullopt, 1, 0, false, std::nullopt,
                std::nullopt);
    service.directory().applyCatalog({perp("BTC", 0), perp("ETH", 1), spot, perp("abc:XYZ", 110'000, 1)}, {}, 0, 100.0);

    double now = 100;
    for (const JSONValue& element : input->array()) {
        now += 0.5;
        std::optional<SocketMessage> message;
        fuzz::refusedOnlyByDocumentedErrors([&] { message = SocketMessage::fromJSON(element); });
        if (!message) continue;
        std::optional<bool> taken;
        fuzz::refusedOnlyByDocumentedErrors([&] { taken = service.directory().ingestPrice(*message, now); });
        if (taken && *taken && message->channel == "allDexsAssetCtxs") {
            fuzz::check(service.directory().priceConnection() == ConnectionState::live, "taken contexts left the stream not live");
            fuzz::check(!service.directory().priceError(), "taken contexts left an error");
        }
        if (taken && *taken) {
            fuzz::check(message->channel == "allDexsAssetCtxs" || message->channel == "allMids",
                        "a message of another channel was taken");
        }
    }
    service.flushFrame(now);
    return 0;
}

#pragma once

// The one client of the venue's HTTP interface: info queries (read requests) and exchange posts
// (signed actions), with typed queries on top. An actor: the builder-deployed market directory cache
// is its only state; requests run outside it, so calls of different callers are in flight together.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VeltraneCore/venue/MarketCatalogSnapshot.h"
#include "VeltraneCore/support/Actor.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/Task.h"
#include "VeltraneCore/venue/AccountState.h"
#include "VeltraneCore/venue/ActiveAssetData.h"
#include "VeltraneCore/venue/Candle.h"
#include "VeltraneCore/venue/Fill.h"
#include "VeltraneCore/venue/HTTPTransport.h"
#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/MarginTable.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneCore/venue/OrderBook.h"
#include "VeltraneCore/venue/OrderRiskReads.h"
#include "VeltraneCore/venue/UserFeeRates.h"

namespace veltrane {

class VeltraneAPI : public Actor, public std::enable_shared_from_this<VeltraneAPI> {
public:
    struct Options {
        // The base address requests go to; the environment's API address when absent. Tests point it
        // at a loopback server.
        std::optional<std::string> baseURL;
        std::shared_ptr<Clock> clock;  // the system clock when null
    };

    static std::shared_ptr<VeltraneAPI> create(NetworkEnvironment environment, HTTPTransport transport,
                                               Options options = {});

    VeltraneAPI(NetworkEnvironment environment, HTTPTransport transport, Options options,
                const boost::asio::any_io_executor& executor);

    NetworkEnvironment environment() const noexcept { return environment_; }

    // POSTs the request object as JSON to <base>/info and reads the reply as JSON. Replies are read on
    // the API's executor, never on the caller's.
    Task<JSONValue> info(JSONValue::Object request);
    // POSTs the body bytes unchanged to <base>/exchange and reads the reply as JSON.
    Task<JSONValue> exchange(std::string body);

    // The market catalog (the builder-deployed directory from the cache when fresh).
    Task<MarketCatalog> catalog();
    Task<std::vector<Candle>> candles(std::string coin, Timeframe timeframe, std::optional<std::int64_t> startTime,
                                      std::optional<std::int64_t> endTime);
    Task<OrderBook> book(std::string coin);
    Task<AccountState> account(std::string address);
    Task<JSONValue> spotBalances(std::string address);
    Task<std::vector<OpenOrder>> orders(std::string address);
    Task<std::vector<Fill>> fills(std::string address);
    // The account's fee rates; the reply's reading errors pass on.
    Task<UserFeeRates> userFees(std::string address);
    // The market's margin table from the perpetual metadata ("meta"), fetched afresh on every call.
    Task<MarginTable> marginTable(Market market);
    // The account's trading data for a perpetual, checked against the account and market before it is
    // returned. A spot market is refused before anything is sent.
    Task<ActiveAssetData> activeAssetData(std::string address, Market market);
    // The account state, the margin table of the market and the account mode, read at the same time.
    // The first failure in that order is the call's failure and cancels the reads still running; an
    // account mode that is not a JSON string fails with "Account mode is unavailable".
    Task<OrderRiskReads> orderRisk(std::string address, Market market);

    // The venue's own markets from the "metaAndAssetCtxs" and "spotMetaAndAssetCtxs" replies.
    static MarketCatalog parseCatalog(const JSONValue& perp, const JSONValue& spot);

    // Every market with its contexts; the builder-deployed part never fails the call, it becomes a warning.
    Task<MarketCatalogSnapshot> catalogSnapshot(bool refreshMetadata);
    // The builder-deployed directory: cached for 60 seconds; one fetch shared by concurrent callers.
    // Never fails (a failed fetch becomes a warning); only the caller's cancellation ends it early.
    Task<DXM3MetadataResult> dxm3Metadata(bool forceRefresh);
    // The builder-deployed markets of a directory; asset ids 100000 + 10000 x dex position + list position.
    static std::vector<Market> parseDXM3Markets(const JSONValue& dexs, const JSONValue& metas, const JSONValue& spot);
    // The live context of one builder-deployed market.
    Task<AssetContext> builderContext(Market market);

    // The default candle look-back of a timeframe: 500 of its intervals.
    static std::int64_t defaultLookBack(Timeframe timeframe) noexcept;

private:
    struct DirectoryFetch;

    Task<JSONValue> post(std::string path, std::string body);
    Task<DXM3MetadataResult> dxm3MetadataOnStrand(bool forceRefresh);
    static Task<void> runDirectoryFetch(std::weak_ptr<VeltraneAPI> weak, std::shared_ptr<DirectoryFetch> fetch);

    const NetworkEnvironment environment_;
    // Where replies are read, each on a strand of its own.
    const boost::asio::any_io_executor executor_;
    const HTTPTransport transport_;
    const std::string baseURL_;
    const std::shared_ptr<Clock> clock_;

    // Touched only on the strand.
    std::optional<DXM3Metadata> cachedDXM3Metadata_;
    std::shared_ptr<DirectoryFetch> dxm3MetadataRequest_;
};

} // namespace veltrane

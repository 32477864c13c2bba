// The market catalog of the venue client: the venue's own markets plus the builder-deployed (DXM-3)
// perpetual markets, and the cached directory of builder-deployed dexes behind them.

#include <map>
#include <set>
#include <tuple>
#include <unordered_set>


#include "VeltraneCore/venue/MarketCatalogSnapshot.h"
#include "VeltraneCore/support/OneShot.h"
#include "VeltraneCore/support/TaskGroup.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/support/APIError.h"
#include "VeltraneCore/support/FailureText.h"
#include "VeltraneCore/venue/VeltraneAPI.h"

#include "VeltraneCore/support/CoroutineFrameWarning.h"

namespace veltrane {


namespace {

// In milliseconds: a directory aged 59999 is still served from the cache, one aged 60000 is
// fetched again.
constexpr std::int64_t kDirectoryFreshness = 60'000;

} // namespace

// The one directory fetch under way. Its waiters are touched only on the client's strand.
struct VeltraneAPI::DirectoryFetch {
    std::vector<OneShot<DXM3Metadata>> waiters;
    TaskHandle handle;
};

// ---- catalog snapshot --------------------------------------------------------------------------------

Task<MarketCatalogSnapshot> VeltraneAPI::catalogSnapshot(bool refreshMetadata) {
    auto self = shared_from_this();
    // The perpetual reply is looked at first: its own failure wins; a failure of either venue request
    // cancels the others. The directory never fails on its own.
    auto loads = whenAll(
        [self]() { return self->info(JSONValue::Object{{"type", JSONValue("metaAndAssetCtxs")}}); },
        [self]() { return self->info(JSONValue::Object{{"type", JSONValue("spotMetaAndAssetCtxs")}}); },
        [self, refreshMetadata]() { return self->dxm3Metadata(refreshMetadata); });
    auto [perp, spot, directory] = co_await std::move(loads);
    co_await throwIfCancelled();

    // A failure here leaves the method, whereas a malformed builder list below costs just the
    // builder markets.
    MarketCatalog venue = parseCatalog(perp, spot);
    MarketCatalogSnapshot snapshot;
    snapshot.markets = std::move(venue.markets);
    snapshot.contexts = std::move(venue.contexts);
    snapshot.warning = directory.warning;
    // The directory can carry metadata and a warning together, when a refresh failed and the saved
    // copy is used. With no metadata the snapshot holds the venue's own markets alone.
    if (directory.metadata) {
        try {
            // Parsed in full before anything is appended, so a throw leaves the venue's list
            // intact. No contexts are added for these markets; builderContext loads them one at a
            // time.
            auto builderMarkets = parseDXM3Markets(directory.metadata->dexs, directory.metadata->metas, spot);
            snapshot.markets.insert(snapshot.markets.end(), std::make_move_iterator(builderMarkets.begin()),
                                    std::make_move_iterator(builderMarkets.end()));
        } catch (const APIError& e) {
            snapshot.warning = "DXM-3 markets unavailable: " + e.description();
        }
    }
    co_return snapshot;
}

// ---- directory cache ---------------------------------------------------------------------------------

Task<DXM3MetadataResult> VeltraneAPI::dxm3Metadata(bool forceRefresh) {
    // The cache, the request slot and the waiters belong to the strand, so the work is handed to
    // isolated instead of running here.
    auto self = shared_from_this();
    auto work = [self, forceRefresh]() -> Task<DXM3MetadataResult> { return self->dxm3MetadataOnStrand(forceRefresh); };
    return isolated(std::move(work));
}

Task<DXM3MetadataResult> VeltraneAPI::dxm3MetadataOnStrand(bool forceRefresh) {
    if (!forceRefresh && cachedDXM3Metadata_) {
        // The wall clock can be set back, so a negative age counts as stale: received at 1000000
        // and read at 999000 gives -1000 and a new fetch.
        const std::int64_t age = clock_->wallMilliseconds() - cachedDXM3Metadata_->receivedAt;
        if (age >= 0 && age < kDirectoryFreshness) {
            co_return DXM3MetadataResult{cachedDXM3Metadata_, std::nullopt};
        }
    }
    // Even a forced refresh joins a fetch already under way, so callers arriving together share
    // one pair of requests. The slot is filled before the task is spawned, for later callers to
    // find.
    std::shared_ptr<DirectoryFetch> fetch = dxm3MetadataRequest_;
    if (!fetch) {
        fetch = std::make_shared<DirectoryFetch>();
        dxm3MetadataRequest_ = fetch;
        // Weak, so a fetch still waiting to run does not keep the client alive by itself.
        std::weak_ptr<VeltraneAPI> weak = weak_from_this();
        // An independent task: cancelling one caller does not cancel the fetch the others wait for.
        fetch->handle = TaskHandle::spawn(strand().get_inner_executor(),
                                          [weak, fetch]() -> Task<void> { return runDirectoryFetch(weak, fetch); });
    }
    OneShot<DXM3Metadata> waiter;
    // No suspension may come between reading the slot and this line. Otherwise the fetch could
    // finish in between and empty its list, and a waiter added afterwards would not be woken.
    fetch->waiters.push_back(waiter);
    std::exception_ptr failure;
    try {
        DXM3Metadata metadata = co_await waiter.wait();
        co_return DXM3MetadataResult{std::move(metadata), std::nullopt};
    } catch (const CancellationError&) {
        // Cancellation passes on instead of turning into a warning with saved markets.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Back on the strand: the cache as it stands now decides the warning.
    std::string warning = "DXM-3 directory ";
    warning += cachedDXM3Metadata_ ? "could not refresh; showing saved markets" : "unavailable";
    warning += ": " + failureDescription(failure);
    // The saved copy is returned whatever its age, with the warning as the sign that it may be
    // old; without one the metadata is absent.
    co_return DXM3MetadataResult{cachedDXM3Metadata_, std::move(warning)};
}

Task<void> VeltraneAPI::runDirectoryFetch(std::weak_ptr<VeltraneAPI> weak, std::shared_ptr<DirectoryFetch> fetch) {
    std::optional<DXM3Metadata> result;
    std::exception_ptr failure;
    {
        // This strong reference lasts for the requests and is dropped with the block, so the
        // second lock below can tell whether anyone else still holds the client.
        auto self = weak.lock();
        if (!self) {
            co_return;
        }
        try {
            // "perpDexs" is looked at first, so when both fail its error is the one reported.
            auto requests = whenAll([self]() { return self->info(JSONValue::Object{{"type", JSONValue("perpDexs")}}); },
                                    [self]() { return self->info(JSONValue::Object{{"type", JSONValue("allPerpMetas")}}); });
            auto [dexs, metas] = co_await std::move(requests);
            result = DXM3Metadata{std::move(dexs), std::move(metas), self->clock_->wallMilliseconds()};
        } catch (...) {
            failure = std::current_exception();
        }
    }
    auto self = weak.lock();
    if (!self) {
        // The client is gone; wake its waiters anyway so that none is left suspended.
        for (auto& waiter : fetch->waiters) {
            waiter.fail(std::make_exception_ptr(APIError::malformed("The venue client was released")));
        }
        co_return;
    }
    // Runs on the strand, and its order matters. The cache is updated first so that woken callers
    // see it, and the slot is cleared before the wake so that a new call starts its own fetch
    // instead of joining a finished one. On failure the earlier cache stays in place.
    auto finish = [self, fetch, result, failure]() -> Task<void> {
        if (result) {
            self->cachedDXM3Metadata_ = *result;
        }
        if (self->dxm3MetadataRequest_ == fetch) {
            self->dxm3MetadataRequest_.reset();
        }
        std::vector<OneShot<DXM3Metadata>> waiters;
        // Emptied into a local first, so code resumed by a wake cannot change the list being
        // walked.
        waiters.swap(fetch->waiters);
        for (auto& waiter : waiters) {
            if (result) {
                waiter.complete(*result);
            } else {
                waiter.fail(failure);
            }
        }
        co_return;
    };
    auto pending = runOn(self->strand(), std::move(finish));
    co_await std::move(pending);
}

// ---- DXM-3 markets -----------------------------------------------------------------------------------

std::vector<Market> VeltraneAPI::parseDXM3Markets(const JSONValue& dexs, const JSONValue& metas, const JSONValue& spot) {
    // Position i in the directory, in the metadata list and in the asset ID all mean the same dex,
    // so the lists must line up. A malformed dex or market entry throws, and no partial list is
    // returned.
    auto directoryMismatch = [] { return APIError::malformed("DXM-3 metadata does not match the DEX directory"); };
    if (dexs.kind() != JSONValue::Kind::array || metas.kind() != JSONValue::Kind::array) {
        throw directoryMismatch();
    }
    const auto dexList = dexs.array();
    const auto metaList = metas.array();
    const std::size_t n = dexList.size();
    // Slot 0 must be null and yields no markets. The cap keeps dex numbers within the 9999 that
    // Market::contextIndex accepts.
    if (n < 1 || n > 9'999 || metaList.size() != n || !dexList[0].isNull()) {
        throw directoryMismatch();
    }
    if (spot.kind() != JSONValue::Kind::array || spot.array().empty()) {
        throw directoryMismatch();
    }
    const JSONValue& spotMeta = spot.array()[0];
    if (spotMeta.kind() != JSONValue::Kind::object || spotMeta["tokens"].kind() != JSONValue::Kind::array) {
        throw directoryMismatch();
    }

    std::map<std::int64_t, std::string> tokenNames;
    for (const JSONValue& token : spotMeta["tokens"].array()) {
        if (token.kind() != JSONValue::Kind::object) {
            continue;
        }
        auto index = token["index"].int64();
        auto name = token["name"].string();
        if (!index || !name) {
            continue;
        }
        if (!tokenNames.emplace(*index, std::string(*name)).second) {
            throw APIError::malformed("Duplicate collateral token index");
        }
    }

    std::vector<Market> markets;
    if (n == 1) {
        return markets;
    }
    auto invalidDex = [] { return APIError::malformed("Invalid DXM-3 DEX metadata"); };
    auto coinMismatch = [] { return APIError::malformed("DXM-3 coin does not match its DEX"); };
    auto invalidParameters = [] { return APIError::malformed("Invalid DXM-3 market parameters"); };
    std::unordered_set<std::string> dexNames;
    for (std::size_t i = 1; i < n; ++i) {
        const JSONValue& dex = dexList[i];
        const JSONValue& meta = metaList[i];
        if (dex.kind() != JSONValue::Kind::object || dex.object().empty()) {
            throw invalidDex();
        }
        auto dexNameView = dex["name"].string();
        // A colon in the name would break coins of the form dex:asset, which Market::perpDex
        // splits at the first colon.
        if (!dexNameView || dexNameView->empty() || dexNameView->find(':') != std::string_view::npos) {
            throw invalidDex();
        }
        const std::string dexName(*dexNameView);
        if (!dexNames.insert(dexName).second) {
            throw invalidDex();
        }
        if (meta.kind() != JSONValue::Kind::object || meta.object().empty()) {
            throw invalidDex();
        }
        const JSONValue& universe = meta["universe"];
        // Each dex owns 10000 asset IDs. One more entry would run into the next dex: 100000 +
        // 10000 x 1 + 10000 = 120000 is already the first ID of dex 2.
        if (universe.kind() != JSONValue::Kind::array || universe.array().size() > 10'000) {
            throw invalidDex();
        }
        auto collateral = meta["collateralToken"].int64();
        if (!collateral || *collateral < 0) {
            throw invalidDex();
        }
        std::string collateralSymbol;
        if (auto named = tokenNames.find(*collateral); named != tokenNames.end()) {
            collateralSymbol = named->second;
        } else {
            collateralSymbol = "Token #" + std::to_string(*collateral);
        }

        const std::string prefix = dexName + ":";
        // Checked per dex, which is enough because dex names are unique and prefix each coin.
        std::unordered_set<std::string> coins;
        const auto entries = universe.array();
        for (std::size_t j = 0; j < entries.size(); ++j) {
            const JSONValue& entry = entries[j];
            if (entry.kind() != JSONValue::Kind::object || entry.object().empty()) {
                throw coinMismatch();
            }
            auto nameView = entry["name"].string();
            if (!nameView || !nameView->starts_with(prefix)) {
                throw coinMismatch();
            }
            const std::string coin(*nameView);
            if (!coins.insert(coin).second) {
                throw coinMismatch();
            }
            // Delisted entries are dropped after the name checks, and j still counts them. If
            // entry 1 of dex 1 is delisted, entry 2 keeps ID 110002.
            if (entry["isDelisted"].bool_() == true) {
                continue;
            }
            const std::string symbol = coin.substr(prefix.size());
            if (symbol.empty() || symbol.find(':') != std::string::npos) {
                throw invalidParameters();
            }
            auto sizeDecimals = entry["szDecimals"].int64();
            if (!sizeDecimals || *sizeDecimals < 0 || *sizeDecimals > 6) {
                throw invalidParameters();
            }
            auto maxLeverage = entry["maxLeverage"].int64();
            if (!maxLeverage || *maxLeverage < 1 || *maxLeverage > 1'000) {
                throw invalidParameters();
            }
            const JSONValue& marginMode = entry["marginMode"];
            if (!marginMode.isNull() && !marginMode.string()) {
                throw invalidParameters();
            }
            const JSONValue& onlyIsolated = entry["onlyIsolated"];
            if (!onlyIsolated.isNull() && !onlyIsolated.bool_()) {
                throw invalidParameters();
            }
            std::optional<std::string> mode;
            if (auto text = marginMode.string()) {
                mode = std::string(*text);
            }
            const auto dexIndex = static_cast<std::int64_t>(i);
            // Entry 5 of dex 2 gets 100000 + 20000 + 5 = 120005, and contextIndex later recovers 5
            // from it. The collateral index is stored as the quote token.
            markets.emplace_back(coin, symbol, 100'000 + 10'000 * dexIndex + static_cast<std::int64_t>(j),
                                 *sizeDecimals, *maxLeverage, Market::Kind::perp, onlyIsolated.bool_().value_or(false),
                                 std::move(mode), std::nullopt, *collateral, false, collateralSymbol, dexIndex);
        }
    }
    return markets;
}

// ---- one builder market's context ----------------------------------------------------------------------

Task<AssetContext> VeltraneAPI::builderContext(Market market) {
    // The market is taken by value because the coroutine still needs it after suspending for the
    // reply.
    const auto index = market.contextIndex();
    if (!market.isBuilderPerp() || !index) {
        throw APIError::malformed("Invalid DXM-3 market identity");
    }
    JSONValue::Object request{{"type", JSONValue("metaAndAssetCtxs")}, {"dex", JSONValue(market.perpDex())}};
    auto pending = info(std::move(request));
    JSONValue reply = co_await std::move(pending);
    auto mismatch = [] { return APIError::malformed("DXM-3 context does not match the selected market"); };
    if (reply.kind() != JSONValue::Kind::array || reply.array().size() != 2) {
        throw mismatch();
    }
    const auto universe = reply.array()[0]["universe"].array();
    const auto position = static_cast<std::size_t>(*index);
    if (position >= universe.size()) {
        throw mismatch();
    }
    const JSONValue& entry = universe[position];
    // The position alone is no proof: the venue's list may have changed since the catalog was
    // read, so the name has to match before the context at the same position is used.
    if (entry.kind() != JSONValue::Kind::object || entry["name"].string() != std::optional<std::string_view>(market.coin)) {
        throw mismatch();
    }
    const auto contexts = reply.array()[1].array();
    if (position >= contexts.size()) {
        throw mismatch();
    }
    co_return AssetContext::fromJSON(contexts[position]);
}

} // namespace veltrane

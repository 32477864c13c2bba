#pragma once

// The market catalog and what every market shares: the markets, the asset contexts and marks of all
// markets (from the catalog answers, the all-markets price stream and the selected market's own
// context), the price stream's state as the user sees it, the catalog's warning and the selected
// market. The frame publishes the contexts and marks that moved (publishContexts).
//
// Confined to the main thread. Its published fields announce on the notifier it is given, so its
// changes reach views with the rest of the market data at the next frame.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/l4/MarketContextBook.h"
#include "VeltraneCore/marketdata/ConnectionState.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/support/SharedValue.h"
#include "VeltraneCore/venue/AssetContext.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/SocketMessage.h"

namespace veltrane {

class MarketDirectory {
public:
    using MarkMap = std::unordered_map<std::string, double>;

    static constexpr double kMarkRefreshInterval = 0.25;
    static constexpr double kMarkMaximumAge = 15;
    static constexpr double kPriceSilence = 15;

    explicit MarketDirectory(ChangeNotifier& notifier);
    MarketDirectory(const MarketDirectory&) = delete;
    MarketDirectory& operator=(const MarketDirectory&) = delete;

    // Where the fields announce their writes: a reader follows it to redraw.
    ChangeNotifier& notifier() const noexcept { return notifier_; }

    // MARK: Published

    const SharedList<Market>& markets() const { return *markets_; }
    const SharedValue<AssetContextMap>& contexts() const { return *contexts_; }
    const MarkMap& freshMarks() const { return *freshMarks_; }
    const MarkMap& displayMarks() const { return *displayMarks_; }
    ConnectionState priceConnection() const { return *priceConnection_; }
    const std::optional<std::string>& priceError() const { return *priceError_; }
    const std::optional<std::string>& catalogWarning() const { return *catalogWarning_; }
    const std::optional<Market>& selected() const { return *selected_; }
    // The selected market's asset context.
    std::optional<AssetContext> context() const;

    // The context revision a catalog request starting now would carry.
    std::int64_t contextRevision() const noexcept { return contextBook_.revision(); }
    // Receipt-clock seconds of the last catalog answer applied.
    double lastCatalogReceipt() const noexcept { return lastCatalogReceipt_; }

    // MARK: Steps

    // Applies a catalog answer whose request began at context revision `startedAt`, received at `now`
    // (receipt-clock seconds). Keeps the selection unless its market changed.
    void applyCatalog(const std::vector<Market>& markets, const AssetContextMap& contexts, std::int64_t startedAt,
                      double now);
    // Merges contexts loaded over HTTP by a request that began at context revision `startedAt`.
    void mergeContexts(const AssetContextMap& contexts, std::int64_t startedAt, double now);
    // One message of the all-markets stream taken in at `now`: true when it changed the context book.
    // Throws APIError malformed for mids that are not an object and what the context matching throws.
    bool ingestPrice(const SocketMessage& message, double now);
    // The selected market's own stream brought `coin`'s context at `now`.
    void applyStreamContext(const std::string& coin, AssetContext context, double now);

    void setSelected(std::optional<Market> market);
    void setCatalogWarning(std::optional<std::string> warning);
    void setPriceError(std::optional<std::string> error);
    // The price stream begins a connection at `now`, or lost it with `error` (outside text, bounded).
    void priceConnecting(double now);
    void priceFailed(std::optional<std::string> error);

    // The frame at `now`: publishes the contexts and marks that moved (the marks at least every 0.25 s).
    void publishContexts(double now);
    // The frame at `now`: true when a connecting or live price stream has been silent for more than
    // 15 s, which now shows as stale; closing its connection is the caller's part.
    bool priceWentSilent(double now);

private:
    friend struct MarketDataServiceTestAccess;
    friend struct MarketDataServiceLoadsTestAccess;

    void refreshMarks(double now);

    ChangeNotifier& notifier_;
    Published<SharedList<Market>> markets_;
    Published<SharedValue<AssetContextMap>> contexts_;
    Published<MarkMap> freshMarks_;
    Published<MarkMap> displayMarks_;
    Published<ConnectionState> priceConnection_;
    Published<std::optional<std::string>> priceError_;
    Published<std::optional<std::string>> catalogWarning_;
    Published<std::optional<Market>> selected_;

    std::optional<double> lastPriceContext_;
    MarketContextBook contextBook_;
    bool contextDirty_ = false;
    // The coins of the published catalog, built once per catalog: the copy of the catalog held here
    // names which one (its storage, so a new catalog is never mistaken for it) and keeps the texts
    // the set views alive.
    SharedList<Market> catalogCoinsOf_;
    std::unordered_set<std::string_view> catalogCoins_;
    // Every coin of the shown marks is in that catalog: set when a catalog was checked against them,
    // cleared when a coin is added to them (their coins leave only when a catalog arrives).
    bool shownMarksInCatalog_ = false;
    // A mark that moved, with where the walk found its coin in the map it changes, so that writing it
    // searches that map no second time (a map's entries stay in place whatever is added to it). The
    // lists are kept between frames for their storage only.
    struct MarkMove {
        const std::string* coin;
        double mark;
        const double* held;  // null for a coin the map does not hold yet
    };
    std::vector<MarkMove> movedMarks_;
    std::vector<MarkMove> unshownMarks_;
    double lastFreshnessCheck_ = 0;
    double lastCatalogReceipt_ = 0;
};

} // namespace veltrane

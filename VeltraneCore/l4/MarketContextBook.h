#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "VeltraneCore/support/JSONValue.h"
#include "VeltraneCore/venue/AssetContext.h"
#include "VeltraneCore/venue/Market.h"

namespace veltrane {

using AssetContextMap = std::unordered_map<std::string, AssetContext>;

// The asset context of every market coin, merged from three feeds that race each other: REST snapshots,
// streamed contexts and the all-mids stream. Which feed wins for a coin is decided by revisions, not by
// clocks: every accepted write bumps `revision`, and a REST answer carries the revision read before its
// request went out, so it never overwrites what the stream wrote after that point. The book also keeps
// the receipt time of each coin's last valid mark, so that only fresh marks are handed out.
//
// A plain value with one owner on one thread; writes never throw (a bad argument makes them a no-op).
class MarketContextBook {
public:
    MarketContextBook() = default;
    // A copy's records point into its own contexts.
    MarketContextBook(const MarketContextBook& other);
    MarketContextBook& operator=(const MarketContextBook& other);
    MarketContextBook(MarketContextBook&&) noexcept = default;
    MarketContextBook& operator=(MarketContextBook&&) noexcept = default;
    ~MarketContextBook() = default;

    const AssetContextMap& contexts() const noexcept { return contexts_; }
    // Counts accepted writes since creation; only grows.
    std::int64_t revision() const noexcept { return revision_; }
    // The revision of the coin's last whole-context write, and of its last mid write.
    std::optional<std::int64_t> contextVersion(const std::string& coin) const;
    std::optional<std::int64_t> midVersion(const std::string& coin) const;
    // Receipt time (seconds) of the coin's last valid mark.
    std::optional<double> markReceipt(const std::string& coin) const;

    // Forgets every mark receipt; contexts and the revision stay.
    void invalidateMarks() noexcept;

    // Streamed contexts, received at `receivedAt` (receipt-clock seconds). Ignored unless the time is
    // finite and not negative; an empty map with a valid time still bumps the revision.
    void applyStream(const AssetContextMap& contexts, double receivedAt);
    // All-mids: a mid that reads as a price replaces the mid of a coin that already has a context;
    // a mid never creates a context. Always bumps the revision.
    void applyMids(const std::unordered_map<std::string, std::string>& mids);
    // A REST answer whose request was issued at revision `startedAt`. A coin that the stream wrote after
    // `startedAt` keeps its context; a mid streamed after `startedAt` is kept inside the REST context.
    // Ignored unless `receivedAt` is finite and not negative and 0 <= startedAt <= revision.
    void mergeREST(const AssetContextMap& contexts, std::int64_t startedAt, double receivedAt);

    // Coin to mark price for every coin whose mark was received within [now - maximumAge, now] and still
    // reads as a price. Empty when `now` is not finite or `maximumAge` is negative or not finite.
    std::unordered_map<std::string, double> freshMarks(double now, double maximumAge) const;
    // Calls `visit(coin, mark)` for each of those marks, in no particular order, building nothing.
    template <class Visit>
    void forEachFreshMark(double now, double maximumAge, Visit&& visit) const {
        if (!std::isfinite(now) || !std::isfinite(maximumAge) || maximumAge < 0) {
            return;
        }
        for (const auto& [coin, record] : coins_) {
            if (!record.markReceipt) {
                continue;
            }
            const double receivedAt = *record.markReceipt;
            if (!(now >= receivedAt) || !(now - receivedAt <= maximumAge)) {
                continue;
            }
            visit(coin, record.mark);
        }
    }

    // Reads the grouped context payload {"ctxs": [[dex, [context, ...]], ...]} against the catalog: every
    // perpetual market of a dex that has a group gets the context at its context index. Throws
    // APIError::malformed, or the JSONError of a context that does not decode; nothing partial.
    static AssetContextMap assetContexts(const JSONValue& payload, std::span<const Market> markets);
    // The same for the validator-operated perpetuals only (builder-deployed markets are left out).
    static AssetContextMap validatorContexts(const JSONValue& payload, std::span<const Market> markets);

private:
    // What the book keeps of one coin beside its context, in one entry, so that a write of a whole
    // catalog's contexts searches it once per coin, and the marks handed out each frame are read
    // without searching the contexts or reading their texts again.
    struct CoinRecord {
        // The coin's entry in `contexts_` once it has one (entries stay in place as others are added,
        // and none is ever removed), so that a write finds the record and the context in one search.
        AssetContext* context = nullptr;
        std::optional<std::int64_t> contextVersion;
        std::optional<std::int64_t> midVersion;
        // Set only while the context's mark reads as a price, which `mark` then holds.
        std::optional<double> markReceipt;
        double mark = 0;
    };

    // Notes the mark of a context just written, received at `receivedAt`.
    static void noteMark(CoinRecord& record, const AssetContext& context, double receivedAt) noexcept;
    // Points every record at its coin's context in this book's own map.
    void relinkRecords() noexcept;

    AssetContextMap contexts_;
    std::int64_t revision_ = 0;
    std::unordered_map<std::string, CoinRecord> coins_;
};

} // namespace veltrane

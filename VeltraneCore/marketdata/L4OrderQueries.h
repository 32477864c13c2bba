#pragma once

#include "VeltraneCore/l4/L4BookModel.h"
#include "VeltraneCore/l4/L4BookReducer.h"
#include "VeltraneCore/marketdata/MarketDataEnvelope.h"
#include "VeltraneCore/marketdata/MarketDataSource.h"
#include "VeltraneCore/marketdata/MarketKey.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/Error.h"
#include "VeltraneCore/venue/OrderBook.h"

#include <boost/uuid/uuid.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrane {

// The failures of the two kinds of question about the individual orders of the L4 book on screen.
// No payload and no user text.
class L4OrderInspectionError final : public Error {
public:
    enum class Case {
        unsupportedSource, // the transport holds no individual orders
        unavailable,       // no live L4 book can answer now
        changedContext,    // the question's market, source or connection is no longer the stream's
        invalidTarget,     // a target, context or request cannot be formed
        invalidResponse,   // an answer does not match its question
        changedLevel,      // the level changed since the cursor or expected revision was taken
    };

    explicit L4OrderInspectionError(Case c);
    Case errorCase() const noexcept { return case_; }
    bool operator==(const L4OrderInspectionError& other) const noexcept { return case_ == other.case_; }

private:
    Case case_;
};

// One price level of one L4 book connection. Every target made has a fresh random id, and equality
// includes it: an answer belongs only to the very target it was asked for.
class L4OrderInspectionTarget {
public:
    using Side = L4OrderIdentity::Side;

    // A level of the book the provenance describes: only a `full` book of the provider's L4 source
    // with a profile, on the market's network; a price above zero. Throws invalidTarget.
    L4OrderInspectionTarget(const MarketBookProvenance& provenance, Side side, const Decimal& price);

    // Another level of the same connection, with a new id. Throws invalidTarget for a price that is
    // not above zero.
    L4OrderInspectionTarget changing(Side side, const Decimal& price) const;

    const boost::uuids::uuid& id() const noexcept { return id_; }
    const MarketKey& market() const noexcept { return market_; }
    const MarketDataSourceDescriptor& source() const noexcept { return source_; }
    const boost::uuids::uuid& connectionID() const noexcept { return connectionID_; }
    Side side() const noexcept { return side_; }
    const Decimal& price() const noexcept { return price_; }

    bool operator==(const L4OrderInspectionTarget&) const = default;

private:
    L4OrderInspectionTarget(MarketKey market, MarketDataSourceDescriptor source, boost::uuids::uuid connectionID,
                            Side side, const Decimal& price);

    boost::uuids::uuid id_;
    MarketKey market_;
    MarketDataSourceDescriptor source_;
    boost::uuids::uuid connectionID_;
    Side side_;
    Decimal price_;
};

// One page of a target.
class L4OrderInspectionRequest {
public:
    // Throws invalidTarget for a limit outside 1...500, a cursor of another network, coin, side or
    // price than the target's, or an expected revision other than the cursor's. Without an expected
    // revision the cursor's revision is expected.
    L4OrderInspectionRequest(L4OrderInspectionTarget target, std::optional<L4OrderPageCursor> cursor,
                             std::optional<L4LevelRevision> expectedLevelRevision, std::int64_t limit);

    const L4OrderInspectionTarget& target() const noexcept { return target_; }
    const std::optional<L4OrderPageCursor>& cursor() const noexcept { return cursor_; }
    const std::optional<L4LevelRevision>& expectedLevelRevision() const noexcept { return expectedLevelRevision_; }
    std::int64_t limit() const noexcept { return limit_; }

private:
    L4OrderInspectionTarget target_;
    std::optional<L4OrderPageCursor> cursor_;
    std::optional<L4LevelRevision> expectedLevelRevision_;
    std::int64_t limit_;
};

// The answer to an inspection request.
struct L4OrderInspectionPage {
    L4OrderInspectionTarget target;
    MarketDataStamp stamp;
    L4OrderPage page;

    // Throws invalidResponse unless the page answers the request (same target, connection, block
    // height and time, market, side and price; within the limit and its own total; every order of
    // the level), and changedLevel when the level's revision is not the one the request expects.
    void validate(const L4OrderInspectionRequest& request) const;
};

// The L4 book connection the book column shows.
class L4VisibleOrdersContext {
public:
    // The same provenance rule as a target's. Throws invalidTarget.
    explicit L4VisibleOrdersContext(const MarketBookProvenance& provenance);

    const MarketKey& market() const noexcept { return market_; }
    const MarketDataSourceDescriptor& source() const noexcept { return source_; }
    const boost::uuids::uuid& connectionID() const noexcept { return connectionID_; }

    bool operator==(const L4VisibleOrdersContext&) const = default;

private:
    MarketKey market_;
    MarketDataSourceDescriptor source_;
    boost::uuids::uuid connectionID_;
};

// A depth ladder with one expandable level, or lists of individual orders per side.
enum class L4BookDisplayMode { depth, orders };

std::string_view rawValue(L4BookDisplayMode mode) noexcept;
std::optional<L4BookDisplayMode> parseL4BookDisplayMode(std::string_view text) noexcept;

// One level of the ladder; prices compare as numbers.
struct L4DisplayedLevel {
    L4OrderIdentity::Side side = L4OrderIdentity::Side::bid;
    Decimal price;

    bool operator==(const L4DisplayedLevel&) const = default;
};

struct L4VisibleOrdersRequest {
    L4VisibleOrdersContext context;
    std::int64_t limit = 0; // most orders per side in the lists
    L4BookDisplayMode mode = L4BookDisplayMode::depth;
    std::optional<L4DisplayedLevel> expandedLevel;

    bool operator==(const L4VisibleOrdersRequest&) const = default;
};

// The answer to a visible-orders request.
struct L4VisibleOrdersSnapshot {
    L4VisibleOrdersContext context;
    MarketDataStamp stamp;
    std::vector<L4Order> bids; // best price first, ascending id within a price
    std::vector<L4Order> asks;
    OrderBook book;
    L4BookDisplayMode mode = L4BookDisplayMode::depth;
    std::optional<L4OrderPage> expandedLevel;

    // Throws invalidResponse unless the snapshot answers the request; the depth check of the book
    // (20 rows per side, counts required) passes its own APIError on unchanged, and so does the
    // reading of a level's size.
    void validate(const L4VisibleOrdersRequest& request) const;
};

// Builds the answers from the committed state of a reducer, read in place (the book is not copied).
// Whether the question still belongs to the stream, and whether the stream is live, is the owner's
// check; `stamp` is the stamp of the state that answers.
struct L4OrderQueries {
    L4OrderQueries() = delete;

    // One page of the target's level, validated against the request. A stale cursor is changedLevel;
    // the reducer's other errors and the validation's pass on unchanged.
    static L4OrderInspectionPage inspect(const L4BookReducer& reducer, const L4OrderInspectionRequest& request,
                                         const MarketDataStamp& stamp);

    // The book with at least 20 (and at least `limit`) levels per side, the first orders of the
    // expanded level (at most 3), and in orders mode up to `limit` orders per side from the best level
    // on; validated against the request. Errors of the reducer and of the validation pass on.
    static L4VisibleOrdersSnapshot visibleOrders(const L4BookReducer& reducer, const L4VisibleOrdersRequest& request,
                                                 const MarketDataStamp& stamp);
};

} // namespace veltrane

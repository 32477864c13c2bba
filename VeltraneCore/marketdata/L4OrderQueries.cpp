/*
 * Answers two kinds of question about single orders of an L4 book: one page of one price level
 * (inspect), and the book with optional order lists per side (visibleOrders). Both read a reducer,
 * build an answer struct and run its validate against the request before returning it, so a
 * mismatched answer is thrown and not handed out. Targets, contexts and inspection requests check
 * themselves on construction with invalidTarget; answers fail with invalidResponse or
 * changedLevel. No state is kept between calls: question and answer are tied by target id,
 * connection id, block height and level revision.
 */
#include "VeltraneCore/marketdata/L4OrderQueries.h"

#include "VeltraneCore/marketdata/DepthPresentation.h"
#include "VeltraneCore/support/UUIDText.h"
#include "VeltraneCore/support/OrderValidationError.h"
#include "VeltraneCore/support/ReviewDecimal.h"

#include <algorithm>
#include <unordered_set>

namespace veltrane {

namespace {

using Side = L4OrderIdentity::Side;
using InspectionCase = L4OrderInspectionError::Case;

[[noreturn]] void fail(InspectionCase c) { throw L4OrderInspectionError(c); }

const char* describe(InspectionCase c) {
    switch (c) {
    case InspectionCase::unsupportedSource: return "L4 orders: unsupported source";
    case InspectionCase::unavailable: return "L4 orders: unavailable";
    case InspectionCase::changedContext: return "L4 orders: changed context";
    case InspectionCase::invalidTarget: return "L4 orders: invalid target";
    case InspectionCase::invalidResponse: return "L4 orders: invalid response";
    case InspectionCase::changedLevel: return "L4 orders: changed level";
    }
    return "L4 orders: error";
}

// Only a full book of the provider's L4 source with a profile, on the market's own network.
void requireProviderBook(const MarketBookProvenance& provenance) {
    if (provenance.source.id != MarketDataSourceID::providerL4 || !provenance.source.profileID ||
        provenance.source.environment != provenance.market.environment() ||
        provenance.grouping != BookGrouping::full) {
        fail(InspectionCase::invalidTarget);
    }
}

void requirePositive(const Decimal& price) {
    if (price.isNaN() || price.sign() <= 0) {
        fail(InspectionCase::invalidTarget);
    }
}

// The block height of an answering state: its stamp's cursor must carry one.
std::uint64_t blockHeightOf(const MarketDataStamp& stamp) {
    if (!stamp.cursor() || !stamp.cursor()->blockHeight) {
        fail(InspectionCase::invalidResponse);
    }
    return *stamp.cursor()->blockHeight;
}

bool sameLevel(const L4Order& order, const std::string& coin, Side side, const Decimal& price) {
    const auto& identity = order.identity();
    return identity.coin() == coin && identity.side() == side && identity.price() == price;
}

// The set belongs to the caller and keeps its ids between calls. Passing the same set for bids and
// then asks also finds an id that sits on both sides, while a fresh set checks one list alone.
bool hasRepeatedID(const std::vector<L4Order>& orders, std::unordered_set<std::uint64_t>& seen) {
    for (const L4Order& order : orders) {
        if (!seen.insert(order.identity().oid()).second) {
            return true;
        }
    }
    return false;
}

// Neighbours: equal prices need rising ids; otherwise bids fall and asks rise strictly.
bool ordered(const std::vector<L4Order>& orders, Side side) {
    // Starting at 1 lets empty and one-order lists pass. Bids of 101 (id 7), 101 (id 9), 100 (id
    // 2) pass, since ids need to rise only within a price; an equal id at the same price fails.
    for (std::size_t i = 1; i < orders.size(); ++i) {
        const auto& previous = orders[i - 1].identity();
        const auto& current = orders[i].identity();
        if (previous.price() == current.price()) {
            if (!(previous.oid() < current.oid())) return false;
        } else if (side == Side::bid ? !(current.price() < previous.price()) : !(previous.price() < current.price())) {
            return false;
        }
    }
    return true;
}

std::optional<Decimal> readableDecimal(const std::string& text) {
    // Only the parser's validation error becomes an empty result; other exceptions still go up.
    // The snapshot check uses this for prices, where an unreadable row is skipped, but not for
    // sizes.
    try {
        return ReviewDecimal::parse(text);
    } catch (const OrderValidationError&) {
        return std::nullopt;
    }
}

} // namespace

L4OrderInspectionError::L4OrderInspectionError(Case c) : Error(describe(c)), case_(c) {}

// Does not check provenance: the public constructor has done so, and changing copies from a target
// that already passed. Only the price is new in both cases.
L4OrderInspectionTarget::L4OrderInspectionTarget(MarketKey market, MarketDataSourceDescriptor source,
                                                 boost::uuids::uuid connectionID, Side side, const Decimal& price)
    : id_(randomUUID()), market_(std::move(market)), source_(std::move(source)), connectionID_(connectionID),
      side_(side), price_(price) {
    requirePositive(price_);
}

// The comma operator runs the provenance check inside an argument. All arguments are evaluated
// before the delegated constructor starts, so no id is made for a refused book.
L4OrderInspectionTarget::L4OrderInspectionTarget(const MarketBookProvenance& provenance, Side side,
                                                 const Decimal& price)
    : L4OrderInspectionTarget((requireProviderBook(provenance), provenance.market), provenance.source,
                              provenance.stamp.connectionID(), side, price) {}

// The new id makes pages fetched for the old target fail validation, even when side and price are
// the same.
L4OrderInspectionTarget L4OrderInspectionTarget::changing(Side side, const Decimal& price) const {
    return L4OrderInspectionTarget(market_, source_, connectionID_, side, price);
}

L4OrderInspectionRequest::L4OrderInspectionRequest(L4OrderInspectionTarget target,
                                                   std::optional<L4OrderPageCursor> cursor,
                                                   std::optional<L4LevelRevision> expectedLevelRevision,
                                                   std::int64_t limit)
    : target_(std::move(target)), cursor_(std::move(cursor)), limit_(limit) {
    if (limit_ < 1 || limit_ > 500) {
        fail(InspectionCase::invalidTarget);
    }
    // Tests the member cursor_, since the parameter was moved from above. A page can only continue
    // on the level its cursor was taken from.
    if (cursor_) {
        if (cursor_->environment != target_.market().environment() || cursor_->coin != target_.market().coin() ||
            cursor_->side != target_.side() || !(cursor_->price == target_.price())) {
            fail(InspectionCase::invalidTarget);
        }
        if (expectedLevelRevision && *expectedLevelRevision != cursor_->levelRevision) {
            fail(InspectionCase::invalidTarget);
        }
    }
    // Three outcomes: the caller's revision, else the cursor's, else none. With none, validate
    // accepts whatever revision the page has.
    if (expectedLevelRevision) {
        expectedLevelRevision_ = expectedLevelRevision;
    } else if (cursor_) {
        expectedLevelRevision_ = cursor_->levelRevision;
    }
}

void L4OrderInspectionPage::validate(const L4OrderInspectionRequest& request) const {
    const L4OrderInspectionTarget& expected = request.target();
    if (!(target == expected) || stamp.connectionID() != expected.connectionID()) {
        fail(InspectionCase::invalidResponse);
    }
    const std::uint64_t height = blockHeightOf(stamp);
    // Page and stamp each carry height and time; a difference would mean the orders were read from
    // another state than the one the stamp describes.
    if (page.height != height || page.time != stamp.exchangeMilliseconds()) {
        fail(InspectionCase::invalidResponse);
    }
    if (page.environment != expected.market().environment() || page.coin != expected.market().coin() ||
        page.side != expected.side() || !(page.price == expected.price())) {
        fail(InspectionCase::invalidResponse);
    }
    const auto count = static_cast<std::int64_t>(page.orders.size());
    // The total counts the whole level: with a limit of 100 and a total of 250, 100 orders pass,
    // while 3 orders with a total of 2 fail. Fewer orders than the limit are no error.
    if (count > request.limit() || count > page.totalOrderCount) {
        fail(InspectionCase::invalidResponse);
    }
    for (const L4Order& order : page.orders) {
        if (!sameLevel(order, page.coin, page.side, page.price)) {
            fail(InspectionCase::invalidResponse);
        }
    }
    // Comes last, so changedLevel is reported only for a page that otherwise answers the request.
    // A page without a revision counts as changed when one is expected.
    if (const auto& revision = request.expectedLevelRevision()) {
        if (!page.levelRevision || *page.levelRevision != *revision) {
            fail(InspectionCase::changedLevel);
        }
    }
}

L4VisibleOrdersContext::L4VisibleOrdersContext(const MarketBookProvenance& provenance)
    : market_((requireProviderBook(provenance), provenance.market)), source_(provenance.source),
      connectionID_(provenance.stamp.connectionID()) {}

std::string_view rawValue(L4BookDisplayMode mode) noexcept {
    return mode == L4BookDisplayMode::orders ? "orders" : "depth";
}

std::optional<L4BookDisplayMode> parseL4BookDisplayMode(std::string_view text) noexcept {
    if (text == "depth") return L4BookDisplayMode::depth;
    if (text == "orders") return L4BookDisplayMode::orders;
    return std::nullopt;
}

void L4VisibleOrdersSnapshot::validate(const L4VisibleOrdersRequest& request) const {
    const L4VisibleOrdersContext& expected = request.context;
    if (!(context == expected) || mode != request.mode || stamp.connectionID() != expected.connectionID()) {
        fail(InspectionCase::invalidResponse);
    }
    const std::uint64_t height = blockHeightOf(stamp);
    const std::string& coin = expected.market().coin();
    if (book.coin != coin || book.time != stamp.exchangeMilliseconds()) {
        fail(InspectionCase::invalidResponse);
    }
    if (book.bids().size() > 50 || book.asks().size() > 50) {
        fail(InspectionCase::invalidResponse);
    }
    // A negative limit is not refused earlier: visibleOrders collects no orders for it, and the
    // query ends here.
    if (request.limit < 0 || static_cast<std::int64_t>(bids.size()) > request.limit ||
        static_cast<std::int64_t>(asks.size()) > request.limit) {
        fail(InspectionCase::invalidResponse);
    }
    std::unordered_set<std::uint64_t> listed;
    if (hasRepeatedID(bids, listed) || hasRepeatedID(asks, listed)) {
        fail(InspectionCase::invalidResponse);
    }
    // The depth check's own error says what is wrong with the book.
    DepthPresentation(book, 20, false, false);
    if (mode == L4BookDisplayMode::depth && (!bids.empty() || !asks.empty())) {
        fail(InspectionCase::invalidResponse);
    }
    // Presence must match both ways: a page nobody asked for is refused just like an absent one
    // that was asked for.
    if (!request.expandedLevel) {
        if (expandedLevel) fail(InspectionCase::invalidResponse);
    } else {
        if (!expandedLevel) fail(InspectionCase::invalidResponse);
        const L4OrderPage& page = *expandedLevel;
        if (page.side != request.expandedLevel->side || !(page.price == request.expandedLevel->price) ||
            page.coin != coin || page.environment != expected.market().environment() || page.height != height ||
            page.time != book.time) {
            fail(InspectionCase::invalidResponse);
        }
        const auto count = static_cast<std::int64_t>(page.orders.size());
        // A separate set from the one above, because the expanded level's orders may also appear
        // in the side lists. The cap of 3 matches what visibleOrders asks for; a level of 8 orders
        // gives a count of 3 and a total of 8.
        std::unordered_set<std::uint64_t> pageIDs;
        if (count > 3 || count > page.totalOrderCount || hasRepeatedID(page.orders, pageIDs)) {
            fail(InspectionCase::invalidResponse);
        }
        for (const L4Order& order : page.orders) {
            if (!sameLevel(order, page.coin, page.side, page.price)) fail(InspectionCase::invalidResponse);
        }
        // Ties the page to the ladder row of the same price, whose order count and size must
        // agree. If no row has that price, the loop ends without an objection.
        for (const BookLevel& level : page.side == Side::bid ? book.bids() : book.asks()) {
            const auto price = readableDecimal(level.px);
            if (!price || !(*price == page.price)) {
                continue;
            }
            // An unreadable size passes the reader's own error on.
            if (level.n != page.totalOrderCount || !(ReviewDecimal::parse(level.sz) == page.totalSize)) {
                fail(InspectionCase::invalidResponse);
            }
            break;
        }
    }
    for (const auto& [orders, side] : {std::pair{&bids, Side::bid}, std::pair{&asks, Side::ask}}) {
        for (const L4Order& order : *orders) {
            if (order.identity().coin() != coin || order.identity().side() != side) {
                fail(InspectionCase::invalidResponse);
            }
        }
        if (!ordered(*orders, side)) {
            fail(InspectionCase::invalidResponse);
        }
    }
}

L4OrderInspectionPage L4OrderQueries::inspect(const L4BookReducer& reducer, const L4OrderInspectionRequest& request,
                                              const MarketDataStamp& stamp) {
    try {
        L4OrderInspectionPage answer{
            request.target(), stamp,
            reducer.orderPage(request.target().side(), request.target().price(), request.cursor(),
                              static_cast<int>(request.limit()))};
        answer.validate(request);
        return answer;
    } catch (const L4BookQueryError& error) {
        // The reducer refusing a cursor and validate finding another revision both mean that the
        // level moved on, so callers get changedLevel for either.
        if (error.errorCase() == L4BookQueryError::Case::staleCursor) {
            fail(InspectionCase::changedLevel);
        }
        throw;
    }
}

L4VisibleOrdersSnapshot L4OrderQueries::visibleOrders(const L4BookReducer& reducer,
                                                      const L4VisibleOrdersRequest& request,
                                                      const MarketDataStamp& stamp) {
    // Limits of 5, 30 and 5000 give depths of 20, 30 and 1001. The minimum is taken in 64 bits
    // before the cast, so a huge limit cannot wrap.
    const int depth = request.limit >= 21 ? static_cast<int>(std::min<std::int64_t>(request.limit, 1001)) : 20;
    L4BookView view = reducer.view(depth);
    std::optional<L4OrderPage> expanded;
    if (request.expandedLevel) {
        expanded = reducer.orderPage(request.expandedLevel->side, request.expandedLevel->price, std::nullopt, 3);
    }
    std::vector<L4Order> bids;
    std::vector<L4Order> asks;
    if (request.mode == L4BookDisplayMode::orders) {
        // std::tuple copies the level lists, so the loops do not depend on view.book, which is
        // moved into the snapshot below. Each side fills its own vector and has the full limit for
        // itself.
        for (const auto& [levels, side, out] :
             {std::tuple{view.book.bids(), Side::bid, &bids}, std::tuple{view.book.asks(), Side::ask, &asks}}) {
            for (const BookLevel& level : levels) {
                if (static_cast<std::int64_t>(out->size()) >= request.limit) break;
                // Parsed without readableDecimal: here an unreadable price ends the whole query
                // with the parser's error.
                const Decimal price = ReviewDecimal::parse(level.px);
                // A reducer page holds at most 500 orders: a larger request reads the level in pages.
                std::optional<L4OrderPageCursor> cursor;
                do {
                    // At least 1, because the check above and the loop condition both require room
                    // left. With a limit of 1200 and a first level of 700 orders, full pages give
                    // 500 and then 200; the next level is asked for min(1200 - 700, 500) = 500.
                    const auto wanted = std::min<std::int64_t>(request.limit - static_cast<std::int64_t>(out->size()), 500);
                    L4OrderPage page = reducer.orderPage(side, price, cursor, static_cast<int>(wanted));
                    std::move(page.orders.begin(), page.orders.end(), std::back_inserter(*out));
                    cursor = page.nextCursor;
                } while (cursor && static_cast<std::int64_t>(out->size()) < request.limit);
            }
        }
    }
    // The initializers are positional and must follow the member order. bids and asks have the
    // same type, so swapping them would compile; non-empty lists would then fail the side check in
    // validate.
    L4VisibleOrdersSnapshot snapshot{request.context, stamp,           std::move(bids), std::move(asks),
                                     std::move(view.book), request.mode, std::move(expanded)};
    snapshot.validate(request);
    return snapshot;
}

} // namespace veltrane

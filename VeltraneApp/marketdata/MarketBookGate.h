#pragma once

// The selected market's order book and the one gate every book passes: the published book with its
// display rows, revision, provenance and feed quality, the book source (provider profile) and its
// connection problem, the grouping and freshness. Streams and loads hand it books (buffer,
// admitsPrepared), which only buffer; the frame publishes the newest one (publishBook). It also answers
// whether the book may be quoted or its individual orders inspected, and captions it.
//
// Confined to the main thread. Its published fields announce on the notifier it is given, so its
// changes reach views with the rest of the market data at the next frame. It reads the selection, the
// stream's connection state, the reveal and the clocks it is given at construction; it writes none of
// them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/marketdata/MarketCandles.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/marketdata/MarketStreamStatus.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/marketdata/BookGrouping.h"
#include "VeltraneCore/marketdata/BookPipelineMetrics.h"
#include "VeltraneCore/marketdata/ConnectionState.h"
#include "VeltraneCore/marketdata/DepthPresentation.h"
#include "VeltraneCore/marketdata/L4ConnectionIssue.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/marketdata/MarketDataEnvelope.h"
#include "VeltraneCore/marketdata/MarketDataProfile.h"
#include "VeltraneCore/marketdata/MarketDataQuality.h"
#include "VeltraneCore/marketdata/MarketVisualTransition.h"
#include "VeltraneCore/marketdata/PreparedMarketBook.h"
#include "VeltraneCore/support/Decimal.h"
#include "VeltraneCore/support/NetworkEnvironment.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OrderBook.h"

namespace veltrane {

class MarketBookGate {
public:
    static constexpr std::int64_t kBookLevels = 20;
    static constexpr double kBookSilence = 15;

    struct L4DisplaySnapshot {
        OrderBook book;
        MarketDataStamp stamp;
    };

    // What the gate reads of others: the selected market, the selected market's stream status, the
    // reveal of a switch, the quote clock and the receipt clock. All outlive the gate.
    struct Readings {
        const MarketDirectory& directory;
        const MarketStreamStatus& status;
        const MarketCandles& candles;
        const std::function<double()>& quoteClock;
        const std::function<double()>& receiptClock;
    };

    MarketBookGate(ChangeNotifier& notifier, NetworkEnvironment environment, Readings readings);
    MarketBookGate(const MarketBookGate&) = delete;
    MarketBookGate& operator=(const MarketBookGate&) = delete;

    // Where the gate's fields announce their writes: a reader follows it to redraw.
    ChangeNotifier& notifier() const noexcept { return notifier_; }
    NetworkEnvironment environment() const noexcept { return environment_; }

    // MARK: Published

    const std::optional<OrderBook>& book() const { return *book_; }
    std::uint64_t bookRevision() const { return *bookRevision_; }
    const std::optional<DepthPresentation>& bookDepth() const { return *bookDepth_; }
    const std::optional<MarketBookProvenance>& bookProvenance() const { return *bookProvenance_; }
    const std::optional<MarketDataQuality>& bookQuality() const { return *bookQuality_; }
    const std::optional<MarketDataProfile>& l4Profile() const { return *l4Profile_; }
    const std::optional<L4ConnectionIssue>& l4ConnectionIssue() const { return *l4ConnectionIssue_; }
    BookGrouping bookGrouping() const { return *bookGrouping_; }
    bool bookFresh() const { return *bookFresh_; }

    // Diagnostics of the book pipeline (not announced).
    const BookPipelineMetrics& bookMetrics() const { return bookMetrics_; }

    // Receipt-clock seconds of the last book the stream delivered on this connection, and wall-clock
    // milliseconds of when it was taken in.
    const std::optional<double>& lastStreamBookReceipt() const noexcept { return lastStreamBookReceipt_; }
    const std::optional<std::int64_t>& lastBookUpdate() const noexcept { return lastBookUpdate_; }

    // MARK: Sources

    // The provider source of a profile, the active profile's and the selected market's key.
    static MarketDataSourceDescriptor sourceOf(const MarketDataProfile& profile);
    std::optional<MarketDataSourceDescriptor> profileSource() const;
    std::optional<MarketKey> selectedKey() const;

    // MARK: Gate

    // Whether a book prepared by the stream's transport still belongs to the coin, network, grouping,
    // source `expected` (when known), provider profile and selected market; throws
    // MarketDataContractError invalidEnvelope when its quality record contradicts it.
    bool admitsPrepared(const PreparedMarketBook& prepared, const std::string& coin,
                        const std::optional<MarketDataSourceDescriptor>& expected) const;
    // A prepared book passed the gate: its quality is the book's, and a provider's problem is over.
    void acceptPreparedQuality(const PreparedMarketBook& prepared);

    // The one gate of every book; false when it is dropped. A book from the stream also stamps its
    // receipt and the wall-clock time `wallNow()`.
    bool buffer(const OrderBook& book, const std::string& coin, bool fromStream, double now,
                bool allowsUnknownOrderCounts, std::optional<DepthPresentation> preparedDepth,
                const std::optional<MarketBookProvenance>& provenance, const std::function<std::int64_t()>& wallNow);

    // Writes `book` and runs the book rule: a new revision and the display rows.
    void setBook(std::optional<OrderBook> book);
    // Writing none also drops the pending rows and provenance.
    void setPendingBook(std::optional<OrderBook> book);

    // MARK: Frame

    // A book waits that was received no later than `now`, and when the last one was published.
    bool hasPendingBook(double now) const noexcept {
        return pendingBook_ && lastBookReceipt_ && *lastBookReceipt_ <= now;
    }
    const std::optional<double>& lastPublication() const noexcept { return lastBookPublication_; }
    void publishBook(double now);
    // The book is fresh while one is shown and live at `now`.
    void publishFresh(double now);

    // MARK: Stream steps

    // A new stream of the selected market: no provenance, quality or provider problem yet.
    void restart();
    void setQuality(std::optional<MarketDataQuality> quality);
    // A connection is up with the transport's `quality`; no book of it arrived yet.
    void connected(std::optional<MarketDataQuality> quality);
    void setIssue(std::optional<L4ConnectionIssue> issue);
    void forgetBookUpdate() { lastBookUpdate_.reset(); }
    // The incremental book's reducer failed: the pending book goes and its baseline must be renewed.
    void dropInvalidPayload();
    // The stream failed with the transport's quality `reported` then.
    void streamFailed(const std::optional<MarketDataQuality>& reported);
    // The stream went silent (or its baseline must be renewed, `renewing`): not fresh, and a provider
    // that never delivered timed out.
    void streamSilent(bool renewing);
    // Drops what one connection buffered and measured (pending book, publication times, book floor and
    // metrics); the book is no longer fresh.
    void forgetIntake();
    // Switches the book source (full grouping for a provider); nothing pending, no publication yet.
    void switchProfile(const std::optional<MarketDataProfile>& profile);
    // Regroups: no book, nothing pending, not fresh.
    void regroup(BookGrouping grouping);
    // The book on screen keeps `previous`, the provenance it was published with, while it is still that
    // book.
    void keepProvenanceOfShownBook(const std::optional<MarketBookProvenance>& previous);

    // MARK: Quality and individual orders

    // The quality of the published book at `now`, from the stream's state and its feed quality.
    MarketDataQuality::State bookQualityState(double now) const;
    // The book's prices may be quoted: fresh, live at the quote clock, no switch running.
    bool canUseBookQuotes() const;
    // An L4 context (market, source, connection) still describes the book on screen.
    bool isL4ConnectionCurrent(const MarketKey& market, const MarketDataSourceDescriptor& source,
                               const boost::uuids::uuid& connectionID) const;
    std::optional<L4VisibleOrdersContext> visibleOrdersContext() const;
    bool canInspectL4Orders() const;
    L4OrderInspectionTarget inspectionTarget(L4OrderIdentity::Side side, const Decimal& price) const;

    // A book view drew the published book of `bookTime` at `now` (receipt-clock seconds).
    void recordBookViewUpdate(std::int64_t bookTime, double now) { bookMetrics_.recordViewUpdate(bookTime, now); }

    // MARK: Captions

    // The published book with its stamp while it is the L4 book of the active provider profile for the
    // selected market (same source, market, coin and exchange time); none otherwise.
    std::optional<L4DisplaySnapshot> l4DisplaySnapshot() const;
    // The book's one-line caption: market, source, depth limit and feed state (or the provider's
    // problem while there is one).
    std::string bookQualityCaption() const;

private:
    friend struct MarketDataServiceTestAccess;
    friend struct MarketDataServiceLoadsTestAccess;

    ChangeNotifier& notifier_;
    const NetworkEnvironment environment_;
    const Readings readings_;

    Published<std::optional<OrderBook>> book_;
    Published<std::uint64_t> bookRevision_;
    Published<std::optional<DepthPresentation>> bookDepth_;
    Published<std::optional<MarketBookProvenance>> bookProvenance_;
    Published<std::optional<MarketDataQuality>> bookQuality_;
    Published<std::optional<MarketDataProfile>> l4Profile_;
    Published<std::optional<L4ConnectionIssue>> l4ConnectionIssue_;
    Published<BookGrouping> bookGrouping_;
    Published<bool> bookFresh_;

    BookPipelineMetrics bookMetrics_;

    std::optional<OrderBook> pendingBook_;
    std::optional<DepthPresentation> pendingDepth_;
    std::optional<MarketBookProvenance> pendingBookProvenance_;
    std::optional<std::int64_t> lastBookUpdate_;
    std::optional<double> lastBookPublication_;
    std::optional<double> lastBookReceipt_;
    std::optional<double> lastStreamBookReceipt_;
    std::optional<std::int64_t> lastAcceptedBookTime_;
    std::optional<MarketBookProvenance> lastAcceptedBookProvenance_;
};

} // namespace veltrane

#pragma once

// The selected market's chart: the candle series with its loading state and errors, older candles
// page by page, the timeframe, the candles streams hand in (buffered until the frame publishes them),
// and the reveal of a market or timeframe switch (the outgoing view and the crossfade into the new one).
//
// Confined to the main thread. Its published fields announce on the notifier it is given, so its
// changes reach views with the rest of the market data at the next frame.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/marketdata/CandleChartSeries.h"
#include "VeltraneCore/marketdata/MarketPresentationSnapshot.h"
#include "VeltraneCore/marketdata/MarketVisualTransition.h"
#include "VeltraneCore/venue/Candle.h"

namespace veltrane {

class JSONValue;

class MarketCandles {
public:
    static constexpr std::size_t kMaximumCandles = 5000;
    static constexpr std::size_t kMaximumStreamedCandles = 5000;
    static constexpr double kTransitionDuration = 0.22;

    explicit MarketCandles(ChangeNotifier& notifier);
    MarketCandles(const MarketCandles&) = delete;
    MarketCandles& operator=(const MarketCandles&) = delete;

    // Where the fields announce their writes: a reader follows it to redraw.
    ChangeNotifier& notifier() const noexcept { return notifier_; }

    // MARK: Published

    const CandleChartSeries& chartSeries() const { return *chartSeries_; }
    bool chartLoading() const { return *chartLoading_; }
    const std::optional<std::string>& chartError() const { return *chartError_; }
    const std::optional<MarketPresentationSnapshot>& previousPresentation() const { return *previousPresentation_; }
    const MarketVisualTransition::Presentation& visualTransition() const { return *visualTransition_; }
    MarketVisualTransition::Kind transitionKind() const { return *transitionKind_; }
    bool historyLoading() const { return *historyLoading_; }
    const std::optional<std::string>& historyError() const { return *historyError_; }
    bool hasOlderCandles() const { return *hasOlderCandles_; }
    Timeframe timeframe() const { return *timeframe_; }

    // MARK: Stream intake and frame

    // Buffers the candles of `coin` and `interval` in one "candle" message (one candle or a list) and
    // keeps them as streamed, the newest 5,000. Throws what a malformed candle throws.
    void ingestCandles(const JSONValue& data, const std::string& coin, Timeframe interval);

    bool hasPendingCandles() const noexcept { return !pendingCandles_.empty(); }
    const std::optional<double>& lastPublication() const noexcept { return lastCandlePublication_; }
    // Merges the pending candles into the series at `now` (receipt-clock seconds).
    void publishCandles(double now);

    // Drops the candles buffered and streamed by one connection.
    void forgetIntake();

    // MARK: Chart and history loads

    // Merges a chart snapshot of `coin` and `timeframe` into the series: a streamed candle beats the
    // snapshot's, which beats the chart's. The chart is then loaded without error.
    void applyChartSnapshot(const std::vector<Candle>& candles, const std::string& coin, Timeframe timeframe);
    // A chart load began, or failed with `error` (outside text, bounded).
    void beginChartLoad();
    void failChartLoad(std::string error);
    // The state of a new stream request: the chart loading, no history load, older candles expected
    // while the series has room.
    void restartLoads();
    // A reconnect: the chart loading again, no history load.
    void reloadChart();

    // The open time of the first candle, when a page of older candles may be asked for now.
    std::optional<std::int64_t> olderCandlesFrom() const;
    void beginHistoryLoad();
    // Ends the history load; with `error` (outside text, bounded) when the page failed.
    void endHistoryLoad(std::optional<std::string> error);
    // Merges a page of candles older than `firstTime` under the chart's and ends the history load.
    void applyOlderPage(const std::vector<Candle>& page, std::int64_t firstTime);

    // MARK: Switches and the reveal

    void setTimeframe(Timeframe timeframe);
    // Shows `series`; announced only when it differs.
    void showSeries(CandleChartSeries series);
    // Holds the view being left (none when nothing was selected) for a switch of `kind`.
    void capturePresentation(MarketVisualTransition::Kind kind, std::optional<MarketPresentationSnapshot> outgoing);
    // Starts the crossfade at `now` into the new view (at once when there is nothing to fade from).
    void beginTransition(double now, bool hasBook, bool hasTrades);
    // Moves the crossfade on to `now`; the outgoing view goes once it has faded out.
    void tickTransition(double now, bool hasBook, bool hasTrades);

private:
    friend struct MarketDataServiceTestAccess;
    friend struct MarketDataServiceLoadsTestAccess;

    // The pending candles as replacements of shown ones, when the series is in strict time order,
    // within its limit, and already shows every pending open time: found by halving, and replaced in
    // place (or nothing, when all are equal). False, with nothing changed, when the whole merge must run.
    bool replaceShownCandles();
    void clearPendingCandles();
    void publishTransition();

    ChangeNotifier& notifier_;
    Published<CandleChartSeries> chartSeries_;
    Published<bool> chartLoading_;
    Published<std::optional<std::string>> chartError_;
    Published<std::optional<MarketPresentationSnapshot>> previousPresentation_;
    Published<MarketVisualTransition::Presentation> visualTransition_;
    Published<MarketVisualTransition::Kind> transitionKind_;
    Published<bool> historyLoading_;
    Published<std::optional<std::string>> historyError_;
    Published<bool> hasOlderCandles_;
    Published<Timeframe> timeframe_;

    MarketVisualTransition transitionClock_{kTransitionDuration};
    std::unordered_map<std::int64_t, Candle> pendingCandles_;
    std::optional<double> lastCandlePublication_;
    std::unordered_map<std::int64_t, Candle> streamedCandles_;
};

} // namespace veltrane

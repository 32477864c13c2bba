#pragma once

// The trade tape of the book column: the selected market's tape (incoming) crossfaded with the tape
// of the market left behind (outgoing) during a market switch; a timeframe switch shows no previous
// tape. The previous tape is muted, says "Previous market" and shows no warning, and its explorer
// links still open. It follows the market data's publications (at most once per display frame) and adds
// no animation of its own. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include <QUrl>
#include <QWidget>

#include "VeltraneApp/book/L4InlineOrderRow.h"

namespace veltrane {

class ChartDateFormat;
class MarketCrossfade;
class MarketCandles;
class MarketDirectory;
class MarketStreamStatus;
class MarketTape;
class NumberFormattingPreferences;
class TradeTapeSurface;

class TradeTapeView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Options {
        BookViewEnvironment environment;
        // Opens an explorer link (the desktop's URL handler in the application).
        std::function<void(const QUrl&)> openURL;
        // The time zone of trade times (a database name); the system's when empty.
        std::string zone;
    };

    // What the view reads: the selection, the tape, the reveal of a switch and the stream's state.
    struct Sources {
        const MarketDirectory& directory;
        const MarketTape& tape;
        const MarketCandles& candles;
        const MarketStreamStatus& status;
    };

    // What `sources` name and `numbers` must outlive the view.
    TradeTapeView(Sources sources, const NumberFormattingPreferences& numbers, Options options,
                  QWidget* parent = nullptr);
    ~TradeTapeView() override;

    void setEnvironment(BookViewEnvironment environment);
    void setReduceMotion(bool reduceMotion);
    MarketCrossfade* crossfade() const { return crossfade_; }
    TradeTapeSurface* current() const { return current_; }
    // Present while the service holds the previous market's snapshot.
    TradeTapeSurface* previous() const { return previous_; }

    void follow();

    void applyWorkspaceTextScale(double scale) override;

protected:
    // The window's activity reaches the crossfade (it holds still in an inactive window).
    bool event(QEvent* event) override;

private:
    std::shared_ptr<const ChartDateFormat> dates() const;
    TradeTapeSurface* makeSurface();

    const Sources sources_;
    const NumberFormattingPreferences& numbers_;
    Options options_;
    MarketCrossfade* crossfade_ = nullptr;
    TradeTapeSurface* current_ = nullptr;
    TradeTapeSurface* previous_ = nullptr;
};

} // namespace veltrane

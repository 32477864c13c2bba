#pragma once

// The order-book column. While the market data service has an L4 provider profile it is the L4 book
// view; otherwise it crossfades the live ladder of the selected market (incoming) with the ladder of
// the market left behind (outgoing) during a market switch. The size-unit choice is the column's own
// and shared by both views; it starts in the token and is not kept.
//
// The live ladder reports every book it shows: the first paint after a new book revision tells the
// service the book's time and the receipt clock's now. Clicks on a level go to the workspace's book
// commands; the previous ladder takes none. It follows the service's publications (at most once per
// display frame). Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "VeltraneApp/book/BookPieces.h"
#include "VeltraneApp/book/BookSurface.h"
#include "VeltraneApp/book/L4InlineBookView.h"

namespace veltrane {

class MarketCrossfade;
class NumberFormattingPreferences;

class BookView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Options {
        BookViewEnvironment environment;
        // The clock of the flashes (the uptime that stamps their pulses); CLOCK_MONOTONIC when empty.
        BookSurface::Uptime uptime;
        // The clock of the view-update reports; ReceiptClock::now when empty.
        std::function<double()> receiptClock;
        // Handed to the L4 view.
        L4InlineBookView::Options l4;
        // The workspace's command for a clicked size (in the token) of `coin`.
        std::function<void(const std::string& size, const std::string& coin)> useBookSize;
    };

    // `numbers` and the pieces must outlive the view.
    BookView(const BookPieces& pieces, const NumberFormattingPreferences& numbers, Options options,
             QWidget* parent = nullptr);
    ~BookView() override;

    bool quoteUnits() const { return quoteUnits_; }
    void setQuoteUnits(bool quoteUnits);
    void setEnvironment(BookViewEnvironment environment);
    const BookViewEnvironment& environment() const { return options_.environment; }

    // Exactly one of the two is present.
    L4InlineBookView* l4View() const { return l4_; }
    MarketCrossfade* crossfade() const { return crossfade_; }
    // The ladders of the crossfade: the live one, and the previous market's while a switch shows it.
    BookSurface* live() const { return live_; }
    BookSurface* previous() const { return previous_; }

    // Reads the service again (also done on each of its changes).
    void follow();

    void applyWorkspaceTextScale(double scale) override;

    // The CLOCK_MONOTONIC seconds of this machine.
    static double monotonicUptime();

protected:
    // The window's activity reaches the ladders and the crossfade: no flash plays in an inactive one.
    bool event(QEvent* event) override;

private:
    void showLadders();
    void showL4();
    void painted();

    BookPieces pieces_;
    const NumberFormattingPreferences& numbers_;
    Options options_;
    bool quoteUnits_ = false;
    L4InlineBookView* l4_ = nullptr;
    MarketCrossfade* crossfade_ = nullptr;
    BookSurface* live_ = nullptr;
    BookSurface* previous_ = nullptr;
    // The revision the live ladder shows, and the last one reported.
    std::optional<std::uint64_t> shownRevision_;
    std::optional<std::uint64_t> reportedRevision_;
};

} // namespace veltrane

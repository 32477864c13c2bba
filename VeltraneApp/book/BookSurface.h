#pragma once

// One L2 ladder of the book column: the book toolbar above the painted ladder (titles, asks, spread
// row, bids). It shows as many levels per side as its height allows, at most 20: with s the text
// scale and h its height, the spread row is c = min(max(h − 31·s, 0), 28·s) high and the levels per
// side are (h − 49·s − c) / (44·s), truncated, within 0...20.
//
// Its own state is the ladder's flash state: the book (only while fresh and usable), the grouping and
// the level count are its input, and each change of that input updates it at the current uptime.
// A new market's book, a stale or unusable book, a new grouping clear it. Everything else is worked
// out from the inputs at every change; the rows are formatted then, not at paint time. Main thread
// only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "VeltraneApp/book/BookLadder.h"
#include "VeltraneApp/book/DepthFlashState.h"
#include "VeltraneApp/book/L4InlineOrderRow.h"
#include "VeltraneCore/marketdata/BookGrouping.h"
#include "VeltraneCore/marketdata/DepthPresentation.h"
#include "VeltraneCore/venue/Market.h"
#include "VeltraneCore/venue/OrderBook.h"

namespace veltrane {

class BookToolbar;
class NumberFormattingPreferences;

class BookSurface : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    struct Inputs {
        std::optional<Market> market;
        std::optional<OrderBook> book;
        std::optional<double> mark;
        bool fresh = false;
        bool usable = false;
        std::string caption;
        BookGrouping grouping = BookGrouping::full;
        bool quoteUnits = false;
        std::optional<DepthPresentation> preparedDepth;
        bool allowsGrouping = true;
    };
    struct Actions {
        // With the level's price or size text as received and the market's coin ("" without one).
        std::function<void(const std::string&, const std::string&)> onPrice;
        std::function<void(const std::string&, const std::string&)> onSize;
        std::function<void(BookGrouping)> onGrouping;
        std::function<void()> onToggleUnit;
    };
    // What the flash state follows.
    struct FlashInput {
        std::optional<OrderBook> book;
        BookGrouping grouping = BookGrouping::full;
        std::int64_t limit = 0;
        bool operator==(const FlashInput&) const = default;
    };
    using Uptime = BookLadder::Uptime;

    // `numbers` must outlive the surface. `uptime` reads the clock that stamps the flash pulses.
    BookSurface(BookViewEnvironment environment, const NumberFormattingPreferences& numbers, Uptime uptime,
                QWidget* parent = nullptr);
    ~BookSurface() override;

    void setInputs(Inputs inputs, Actions actions);
    const Inputs& inputs() const { return inputs_; }
    void setEnvironment(BookViewEnvironment environment);

    static double centerHeight(double height, double scale);
    static std::int64_t visibleCount(double height, double centerHeight, double scale);
    // The unit of the size and total titles: the collateral ("USDC" without one) in quote units, else
    // the market's symbol ("Token" without a market).
    std::string unitLabel() const;
    // The rows take clicks: the book is fresh and usable.
    bool rowsEnabled() const;
    // The levels per side at the current height.
    std::int64_t count() const;
    // The depth drawn: the prepared rows, else rows of the book (none when it is refused), trimmed to
    // the level count.
    std::optional<DepthPresentation> drawnDepth() const;

    BookToolbar* toolbar() const { return toolbar_; }
    BookLadder* ladder() const { return ladder_; }
    const DepthFlashState& flashes() const { return flashes_; }

    void applyWorkspaceTextScale(double scale) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    BookLadder::Content content(const std::optional<DepthPresentation>& depth, std::int64_t count) const;

    BookViewEnvironment environment_;
    const NumberFormattingPreferences& numbers_;
    Uptime uptime_;
    Inputs inputs_;
    Actions actions_;
    DepthFlashState flashes_;
    std::optional<FlashInput> flashInput_;
    BookToolbar* toolbar_ = nullptr;
    BookLadder* ladder_ = nullptr;
};

} // namespace veltrane

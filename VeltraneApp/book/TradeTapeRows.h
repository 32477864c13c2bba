#pragma once

// The rows of the trade tape: a vertically scrolling area of at most 80 rows of 23 points (times the
// text scale), newest first. Only the rows in view are formatted, when they are painted; the price
// decimals are worked out once per set of trades, over all of them. The scroll offset stays where
// the user left it: new trades push rows down rather than moving the view. Each row's explorer icon
// opens the trade's transaction through the injected opener, for https links only; a trade without a
// link shows a dimmed icon without an action. Venue texts are painted as plain text. Main thread only.
//
// From the keyboard the rows are one Tab stop while any row has a link (none otherwise): Tab puts the
// keyboard on the newest linked row, Up and Down move it between linked rows, Home and End go to the
// first and last, and Return, Enter or Space opens the row's link as a click on its icon does. The
// keyboard stays on its trade while new ones arrive; the row it is on is scrolled into view, outlined,
// and its link is the focused element for screen readers. The Tab stop is the rows' viewport, the
// element screen readers see as the list of rows.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractScrollArea>
#include <QUrl>

#include "VeltraneApp/book/L4InlineOrderRow.h"
#include "VeltraneApp/design/PaintedTextRuns.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/design/TradeTapeRow.h"
#include "VeltraneCore/support/SharedList.h"
#include "VeltraneCore/support/SharedValue.h"
#include "VeltraneCore/venue/Trade.h"

namespace veltrane {

class ChartDateFormat;
class NumberFormattingPreferences;

class TradeTapeRows : public QAbstractScrollArea, public PaintedTextRuns {
    Q_OBJECT
public:
    using LinkMap = std::unordered_map<std::string, std::string>;
    struct Inputs {
        SharedList<Trade> trades;
        // The width of a row's content, without its side insets.
        double content = 0;
        std::int64_t sizeDecimals = 0;
        SharedValue<LinkMap> explorerURLs;
    };

    // `numbers` must outlive the rows; `dates` formats the trade times ("en_GB" in the user's zone).
    TradeTapeRows(BookViewEnvironment environment, const NumberFormattingPreferences& numbers,
                  std::shared_ptr<const ChartDateFormat> dates, QWidget* parent = nullptr);
    ~TradeTapeRows() override;

    void setInputs(Inputs inputs);
    void setEnvironment(BookViewEnvironment environment);
    void setDates(std::shared_ptr<const ChartDateFormat> dates);
    // Opens an explorer link (the application passes the desktop's URL handler).
    std::function<void(const QUrl&)> openURL;

    std::int64_t priceDecimals() const { return priceDecimals_; }
    std::size_t rowCount() const;
    double rowHeight() const { return 23 * environment_.scale; }
    // The row of index `i` as shown (formatted on demand).
    const TradeTapeRow& row(std::size_t index) const;
    // The explorer link of a row, if it has one that may open.
    std::optional<QUrl> link(std::size_t index) const;
    // In the viewport's coordinates.
    QRectF rowRect(std::size_t index) const;
    QRectF linkRect(std::size_t index) const;
    // How many rows are formatted for the current trades (those painted or asked for).
    std::size_t formattedRows() const { return formatted_.size(); }
    // Clicks the link of a row (as a click on its icon does).
    void activateLink(std::size_t index);
    // The row the keyboard is on (always one with a link), if any.
    std::optional<std::size_t> keyboardRow() const;
    // The texts of the rows the last paint drew, in the viewport's coordinates.
    std::vector<PaintedTextRun> paintedTextRuns() const override { return painted_; }

protected:
    // Paints the viewport (the scroll area hands it the viewport's paint events).
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    class Viewport;
    void updateRange();
    std::optional<std::size_t> rowAt(QPointF point) const;
    std::int64_t tapePriceDecimals();
    // The rows [first, last) the viewport shows at its scroll offset.
    std::pair<std::size_t, std::size_t> rowsInView() const;
    // The link of a row as its trade's entry gives it.
    std::optional<QUrl> readLink(std::size_t index) const;
    std::vector<std::size_t> linkedRows() const;
    // Puts the keyboard on a row with a link (the nearest one at or after `index`, else before it),
    // scrolls it into view and, with `announce`, tells screen readers of the row.
    void moveKeyboard(std::size_t index, bool down, bool announce = true);
    void announceKeyboard();
    bool keyPress(int key);

    // More distinct price texts than a tape holds several times over: past it the memo starts again.
    static constexpr std::size_t kMaximumRememberedPrices = 4096;

    BookViewEnvironment environment_;
    const NumberFormattingPreferences& numbers_;
    std::shared_ptr<const ChartDateFormat> dates_;
    Inputs inputs_;
    std::vector<PaintedTextRun> painted_;
    std::int64_t priceDecimals_ = 0;
    // The number style the formatted rows were written in.
    NumberFormattingStyle formattedStyle_ = NumberFormattingStyle::commaDot;
    std::unordered_map<std::string, std::int64_t> decimalsOfPrice_;
    mutable std::unordered_map<std::size_t, TradeTapeRow> formatted_;
    // The links of the rows asked for, read once per set of links.
    mutable std::unordered_map<std::size_t, std::optional<QUrl>> links_;
    // The trade the keyboard is on, by its identity: new trades push it down without moving it.
    std::optional<std::string> keyboardTrade_;
    // Whether screen readers have been told of the keyboard's row since the tape took the focus: until
    // then the focused element they see is the tape itself.
    bool rowTold_ = false;
};

} // namespace veltrane

#pragma once

// The painted body of one L2 ladder below its toolbar: the column titles, the asks (highest shown on
// top, best ask just above the spread row), the spread row and the bids, each level over its depth
// bar, with its flash, hover tint and pressed cell. Every text arrives formatted in its Content; the
// ladder only lays out, paints, hit-tests and times the flashes.
//
// From the keyboard the ladder is one Tab stop: Tab puts the keyboard on the top price, the arrows
// move it between levels (Up, Down) and between a level's price and size (Left, Right), Home and End
// go to the first and last level, and Return, Enter or Space hands the value on as a click does. The
// cell the keyboard is on is outlined and is the focused element for screen readers.
//
// A level's flash plays on the timeline of DepthFlashTimeline, measured on the uptime clock that
// stamped its pulse. While a flash is lit the ladder repaints at the display's refresh rate; while one
// is only pending, one single-shot timer waits for its start; otherwise no timer runs. A flash stops
// at once when motion is reduced, the window becomes inactive or the rows are disabled. Main thread
// only.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "VeltraneApp/book/BookAccessibleCells.h"
#include "VeltraneApp/book/DepthFlashState.h"
#include "VeltraneApp/book/L4InlineOrderRow.h"
#include "VeltraneApp/design/PaintedTextRuns.h"
#include "VeltraneCore/design/MarketColumns.h"

class QTimer;

namespace veltrane {

class BookLadder : public QWidget, public AccessibleCells, public PaintedTextRuns {
    Q_OBJECT
public:
    struct Row {
        bool ask = false;
        std::int64_t id = 0;
        double fraction = 0;
        std::string px;
        std::string sz;
        QString price;
        QString size;
        QString total;
        QString toolTip;
        QString priceLabel;
        QString sizeLabel;
        QString totalLabel;
        std::optional<DepthFlashState::Pulse> pulse;

        bool operator==(const Row&) const = default;
    };
    struct Content {
        MarketColumns columns;
        // Levels per side; the titles show from 1.
        std::int64_t count = 0;
        double centerHeight = 0;
        QString priceTitle;
        QString sizeTitle;
        QString totalTitle;
        // Asks top to bottom (the highest shown first), bids best first.
        std::vector<Row> asks;
        std::vector<Row> bids;
        QString spreadTitle;
        QString spread;
        QString spreadToolTip;
        bool enabled = false;
        // The rows' identity: a new coin replaces them (hover and flashes start afresh).
        std::string coin;

        bool operator==(const Content&) const = default;
    };
    enum class Cell { price, size };
    struct Hit {
        bool ask = false;
        std::size_t index = 0;  // in the side's list
        Cell cell = Cell::price;
        bool operator==(const Hit&) const = default;
    };
    using Uptime = std::function<double()>;

    BookLadder(BookViewEnvironment environment, Uptime uptime, QWidget* parent = nullptr);
    ~BookLadder() override;

    void setContent(Content content);
    const Content& content() const { return content_; }
    void setEnvironment(BookViewEnvironment environment);

    // A level's price or size was clicked (only while enabled).
    std::function<void(bool ask, std::size_t index, Cell cell)> onCell;
    // Called from every paint.
    std::function<void()> onPainted;

    // Geometry of the current content, in the ladder's coordinates.
    QRectF rowRect(bool ask, std::size_t index) const;
    QRectF cellRect(bool ask, std::size_t index, Cell cell) const;
    QRectF titlesRect() const;
    QRectF spreadRect() const;
    std::optional<Hit> hitTest(QPointF point) const;

    // The flash fill of a side at an opacity of the timeline.
    static QColor flashFill(bool ask, ColorScheme scheme, double opacity);
    // The flash fill's opacity of a shown row now (0 when it does not flash).
    double flashOpacity(bool ask, std::int64_t id) const;
    // The hovered row, and the cell held down.
    std::optional<std::pair<bool, std::size_t>> hoveredRow() const { return hovered_; }
    std::optional<Hit> pressedCell() const { return pressed_; }
    // Timers of the flashes: the per-frame repaint while one is lit, the wait for the next start.
    bool frameTimerActive() const;
    bool startTimerActive() const;
    // What the timers do: repaint and look again at what is lit and due.
    void advanceFlashes();

    int accessibleCellCount() const override;
    Cell accessibleCellKind(int index) const;
    AccessibleCells::Cell accessibleCell(int index) const override;
    void pressAccessibleCell(int index) override;
    // The focused element a screen reader sees: the ladder itself when Tab brings the keyboard in,
    // the keyboard's cell once the arrows have moved it.
    int accessibleFocusedCell() const override { return hasFocus() && keyboard_ && cellTold_ ? *keyboard_ : -1; }
    // The cell the keyboard is on (an accessible cell's index: a level's price or size), if any.
    std::optional<int> keyboardCell() const { return keyboard_; }

    std::vector<PaintedTextRun> paintedTextRuns() const override { return painted_; }

    static constexpr double titleHeight = 18;
    // The gap each side of a column's texts, at 100 % text: neighbouring columns' texts never touch.
    static constexpr double textInset = 3;
    static constexpr double rowHeight = 22;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    struct Flash {
        std::optional<DepthFlashState::Pulse> pulse;
        bool moves = false;
        std::optional<double> start;
    };
    using RowKey = std::pair<bool, std::int64_t>;

    const Row* row(bool ask, std::size_t index) const;
    double ladderTop() const;
    bool moves() const;
    void restartFlashes();
    void scheduleFlashes();
    int frameInterval() const;
    // Puts the keyboard on that cell (clamped to the levels shown) and, with `announce`, tells screen
    // readers of the cell.
    void moveKeyboard(int index, bool announce = true);
    void announceKeyboard();

    BookViewEnvironment environment_;
    Uptime uptime_;
    Content content_;
    std::map<RowKey, Flash> flashes_;
    std::optional<std::pair<bool, std::size_t>> hovered_;
    std::optional<Hit> pressed_;
    std::optional<int> keyboard_;
    // Whether screen readers have been told of the keyboard's cell since the ladder took the focus.
    bool cellTold_ = false;
    QTimer* frame_ = nullptr;
    QTimer* start_ = nullptr;
    std::vector<PaintedTextRun> painted_;
};

} // namespace veltrane

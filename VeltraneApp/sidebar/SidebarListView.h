#pragma once

// The sidebar's scrolling list of markets. Rows are painted by a delegate, so only visible rows are
// formatted; their view state is kept by coin. A click selects the row's market, easing the plate's
// fill; the context menu adds or removes the favourite and opens the market. Every row is a drag
// source of the market's reference. In the Favorites scope rows take drops before or after
// themselves (by the half of the row the pointer is in) and the closing zone takes drops to the end.
// A change of the favourite order slides the rows along the panel spring. No animation runs with
// reduce motion or while the window is inactive. Screen readers see the rows as list items whose
// press opens the market as a click does (SidebarListAccessible). Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QListView>
#include <QPointer>
#include <QRegion>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/sidebar/MarketRowSurface.h"
#include "VeltraneApp/sidebar/SidebarListModel.h"
#include "VeltraneApp/workspace/SidebarPieces.h"

class QMenu;
class QMimeData;
class QTimer;

namespace veltrane {

class Clock;
class NumberFormattingPreferences;

class SidebarListView : public QListView {
    Q_OBJECT
public:
    SidebarListView(const SidebarPieces& pieces, NumberFormattingPreferences& numbers, std::shared_ptr<Clock> clock,
                    ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);
    ~SidebarListView() override;

    SidebarListModel& entries() const { return *model_; }
    const SidebarPieces& pieces() const { return pieces_; }
    NumberFormattingPreferences& numbers() const { return numbers_; }
    ColorScheme scheme() const { return scheme_; }
    ColorSchemeContrast contrast() const { return contrast_; }
    double scale() const { return scale_; }
    void setScale(double scale);
    void setReduceMotion(bool reduceMotion) { reduceMotion_ = reduceMotion; }
    bool reduceMotion() const { return reduceMotion_; }
    // Whether value-driven animations may run now: reduce motion off and the window active.
    bool animates() const;

    // Replaces the entries; slides the rows when `slide` says the favourite order changed.
    void showEntries(std::vector<Market> markets, std::optional<QString> message, bool dropZone, bool slide);

    // A row's plain values as the workspace has them now.
    MarketRowSurface surface(const Market& market) const;
    // The plate's fill opacity and the vertical slide of the coin's row at frame time `now`.
    double fill(const std::string& coin, bool selected, bool hovered, double now) const;
    double slide(const std::string& coin, double now) const;
    double now() const;
    bool dropZoneTargeted() const { return zoneTargeted_; }

    // Row actions, as the mouse and the menu perform them.
    void clickRow(const Market& market);
    // The row's menu ("Add to favorites" / "Remove from favorites", "Open market"); the caller owns it.
    QMenu* menu(const Market& market);
    // What a drag of the row hands over: its data (caller owns) and its image.
    QMimeData* dragData(const Market& market) const;
    QPixmap dragImage(const Market& market) const;
    // The plain text of the tooltip at a viewport point; empty where there is none.
    QString toolTipAt(const QPoint& point) const;

    // Whether a drop at `y` points into a row `height` high lands after it (the lower half); a row of
    // no height always takes it before.
    static bool insertsAfter(double y, double height) { return height > 0 && y >= height / 2; }

    // Moves the favourite `market` (the current row) `step` places up (-1) or down (+1) in the
    // Favorites list, as Alt+Up and Alt+Down do; false where there is no such place.
    bool moveFavorite(const Market& market, int step);

    // Whether the row of `index` is the one the keyboard is on (drawn with a focus ring).
    bool keyboardFocused(const QModelIndex& index) const;

    // One animation frame at `time` (frame-clock seconds): repaints while anything moves.
    void animationFrame(double time);
    bool animating() const;

    // Everything a market row's drawing reads besides its market and the list's scheme and scale.
    struct RowLook {
        std::string priceText;
        std::string detail;
        MarketRowValues::DetailColor detailColor = MarketRowValues::DetailColor::muted;
        bool selected = false;
        bool favorite = false;
        bool hovered = false;
        bool targeted = false;
        bool insertAfter = false;
        bool focused = false;
        double fill = 0;
        double slide = 0;
        bool operator==(const RowLook&) const = default;
        static RowLook of(const MarketRowSurface& surface, MarketRowValues values, bool focused, double fill,
                          double slide);
    };
    // The delegate tells what it drew for the coin's row at `rect`: a row drawn whole is known to
    // show `look`; one drawn in part is known only if it showed that look already.
    void painted(const std::string& coin, RowLook look, const QRect& rect);

    // Asks to draw again only the visible market rows that would look different from when they were
    // last asked for (price, detail and its colour, plate, star, drop line, focus ring, slide): the
    // data frames come far more often than a row's texts change.
    void refreshRows();

protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct DropTarget {
        std::optional<std::string> coin;  // a favourite row; none for the zone
        bool after = false;
    };
    std::optional<DropTarget> dropTargetAt(const QPoint& point, const QMimeData* data);
    void clearTargets();
    void setHovered(const std::optional<std::string>& coin);
    RowLook lookOf(const Market& market, const QModelIndex& index, double time) const;
    void startAnimations();
    void beginRowDrag(const Market& market);

    SidebarPieces pieces_;
    NumberFormattingPreferences& numbers_;
    std::shared_ptr<Clock> clock_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    bool reduceMotion_ = false;
    SidebarListModel* model_;
    QTimer* frames_;
    std::optional<std::string> hovered_;
    bool zoneTargeted_ = false;
    std::optional<QPoint> pressPoint_;
    std::optional<std::string> pressCoin_;
    bool dragging_ = false;
    // The look each market row was last asked to be drawn with, by coin.
    std::unordered_map<std::string, RowLook> askedLooks_;
    // The region of the paint event being handled.
    QRegion painting_;
};

} // namespace veltrane

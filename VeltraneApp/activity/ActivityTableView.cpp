/*
 * Draws an activity table and turns clicks, keys and menu requests into calls on its model.
 * Painting asks the model for one cell at a time and draws it by its style, so no cell needs a
 * widget. Column widths come from layoutColumns and button places from buttonRects; painting and
 * hit testing share both, so a click meets the button that was drawn. The delegate and header read
 * scale, colours and gap through the view. Button presses by mouse or key end in pressButton,
 * which reads the cell's gate again before activating the model.
 */
#include "VeltraneApp/activity/ActivityTableView.h"

#include <algorithm>
#include <cmath>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QPainterPath>
#include <QScrollBar>
#include <QSvgRenderer>

#include "VeltraneApp/activity/ActivityTableAccessible.h"
#include "VeltraneApp/design/GlyphLine.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/SchemeMenu.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/design/PositionTableColumns.h"

namespace veltrane {

namespace {

// Space between the buttons of one cell before scaling; it shrinks along with the buttons when the
// cell is too narrow.
constexpr double kButtonSpacing = 8;
constexpr double kBadgeSpacing = 4;
constexpr double kDotSize = 4;
constexpr double kEventSpacing = 8;
constexpr double kLineGap = 2;

// Cell texts come back on every repaint of a row: measured, cut and shaped once per font.
double textWidth(const QFont& font, const QString& text) { return GlyphLine(font).width(text); }

// One line of `text` in `rect`, vertically centred, within the rectangle.
void drawText(QPainter* painter, const QRectF& rect, const QString& text, const QFont& font,
              Qt::Alignment alignment = Qt::AlignLeft) {
    const GlyphLine line(font);
    // Text that fits is drawn without touching the clip, which spares a save and restore for most
    // short texts. The 0.01 absorbs rounding when the rectangle was made from the text's own
    // width.
    if (line.width(text) <= rect.width() + 0.01) {
        line.draw(*painter, rect, alignment | Qt::AlignVCenter, text);
        return;
    }
    painter->save();
    // Intersecting keeps the clip already on the painter; replacing it could let the text draw
    // outside the area being repainted.
    painter->setClipRect(rect, Qt::IntersectClip);
    line.draw(*painter, rect, alignment | Qt::AlignVCenter, text);
    painter->restore();
}

// One line of `text` in `rect` in `full`, shrunk down to `minimumScale` and then elided at the end.
void drawLine(QPainter* painter, const QRectF& rect, const QString& text, const QFont& full, double size,
              double minimumScale, double scale, const QColor& color, Qt::Alignment alignment = Qt::AlignLeft) {
    // `size` must be the unscaled size that `full` was made at, because the smaller font is worked
    // out from it. Eliding comes after fitting and measures with the fitted font, so text is cut
    // only when shrinking was not enough.
    const QFont font = ActivityTableView::fitted(full, text, size, rect.width(), minimumScale, scale);
    painter->setPen(color);
    drawText(painter, rect, GlyphLine(font).elided(text, rect.width()), font, alignment);
}

void drawLine(QPainter* painter, const QRectF& rect, const QString& text, double size, bool semibold,
              double minimumScale, double scale, const QColor& color, Qt::Alignment alignment = Qt::AlignLeft) {
    drawLine(painter, rect, text, ActivityTableView::font(size, semibold, false, scale), size, minimumScale, scale,
             color, alignment);
}

} // namespace

QFont ActivityTableView::font(double size, bool semibold, bool medium, double scale) {
    return workspaceFont(size,
                         semibold ? WorkspaceFontWeight::semibold
                                  : (medium ? WorkspaceFontWeight::medium : WorkspaceFontWeight::regular),
                         WorkspaceFontDesign::default_, scale);
}

QFont ActivityTableView::cellFont(const ActivityCell& cell, double scale) {
    const WorkspaceFontWeight weight = cell.semibold ? WorkspaceFontWeight::semibold : WorkspaceFontWeight::regular;
    if (cell.monospacedDigits) return monospacedDigitFont(cell.fontSize, weight, scale);
    return font(cell.fontSize, cell.semibold, false, scale);
}

QFont ActivityTableView::fitted(const QString& text, double size, bool semibold, double width, double minimumScale,
                                double scale) {
    return fitted(font(size, semibold, false, scale), text, size, width, minimumScale, scale);
}

// Shrinks in proportion to the overflow, but not below `minimumScale`. Size 11 at scale 1 with a
// text 100 wide in 80 gives factor 0.8 and 8 pixels; in a width of 50 a minimum of 0.7 stops it at
// 7 pixels, so the text may still be too wide and the caller has to elide or clip it.
QFont ActivityTableView::fitted(QFont full, const QString& text, double size, double width, double minimumScale,
                                double scale) {
    const double needed = textWidth(full, text);
    // The second test covers text without width, such as an empty one, and keeps the division
    // below away from zero.
    if (needed <= width || needed <= 0) return full;
    const double factor = std::max(minimumScale, width / needed);
    // Pixel sizes are whole numbers. Rounding down errs towards text that fits, and the floor of 1
    // is there because Qt refuses a pixel size of zero or less.
    full.setPixelSize(std::max(1, static_cast<int>(std::floor(size * scale * factor))));
    return full;
}

// MARK: Delegate

ActivityCellDelegate::ActivityCellDelegate(ActivityTableView* view) : QStyledItemDelegate(view), view_(view) {}

void ActivityCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const ActivityTableModel* model = view_->tableModel();
    // The first paint of a row is what makes its texts. The reference stays in use to the end of
    // the paint, so nothing here may change the model.
    const ActivityCell& cell = model->cell(index.row(), index.column());
    const Palette& colors = view_->colors();
    const double scale = view_->scale();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    QRectF rect = QRectF(option.rect);
    // A column's width includes the gap that follows it, except for the last one. cellRect takes
    // off the same gap, and the two must agree for clicks to match what is drawn.
    if (index.column() + 1 < model->columnCount()) rect.setWidth(std::max(0.0, rect.width() - view_->gap()));
    const QColor text = cell.color.value_or(colors.text());

    switch (cell.style) {
    case ActivityCell::Style::value: {
        const double size = cell.fontSize;
        if (!cell.detail) {
            drawLine(painter, rect, cell.text, ActivityTableView::cellFont(cell, scale), size, cell.minimumScale, scale,
                     text);
            break;
        }
        // The copy drops only the semibold weight, so a cell with a detail is drawn in regular
        // weight but keeps its size and its monospaced digits.
        ActivityCell plain = cell;
        plain.semibold = false;
        const QFont full = ActivityTableView::cellFont(plain, scale);
        const QString rest = cell.separator + *cell.detail;
        // Text and detail share one line only if both fit at full size. Otherwise they are
        // stacked, and only then may either of them shrink.
        if (textWidth(full, cell.text + rest) <= rect.width()) {
            const double first = textWidth(full, cell.text);
            painter->setPen(text);
            // The extra unit of width keeps rounding from clipping the end of the text, while the
            // detail still starts exactly at `first`.
            drawText(painter, QRectF(rect.left(), rect.top(), first + 1, rect.height()), cell.text, full);
            painter->setPen(cell.color ? text : colors.muted());
            drawText(painter, QRectF(rect.left() + first, rect.top(), rect.width() - first, rect.height()), rest, full);
            break;
        }
        // Value over detail.
        const QString top = cell.separator == QStringLiteral("/") ? cell.text + QStringLiteral("/") : cell.text;
        const double topHeight = QFontMetricsF(full).height();
        const double bottomHeight = QFontMetricsF(ActivityTableView::font(10, false, false, scale)).height();
        const double total = topHeight + kLineGap * scale + bottomHeight;
        // Centres the two lines and the space between them as one block: heights of 13 and 12 with
        // a gap of 2 in a row of 35 leave 8, so the first line starts 4 below the top.
        const double y = rect.top() + (rect.height() - total) / 2;
        drawLine(painter, QRectF(rect.left(), y, rect.width(), topHeight), top, full, size, cell.minimumScale, scale,
                 text);
        drawLine(painter, QRectF(rect.left(), y + topHeight + kLineGap * scale, rect.width(), bottomHeight),
                 *cell.detail, 10, false, cell.minimumScale, scale, cell.color ? text : colors.muted());
        break;
    }
    case ActivityCell::Style::market: {
        double badgeWidth = 0;
        QFont badge = ActivityTableView::font(10, false, true, scale);
        // The badge's room is set aside first, so a long market name shrinks or is elided while
        // the badge keeps its full size.
        if (!cell.badge.isEmpty()) badgeWidth = textWidth(badge, cell.badge) + kBadgeSpacing * scale;
        const QRectF name(rect.left(), rect.top(), std::max(0.0, rect.width() - badgeWidth), rect.height());
        // Uses the same size, weight and 0.8 minimum as the drawLine call below, so the width
        // measured here is that of the name as drawn. If these values drift apart, the badge no
        // longer sits right after the name.
        const QFont nameFont = ActivityTableView::fitted(cell.text, cell.fontSize, true, name.width(), 0.8, scale);
        // A name that is still too wide at the smallest size gets elided, so its measured width is
        // capped at the space it has.
        const double nameWidth = std::min(name.width(), textWidth(nameFont, cell.text));
        drawLine(painter, name, cell.text, cell.fontSize, true, 0.8, scale, text);
        if (!cell.badge.isEmpty()) {
            painter->setPen(text);
            drawText(painter, QRectF(rect.left() + nameWidth + kBadgeSpacing * scale, rect.top(), badgeWidth,
                                     rect.height()),
                     cell.badge, badge);
        }
        break;
    }
    case ActivityCell::Style::note: {
        QFont f = ActivityTableView::font(cell.fontSize, false, false, scale);
        // Wraps the text in a practically unlimited height and looks at the size it takes. The
        // width test catches a single word longer than the line, which word wrapping cannot break.
        // With two lines allowed, a line spacing of 14 and a row of 35, the text may be 28 high,
        // plus half a unit for rounding.
        const auto fits = [&](const QFont& font) {
            const QFontMetricsF metrics(font);
            const QRectF bound = metrics.boundingRect(QRectF(0, 0, rect.width(), 1e6), Qt::TextWordWrap, cell.text);
            return bound.width() <= rect.width() + 0.5 &&
                   bound.height() <= std::min(rect.height(), metrics.lineSpacing() * cell.maxLines) + 0.5;
        };
        bool fit = fits(f);
        if (!fit) {
            // Goes to the minimum scale in one step instead of searching for the largest size that
            // fits, then measures once more to choose between wrapping and eliding.
            f.setPixelSize(std::max(1, static_cast<int>(std::floor(cell.fontSize * scale * cell.minimumScale))));
            fit = fits(f);
        }
        painter->setFont(f);
        painter->setPen(text);
        // A note that fits at neither size falls back to one elided line, even when more lines are
        // allowed, so the reader sees an ellipsis where text is missing.
        if (fit && cell.maxLines > 1) {
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, cell.text);
        } else {
            drawText(painter, rect, GlyphLine(f).elided(cell.text, rect.width()), f);
        }
        break;
    }
    case ActivityCell::Style::buttons: {
        // pressAt calls the same function with the same kind of rectangle, so any change to the
        // button layout belongs there and not in this drawing code.
        const std::vector<QRectF> rects = ActivityTableView::buttonRects(cell, rect, scale);
        const bool focused = view_->hasFocus() && view_->currentIndex() == index;
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const ActivityCellButton& button = cell.buttons[i];
            const SecondaryButton::Look look = SecondaryButton::lookFor(false, button.enabled, colors);
            painter->setOpacity(look.opacity);
            const double radius = SecondaryButton::metricsFor(SecondaryButton::Size::table).radius;
            QPainterPath path;
            // A stroke is centred on its path, so the half unit inset keeps a border one unit wide
            // inside the button's rectangle.
            path.addRoundedRect(rects[i].adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
            painter->fillPath(path, look.fill);
            painter->setPen(QPen(focused && i == 0 ? colors.text() : look.border, look.borderWidth));
            painter->drawPath(path);
            const QFont title = ActivityTableView::font(11, true, false, scale);
            painter->setPen(look.label);
            drawText(painter, rects[i], GlyphLine(title).elided(button.title, rects[i].width() - 4), title,
                     Qt::AlignHCenter);
            // Opacity stays on the painter until it is changed, and the row divider below is drawn
            // before the restore, so a disabled button would otherwise fade it.
            painter->setOpacity(1);
        }
        break;
    }
    case ActivityCell::Style::asset: {
        // Being static, the renderer parses the icon once, at the first asset cell, and all tables
        // share it.
        static QSvgRenderer icon(QStringLiteral(":/BrandIcons/usdc.svg"));
        const QFont name = ActivityTableView::font(11, false, false, scale);
        const QFont kind = ActivityTableView::font(9, false, false, scale);
        const double top = QFontMetricsF(name).height();
        const double second = cell.detail ? 2 * scale + QFontMetricsF(kind).height() : 0;
        // The first line is as high as the taller of name and icon. At scale 1, a name of 14 and a
        // kind of 11 in a row of 35 give a block of 16 + 2 + 11 = 29, which starts 3 below the
        // top.
        const double y = rect.top() + (rect.height() - std::max(top, 16 * scale) - second) / 2;
        const double iconSize = 16 * scale;
        const double lineHeight = std::max(top, iconSize);
        // If the icon cannot be loaded nothing is drawn for it, but the text keeps its indent.
        if (icon.isValid()) icon.render(painter, QRectF(rect.left(), y + (lineHeight - iconSize) / 2, iconSize, iconSize));
        painter->setFont(name);
        painter->setPen(text);
        painter->drawText(QRectF(rect.left() + iconSize + 6 * scale, y, rect.width(), lineHeight),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, cell.text);
        if (cell.detail) {
            painter->setFont(kind);
            painter->setPen(colors.muted());
            painter->drawText(QRectF(rect.left(), y + lineHeight + 2 * scale, rect.width(), QFontMetricsF(kind).height()),
                              Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *cell.detail);
        }
        break;
    }
    case ActivityCell::Style::event: {
        const double inset = view_->metrics().contentInset * scale;
        // Starts from the item's full rectangle, not from `rect`, because an event spans the whole
        // row and has no column gap to leave out.
        QRectF line = QRectF(option.rect).adjusted(inset, 0, -inset, 0);
        const double dot = kDotSize;
        painter->setPen(Qt::NoPen);
        painter->setBrush(cell.dot);
        painter->drawEllipse(QRectF(line.left(), line.center().y() - dot / 2, dot, dot));
        double x = line.left() + dot + kEventSpacing * scale;
        const QFont timeFont = ActivityTableView::font(11, false, false, scale);
        const double timeWidth = textWidth(timeFont, cell.trailing);
        const QFont titleFont = ActivityTableView::font(11, false, true, scale);
        const double titleWidth = textWidth(titleFont, cell.text);
        painter->setPen(colors.text());
        drawText(painter, QRectF(x, line.top(), titleWidth + 1, line.height()), cell.text, titleFont);
        x += titleWidth + kEventSpacing * scale;
        // The detail gets what the title and the time leave over. On a line from 0 to 400 at scale
        // 1, the title starts at 12; if it is 80 wide the detail starts at 100, and a time 50 wide
        // leaves it 400 - 50 - 8 - 100 = 242. Where nothing is left the width is held at zero.
        const double detailWidth = std::max(0.0, line.right() - timeWidth - kEventSpacing * scale - x);
        const QFont detailFont = ActivityTableView::font(11, false, false, scale);
        painter->setPen(colors.muted());
        drawText(painter, QRectF(x, line.top(), detailWidth, line.height()),
                 GlyphLine(detailFont).elided(cell.detail.value_or(QString()), detailWidth), detailFont);
        drawText(painter, QRectF(line.right() - timeWidth, line.top(), timeWidth + 1, line.height()), cell.trailing,
                 timeFont);
        break;
    }
    }

    if (view_->metrics().divider) {
        const bool increased = colors.contrast == ColorSchemeContrast::increased;
        // QRect's bottom() is the last row of pixels inside, hence the + 1 to reach the true edge.
        // For an item 35 high starting at 0, bottom() is 34 and the divider fills 34.5 to 35. It
        // uses the item's full width, so the dividers of neighbouring cells join across the gaps.
        painter->fillRect(QRectF(option.rect.left(), option.rect.bottom() + 1 - 0.5, option.rect.width(), 0.5),
                          withOpacity(colors.text(), increased ? 0.3 : 0.075));
    }
    painter->restore();
}

// MARK: Header

ActivityHeaderView::ActivityHeaderView(ActivityTableView* view) : QHeaderView(Qt::Horizontal, view), view_(view) {
    // Fixed sections cannot be dragged by the user, so the widths set by layoutColumns stay until
    // it runs again.
    setSectionResizeMode(QHeaderView::Fixed);
    setSectionsClickable(false);
    setHighlightSections(false);
}

void ActivityHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const ActivityTableModel* model = view_->tableModel();
    if (logicalIndex < 0 || logicalIndex >= model->columnCount()) return;
    const double scale = view_->scale();
    const QString title = model->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
    painter->save();
    painter->fillRect(rect, view_->colors().background());
    QRectF area(rect);
    // Takes off the same gap as the cells do, so a title is cut or wrapped at the width of the
    // cells under it.
    if (logicalIndex + 1 < model->columnCount()) area.setWidth(std::max(0.0, area.width() - view_->gap()));
    const int lines = view_->metrics().headerLines;
    QFont f = ActivityTableView::font(10, false, false, scale);
    painter->setPen(view_->colors().muted());
    // One line is used when only one is allowed or when the title fits at full size. Only a title
    // too wide for its column, in a table that allows more lines, goes on to be wrapped.
    if (lines <= 1 || textWidth(f, title) <= area.width()) {
        drawLine(painter, area, title, 10, false, view_->metrics().headerMinimumScale, scale,
                 view_->colors().muted());
    } else {
        const QFontMetricsF metrics(f);
        const QRectF bound = metrics.boundingRect(QRectF(0, 0, area.width(), 1e6), Qt::TextWordWrap, title);
        // The first test finds a title needing more lines than allowed, the second a word wider
        // than the column. Either one sets the smaller size in a single step.
        if (bound.height() > metrics.lineSpacing() * lines + 0.5 || bound.width() > area.width() + 0.5) {
            f.setPixelSize(std::max(1, static_cast<int>(std::floor(10 * scale * view_->metrics().headerMinimumScale))));
        }
        painter->setFont(f);
        painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, title);
    }
    painter->restore();
}

// MARK: View

ActivityTableView::ActivityTableView(ActivityTableModel* model, Metrics metrics, Palette palette, double scale,
                                     QWidget* parent)
    : QTableView(parent), model_(model), metrics_(metrics), palette_(palette), scale_(scale) {
    // Comes before anything can ask for this view's accessible interface. Qt keeps the interface
    // it first makes for a widget, so a factory installed later would not be consulted for it.
    installActivityTableAccessible();
    setModel(model);
    setHorizontalHeader(new ActivityHeaderView(this));
    // setItemDelegate takes no ownership; the delegate is destroyed with the view because its
    // constructor passes the view on as parent.
    setItemDelegate(new ActivityCellDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    // Nothing can be selected, but the current cell still moves with the arrow keys, and
    // keyPressEvent acts on that cell.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without fixed widths the columns are fitted to the viewport, so there is nothing to scroll
    // sideways.
    setHorizontalScrollBarPolicy(metrics_.fixedWidths.empty() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    // Tab moves on to the next widget instead of stepping through every cell.
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setVisible(metrics_.showHeader);
    // Connected after setModel and the header's installation. Qt calls slots in the order of
    // connection, so the header has its new sections by the time their widths are set.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { layoutColumns(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { updateGeometry(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateGeometry(); });
    applyMetrics();
    setColors(palette);
}

void ActivityTableView::setColors(Palette palette) {
    palette_ = palette;
    // Starts from the widget's present palette and replaces three roles, leaving the others as
    // they were.
    QPalette colours = QTableView::palette();
    colours.setColor(QPalette::Base, palette.background());
    colours.setColor(QPalette::Window, palette.background());
    colours.setColor(QPalette::Text, palette.text());
    QTableView::setPalette(colours);
    viewport()->update();
    // The header paints on a viewport of its own, which the update of the table's viewport does
    // not reach.
    horizontalHeader()->viewport()->update();
}

void ActivityTableView::setScale(double scale) {
    if (scale == scale_) return;
    // The new scale is stored before the model announces its change, so whatever is measured in
    // answer to that signal already uses it. Row heights and column widths follow in applyMetrics.
    scale_ = scale;
    model_->invalidateTexts();
    applyMetrics();
}

double ActivityTableView::gap() const { return gap_; }

void ActivityTableView::applyMetrics() {
    // Lowers the style's own minimum, which could otherwise keep rows taller than the metrics ask
    // for at a small scale.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(static_cast<int>(std::lround(metrics_.rowHeight * scale_)));
    horizontalHeader()->setFixedHeight(static_cast<int>(std::lround(metrics_.headerHeight * scale_)));
    layoutColumns();
    // The scroll ranges depend on the row heights and column widths set above, so they are
    // computed after them. The next call, with the similar name, asks the parent's layout to
    // measure this view again.
    updateGeometries();
    updateGeometry();
    viewport()->update();
}

void ActivityTableView::layoutColumns() {
    const int count = model_->columnCount();
    if (count == 0) return;
    if (!metrics_.fixedWidths.empty()) {
        gap_ = 0;
        for (int i = 0; i < count; ++i) {
            // Columns beyond the end of the list repeat its last width: 85 and 94 for four columns
            // give 85, 94, 94, 94.
            const std::size_t at = std::min(static_cast<std::size_t>(i), metrics_.fixedWidths.size() - 1);
            setColumnWidth(i, static_cast<int>(std::lround(metrics_.fixedWidths[at] * scale_)));
        }
        return;
    }
    const double spacing = metrics_.scaleSpacing ? metrics_.spacing * scale_ : metrics_.spacing;
    const int width = viewport()->width();
    const PositionTableColumns columns =
        PositionTableColumns::compute(spacing, model_->weights(), width, static_cast<std::size_t>(count));
    // Kept for the delegate, the header and cellRect, which take it off every column but the last.
    // It has to come from the same computation as the widths set below.
    gap_ = columns.gap;
    for (int i = 0; i < count; ++i) {
        const double start = columns.starts[static_cast<std::size_t>(i)];
        const double end = i + 1 < count ? columns.starts[static_cast<std::size_t>(i + 1)] : width;
        // Rounds the column edges, not the widths, so that rounding errors do not add up. Starts
        // of 0, 33.4 and 66.7 in a width of 100 become edges 0, 33, 67 and 100, and widths 33, 34
        // and 33, which fill the view exactly.
        setColumnWidth(i, std::max(0, static_cast<int>(std::lround(end)) - static_cast<int>(std::lround(start))));
    }
}

// The cell's place in viewport coordinates without its trailing gap, moving with the scroll
// position as visualRect does.
QRectF ActivityTableView::cellRect(int row, int column) const {
    QRectF rect(visualRect(model_->index(row, column)));
    if (column + 1 < model_->columnCount()) rect.setWidth(std::max(0.0, rect.width() - gap()));
    return rect;
}

// Lays the buttons out from the left, vertically centred, in the order of the cell's list, so
// position i in the result is button i for both drawing and pressing. A cell without buttons gives
// an empty list, which also keeps the count of gaps below from going under zero.
std::vector<QRectF> ActivityTableView::buttonRects(const ActivityCell& cell, const QRectF& rect, double scale) {
    std::vector<QRectF> rects;
    if (cell.buttons.empty()) return rects;
    const SecondaryButton::Metrics metrics = SecondaryButton::metricsFor(SecondaryButton::Size::table);
    // The table size of the button must define a fixed height, since the optional is read without
    // a test. A row lower than that limits the button to the row's height.
    const double height = std::min(rect.height(), *metrics.fixedHeight * scale);
    const QFont label = font(metrics.fontSize, true, false, scale);
    const double spacing = kButtonSpacing * scale;
    std::vector<double> widths;
    double total = 0;
    for (const ActivityCellButton& button : cell.buttons) {
        const double width = std::max(metrics.minimumWidth * scale,
                                      textWidth(label, button.title) + 2 * metrics.horizontalPadding * scale);
        widths.push_back(width);
        total += width;
    }
    total += spacing * static_cast<double>(cell.buttons.size() - 1);
    // Narrower than the buttons' ideal: each gives up the same share.
    const double shrink = total > rect.width() && total > 0 ? rect.width() / total : 1;
    double x = rect.left();
    const double y = rect.top() + (rect.height() - height) / 2;
    for (double width : widths) {
        // Buttons and spaces shrink by one factor, so together they end at the right edge. Two
        // buttons of 60 with a space of 8 need 128; in a width of 96 the factor is 0.75, giving
        // 45, 6 and 45.
        rects.emplace_back(x, y, width * shrink, height);
        x += (width + spacing) * shrink;
    }
    return rects;
}

int ActivityTableView::contentHeight() const {
    const double header = metrics_.showHeader ? metrics_.headerHeight * scale_ : 0;
    const int rows = model_->rowCount();
    // Multiplies the rounded row height, as applyMetrics gives whole pixels to each row. Ten rows
    // of 35 at scale 1.1 take 390, not 385; scaling the sum instead would leave the last row cut
    // off. An empty table takes the height of its message band.
    const double body = rows > 0 ? rows * std::lround(metrics_.rowHeight * scale_) : 95 * scale_;
    return static_cast<int>(std::ceil(header + body)) + 2 * frameWidth();
}

// Builds a new menu from the model's items, or returns null when there are none, so callers must
// test the result. The row is passed to the model unchecked.
QMenu* ActivityTableView::makeMenu(int row, QWidget* parent) const {
    const std::vector<ActivityMenuItem> items = model_->menu(row);
    if (items.empty()) return nullptr;
    auto* menu = makeSchemeMenu(parent);
    for (const ActivityMenuItem& item : items) {
        QAction* action = menu->addAction(item.title);
        action->setEnabled(item.enabled && !item.informational);
        // The menu is the context of the connection, so the stored action cannot run once the menu
        // is gone. Informational items are left disabled and unconnected even if they carry an
        // action.
        if (item.action && !item.informational) QObject::connect(action, &QAction::triggered, menu, item.action);
    }
    return menu;
}

int ActivityTableView::contentWidth() const {
    const int view = viewport()->width();
    if (metrics_.fixedWidths.empty()) return view;
    const int minimum = static_cast<int>(std::lround(metrics_.minimumContentWidth * scale_));
    // The widest of the view, the columns together and the scaled minimum, so the content is not
    // narrower than what is visible.
    return std::max({view, horizontalHeader()->length(), minimum});
}

void ActivityTableView::updateGeometries() {
    // The base class sets the sideways range from the columns alone, so it has to run first or it
    // would overwrite the range set below.
    QTableView::updateGeometries();
    if (metrics_.fixedWidths.empty()) return;
    // The columns may end before the content's minimum width: the sideways scroll covers the content.
    const int view = viewport()->width();
    QScrollBar* bar = horizontalScrollBar();
    bar->setPageStep(view);
    // With a view of 600, columns of 700 and a minimum of 800, the range is 0 to 200. Content no
    // wider than the view gives 0 to 0.
    bar->setRange(0, std::max(0, contentWidth() - view));
}

void ActivityTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // Proportional columns depend on the viewport's width, so they are laid out again after the
    // base class has handled the new size.
    layoutColumns();
}

// Repaints the empty table's message only when its text differs from the one known to be on
// screen, so it can be called often at little cost. An empty optional means that nothing is known
// to be shown, and it differs from every text, even an empty one.
void ActivityTableView::followEmptyText() {
    if (model_->rowCount() > 0) {
        // Rows announce their own changes; the last of them going away resets the model and draws all.
        shownEmptyText_.reset();
        return;
    }
    const QString text = model_->emptyText();
    if (shownEmptyText_ == text) return;
    shownEmptyText_ = text;
    viewport()->update();
}

void ActivityTableView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (model_->rowCount() > 0) return;
    // A message drawn whole is known to show; one drawn in part only if it showed this text already.
    const QString text = model_->emptyText();
    // Subtracting the repainted region from the viewport leaves nothing only when the whole of it
    // is being painted. If just a part is painted with a new text, the memory is cleared so that
    // the next followEmptyText asks for a full repaint.
    if ((QRegion(viewport()->rect()) - event->region()).isEmpty()) {
        shownEmptyText_ = text;
    } else if (shownEmptyText_ != text) {
        shownEmptyText_.reset();
    }
    QPainter painter(viewport());
    // Centred in the content, which may be wider than the view and scrolled.
    const QRectF band(-horizontalOffset(), 0, contentWidth(), 95 * scale_);
    // In content 800 wide scrolled by 100, the band runs from -100 to 700 and the message is
    // centred at 300. The minimum scale of 1 means it is elided but not shrunk.
    drawLine(&painter, band, model_->emptyText(), 11, false, 1, scale_, palette_.muted(), Qt::AlignHCenter);
}

// Returns whether the point was used up by the cell. A market cell reacts anywhere in its area, a
// button cell only within one of its buttons, and other styles not at all.
bool ActivityTableView::pressAt(const QModelIndex& index, const QPointF& point) {
    if (!index.isValid()) return false;
    const ActivityCell& cell = model_->cell(index.row(), index.column());
    if (cell.style == ActivityCell::Style::market) {
        model_->activate(index.row(), index.column(), -1);
        return true;
    }
    if (cell.style != ActivityCell::Style::buttons) return false;
    const std::vector<QRectF> rects = buttonRects(cell, cellRect(index.row(), index.column()), scale_);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        if (!rects[i].contains(point)) continue;
        pressButton(index.row(), index.column(), static_cast<int>(i));
        // True even when pressButton refused, so a click on a disabled button is used up and not
        // passed on to the table.
        return true;
    }
    return false;
}

// The gate through which mouse and keyboard reach a button. It returns true only if the model was
// activated; a disabled view, a number out of range, another cell style or a closed gate gives
// false and changes nothing.
bool ActivityTableView::pressButton(int row, int column, int button) {
    if (!isEnabled() || row < 0 || row >= model_->rowCount() || column < 0 || column >= model_->columnCount()) {
        return false;
    }
    // Reading the cell again: an earlier press may have changed the gates.
    const ActivityCell& cell = model_->cell(row, column);
    if (cell.style != ActivityCell::Style::buttons || button < 0 ||
        button >= static_cast<int>(cell.buttons.size()) || !cell.buttons[static_cast<std::size_t>(button)].enabled) {
        return false;
    }
    // Activating may change the records and with them the cached rows, so `cell` must not be used
    // after this call.
    model_->activate(row, column, button);
    return true;
}

void ActivityTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Mouse events of a scroll area arrive in the viewport's coordinates, the ones that
        // indexAt and cellRect use, so the position needs no conversion.
        const QModelIndex index = indexAt(event->position().toPoint());
        if (pressAt(index, event->position())) {
            event->accept();
            return;
        }
    }
    QTableView::mouseReleaseEvent(event);
}

void ActivityTableView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // The screen reader hears the cell by the number the table's accessible children give it (the
    // toolkit's table would count a row header before every row, which these rows have not).
    if (QAccessible::isActive() && current.isValid()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(activityTableChildNumber(current));
        QAccessible::updateAccessibility(&event);
    }
    // Calls the grandparent on purpose: QTableView's own version would send a second focus event
    // with the toolkit's numbering.
    QAbstractItemView::currentChanged(current, previous);
}

void ActivityTableView::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        const QModelIndex index = currentIndex();
        if (index.isValid()) {
            const ActivityCell& cell = model_->cell(index.row(), index.column());
            if (cell.style == ActivityCell::Style::market) {
                model_->activate(index.row(), index.column(), -1);
                event->accept();
                return;
            }
            // Tries the buttons from the left and stops at the first that accepts, so with the
            // first disabled and the second enabled the key presses the second. Leaving at once
            // also matters because a press may invalidate `cell`. If none accepts, the key goes to
            // the base class.
            for (std::size_t i = 0; i < cell.buttons.size(); ++i) {
                if (pressButton(index.row(), index.column(), static_cast<int>(i))) {
                    event->accept();
                    return;
                }
            }
        }
    }
    QTableView::keyPressEvent(event);
}

void ActivityTableView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    QMenu* menu = makeMenu(index.row(), this);
    if (!menu) return;
    // popup() returns while the menu is still open, so the menu cannot be deleted here. It deletes
    // itself on closing; otherwise each one would stay until the view, its parent, is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace veltrane

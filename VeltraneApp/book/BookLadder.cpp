/*
 * Turns a Content into rows on screen and turns clicks, keys and accessible presses back into a
 * side, an index and a cell. Geometry is recomputed from content_ on each call, so painting, hit
 * tests and accessible rectangles cannot drift apart. setContent and setEnvironment replace the
 * inputs and rebuild the flash map; scheduleFlashes then picks which of two timers runs, and both
 * come back through advanceFlashes. Cells are numbered three to a level (price, size, total), asks
 * before bids, and the keyboard, its outline and the accessible interface share that numbering.
 */
#include "VeltraneApp/book/BookLadder.h"

#include <QAccessible>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <limits>

#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneCore/design/DepthFlashTimeline.h"
#include "VeltraneApp/design/Metric.h"
#include "VeltraneApp/design/GlyphLine.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {

namespace {

// Edges on whole device pixels, so that bars and fills neither blur nor leave seams.
QRectF snapped(const QRectF& rect, double ratio) {
    // Rounds each edge, not the width, so that two rectangles sharing an edge still share it
    // afterwards. At a ratio of 1.5 an edge at 10.3 is 15.45 device pixels, rounds to 15 and comes
    // back as 10.
    const auto snap = [ratio](double v) { return std::round(v * ratio) / ratio; };
    const double left = snap(rect.left());
    const double top = snap(rect.top());
    return QRectF(QPointF(left, top), QPointF(snap(rect.right()), snap(rect.bottom())));
}

} // namespace

// The clock is called on every content change and paint without a check, so `uptime` must hold a
// callable.
BookLadder::BookLadder(BookViewEnvironment environment, Uptime uptime, QWidget* parent)
    : QWidget(parent), environment_(environment), uptime_(std::move(uptime)) {
    installAccessibleCells();
    // Without tracking, move events would arrive only while a button is held and the hover tint
    // would not follow the pointer.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
    // A Tab stop while it offers values to press; a click hands a value on without taking the focus.
    setFocusPolicy(Qt::NoFocus);
    // This timer repeats while a flash is lit; start_ fires once, at the next pending start. Both
    // end in advanceFlashes, which decides afresh which of them is needed.
    frame_ = new QTimer(this);
    frame_->setTimerType(Qt::PreciseTimer);
    connect(frame_, &QTimer::timeout, this, &BookLadder::advanceFlashes);
    start_ = new QTimer(this);
    start_->setSingleShot(true);
    start_->setTimerType(Qt::PreciseTimer);
    connect(start_, &QTimer::timeout, this, &BookLadder::advanceFlashes);
}

BookLadder::~BookLadder() = default;

// Hover, press and keyboard are kept by position, not by level id: after an update for the same
// coin they stay at their place, even if another price now stands there.
void BookLadder::setContent(Content content) {
    if (content == content_) return;
    // Has to be compared before content_ is overwritten below. The keyboard's place is not dropped
    // with the rest.
    if (content.coin != content_.coin) {
        // Another market's rows: nothing of the old ones carries over.
        flashes_.clear();
        hovered_.reset();
        pressed_.reset();
    }
    content_ = std::move(content);
    // row() reads content_, so these checks only work after the move above. A place past the end
    // of the new list is let go.
    if (hovered_ && row(hovered_->first, hovered_->second) == nullptr) hovered_.reset();
    if (pressed_ && row(pressed_->ask, pressed_->index) == nullptr) pressed_.reset();
    const bool pressable = content_.enabled && accessibleCellCount() > 0;
    setFocusPolicy(pressable ? Qt::TabFocus : Qt::NoFocus);
    if (keyboard_) {
        // The same place on the new levels, or the last level when there are fewer now.
        if (accessibleCellCount() == 0) {
            keyboard_.reset();
        } else if (*keyboard_ >= accessibleCellCount()) {
            // Passing cellTold_ keeps a ladder that was only tabbed into silent. With 5 levels cut
            // to 3, cell 13 (level 4, size) becomes cell 7 (level 2, size).
            moveKeyboard(*keyboard_, cellTold_);
        }
    }
    restartFlashes();
    update();
}

void BookLadder::moveKeyboard(int index, bool announce) {
    const int count = accessibleCellCount();
    if (count == 0) {
        keyboard_.reset();
        update();
        return;
    }
    // Keeps the keyboard off the totals, which have remainder 2: index 5 lands on 4, the size of
    // the same level.
    const int column = std::clamp(index % 3, 0, 1);
    const int level = std::clamp(index / 3, 0, count / 3 - 1);
    const int target = level * 3 + column;
    const bool moved = keyboard_ != target;
    keyboard_ = target;
    update();
    // The first announced move after gaining focus is told even if it went nowhere, as with Up on
    // the top level. The flag is set before the event goes out because accessibleFocusedCell
    // answers -1 until then.
    const bool tell = announce && (moved || !cellTold_);
    if (announce) cellTold_ = true;
    if (tell) announceKeyboard();
}

void BookLadder::announceKeyboard() {
    // The cell number doubles as the accessible child index, so it must be within the current
    // count. Without focus or an active accessibility client there is nobody to tell.
    if (!hasFocus() || !keyboard_ || *keyboard_ >= accessibleCellCount() || !QAccessible::isActive()) return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(*keyboard_);
    QAccessible::updateAccessibility(&focus);
}

void BookLadder::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Tab starts at the top price; coming back keeps the place (outlined for the eye). The Tab stop is
    // the ladder itself: a screen reader hears "Order book" as the window tells of the ladder and finds
    // no cell focused, and hears each cell once the arrows move to it.
    const int place = keyboard_.value_or(0);
    // Cleared first so that moveKeyboard starts afresh: it clamps the remembered place to the
    // levels shown now, or leaves the keyboard unset when there are none.
    keyboard_.reset();
    cellTold_ = false;
    moveKeyboard(place, false);
}

// keyboard_ is kept for the next visit; the repaint alone removes the outline, since paintEvent
// draws it only with focus.
void BookLadder::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

// Keys not used here go to QWidget, which ignores them so that a parent can have them. Upper
// limits are left to moveKeyboard's clamping.
void BookLadder::keyPressEvent(QKeyEvent* event) {
    if (!keyboard_ || accessibleCellCount() == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    const int at = *keyboard_;
    const int level = at / 3;
    const int column = at % 3;
    switch (event->key()) {
    // The level is limited here because a negative index would lose its column: Up from cell 1
    // would pass -2, whose negative remainder clamps to the price.
    case Qt::Key_Up: moveKeyboard(std::max(0, level - 1) * 3 + column); break;
    case Qt::Key_Down: moveKeyboard((level + 1) * 3 + column); break;
    case Qt::Key_Left: moveKeyboard(level * 3); break;
    case Qt::Key_Right: moveKeyboard(level * 3 + 1); break;
    case Qt::Key_Home: moveKeyboard(column); break;
    // With 5 levels there are 15 cells, so End in the size column gives 15 - 3 + 1 = 13.
    case Qt::Key_End: moveKeyboard(accessibleCellCount() - 3 + column); break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: pressAccessibleCell(at); break;
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

// Reduced motion and window activity feed moves(), so flashes may have to stop or be set up again.
// A change of colours alone carries them over and only repaints.
void BookLadder::setEnvironment(BookViewEnvironment environment) {
    if (environment == environment_) return;
    environment_ = environment;
    restartFlashes();
    update();
}

// Gives null past the end of the side. The pointer is into content_ and lasts only until the next
// setContent.
const BookLadder::Row* BookLadder::row(bool ask, std::size_t index) const {
    const auto& rows = ask ? content_.asks : content_.bids;
    return index < rows.size() ? &rows[index] : nullptr;
}

QRectF BookLadder::titlesRect() const {
    const double s = content_.columns.textScale;
    return QRectF(0, 0, width(), content_.count >= 1 ? titleHeight * s : 0);
}

double BookLadder::ladderTop() const {
    const double s = content_.columns.textScale;
    const double titles = titlesRect().height();
    const double block =
        static_cast<double>(content_.asks.size() + content_.bids.size()) * rowHeight * s + content_.centerHeight;
    // The two spacers share what the rows leave free.
    return titles + std::max(0.0, (height() - titles - block) / 2);
}

QRectF BookLadder::rowRect(bool ask, std::size_t index) const {
    const double h = rowHeight * content_.columns.textScale;
    const double top = ladderTop();
    if (ask) return QRectF(0, top + static_cast<double>(index) * h, width(), h);
    const double bids = top + static_cast<double>(content_.asks.size()) * h + content_.centerHeight;
    return QRectF(0, bids + static_cast<double>(index) * h, width(), h);
}

QRectF BookLadder::spreadRect() const {
    const double h = rowHeight * content_.columns.textScale;
    return QRectF(0, ladderTop() + static_cast<double>(content_.asks.size()) * h, width(), content_.centerHeight);
}

QRectF BookLadder::cellRect(bool ask, std::size_t index, Cell cell) const {
    const MarketColumns& columns = content_.columns;
    const double s = columns.textScale;
    const QRectF line = rowRect(ask, index);
    const double x = columns.inset() + (cell == Cell::price ? 0 : columns.price());
    const double w = cell == Cell::price ? columns.price() : columns.size();
    // A cell is 18 high in a row of 22, which leaves 2 above and below at scale 1. A point in
    // those strips hovers the row but hits no cell.
    const double h = 18 * s;
    return QRectF(x, line.top() + (line.height() - h) / 2, w, h);
}

std::optional<BookLadder::Hit> BookLadder::hitTest(QPointF point) const {
    for (const bool ask : {true, false}) {
        const auto& rows = ask ? content_.asks : content_.bids;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            for (const Cell cell : {Cell::price, Cell::size}) {
                const QRectF box = cellRect(ask, i, cell);
                // A column without width cannot be hit. QRectF counts its edges as inside, so a
                // point exactly between price and size goes to the price, tested first.
                if (box.width() > 0 && box.contains(point)) return Hit{ask, i, cell};
            }
        }
    }
    return std::nullopt;
}

bool BookLadder::moves() const { return !environment_.reduceMotion && environment_.active && content_.enabled; }

// Builds a new map instead of editing the old one, so levels that have gone take their flashes
// with them.
void BookLadder::restartFlashes() {
    const double now = uptime_();
    const bool rowsMove = moves();
    std::map<RowKey, Flash> next;
    for (const auto* rows : {&content_.asks, &content_.bids}) {
        for (const Row& r : *rows) {
            // Painting looks a flash up by the list its row is in, so a row's `ask` must agree
            // with that list.
            const RowKey key{r.ask, r.id};
            const auto found = flashes_.find(key);
            // An unchanged pulse keeps its start, so a content update elsewhere in the book does
            // not replay or cut short a running flash. A change in whether rows may move counts as
            // a new identity.
            if (found != flashes_.end() && found->second.pulse == r.pulse && found->second.moves == rowsMove) {
                next.emplace(key, found->second);
                continue;
            }
            // A new identity starts from nothing: the fill is cleared and, when it may, plays again.
            Flash flash{r.pulse, rowsMove, std::nullopt};
            // With motion off, or no pulse, start stays empty, which painting and scheduling both
            // read as no flash.
            if (rowsMove && r.pulse) flash.start = DepthFlashTimeline::start(r.pulse->startedAt, r.pulse->delay, now);
            next.emplace(key, flash);
        }
    }
    flashes_ = std::move(next);
    scheduleFlashes();
}

// A 60 Hz display gives 17 ms and a 144 Hz one, held to 120, gives 8 ms. With no screen at all, 60
// Hz is assumed.
int BookLadder::frameInterval() const {
    QScreen* display = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const double rate = std::clamp(display != nullptr ? display->refreshRate() : 60.0, 30.0, 120.0);
    return std::max(1, static_cast<int>(std::lround(1000.0 / rate)));
}

void BookLadder::scheduleFlashes() {
    const double now = uptime_();
    bool lit = false;
    double next = std::numeric_limits<double>::infinity();
    for (const auto& [key, flash] : flashes_) {
        if (!flash.start) continue;
        // A flash that is over falls into neither branch, so once all have run out both timers
        // stop by themselves.
        if (DepthFlashTimeline::lit(*flash.start, now)) {
            lit = true;
        } else if (*flash.start > now) {
            next = std::min(next, *flash.start);
        }
    }
    // One lit flash is enough for the frame timer, and pending ones need no timer meanwhile: each
    // frame comes back here and finds them once they are due.
    if (lit) {
        start_->stop();
        // Restarting a running timer would push its next tick back, and frequent book updates
        // could then hold up the frames.
        if (!frame_->isActive()) frame_->start(frameInterval());
        return;
    }
    frame_->stop();
    if (std::isfinite(next)) {
        // Rounded up so as not to wake before the flash is due: 12.3 ms becomes 13.
        start_->start(std::max(0, static_cast<int>(std::ceil((next - now) * 1000))));
    } else {
        start_->stop();
    }
}

void BookLadder::advanceFlashes() {
    // Repaints even when nothing is lit any more, because the tick that finds the last flash over
    // must still paint the ladder without it.
    update();
    scheduleFlashes();
}

bool BookLadder::frameTimerActive() const { return frame_->isActive(); }
bool BookLadder::startTimerActive() const { return start_->isActive(); }

double BookLadder::flashOpacity(bool ask, std::int64_t id) const {
    const auto found = flashes_.find({ask, id});
    if (found == flashes_.end() || !found->second.start) return 0;
    return DepthFlashTimeline::opacity(*found->second.start, uptime_());
}

void BookLadder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const MarketColumns& columns = content_.columns;
    const double s = columns.textScale;
    const double ratio = devicePixelRatioF();
    const Palette colors{environment_.scheme, environment_.contrast};
    const QFont font = monospacedDigitFont(10, WorkspaceFontWeight::regular, s);
    // Read once, so that all the rows of this frame show their flashes at the same instant.
    const double now = uptime_();
    const double inset = columns.inset();
    const double gap = textInset * s;
    painted_.clear();
    const auto draw = [&](const QRectF& box, Qt::Alignment alignment, const QString& text, const QFont& face,
                          double minimumScale) {
        // Records where each text really landed. Text that was not drawn gives an empty rectangle
        // and is left out.
        const QRectF run = drawFittedText(painter, box, alignment, text, face, minimumScale);
        if (!run.isEmpty()) painted_.push_back({text, run, workspaceFontPixelSize(face)});
    };
    // A column's texts keep `gap` from either edge, titles and levels alike, so that they line up.
    const auto textBox = [gap](double left, double width, const QRectF& line) {
        // A column narrower than its two gaps becomes zero wide, and drawFittedText then draws
        // nothing.
        return QRectF(left + gap, line.top(), std::max(0.0, width - 2 * gap), line.height());
    };
    const double sizeLeft = inset + columns.price();
    const double totalLeft = sizeLeft + columns.size();

    if (content_.count >= 1) {
        const QRectF titles = titlesRect();
        painter.setPen(colors.muted());
        draw(textBox(inset, columns.price(), titles), Qt::AlignLeft | Qt::AlignVCenter, content_.priceTitle, font, 1.0);
        draw(textBox(sizeLeft, columns.size(), titles), Qt::AlignRight | Qt::AlignVCenter, content_.sizeTitle, font, 0.7);
        draw(textBox(totalLeft, columns.total(), titles), Qt::AlignRight | Qt::AlignVCenter, content_.totalTitle, font,
             0.7);
    }

    for (const bool ask : {true, false}) {
        const auto& rows = ask ? content_.asks : content_.bids;
        const QColor side = ask ? BookColors::ask(environment_.scheme) : BookColors::bid(environment_.scheme);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            const QRectF line = rowRect(ask, i);
            painter.save();
            painter.setClipRect(line);
            // Back to front: hover tint, depth bar, flash.
            if (content_.enabled && hovered_ && hovered_->first == ask && hovered_->second == i) {
                painter.fillRect(snapped(line, ratio), withOpacity(colors.text(), 0.04));
            }
            // A fraction that is not finite counts as 0 and the rest is held to 0...1, so a bar
            // never leaves its row. In a row 200 wide, 0.35 fills 70 from the left.
            const double fraction = std::clamp(std::isfinite(r.fraction) ? r.fraction : 0.0, 0.0, 1.0);
            if (fraction > 0) {
                painter.fillRect(snapped(QRectF(line.left(), line.top(), fraction * line.width(), line.height()), ratio),
                                 withOpacity(side, 0.15));
            }
            const auto flash = flashes_.find({ask, r.id});
            if (flash != flashes_.end() && flash->second.start) {
                const double opacity = DepthFlashTimeline::opacity(*flash->second.start, now);
                if (opacity > 0) painter.fillRect(snapped(line, ratio), flashFill(ask, environment_.scheme, opacity));
            }
            for (const Cell cell : {Cell::price, Cell::size}) {
                const QRectF box = cellRect(ask, i, cell);
                if (box.width() <= 0) continue;
                // Disabled rows fade only their price and size; tint, bar and flash are already
                // painted, and the opacity is set back before the total.
                painter.setOpacity(content_.enabled ? 1.0 : 0.45);
                if (pressed_ && *pressed_ == Hit{ask, i, cell}) {
                    painter.fillRect(snapped(box, ratio), withOpacity(colors.text(), 0.1));
                }
                painter.setPen(cell == Cell::price ? side : colors.text());
                draw(textBox(box.left(), box.width(), box), (cell == Cell::price ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
                     cell == Cell::price ? r.price : r.size, font, 0.8);
            }
            painter.setOpacity(1.0);
            painter.setPen(colors.muted());
            draw(textBox(totalLeft, columns.total(), line), Qt::AlignRight | Qt::AlignVCenter, r.total, font, 0.8);
            painter.restore();
        }
    }

    const QRectF spread = spreadRect();
    if (spread.height() > 0) {
        painter.save();
        painter.setClipRect(spread);
        painter.setPen(colors.muted());
        const QRectF inner = spread.adjusted(inset, 0, -inset, 0);
        const QFont plain = workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, s);
        draw(inner, Qt::AlignLeft | Qt::AlignVCenter, content_.spreadTitle, plain, 1.0);
        // The spread value gets what the title leaves, after a gap of 8: a title 40 wide moves its
        // left edge by 48. The minimum below stops that box at zero width in a narrow ladder.
        const double titleWidth = GlyphLine(plain).width(content_.spreadTitle) + 8 * s;
        draw(inner.adjusted(std::min(titleWidth, inner.width()), 0, 0, 0), Qt::AlignRight | Qt::AlignVCenter,
             content_.spread, font, 0.75);
        painter.restore();
    }
    // The keyboard's cell, outlined in the text colour while the ladder has the focus.
    if (hasFocus() && keyboard_ && *keyboard_ < accessibleCellCount()) {
        // Turns the cell number back into a side and an index: with 5 asks, cell 16 is position 5,
        // the first bid, and remainder 1 makes it the size.
        const int position = *keyboard_ / 3;
        const int asks = static_cast<int>(content_.asks.size());
        const bool ask = position < asks;
        const auto i = static_cast<std::size_t>(ask ? position : position - asks);
        const QRectF box = cellRect(ask, i, accessibleCellKind(*keyboard_));
        if (!box.isEmpty()) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing);
            const double line = std::max(1.0, 1.5 * s);
            painter.setPen(QPen(colors.text(), line));
            painter.setBrush(Qt::NoBrush);
            // Pulled in by half the pen width, so that the whole stroke lies inside the cell.
            painter.drawRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), 3 * s, 3 * s);
            painter.restore();
        }
    }
    // Comes last, when painted_ holds this frame's complete list.
    if (onPainted) onPainted();
}

QColor BookLadder::flashFill(bool ask, ColorScheme scheme, double opacity) {
    QColor color = BookColors::flash(ask, scheme);
    // Scales the colour's own alpha instead of replacing it: the light scheme's 0.22 at half
    // opacity gives 0.11.
    color.setAlphaF(static_cast<float>(color.alphaF() * std::clamp(opacity, 0.0, 1.0)));
    return color;
}

// Hover is tracked on disabled rows too; paintEvent hides the tint, so it appears under a resting
// pointer as soon as the rows are enabled.
void BookLadder::mouseMoveEvent(QMouseEvent* event) {
    std::optional<std::pair<bool, std::size_t>> over;
    for (const bool ask : {true, false}) {
        const auto& rows = ask ? content_.asks : content_.bids;
        for (std::size_t i = 0; i < rows.size() && !over; ++i) {
            if (rowRect(ask, i).contains(event->position())) over = std::make_pair(ask, i);
        }
    }
    if (over != hovered_) {
        hovered_ = over;
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void BookLadder::leaveEvent(QEvent* event) {
    if (hovered_) {
        hovered_.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

void BookLadder::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !content_.enabled) return;
    // A press outside the cells stores nothing, and the release then does nothing.
    pressed_ = hitTest(event->position());
    update();
}

void BookLadder::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    // The press is copied and cleared before the callback, so a handler that changes the content
    // finds no cell still held. The index refers to the rows at release, which may be newer than
    // those pressed.
    const Hit held = *pressed_;
    pressed_.reset();
    update();
    // A click counts where it began and ended on the same cell.
    if (content_.enabled && hitTest(event->position()) == held && onCell) onCell(held.ask, held.index, held.cell);
}

bool BookLadder::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF at = help->pos();
        QString tip;
        for (const bool ask : {true, false}) {
            const auto& rows = ask ? content_.asks : content_.bids;
            for (std::size_t i = 0; i < rows.size() && tip.isEmpty(); ++i) {
                if (rowRect(ask, i).contains(at)) tip = rows[i].toolTip;
            }
        }
        if (tip.isEmpty() && spreadRect().contains(at)) tip = content_.spreadToolTip;
        if (tip.isEmpty()) {
            // Takes down a tip still showing from another row when the pointer now rests on a
            // place without one.
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), plainToolTip(tip), this);
        }
        return true;
    }
    return QWidget::event(event);
}

// Counts totals as well, so it is a multiple of 3; finding the last level and the End key rely on
// that.
int BookLadder::accessibleCellCount() const {
    return static_cast<int>((content_.asks.size() + content_.bids.size()) * 3);
}

// A total also comes out as size here. The callers keep it away: the keyboard is not placed on
// totals and pressAccessibleCell turns them down.
BookLadder::Cell BookLadder::accessibleCellKind(int index) const { return index % 3 == 0 ? Cell::price : Cell::size; }

// An index out of range gives a default cell. Price and size are buttons that follow the enabled
// state; the total is static text over its full row height.
AccessibleCells::Cell BookLadder::accessibleCell(int index) const {
    AccessibleCells::Cell out;
    if (index < 0 || index >= accessibleCellCount()) return out;
    const std::size_t position = static_cast<std::size_t>(index / 3);
    const bool ask = position < content_.asks.size();
    const std::size_t i = ask ? position : position - content_.asks.size();
    const Row& r = ask ? content_.asks[i] : content_.bids[i];
    const MarketColumns& columns = content_.columns;
    switch (index % 3) {
    case 0:
        out = {r.priceLabel, QAccessible::Button, cellRect(ask, i, Cell::price).toAlignedRect(), content_.enabled, true,
               r.toolTip};
        break;
    case 1:
        out = {r.sizeLabel, QAccessible::Button, cellRect(ask, i, Cell::size).toAlignedRect(), content_.enabled, true,
               r.toolTip};
        break;
    default: {
        const QRectF line = rowRect(ask, i);
        out = {r.totalLabel, QAccessible::StaticText,
               QRectF(columns.inset() + columns.price() + columns.size(), line.top(), columns.total(), line.height())
                   .toAlignedRect(),
               true, false, r.toolTip};
        break;
    }
    }
    return out;
}

void BookLadder::pressAccessibleCell(int index) {
    // Keys and assistive tools both come through here, so stale indices, totals and disabled rows
    // are turned down before onCell, as the mouse path does for itself.
    if (index < 0 || index >= accessibleCellCount() || index % 3 == 2 || !content_.enabled) return;
    const std::size_t position = static_cast<std::size_t>(index / 3);
    const bool ask = position < content_.asks.size();
    const std::size_t i = ask ? position : position - content_.asks.size();
    if (onCell) onCell(ask, i, accessibleCellKind(index));
}

} // namespace veltrane

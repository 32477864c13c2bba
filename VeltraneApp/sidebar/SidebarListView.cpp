/*
 * Shows the sidebar's markets, turns mouse, keyboard and drag events into commands on the
 * workspace pieces, and animates row fills and slides. New content enters through showEntries();
 * surface() gathers what one row shows, and tooltips, accessible text and refreshRows() build on
 * it. Animations are start values and start times in the model's per-coin states, and a timer asks
 * for frames until none is running. askedLooks_ remembers how a row was last drawn or asked to be
 * drawn, so a refresh of unchanged rows repaints only what differs. Hover, press and keyboard
 * position are carried across changes by coin, because row numbers shift.
 */
#include "VeltraneApp/sidebar/SidebarListView.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/Motion.h"
#include "VeltraneApp/design/SchemeMenu.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/sidebar/MarketDragMime.h"
#include "VeltraneApp/sidebar/SidebarListAccessible.h"
#include "VeltraneApp/sidebar/MarketRowDelegate.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

double eased(const Animation& animation, double elapsed) {
    const double duration = animation.durationMs / 1000.0;
    if (!(duration > 0) || elapsed >= duration) return 1;
    return animation.curve.valueForProgress(std::max(0.0, elapsed / duration));
}

} // namespace

SidebarListView::SidebarListView(const SidebarPieces& pieces, NumberFormattingPreferences& numbers,
                                 std::shared_ptr<Clock> clock, ColorScheme scheme, ColorSchemeContrast contrast,
                                 double scale, QWidget* parent)
    : QListView(parent), pieces_(pieces), numbers_(numbers), clock_(std::move(clock)), scheme_(scheme),
      contrast_(contrast), scale_(scale), model_(new SidebarListModel(this)), frames_(new QTimer(this)) {
    installSidebarListAccessible();
    setObjectName(QStringLiteral("sidebarList"));
    setModel(model_);
    setItemDelegate(new MarketRowDelegate(*this));
    // The model knows only markets, while the spoken text also needs prices, account data and
    // number formats, so the list supplies it. It is built on request and thus reflects the
    // current values.
    model_->describe = [this](const Market& market) {
        const MarketRowSurface row = surface(market);
        return row.accessibleText(row.values(numbers_));
    };
    setFrameShape(QFrame::NoFrame);
    // The toolkit's selection is not used: the selected market comes from the market directory,
    // and the current index means only where the keyboard is.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setUniformItemSizes(false);
    setMouseTracking(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // The rows are buttons in the keyboard order: Tab reaches the list, the arrows move between its
    // rows and Return or Space opens the market of the focused row. A click opens a market without
    // taking the keyboard's focus (and its ring) to the list.
    setFocusPolicy(Qt::TabFocus);
    frames_->setTimerType(Qt::PreciseTimer);
    // About 60 frames a second (1000 / 16 = 62.5). Positions are computed from the clock, not from
    // the number of ticks, so a late tick drops a frame without slowing the motion.
    frames_->setInterval(16);
    connect(frames_, &QTimer::timeout, this, [this] { animationFrame(now()); });
}

SidebarListView::~SidebarListView() = default;

// Row geometry depends on the scale, so the rows need a new layout as well as a repaint.
void SidebarListView::setScale(double scale) {
    scale_ = scale;
    scheduleDelayedItemsLayout();
    viewport()->update();
}

double SidebarListView::now() const { return clock_ ? clock_->monotonicSeconds() : 0; }

// When this is false, changes appear at once: clickRow() starts no fade and showEntries() no
// slide.
bool SidebarListView::animates() const { return !reduceMotion_ && window() != nullptr && window()->isActiveWindow(); }

// Reads everything from the live sources on each call and caches nothing. A market without a
// context, a position or a view state keeps the defaults of MarketRowSurface for those fields.
MarketRowSurface SidebarListView::surface(const Market& market) const {
    MarketRowSurface row;
    row.market = market;
    const MarketDirectory& directory = pieces_.marketDirectory;
    const auto& contexts = *directory.contexts();
    if (const auto found = contexts.find(market.coin); found != contexts.end()) row.context = found->second;
    row.selected = directory.selected() && directory.selected()->coin == market.coin;
    row.favorite = pieces_.marketLists.favorites().contains(market.coin);
    const SidebarListModel::RowState* state = model_->findState(market.coin);
    row.hovered = state != nullptr && state->hovered;
    const SidebarScope scope = pieces_.marketLists.sidebarScope();
    // The drop mark is shown in the Favorites scope only, so a flag still set when the scope
    // changes does not appear elsewhere.
    row.targeted = state != nullptr && state->targeted && scope == SidebarScope::favorites;
    row.insertAfter = state != nullptr && state->insertAfter;
    const AccountService& account = pieces_.account;
    // Only the lists that show them pay for the account's positions and orders.
    if (scope == SidebarScope::positions) {
        for (const Position& position : account.positions()) {
            if (position.coin == market.coin) {
                row.position = position;
                break;
            }
        }
    }
    row.accountFresh = account.state().has_value() && account.positionDataFresh();
    if (scope == SidebarScope::orders) {
        row.orderCount = std::count_if(account.orders().begin(), account.orders().end(),
                                       [&](const OpenOrder& order) { return order.coin == market.coin; });
    }
    return row;
}

// Without a running fade the fill is simply its target. During one it lies between the two: from
// 0.2 towards 0.6 at progress 0.5 it is 0.4. The target is worked out anew on each call, so a
// hover that changes during a fade bends it towards the new value.
double SidebarListView::fill(const std::string& coin, bool selected, bool hovered, double time) const {
    const double target = MarketRowSurface::fillOpacity(selected, hovered);
    const SidebarListModel::RowState* state = model_->findState(coin);
    if (state == nullptr || !state->fillFrom) return target;
    const double progress = eased(Motion::normal(), time - state->fillStart);
    return *state->fillFrom + (target - *state->fillFrom) * progress;
}

// The distance from the row's laid-out place at which it is drawn, positive being downwards. A row
// that started 30 away is 15 away at progress 0.5 and 0 at the end.
double SidebarListView::slide(const std::string& coin, double time) const {
    const SidebarListModel::RowState* state = model_->findState(coin);
    if (state == nullptr || state->slideFrom == 0) return 0;
    return state->slideFrom * (1 - eased(Motion::panel(), time - state->slideStart));
}

// Answers without clearing finished animations, which animationFrame() does. Both treat the exact
// end time as finished.
bool SidebarListView::animating() const {
    const double time = now();
    for (const auto& [coin, state] : model_->states()) {
        if (state.fillFrom && time - state.fillStart < Motion::normal().durationMs / 1000.0) return true;
        if (state.slideFrom != 0 && time - state.slideStart < Motion::panel().durationMs / 1000.0) return true;
    }
    return false;
}

// Finished animations are cleared here so that fill() and slide() return to their resting values.
void SidebarListView::animationFrame(double time) {
    bool running = false;
    for (auto& [coin, state] : model_->states()) {
        if (state.fillFrom) {
            if (time - state.fillStart >= Motion::normal().durationMs / 1000.0) {
                state.fillFrom.reset();
            } else {
                running = true;
            }
        }
        if (state.slideFrom != 0) {
            if (time - state.slideStart >= Motion::panel().durationMs / 1000.0) {
                state.slideFrom = 0;
            } else {
                running = true;
            }
        }
    }
    if (!running) frames_->stop();
    // Also runs on the tick that stops the timer, so the rows are painted once more in their final
    // place and fill.
    viewport()->update();
}

// Copies what decides a row's appearance into one comparable value; two equal looks mean that the
// row need not be drawn again.
SidebarListView::RowLook SidebarListView::RowLook::of(const MarketRowSurface& surface, MarketRowValues values,
                                                     bool focused, double fill, double slide) {
    RowLook look;
    look.priceText = std::move(values.priceText);
    look.detail = std::move(values.detail);
    look.detailColor = values.detailColor;
    look.selected = surface.selected;
    look.favorite = surface.favorite;
    look.hovered = surface.hovered;
    look.targeted = surface.targeted;
    look.insertAfter = surface.insertAfter;
    look.focused = focused;
    look.fill = fill;
    look.slide = slide;
    return look;
}

SidebarListView::RowLook SidebarListView::lookOf(const Market& market, const QModelIndex& index, double time) const {
    const MarketRowSurface row = surface(market);
    return RowLook::of(row, row.values(numbers_), keyboardFocused(index), fill(market.coin, row.selected, row.hovered, time),
                       slide(market.coin, time));
}

// Records a row's look only when the whole of its rectangle is being painted. If just a strip is
// repainted, the rest may still show the former look, so a differing record is dropped and the
// next refreshRows() asks for the full row.
void SidebarListView::painted(const std::string& coin, RowLook look, const QRect& rect) {
    if ((QRegion(rect) - painting_).isEmpty()) {
        askedLooks_[coin] = std::move(look);
        return;
    }
    const auto asked = askedLooks_.find(coin);
    if (asked != askedLooks_.end() && !(asked->second == look)) askedLooks_.erase(asked);
}

// painted() compares rows with this region, so it is set before the rows are drawn and emptied
// afterwards.
void SidebarListView::paintEvent(QPaintEvent* event) {
    painting_ = event->region();
    QListView::paintEvent(event);
    painting_ = QRegion();
}

// Repaints the visible rows whose look changed, including changes the model cannot announce
// because they come from elsewhere, such as prices, selection, favorites or account data.
void SidebarListView::refreshRows() {
    const int count = static_cast<int>(model_->markets().size());
    const QRect visible = viewport()->rect();
    if (count == 0 || visible.isEmpty()) return;
    // Starts at the row under the top edge, so the cost follows the number of visible rows and not
    // the length of the list. If no row is found there, the search starts at row 0.
    const QModelIndex first = indexAt(QPoint(visible.center().x(), visible.top()));
    const double time = now();
    for (int row = first.isValid() ? first.row() : 0; row < count; ++row) {
        const QModelIndex index = model_->index(row);
        const QRect rect = visualRect(index);
        // Rows are laid out from top to bottom, so no later row can be visible either.
        if (rect.top() > visible.bottom()) break;
        if (!rect.intersects(visible)) continue;
        const Market& market = *model_->market(row);
        RowLook look = lookOf(market, index, time);
        const auto asked = askedLooks_.find(market.coin);
        if (asked != askedLooks_.end() && asked->second == look) continue;
        // A sliding row is drawn away from its place: its old and new places both change.
        const auto offset = [](double slide) { return static_cast<int>(std::ceil(std::abs(slide))) + 1; };
        // The larger of the two offsets covers both places. A slide of 12.3 now gives 14 and an
        // earlier one of 20 gives 21, so the area grows by 21 above and below. The extra 1 allows
        // for drawing at fractional positions.
        const int reach = std::max(offset(look.slide), asked != askedLooks_.end() ? offset(asked->second.slide) : 1);
        viewport()->update(rect.adjusted(0, -reach, 0, reach));
        // Recorded when asked for, before the paint happens, so that a second refresh ahead of
        // that paint does not ask again.
        askedLooks_[market.coin] = std::move(look);
    }
}

void SidebarListView::startAnimations() {
    if (!frames_->isActive()) frames_->start();
}

// The order matters: old positions and the keyboard's coin are read before setEntries() replaces
// the rows, and new positions only after the layout has run.
void SidebarListView::showEntries(std::vector<Market> markets, std::optional<QString> message, bool dropZone, bool slideRows) {
    // Where each row stands now, drawn offset included, to slide from there to its new place.
    std::unordered_map<std::string, double> before;
    const bool slides = slideRows && animates();
    const double time = now();
    if (slides) {
        for (int row = 0; row < static_cast<int>(model_->markets().size()); ++row) {
            const std::string& coin = model_->markets()[static_cast<std::size_t>(row)].coin;
            before[coin] = visualRect(model_->index(row)).top() + slide(coin, time);
        }
    }
    // The keyboard stays on its market wherever the new list puts it.
    const Market* current = currentIndex().isValid() ? model_->market(currentIndex().row()) : nullptr;
    // A copy of the coin, since the market it is read from belongs to the model and is replaced
    // below.
    const std::optional<std::string> keyboardCoin = current != nullptr ? std::optional(current->coin) : std::nullopt;
    const bool reset = model_->setEntries(std::move(markets), std::move(message), dropZone);
    // Other rows: what was known drawn of coins no longer listed goes, and the whole list draws anew.
    if (reset) askedLooks_.clear();
    // A reset clears the current index, so it is set again by coin. If the market is no longer
    // listed, the keyboard has no row until focusInEvent() or a key picks one.
    if (keyboardCoin) {
        const int row = model_->rowOf(*keyboardCoin);
        if (row >= 0) setCurrentIndex(model_->index(row, 0));
    }
    if (!slides) {
        // The same rows: the model marked the rows whose market changed, the rest redraw only where
        // their look did.
        if (reset) {
            viewport()->update();
        } else {
            refreshRows();
        }
        return;
    }
    // The reset leaves the layout pending. It is done now because the new places are measured just
    // below.
    doItemsLayout();
    for (int row = 0; row < static_cast<int>(model_->markets().size()); ++row) {
        const std::string& coin = model_->markets()[static_cast<std::size_t>(row)].coin;
        const auto found = before.find(coin);
        // A market that was not listed before has no place to come from and appears directly in
        // its own.
        if (found == before.end()) continue;
        // Old drawn place minus new place. A row at 80 drawn 10 higher stood at 70; if its new
        // place is 110, it starts at -40 and so is first drawn at 70 again, without a jump.
        const double offset = found->second - visualRect(model_->index(row)).top();
        if (offset == 0) continue;
        auto& state = model_->state(coin);
        state.slideFrom = offset;
        state.slideStart = time;
    }
    startAnimations();
    viewport()->update();
}

// Shared by the mouse, the keyboard and the accessible press action. The fades are prepared before
// select(), because afterwards the directory already names the new market and the old fills could
// no longer be worked out.
void SidebarListView::clickRow(const Market& market) {
    const MarketDirectory& directory = pieces_.marketDirectory;
    const std::optional<std::string> previous =
        directory.selected() ? std::optional<std::string>(directory.selected()->coin) : std::nullopt;
    if (animates()) {
        const double time = now();
        for (const std::string& coin : {previous.value_or(std::string()), market.coin}) {
            // The previous market may be absent from this list, or there may be none, which the
            // empty string stands for. Skipping it also keeps state() from adding an entry for an
            // unlisted coin.
            if (coin.empty() || model_->rowOf(coin) < 0) continue;
            auto& state = model_->state(coin);
            // Takes the fill as drawn at this moment, with the selection from before the click, so
            // clicking again during a fade continues from the shade on screen.
            state.fillFrom = fill(coin, previous == coin, state.hovered, time);
            state.fillStart = time;
        }
        startAnimations();
    }
    pieces_.commands.select(market);
    viewport()->update();
}

QMenu* SidebarListView::menu(const Market& market) {
    auto* menu = makeSchemeMenu(this);
    const bool favorite = pieces_.marketLists.favorites().contains(market.coin);
    QAction* toggle = menu->addAction(text(favorite ? L10n::Common::removeFromFavorites() : L10n::Common::addToFavorites()));
    // The actions hold copies of the coin and the market, since the list may be refilled while the
    // menu is open.
    connect(toggle, &QAction::triggered, this, [this, coin = market.coin] { pieces_.marketLists.toggleFavorite(coin); });
    QAction* open = menu->addAction(text(L10n::Common::openMarket()));
    connect(open, &QAction::triggered, this, [this, market] { pieces_.commands.select(market); });
    return menu;
}

QMimeData* SidebarListView::dragData(const Market& market) const {
    return MarketDragMime::make(MarketReference::of(market, pieces_.environment));
}

QPixmap SidebarListView::dragImage(const Market& market) const {
    return MarketDragPreview::render(market, scheme_, contrast_, scale_, devicePixelRatioF());
}

// Gives the text for the part of the row under the pointer: price, detail or title. Trailing rows
// and the gaps between parts have none, and the empty result makes viewportEvent() hide the
// tooltip.
QString SidebarListView::toolTipAt(const QPoint& point) const {
    const QModelIndex index = indexAt(point);
    const Market* market = index.isValid() ? model_->market(index.row()) : nullptr;
    if (market == nullptr) return {};
    const QRect rect = visualRect(index);
    const auto geometry = MarketRowSurface::geometry(*market, rect.width(), scale_);
    // Row geometry starts at the row's own corner: in a row whose top is at 120, a pointer at 135
    // is at 15.
    const QPointF local = QPointF(point - rect.topLeft());
    const MarketRowSurface row = surface(*market);
    const MarketRowValues values = row.values(numbers_);
    if (geometry.priceLine.contains(local)) return text(values.priceText);
    if (geometry.detailLine.contains(local)) return text(values.detail);
    if (geometry.left.contains(local)) return text(market->title());
    return {};
}

// Sets no fillFrom, so the hover fill switches at once unless a fade from a click is under way.
void SidebarListView::setHovered(const std::optional<std::string>& coin) {
    if (coin == hovered_) return;
    if (hovered_) {
        // The coin may have left the list since it was hovered; state() would then add an entry
        // for it again.
        if (model_->rowOf(*hovered_) >= 0) model_->state(*hovered_).hovered = false;
    }
    hovered_ = coin;
    if (coin) model_->state(*coin).hovered = true;
    viewport()->update();
}

void SidebarListView::focusInEvent(QFocusEvent* event) {
    // The keyboard starts on the selected market's row, else on the first market (before the toolkit
    // would put it on the first row, whatever that holds).
    if (!currentIndex().isValid() || model_->market(currentIndex().row()) == nullptr) {
        int row = -1;
        // A selected market that is not listed gives -1, and the loop below then looks for the
        // first market row. In a list without markets the current index stays as it is.
        if (const auto& selected = pieces_.marketDirectory.selected()) row = model_->rowOf(selected->coin);
        for (int i = 0; row < 0 && i < model_->rowCount(); ++i) {
            if (model_->market(i) != nullptr) row = i;
        }
        if (row >= 0) setCurrentIndex(model_->index(row, 0));
    }
    QListView::focusInEvent(event);
}

// Keys not handled here go to QListView, which moves the current row with plain arrows.
void SidebarListView::keyPressEvent(QKeyEvent* event) {
    const Market* market = currentIndex().isValid() ? model_->market(currentIndex().row()) : nullptr;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        // The keypad's Enter comes with the keypad modifier; it opens the row as Return does.
        if (market != nullptr && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            clickRow(*market);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Alt with an arrow moves the focused favourite one place, as a drag onto its neighbour does;
        // the keyboard stays on the moved market.
        if (event->modifiers() == Qt::AltModifier) {
            // Accepted even when nothing can move, so that Alt with an arrow at the end of the
            // list does not fall through to the toolkit's own navigation.
            event->accept();
            if (market != nullptr) moveFavorite(*market, event->key() == Qt::Key_Up ? -1 : 1);
            return;
        }
        break;
    default: break;
    }
    QListView::keyPressEvent(event);
}

// Moves the market at the current index past its neighbour. From row 2, a step of -1 drops it
// before row 1 and a step of 1 drops it after row 3. Returns false when the workspace has stopped,
// the scope is not Favorites, there is no neighbour or the drop is declined.
bool SidebarListView::moveFavorite(const Market& market, int step) {
    if (pieces_.stopped || pieces_.marketLists.sidebarScope() != SidebarScope::favorites) return false;
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    // market() is null above the first row and for the trailing rows, so those ends need no check
    // of their own.
    const Market* neighbour = row >= 0 ? model_->market(row + step) : nullptr;
    if (neighbour == nullptr || neighbour->coin == market.coin) return false;
    // Copied before the drop, because the argument may refer to the model's own market, which a
    // refill during the drop would replace.
    const std::string coin = market.coin;
    const std::vector<MarketReference> moved{MarketReference::of(market, pieces_.environment)};
    if (!pieces_.marketLists.dropIntoFavorites(moved, neighbour->coin, step > 0, false)) return false;
    // The row is looked up again instead of adding the step, since the order is decided by the
    // favorites.
    for (int i = 0; i < model_->rowCount(); ++i) {
        if (const Market* shown = model_->market(i); shown != nullptr && shown->coin == coin) {
            setCurrentIndex(model_->index(i, 0));
            break;
        }
    }
    return true;
}

bool SidebarListView::keyboardFocused(const QModelIndex& index) const { return hasFocus() && index == currentIndex(); }

// Only remembers where and on which market the press began; the click happens on release, so the
// same press can still become a drag. The base class is not called, so a press does not move the
// current index.
void SidebarListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const Market* market = index.isValid() ? model_->market(index.row()) : nullptr;
    if (event->button() == Qt::LeftButton && market != nullptr) {
        pressPoint_ = event->position().toPoint();
        pressCoin_ = market->coin;
        dragging_ = false;
    }
    event->accept();
}

void SidebarListView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const Market* market = index.isValid() ? model_->market(index.row()) : nullptr;
    setHovered(market != nullptr ? std::optional<std::string>(market->coin) : std::nullopt);
    // A drag starts once the pointer has moved the platform's drag distance, horizontal and
    // vertical movement added together. The smaller movements of an ordinary click stay below it.
    if (pressPoint_ && pressCoin_ && (event->buttons() & Qt::LeftButton) && !dragging_ &&
        (event->position().toPoint() - *pressPoint_).manhattanLength() >= QApplication::startDragDistance()) {
        // Found by coin, since the list may have changed between press and move. If the market is
        // gone, no drag starts.
        const int row = model_->rowOf(*pressCoin_);
        if (row >= 0) {
            dragging_ = true;
            const Market dragged = *model_->market(row);
            // Cleared before the drag because exec() runs its own event loop, and a move handled
            // there must not start a second one.
            pressPoint_.reset();
            beginRowDrag(dragged);
        }
    }
    event->accept();
}

void SidebarListView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && pressCoin_ && !dragging_) {
        const QModelIndex index = indexAt(event->position().toPoint());
        const Market* market = index.isValid() ? model_->market(index.row()) : nullptr;
        // Press and release must meet the same market. Releasing on another row does nothing, and
        // neither does a release on the same spot if a new order has put another market there.
        if (market != nullptr && market->coin == *pressCoin_) clickRow(*market);
    }
    pressPoint_.reset();
    pressCoin_.reset();
    dragging_ = false;
    event->accept();
}

void SidebarListView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    const Market* market = index.isValid() ? model_->market(index.row()) : nullptr;
    if (market == nullptr) return;
    QMenu* rowMenu = menu(*market);
    // popup() returns at once, so the menu has to delete itself when it closes.
    rowMenu->setAttribute(Qt::WA_DeleteOnClose);
    rowMenu->popup(event->globalPos());
}

// Returns only when the drag has ended, as exec() blocks. The drag object takes over the mime
// data, and Qt disposes of the drag itself.
void SidebarListView::beginRowDrag(const Market& market) {
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData(market));
    drag->setPixmap(dragImage(market));
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

// Where a drop at this point would go: beside a market, or into the zone, told by a missing coin.
// No target means that the drop is refused, which covers other data, other scopes, the message row
// and empty space.
std::optional<SidebarListView::DropTarget> SidebarListView::dropTargetAt(const QPoint& point, const QMimeData* data) {
    if (!MarketDragMime::offers(data) || pieces_.marketLists.sidebarScope() != SidebarScope::favorites) return std::nullopt;
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return std::nullopt;
    switch (model_->entry(index.row())) {
    case SidebarListModel::Entry::market: {
        const Market& market = *model_->market(index.row());
        const QRect rect = visualRect(index);
        const double height = MarketRowSurface::geometry(market, rect.width(), scale_).height;
        model_->state(market.coin).rowHeight = height;
        // The pointer's height is taken from the top of the row: with the row at 80 and the
        // pointer at 95, insertsAfter() gets 15 and the row's height.
        return DropTarget{market.coin, insertsAfter(point.y() - rect.top(), height)};
    }
    case SidebarListModel::Entry::dropZone:
        return DropTarget{std::nullopt, false};
    case SidebarListModel::Entry::message:
        break;
    }
    return std::nullopt;
}

// Clears the mark on every known row, so the caller need not remember which one was marked last.
void SidebarListView::clearTargets() {
    for (auto& [coin, state] : model_->states()) state.targeted = false;
    zoneTargeted_ = false;
    viewport()->update();
}

void SidebarListView::dragEnterEvent(QDragEnterEvent* event) {
    // Later moves decide per row; a drag of anything else is refused at once.
    if (MarketDragMime::offers(event->mimeData()) && pieces_.marketLists.sidebarScope() == SidebarScope::favorites) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void SidebarListView::dragMoveEvent(QDragMoveEvent* event) {
    // The mark is rebuilt on each move: the target is found, the old marks go, and at most one row
    // or the zone is marked. A refused position therefore leaves no mark behind.
    const auto target = dropTargetAt(event->position().toPoint(), event->mimeData());
    clearTargets();
    if (!target) {
        event->ignore();
        return;
    }
    if (target->coin) {
        auto& state = model_->state(*target->coin);
        state.targeted = true;
        state.insertAfter = target->after;
    } else {
        zoneTargeted_ = true;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void SidebarListView::dragLeaveEvent(QDragLeaveEvent* event) {
    clearTargets();
    event->accept();
}

// Marks are cleared whether or not the drop is taken, because a drop is not followed by a leave
// event.
void SidebarListView::dropEvent(QDropEvent* event) {
    const auto target = dropTargetAt(event->position().toPoint(), event->mimeData());
    clearTargets();
    // Qt hands the data over only now, so the workspace is asked again once it has been read.
    const auto references = target ? MarketDragMime::references(event->mimeData()) : std::nullopt;
    if (!target || !references || pieces_.stopped || pieces_.marketLists.sidebarScope() != SidebarScope::favorites) {
        event->ignore();
        return;
    }
    // On a row, the coin and side say where to insert and the last argument is false; on the zone
    // there is no coin and it is true. The drop is accepted only if the favorites took it, so the
    // drag's source learns the real outcome.
    const bool taken = pieces_.marketLists.dropIntoFavorites(*references, target->coin, target->after, !target->coin.has_value());
    if (taken) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

bool SidebarListView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Leave:
        // No mouse move arrives once the pointer has left, so the hover has to be cleared here.
        setHovered(std::nullopt);
        break;
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
        } else {
            // The tooltip would otherwise detect rich text by itself; converting it first shows
            // signs such as < in a market's text literally.
            QToolTip::showText(help->globalPos(), Qt::convertFromPlainText(tip), viewport());
        }
        // Handled here, so the base class does not go on to show a tooltip from the model.
        return true;
    }
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void SidebarListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Row heights follow the width (badges stack in a narrow column).
    scheduleDelayedItemsLayout();
}

} // namespace veltrane

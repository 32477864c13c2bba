#include "VeltraneApp/book/TradeTapeRows.h"

#include <QCursor>
#include <QFocusEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "VeltraneApp/book/BookAccessibleCells.h"
#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneApp/book/TradeTapeStyle.h"
#include "VeltraneApp/design/GlyphLine.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/MarketViews.h"

namespace veltrane {

// The rows' drawing surface, which screen readers see as one element per row and per explorer link.
class TradeTapeRows::Viewport final : public QWidget, public AccessibleCells {
public:
    explicit Viewport(TradeTapeRows& rows) : rows_(rows) {
        installAccessibleCells();
        setMouseTracking(true);
    }

    // Rows, each followed by its link when it has one (a dimmed icon is not an element).
    struct Element {
        std::size_t row = 0;
        bool link = false;
    };
    std::vector<Element> elements() const {
        std::vector<Element> out;
        for (std::size_t i = 0; i < rows_.rowCount(); ++i) {
            out.push_back({i, false});
            if (rows_.link(i)) out.push_back({i, true});
        }
        return out;
    }
    int accessibleCellCount() const override { return static_cast<int>(elements().size()); }
    AccessibleCells::Cell accessibleCell(int index) const override {
        const auto all = elements();
        if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return {};
        const Element element = all[static_cast<std::size_t>(index)];
        const TradeTapeRow& row = rows_.row(element.row);
        if (element.link) {
            // The link is the row's Tab stop: it is named by the trade it opens, so each stop says
            // which trade it is, and tells where it leads as its description.
            return {bookText(row.accessibilityLabel), QAccessible::Link, rows_.linkRect(element.row).toAlignedRect(), true,
                    true, bookText(L10n::MarketViews::viewTransactionInVeltraneExplorer())};
        }
        return {bookText(row.accessibilityLabel), QAccessible::ListItem, rows_.rowRect(element.row).toAlignedRect(),
                true, false, bookText(row.toolTip)};
    }
    void pressAccessibleCell(int index) override {
        const auto all = elements();
        if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return;
        if (all[static_cast<std::size_t>(index)].link) rows_.activateLink(all[static_cast<std::size_t>(index)].row);
    }
    // The element of the keyboard row's link.
    int accessibleFocusedCell() const override {
        const auto row = rows_.keyboardRow();
        if (!hasFocus() || !row || !rows_.rowTold_) return -1;
        const auto all = elements();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].row == *row && all[i].link) return static_cast<int>(i);
        }
        return -1;
    }

protected:
    void focusInEvent(QFocusEvent* event) override {
        QWidget::focusInEvent(event);
        // Tab starts at the newest linked row, also coming back: the trade the keyboard was on has
        // moved down the live tape since. The Tab stop is the tape itself: a screen reader hears
        // "Recent trades" as the window tells of it, and each trade once the arrows move to it.
        rows_.keyboardTrade_.reset();
        rows_.rowTold_ = false;
        rows_.moveKeyboard(0, true, false);
    }
    void focusOutEvent(QFocusEvent* event) override {
        QWidget::focusOutEvent(event);
        update();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (rows_.keyPress(event->key())) {
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    TradeTapeRows& rows_;
};

TradeTapeRows::TradeTapeRows(BookViewEnvironment environment, const NumberFormattingPreferences& numbers,
                             std::shared_ptr<const ChartDateFormat> dates, QWidget* parent)
    : QAbstractScrollArea(parent), environment_(environment), numbers_(numbers), dates_(std::move(dates)),
      formattedStyle_(numbers.selection()) {
    setObjectName(QStringLiteral("tradeTapeRows"));
    setViewport(new Viewport(*this));
    // The viewport is the Tab stop itself, the list screen readers see: the focus is on the element
    // that holds the rows, and the scroll area around it is no stop of its own.
    viewport()->setFocusProxy(nullptr);
    viewport()->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

TradeTapeRows::~TradeTapeRows() = default;

void TradeTapeRows::setInputs(Inputs inputs) {
    // The tape follows its service on every frame, most of which leave the tape as it was: only a
    // change of trades, decimals or number style formats the rows again.
    const NumberFormattingStyle style = numbers_.selection();
    const bool sameRows = inputs.trades.sharesStorageWith(inputs_.trades) &&
                          inputs.sizeDecimals == inputs_.sizeDecimals && style == formattedStyle_;
    const bool sameLinks = inputs.explorerURLs.sharesStorageWith(inputs_.explorerURLs);
    if (sameRows && sameLinks && inputs.content == inputs_.content) return;
    const bool sameFormat = inputs.sizeDecimals == inputs_.sizeDecimals && style == formattedStyle_;
    const SharedList<Trade> before = inputs_.trades;
    inputs_ = std::move(inputs);
    if (!sameRows) {
        const std::int64_t decimals = tapePriceDecimals();
        // A trade that only moved keeps its formatted row (and its link, while the links are the same).
        auto formatted = std::move(formatted_);
        auto links = std::move(links_);
        formatted_.clear();
        links_.clear();
        if (sameFormat && decimals == priceDecimals_) {
            // New trades mostly come in on top, some a little further down among trades of the same
            // moment: each row in view takes the texts of its trade's row before, wherever that was.
            // Rows pushed out of view are formatted again if asked for.
            const auto [first, last] = rowsInView();
            for (std::size_t to = first; to < last && !formatted.empty(); ++to) {
                const Trade& trade = inputs_.trades[to];
                for (auto at = formatted.begin(); at != formatted.end(); ++at) {
                    const Trade& was = before[at->first];
                    if (was.tid != trade.tid || was.time != trade.time || !(was == trade)) continue;
                    formatted_.emplace(to, std::move(at->second));
                    if (const auto link = links.find(at->first); sameLinks && link != links.end()) {
                        links_.emplace(to, std::move(link->second));
                    }
                    formatted.erase(at);
                    break;
                }
            }
        }
        priceDecimals_ = decimals;
        formattedStyle_ = style;
        updateRange();
    } else if (!sameLinks) {
        links_.clear();
    }
    // Any one linked row gives the rows keyboard focus: the first found ends the search (each look
    // reads a link), the newest trades mostly having theirs.
    bool linked = false;
    for (std::size_t i = 0; i < rowCount() && !linked; ++i) linked = link(i).has_value();
    viewport()->setFocusPolicy(linked ? Qt::TabFocus : Qt::NoFocus);
    if (!linked) {
        keyboardTrade_.reset();
    } else if (keyboardTrade_ && !keyboardRow()) {
        // Its trade has left the tape or lost its link: the nearest linked row below it.
        keyboardTrade_.reset();
        moveKeyboard(rowCount(), false, rowTold_);
    }
    viewport()->update();
}

std::vector<std::size_t> TradeTapeRows::linkedRows() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < rowCount(); ++i) {
        if (link(i)) out.push_back(i);
    }
    return out;
}

std::optional<std::size_t> TradeTapeRows::keyboardRow() const {
    if (!keyboardTrade_) return std::nullopt;
    for (std::size_t i = 0; i < rowCount(); ++i) {
        if (inputs_.trades[i].id() == *keyboardTrade_) {
            return link(i) ? std::optional<std::size_t>(i) : std::nullopt;
        }
    }
    return std::nullopt;
}

void TradeTapeRows::moveKeyboard(std::size_t index, bool down, bool announce) {
    const std::vector<std::size_t> linked = linkedRows();
    if (linked.empty()) {
        keyboardTrade_.reset();
        viewport()->update();
        return;
    }
    std::size_t target = down ? linked.back() : linked.front();
    if (down) {
        for (std::size_t row : linked) {
            if (row >= index) {
                target = row;
                break;
            }
        }
    } else {
        for (auto at = linked.rbegin(); at != linked.rend(); ++at) {
            if (*at <= index) {
                target = *at;
                break;
            }
        }
    }
    const std::string trade = inputs_.trades[target].id();
    const bool moved = keyboardTrade_ != trade;
    keyboardTrade_ = trade;
    // Into view: the least scroll that shows the whole row.
    const QRectF line = rowRect(target);
    QScrollBar* bar = verticalScrollBar();
    if (line.top() < 0) {
        bar->setValue(bar->value() + static_cast<int>(std::floor(line.top())));
    } else if (line.bottom() > viewport()->height()) {
        bar->setValue(bar->value() + static_cast<int>(std::ceil(line.bottom() - viewport()->height())));
    }
    viewport()->update();
    const bool tell = announce && (moved || !rowTold_);
    if (announce) rowTold_ = true;
    if (tell) announceKeyboard();
}

void TradeTapeRows::announceKeyboard() {
    auto* cells = static_cast<Viewport*>(viewport());
    const int cell = cells->accessibleFocusedCell();
    if (cell < 0 || !QAccessible::isActive()) return;
    QAccessibleEvent focus(viewport(), QAccessible::Focus);
    focus.setChild(cell);
    QAccessible::updateAccessibility(&focus);
}

bool TradeTapeRows::keyPress(int key) {
    const auto row = keyboardRow();
    if (!row) return false;
    switch (key) {
    case Qt::Key_Up: moveKeyboard(*row == 0 ? 0 : *row - 1, false); return true;
    case Qt::Key_Down: moveKeyboard(*row + 1, true); return true;
    case Qt::Key_Home: moveKeyboard(0, true); return true;
    case Qt::Key_End: moveKeyboard(rowCount(), false); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: activateLink(*row); return true;
    default: return false;
    }
}

std::int64_t TradeTapeRows::tapePriceDecimals() {
    // Every trade counts toward the decimals, also those beyond the rows shown. A new tape is mostly the
    // last one with a few trades more, and a busy market repeats its prices: each price text is read once.
    if (decimalsOfPrice_.size() > kMaximumRememberedPrices) decimalsOfPrice_.clear();
    std::int64_t most = 0;
    for (const Trade& trade : *inputs_.trades) {
        auto found = decimalsOfPrice_.find(trade.px);
        if (found == decimalsOfPrice_.end()) {
            found = decimalsOfPrice_.emplace(trade.px, TradeTapeRow::priceDecimals(std::span(&trade, 1))).first;
        }
        most = std::max(most, found->second);
    }
    return most;
}

void TradeTapeRows::setEnvironment(BookViewEnvironment environment) {
    if (environment == environment_) return;
    environment_ = environment;
    formatted_.clear();
    updateRange();
    viewport()->update();
}

void TradeTapeRows::setDates(std::shared_ptr<const ChartDateFormat> dates) {
    dates_ = std::move(dates);
    formatted_.clear();
    viewport()->update();
}

std::size_t TradeTapeRows::rowCount() const { return std::min(inputs_.trades.size(), TradeTapeRow::kMaximumRows); }

const TradeTapeRow& TradeTapeRows::row(std::size_t index) const {
    auto found = formatted_.find(index);
    if (found == formatted_.end()) {
        found = formatted_
                    .emplace(index, TradeTapeRow::make(inputs_.trades[index], priceDecimals_, inputs_.sizeDecimals,
                                                       numbers_, *dates_))
                    .first;
    }
    return found->second;
}

std::optional<QUrl> TradeTapeRows::link(std::size_t index) const {
    if (index >= rowCount()) return std::nullopt;
    const auto known = links_.find(index);
    if (known != links_.end()) return known->second;
    auto url = readLink(index);
    links_.emplace(index, url);
    return url;
}

std::optional<QUrl> TradeTapeRows::readLink(std::size_t index) const {
    const LinkMap& links = *inputs_.explorerURLs;
    const auto found = links.find(inputs_.trades[index].id());
    if (found == links.end()) return std::nullopt;
    const QUrl url(QString::fromStdString(found->second), QUrl::StrictMode);
    // Only a web page of the explorer opens: nothing else reaches the desktop's URL handler.
    if (!url.isValid() || url.scheme() != QStringLiteral("https") || url.host().isEmpty()) return std::nullopt;
    return url;
}

QRectF TradeTapeRows::rowRect(std::size_t index) const {
    const double h = rowHeight();
    return QRectF(0, static_cast<double>(index) * h - verticalScrollBar()->value(), viewport()->width(), h);
}

QRectF TradeTapeRows::linkRect(std::size_t index) const {
    const double s = environment_.scale;
    const QRectF line = rowRect(index);
    const double right = 15 * s + inputs_.content;
    return QRectF(right - 16 * s, line.top(), 16 * s, line.height());
}

void TradeTapeRows::activateLink(std::size_t index) {
    const auto url = link(index);
    if (url && openURL) openURL(*url);
}

void TradeTapeRows::updateRange() {
    const double total = static_cast<double>(rowCount()) * rowHeight();
    verticalScrollBar()->setPageStep(std::max(1, viewport()->height()));
    verticalScrollBar()->setSingleStep(std::max(1, static_cast<int>(std::lround(rowHeight()))));
    verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(total)) - viewport()->height()));
}

void TradeTapeRows::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
}

void TradeTapeRows::scrollContentsBy(int, int) { viewport()->update(); }

std::optional<std::size_t> TradeTapeRows::rowAt(QPointF point) const {
    const double h = rowHeight();
    if (!(h > 0) || point.y() < 0) return std::nullopt;
    const double offset = point.y() + verticalScrollBar()->value();
    const auto index = static_cast<std::size_t>(offset / h);
    return index < rowCount() ? std::optional<std::size_t>(index) : std::nullopt;
}

std::pair<std::size_t, std::size_t> TradeTapeRows::rowsInView() const {
    const double h = rowHeight();
    const std::size_t count = rowCount();
    if (count == 0 || !(h > 0)) return {0, 0};
    const double offset = verticalScrollBar()->value();
    const auto first = static_cast<std::size_t>(std::max(0.0, std::floor(offset / h)));
    const auto last = std::min(count, static_cast<std::size_t>(std::ceil((offset + viewport()->height()) / h)));
    return {std::min(first, last), last};
}

void TradeTapeRows::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painted_.clear();
    const double s = environment_.scale;
    const double h = rowHeight();
    const Palette colors{environment_.scheme, environment_.contrast};
    const std::size_t count = rowCount();
    if (count == 0 || !(h > 0)) return;
    const auto [first, last] = rowsInView();
    const double W = inputs_.content;
    const double inset = 15 * s;
    const double gap = kTapeTextInset * s;
    // A column's texts keep `gap` from either edge, so that neighbouring columns never run together.
    const auto cell = [gap](double left, double width, const QRectF& line) {
        return QRectF(left + gap, line.top(), std::max(0.0, width - 2 * gap), line.height());
    };
    const auto draw = [&](const QRectF& box, Qt::Alignment alignment, const QString& text, const QFont& face) {
        const QRectF run = drawFittedText(painter, box, alignment, text, face, 0.8);
        if (!run.isEmpty()) painted_.push_back({text, run, workspaceFontPixelSize(face)});
    };
    for (std::size_t i = first; i < last; ++i) {
        const TradeTapeRow& r = row(i);
        const QRectF line = rowRect(i);
        if (r.highlight > 0) painter.fillRect(line, withOpacity(colors.text(), r.highlight));
        const QColor side = r.buy ? BookColors::bid(environment_.scheme) : BookColors::ask(environment_.scheme);
        const QFont font = tapeRowFont(r.weight, s);
        painter.setPen(side);
        // Price cell: the arrow, 4 points, the price.
        const QRectF priceCell = cell(inset, 0.4 * W, line);
        const QString arrow = bookText(r.arrow);
        // The arrows come back on every row of every frame: shaped once per font.
        const GlyphLine arrowLine(font);
        const double arrowWidth = arrowLine.width(arrow);
        if (arrowWidth <= priceCell.width()) {
            const QRectF arrowBox(priceCell.left(), priceCell.top(), arrowWidth, priceCell.height());
            arrowLine.draw(painter, arrowBox, Qt::AlignLeft | Qt::AlignVCenter, arrow);
            if (!arrow.isEmpty()) painted_.push_back({arrow, arrowBox, workspaceFontPixelSize(font)});
        }
        const double priceLeft = std::min(arrowWidth + 4 * s, priceCell.width());
        draw(priceCell.adjusted(priceLeft, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, bookText(r.price), font);
        // Quantity cell.
        painter.setPen(colors.text());
        draw(cell(inset + 0.4 * W, 0.27 * W, line), Qt::AlignRight | Qt::AlignVCenter, bookText(r.quantity), font);
        // Time cell: the time, 4 points, the explorer icon.
        painter.setPen(colors.muted());
        draw(cell(inset + 0.67 * W, std::max(0.0, 0.33 * W - 20 * s), line), Qt::AlignRight | Qt::AlignVCenter,
             bookText(r.time), font);
        const bool linked = link(i).has_value();
        drawExplorerArrow(painter, linkRect(i), s,
                          linked ? colors.muted() : withOpacity(colors.muted(), 0.35 * colors.muted().alphaF()));
    }
    // The keyboard's row, outlined in the text colour while the rows have the focus.
    const auto keyboard = keyboardRow();
    if (viewport()->hasFocus() && keyboard) {
        const double line = std::max(1.0, 1.5 * s);
        const QRectF box = rowRect(*keyboard).adjusted(line / 2, line / 2, -line / 2, -line / 2);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colors.text(), line));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 3 * s, 3 * s);
        painter.restore();
    }
}

bool TradeTapeRows::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseMove: {
        const QPointF at = static_cast<QMouseEvent*>(event)->position();
        const auto over = rowAt(at);
        const bool onLink = over && link(*over) && linkRect(*over).contains(at);
        viewport()->setCursor(onLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        const auto over = rowAt(mouse->position());
        if (over && linkRect(*over).contains(mouse->position())) activateLink(*over);
        return true;
    }
    case QEvent::ToolTip: {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto over = rowAt(help->pos());
        if (!over) {
            QToolTip::hideText();
            return true;
        }
        QString tip;
        if (linkRect(*over).contains(help->pos())) {
            tip = bookText(link(*over) ? L10n::MarketViews::viewTransactionInVeltraneExplorer()
                                       : L10n::Common::transactionHashUnavailable());
        } else {
            tip = bookText(row(*over).toolTip);
        }
        QToolTip::showText(help->globalPos(), plainToolTip(tip), viewport());
        return true;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace veltrane

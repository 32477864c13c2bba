/*
 * Shows the individual orders of an L4 snapshot in one column, asks above the spread and bids
 * below it, or a message when there are none. New inputs go through rebuild(), which turns orders
 * into row widgets, and then relayout(), which places them and records where the spread band lies;
 * paintEvent() draws header, spread and footer around the rows. The rows by order id, the rows in
 * display order and the count of asks shown describe the same set and must change together.
 */
#include "VeltraneApp/book/L4OrdersSurface.h"

#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneApp/design/BandedFill.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/InlineBook.h"
#include "VeltraneCore/text/l10n/MarketViews.h"

namespace veltrane {

namespace {

QFont regular(double size, double scale, WorkspaceFontDesign design = WorkspaceFontDesign::default_) {
    return workspaceFont(size, WorkspaceFontWeight::regular, design, scale);
}

} // namespace

L4OrdersSurface::L4OrdersSurface(BookViewEnvironment environment, const NumberFormattingPreferences& numbers,
                                 QWidget* parent)
    : QWidget(parent), environment_(environment), numbers_(numbers) {
    message_ = new QLabel(this);
    // Plain text makes any markup in a status detail appear as written instead of being
    // interpreted.
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
}

L4OrdersSurface::~L4OrdersSurface() = default;

// Both members are set before rebuild(), which reads the inputs and checks which actions exist to
// decide what each row offers.
void L4OrdersSurface::setInputs(Inputs inputs, Actions actions) {
    inputs_ = std::move(inputs);
    actions_ = std::move(actions);
    rebuild();
}

void L4OrdersSurface::setEnvironment(BookViewEnvironment environment) {
    if (environment == environment_) return;
    environment_ = environment;
    // A row receives the environment only when it is made, so a change of environment needs new
    // rows. The map is cleared before rebuild(), which would otherwise reuse deleted rows; the
    // display list still points at them until rebuild() empties it as its first step.
    for (auto& [oid, row] : byID_) delete row;
    byID_.clear();
    rebuild();
}

// Goes through setEnvironment(), so an unchanged scale costs no rebuild.
void L4OrdersSurface::applyWorkspaceTextScale(double scale) {
    BookViewEnvironment environment = environment_;
    environment.scale = scale;
    setEnvironment(environment);
}

// One side with orders is enough, so the spread may have to be drawn while the other side is
// empty.
bool L4OrdersSurface::showsOrders() const {
    return inputs_.snapshot && (!inputs_.snapshot->bids.empty() || !inputs_.snapshot->asks.empty());
}

QString L4OrdersSurface::unit() const {
    if (inputs_.quoteUnits) {
        // In quote units the collateral's symbol is used, or USDC when there is no market or it
        // names no collateral.
        return bookText(inputs_.market && inputs_.market->collateralSymbol ? *inputs_.market->collateralSymbol
                                                                           : std::string("USDC"));
    }
    return bookText(inputs_.market ? inputs_.market->symbol : L10n::Common::token());
}

QString L4OrdersSurface::headerSizeText() const { return bookText(L10n::MarketViews::size(unit().toStdString())); }

QString L4OrdersSurface::spreadText() const {
    // A spread needs both sides; with only one, the unavailable figure stands in its place.
    if (!inputs_.snapshot || inputs_.snapshot->asks.empty() || inputs_.snapshot->bids.empty()) {
        return bookText(std::string(kUnavailableFigure));
    }
    // Relies on each side being listed from its best price on. A first ask at 101.5 and a first
    // bid at 100 give 1.5, however few rows the limit lets through.
    const Decimal spread = inputs_.snapshot->asks.front().identity().price() - inputs_.snapshot->bids.front().identity().price();
    return bookText(NumberDisplay{numbers_.selection()}.significant(spread, {1, 38}));
}

// A status detail takes precedence over the general texts. Without one, a snapshot with no orders
// reads as empty and a missing snapshot as waiting.
QString L4OrdersSurface::message() const {
    if (showsOrders()) return QString();
    if (inputs_.statusDetail) return bookText(*inputs_.statusDetail);
    return bookText(inputs_.snapshot ? L10n::InlineBook::empty() : L10n::InlineBook::waiting());
}

bool L4OrdersSurface::messageIsWarning() const { return !showsOrders() && inputs_.statusDetail.has_value(); }

// Empty unless the snapshot's stamp has a cursor with a block height. The number given is the
// configured limit, which may be more than the rows shown.
QString L4OrdersSurface::footerSummary() const {
    if (!inputs_.snapshot || !inputs_.snapshot->stamp.cursor() || !inputs_.snapshot->stamp.cursor()->blockHeight) {
        return QString();
    }
    return bookText(L10n::InlineBook::summary(inputs_.limit,
                                              std::to_string(*inputs_.snapshot->stamp.cursor()->blockHeight)));
}

// Without a snapshot there is nothing on show that could be stale, so the mark stays away.
bool L4OrdersSurface::footerShowsStale() const { return !inputs_.usable && inputs_.snapshot.has_value(); }

std::vector<L4InlineOrderRow*> L4OrdersSurface::rows() const { return order_; }

// Reuses rows by order id. Rows still wanted move from the old map to the new one, and what is
// left in the old map at the end is deleted. With old rows 1, 2, 3 and new orders 2, 3, 4, rows 2
// and 3 are updated, 4 is made and 1 is deleted.
void L4OrdersSurface::rebuild() {
    std::map<std::uint64_t, L4InlineOrderRow*> kept;
    order_.clear();
    asksShown_ = 0;
    if (showsOrders()) {
        // A negative limit must become 0 before the cast: -1 as an unsigned size would be huge and
        // let every order through.
        const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(inputs_.limit, 0));
        const std::int64_t sizeDecimals = inputs_.market ? inputs_.market->sizeDecimals : 8;
        const auto rowFor = [&](const L4Order& order) {
            const std::uint64_t oid = order.identity().oid();
            L4InlineOrderRow::Inputs rowInputs{order,
                                               inputs_.quoteUnits,
                                               inputs_.usable,
                                               sizeDecimals,
                                               inputs_.selectedWallet,
                                               inputs_.accountOrderIDs.contains(oid),
                                               std::nullopt,
                                               false};
            L4InlineOrderRow::Actions rowActions;
            const std::string price = order.identity().price().canonicalText();
            // The price is captured by value, as the order belongs to a snapshot that later inputs
            // replace. The action is looked up at the click, so the current one runs.
            rowActions.onPrice = [this, price] {
                if (actions_.onPrice) actions_.onPrice(price);
            };
            // Set only when the surface itself has the action, so a row can tell from an empty
            // function that it is not offered.
            if (actions_.onInspectOrders) {
                rowActions.onInspectOrders = [this, order] {
                    if (actions_.onInspectOrders) actions_.onInspectOrders(order);
                };
            }
            if (actions_.onSelectWallet) {
                rowActions.onSelectWallet = [this](const std::string& owner) {
                    if (actions_.onSelectWallet) actions_.onSelectWallet(owner);
                };
            }
            L4InlineOrderRow* row = nullptr;
            if (const auto found = byID_.find(oid); found != byID_.end()) {
                row = found->second;
                byID_.erase(found);
                row->setInputs(std::move(rowInputs), std::move(rowActions));
            } else {
                row = new L4InlineOrderRow(std::move(rowInputs), std::move(rowActions), environment_, numbers_, this);
            }
            kept[oid] = row;
            // A child added to a parent that is already visible stays hidden until it is shown
            // explicitly.
            row->show();
            order_.push_back(row);
        };
        const auto& asks = inputs_.snapshot->asks;
        // Takes the nearest asks and adds them farthest first: with a limit of 2 and 5 asks, the
        // loop adds asks[1], then asks[0]. Testing before decrementing ends the unsigned count
        // properly at 0, also when there are no asks.
        const std::size_t askCount = std::min(limit, asks.size());
        // The nearest ask sits just above the spread.
        for (std::size_t i = askCount; i-- > 0;) rowFor(asks[i]);
        // This is also the index of the first bid in the display list, which is where relayout()
        // opens the gap for the spread.
        asksShown_ = askCount;
        const auto& bids = inputs_.snapshot->bids;
        for (std::size_t i = 0; i < std::min(limit, bids.size()); ++i) rowFor(bids[i]);
        message_->hide();
    } else {
        const Palette palette{environment_.scheme, environment_.contrast};
        message_->setText(message());
        message_->setFont(regular(11, environment_.scale));
        QPalette colours = message_->palette();
        colours.setColor(QPalette::WindowText,
                         messageIsWarning() ? BookColors::warning(environment_.scheme) : palette.muted());
        message_->setPalette(colours);
        const int inset = qRound(15 * environment_.scale);
        message_->setContentsMargins(inset, inset, inset, inset);
        message_->show();
    }
    // When there are no orders nothing was kept, so this removes all rows.
    for (auto& [oid, row] : byID_) delete row;
    byID_ = std::move(kept);
    relayout();
}

void L4OrdersSurface::relayout() {
    const double s = environment_.scale;
    const double top = headerHeight * s;
    const double bottom = height() - footerHeight * s;
    const double available = std::max(0.0, bottom - top);
    if (showsOrders()) {
        const double rowHeight = L4InlineOrderRow::fullHeight * s;
        const double block = static_cast<double>(order_.size()) * rowHeight + spreadHeight * s;
        // Centres rows and spread between header and footer. With 400 available and a block of
        // 230, the block starts 85 below the header; a block that is too tall starts right under
        // the header and runs on downwards.
        double y = top + std::max(0.0, (available - block) / 2);
        for (std::size_t i = 0; i < order_.size(); ++i) {
            if (i == asksShown_) {
                spreadTop_ = y;
                y += spreadHeight * s;
            }
            // Positions are summed as fractions and each rectangle is rounded outwards, so
            // rounding errors do not add up and no gap opens between neighbouring rows.
            order_[i]->setGeometry(QRectF(0, y, width(), rowHeight).toAlignedRect());
            y += rowHeight;
        }
        // With no bids the loop never reaches the index of the first bid, so the spread goes below
        // the last ask. This also covers a limit of 0, where the spread stands alone.
        if (asksShown_ == order_.size()) spreadTop_ = y;
    } else {
        // A label that gives no height for the width returns a negative value; its size hint is
        // used then.
        const int wrapped = message_->heightForWidth(width());
        const double h = wrapped > 0 ? wrapped : message_->sizeHint().height();
        message_->setGeometry(QRectF(0, top + std::max(0.0, (available - h) / 2), width(), h).toAlignedRect());
    }
    // The spread is painted and not a widget, so moving the rows alone would not redraw it at its
    // new place.
    update();
}

void L4OrdersSurface::resizeEvent(QResizeEvent*) { relayout(); }

bool L4OrdersSurface::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The same boundary as the painted footer: the explanation of the ordering belongs to that
        // strip, and elsewhere an open tooltip is taken down.
        if (help->pos().y() >= height() - footerHeight * environment_.scale) {
            QToolTip::showText(help->globalPos(), plainToolTip(bookText(L10n::InlineBook::ordering())), this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

void L4OrdersSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double s = environment_.scale;
    const Palette palette{environment_.scheme, environment_.contrast};
    fillInBands(painter, rect(), BookColors::panel(environment_.scheme));
    // Header, spread and footer summary share this pen; the stale mark is drawn last because it
    // changes the colour.
    painter.setPen(palette.muted());

    const QRectF header(15 * s, 0, width() - 30 * s, headerHeight * s);
    const QFont small = regular(10, s);
    drawFittedText(painter, header, Qt::AlignLeft | Qt::AlignVCenter, bookText(L10n::Common::price()), small);
    drawFittedText(painter, header, Qt::AlignRight | Qt::AlignVCenter, headerSizeText(), small);

    if (showsOrders()) {
        // Uses the position stored by the last relayout(), so the text falls into the gap left
        // between the rows.
        const QRectF spread(15 * s, spreadTop_, width() - 30 * s, spreadHeight * s);
        drawFittedText(painter, spread, Qt::AlignLeft | Qt::AlignVCenter, bookText(L10n::Common::spread()), small);
        drawFittedText(painter, spread, Qt::AlignRight | Qt::AlignVCenter, spreadText(),
                       regular(10, s, WorkspaceFontDesign::monospaced));
    }

    const QRectF footer(15 * s, height() - footerHeight * s, width() - 30 * s, footerHeight * s);
    const QFont tiny = regular(9, s);
    drawFittedText(painter, footer, Qt::AlignLeft | Qt::AlignVCenter, footerSummary(), tiny);
    if (footerShowsStale()) {
        painter.setPen(BookColors::warning(environment_.scheme));
        drawFittedText(painter, footer, Qt::AlignRight | Qt::AlignVCenter, bookText(L10n::Common::stale()), tiny);
    }
}

} // namespace veltrane

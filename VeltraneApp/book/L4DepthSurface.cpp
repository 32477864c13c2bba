/*
 * Draws a ladder of price levels, asks above the spread and bids below it, in which one level can
 * be expanded into its orders. setInputs() passes a changed book to the flash state and then
 * rebuilds, in that order, because each row picks up its pulse while it is rebuilt. The rebuild
 * lists items with their heights, and layoutItems() turns the list into positions, alone when just
 * the content is resized. Row widgets are carried over by side and price text, so a running flash
 * survives the next book. Clicks and menu entries go out through the surface's current actions.
 */
#include "VeltraneApp/book/L4DepthSurface.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneApp/book/L4OrderButtons.h"
#include "VeltraneApp/design/BandedFill.h"
#include "VeltraneApp/design/SchemeMenu.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/MarketPriceFormat.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/marketdata/DepthPresentation.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/InlineBook.h"
#include "VeltraneCore/text/l10n/L4Presentation.h"
#include "VeltraneCore/text/l10n/MarketViews.h"

namespace veltrane {

namespace {

using Side = L4OrderIdentity::Side;

QFont regular(double size, double scale, WorkspaceFontDesign design = WorkspaceFontDesign::default_) {
    return workspaceFont(size, WorkspaceFontWeight::regular, design, scale);
}

// Opacity of the side's colour at the start of a flash; it falls to zero over the duration below.
constexpr double levelFlashStart = 0.25;
constexpr int flashMilliseconds = 600;

QString figure(const std::string& text) { return bookText(text); }

} // namespace

// One price level: a flat button over the level's depth bar that expands or collapses the level.
class L4DepthSurface::LevelRow final : public InlineOrderButton {
public:
    // All that a row draws or acts on for its level. set() compares the whole value to decide
    // whether to redraw, so anything new that affects the drawing belongs in here.
    struct Data {
        DepthPresentation::Row row;
        Side side = Side::bid;
        std::int64_t priceDecimals = 0;
        std::int64_t sizeDecimals = 8;
        bool quoteUnits = false;
        bool expanded = false;
        bool usable = false;
        std::optional<DepthFlashState::Pulse> pulse;
        L4DisplayedLevel level;

        bool operator==(const Data&) const = default;
    };

    LevelRow(L4DepthSurface& surface, QWidget* parent)
        : InlineOrderButton(surface.environment_.scheme, surface.environment_.contrast, surface.environment_.scale,
                            parent),
          surface_(surface) {
        finishSetup();
        animation_ = new QVariantAnimation(this);
        animation_->setEasingCurve(QEasingCurve::OutCubic);
        animation_->setDuration(flashMilliseconds);
        // The animation is a child of the row and goes with it; each step stores the opacity,
        // which paintEvent() and levelFlashOpacity() read.
        QObject::connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            flashOpacity = value.toDouble();
            update();
        });
        // Expanding needs usable data, but a level that is already open can be collapsed on a
        // stale book. The level is read from data_ at the click, so it is the one the row shows at
        // that moment.
        QObject::connect(this, &QPushButton::clicked, this, [this] {
            if ((data_.usable || data_.expanded) && surface_.actions_.onExpand) surface_.actions_.onExpand(data_.level);
        });
    }

    void set(Data data) {
        // A flash is told apart by the start time of its pulse. A row given a pulse started at
        // 12.0 twice lets the flash run on, while one started at 13.5 begins a new flash. Losing
        // the pulse also counts as a change and ends the flash. The pulse's stagger delay is not
        // applied here: the fade begins at once.
        const std::optional<double> key = data.pulse ? std::optional<double>(data.pulse->startedAt) : std::nullopt;
        const bool restart = !shown_ || key != flashKey_;
        // A level the new book left as it was is not drawn again (its flash animates by itself).
        if (shown_ && !restart && data == data_) return;
        data_ = std::move(data);
        setEnabled(data_.usable || data_.expanded);
        // Texts change rarely against the redraws: set only what changed.
        if (!described_ || describedExpanded_ != data_.expanded) {
            setToolTip(plainToolTip(bookText(data_.expanded ? L10n::L4Presentation::collapseLevel()
                                                            : L10n::L4Presentation::expandLevel())));
            setAccessibleDescription(
                bookText(data_.expanded ? L10n::L4Presentation::expanded() : L10n::L4Presentation::collapsed()));
        }
        // The name contains the price too, but comparing the count is enough: the ladder reuses a
        // row only for the same side and price text.
        if (!described_ || describedCount_ != data_.row.level.n) {
            setAccessibleName(bookText(L10n::L4Presentation::priceLevel(data_.row.level.px, data_.row.level.n)));
        }
        described_ = true;
        describedExpanded_ = data_.expanded;
        describedCount_ = data_.row.level.n;
        if (restart) {
            shown_ = true;
            // The key is recorded even when no flash plays below, so the same pulse does not start
            // one in a later call on this row.
            flashKey_ = key;
            animation_->stop();
            const BookViewEnvironment& environment = surface_.environment_;
            // Reduced motion, an inactive window or unusable data leave the row without a flash;
            // the opacity is then set to zero because the stopped animation may have left a value
            // in between.
            if (!data_.pulse || environment.reduceMotion || !environment.active || !data_.usable) {
                flashOpacity = 0;
            } else {
                flashOpacity = levelFlashStart;
                animation_->setStartValue(levelFlashStart);
                animation_->setEndValue(0.0);
                animation_->start();
            }
        }
        update();
    }

    const Data& data() const { return data_; }

    QString sizeText() const {
        const NumberFormattingPreferences& numbers = surface_.numbers_;
        // Quote sizes have two decimals. A row without a computed quote size shows the unavailable
        // figure instead of a zero, which would read as a real amount.
        if (data_.quoteUnits) {
            if (!data_.row.quoteSize) return figure(std::string(kUnavailableFigure));
            return bookText(NumberDisplay{numbers.selection()}.decimal(*data_.row.quoteSize, {2, 2}));
        }
        // The decimals are limited to 0 to 38 before the narrowing to int: 50 becomes 38 and -1
        // becomes 0.
        return bookText(Format::bookQuantity(numbers, ReviewDecimal::parseIfValid(data_.row.level.sz),
                                             static_cast<int>(std::clamp<std::int64_t>(data_.sizeDecimals, 0, 38))));
    }

    // Builds the entries from the current data on every call. The actions hold the surface and
    // copies of the price and level, not the row, since a command can lead to a rebuild that
    // deletes the row. They look up the surface's handlers when run.
    std::vector<L4InlineOrderRow::MenuEntry> menuEntries() const {
        const std::string px = data_.row.level.px;
        const L4DisplayedLevel level = data_.level;
        L4DepthSurface* surface = &surface_;
        return {
            {bookText(L10n::L4Presentation::usePrice(px)), data_.usable,
             [surface, px] {
                 if (surface->actions_.onPrice) surface->actions_.onPrice(px);
             },
             L4InlineOrderRow::MenuCommand::usePrice},
            {bookText(L10n::InlineBook::viewAllAtPrice()), data_.usable,
             [surface, level] {
                 if (surface->actions_.onInspectOrders) surface->actions_.onInspectOrders(level);
             },
             L4InlineOrderRow::MenuCommand::viewAllAtPrice},
        };
    }

    // Runs the command's entry as the row shows it now; nothing while the entry is off.
    void runMenuCommand(L4InlineOrderRow::MenuCommand command) const {
        // The list lives until the loop ends, and the loop reads no member of the row after an
        // action has run, so it can finish even if that action made the ladder drop the row.
        for (const auto& entry : menuEntries()) {
            if (entry.command == command && entry.enabled && entry.action) entry.action();
        }
    }

    double flashOpacity = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor side = BookColors::side(data_.side, colorScheme());
        if (flashOpacity > 0) painter.fillRect(rect(), withOpacity(side, flashOpacity));
        // The bar's length is the row's share of the width: a fraction of 0.4 in a row 300 pixels
        // wide fills 120. Flash and bar are painted before the button's opacity is applied, so a
        // dimmed button does not weaken them.
        painter.fillRect(QRectF(0, 0, width() * data_.row.fraction, height()), withOpacity(side, 0.1));
        const Look l = look();
        painter.setOpacity(l.opacity);
        const double s = textScale();
        const QRectF inner = QRectF(rect()).adjusted(12 * s, 0, -12 * s, 0);
        painter.fillRect(inner, l.fill);
        paintLabel(painter, inner.adjusted(inset * s, inset * s, -inset * s, -inset * s));
        drawFocus(painter);
    }

    void paintLabel(QPainter& painter, const QRectF& box) override {
        const double s = textScale();
        const double spacing = 4 * s;
        const QFont font = regular(10, s, WorkspaceFontDesign::monospaced);
        const Palette palette{colorScheme(), contrast()};
        const double count = 32 * s;
        const double chevron = 10 * s;
        // Price and size share what the count, the chevron and the three gaps leave over. At scale
        // 1 a box of 254 leaves 200, so 100 each; a box that is too narrow gives zero, not a
        // negative width. The surface's caption divides its width the same way, and the two
        // formulas have to change together.
        const double flexible = std::max(0.0, (box.width() - count - chevron - 3 * spacing) / 2);
        const QColor side = BookColors::side(data_.side, colorScheme());
        painter.setPen(side);
        drawFittedText(painter, QRectF(box.left(), box.top(), flexible, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       bookText(MarketPriceFormat::price(data_.row.level.px, data_.priceDecimals, std::nullopt,
                                                         surface_.numbers_)),
                       font);
        double x = box.left() + flexible + spacing;
        drawFittedText(painter, QRectF(x, box.top(), flexible, box.height()), Qt::AlignRight | Qt::AlignVCenter,
                       sizeText(), font);
        x += flexible + spacing;
        painter.setPen(palette.muted());
        drawFittedText(painter, QRectF(x, box.top(), count, box.height()), Qt::AlignRight | Qt::AlignVCenter,
                       QString::number(data_.row.level.n), font);
        x += count + spacing;
        drawBookSymbol(painter, data_.expanded ? BookSymbol::chevronDown : BookSymbol::chevronRight,
                       QRectF(x, box.top(), chevron, box.height()), regular(8, s), palette.muted());
    }

    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    L4DepthSurface& surface_;
    Data data_;
    QVariantAnimation* animation_ = nullptr;
    // False until the first set(), which then takes in the data and settles the flash without
    // comparing.
    bool shown_ = false;
    std::optional<double> flashKey_;
    bool described_ = false;
    bool describedExpanded_ = false;
    // The count in the accessible name as last set; described_ tells whether there has been one.
    std::int64_t describedCount_ = 0;
};

// The scrolled content: the ladder (or the status text) centred in the area.
class L4DepthSurface::Ladder final : public QWidget {
public:
    explicit Ladder(L4DepthSurface& surface) : surface_(surface) {
        status_ = new QLabel(this);
        status_->setTextFormat(Qt::PlainText);
        status_->setWordWrap(true);
        status_->setAlignment(Qt::AlignCenter);
        // One button serves whichever level is expanded. It is moved and relabelled by the rebuild
        // and hidden when no preview is shown.
        viewAll_ = new SecondaryButton(QString(), SecondaryButton::Size::compact, surface.environment_.scheme,
                                       surface.environment_.contrast, surface.environment_.scale, this);
        viewAll_->setToolTip(plainToolTip(bookText(L10n::InlineBook::ordering())));
        QObject::connect(viewAll_, &QPushButton::clicked, this, [this] {
            // The level is read at the click. It is empty after a rebuild that found no expanded
            // level in the book, and the click then does nothing.
            if (expanded_ && surface_.actions_.onInspectOrders) surface_.actions_.onInspectOrders(*expanded_);
        });
    }

    // Brings the content in line with the surface's inputs, with up to `levels` rows on each side.
    // It fills placed_ from top to bottom, reusing widgets where it can, and leaves the positions
    // to layoutItems().
    void rebuild(std::int64_t levels) {
        const Inputs& in = surface_.inputs_;
        const BookViewEnvironment& environment = surface_.environment_;
        const double s = environment.scale;
        // items_ keeps what was drawn until the layout below replaces it, to compare with.
        placed_.clear();
        expanded_.reset();
        std::optional<DepthPresentation> presentation;
        if (in.book) {
            try {
                // A book that the presentation refuses by throwing is treated like one without
                // levels: the status text takes the ladder's place.
                presentation.emplace(*in.book, levels, in.quoteUnits, false);
            } catch (const std::exception&) {
                presentation.reset();
            }
        }
        // Widgets still wanted move from the old maps into these, and whatever stays behind is
        // deleted at the end. With rows at 101 and 102 and a new book at 102 and 103, 102 is
        // carried over, 103 is created and 101 is deleted.
        std::map<std::pair<Side, std::string>, LevelRow*> keptRows;
        std::map<std::uint64_t, L4InlineOrderRow*> keptOrders;
        bool viewAllShown = false;
        if (presentation && (!presentation->bids().empty() || !presentation->asks().empty())) {
            status_->hide();
            const std::int64_t sizeDecimals = in.market ? in.market->sizeDecimals : 8;
            const auto addSide = [&](const std::vector<DepthPresentation::Row>& rows, Side side, bool reversed) {
                const auto add = [&](const DepthPresentation::Row& row) {
                    // A level whose price does not parse gets no row, as it could not be matched
                    // with the expanded level or the preview.
                    const auto price = ReviewDecimal::parseIfValid(row.level.px);
                    if (!price) return;
                    const L4DisplayedLevel level{side, *price};
                    // The expanded level is matched by its parsed price, whereas the widgets are
                    // kept by the price text as the book gives it.
                    const bool expanded = in.expandedLevel && in.expandedLevel->side == side &&
                                          in.expandedLevel->price == *price;
                    const auto& pulses = side == Side::ask ? surface_.flashes_.asks() : surface_.flashes_.bids();
                    // Pulses are keyed by the position from the best price, so row.id has to count
                    // the same way, with 0 for the best level.
                    const auto pulse = pulses.find(row.id);
                    const auto key = std::make_pair(side, row.level.px);
                    LevelRow* widget = take(rows_, key);
                    if (!widget) widget = new LevelRow(surface_, this);
                    keptRows[key] = widget;
                    widget->set(LevelRow::Data{row, side, presentation->priceDecimals(), sizeDecimals, in.quoteUnits,
                                               expanded, in.usable,
                                               pulse == pulses.end() ? std::nullopt
                                                                     : std::optional<DepthFlashState::Pulse>(pulse->second),
                                               level});
                    widget->show();
                    place(Item{Item::Kind::level, widget, bookText(row.level.px)}, levelHeight * s);
                    // What follows belongs to the expanded level alone. Placing it right after its
                    // row puts the orders directly below that price on either side.
                    if (!expanded) return;
                    expanded_ = level;
                    if (in.preview && in.preview->side == side && in.preview->price == *price) {
                        // A loading item without text is a spacer: it adds its height to the
                        // layout but is neither drawn nor listed among the items. A second one
                        // closes the block after the button.
                        placed_.push_back({Item{Item::Kind::loading, nullptr, QString()}, 4 * s});
                        for (const L4Order& order : in.preview->orders) {
                            // Order rows are kept by order id, so an order that stays in the
                            // preview keeps its widget even if its place in the list changes.
                            L4InlineOrderRow* orderRow = take(orders_, order.identity().oid());
                            L4InlineOrderRow::Inputs rowInputs{order,
                                                               in.quoteUnits,
                                                               in.usable,
                                                               sizeDecimals,
                                                               in.selectedWallet,
                                                               in.accountOrderIDs.contains(order.identity().oid()),
                                                               in.preview->totalSize,
                                                               true};
                            L4InlineOrderRow::Actions rowActions = orderActions(order, level);
                            if (orderRow) {
                                orderRow->setEnvironment(environment);
                                orderRow->setInputs(std::move(rowInputs), std::move(rowActions));
                            } else {
                                orderRow = new L4InlineOrderRow(std::move(rowInputs), std::move(rowActions),
                                                                environment, surface_.numbers_, this);
                            }
                            keptOrders[order.identity().oid()] = orderRow;
                            orderRow->show();
                            place(Item{Item::Kind::order, orderRow, QString::number(order.identity().oid())},
                                  L4InlineOrderRow::compactHeight * s);
                        }
                        viewAll_->setText(bookText(L10n::L4Presentation::viewAllOrders(in.preview->totalOrderCount)));
                        viewAll_->setEnabled(in.usable);
                        viewAll_->show();
                        viewAllShown = true;
                        place(Item{Item::Kind::viewAll, viewAll_, viewAll_->text()}, viewAllHeight * s);
                        placed_.push_back({Item{Item::Kind::loading, nullptr, QString()}, 4 * s});
                    } else {
                        // Reached while the preview is absent or still belongs to another level.
                        // On an unusable book the text says stale instead of promising orders that
                        // are loading.
                        const QString text = bookText(in.usable ? L10n::L4Presentation::loadingOrders()
                                                                : L10n::Common::stale());
                        place(Item{Item::Kind::loading, nullptr, text}, loadingHeight * s);
                    }
                };
                // Rows come with the best price first. The asks are added backwards so that the
                // best one ends up next to the spread: 101, 102, 103 is drawn as 103, 102, 101,
                // and the bids then continue downwards from their best.
                if (reversed) {
                    for (auto row = rows.rbegin(); row != rows.rend(); ++row) add(*row);
                } else {
                    for (const auto& row : rows) add(row);
                }
            };
            addSide(presentation->asks(), Side::ask, true);
            spread_ = presentation->spread()
                          ? bookText(NumberDisplay{surface_.numbers_.selection()}.significant(*presentation->spread(), {1, 38}))
                          : figure(std::string(kUnavailableFigure));
            // No widget belongs to the spread; the ladder paints the text itself from the item.
            place(Item{Item::Kind::spread, nullptr, spread_}, spreadHeight * s);
            addSide(presentation->bids(), Side::bid, false);
        } else {
            const Palette palette{environment.scheme, environment.contrast};
            QString text;
            QColor colour = palette.muted();
            // A status detail from the owner takes precedence and has the warning colour. Without
            // one, the text tells an empty book from one that has not arrived.
            if (in.statusDetail) {
                text = bookText(*in.statusDetail);
                colour = BookColors::warning(environment.scheme);
            } else {
                text = bookText(in.book ? L10n::InlineBook::empty() : L10n::InlineBook::waiting());
            }
            status_->setText(text);
            status_->setFont(regular(11, s));
            QPalette colours = status_->palette();
            colours.setColor(QPalette::WindowText, colour);
            status_->setPalette(colours);
            status_->setContentsMargins(QMarginsF(15 * s, 15 * s, 15 * s, 15 * s).toMargins());
            status_->show();
            // The height of -1 asks layoutItems() to measure the label, because its wrapped height
            // depends on a width that may change without a rebuild.
            placed_.push_back({Item{Item::Kind::status, status_, text}, -1});
        }
        if (!viewAllShown) viewAll_->hide();
        // Widgets in use were taken out of the old maps above, so these loops reach just the
        // leftovers. In the status case nothing was taken and all rows go.
        for (auto& [key, row] : rows_) delete row;
        rows_ = std::move(keptRows);
        for (auto& [key, row] : orders_) delete row;
        orders_ = std::move(keptOrders);
        layoutItems();
    }

    void layoutItems() {
        const double s = surface_.environment_.scale;
        // The status text wraps to the width it is given.
        const auto heightOf = [this](const std::pair<Item, double>& placed) {
            if (placed.second >= 0) return placed.second;
            const int wrapped = status_->heightForWidth(width());
            return static_cast<double>(wrapped > 0 ? wrapped : status_->sizeHint().height());
        };
        double total = 0;
        for (const auto& placed : placed_) total += heightOf(placed);
        // At least as tall as the area (its height less caption and footer), so that a short ladder sits
        // in its middle, and scrolling when taller.
        const double area = std::max(0.0, surface_.height() - 40 * s);
        // With a surface 600 high at scale 1 the area is 560. Items totalling 300 get a content
        // height of 560 and start at 130; items totalling 700 get 700, start at 0 and scroll.
        const int contentHeight = static_cast<int>(std::ceil(std::max(total, area)));
        // A new minimum can resize the ladder, which leads back here through resizeEvent();
        // leaving an unchanged value alone ends that round.
        if (minimumHeight() != contentHeight) setMinimumHeight(contentHeight);
        // The ladder may not have its new height yet, so the larger of the present and the coming
        // height is used for centring.
        double y = std::max(0.0, (std::max<double>(height(), contentHeight) - total) / 2);
        std::vector<std::pair<Item, QRectF>> items;
        items.reserve(placed_.size());
        for (const auto& placed : placed_) {
            const Item& item = placed.first;
            const double itemHeight = heightOf(placed);
            if (item.widget == viewAll_) {
                viewAll_->setGeometry(QRectF(15 * s, y, width() - 30 * s, itemHeight).toAlignedRect());
            } else if (item.widget) {
                item.widget->setGeometry(QRectF(0, y, width(), itemHeight).toAlignedRect());
            }
            // Spacers take part in the running height but are left out of the recorded items, so
            // painting does not meet them.
            if (item.kind != Item::Kind::loading || !item.text.isEmpty()) {
                items.push_back({item, QRectF(0, y, width(), itemHeight)});
            }
            y += itemHeight;
        }
        // The ladder itself draws only the spread row's and the loading rows' texts: it is drawn again
        // only when one of those changed or moved (a moved or new row widget draws itself, and what a
        // moved widget uncovers Qt draws on its own).
        std::vector<std::pair<Item, QRectF>> drawnBefore;
        std::vector<std::pair<Item, QRectF>> drawnNow;
        const auto drawn = [](const std::vector<std::pair<Item, QRectF>>& from, std::vector<std::pair<Item, QRectF>>& to) {
            for (const auto& entry : from) {
                if (entry.first.kind == Item::Kind::spread || entry.first.kind == Item::Kind::loading) to.push_back(entry);
            }
        };
        drawn(items_, drawnBefore);
        drawn(items, drawnNow);
        // Kind, text and rectangle all have to match, in order. A spread that keeps its text but
        // is pushed down by an expanded ask is therefore painted again at its new place.
        const bool same = drawnBefore.size() == drawnNow.size() &&
                          std::equal(drawnBefore.begin(), drawnBefore.end(), drawnNow.begin(), [](const auto& a, const auto& b) {
                              return a.first.kind == b.first.kind && a.first.text == b.first.text && a.second == b.second;
                          });
        items_ = std::move(items);
        // After forget() the texts and places may be the same while colours or fonts differ; the
        // cleared flag forces the repaint then.
        if (!same || !drawnOnce_) {
            drawnOnce_ = true;
            update();
        }
    }

    std::vector<Item> items() const {
        std::vector<Item> shown;
        for (const auto& [item, rect] : items_) shown.push_back(item);
        return shown;
    }

    const std::map<std::pair<Side, std::string>, LevelRow*>& rows() const { return rows_; }

    // Drops every row, so that the next rebuild draws them anew in another scheme or scale.
    void forget() {
        // A rebuild has to follow at once, as setEnvironment() does: placed_ still points to the
        // deleted rows, and a layout before the rebuild would try to move them. The button is kept
        // and restyled in place because it is created just once.
        drawnOnce_ = false;
        for (auto& [key, row] : rows_) delete row;
        rows_.clear();
        for (auto& [key, row] : orders_) delete row;
        orders_.clear();
        const BookViewEnvironment& environment = surface_.environment_;
        viewAll_->setColorScheme(environment.scheme, environment.contrast);
        viewAll_->applyWorkspaceTextScale(environment.scale);
    }

protected:
    // A new size needs new positions but no new rows; the row count follows the surface's height
    // and is settled in its own rebuild.
    void resizeEvent(QResizeEvent*) override { layoutItems(); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const double s = surface_.environment_.scale;
        const Palette palette{surface_.environment_.scheme, surface_.environment_.contrast};
        const QFont font = regular(10, s);
        painter.setPen(palette.muted());
        for (const auto& [item, rect] : items_) {
            if (item.kind == Item::Kind::spread) {
                const QRectF box = rect.adjusted(15 * s, 0, -15 * s, 0);
                drawFittedText(painter, box, Qt::AlignLeft | Qt::AlignVCenter, bookText(L10n::Common::spread()), font);
                drawFittedText(painter, box, Qt::AlignRight | Qt::AlignVCenter, item.text, font);
            } else if (item.kind == Item::Kind::loading) {
                drawFittedText(painter, rect, Qt::AlignCenter, item.text, font);
            }
        }
    }

private:
    template <class Map, class Key>
    static typename Map::mapped_type take(Map& map, const Key& key) {
        const auto found = map.find(key);
        if (found == map.end()) return nullptr;
        auto* widget = found->second;
        map.erase(found);
        return widget;
    }

    void place(Item item, double height) { placed_.push_back({std::move(item), height}); }

    // The handlers reach the surface's actions when they run, not when they are made. setInputs()
    // may replace the actions without rebuilding the rows, and the rows then use the new ones.
    L4InlineOrderRow::Actions orderActions(const L4Order& order, const L4DisplayedLevel& level) {
        L4DepthSurface* surface = &surface_;
        const std::string price = order.identity().price().canonicalText();
        L4InlineOrderRow::Actions actions;
        actions.onPrice = [surface, price] {
            if (surface->actions_.onPrice) surface->actions_.onPrice(price);
        };
        actions.onInspectOrders = [surface, level] {
            if (surface->actions_.onInspectOrders) surface->actions_.onInspectOrders(level);
        };
        // The row gets a wallet handler only if the surface has one at this time. The inner check
        // is still needed because the actions may be replaced afterwards.
        if (surface->actions_.onSelectWallet) {
            actions.onSelectWallet = [surface](const std::string& owner) {
                if (surface->actions_.onSelectWallet) surface->actions_.onSelectWallet(owner);
            };
        }
        return actions;
    }

    L4DepthSurface& surface_;
    QLabel* status_ = nullptr;
    SecondaryButton* viewAll_ = nullptr;
    // The expanded level found by the last rebuild, which the button below its orders opens.
    std::optional<L4DisplayedLevel> expanded_;
    QString spread_;
    bool drawnOnce_ = false;
    // Owned through the widget tree but deleted by hand as levels go. The menu and
    // levelFlashOpacity() look rows up here by side and exact price text.
    std::map<std::pair<Side, std::string>, LevelRow*> rows_;
    std::map<std::uint64_t, L4InlineOrderRow*> orders_;
    // The items of the last rebuild from top to bottom with their heights in pixels, spacers
    // included; a negative height is measured during layout.
    std::vector<std::pair<Item, double>> placed_;
    // The items as last laid out, without spacers. paintEvent() draws from this list, and the next
    // layout compares against it.
    std::vector<std::pair<Item, QRectF>> items_;
};

// Every new book may drop or replace this row, also while its menu is open: the menu belongs to
// the window and ends itself when closed, and a chosen entry looks the level up again by side and
// price, acting only when the ladder still shows it (and on what it shows then).
void L4DepthSurface::LevelRow::contextMenuEvent(QContextMenuEvent* event) {
    auto* menu = makeSchemeMenu(window());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Becomes null if the surface is destroyed while the menu is open, which the handler tests
    // first.
    const QPointer<L4DepthSurface> surface = &surface_;
    const std::pair<Side, std::string> key{data_.side, data_.row.level.px};
    for (const auto& entry : menuEntries()) {
        QAction* action = menu->addAction(entry.text);
        action->setEnabled(entry.enabled);
        // Just the command is captured, not the entry's own action. An entry that was enabled when
        // the menu opened does nothing if the book has become unusable since, because
        // runMenuCommand() builds the entries again.
        QObject::connect(action, &QAction::triggered, menu, [surface, key, command = entry.command] {
            if (surface.isNull()) return;
            const auto& rows = surface->ladder_->rows();
            if (const auto found = rows.find(key); found != rows.end()) found->second->runMenuCommand(command);
        });
    }
    menu->popup(event->globalPos());
    event->accept();
}

L4DepthSurface::L4DepthSurface(BookViewEnvironment environment, const NumberFormattingPreferences& numbers,
                               Uptime uptime, QWidget* parent)
    : QWidget(parent), environment_(environment), numbers_(numbers), uptime_(std::move(uptime)) {
    // The function holds the clock itself, so the clock stays available for as long as the surface
    // may ask for the time.
    if (!uptime_) uptime_ = [clock = Clock::system()] { return clock->monotonicSeconds(); };
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area keeps the ladder as wide as the viewport and at least as high as its minimum
    // height, which is how layoutItems() makes a tall ladder scroll.
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    ladder_ = new Ladder(*this);
    scroll_->setWidget(ladder_);
    // This comes after setWidget(), which turns the automatic background on; the panel painted by
    // the surface would otherwise be covered.
    ladder_->setAutoFillBackground(false);
}

L4DepthSurface::~L4DepthSurface() = default;

std::int64_t L4DepthSurface::levelsPerSide(double height, double scale) {
    // At scale 1 a height of 600 gives 532 / 52, so 10 levels; a height of 100 gives less than one
    // and so none, and 1200 would give 21 but is capped at 20. At scale 2 the height of 600 leaves
    // room for 4. A scale of zero makes the quotient non-finite and also yields none.
    const double q = (height - 68 * scale) / (52 * scale);
    if (!std::isfinite(q) || q < 1) return 0;
    return std::min<std::int64_t>(20, static_cast<std::int64_t>(q));
}

std::int64_t L4DepthSurface::levelsPerSide() const { return levelsPerSide(height(), environment_.scale); }

void L4DepthSurface::setInputs(Inputs inputs, Actions actions) {
    // Taken in before the comparison, because the actions are not part of it and rows on screen
    // have to use the latest ones even when nothing is rebuilt.
    actions_ = std::move(actions);
    // The owner redraws at every change of what it follows (a trade, a price): inputs equal to the
    // shown ones rebuild and draw nothing.
    if (built_ && inputs == inputs_) return;
    // Compared before the new inputs replace the old ones. Expanding a level or changing the unit
    // leaves the book equal and so does not touch the flash state.
    const bool bookChanged = !(inputs.book == inputs_.book);
    inputs_ = std::move(inputs);
    takeBook(bookChanged);
    rebuild();
}

void L4DepthSurface::takeBook(bool changed) {
    if (seenBook_ && !changed) return;
    seenBook_ = true;
    // An unusable book is passed as none, which clears the remembered prices. The first usable
    // book afterwards just fills them again, so levels that changed during the gap do not all
    // flash at once.
    flashes_.update(inputs_.usable ? inputs_.book : std::nullopt, BookGrouping::full, levelsPerSide(), uptime_());
}

void L4DepthSurface::setEnvironment(BookViewEnvironment environment) {
    if (environment == environment_) return;
    environment_ = environment;
    // Rows receive scheme, contrast and scale when they are constructed, so they are dropped here
    // and created anew by the rebuild below.
    ladder_->forget();
    built_ = false;
    rebuild();
}

void L4DepthSurface::applyWorkspaceTextScale(double scale) {
    BookViewEnvironment environment = environment_;
    environment.scale = scale;
    setEnvironment(environment);
}

void L4DepthSurface::rebuild() {
    const double s = environment_.scale;
    // The scroll area fills the space between caption and footer; on a surface too low for both it
    // gets no height instead of a negative one.
    scroll_->setGeometry(QRectF(0, captionHeight * s, width(), std::max(0.0, height() - (captionHeight + footerHeight) * s))
                             .toAlignedRect());
    levels_ = levelsPerSide();
    ladder_->rebuild(levels_);
    // The surface draws its caption and footer; a new block changes the footer alone.
    const DrawnTexts texts{captionSizeText(), footerBlockText(), footerShowsStale()};
    if (!built_ || !(texts.caption == drawn_.caption && texts.stale == drawn_.stale)) {
        update();
    } else if (texts.footer != drawn_.footer) {
        update(QRectF(0, height() - footerHeight * s, width(), footerHeight * s).toAlignedRect());
    }
    // Kept so that the next rebuild can tell which of its own texts changed and repaint no more
    // than needed.
    drawn_ = texts;
    built_ = true;
}

void L4DepthSurface::resizeEvent(QResizeEvent*) {
    // The caption and footer move with the size even if their texts stay the same, so the cleared
    // flag makes the rebuild repaint the whole surface. The rebuild also finds the new number of
    // levels.
    built_ = false;
    rebuild();
}

QString L4DepthSurface::unit() const {
    // Without a market the quote unit falls back to USDC, and the base unit below to the general
    // word for a token.
    if (inputs_.quoteUnits) return bookText(inputs_.market ? inputs_.market->quoteSymbol() : std::string("USDC"));
    return bookText(inputs_.market ? inputs_.market->symbol : L10n::Common::token());
}

QString L4DepthSurface::captionSizeText() const { return bookText(L10n::MarketViews::size(unit().toStdString())); }

QString L4DepthSurface::footerBlockText() const {
    // The stamp, its cursor and the block height can each be missing; the empty text then leaves
    // that side of the footer blank.
    if (!inputs_.stamp || !inputs_.stamp->cursor() || !inputs_.stamp->cursor()->blockHeight) return QString();
    return bookText(L10n::L4Presentation::block(std::to_string(*inputs_.stamp->cursor()->blockHeight)));
}

bool L4DepthSurface::footerShowsStale() const { return !inputs_.usable && inputs_.book.has_value(); }

std::vector<L4DepthSurface::Item> L4DepthSurface::items() const { return ladder_->items(); }

std::optional<double> L4DepthSurface::levelFlashOpacity(L4OrderIdentity::Side side, const std::string& px) const {
    const auto found = ladder_->rows().find({side, px});
    // No value means that the ladder has no such row, while zero means a row that is not flashing.
    // The price has to be spelled as in the book: 1.50 does not find a row at 1.5.
    if (found == ladder_->rows().end()) return std::nullopt;
    return found->second->flashOpacity;
}

void L4DepthSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double s = environment_.scale;
    const Palette palette{environment_.scheme, environment_.contrast};
    // The background comes first, and it is what shows behind the ladder, since the viewport and
    // the ladder do not fill their own.
    fillInBands(painter, rect(), BookColors::panel(environment_.scheme));

    // Caption: price and size share the free width; the order count and the chevron have their own.
    const QFont caption = regular(10, s);
    painter.setPen(palette.muted());
    const QRectF top = QRectF(15 * s, 0, width() - 30 * s, captionHeight * s);
    const double spacing = 4 * s;
    // At scale 1 and a width of 330 the caption has 300, of which 123 go to price and to size.
    // Price then starts at 15, size at 142 and the count at 269, which leaves the last 10 pixels,
    // after a gap, free above the chevrons.
    const double flexible = std::max(0.0, (top.width() - 32 * s - 10 * s - 3 * spacing) / 2);
    drawFittedText(painter, QRectF(top.left(), 0, flexible, top.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   bookText(L10n::Common::price()), caption);
    drawFittedText(painter, QRectF(top.left() + flexible + spacing, 0, flexible, top.height()),
                   Qt::AlignRight | Qt::AlignVCenter, captionSizeText(), caption);
    drawFittedText(painter, QRectF(top.left() + 2 * (flexible + spacing), 0, 32 * s, top.height()),
                   Qt::AlignRight | Qt::AlignVCenter, bookText(L10n::L4Presentation::orders()), caption);

    // Footer: the block height, and "Stale" while a book is shown that may not be acted on.
    const QFont footer = regular(9, s);
    const QRectF bottom = QRectF(15 * s, height() - footerHeight * s, width() - 30 * s, footerHeight * s);
    // Both footer texts share one rectangle, aligned to opposite ends. The block is drawn first,
    // while the pen still has the muted colour.
    drawFittedText(painter, bottom, Qt::AlignLeft | Qt::AlignVCenter, footerBlockText(), footer);
    if (footerShowsStale()) {
        painter.setPen(BookColors::warning(environment_.scheme));
        drawFittedText(painter, bottom, Qt::AlignRight | Qt::AlignVCenter, bookText(L10n::Common::stale()), footer);
    }
}

} // namespace veltrane

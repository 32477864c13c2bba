/*
 * Turns a market's order book into the formatted rows of a ladder below a toolbar, and passes
 * clicks back to the owner. setInputs() stores the inputs, hands the toolbar its share and calls
 * rebuild(), which takes the level count from the height, updates the flash state and gives the
 * ladder new content. A resize and a changed text scale also go through rebuild(). A click on a
 * row comes back through the ladder's onCell and reaches the owner's callbacks while the book is
 * fresh and usable.
 */
#include "VeltraneApp/book/BookSurface.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <vector>

#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneApp/book/BookToolbar.h"
#include "VeltraneApp/design/BandedFill.h"
#include "VeltraneCore/design/DepthRowText.h"
#include "VeltraneCore/design/MarketPriceFormat.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/MarketViews.h"

namespace veltrane {

namespace {

// Equal to BookToolbar::barHeight, from which the bar fixes its own height. The ladder is placed
// with this copy, so the two must change together.
constexpr double kToolbar = 31;
constexpr double kCenter = 28;
constexpr double kChrome = 49;
constexpr double kPair = 44;
// Caps the levels per side and is also the limit given to a DepthPresentation built from the book,
// so the later trim to count() has enough rows.
constexpr std::int64_t kMaximumLevels = 20;

} // namespace

BookSurface::BookSurface(BookViewEnvironment environment, const NumberFormattingPreferences& numbers, Uptime uptime,
                         QWidget* parent)
    : QWidget(parent), environment_(environment), numbers_(numbers), uptime_(std::move(uptime)) {
    setObjectName(QStringLiteral("bookSurface"));
    toolbar_ = new BookToolbar(environment_, numbers_, this);
    ladder_ = new BookLadder(environment_, uptime_, this);
    ladder_->setObjectName(QStringLiteral("bookLadder"));
    ladder_->setAccessibleName(bookText(L10n::MarketViews::orderBook()));
    // The index counts in the ladder's own order, where asks run from the highest down: with asks
    // 101, 102 and 103 shown, index 0 is 103. It is checked against the content the ladder holds
    // at the click.
    ladder_->onCell = [this](bool ask, std::size_t index, BookLadder::Cell cell) {
        const auto& rows = ask ? ladder_->content().asks : ladder_->content().bids;
        if (index >= rows.size() || !rowsEnabled()) return;
        const std::string coin = inputs_.market ? inputs_.market->coin : std::string();
        // The texts as received; a size is always the token amount, even while quote units show.
        if (cell == BookLadder::Cell::price) {
            if (actions_.onPrice) actions_.onPrice(rows[index].px, coin);
        } else if (actions_.onSize) {
            actions_.onSize(rows[index].sz, coin);
        }
    };
}

BookSurface::~BookSurface() = default;

double BookSurface::centerHeight(double height, double scale) {
    return std::min(std::max(height - kToolbar * scale, 0.0), kCenter * scale);
}

// At scale 1 a height of 600 has a 28 high spread row and gives (600 - 49 - 28) / 44 = 11.9, so 11
// levels. A height of 40 leaves a spread row of 9 and a negative quotient, which ends as 0. The
// first test also turns away a NaN scale, and the finite test keeps NaN and infinity out of the
// integer cast.
std::int64_t BookSurface::visibleCount(double height, double centerHeight, double scale) {
    if (!(scale > 0)) return 0;
    const double q = (height - kChrome * scale - centerHeight) / (kPair * scale);
    if (!std::isfinite(q)) return 0;
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(std::trunc(q)), 0, kMaximumLevels);
}

bool BookSurface::rowsEnabled() const { return inputs_.usable && inputs_.fresh; }

// Shares the toolbar's function, so the column titles and the unit button name the same unit.
std::string BookSurface::unitLabel() const { return BookToolbar::unitText(inputs_.market, inputs_.quoteUnits); }

std::int64_t BookSurface::count() const {
    const double s = environment_.scale;
    return visibleCount(height(), centerHeight(height(), s), s);
}

std::optional<DepthPresentation> BookSurface::drawnDepth() const {
    std::optional<DepthPresentation> full = inputs_.preparedDepth;
    if (!full && inputs_.book) {
        try {
            full = DepthPresentation(*inputs_.book, kMaximumLevels, false, true);
        } catch (const std::exception&) {
            // A refused book (crossed, unreadable) draws as no depth, without a message.
        }
    }
    if (!full) return std::nullopt;
    return full->visible(count(), inputs_.quoteUnits);
}

void BookSurface::setInputs(Inputs inputs, Actions actions) {
    // Stored first, because the toolbar's inputs below and everything rebuild() calls read from
    // inputs_. The toolbar gets copies, which leaves inputs_ whole.
    inputs_ = std::move(inputs);
    actions_ = std::move(actions);
    BookToolbar::Inputs bar{inputs_.market, inputs_.book,           inputs_.mark,   inputs_.grouping,
                            inputs_.quoteUnits, inputs_.caption, inputs_.allowsGrouping};
    toolbar_->setInputs(std::move(bar), {actions_.onGrouping, actions_.onToggleUnit});
    rebuild();
}

void BookSurface::setEnvironment(BookViewEnvironment environment) {
    if (environment == environment_) return;
    // Compared before environment_ is overwritten. Of the environment, content() and count() use
    // the scale alone, so other changes leave the rows as they are.
    const bool scaled = environment.scale != environment_.scale;
    environment_ = environment;
    toolbar_->setEnvironment(environment_);
    ladder_->setEnvironment(environment_);
    if (scaled) rebuild();
    update();
}

void BookSurface::applyWorkspaceTextScale(double scale) {
    BookViewEnvironment next = environment_;
    next.scale = scale;
    setEnvironment(next);
}

BookLadder::Content BookSurface::content(const std::optional<DepthPresentation>& depth, std::int64_t count) const {
    const double s = environment_.scale;
    BookLadder::Content c;
    c.columns = MarketColumns{static_cast<double>(width()), s};
    c.count = count;
    c.centerHeight = centerHeight(height(), s);
    const std::string unit = unitLabel();
    c.priceTitle = bookText(L10n::Common::price());
    c.sizeTitle = bookText(L10n::MarketViews::size(unit));
    c.totalTitle = bookText(L10n::MarketViews::total(unit));
    c.spreadTitle = bookText(L10n::Common::spread());
    c.spreadToolTip = bookText(L10n::MarketViews::differenceBetweenTheBestAskAndBid());
    c.spread = QString::fromUtf8(kUnavailableFigure.data(), static_cast<int>(kUnavailableFigure.size()));
    // A stale book still shows its levels, but none may fill the ticket.
    c.enabled = rowsEnabled();
    c.coin = inputs_.market ? inputs_.market->coin : std::string();
    // Without depth the ladder still gets its titles, level count and spread placeholder, just no
    // rows.
    if (!depth) return c;
    if (depth->spread()) {
        c.spread = bookText(NumberDisplay{numbers_.selection()}.significant(*depth->spread(), {1, 38}));
    }

    // One number of decimals serves all rows, so prices in the column are written to the same
    // precision.
    std::int64_t priceDecimals = 0;
    if (inputs_.preparedDepth) {
        priceDecimals = inputs_.preparedDepth->priceDecimals();
    } else if (inputs_.book) {
        // Every level of the book counts, not only the rows shown.
        std::vector<std::string> prices;
        for (const auto& side : inputs_.book->levels) {
            for (const BookLevel& level : side) prices.push_back(level.px);
        }
        priceDecimals = MarketPriceFormat::decimals(prices);
    }
    const std::int64_t sizeDecimals = inputs_.market ? inputs_.market->sizeDecimals : 0;
    // Builds one ladder row: px and sz keep the received texts for clicks and labels, while price,
    // size and total are the formatted ones. It reads c.enabled for the tooltip, so that field
    // must be set before the first call.
    const auto rowOf = [&](const DepthPresentation::Row& presented, bool ask) {
        BookLadder::Row r;
        r.ask = ask;
        r.id = presented.id;
        r.fraction = presented.fraction;
        r.px = presented.level.px;
        r.sz = presented.level.sz;
        r.price = bookText(DepthRowText::price(r.px, priceDecimals, numbers_));
        r.size = bookText(DepthRowText::size(r.sz, presented.quoteSize, inputs_.quoteUnits, sizeDecimals, numbers_));
        const std::string total =
            DepthRowText::total(presented.total, presented.quoteTotal, inputs_.quoteUnits, sizeDecimals, numbers_);
        r.total = bookText(total);
        r.toolTip = bookText(DepthRowText::toolTip(c.enabled, r.px, r.sz));
        r.priceLabel = bookText(DepthRowText::priceLabel(ask, r.px));
        r.sizeLabel = bookText(DepthRowText::sizeLabel(r.sz));
        r.totalLabel = bookText(DepthRowText::totalLabel(total, unit));
        // Pulses are looked up by level id. rebuild() updates flashes_ before it calls content(),
        // so a pulse started by the current book is already found here; a level without one keeps
        // the row's default.
        const auto& pulses = ask ? flashes_.asks() : flashes_.bids();
        if (const auto found = pulses.find(presented.id); found != pulses.end()) r.pulse = found->second;
        return r;
    };
    // Asks from the highest shown down to the best, just above the spread row.
    for (auto it = depth->asks().rbegin(); it != depth->asks().rend(); ++it) c.asks.push_back(rowOf(*it, true));
    for (const auto& presented : depth->bids()) c.bids.push_back(rowOf(presented, false));
    return c;
}

void BookSurface::rebuild() {
    const std::int64_t n = count();
    // A stale or unusable book goes in as no book. An unchanged input skips the update: switching
    // to quote units, for example, leaves book, grouping and count equal and so does not touch
    // running flashes.
    FlashInput input{inputs_.fresh && inputs_.usable ? inputs_.book : std::nullopt, inputs_.grouping, n};
    if (!flashInput_ || !(*flashInput_ == input)) {
        flashes_.update(input.book, input.grouping, input.limit, uptime_());
        flashInput_ = std::move(input);
    }
    ladder_->setContent(content(drawnDepth(), n));
}

void BookSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const double s = environment_.scale;
    const int bar = qRound(kToolbar * s);
    toolbar_->setGeometry(0, 0, width(), std::min(bar, height()));
    // When the surface is shorter than the bar, the ladder starts at the bottom edge with height 0
    // rather than a negative one.
    ladder_->setGeometry(0, std::min(bar, height()), width(), std::max(0, height() - bar));
    rebuild();
}

void BookSurface::paintEvent(QPaintEvent*) {
    // Qt paints a parent before its children, so this background lies beneath the bar and the
    // ladder.
    QPainter painter(this);
    fillInBands(painter, rect(), BookColors::panel(environment_.scheme));
}

} // namespace veltrane

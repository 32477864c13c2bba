/*
 * Shows the price-grouping menu and the size unit button, and reports the user's choices through
 * the owner's callbacks. rebuild() makes the buttons when the environment changes or the grouping
 * menu is switched on or off; other new inputs go through refreshControls(), which updates the
 * existing ones. The static functions work out the reference price, the step texts and the menu's
 * options from their arguments alone.
 */
#include "VeltraneApp/book/BookToolbar.h"

#include <QHBoxLayout>
#include <QMenu>

#include <algorithm>
#include <cmath>
#include <memory>

#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneApp/book/BookSymbolButton.h"
#include "VeltraneApp/design/SchemeMenu.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/shell/AccessibleText.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/MarketViews.h"

namespace veltrane {

BookToolbar::BookToolbar(BookViewEnvironment environment, const NumberFormattingPreferences& numbers, QWidget* parent)
    : QWidget(parent), environment_(environment), numbers_(numbers) {
    // The layout must exist before rebuild(), which fetches it through layout() and casts it. The
    // default inputs allow grouping but have no market, so both buttons start disabled.
    auto* row = new QHBoxLayout(this);
    row->setSpacing(0);
    rebuild();
}

BookToolbar::~BookToolbar() = default;

void BookToolbar::setInputs(Inputs inputs, Actions actions) {
    // Compared before inputs_ is replaced, as the old setting is gone afterwards.
    const bool groupingShown = inputs.allowsGrouping != inputs_.allowsGrouping;
    inputs_ = std::move(inputs);
    actions_ = std::move(actions);
    if (groupingShown) {
        rebuild();
    } else {
        refreshControls();
    }
}

void BookToolbar::setEnvironment(BookViewEnvironment environment) {
    if (environment == environment_) return;
    environment_ = environment;
    rebuild();
}

void BookToolbar::applyWorkspaceTextScale(double scale) {
    BookViewEnvironment environment = environment_;
    environment.scale = scale;
    setEnvironment(environment);
}

// Null while grouping is not allowed, so callers must check it; the unit button exists from
// construction on.
QWidget* BookToolbar::groupingButton() const { return grouping_; }
QWidget* BookToolbar::unitButton() const { return unit_; }
QString BookToolbar::groupingLabel() const { return grouping_ ? grouping_->text() : QString(); }
QString BookToolbar::unitLabel() const { return unit_->text(); }

// Makes the controls for the environment and the grouping setting; the owner redraws far more often
// than either changes, so refreshControls() only brings their texts and states in line (a button replaced
// under the pointer would lose the click).
void BookToolbar::rebuild() {
    const double s = environment_.scale;
    const Palette palette{environment_.scheme, environment_.contrast};
    // takeAt() passes ownership of each item to the caller. Deleting an item does not delete its
    // widget; the buttons are handled separately below.
    auto* row = static_cast<QHBoxLayout*>(layout());
    while (QLayoutItem* item = row->takeAt(0)) delete item;
    // The new controls take the old ones' place in the focus chain: made after the book and the tape,
    // they would otherwise come after both, and Tab would reach them last.
    const std::unique_ptr<QWidget> oldGrouping(grouping_);
    // The old buttons live until the end of this function, because setTabOrder() needs one of them
    // as the anchor for the new ones.
    const std::unique_ptr<QWidget> oldUnit(unit_);
    grouping_ = nullptr;
    unit_ = nullptr;
    menu_ = nullptr;
    // The new menu starts empty. Forgetting the shown options makes refreshControls() fill it even
    // when the options are the same as before.
    shownOptions_.clear();
    // Sizes are rounded to whole pixels: at scale 1.25 the margins are 18.75, so 19, the spacing
    // is 5 and the bar is 39 high.
    row->setContentsMargins(qRound(15 * s), 0, qRound(15 * s), 0);
    row->setSpacing(qRound(4 * s));
    setFixedHeight(qRound(barHeight * s));

    if (inputs_.allowsGrouping) {
        grouping_ = new BookSymbolButton(BookSymbol::chevronDown, 8, std::nullopt, palette.text(), environment_, this);
        grouping_->setToolTip(plainToolTip(bookText(L10n::Common::priceGrouping())));
        grouping_->setAccessibleName(bookText(L10n::MarketViews::orderBookPriceGrouping()));
        menu_ = makeSchemeMenu(grouping_);
        grouping_->setMenu(menu_);
        row->addWidget(grouping_, 0, Qt::AlignVCenter);
    }
    // The stretch keeps the unit button at the right edge, with or without a grouping button on
    // the left.
    row->addStretch(1);
    unit_ = new BookSymbolButton(BookSymbol::swap, 8,
                                 workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, s),
                                 palette.muted(), environment_, this);
    // The callback is looked up at click time, so actions replaced by setInputs() take effect
    // without a new connection.
    QObject::connect(unit_, &QPushButton::clicked, this, [this] {
        if (actions_.onToggleUnit) actions_.onToggleUnit();
    });
    row->addWidget(unit_, 0, Qt::AlignVCenter);
    // The old unit button came last, so the new controls are chained after it: old unit, grouping,
    // unit. Deleting the old buttons then leaves the new ones in their place. On the first build
    // there is no old button and Qt's own order stands.
    if (QWidget* previous = oldUnit ? oldUnit.get() : oldGrouping.get()) {
        for (QWidget* control : {static_cast<QWidget*>(grouping_), static_cast<QWidget*>(unit_)}) {
            if (control == nullptr) continue;
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
    refreshControls();
}

void BookToolbar::refreshControls() {
    const std::optional<double> price = referencePrice(inputs_.book, inputs_.mark);
    if (grouping_) {
        grouping_->setText(stepText(inputs_.grouping, inputs_.market, price, numbers_));
        // A step needs both a market and a price; without either the button shows the automatic
        // text and cannot be opened.
        grouping_->setEnabled(inputs_.market.has_value() && price.has_value());
        std::vector<std::pair<BookGrouping, QString>> options;
        for (const BookGrouping option : BookToolbar::options(price, inputs_.market)) {
            options.emplace_back(option, stepText(option, inputs_.market, price, numbers_));
        }
        // The menu is refilled when an option, its text or the current choice differs. Ordinary
        // book updates thus leave the actions alone, which matters while the menu is open.
        if (options != shownOptions_ || shownGrouping_ != inputs_.grouping) {
            menu_->clear();
            for (const auto& [option, text] : options) {
                QAction* action = menu_->addAction(text);
                action->setCheckable(option == inputs_.grouping);
                action->setChecked(option == inputs_.grouping);
                // The option is copied into the handler, because the loop's binding and the vector
                // behind it do not outlive this function.
                QObject::connect(action, &QAction::triggered, this, [this, option = option] {
                    if (actions_.onGrouping) actions_.onGrouping(option);
                });
            }
            // Moved after the loop, which still reads from it.
            shownOptions_ = std::move(options);
            shownGrouping_ = inputs_.grouping;
        }
    }
    const QString unit = bookText(unitText(inputs_.market, inputs_.quoteUnits));
    unit_->setText(unit);
    unit_->setEnabled(inputs_.market.has_value());
    const QString tip = bookText(L10n::MarketViews::switchSizeAndTotalBetweenTokenAndQuoteUnits() + inputs_.caption);
    if (tip != shownTip_) {
        unit_->setToolTip(plainToolTip(tip));
        shownTip_ = tip;
    }
    setAccessibleNameIfChanged(unit_, bookText(L10n::Common::orderBookUnit()) + unit);
}

// The front level of a side is taken as its best, so both sides must be ordered best first.
std::optional<double> BookToolbar::referencePrice(const std::optional<OrderBook>& book, std::optional<double> mark) {
    if (mark) return mark;
    if (!book) return std::nullopt;
    // A price that does not read as a number gives none (not zero).
    const auto read = [](const BookLevel& level) -> std::optional<double> {
        const auto price = Decimal::parse(level.px);
        // A parsed NaN is turned away too, so no step is worked out from it.
        if (!price || price->isNaN()) return std::nullopt;
        return price->toDouble();
    };
    if (!book->bids().empty()) return read(book->bids().front());
    if (!book->asks().empty()) return read(book->asks().front());
    return std::nullopt;
}

std::string BookToolbar::unitText(const std::optional<Market>& market, bool quoteUnits) {
    if (quoteUnits) return market ? market->quoteSymbol() : std::string("USDC");
    return market ? market->symbol : L10n::Common::token();
}

QString BookToolbar::stepText(BookGrouping grouping, const std::optional<Market>& market, std::optional<double> price,
                              const NumberFormattingPreferences& numbers) {
    if (!market || !price) return bookText(L10n::Common::auto_());
    // The step is a Decimal and is formatted as such, without passing through a double.
    const auto found = step(grouping, *price, *market);
    if (!found) return bookText(L10n::Common::auto_());
    return bookText(NumberDisplay{numbers.selection()}.significant(*found, {1, 38}));
}

// Several groupings can give the same step at a price. If the steps came out as 1, 1, 10 and 100,
// the second would be dropped and three options kept, so no two menu entries stand for the same
// step. The earlier grouping in kAllBookGroupings wins. The result is empty when no grouping has a
// step.
std::vector<BookGrouping> BookToolbar::options(std::optional<double> price, const std::optional<Market>& market) {
    if (!price || !market) return {BookGrouping::full};
    std::vector<BookGrouping> kept;
    std::vector<Decimal> steps;
    for (const BookGrouping grouping : kAllBookGroupings) {
        const auto found = step(grouping, *price, *market);
        if (!found) continue;
        if (std::any_of(steps.begin(), steps.end(), [&](const Decimal& other) { return other == *found; })) continue;
        steps.push_back(*found);
        kept.push_back(grouping);
    }
    return kept;
}

} // namespace veltrane

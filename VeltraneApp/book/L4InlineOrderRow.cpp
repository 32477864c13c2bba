/*
 * Shows one order as a row, either in two lines or, when compact, in one. The price line, the
 * owner and the copy sign are child buttons, while the other texts and symbols are painted by the
 * row itself. relayout() places the buttons and stores the rectangles of the painted parts, which
 * paintEvent() and toolTipAt() then read, so both depend on it having run after each change.
 * setInputs() calls relayout() for new data and rebuild() when the form changes, as rebuild()
 * creates the buttons anew. Static helpers turn an order into its texts, its share of the level
 * and its tint.
 */
#include "VeltraneApp/book/L4InlineOrderRow.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "VeltraneApp/book/BookStyle.h"
#include "VeltraneApp/book/L4OrderButtons.h"
#include "VeltraneApp/design/GlyphLine.h"
#include "VeltraneApp/design/SchemeMenu.h"
#include "VeltraneCore/design/Format.h"
#include "VeltraneCore/design/NumberDisplay.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/text/l10n/AccountMenu.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/InlineBook.h"
#include "VeltraneCore/text/l10n/L4Presentation.h"
#include "VeltraneCore/text/l10n/MarketViews.h"

namespace veltrane {

namespace {

using Side = L4OrderIdentity::Side;

QFont rowFont(double size, double scale, WorkspaceFontDesign design = WorkspaceFontDesign::monospaced) {
    return workspaceFont(size, WorkspaceFontWeight::regular, design, scale);
}

// Layout must measure with the same font that painting uses, or texts are squeezed or leave gaps.
double textWidth(const QFont& f, const QString& text) { return GlyphLine(f).width(text); }

// Opacity of the side colour at the start of a flash. The fade is cubic and fast at first: after
// 300 of the 600 ms, 0.875 of the way is done and about 0.04 is left.
constexpr double flashStart = 0.3;
constexpr int flashMilliseconds = 600;

} // namespace

// Line 1 of the full form: the price, the own-order badge and the size on one flat button.
class L4InlineOrderRow::PriceLine final : public InlineOrderButton {
public:
    PriceLine(L4InlineOrderRow& row, const BookViewEnvironment& environment)
        : InlineOrderButton(environment.scheme, environment.contrast, environment.scale, &row), row_(row) {
        finishSetup();
    }

    // Written by each paint in the button's own coordinates and read by the row's tool tips, which
    // shift them by the button's position. Both are empty until the first paint.
    QRectF badge;
    QRectF size;

protected:
    void paintLabel(QPainter& painter, const QRectF& box) override {
        const double s = textScale();
        const QFont f = rowFont(11, s);
        const QColor side = row_.sideColor();
        const QString price = priceText(row_.inputs_.order, row_.numbers_);
        const QString sizeLabel =
            sizeText(row_.inputs_.order, row_.inputs_.quoteUnits, row_.inputs_.sizeDecimals, row_.numbers_);
        const double spacing = 6 * s;
        // The size takes its place first, up to half the box, and the price gets what remains. In
        // a box 200 wide at scale 1, a size text of 120 is cut to 100, which leaves the price 96
        // after the gap of 4.
        const double sizeWidth = std::min(textWidth(f, sizeLabel), box.width() * 0.5);
        size = QRectF(box.right() - sizeWidth, box.top(), sizeWidth, box.height());
        double x = box.left();
        const double priceWidth = std::min(textWidth(f, price), std::max(0.0, size.left() - 4 * s - x));
        painter.setPen(side);
        drawFittedText(painter, QRectF(x, box.top(), priceWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       price, f);
        x += priceWidth + spacing;
        // Reset at every paint, so an order that is no longer the account's own leaves no area
        // behind that answers with the badge's tool tip.
        badge = QRectF();
        if (row_.inputs_.isAccountOrder) {
            const QFont symbolFont = rowFont(9, s, WorkspaceFontDesign::default_);
            badge = QRectF(x, box.top(), bookSymbolWidth(symbolFont), box.height());
            drawBookSymbol(painter, BookSymbol::person, badge, symbolFont, Palette{colorScheme(), contrast()}.muted());
        }
        painter.setPen(side);
        drawFittedText(painter, size, Qt::AlignRight | Qt::AlignVCenter, sizeLabel, f);
    }

private:
    L4InlineOrderRow& row_;
};

L4InlineOrderRow::L4InlineOrderRow(Inputs inputs, Actions actions, BookViewEnvironment environment,
                                   const NumberFormattingPreferences& numbers, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)), actions_(std::move(actions)), environment_(environment),
      numbers_(numbers) {
    setAttribute(Qt::WA_Hover);
    // The height is fixed by the form and the text scale, and only the width follows the list.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    flashAnimation_ = new QVariantAnimation(this);
    flashAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    flashAnimation_->setDuration(flashMilliseconds);
    // The animation changes nothing but the opacity, so a step needs a repaint and no layout.
    QObject::connect(flashAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        flashOpacity_ = value.toDouble();
        update();
    });
    rebuild();
}

L4InlineOrderRow::~L4InlineOrderRow() = default;

QWidget* L4InlineOrderRow::priceLine() const { return priceLine_; }

void L4InlineOrderRow::setInputs(Inputs inputs, Actions actions) {
    // The comparisons come before the move below, which overwrites the old inputs they need.
    const bool orderChanged = !(inputs.order == inputs_.order);
    const bool ownerChanged = inputs.order.identity().user() != inputs_.order.identity().user();
    const bool formChanged = inputs.compact != inputs_.compact;
    inputs_ = std::move(inputs);
    actions_ = std::move(actions);
    // The checkmark vouches for one address, so it returns to the copy sign when the row takes on
    // another owner.
    if (ownerChanged) copied_ = false;
    // Only the full form has a price line, so a change of form needs other buttons. In the other
    // case the existing ones stay, which keeps their focus and pressed state through ordinary
    // updates.
    if (formChanged) {
        rebuild();
    } else {
        relayout();
    }
    // Comes after the inputs are stored, because flash() tests them again. A row that has just
    // been created does not flash, since the constructor does not come through here.
    if (orderChanged && inputs_.usable) flash();
    update();
}

void L4InlineOrderRow::setEnvironment(BookViewEnvironment environment) {
    // An unchanged environment must not reach rebuild(), which would destroy buttons the user may
    // be pressing.
    if (environment == environment_) return;
    environment_ = environment;
    // The buttons take scheme, contrast and scale in their constructors, so new values mean new
    // buttons.
    rebuild();
}

void L4InlineOrderRow::applyWorkspaceTextScale(double scale) {
    environment_.scale = scale;
    rebuild();
}

QSize L4InlineOrderRow::sizeHint() const {
    // Uses the same form and scale as the fixed height set in rebuild(), so the hint and the real
    // height agree.
    const double height = (inputs_.compact ? compactHeight : fullHeight) * environment_.scale;
    return QSize(240, static_cast<int>(std::round(height)));
}

void L4InlineOrderRow::rebuild() {
    // The buttons are deleted at once, not later, so this must not be called from within a click
    // handler of one of them. copyOwner(), which does run in such a handler, calls relayout() for
    // its update.
    delete priceLine_;
    priceLine_ = nullptr;
    delete owner_;
    delete copy_;
    const double s = environment_.scale;
    if (!inputs_.compact) {
        priceLine_ = new PriceLine(*this, environment_);
        QObject::connect(priceLine_, &QPushButton::clicked, this, [this] {
            // Read at the time of the click, because the connection lasts as long as the button
            // while inputs and actions are replaced under it.
            if (inputs_.usable && actions_.onPrice) actions_.onPrice();
        });
        // Qt does not show a child that is added to a parent already on screen, so each new button
        // is shown explicitly.
        priceLine_->show();
    }
    owner_ = new L4OrderDetailButton(QString(), false, environment_.scheme, environment_.contrast, s, this);
    // A checkable button flips its own state on a click, which the handler below puts back.
    owner_->setCheckable(true);
    QObject::connect(owner_, &QPushButton::clicked, this, [this] {
        // The caller decides what a click means; the button shows the caller's selection only.
        owner_->setChecked(ownerSelected());
        if (actions_.onSelectWallet) actions_.onSelectWallet(inputs_.order.identity().user());
    });
    copy_ = new L4OrderDetailButton(QString(), false, environment_.scheme, environment_.contrast, s, this);
    QObject::connect(copy_, &QPushButton::clicked, this, [this] { copyOwner(); });
    owner_->show();
    copy_->show();
    describedOwner_.clear();
    setFixedHeight(static_cast<int>(std::round((inputs_.compact ? compactHeight : fullHeight) * s)));
    relayout();
}

bool L4InlineOrderRow::ownerSelected() const {
    // Without a selection no row counts as selected, not even one whose owner is empty.
    return inputs_.selectedWallet && *inputs_.selectedWallet == inputs_.order.identity().user();
}

QColor L4InlineOrderRow::sideColor() const {
    return BookColors::side(inputs_.order.identity().side(), environment_.scheme);
}

void L4InlineOrderRow::relayout() {
    const double s = environment_.scale;
    const L4OrderIdentity& identity = inputs_.order.identity();
    // Without a handler for owner clicks the button is hidden, and paintEvent() draws the address
    // as plain text in ownerText_.
    const bool selectable = static_cast<bool>(actions_.onSelectWallet);

    owner_->setText(shortAddress(identity.user()));
    owner_->setVisible(selectable);
    owner_->setSelected(ownerSelected());
    owner_->setChecked(ownerSelected());
    // The symbol alone reports a finished copy, so copyOwner() has only to set the flag and lay
    // out again.
    copy_->setSymbol(copied_ ? BookSymbol::checkmark : BookSymbol::copy, 10);
    // The owner's texts follow the owner alone.
    if (describedOwner_ != identity.user() || describedSelectable_ != selectable) {
        owner_->setToolTip(selectable ? plainToolTip(bookText(L10n::L4Presentation::highlightWallet())) : QString());
        owner_->setAccessibleName(bookText(L10n::L4Presentation::highlightWalletAddress(identity.user())));
        copy_->setAccessibleName(bookText(identity.user().empty() ? L10n::Common::copyAddress()
                                                                  : L10n::AccountMenu::copy(identity.user())));
        describedOwner_ = identity.user();
        describedSelectable_ = selectable;
    }

    const QFont ownerFont = rowFont(9, s);
    const QSize ownerSize = owner_->sizeHint();
    const QSize copySize = copy_->sizeHint();
    const double inset = horizontalInset * s;
    const double spacing = 4 * s;
    const double left = inset;
    const double right = width() - inset;
    // The owner occupies either its button or its bare text, and what follows on the line starts
    // after whichever is in use.
    const double ownerWidth = selectable ? ownerSize.width() : textWidth(ownerFont, shortAddress(identity.user()));

    if (priceLine_) {
        priceLine_->setEnabled(inputs_.usable);
        priceLine_->setAccessibleName(bookText(L10n::MarketViews::useLimitPrice(
            identity.side() == Side::bid ? L10n::Common::bid() : L10n::Common::ask(), identity.price().canonicalText())));
        const int lineHeight = priceLine_->sizeHint().height();
        const double line2 = std::max<double>(ownerSize.height(), copySize.height());
        const double top = (height() - (lineHeight + 1 * s + line2)) / 2;
        priceLine_->setGeometry(QRectF(left, top, right - left, lineHeight).toAlignedRect());
        const double y2 = top + lineHeight + 1 * s;
        // The owner and the copy button may differ in height, so each is centred within the taller
        // of the two.
        const double ownerTop = y2 + (line2 - ownerSize.height()) / 2;
        owner_->setGeometry(QRectF(left, ownerTop, ownerSize.width(), ownerSize.height()).toAlignedRect());
        ownerText_ = QRectF(left, y2, ownerWidth, line2);
        copy_->setGeometry(QRectF(right - copySize.width(), y2 + (line2 - copySize.height()) / 2, copySize.width(),
                                  copySize.height())
                               .toAlignedRect());
        const QString oid = QStringLiteral("#") + QString::number(identity.oid());
        // The id gets the space between the owner and the copy button. If there is none, the width
        // is 0, the rectangle is empty and paintEvent() leaves the id out.
        const double oidWidth = std::min(textWidth(rowFont(9, s), oid), std::max(0.0, right - copySize.width() - spacing -
                                                                                       (left + ownerWidth + spacing)));
        oid_ = QRectF(right - copySize.width() - spacing - oidWidth, y2, oidWidth, line2);
        // In this form the price line draws the badge and the size. Empty rectangles keep the row
        // from painting them a second time.
        badge_ = QRectF();
        size_ = QRectF();
    } else {
        const double mid = height() / 2.0;
        owner_->setGeometry(
            QRectF(left, mid - ownerSize.height() / 2.0, ownerSize.width(), ownerSize.height()).toAlignedRect());
        ownerText_ = QRectF(left, 0, ownerWidth, height());
        // Marks the left end of the free space and moves on when the badge takes its part, so the
        // size cannot run into either the owner or the badge.
        double x = left + ownerWidth + spacing;
        badge_ = QRectF();
        if (inputs_.isAccountOrder) {
            const double w = bookSymbolWidth(rowFont(9, s, WorkspaceFontDesign::default_));
            badge_ = QRectF(x, 0, w, height());
            x += w + spacing;
        }
        copy_->setGeometry(QRectF(right - copySize.width(), mid - copySize.height() / 2.0, copySize.width(),
                                  copySize.height())
                               .toAlignedRect());
        const QString sizeLabel = sizeText(inputs_.order, inputs_.quoteUnits, inputs_.sizeDecimals, numbers_);
        const double limit = right - copySize.width() - spacing;
        // The size ends just before the copy button and shrinks down to nothing when the row is
        // too narrow.
        const double sizeWidth = std::min(textWidth(rowFont(10, s), sizeLabel), std::max(0.0, limit - x));
        size_ = QRectF(limit - sizeWidth, 0, sizeWidth, height());
        // The compact form has no room for the id, and an empty rectangle leaves it out. Its value
        // is still found in the tool tip.
        oid_ = QRectF();
    }
    update();
}

void L4InlineOrderRow::resizeEvent(QResizeEvent*) { relayout(); }

void L4InlineOrderRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor side = sideColor();
    const Palette palette{environment_.scheme, environment_.contrast};
    // The background comes first, in three layers: the share bar, the flash and the tint, with the
    // texts on top. An order of 25 in a level of 100 fills 60 pixels of a row 240 wide. Without a
    // usable total there is no bar.
    if (const auto part = share(inputs_.order, inputs_.levelTotal)) {
        painter.fillRect(QRectF(0, 0, width() * *part, height()), withOpacity(side, 0.06));
    }
    if (flashOpacity_ > 0) painter.fillRect(rect(), withOpacity(side, flashOpacity_));
    // Drawn for every row, faintly or strongly, so the selected owner stands out by strength and
    // not by another colour.
    painter.fillRect(rect(), withOpacity(side, tintOpacity(inputs_.selectedWallet, inputs_.order.identity().user())));

    const double s = environment_.scale;
    if (!actions_.onSelectWallet) {
        painter.setPen(palette.muted());
        drawFittedText(painter, ownerText_, Qt::AlignLeft | Qt::AlignVCenter,
                       shortAddress(inputs_.order.identity().user()), rowFont(9, s));
    }
    if (!badge_.isEmpty()) {
        drawBookSymbol(painter, BookSymbol::person, badge_, rowFont(9, s, WorkspaceFontDesign::default_), palette.muted());
    }
    if (!size_.isEmpty()) {
        painter.setPen(side);
        drawFittedText(painter, size_, Qt::AlignRight | Qt::AlignVCenter,
                       sizeText(inputs_.order, inputs_.quoteUnits, inputs_.sizeDecimals, numbers_), rowFont(10, s));
    }
    if (!oid_.isEmpty()) {
        painter.setPen(palette.muted());
        drawFittedText(painter, oid_, Qt::AlignRight | Qt::AlignVCenter,
                       QStringLiteral("#") + QString::number(inputs_.order.identity().oid()), rowFont(9, s));
    }
}

QString L4InlineOrderRow::toolTipAt(const QPoint& point) const {
    QRectF sizeArea = size_;
    QRectF badgeArea = badge_;
    // The full form keeps these areas in the price line, in that button's coordinates, so they are
    // shifted into the row's before the point is tested.
    if (priceLine_) {
        const QPointF offset = priceLine_->geometry().topLeft();
        sizeArea = priceLine_->size.translated(offset);
        badgeArea = priceLine_->badge.translated(offset);
    }
    // The areas are tested from the most specific to the least. A point outside all of them gets
    // the order's id and owner.
    if (sizeArea.contains(point)) return sizeHelp(inputs_.order, inputs_.levelTotal, numbers_);
    if (!badgeArea.isEmpty() && badgeArea.contains(point)) return bookText(L10n::L4Presentation::accountOrder());
    if (owner_->isVisible() && owner_->geometry().contains(point)) {
        return bookText(L10n::L4Presentation::highlightWallet());
    }
    return orderDetails(inputs_.order);
}

bool L4InlineOrderRow::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        // Qt passes a tool tip event that a child ignores on to its parent, with the position in
        // the parent's coordinates. That is how points over the price line can arrive here.
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        QToolTip::showText(help->globalPos(), plainToolTip(text), this);
        return true;
    }
    return QWidget::event(event);
}

std::vector<L4InlineOrderRow::MenuEntry> L4InlineOrderRow::menuEntries() const {
    std::vector<MenuEntry> entries;
    const bool usable = inputs_.usable;
    // This entry is listed even when the row is not usable, then greyed out, whereas the next one
    // appears only if there is a handler for it.
    entries.push_back(MenuEntry{bookText(L10n::L4Presentation::usePrice(priceText(inputs_.order, numbers_).toStdString())),
                                usable, actions_.onPrice, MenuCommand::usePrice});
    if (actions_.onInspectOrders) {
        entries.push_back(MenuEntry{bookText(L10n::InlineBook::viewAllAtPrice()), usable, actions_.onInspectOrders,
                                    MenuCommand::viewAllAtPrice});
    }
    return entries;
}

void L4InlineOrderRow::runMenuCommand(MenuCommand command) const {
    for (const MenuEntry& entry : menuEntries()) {
        // The entries are built afresh from the present inputs, so one that was enabled when the
        // menu opened does nothing if the row has become unusable since.
        if (entry.command == command && entry.enabled && entry.action) entry.action();
    }
}

L4InlineOrderRow* L4InlineOrderRow::find(const QWidget* scope, std::uint64_t oid) {
    if (scope == nullptr) return nullptr;
    const auto matches = [oid](const QObject* object) -> L4InlineOrderRow* {
        auto* row = qobject_cast<L4InlineOrderRow*>(const_cast<QObject*>(object));
        return row != nullptr && row->inputs_.order.identity().oid() == oid ? row : nullptr;
    };
    // Looks at the scope itself and then at its direct children, not deeper. The first test serves
    // a row without a parent, which is its own scope.
    if (L4InlineOrderRow* row = matches(scope)) return row;
    for (const QObject* child : scope->children()) {
        if (L4InlineOrderRow* row = matches(child)) return row;
    }
    return nullptr;
}

void L4InlineOrderRow::contextMenuEvent(QContextMenuEvent* event) {
    // Every new book may drop or replace this row, also while its menu is open: the menu belongs to the
    // window and ends itself when closed, and a chosen entry looks the order up again by its id among
    // the rows of the same list, acting only when it is still shown (and on what it shows then).
    auto* menu = makeSchemeMenu(window());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The guarded pointer turns null when the list is destroyed, and find() answers null for a
    // null scope, so a late choice has no effect.
    const QPointer<QWidget> scope = parentWidget() != nullptr ? parentWidget() : this;
    const std::uint64_t oid = inputs_.order.identity().oid();
    for (const MenuEntry& entry : menuEntries()) {
        QAction* action = menu->addAction(entry.text);
        action->setEnabled(entry.enabled);
        // The lambda holds the scope, the id and the command but not this row, and with the menu
        // as its context the connection ends when the menu goes.
        QObject::connect(action, &QAction::triggered, menu, [scope, oid, command = entry.command] {
            if (const L4InlineOrderRow* row = find(scope.data(), oid)) row->runMenuCommand(command);
        });
    }
    // Returns at once, unlike exec(), so no nested event loop is running inside this handler when
    // the row is replaced.
    menu->popup(event->globalPos());
    event->accept();
}

void L4InlineOrderRow::viewAllAtPrice() {
    // Applies the same two conditions as the menu entry, for callers that do not go through the
    // menu.
    if (inputs_.usable && actions_.onInspectOrders) actions_.onInspectOrders();
}

void L4InlineOrderRow::copyOwner() {
    const QString address = bookText(inputs_.order.identity().user());
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Emptied first so that the check below proves something: if the clipboard already held this
    // address, a failed write would otherwise look like a successful one.
    clipboard->clear();
    clipboard->setText(address);
    // The checkmark appears only if the text reads back unchanged.
    copied_ = clipboard->text() == address;
    relayout();
}

void L4InlineOrderRow::flash() {
    flashAnimation_->stop();
    // With reduced motion, an inactive window or an unusable row, the leftover of an earlier flash
    // is removed as well, since the stopped animation would leave its last opacity standing.
    if (environment_.reduceMotion || !environment_.active || !inputs_.usable) {
        flashOpacity_ = 0;
        update();
        return;
    }
    // A change in the middle of a fade starts again at full strength, so each one is equally
    // visible.
    flashOpacity_ = flashStart;
    flashAnimation_->setStartValue(flashStart);
    flashAnimation_->setEndValue(0.0);
    flashAnimation_->start();
    update();
}

QString L4InlineOrderRow::sizeText(const L4Order& order, bool quoteUnits, std::int64_t sizeDecimals,
                                   const NumberFormattingPreferences& numbers) {
    if (quoteUnits) {
        // A size of 0.5 at a price of 2000 gives an amount of 1000. If the multiplication fails,
        // the placeholder for an unavailable figure is shown in place of a wrong number.
        DecimalStatus status;
        const Decimal amount = Decimal::multiply(order.size(), order.identity().price(), &status);
        if (status.failed()) return bookText(std::string(kUnavailableFigure));
        return bookText(NumberDisplay{numbers.selection()}.decimal(amount, {2, 2}));
    }
    // The number of decimals is limited to 0 to 38 before it is narrowed to int: -1 becomes 0 and
    // 40 becomes 38.
    return bookText(Format::bookQuantity(numbers, order.size(), static_cast<int>(std::clamp<std::int64_t>(sizeDecimals, 0, 38))));
}

QString L4InlineOrderRow::priceText(const L4Order& order, const NumberFormattingPreferences& numbers) {
    // Formatted by significant digits, not by a fixed number of decimals, so a very small price
    // keeps its digits.
    return bookText(NumberDisplay{numbers.selection()}.significant(order.identity().price(), {1, 38}));
}

std::optional<double> L4InlineOrderRow::share(const L4Order& order, const std::optional<Decimal>& levelTotal) {
    // A missing, invalid, zero or negative total has no share. The test also keeps the division
    // below from dividing by zero.
    if (!levelTotal || levelTotal->isNaN() || levelTotal->sign() <= 0) return std::nullopt;
    const double ratio = Decimal::divide(order.size(), *levelTotal).toDouble();
    if (!std::isfinite(ratio)) return std::nullopt;
    // An order larger than its total, such as 30 of 20, counts as the whole level, so the bar does
    // not extend past the row.
    return std::clamp(ratio, 0.0, 1.0);
}

QString L4InlineOrderRow::sizeHelp(const L4Order& order, const std::optional<Decimal>& levelTotal,
                                   const NumberFormattingPreferences& numbers) {
    if (const auto part = share(order, levelTotal)) {
        // A share of 0.125 becomes 12.5 percent. When no share can be worked out, the tool tip
        // falls back to the order's details.
        const Decimal percent = Decimal::fromDouble(*part * 100);
        return bookText(
            L10n::L4Presentation::levelShare(NumberDisplay{numbers.selection()}.decimal(percent, {0, 1})));
    }
    return orderDetails(order);
}

QString L4InlineOrderRow::orderDetails(const L4Order& order) {
    // Gives the owner in full, since the row itself shows only the shortened form.
    return bookText(L10n::InlineBook::orderDetails(std::to_string(order.identity().oid()), order.identity().user()));
}

QString L4InlineOrderRow::shortAddress(const std::string& address) {
    const QString text = bookText(address);
    // Up to 10 characters stay as they are. Longer texts keep the first 6 and the last 4 around an
    // ellipsis, so abcdefghijklmno becomes abcdef…lmno, 11 characters in all.
    if (text.size() <= 10) return text;
    return text.left(6) + QChar(0x2026) + text.right(4);
}

double L4InlineOrderRow::tintOpacity(const std::optional<std::string>& selectedWallet, const std::string& owner) {
    // With no selection, every row gets the faint tint.
    return selectedWallet && *selectedWallet == owner ? 0.16 : 0.035;
}

} // namespace veltrane

/*
 * Builds the order ticket's column of widgets once, then keeps it in step with the workspace.
 * Clicks and edits go out to the draft, the commands, the router or the ticket object, and
 * refresh() reads the resulting state back into the widgets, so build() has to finish before the
 * first refresh(). Height takes a separate path: layout and resize events reach eventFilter(),
 * which calls fitSections() to pick the gaps between sections, and that ends in fitTerms(), which
 * sizes the scrolling view of the order's terms. Coroutines started by buttons go through run(),
 * and the destructor cancels the handles it keeps.
 */
#include "VeltraneApp/ticket/OrderEntryView.h"

#include <algorithm>
#include <vector>

#include <QCheckBox>
#include <QSignalBlocker>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtMath>

#include "VeltraneApp/account/AccountService.h"
#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/LineEditAccessible.h"
#include "VeltraneApp/design/MenuPickerButton.h"
#include "VeltraneApp/design/OrderSubmitButton.h"
#include "VeltraneApp/design/PickerAccessible.h"
#include "VeltraneApp/design/ProtectionSizingView.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/StyledButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneCore/design/OrderLabels.h"
#include "VeltraneApp/design/SchemeMenu.h"
#include "VeltraneApp/design/SegmentAccessible.h"
#include "VeltraneApp/design/WorkspaceCheckBox.h"
#include "VeltraneApp/execution/ExecutionService.h"
#include "VeltraneApp/execution/WorkspaceExecution.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/CommandPanels.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/OrderEntryView.h"
#include "VeltraneApp/shell/AccessibleText.h"
#include "VeltraneApp/ticket/EntryProtectionEditor.h"
#include "VeltraneApp/ticket/ExecutionStatusView.h"
#include "VeltraneApp/ticket/SlippageEditor.h"
#include "VeltraneApp/ticket/TicketAccountSummary.h"
#include "VeltraneApp/wallet/WorkspaceWallet.h"
#include "VeltraneApp/ticket/OrderFocusAnchor.h"
#include "VeltraneApp/workspace/TradingLimitService.h"
#include "VeltraneApp/workspace/TicketPieces.h"
#include "VeltraneApp/workspace/WalletOperationGate.h"
#include "VeltraneApp/workspace/services/WorkspaceProtection.h"
#include "VeltraneApp/workspace/services/IdleTradingSetupFlow.h"

namespace veltrane {

namespace {

// A member called text hides this function, which is why LeverageButton below, with
// QAbstractButton::text() in scope, calls QString::fromStdString directly.
QString text(const std::string& value) { return QString::fromStdString(value); }

// The view the order's terms scroll in: as wide as they need (the ticket's column never cuts them
// sideways), its height set by the ticket.
class TicketTermsScroll final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Replaces the width and leaves the height to the base class, because fitTerms() fixes the
    // real height with setFixedHeight().
    QSize minimumSizeHint() const override {
        QSize size = QScrollArea::minimumSizeHint();
        // There is no content until buildTicketGroup() calls setWidget(); a hint asked for before
        // that is the base class's own.
        if (const QWidget* content = widget()) size.setWidth(content->minimumSizeHint().width());
        return size;
    }
    // QScrollArea bounds its own hint by a multiple of the font height, so a wide content would be
    // reported too narrow; the content's width is taken directly. fitSections() reads the height
    // of this hint as long as no fixed height has been set.
    QSize sizeHint() const override {
        QSize size = QScrollArea::sizeHint();
        if (const QWidget* content = widget()) size.setWidth(content->sizeHint().width());
        return size;
    }
};

// The height a layout item takes at `width`, within its bounds.
int ticketItemHeight(QLayoutItem* item, int width) {
    // Wrapped text grows taller as the column narrows, so such an item is asked for its height at
    // the real width, and its minimum wins where larger: 30 at this width with a minimum of 44
    // gives 44. Other items answer with their size hint whatever the width.
    return item->hasHeightForWidth() ? std::max(item->heightForWidth(width), item->minimumSize().height())
                                     : item->sizeHint().height();
}

// The heights at which a view of `layout`'s widget (laid out `width` wide, from `top`) may end without
// cutting one of its rows: the bottom of each shown item of the stack and, `depth` stacks down, of each
// row of an item that is a vertical stack itself.
void collectTicketRowEnds(QLayout* layout, int top, int width, int depth, std::vector<int>& ends) {
    // Results are added to `ends` in the coordinates of `top`, which lets the recursion pass its
    // own y and have nested rows land in the same scale as the outer ones.
    auto* box = qobject_cast<QBoxLayout*>(layout);
    // A horizontal row has no row ends inside it, so nothing is added for it here; its bottom edge
    // is added by the caller's loop.
    if (box == nullptr || box->direction() != QBoxLayout::TopToBottom) return;
    const QMargins margins = layout->contentsMargins();
    // Before the first layout the margins can exceed the width; a negative width would make no
    // sense to heightForWidth().
    const int inner = std::max(0, width - margins.left() - margins.right());
    int y = top + margins.top();
    int shown = 0;
    for (int i = 0; i < box->count(); ++i) {
        QLayoutItem* item = box->itemAt(i);
        // Hidden widgets and stretches count as empty. They take neither height nor a gap, just as
        // in the box layout's own arithmetic.
        if (item->isEmpty()) continue;
        // The gap goes before a shown item from the second on, so hidden items leave no double
        // gap. Items 20, 30 and 40 high with a gap of 10 from top 0 end at 20, 60 and 110. A
        // layout's spacing can be negative when it is left to the style, hence the lower bound of
        // 0.
        if (shown++ > 0) y += std::max(0, box->spacing());
        const int height = ticketItemHeight(item, inner);
        // An item is either a widget that may carry a layout or a layout nested directly in the
        // stack; both can hold rows worth stopping at.
        QLayout* rows = item->widget() != nullptr ? item->widget()->layout() : item->layout();
        // The nested stack starts at this item's top and adds its own margins. Its rows are
        // collected before the item's own bottom, but callers must not rely on sorted input:
        // fitTerms() looks for the largest end that fits.
        if (depth > 0 && rows != nullptr) collectTicketRowEnds(rows, y, inner, depth - 1, ends);
        y += height;
        ends.push_back(y);
    }
}

// Used for the whole terms widget, whose wrapped labels make its height depend on the width.
// Without such content the size hint is enough.
int ticketContentHeight(const QWidget* content, int width) {
    return content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
}

// A text field's value from the workspace, without moving the caret of an unchanged text.
void showText(QLineEdit* field, const std::string& value) {
    // A keystroke goes to the draft and comes back here through refresh(), usually with the same
    // text. Setting it again would also clear the field's undo history. When the text does differ,
    // setText() does not emit textEdited, so a value from the workspace is not sent back as the
    // trader's edit.
    if (field->text().toStdString() != value) field->setText(text(value));
}

// The same guard for a Field: it is written when the draft holds something other than what the
// field shows, for instance after a change made elsewhere in the workspace.
void showField(Field* field, const std::string& value) {
    if (field->value().toStdString() != value) field->setValue(text(value));
}

// The rounded fill behind a group: `fill` in a continuous rounded rectangle of `radius`.
class FilledBox : public QWidget {
public:
    FilledBox(const QColor& fill, double radius, QWidget* parent) : QWidget(parent), fill_(fill), radius_(radius) {}

protected:
    // Fills the whole widget; the children lie on top and are kept off the rounded edge by the
    // padding of the layout placed in the box.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, QRectF(rect()), radius_, fill_);
    }

private:
    QColor fill_;
    double radius_;
};

// One side of the side picker: the title in the side's colour on the selected-segment fill when it
// is the draft's side, else muted on clear.
class SideButton : public QPushButton {
public:
    SideButton(OrderSide side, const Palette& colors, ScaledFonts& fonts, QWidget* parent)
        : QPushButton(parent), side_(side), colors_(colors) {
        setFlat(true);
        // Both sides stretch sideways to share the picker's width, while the fixed vertical policy
        // makes sizeHint() decide the height.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        fonts.add(this, 13, WorkspaceFontWeight::semibold);
        // The palette holds the colour the title is drawn in, for whatever reads it (the style's
        // focus frame, accessibility tools).
        setTextColor(this, labelColor());
    }
    // refresh() calls this on every pass, so an unchanged side returns before the accessibility
    // state and the palette are touched.
    void setSelected(bool selected) {
        if (selected == selected_) return;
        selected_ = selected;
        setSegmentChosen(this, selected);
        setTextColor(this, labelColor());
        update();
    }
    bool selected() const { return selected_; }
    // The one source of the title's colour: paintEvent() draws with it and the palette stores it,
    // so the two agree as long as setSelected() updates the palette after changing selected_.
    QColor labelColor() const {
        if (!selected_) return colors_.muted();
        return side_ == OrderSide::buy ? ticketBuyColor(colors_.scheme) : ticketSellColor(colors_.scheme);
    }
    // Measured from the text and padding alone, because paintEvent() draws no style frame that
    // would need room.
    QSize sizeHint() const override {
        const double scale = workspaceTextScale(this);
        return {fontMetrics().horizontalAdvance(text()) + 16,
                fontMetrics().height() + qRound(workspaceLength(18, scale))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The unselected side paints no fill, which lets the picker's faint box show through and
        // makes the chosen side stand out as a raised segment.
        if (selected_) {
            fillRounded(painter, QRectF(rect()), 6,
                        colors_.scheme == ColorScheme::dark ? QColor::fromRgbF(0.125f, 0.133f, 0.141f)
                                                            : QColor(Qt::white));
        }
        painter.setPen(labelColor());
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    OrderSide side_;
    Palette colors_;
    bool selected_ = false;
};

// The header's leverage button: "Leverage" muted and the leverage in the text colour on a faint
// rounded fill with a hairline border.
class LeverageButton : public QPushButton {
public:
    LeverageButton(const Palette& colors, ScaledFonts& fonts, QWidget* parent) : QPushButton(parent), colors_(colors) {
        setFlat(true);
        fonts.add(this, 12, WorkspaceFontWeight::medium, WorkspaceFontDesign::monospaced);
        // The palette holds the fainter of the two colours it draws in.
        setTextColor(this, colors_.muted());
    }
    // The second half of the test below matters on the first call: value_ starts empty, so an
    // empty first value would pass for unchanged and the button would be left without its caption.
    void setValue(const QString& value) {
        // The ticket passes the value at every refresh: the same one again neither lays out nor draws.
        if (value == value_ && !text().isEmpty()) return;
        value_ = value;
        // paintEvent() draws the caption and the value separately and does not use this text. It
        // is set so that assistive technology, which falls back to a button's text for its name,
        // hears both parts.
        setText(QString::fromStdString(L10n::Common::leverage()) + QStringLiteral(" ") + value);
        // sizeHint() measures value_, so a change from a short to a longer leverage has to make
        // the header row lay itself out again.
        updateGeometry();
        update();
    }
    const QString& value() const { return value_; }
    QSize sizeHint() const override {
        const double scale = workspaceTextScale(this);
        // The 28 points of padding, before scaling, hold the 10-point inset at both ends and leave
        // 8 between the two texts: 28 - 2 * 10 = 8.
        return {fontMetrics().horizontalAdvance(caption()) + fontMetrics().horizontalAdvance(value_) +
                    qRound(workspaceLength(28, scale)),
                fontMetrics().height() + qRound(workspaceLength(14, scale))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double scale = workspaceTextScale(this);
        const QRectF box(rect());
        fillRounded(painter, box, 6, withOpacity(colors_.text(), 0.045));
        // With increased contrast the border is four times as opaque, 0.3 against 0.075, since the
        // fill behind it is too faint to mark the button's edge.
        strokeInside(painter, box, 6, 1,
                     withOpacity(colors_.text(), colors_.contrast == ColorSchemeContrast::increased ? 0.3 : 0.075));
        painter.setFont(font());
        const double inset = workspaceLength(10, scale);
        painter.setPen(colors_.muted());
        // The caption keeps to the left inset and the value to the right one, so extra width opens
        // up between them. In a box narrower than sizeHint() the two would run into each other.
        painter.drawText(box.adjusted(inset, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, caption());
        painter.setPen(colors_.text());
        painter.drawText(box.adjusted(0, 0, -inset, 0), Qt::AlignVCenter | Qt::AlignRight, value_);
    }

private:
    QString caption() const { return QString::fromStdString(L10n::Common::leverage()); }
    Palette colors_;
    QString value_;
};

// The slippage summary as a button in the buy colour: a faint fill (stronger while hovered or while
// the editor is open) with a hairline border.
class SlippageButton : public QPushButton {
public:
    SlippageButton(const Palette& colors, ScaledFonts& fonts, QWidget* parent) : QPushButton(parent), colors_(colors) {
        setFlat(true);
        fonts.add(this, 11, WorkspaceFontWeight::medium, WorkspaceFontDesign::monospaced);
        setTextColor(this, ticketBuyColor(colors_.scheme));
    }
    // Called both from eventFilter() on hover and from refresh(). Both pass "hovered or editor
    // open", so leaving the button with the pointer does not drop the emphasis while the editor is
    // open.
    void setEmphasised(bool emphasised) {
        if (emphasised == emphasised_) return;
        emphasised_ = emphasised;
        update();
    }
    // The width follows the summary text, so a new summary set by refresh() changes the size of
    // the button in its row.
    QSize sizeHint() const override {
        const double scale = workspaceTextScale(this);
        return {fontMetrics().horizontalAdvance(text()) + qRound(workspaceLength(18, scale)),
                fontMetrics().height() + qRound(workspaceLength(10, scale))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor buy = ticketBuyColor(colors_.scheme);
        const QRectF box(rect());
        fillRounded(painter, box, 6, withOpacity(buy, emphasised_ ? 0.18 : 0.08));
        strokeInside(painter, box, 6, 1, withOpacity(buy, 0.3));
        painter.setPen(buy);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    Palette colors_;
    bool emphasised_ = false;
};

// A plain-style text button (the size unit toggle).
QPushButton* textButton(ScaledFonts& fonts, const QColor& color, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Removes the toolkit's border and padding, so the button takes no more room than its text and
    // lines up with the caption on the same line.
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; }"));
    fonts.add(button, 10, WorkspaceFontWeight::regular);
    setTextColor(button, color);
    return button;
}

// Makes the box without connecting it. The caller connects toggled, and refresh() must block
// signals when it sets the state.
QCheckBox* checkbox(ScaledFonts& fonts, const QString& title, const Palette& colors, const QColor& color, double scale,
                    QWidget* parent) {
    auto* box = new WorkspaceCheckBox(title, scale, parent);
    // The box in the ticket's scheme wherever the ticket is shown, not the toolkit's white.
    schemeControl(box, colors);
    fonts.add(box, 11, WorkspaceFontWeight::regular);
    setTextColor(box, color);
    return box;
}

} // namespace

OrderEntryView::OrderEntryView(const TicketPieces& pieces, NumberFormattingPreferences& numbers,
                               std::shared_ptr<Clock> clock, boost::asio::any_io_executor main, bool detached, ColorScheme scheme,
                               ColorSchemeContrast contrast, double scale, Actions actions, QWidget* parent)
    : QWidget(parent), pieces_(pieces), ticket_(pieces, numbers, std::move(clock)), main_(std::move(main)),
      detached_(detached),
      colors_{scheme, contrast}, scale_(scale), actions_(std::move(actions)) {
    setObjectName(detached ? QStringLiteral("detachedOrderEntryView") : QStringLiteral("orderEntryView"));
    // The size field takes text from assistive technology as typed text.
    installLineEditAccessible();
    // Set before build(), because labels and buttons register their fonts with fonts_ as they are
    // created.
    fonts_.setScale(scale);
    // The bindings have to exist before build(): the trigger and price fields take theirs as a
    // constructor argument, and the size section connects to sizeFocus_.
    sizeFocus_ = new FocusBinding(this);
    triggerFocus_ = new FocusBinding(this);
    priceFocus_ = new FocusBinding(this);
    // A review or leverage editor that is already open counts as seen. Without this, the first
    // refresh() would take its id for a new one in followWindowHooks(), and a detached ticket
    // would call the main window forward as soon as it was made.
    if (const auto& preview = pieces_.placement.preview()) previewID_ = preview->id;
    if (const auto& adjustment = pieces_.router.leverageAdjustment()) adjustmentID_ = adjustment->id;
    build();
    // Made after build(), because its callback sets the focus bindings and the size binding's
    // listener reaches for sizeField_. The role tells the detached ticket's anchor from the one in
    // the main window.
    anchor_ = new OrderFocusAnchor(pieces_, detached ? WorkspaceWindowRole::execution : WorkspaceWindowRole::main,
                                   [this] { runFocusAction(); }, this);
    // The sources whose state the column shows. They are attached after build(), since refresh()
    // uses the widgets without checking that they exist.
    refreshes_.observe(&pieces_.changes);
    refreshes_.observe(&pieces_.marketDirectory.notifier());
    refreshes_.observe(&pieces_.services.account);
    refreshes_.observe(&pieces_.tradingLimits);
    // The execution service is not passed as a QObject by its declared type, so the cast looks up
    // the QObject part of the actual object at run time.
    refreshes_.observe(dynamic_cast<QObject*>(&pieces_.services.execution));
    refreshes_.observe(pieces_.services.wallet.changes());
    // Fills the widgets at once; several labels are created empty and would stay blank until the
    // first change reported by a source.
    refresh();
}

// The anchor is a child object, which QWidget's destructor deletes after this class's own members
// are gone. It is detached here, while the bindings and the ticket its callback uses still exist.
OrderEntryView::~OrderEntryView() {
    if (anchor_ != nullptr) anchor_->detach();
    // The submit task holds a pointer to ticket_, a member of this view, so outstanding work is
    // cancelled before the members are destroyed.
    for (const auto& task : tasks_) task->cancel();
}

// Starts a coroutine on the main executor and keeps its handle, which is what lets the destructor
// cancel it. Calls do not wait for one another: two clicks start two tasks.
void OrderEntryView::run(std::function<Task<void>()> work) {
    // Finished handles are dropped when the next task starts, so the list does not grow with the
    // number of clicks; the last finished ones stay until then.
    std::erase_if(tasks_, [](const std::shared_ptr<TaskHandle>& task) { return task->isFinished(); });
    tasks_.push_back(std::make_shared<TaskHandle>(TaskHandle::spawn(main_, std::move(work))));
}

// MARK: Building

void OrderEntryView::build() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = makeColumnScroll(QStringLiteral("ticketScroll"), this);
    // The detached ticket is its window's whole content: what does not fit scrolls into view, with a
    // scroll bar to show that there is more (the workspace's ticket column scrolls without one).
    scroll_->setVerticalScrollBarPolicy(detached_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll_);
    // Created without a parent; setWidget() further down hands ownership to the scroll area.
    column_ = new QWidget;
    column_->setObjectName(QStringLiteral("ticketColumn"));
    column_->setAutoFillBackground(false);
    auto* stack = new WorkspaceVStack({}, sectionGap, scale_, column_);
    // The three stacks registered here, for the column, the ticket group and the terms, are the
    // ones whose spacing fitSections() switches. A stack left out of this list would keep its
    // usual gaps in a short window.
    sectionStacks_.push_back(stack);
    applyWorkspacePadding(stack, workspaceAllEdges, 20, scale_);
    // Sections appear from top to bottom in the order they are added. fitTerms() walks the same
    // order to learn how much height lies above the ticket group.
    stack->add(buildHeader());
    builderNotice_ = buildBuilderNotice();
    stack->add(builderNotice_);
    ticketGroup_ = buildTicketGroup();
    stack->add(ticketGroup_);
    separator_ = ticketSeparator(colors_.text(), colors_.contrast, column_);
    stack->add(separator_);
    status_ = new ExecutionStatusView(
        [this] { return ticket_.clock().monotonicSeconds(); },
        [this] {
            // The service is looked up when the button is pressed, not when the view is built, and
            // without one the press does nothing.
            if (ExecutionService* service = ticket_.executionService()) {
                run([service]() -> Task<void> { co_await service->reconcile(); });
            }
        },
        colors_.scheme, colors_.contrast, scale_, column_);
    // Acknowledging is a plain call and needs no task, unlike the status check above, which is a
    // coroutine and has to go through run().
    status_->setAcknowledgeAction([this] {
        if (ExecutionService* service = ticket_.executionService()) service->acknowledgeUnresolved();
    });
    stack->add(status_);
    statusSeparator_ = ticketSeparator(colors_.text(), colors_.contrast, column_);
    stack->add(statusSeparator_);
    account_ = new TicketAccountSummary(ticket_, colors_.scheme, colors_.contrast, scale_, column_);
    stack->add(account_);
    // Takes the spare height in a tall window, keeping the sections together at the top. A stretch
    // counts as an empty item, so the height sums below pass over it.
    stack->addStretch(1);
    scroll_->setWidget(column_);
    // The scroll area fills its widget with the toolkit's window colour; the ticket paints its own.
    column_->setAutoFillBackground(false);
    // With neither the column nor the viewport filling itself, the background drawn by
    // paintEvent() of this view shows behind the sections.
    scroll_->viewport()->setAutoFillBackground(false);
    // The gaps follow the column's height and the sections shown.
    scroll_->viewport()->installEventFilter(this);
    // eventFilter() waits for a Resize of the viewport and a LayoutRequest of the column; the
    // terms get a filter of their own in buildTicketGroup().
    column_->installEventFilter(this);
}

// Chooses between the usual and the compact gaps. The choice is made on the height the column
// would have with usual gaps and unclipped terms, whatever it shows at the moment. Measuring the
// current state instead would let compact gaps make the column fit, bring the usual gaps back, and
// so flip for ever.
void OrderEntryView::fitSections() {
    if (scroll_ == nullptr || column_ == nullptr || column_->layout() == nullptr) return;
    const QWidget* port = scroll_->viewport();
    int needed = column_->hasHeightForWidth() ? column_->heightForWidth(port->width()) : column_->sizeHint().height();
    // What the column asks for with all of the order's terms in view, whatever their view shows now.
    if (termsScroll_ != nullptr && ticketGroup_ != nullptr && !ticketGroup_->isHidden()) {
        // Equal minimum and maximum mean that fitTerms() has already fixed the view's height, and
        // that figure is part of `needed`. Before that the layout goes by the size hint.
        const int shown = termsScroll_->minimumHeight() == termsScroll_->maximumHeight() ? termsScroll_->minimumHeight()
                                                                                       : termsScroll_->sizeHint().height();
        // Swaps the height the view shows now for the height of its content. A column asking for
        // 900 with 400 of 600 pixels of terms in view really needs 900 + 600 - 400 = 1100.
        needed += ticketContentHeight(terms_, termsWidth()) - shown;
    }
    if (compact_) {
        // What the usual gaps would add: one per shown section after the first of each stack.
        const int extra = qRound(workspaceLength(sectionGap, scale_)) - qRound(workspaceLength(compactSectionGap, scale_));
        for (const WorkspaceVStack* stack : sectionStacks_) {
            int shown = 0;
            for (int i = 0; i < stack->count(); ++i) shown += stack->itemAt(i)->isEmpty() ? 0 : 1;
            // One gap fewer than there are shown sections; the lower bound covers a stack in which
            // nothing is shown, which would otherwise subtract a gap.
            needed += std::max(0, shown - 1) * extra;
        }
    }
    const bool compact = needed > port->height();
    // New spacing makes the layout ask for another pass, which comes back here through
    // eventFilter(). Acting on a change alone ends that round.
    if (compact != compact_) {
        compact_ = compact;
        for (WorkspaceVStack* stack : sectionStacks_) stack->setSpacingPoints(compact ? compactSectionGap : sectionGap, scale_);
    }
    // Runs even when the gaps stay as they were, since a resize or a section shown or hidden
    // alters the room for the terms as well.
    fitTerms();
}

// The width inside the column's side margins, used both for measuring the terms and for the
// sections around them, so that wrapped labels are measured at one width. It is 0, not negative,
// while the viewport is narrower than the margins.
int OrderEntryView::termsWidth() const {
    const QMargins margins = column_->layout()->contentsMargins();
    return std::max(0, scroll_->viewport()->width() - margins.left() - margins.right());
}

// Fixes the height of the terms view so that "Place Order" stays in sight where the window allows
// it. The starting value is the full content height, which is also the result for a detached
// ticket or a hidden ticket group.
void OrderEntryView::fitTerms() {
    if (termsScroll_ == nullptr || terms_->layout() == nullptr || ticketGroup_ == nullptr) return;
    const int width = termsWidth();
    const int whole = ticketContentHeight(terms_, width);
    int height = whole;
    // The casts rest on build() and buildTicketGroup(), which give both widgets a vertical stack.
    auto* columnStack = static_cast<QBoxLayout*>(column_->layout());
    auto* groupStack = static_cast<QBoxLayout*>(ticketGroup_->layout());
    // The detached ticket is its window's whole content, which scrolls with a scroll bar of its own: its
    // terms stay in that one view.
    if (!detached_ && !ticketGroup_->isHidden() && columnStack != nullptr && groupStack != nullptr) {
        // The column from its top to "Place Order" and to the end of the ticket group (the notices under
        // it), with the terms' view left out, and the column's own bottom padding below it. All the terms
        // show where they fit above "Place Order". Otherwise their view takes what the group leaves, or,
        // where that is less than their least height, what "Place Order" leaves (the notices under it
        // then give way with the sections below: the column scrolls to them).
        const QMargins margins = columnStack->contentsMargins();
        // Becomes the y at which the ticket group starts. With a top margin of 20, a header of 30
        // and a gap of 10 it ends at 60.
        int through = margins.top();
        int shown = 0;
        for (int i = 0; i < columnStack->count(); ++i) {
            QLayoutItem* item = columnStack->itemAt(i);
            if (item->widget() == nullptr || item->isEmpty()) continue;
            if (shown++ > 0) through += columnStack->spacing();
            // Stops after the gap above the group has been added but before the group's own
            // height, which is summed separately below.
            if (item->widget() == ticketGroup_) break;
            through += ticketItemHeight(item, width);
        }
        // Two sums over the ticket group without the terms' height: inGroup runs to the group's
        // end, throughSubmit stops at the bottom of "Place Order".
        int inGroup = 0;
        int throughSubmit = 0;
        for (int i = 0, shownInGroup = 0; i < groupStack->count(); ++i) {
            QLayoutItem* item = groupStack->itemAt(i);
            if (item->widget() == nullptr || item->isEmpty()) continue;
            if (shownInGroup++ > 0) inGroup += groupStack->spacing();
            // The gap above the terms view is already in the sum and stays there. Its height is
            // left out because that is the value being worked out.
            if (item->widget() == termsScroll_) continue;
            inGroup += ticketItemHeight(item, width);
            if (item->widget() == submit_) throughSubmit = inGroup;
        }
        // The height from the group's top to the column's bottom padding. A viewport of 700 with
        // the group starting at 60 and a bottom margin of 20 leaves 620.
        const int room = scroll_->viewport()->height() - through - margins.bottom();
        // Capped at the full content height, so short terms are not stretched. It also keeps the
        // lower bound of std::clamp() from exceeding the upper one, which would be undefined
        // behaviour.
        const int least = std::min(whole, qCeil(workspaceLength(termsLeastHeight, scale_)));
        if (room - throughSubmit < whole) {
            // With 150 through the submit button, 250 for the whole group and a least height of
            // 200, a room of 620 gives 620 - 250 = 370. A room of 400 would give 150 that way, too
            // little, so the notices are given up and the result is 400 - 150 = 250.
            const int left = room - inGroup >= least ? room - inGroup : room - throughSubmit;
            // Where even the second choice is below the least height, the least height wins and
            // the column itself has to scroll.
            height = std::clamp(left, least, whole);
            // The view ends below the last row it shows whole, not through the middle of the next.
            std::vector<int> ends;
            // One level down reaches the rows inside sections such as the size section or the
            // estimates, so a tall section can be divided between its rows. Positions count from
            // the top of the terms.
            collectTicketRowEnds(terms_->layout(), 0, width, 1, ends);
            int fitting = 0;
            // Takes the lowest row end that still fits: for ends at 80, 200, 340 and 410 and a
            // height of 370, the view becomes 340 high.
            for (const int end : ends) {
                if (end <= height) fitting = std::max(fitting, end);
            }
            // If not even the first row fits, the clamped height stays; taking 0 would make the
            // terms vanish. Ending at a row can bring the view below the least height.
            if (fitting > 0) height = fitting;
        }
    }
    // setFixedHeight() sets off another layout pass, which leads back here through eventFilter().
    // Skipping an unchanged height lets the layout come to rest.
    if (termsScroll_->minimumHeight() != height || termsScroll_->maximumHeight() != height) {
        termsScroll_->setFixedHeight(height);
    }
}

QWidget* OrderEntryView::buildHeader() {
    auto* header = new QWidget(column_);
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale_, header);
    auto* leverage = new LeverageButton(colors_, fonts_, header);
    leverage->setObjectName(QStringLiteral("leverageButton"));
    leverage->setToolTip(text(L10n::OrderEntryView::adjustLeverageForThisMarket()));
    // The click does not open an editor from here. Once the router holds a leverage adjustment,
    // followWindowHooks() sees its id and lets a detached ticket bring the main window forward.
    connect(leverage, &QPushButton::clicked, this, [this] { ticket_.prepareLeverageAdjustment(); });
    leverageButton_ = leverage;
    detachButton_ = new QuietButton({}, false, colors_.scheme, colors_.contrast, scale_, header);
    detachButton_->setObjectName(QStringLiteral("detachButton"));
    detachButton_->setLabel(new SymbolImage(QStringLiteral("arrow.up.right.square"), 13, colors_.text(), scale_));
    detachButton_->setToolTip(text(L10n::Common::detachExecutionPanel()));
    // The button shows a symbol and has no text that could serve as its name, so a screen reader
    // depends on this one.
    detachButton_->setAccessibleName(text(L10n::Common::detachExecutionPanel()));
    connect(detachButton_, &QPushButton::clicked, this, [this] {
        // The host may leave this action unset; calling an empty std::function would throw.
        if (actions_.openWindow) actions_.openWindow("execution");
    });
    row->add(leverageButton_);
    row->addStretch(1);
    row->add(detachButton_);
    return header;
}

// Stands in for the ticket group: refresh() shows one or the other depending on whether a builder
// perpetual is selected.
QWidget* OrderEntryView::buildBuilderNotice() {
    auto* notice = new QWidget(column_);
    notice->setObjectName(QStringLiteral("builderNotice"));
    auto* stack = new WorkspaceVStack(Qt::AlignLeft, 8, scale_, notice);
    stack->add(ticketLabel(fonts_, text(L10n::Common::marketDataOnly()), 13, WorkspaceFontWeight::semibold,
                           colors_.text(), notice));
    auto* note = ticketLabel(fonts_, text(L10n::OrderEntryView::dxm3ChartsOrderBooksAndTradesAreAvailableTrading()),
                             11, WorkspaceFontWeight::regular, colors_.muted(), notice);
    // Wrapping makes the label's height depend on its width, which is why the height sums in this
    // class ask for heightForWidth().
    note->setWordWrap(true);
    stack->add(note);
    return notice;
}

QWidget* OrderEntryView::buildSideButtons() {
    auto* box = new FilledBox(withOpacity(colors_.text(), 0.035), 8, column_);
    auto* row = new WorkspaceHStack({}, 3, scale_, box);
    applyWorkspacePadding(row, workspaceAllEdges, 3, scale_);
    buy_ = new SideButton(OrderSide::buy, colors_, fonts_, box);
    sell_ = new SideButton(OrderSide::sell, colors_, fonts_, box);
    buy_->setObjectName(QStringLiteral("buySide"));
    sell_->setObjectName(QStringLiteral("sellSide"));
    // A choice of one: a screen reader hears which side is chosen.
    markSegment(buy_, false);
    markSegment(sell_, false);
    // The click changes the workspace and not the button. The selected look follows when refresh()
    // reads the side back from the draft, so a refused change leaves the picker showing the true
    // side.
    connect(buy_, &QPushButton::clicked, this, [this] { pieces_.commands.selectOrderSide(OrderSide::buy); });
    connect(sell_, &QPushButton::clicked, this, [this] { pieces_.commands.selectOrderSide(OrderSide::sell); });
    // Equal stretch factors keep the two halves the same width whatever their titles.
    row->add(buy_, 1);
    row->add(sell_, 1);
    return box;
}

QWidget* OrderEntryView::buildKindButtons() {
    auto* kinds = new QWidget(column_);
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, 2, scale_, kinds);
    // A button is built for every kind in the list, and refresh() then shows the ones offered for
    // the current market and state. Switching markets thus needs no rebuilding.
    for (const OrderKind kind : allOrderKinds) {
        auto* button = new QuietButton(text(localizedTitle(kind)), false, colors_.scheme, colors_.contrast, scale_, kinds);
        markSegment(button, false);
        // The kind is captured by value, because the loop variable is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [this, kind] { pieces_.draft.setKind(kind); });
        kinds_[kind] = button;
        row->add(button);
    }
    row->addStretch(1);
    return kinds;
}

// Shown while the draft carries a position guard. The purpose label is created empty and the parts
// below it depend on the guard's purpose: the explanation belongs to a reversal, the sizing picker
// and its caption to a protection.
QWidget* OrderEntryView::buildPositionNote() {
    auto* note = new QWidget(column_);
    note->setObjectName(QStringLiteral("positionNote"));
    auto* stack = new WorkspaceVStack({}, 5, scale_, note);
    purposeLabel_ = ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::medium, colors_.text(), note);
    reverseNote_ = ticketLabel(fonts_, text(L10n::OrderEntryView::closesTheCurrentPositionAndOpensTheOppositeSidePartial()),
                               10, WorkspaceFontWeight::regular, colors_.muted(), note);
    reverseNote_->setWordWrap(true);
    sizingPicker_ = new QWidget(note);
    sizingPicker_->setAccessibleName(text(L10n::Common::protectionSize()));
    auto* picker = new WorkspaceHStack(Qt::AlignVCenter, 2, scale_, sizingPicker_);
    for (const ProtectionSizing sizing : {ProtectionSizing::fixed, ProtectionSizing::entirePosition}) {
        auto* button = new QuietButton(text(localizedTitle(sizing)), false, colors_.scheme, colors_.contrast, scale_,
                                       sizingPicker_);
        markSegment(button, false);
        // Sizing goes through the workspace commands, whereas the order kind is written straight
        // to the draft; refresh() reads both back from the draft.
        connect(button, &QPushButton::clicked, this, [this, sizing] { pieces_.commands.setProtectionSizing(sizing); });
        sizings_[sizing] = button;
        picker->add(button, 1);
    }
    sizingCaption_ = new ProtectionSizingView(ProtectionSizing::fixed, {}, {}, colors_.scheme, colors_.contrast, scale_,
                                              note);
    stack->add(purposeLabel_);
    stack->add(reverseNote_);
    stack->add(sizingPicker_);
    stack->add(sizingCaption_);
    return note;
}

// The explanation is fixed text, while the title waits for refresh(), which puts the number of the
// order being modified into it.
QWidget* OrderEntryView::buildModificationNote() {
    auto* note = new QWidget(column_);
    note->setObjectName(QStringLiteral("modificationNote"));
    auto* stack = new WorkspaceVStack({}, 5, scale_, note);
    modificationTitle_ = ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::medium, colors_.text(), note);
    auto* explanation =
        ticketLabel(fonts_, text(L10n::OrderEntryView::theOriginalOrderCanFillBeforeTheExchangeProcessesThis()), 10,
                    WorkspaceFontWeight::regular, colors_.muted(), note);
    explanation->setWordWrap(true);
    stack->add(modificationTitle_);
    stack->add(explanation);
    return note;
}

QWidget* OrderEntryView::buildTriggerGroup() {
    auto* group = new QWidget(column_);
    group->setObjectName(QStringLiteral("triggerGroup"));
    auto* stack = new WorkspaceVStack({}, 22, scale_, group);
    // This row is a bare layout without a widget; adding it to the stack gives its buttons their
    // place in the group.
    auto* row = new WorkspaceHStack(Qt::AlignVCenter, 2, scale_);
    row->add(ticketLabel(fonts_, text(L10n::Common::atTrigger()), 10, WorkspaceFontWeight::regular, colors_.muted(),
                         group));
    row->addStretch(1);
    for (const TriggerExecution execution : {TriggerExecution::market, TriggerExecution::limit}) {
        auto* button = new QuietButton(text(localizedTitle(execution)), false, colors_.scheme, colors_.contrast, scale_,
                                       group);
        markSegment(button, false);
        connect(button, &QPushButton::clicked, this, [this, execution] { pieces_.draft.setTriggerExecution(execution); });
        triggerExecutions_[execution] = button;
        row->add(button);
    }
    stack->add(row);
    triggerField_ = new Field(text(L10n::Common::triggerMarkPrice()), {}, QStringLiteral("USDC"), colors_.scheme,
                              colors_.contrast, scale_, triggerFocus_, {}, group);
    triggerField_->setObjectName(QStringLiteral("triggerField"));
    triggerField_->input()->setMaxLength(OrderTicket::kFieldCharacterLimit);
    // Sends the typed text to the draft unparsed. It returns through showField(), which leaves the
    // field alone when nothing differs.
    connect(triggerField_, &Field::valueEdited, this,
            [this](const QString& value) { pieces_.draft.setTrigger(value.toStdString()); });
    stack->add(triggerField_);
    return group;
}

QWidget* OrderEntryView::buildTimeInForce() {
    auto* row = new QWidget(column_);
    row->setObjectName(QStringLiteral("timeInForceRow"));
    auto* line = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale_, row);
    line->add(ticketLabel(fonts_, text(L10n::Common::timeInForce()), 11, WorkspaceFontWeight::regular, colors_.muted(),
                          row));
    line->addStretch(1);
    timeInForceMenu_ = new MenuPickerButton(row);
    timeInForceMenu_->setObjectName(QStringLiteral("timeInForceMenu"));
    fonts_.add(timeInForceMenu_, 11, WorkspaceFontWeight::regular);
    setTextColor(timeInForceMenu_, colors_.text());
    auto* menu = makeSchemeMenu(timeInForceMenu_);
    for (const TimeInForce tif : allTimesInForce) {
        // The entries are added in the order of allTimesInForce, and refresh() reports the
        // selection as an index into that list, so menu and list must keep the same order.
        menu->addAction(text(localizedTitle(tif)), this, [this, tif] { pieces_.draft.setTimeInForce(tif); });
    }
    timeInForceMenu_->setMenu(menu);
    // A picker named by its caption, its value the chosen entry (the toolkit would name it by its text).
    timeInForceMenu_->setAccessibleName(text(L10n::Common::timeInForce()));
    setPickerSelection(timeInForceMenu_, 0);
    line->add(timeInForceMenu_);
    return row;
}

// Holds the amount with its unit toggle, the row of quick percentages and the capacity caption.
// The amount uses a plain QLineEdit, so this class does the focus reporting that a Field gets by
// being given a binding.
QWidget* OrderEntryView::buildSizeSection() {
    auto* section = new QWidget(column_);
    section->setObjectName(QStringLiteral("sizeSection"));
    auto* stack = new WorkspaceVStack({}, 9, scale_, section);
    auto* head = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale_);
    head->add(ticketLabel(fonts_, text(L10n::Common::orderSize()), 11, WorkspaceFontWeight::regular, colors_.muted(),
                          section));
    head->addStretch(1);
    unitToggle_ = textButton(fonts_, colors_.muted(), section);
    unitToggle_->setObjectName(QStringLiteral("unitToggle"));
    connect(unitToggle_, &QPushButton::clicked, this, [this] { ticket_.toggleSizeUnit(); });
    head->add(unitToggle_);
    stack->add(head);

    auto* entry = new FilledBox(withOpacity(colors_.text(), 0.045), 7, section);
    auto* entryRow = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale_, entry);
    applyWorkspacePadding(entryRow, workspaceVerticalEdges, 14, scale_);
    applyWorkspacePadding(entryRow, workspaceHorizontalEdges, 12, scale_);
    sizeField_ = new QLineEdit(entry);
    sizeField_->setObjectName(QStringLiteral("sizeField"));
    // Its caption is a label of its own above it: a screen reader finds the field by this name.
    sizeField_->setAccessibleName(text(L10n::Common::orderSize()));
    sizeField_->setFrame(false);
    sizeField_->setPlaceholderText(QStringLiteral("0.00"));
    sizeField_->setMaxLength(OrderTicket::kFieldCharacterLimit);
    // A transparent base lets the rounded fill of the surrounding box show; the line edit would
    // otherwise paint its own rectangle over it.
    QPalette clear = sizeField_->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    clear.setColor(QPalette::Text, colors_.text());
    sizeField_->setPalette(clear);
    fonts_.add(sizeField_, 28, WorkspaceFontWeight::medium, WorkspaceFontDesign::monospaced);
    // Reports focus from the field to sizeFocus_ by way of eventFilter(); the connection below
    // carries it the other way.
    sizeField_->installEventFilter(this);
    connect(sizeField_, &QLineEdit::textEdited, this, [this](const QString& value) { pieces_.draft.setSize(value.toStdString()); });
    connect(sizeFocus_, &FocusBinding::changed, this, [this](bool focused) {
        // A FocusIn event also sets the binding and so arrives here. The hasFocus() test keeps
        // that case from asking for focus a second time with a different reason.
        if (focused && !sizeField_->hasFocus()) sizeField_->setFocus(Qt::OtherFocusReason);
    });
    sizeUnit_ = ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, colors_.muted(), entry);
    entryRow->add(sizeField_, 1);
    entryRow->add(sizeUnit_);
    stack->add(entry);

    auto* quick = new WorkspaceHStack(Qt::AlignVCenter, 4, scale_);
    for (const int percentage : OrderTicket::kQuickSizes) {
        auto* button = new QuietButton(QString::number(percentage) + QStringLiteral("%"), false, colors_.scheme,
                                       colors_.contrast, scale_, section);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The percentage is turned into an amount by the ticket, and the resulting size shows up
        // in the field through the draft at the next refresh.
        connect(button, &QPushButton::clicked, this, [this, percentage] { ticket_.fillPercentage(percentage); });
        quickSizes_[percentage] = button;
        quick->add(button, 1);
    }
    stack->add(quick);
    capacityCaption_ = ticketLabel(fonts_, {}, 10, WorkspaceFontWeight::regular, colors_.muted(), section);
    capacityCaption_->setWordWrap(true);
    stack->add(capacityCaption_);
    return section;
}

QWidget* OrderEntryView::buildEstimates() {
    auto* block = new QWidget(column_);
    block->setObjectName(QStringLiteral("estimates"));
    auto* stack = new WorkspaceVStack({}, 10, scale_, block);
    // The lambda captures by reference, which holds because it is called before this method
    // returns.
    const auto row = [&](const std::string& title) {
        return labelValueRow(fonts_, text(title), colors_.muted(), colors_.text(), scale_, block);
    };
    estimatedValue_ = row(L10n::Common::estimatedOrderValue());
    priceLimit_ = row(L10n::OrderEntryView::orderValueAtPriceLimit());
    leverageRow_ = row(L10n::Common::orderValueLeverage());
    triggerSlippage_ = row(L10n::Common::triggerSlippageLimit());
    // This value is constant text; refresh() switches the visibility of the row but does not write
    // the label again.
    triggerSlippage_.value->setText(QStringLiteral("10%"));
    fee_ = row(L10n::Common::estimatedFee());

    slippageRow_ = new QWidget(block);
    slippageRow_->setObjectName(QStringLiteral("slippageRow"));
    const QString help = text(L10n::OrderEntryView::slippageHelp());
    // Set on the row and on the button, so the same explanation appears over the caption as well
    // as over the control.
    slippageRow_->setToolTip(help);
    auto* line = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale_, slippageRow_);
    line->add(ticketLabel(fonts_, text(L10n::Common::slippageLimit()), 11, WorkspaceFontWeight::regular, colors_.muted(),
                          slippageRow_));
    line->addStretch(1);
    auto* button = new SlippageButton(colors_, fonts_, slippageRow_);
    button->setObjectName(QStringLiteral("slippageButton"));
    button->setAccessibleName(text(L10n::Common::adjustSlippageLimit()));
    button->setToolTip(help);
    // Hover is tracked from Enter and Leave events in eventFilter(), which then adjusts the
    // strength of the button's fill.
    button->installEventFilter(this);
    connect(button, &QPushButton::clicked, this, &OrderEntryView::openSlippageEditor);
    slippageButton_ = button;
    line->add(slippageButton_);

    stack->add(estimatedValue_.row);
    stack->add(priceLimit_.row);
    stack->add(leverageRow_.row);
    stack->add(slippageRow_);
    stack->add(triggerSlippage_.row);
    stack->add(fee_.row);
    return block;
}

QWidget* OrderEntryView::buildSigningNotice() {
    auto* notice = new QWidget(column_);
    notice->setObjectName(QStringLiteral("signingNotice"));
    // Aligned to the top so that the lock stays beside the first line when the text wraps.
    auto* row = new WorkspaceHStack(Qt::AlignTop, 7, scale_, notice);
    row->add(new SymbolImage(QStringLiteral("lock"), 10, colors_.muted(), scale_, notice));
    auto* label = ticketLabel(fonts_, text(L10n::OrderEntryView::connectYourSigningAccountToExecuteThisOrder()), 10,
                              WorkspaceFontWeight::regular, colors_.muted(), notice);
    label->setWordWrap(true);
    row->add(label, 1);
    return notice;
}

// Stacks the sides, the scrolling terms, the error, the submit button and the notices. fitTerms()
// finds termsScroll_ and submit_ as direct items of this stack; wrapping either in another widget
// would break its height sums.
QWidget* OrderEntryView::buildTicketGroup() {
    auto* group = new QWidget(column_);
    group->setObjectName(QStringLiteral("ticketGroup"));
    auto* stack = new WorkspaceVStack({}, sectionGap, scale_, group);
    sectionStacks_.push_back(stack);
    stack->add(buildSideButtons());
    // The order's terms, between the sides and the action: a column too short for all of them scrolls
    // them in a view of their own, so that the sides above and "Place Order" below stay in sight.
    termsScroll_ = shapeColumnScroll(new TicketTermsScroll(group), QStringLiteral("ticketTermsScroll"));
    termsScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent, like the column; setWidget() below passes it to the scroll area
    // once its layout is filled.
    terms_ = new QWidget;
    terms_->setObjectName(QStringLiteral("ticketTerms"));
    auto* terms = new WorkspaceVStack({}, sectionGap, scale_, terms_);
    // The third of the stacks with switchable gaps. Its sections are separate items of this stack,
    // so fitTerms() can end the view between them.
    sectionStacks_.push_back(terms);
    terms->add(buildKindButtons());
    positionNote_ = buildPositionNote();
    terms->add(positionNote_);
    modificationNote_ = buildModificationNote();
    terms->add(modificationNote_);
    triggerGroup_ = buildTriggerGroup();
    terms->add(triggerGroup_);
    priceField_ = new Field(text(L10n::Common::limitPrice()), {}, QStringLiteral("USDC"), colors_.scheme,
                            colors_.contrast, scale_, priceFocus_, {}, group);
    priceField_->setObjectName(QStringLiteral("priceField"));
    priceField_->input()->setMaxLength(OrderTicket::kFieldCharacterLimit);
    connect(priceField_, &Field::valueEdited, this, [this](const QString& value) { pieces_.draft.setPrice(value.toStdString()); });
    terms->add(priceField_);
    timeInForceRow_ = buildTimeInForce();
    terms->add(timeInForceRow_);
    sizeSection_ = buildSizeSection();
    terms->add(sizeSection_);
    reduceOnly_ = checkbox(fonts_, text(L10n::Common::reduceOnly3()), colors_, colors_.muted(), scale_, group);
    reduceOnly_->setObjectName(QStringLiteral("reduceOnly"));
    // Toggled, not clicked: a screen reader's toggle action changes the box without a click.
    connect(reduceOnly_, &QCheckBox::toggled, this, [this](bool on) { pieces_.draft.setReduceOnly(on); });
    terms->add(reduceOnly_);
    entryProtection_ = checkbox(fonts_, text(L10n::Common::tpSl3()), colors_, colors_.muted(), scale_, group);
    entryProtection_->setObjectName(QStringLiteral("entryProtection"));
    connect(entryProtection_, &QCheckBox::toggled, this, [this](bool on) { pieces_.draft.setEntryTPSLEnabled(on); });
    terms->add(entryProtection_);
    entryEditor_ = new EntryProtectionEditor(colors_.scheme, colors_.contrast, scale_, group);
    // These callbacks write to the draft, and the editor gets the values back through setInputs()
    // in refresh() while it is shown.
    entryEditor_->onTakeProfit = [this](std::string value) { pieces_.draft.setEntryTakeProfit(std::move(value)); };
    entryEditor_->onStopLoss = [this](std::string value) { pieces_.draft.setEntryStopLoss(std::move(value)); };
    entryEditor_->onUnit = [this](EntryProtectionUnit unit) { pieces_.draft.setEntryProtectionUnit(unit); };
    terms->add(entryEditor_);
    signedValues_ = ticketLabel(fonts_, {}, 10, WorkspaceFontWeight::regular, colors_.muted(), group);
    signedValues_->setObjectName(QStringLiteral("signedValues"));
    signedValues_->setWordWrap(true);
    terms->add(signedValues_);
    terms->add(buildEstimates());
    termsScroll_->setWidget(terms_);
    // Repeated for the widget and its viewport because QScrollArea::setWidget() turns the
    // content's background filling on.
    terms_->setAutoFillBackground(false);
    termsScroll_->viewport()->setAutoFillBackground(false);
    // A scroll area stands between the terms and the column, so a change among the terms posts its
    // layout request to terms_. Without this filter the view would keep a height worked out for
    // the old content.
    terms_->installEventFilter(this);
    stack->add(termsScroll_);
    error_ = ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, ticketCautionColor(colors_.scheme), group);
    error_->setObjectName(QStringLiteral("draftError"));
    error_->setWordWrap(true);
    stack->add(error_);
    // Title and colour are starting values; refresh() sets both from the ticket's action and the
    // draft's side.
    submit_ = new OrderSubmitButton(text(L10n::Common::placeOrder()), ticketBuyColor(colors_.scheme), colors_.scheme,
                                    colors_.contrast, scale_,
                                    [this] {
                                        // The task decides when it runs, not when the button was clicked.
                                        OrderTicket* ticket = &ticket_;
                                        run([ticket]() -> Task<void> { co_await ticket->submit(); });
                                    },
                                    group);
    submit_->setObjectName(QStringLiteral("submitButton"));
    stack->add(submit_);
    setupDetail_ = ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, colors_.muted(), group);
    setupDetail_->setObjectName(QStringLiteral("tradingSetupDetail"));
    setupDetail_->setWordWrap(true);
    stack->add(setupDetail_);
    // Opens the protection overlay through the router. refresh() shows it while the protection
    // service reports something to look at, independently of the pending notice below.
    review_ = new QuietButton(text(L10n::CommandPanels::reviewTpSlBatchResults()), true, colors_.scheme,
                              colors_.contrast, scale_, group);
    connect(review_, &QPushButton::clicked, this, [this] { pieces_.router.setOverlay(Overlay::protection); });
    stack->add(review_);
    reviewNotice_ = ticketLabel(fonts_, text(L10n::OrderEntryView::anEarlierResultIsUnverifiedOrdersTpSlFundingAndLeverageWait()),
                                11, WorkspaceFontWeight::regular, ticketCautionColor(colors_.scheme), group);
    reviewNotice_->setObjectName(QStringLiteral("pendingReviewNotice"));
    reviewNotice_->setWordWrap(true);
    stack->add(reviewNotice_);
    // Its title depends on which result is pending, so it is created empty and filled by refresh()
    // before being of use.
    pendingReview_ = new QuietButton(QString(), true, colors_.scheme, colors_.contrast, scale_, group);
    pendingReview_->setObjectName(QStringLiteral("pendingReview"));
    connect(pendingReview_, &QPushButton::clicked, this, [this] { ticket_.openPendingReview(); });
    stack->add(pendingReview_);
    signingNotice_ = buildSigningNotice();
    stack->add(signingNotice_);
    return group;
}

// MARK: Refresh

QPushButton* OrderEntryView::sideButton(OrderSide side) const { return side == OrderSide::buy ? buy_ : sell_; }

// at() throws std::out_of_range for a kind that was not built. A kind that is built but not
// offered still returns its button, hidden.
QuietButton* OrderEntryView::kindButton(OrderKind kind) const { return kinds_.at(kind); }

QuietButton* OrderEntryView::sizingButton(ProtectionSizing sizing) const { return sizings_.at(sizing); }

QuietButton* OrderEntryView::triggerExecutionButton(TriggerExecution execution) const {
    return triggerExecutions_.at(execution);
}

// Valid for the percentages in OrderTicket::kQuickSizes; another number throws std::out_of_range.
QuietButton* OrderEntryView::quickSizeButton(int percentage) const { return quickSizes_.at(percentage); }

// Writes the whole column from the current state in one pass, whichever source changed. It may
// therefore run while the trader is typing, so text fields are written through showText() and
// showField() and check boxes under a signal blocker. Use the same care for a new input.
void OrderEntryView::refresh() {
    const TicketPieces& w = pieces_;
    const Market* market = ticket_.selectedMarket();
    followWindowHooks();

    // A disabled parent disables its children whatever their own flags say, so the setEnabled()
    // calls below take effect only while the column itself is enabled.
    column_->setEnabled(!ticket_.columnDisabled());

    // Header.
    leverageButton_->setVisible(ticket_.selectedPerp() && !ticket_.builderPerpSelected());
    // The member is a plain QPushButton pointer; buildHeader() always creates a LeverageButton for
    // it.
    static_cast<LeverageButton*>(leverageButton_)->setValue(text(ticket_.leverageLabel()));
    leverageButton_->setEnabled(ticket_.canAdjustLeverage());

    // The notice and the ticket group exclude each other. fitSections() and fitTerms() test the
    // group's hidden state for this case.
    const bool builder = ticket_.builderPerpSelected();
    builderNotice_->setVisible(builder);
    ticketGroup_->setVisible(!builder);

    // Sides and kinds.
    for (const OrderSide side : {OrderSide::buy, OrderSide::sell}) {
        auto* button = static_cast<SideButton*>(sideButton(side));
        button->setText(text(ticket_.sideTitle(side)));
        button->setSelected(side == w.draft.side());
        button->setEnabled(ticket_.sideEnabled(side));
    }
    const auto offered = ticket_.offeredKinds();
    for (const auto& [kind, button] : kinds_) {
        // Hides kinds that are not offered instead of removing them, which keeps kinds_ complete
        // for kindButton().
        button->setVisible(std::find(offered.begin(), offered.end(), kind) != offered.end());
        button->setSelected(kind == w.draft.kind());
        button->setEnabled(ticket_.kindEnabled(kind));
    }

    // Position and modification notes.
    const auto& guard = w.draft.positionGuard();
    positionNote_->setVisible(guard.has_value());
    // Without a guard the note is hidden and its labels keep their last text, which is written
    // anew before the note shows again.
    if (guard) {
        purposeLabel_->setText(text(localizedTitle(guard->purpose)));
        reverseNote_->setVisible(guard->purpose == PositionIntentPurpose::reverse);
        const bool protect = guard->purpose == PositionIntentPurpose::protect;
        sizingPicker_->setVisible(protect);
        sizingCaption_->setVisible(protect);
        sizingPicker_->setEnabled(ticket_.protectionSizingEnabled());
        for (const auto& [sizing, button] : sizings_) button->setSelected(sizing == w.draft.protectionSizing());
        if (protect) {
            sizingCaption_->setValues(w.draft.protectionSizing(), text(w.draft.size()), text(ticket_.protectionSymbol()));
        }
    }
    // The position guard and the modification guard are read independently, so neither note
    // switches the other off.
    const auto& modification = w.draft.modificationGuard();
    modificationNote_->setVisible(modification.has_value());
    if (modification) {
        modificationTitle_->setText(text(L10n::OrderEntryView::modifyOrder(std::to_string(modification->oid()))));
    }

    // Trigger, price, time in force.
    triggerGroup_->setVisible(ticket_.showsTrigger());
    for (const auto& [execution, button] : triggerExecutions_) button->setSelected(execution == w.draft.triggerExecution());
    // Written even while the trigger group is hidden, so that it shows the draft's value at once
    // when it appears.
    showField(triggerField_, w.draft.trigger());
    priceField_->setVisible(ticket_.showsLimitPrice());
    showField(priceField_, w.draft.price());
    timeInForceRow_->setVisible(ticket_.showsTimeInForce());
    timeInForceMenu_->setText(text(localizedTitle(w.draft.timeInForce())));
    // The picker is told the position in allTimesInForce, the list its menu was filled from.
    setPickerSelection(timeInForceMenu_,
                       int(std::find(allTimesInForce.begin(), allTimesInForce.end(), w.draft.timeInForce()) - allTimesInForce.begin()));

    // Size.
    sizeSection_->setVisible(ticket_.showsSize());
    unitToggle_->setText(text(ticket_.sizeUnitToggleTitle()));
    showText(sizeField_, w.draft.size());
    sizeUnit_->setText(text(ticket_.sizeUnitText()));
    const bool quick = ticket_.quickSizesEnabled();
    for (const auto& entry : quickSizes_) entry.second->setEnabled(quick);
    const auto caption = ticket_.capacityCaption();
    // The caption gives up its place when there is nothing to say; clearing the text alone would
    // leave an empty row and a gap.
    capacityCaption_->setVisible(caption.has_value());
    capacityCaption_->setText(text(caption.value_or("")));

    // Perpetual options.
    const bool perp = ticket_.showsPerpOptions();
    reduceOnly_->setVisible(perp);
    {
        // Showing the workspace's own values is not the trader's edit.
        const QSignalBlocker quiet(reduceOnly_);
        // setChecked() emits toggled when the state changes, and toggled is connected to the
        // draft, so an unblocked refresh would write to the draft it is reading.
        reduceOnly_->setChecked(w.draft.reduceOnly());
    }
    reduceOnly_->setEnabled(ticket_.reduceOnlyEnabled());
    entryProtection_->setVisible(ticket_.showsEntryProtectionToggle());
    {
        // The blocker lives to the end of these braces, so that signals are back on before
        // anything else happens to the box.
        const QSignalBlocker quiet(entryProtection_);
        entryProtection_->setChecked(w.draft.entryTPSLEnabled());
    }
    const bool editor = ticket_.showsEntryProtectionEditor();
    entryEditor_->setVisible(editor);
    if (editor) {
        EntryProtectionInputs inputs;
        inputs.takeProfit = w.draft.entryTakeProfit();
        inputs.stopLoss = w.draft.entryStopLoss();
        inputs.unit = w.draft.entryProtectionUnit();
        // With no market selected the input keeps its default, and the editor is still given the
        // draft's values.
        if (market != nullptr) inputs.market = *market;
        inputs.calculation = ticket_.entryCalculation();
        entryEditor_->setInputs(inputs);
    }

    // What will be signed, when rounding changed what was typed.
    const auto signedValues = ticket_.signedValuesText();
    // Shown when the ticket has a text for it; value_or() clears the label otherwise, so no
    // outdated figures remain in it.
    signedValues_->setVisible(signedValues.has_value());
    signedValues_->setText(text(signedValues.value_or("")));

    // Estimates.
    estimatedValue_.value->setText(text(ticket_.estimatedOrderValueText()));
    priceLimit_.row->setVisible(ticket_.showsPriceLimitRow());
    priceLimit_.value->setText(text(ticket_.priceLimitValueText()));
    leverageRow_.row->setVisible(ticket_.showsLeverageRow());
    leverageRow_.value->setText(text(ticket_.leverageValueText()));
    slippageRow_->setVisible(ticket_.showsSlippageRow());
    slippageRow_->setEnabled(ticket_.slippageEditable());
    const QString summary = text(ticket_.slippageSummary());
    // A new summary lays the row out again (the button sizes to its text); the same one does nothing.
    slippageButton_->setText(summary);
    setAccessibleDescriptionIfChanged(slippageButton_, summary);
    // Repeated here because opening and closing the editor changes the emphasis without the
    // pointer entering or leaving the button.
    static_cast<SlippageButton*>(slippageButton_)->setEmphasised(slippageHovered_ || showsSlippageEditor_);
    triggerSlippage_.row->setVisible(ticket_.showsTriggerSlippageRow());
    fee_.value->setText(text(ticket_.draftFeeText()));
    // The editor is made on first use, so it is null until the trader has opened it once.
    // Afterwards it follows the workspace like the rest of the column.
    if (slippageEditor_ != nullptr) slippageEditor_->refresh();

    // Error, submit, notices.
    const auto& error = w.draft.draftError();
    error_->setVisible(error.has_value());
    error_->setText(text(error.value_or("")));
    submit_->setTitle(text(ticket_.orderActionTitle()));
    submit_->setColor(w.draft.side() == OrderSide::buy ? ticketBuyColor(colors_.scheme) : ticketSellColor(colors_.scheme));
    // Placing an order and unlocking trading are told to the button separately, as they come from
    // different services; whether it can be pressed is decided by the ticket alone.
    submit_->setSubmitting(w.placement.placingOrder());
    submit_->setUnlocking(w.services.tradingSetup.busy());
    submit_->setEnabled(ticket_.orderActionEnabled());
    // What the button sends, for whoever cannot see the side and kind chosen above it.
    setAccessibleDescriptionIfChanged(submit_, text(ticket_.orderDescription()));
    const auto setupDetail = ticket_.tradingSetupDetail();
    setupDetail_->setVisible(setupDetail.has_value());
    setupDetail_->setText(text(setupDetail.value_or("")));
    review_->setVisible(w.services.protection.needsReview());
    reviewNotice_->setVisible(ticket_.showsReviewNotice());
    const auto pending = ticket_.pendingReview();
    pendingReview_->setVisible(pending.has_value());
    // The title is built from the pending item, so it is set while there is one; the hidden button
    // keeps its old title meanwhile.
    if (pending) pendingReview_->setText(text(OrderTicket::pendingReviewTitle(*pending)));
    pendingReview_->setEnabled(w.walletGate.canStartWalletOperation());
    signingNotice_->setVisible(ticket_.showsSigningNotice());

    // Execution status.
    ExecutionService* service = ticket_.executionService();
    // Idle hides the status section together with its separator, so the account summary is not
    // left under two lines in a row.
    const bool showsStatus = w.services.execution.phase().kind != ExecutionPhase::Case::idle;
    status_->setVisible(showsStatus);
    statusSeparator_->setVisible(showsStatus);
    // Passed on even while the section is hidden, so the view is up to date before it is shown
    // again.
    if (service != nullptr) status_->setStatus(ExecutionStatus::of(*service));

    account_->refresh();
}

// Runs first in refresh() and acts on differences from the last pass: a new key restarts the limit
// watch, and a newly opened review or editor raises the main window.
void OrderEntryView::followWindowHooks() {
    // The trading-limit watch follows the account and market shown.
    const std::string key = ticket_.limitWatchKey();
    if (watchKey_ != key) {
        // Stored before the watch starts, so a refresh that the watch sets off finds the key
        // unchanged and does not start it again.
        watchKey_ = key;
        ticket_.watchTradingLimits();
    }
    // A new review or leverage editor opens in the main window: the detached ticket brings it forward.
    std::optional<boost::uuids::uuid> preview;
    if (const auto& intent = pieces_.placement.preview()) preview = intent->id;
    std::optional<boost::uuids::uuid> adjustment;
    if (const auto& editor = pieces_.router.leverageAdjustment()) adjustment = editor->id;
    // Raises for a new id but not for one that went away: from none to A or from A to B counts,
    // from A to none, when the review closes, does not.
    const bool raise = (preview != previewID_ && preview) || (adjustment != adjustmentID_ && adjustment);
    // Remembered whether or not a window was raised, so that one opening raises the window a
    // single time however many refreshes follow.
    previewID_ = preview;
    adjustmentID_ = adjustment;
    if (raise && detached_ && actions_.openWindow) actions_.openWindow("workspace");
}

// Moves the input focus to the field the ticket names. The bindings are cleared first, so that
// setting the target to true is a change of value even when that field was already marked, and at
// the end just one of the three is true.
void OrderEntryView::runFocusAction() {
    sizeFocus_->set(false);
    triggerFocus_->set(false);
    priceFocus_->set(false);
    switch (ticket_.focusTarget()) {
        case OrderTicket::FocusTarget::trigger: triggerFocus_->set(true); break;
        case OrderTicket::FocusTarget::price: priceFocus_->set(true); break;
        case OrderTicket::FocusTarget::size: sizeFocus_->set(true); break;
    }
}

bool OrderEntryView::sizeFocused() const { return sizeFocus_->value(); }
bool OrderEntryView::triggerFocused() const { return triggerFocus_->value(); }
bool OrderEntryView::priceFocused() const { return priceFocus_->value(); }

// Handed on to the two children that animate, the status section and the submit button.
void OrderEntryView::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    status_->setReduceMotion(reduceMotion);
    submit_->setReduceMotion(reduceMotion);
}

void OrderEntryView::openSlippageEditor() {
    // Asked again at the moment of the click, because the state may have changed since the last
    // refresh() enabled the row.
    if (!ticket_.slippageEditable()) return;
    // Created on the first click and kept, so later openings reuse the object with its callbacks;
    // `this` as parent ends its life with the view, which the callbacks capture.
    if (slippageEditor_ == nullptr) {
        slippageEditor_ = new SlippageEditor(colors_.scheme, colors_.contrast, scale_, this);
        slippageEditor_->onApply = [this](const std::string& draft) { return ticket_.applySlippage(draft); };
        slippageEditor_->editable = [this] { return ticket_.slippageEditable(); };
        // Clears the flag and schedules a refresh, which takes the emphasis off the button unless
        // the pointer still rests on it.
        slippageEditor_->onClosed = [this] {
            showsSlippageEditor_ = false;
            refreshes_.schedule();
        };
    }
    // Set before refresh() below, which reads it to draw the button as active.
    showsSlippageEditor_ = true;
    // The editor is given the draft's current percentage at each opening, so it does not start
    // from a text abandoned earlier.
    slippageEditor_->open(slippageButton_, pieces_.draft.slippagePercent());
    refresh();
}

// Watches several objects and consumes no event: whatever is done here, the event goes on to the
// base class and then to its target.
bool OrderEntryView::eventFilter(QObject* watched, QEvent* event) {
    // A LayoutRequest arrives when a child changes its size or visibility, a Resize when the
    // window does; both can alter which gaps and how many terms fit. The null test comes before
    // scroll_ is used.
    if (((watched == column_ || watched == terms_) && event->type() == QEvent::LayoutRequest) ||
        (scroll_ != nullptr && watched == scroll_->viewport() && event->type() == QEvent::Resize)) {
        fitSections();
    }
    if (watched == sizeField_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // One call covers both directions: true for FocusIn, false for FocusOut.
        sizeFocus_->set(event->type() == QEvent::FocusIn);
    }
    if (watched == slippageButton_ && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        slippageHovered_ = event->type() == QEvent::Enter;
        // Applied directly, without a refresh(), because hovering changes nothing in the
        // workspace.
        static_cast<SlippageButton*>(slippageButton_)->setEmphasised(slippageHovered_ || showsSlippageEditor_);
    }
    return QWidget::eventFilter(watched, event);
}

void OrderEntryView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor fill = colors_.scheme == ColorScheme::dark ? QColor::fromRgbF(0.09f, 0.098f, 0.105f)
                                                            : QColor::fromRgbF(0.94f, 0.932f, 0.917f);
    // The background goes down first at its own strength, and the ticket's tint is laid over it at
    // 0.55, so the result is a blend of the two in both colour schemes.
    painter.fillRect(rect(), colors_.background());
    painter.fillRect(rect(), withOpacity(fill, 0.55));
}

// The scale and the fonts have to be in place before fitSections() measures: it computes the gaps
// from scale_ and gets the text heights from the new fonts.
void OrderEntryView::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    fonts_.apply(scale);
    fitSections();
}

} // namespace veltrane

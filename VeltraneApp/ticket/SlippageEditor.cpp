/*
 * Builds the slippage popup and keeps one draft text behind its preset buttons and custom field. A
 * preset goes through setDraft(), which also writes the field, while typing writes the draft
 * directly. Both end in refresh(), which derives the selected preset, the message and Apply's
 * enabling from the draft. The Apply button and Return meet in apply(), which hands the draft to
 * onApply and closes only when that succeeds. Closing passes through hideEvent(), which reports to
 * onClosed.
 */
#include "VeltraneApp/ticket/SlippageEditor.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "VeltraneApp/design/LineEditAccessible.h"
#include "VeltraneApp/design/PopupWindow.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SegmentAccessible.h"
#include "VeltraneApp/ticket/OrderTicket.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

} // namespace

SlippageEditor::SlippageEditor(ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QFrame(parent, Qt::Popup), colors_{scheme, contrast} {
    setObjectName(QStringLiteral("slippageEditor"));
    // Its custom field takes text from assistive technology as typed text.
    installLineEditAccessible();
    // A window of its own to a screen reader, holding the keyboard without taking Quit from the trader.
    preparePopupWindow(this, text(L10n::Common::slippageLimit()));
    fonts_.setScale(scale);
    setFixedWidth(qRound(workspaceLength(280, scale)));
    auto* column = new WorkspaceVStack({}, 14, scale, this);
    applyWorkspacePadding(column, workspaceAllEdges, 18, scale);
    column->add(ticketLabel(fonts_, text(L10n::Common::slippageLimit()), 14, WorkspaceFontWeight::semibold,
                            colors_.text(), this));
    auto* presetRow = new WorkspaceHStack(Qt::AlignVCenter, 8, scale);
    for (std::size_t i = 0; i < presets_.size(); ++i) {
        const std::string preset(OrderTicket::kSlippagePresets[i]);
        presets_[i] = new QuietButton(text(preset + "%"), false, scheme, contrast, scale, this);
        // The presets are a choice of one: the draft's is checked.
        markSegment(presets_[i], false);
        // The lambda holds its own copy of the preset text, because the loop's string is gone by
        // the time of a click.
        connect(presets_[i], &QPushButton::clicked, this, [this, preset] { setDraft(preset); });
        presetRow->add(presets_[i]);
    }
    presetRow->addStretch(1);
    column->add(presetRow);
    auto* customRow = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
    customRow->add(ticketLabel(fonts_, text(L10n::Common::custom()), 12, WorkspaceFontWeight::regular, colors_.text(),
                               this));
    customRow->addStretch(1);
    custom_ = new QLineEdit(this);
    custom_->setObjectName(QStringLiteral("customSlippage"));
    custom_->setMaxLength(OrderTicket::kFieldCharacterLimit);
    custom_->setPlaceholderText(QStringLiteral("0.5"));
    custom_->setAccessibleName(text(L10n::Common::customSlippagePercent()));
    custom_->setFixedWidth(qRound(workspaceLength(80, scale)));
    fonts_.add(custom_, 12, WorkspaceFontWeight::regular);
    // The popup is a window of its own: its field takes the editor's scheme, not the toolkit's light one.
    schemeControl(custom_, colors_);
    // textEdited fires for the user's edits but not for setText(), so setDraft() can write the
    // field without coming back here.
    connect(custom_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        draft_ = typed.toStdString();
        refresh();
    });
    // Return works even while the Apply button is disabled, so apply() has to make the checks
    // itself.
    connect(custom_, &QLineEdit::returnPressed, this, &SlippageEditor::apply);
    customRow->add(custom_);
    customRow->add(ticketLabel(fonts_, QStringLiteral("%"), 12, WorkspaceFontWeight::regular, colors_.text(), this));
    column->add(customRow);
    message_ = ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, ticketCautionColor(scheme), this);
    message_->setWordWrap(true);
    column->add(message_);
    auto* buttons = new WorkspaceHStack(Qt::AlignVCenter, std::nullopt, scale);
    cancel_ = new QuietButton(text(L10n::Common::cancel()), false, scheme, contrast, scale, this);
    apply_ = new QuietButton(text(L10n::Common::apply()), true, scheme, contrast, scale, this);
    connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
    connect(apply_, &QPushButton::clicked, this, &SlippageEditor::apply);
    buttons->add(cancel_);
    buttons->addStretch(1);
    buttons->add(apply_);
    column->add(buttons);
    refresh();
}

void SlippageEditor::open(QWidget* anchor, const std::string& draft) {
    // The draft is set before the size is adjusted, because it decides whether the message is
    // visible and so how tall the popup is.
    setDraft(draft);
    adjustSize();
    if (anchor != nullptr) {
        // Under the button, its trailing edges aligned, so the editor stays over the ticket.
        const QPoint below = anchor->mapToGlobal(QPoint(anchor->width(), anchor->height()));
        // With the anchor's right edge at x = 900 and an editor 280 wide, the left edge lands at
        // 620.
        move(below.x() - width(), below.y());
    }
    show();
    custom_->setFocus();
}

void SlippageEditor::setDraft(const std::string& draft) {
    draft_ = draft;
    // A field that already holds this text is left alone, since setText() would move the cursor to
    // the end and clear the undo history.
    if (custom_->text().toStdString() != draft) custom_->setText(text(draft));
    refresh();
}

void SlippageEditor::apply() {
    // An unset editable counts as permission. It is asked again here because its answer may have
    // changed since the last refresh.
    if (!OrderTicket::slippageAcceptable(draft_) || (editable && !editable())) return;
    // Without onApply, or when it returns false, the editor stays open and keeps the draft.
    if (onApply && onApply(draft_)) close();
}

void SlippageEditor::refresh() {
    for (std::size_t i = 0; i < presets_.size(); ++i) {
        // The comparison is by text, not by number: "0.5" selects the second preset, while "0.50"
        // selects none.
        presets_[i]->setSelected(draft_ == OrderTicket::kSlippagePresets[i]);
    }
    const auto message = OrderTicket::slippageMessage(draft_);
    message_->setVisible(message.has_value());
    message_->setText(text(message.value_or("")));
    // editable is read only when this runs, so a change of its answer shows on the button after
    // the next refresh().
    apply_->setEnabled(OrderTicket::slippageAcceptable(draft_) && (!editable || editable()));
}

void SlippageEditor::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void SlippageEditor::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Reporting from the hide event covers a click outside the popup as well as Cancel, Escape and
    // a successful Apply.
    if (onClosed) onClosed();
}

void SlippageEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), colors_.raised());
}

} // namespace veltrane

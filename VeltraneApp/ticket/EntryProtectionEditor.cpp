/*
 * Draws two rows that each tie a trigger price to a gain or loss, and reports edits through
 * callbacks instead of keeping them as its own. A typed gain is converted to a price, goes out
 * through the row and the editor to the host, and takes effect in the row when the host calls
 * setInputs, which runs update on both rows. Each row converts from the last inputs it was given.
 * The editor owns the font registry that both rows add their text to, so one call rescales them
 * together.
 */
#include "VeltraneApp/ticket/EntryProtectionEditor.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSizePolicy>
#include <QToolButton>
#include <QVBoxLayout>

#include "VeltraneApp/design/LineEditAccessible.h"
#include "VeltraneApp/design/Field.h"
#include "VeltraneApp/design/MenuPickerButton.h"
#include "VeltraneApp/design/SchemeMenu.h"
#include "VeltraneApp/design/StyledButton.h"
#include "VeltraneApp/shell/AccessibleText.h"
#include "VeltraneApp/ticket/OrderTicket.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneCore/text/l10n/EntryProtectionEditor.h"

namespace veltrane {

namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

// The gain box: the text colour at 0.045 behind a rounded rectangle, as tall as the price box beside it.
// Its height comes from that box's size, never from the two fonts happening to measure alike: the gain
// box asks for the price box's height (or its own content's, when that is taller) and asks again
// whenever the price box's size or size hint changes.
class GainBox : public QWidget {
public:
    GainBox(const QColor& fill, QWidget* beside, QWidget* parent) : QWidget(parent), fill_(fill), beside_(beside) {
        // The fixed vertical policy makes the hint's height the actual one, so the layout cannot
        // stretch the box past it.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        beside_->installEventFilter(this);
    }

    QSize sizeHint() const override { return followed(QWidget::sizeHint()); }
    QSize minimumSizeHint() const override { return followed(QWidget::minimumSizeHint()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == beside_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
            // Only marks the hint stale; the layout then asks for sizeHint again, which reads the
            // price box's current hint.
            updateGeometry();
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, QRectF(rect()), 6, fill_);
    }

private:
    QSize followed(QSize own) const {
        // The pointer turns null if the price box is destroyed first, and the box then keeps its
        // own height. Otherwise the taller wins: own 24 beside 36 gives 36, own 40 beside 36 stays
        // 40.
        if (beside_ == nullptr) return own;
        return QSize(own.width(), std::max(own.height(), beside_->sizeHint().height()));
    }

    QColor fill_;
    QPointer<QWidget> beside_;
};

} // namespace

EntryProtectionRow::EntryProtectionRow(bool takeProfit, const Palette& colors, double scale, ScaledFonts& fonts,
                                       QWidget* parent)
    : QWidget(parent), takeProfit_(takeProfit), colors_(colors) {
    setObjectName(takeProfit ? QStringLiteral("takeProfitRow") : QStringLiteral("stopLossRow"));
    auto* row = new WorkspaceHStack(Qt::AlignTop, 10, scale, this);
    price_ = new Field(text(takeProfit ? L10n::Common::tpPrice() : L10n::Common::slPrice()), {}, {}, colors.scheme,
                       colors.contrast, scale, nullptr, {}, this);
    price_->input()->setMaxLength(OrderTicket::kFieldCharacterLimit);
    // The callback is looked up at each edit, not at construction, because the editor assigns it
    // after the row is built.
    connect(price_, &Field::valueEdited, this, [this](const QString& value) {
        if (onPrice) onPrice(value.toStdString());
    });
    auto* right = new QWidget(this);
    auto* column = new WorkspaceVStack({}, 8, scale, right);
    const std::string caption = takeProfit ? L10n::Common::gain() : L10n::Common::loss();
    column->add(ticketLabel(fonts, text(caption), 11, WorkspaceFontWeight::regular, colors.muted(), right));
    // Needs price_ to exist already, since the gain box installs an event filter on the price box.
    auto* box = new GainBox(withOpacity(colors.text(), 0.045), price_->box(), right);
    auto* boxRow = new WorkspaceHStack(Qt::AlignVCenter, 4, scale, box);
    // The price box's horizontal padding; vertically the field sits centred in the height it takes from
    // the price box, with a little room of its own should its text ever be the taller.
    applyWorkspacePadding(boxRow, workspaceHorizontalEdges, 10, scale);
    applyWorkspacePadding(boxRow, workspaceVerticalEdges, 4, scale);
    gain_ = new QLineEdit(box);
    gain_->setObjectName(QStringLiteral("gainField"));
    gain_->setFrame(false);
    gain_->setMaxLength(OrderTicket::kFieldCharacterLimit);
    gain_->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette transparent = gain_->palette();
    transparent.setColor(QPalette::Base, Qt::transparent);
    transparent.setColor(QPalette::Text, colors.text());
    gain_->setPalette(transparent);
    fonts.add(gain_, 16, WorkspaceFontWeight::medium, WorkspaceFontDesign::monospaced);
    gain_->installEventFilter(this);
    // textEdited fires for user edits but not for setText, so a value written by show does not
    // come back here as a new price.
    connect(gain_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        gainInput_ = typed.toStdString();
        updatePrice(gainInput_);
    });
    unit_ = new MenuPickerButton(box);
    unit_->setObjectName(QStringLiteral("unitMenu"));
    unit_->setAccessibleName(text(L10n::EntryProtectionEditor::gainAndLossUnit()));
    fonts.add(unit_, 11, WorkspaceFontWeight::regular);
    setTextColor(unit_, colors.text());
    auto* menu = makeSchemeMenu(unit_);
    for (const EntryProtectionUnit unit : kEntryProtectionUnits) {
        // Choosing a unit only reports it; the button's text and the gain change when update
        // brings the new unit back.
        menu->addAction(text(std::string(rawValue(unit))), this, [this, unit] {
            if (onUnit) onUnit(unit);
        });
    }
    unit_->setMenu(menu);
    boxRow->add(gain_, 1);
    boxRow->add(unit_);
    column->add(box);
    row->add(price_, 1);
    row->add(right, 1);
}

std::string EntryProtectionRow::formattedGain() const {
    return inputs_.calculation.formattedGain(price_text_, takeProfit_, inputs_.unit);
}

void EntryProtectionRow::update(const std::string& price, const EntryProtectionInputs& inputs) {
    // The comparisons must come before the members are overwritten below. shown_ forces the first
    // fill even when the new inputs equal the default ones.
    const bool first = !shown_;
    const bool unitChanged = inputs.unit != inputs_.unit;
    const bool priceChanged = price != price_text_;
    const bool calculationChanged = !(inputs.calculation == inputs_.calculation);
    shown_ = true;
    price_text_ = price;
    inputs_ = inputs;
    if (price_->value().toStdString() != price) price_->setValue(text(price));
    // A typed gain comes back as a changed price, so with focus that change must not reformat the
    // text: after typing 5, gainInput_ stays 5. A new unit resets it even with focus, because the
    // typed number was meant in the old one.
    if (first || unitChanged || (!gainFocused_ && (priceChanged || calculationChanged))) resetGainInput();
    const QString symbol = text(std::string(rawValue(inputs.unit)));
    unit_->setText(symbol);
    const std::string caption = takeProfit_ ? L10n::Common::gain() : L10n::Common::loss();
    setAccessibleNameIfChanged(gain_, text(caption + L10n::Common::in() + std::string(rawValue(inputs.unit))));
    const bool enabled = inputs.calculation.acceptsGain(takeProfit_, inputs.unit);
    gain_->setEnabled(enabled);
    gain_->setPlaceholderText(enabled ? QStringLiteral("0.00") : QStringLiteral("\u2014"));
    show(gainFocused_ ? gainInput_ : formattedGain());
}

// The price text is computed in full before onPrice runs. The host may answer at once with update,
// which replaces inputs_, and with it what market points to, and may rewrite gainInput_, which
// gainText can refer to.
void EntryProtectionRow::updatePrice(const std::string& gainText) {
    const Market* market = inputs_.market ? &*inputs_.market : nullptr;
    if (onPrice) onPrice(inputs_.calculation.priceText(gainText, takeProfit_, inputs_.unit, market));
}

void EntryProtectionRow::resetGainInput() { gainInput_ = formattedGain(); }

// setText moves the cursor to the end and drops the selection and undo history, so equal text is
// left alone; otherwise the cursor would jump while the user types in the middle of a gain.
void EntryProtectionRow::show(const std::string& value) {
    if (gain_->text().toStdString() != value) gain_->setText(text(value));
}

// Both focus changes restart from the gain of the stored price: entering makes that the text to
// edit, and leaving puts it in place of what was typed. The base result is returned so that the
// field still handles the event.
bool EntryProtectionRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == gain_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        gainFocused_ = event->type() == QEvent::FocusIn;
        resetGainInput();
        show(gainFocused_ ? gainInput_ : formattedGain());
    }
    return QWidget::eventFilter(watched, event);
}

EntryProtectionEditor::EntryProtectionEditor(ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                                             QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("entryProtectionEditor"));
    // Its gain fields take text from assistive technology as typed text.
    installLineEditAccessible();
    fonts_.setScale(scale);
    const Palette colors{scheme, contrast};
    auto* column = new WorkspaceVStack({}, 10, scale, this);
    takeProfit_ = new EntryProtectionRow(true, colors, scale, fonts_, this);
    stopLoss_ = new EntryProtectionRow(false, colors, scale, fonts_, this);
    takeProfit_->onPrice = [this](std::string value) {
        if (onTakeProfit) onTakeProfit(std::move(value));
    };
    stopLoss_->onPrice = [this](std::string value) {
        if (onStopLoss) onStopLoss(std::move(value));
    };
    // Both rows share one unit: a choice in either goes to the same callback, and setInputs hands
    // the result to both.
    takeProfit_->onUnit = stopLoss_->onUnit = [this](EntryProtectionUnit unit) {
        if (onUnit) onUnit(unit);
    };
    auto* help = ticketLabel(fonts_,
                             text(L10n::EntryProtectionEditor::estimatedPLBeforeFeesIncludesLeverageTriggersUseMark()),
                             10, WorkspaceFontWeight::regular, colors.muted(), this);
    help->setWordWrap(true);
    column->add(takeProfit_);
    column->add(stopLoss_);
    column->add(help);
}

void EntryProtectionEditor::setInputs(const EntryProtectionInputs& inputs) {
    takeProfit_->update(inputs.takeProfit, inputs);
    stopLoss_->update(inputs.stopLoss, inputs);
}

void EntryProtectionEditor::applyWorkspaceTextScale(double scale) { fonts_.apply(scale); }

} // namespace veltrane

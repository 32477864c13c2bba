/*
 * Turns a resting order and the kind of its modification into display lines and shows them in a
 * stack of labels. The texts are built without touching a widget, and the view then copies them
 * into its labels. The constructor makes the labels empty and fills them through setModification,
 * the same path a later update takes, so both give the same display.
 */
#include "VeltraneApp/ticket/OrderModificationSummaryView.h"

#include <QLabel>

#include "VeltraneApp/design/SectionCaption.h"
#include "VeltraneCore/orders/OrderGuards.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/text/l10n/OrderModificationSummaryView.h"

namespace veltrane {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

} // namespace

OrderModificationSummaryText OrderModificationSummaryText::of(const OrderModificationGuard& modification) {
    return of(modification.original(), modification.kind());
}

OrderModificationSummaryText OrderModificationSummaryText::of(const OpenOrder& original, OrderKind kind) {
    OrderModificationSummaryText text;
    text.caption = L10n::OrderModificationSummaryView::replacingOrder(std::to_string(original.oid));
    // Protection of an entire position gets a text of its own, and sz is left out of the line.
    text.size = original.isEntirePositionProtection()
                    ? L10n::OrderModificationSummaryView::currentSizeEntirePositionAtTrigger()
                    : L10n::OrderModificationSummaryView::currentSize(original.sz);
    text.priceBound = L10n::OrderModificationSummaryView::currentPriceBoundUsdc(original.limitPx);
    // Only a trigger order has a trigger to replace; a market or limit guard never shows one, whatever
    // the venue reported beside it.
    if (isConditional(kind) && original.triggerPx) {
        // A missing orderType does not hold the line back: once the kind is conditional, the
        // trigger price alone decides whether it appears.
        text.trigger = L10n::OrderModificationSummaryView::currentTriggerUsdc(*original.triggerPx,
                                                                              original.orderType.value_or(""));
    }
    text.caution = L10n::OrderModificationSummaryView::theReplacementCanBePlacedEvenIfTheOriginalOrder();
    return text;
}

OrderModificationSummaryView::OrderModificationSummaryView(const OrderModificationGuard& modification,
                                                           ColorScheme scheme, ColorSchemeContrast contrast,
                                                           double scale, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("orderModificationSummary"));
    // Comes before the labels are made, because ticketLabel builds them from fonts_.
    fonts_.setScale(scale);
    const Palette colors{scheme, contrast};
    auto* column = new WorkspaceVStack({}, 6, scale, this);
    caption_ = new SectionCaption({}, scheme, contrast, scale, this);
    column->add(caption_);
    // Adds each label to the column as it is made, so the order of the calls below is the order on
    // screen.
    const auto line = [&](WorkspaceFontDesign design, const QColor& color) {
        QLabel* label = ticketLabel(fonts_, {}, 11, WorkspaceFontWeight::regular, color, this, design);
        column->add(label);
        return label;
    };
    size_ = line(WorkspaceFontDesign::monospaced, colors.muted());
    priceBound_ = line(WorkspaceFontDesign::monospaced, colors.muted());
    trigger_ = line(WorkspaceFontDesign::monospaced, colors.muted());
    caution_ = line(WorkspaceFontDesign::default_, ticketCautionColor(scheme));
    caution_->setWordWrap(true);
    // Has to be last: it writes to the caption and all four labels, whose pointers have no value
    // until the lines above set them.
    setModification(modification);
}

void OrderModificationSummaryView::setModification(const OrderModificationGuard& modification) {
    // The texts are replaced as a whole, so a trigger from the previous modification cannot
    // linger.
    text_ = OrderModificationSummaryText::of(modification);
    caption_->setTitle(qt(text_.caption));
    size_->setText(qt(text_.size));
    priceBound_->setText(qt(text_.priceBound));
    trigger_->setText(qt(text_.trigger.value_or(std::string())));
    // The label is hidden rather than removed, so a later modification that has a trigger can show
    // it again.
    trigger_->setVisible(text_.trigger.has_value());
    caution_->setText(qt(text_.caution));
}

void OrderModificationSummaryView::applyWorkspaceTextScale(double scale) { fonts_.apply(scale); }

} // namespace veltrane

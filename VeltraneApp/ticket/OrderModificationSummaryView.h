#pragma once

// What a modification replaces, at the top of the order confirmation's details: the resting order's
// id, its current size, price bound and (for a trigger order) trigger, each exactly as the venue
// reported it, then a caution that the replacement is placed independently of the original. The
// replacement's own values are the confirmation's rows. No state, no actions. Main thread only.

#include <optional>
#include <string>

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneCore/orders/OrderVocabulary.h"
#include "VeltraneCore/venue/OpenOrder.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/TicketParts.h"

class QLabel;

namespace veltrane {

class OrderModificationGuard;
class SectionCaption;

// The block's texts, in order; the trigger line only for a trigger order that reports a trigger.
struct OrderModificationSummaryText {
    std::string caption;
    std::string size;
    std::string priceBound;
    std::optional<std::string> trigger;
    std::string caution;

    bool operator==(const OrderModificationSummaryText&) const = default;

    static OrderModificationSummaryText of(const OrderModificationGuard& modification);
    // The texts for the replaced order and the kind the modification keeps.
    static OrderModificationSummaryText of(const OpenOrder& original, OrderKind kind);
};

class OrderModificationSummaryView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    OrderModificationSummaryView(const OrderModificationGuard& modification, ColorScheme scheme,
                                 ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    void setModification(const OrderModificationGuard& modification);
    const OrderModificationSummaryText& text() const { return text_; }
    SectionCaption* caption() const { return caption_; }
    QLabel* sizeLabel() const { return size_; }
    QLabel* priceBoundLabel() const { return priceBound_; }
    QLabel* triggerLabel() const { return trigger_; }
    QLabel* cautionLabel() const { return caution_; }

    void applyWorkspaceTextScale(double scale) override;

private:
    OrderModificationSummaryText text_;
    ScaledFonts fonts_;
    SectionCaption* caption_;
    QLabel* size_;
    QLabel* priceBound_;
    QLabel* trigger_;
    QLabel* caution_;
};

} // namespace veltrane

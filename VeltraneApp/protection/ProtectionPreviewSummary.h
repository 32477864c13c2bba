#pragma once

// A reviewed take-profit / stop-loss batch waiting for the user's confirmation: its mode and market,
// one block per leg (role and the order it replaces, side, quantity and execution, mark trigger, price
// bound and fee estimate, the builder fee inside it), the signing account (selectable), the entry's
// risk when there is one, and the notes that belong to the batch's mode. Read-only: it changes
// nothing and starts nothing. Order texts are shown exactly as they will be sent; only fee amounts are
// formatted, in the user's number style. Main thread only.

#include <string>
#include <vector>

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/protection/ProtectionService.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/TicketParts.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"

class QLabel;

namespace veltrane {

class OrderRiskMetrics;

class ProtectionPreviewSummary : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    // The labels of one leg's block; `trigger` is null for a leg without a trigger (the entry), `builderFee`
    // for an estimate without a builder fee.
    struct LegLabels {
        QLabel* header = nullptr;
        QLabel* detail = nullptr;
        QLabel* trigger = nullptr;
        QLabel* bound = nullptr;
        QLabel* builderFee = nullptr;
    };

    ProtectionPreviewSummary(ProtectionPreview preview, const NumberFormattingPreferences& numbers, ColorScheme scheme,
                             ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    static std::string modeTitle(ProtectionBatch::Mode mode);
    // "BUY · 0.5 · Limit": the side upper-cased, the quantity (or "Entire position at trigger") and the
    // execution title.
    static std::string detailLine(const OrderIntent& intent);

    const ProtectionPreview& preview() const { return preview_; }
    QLabel* modeLabel() const { return mode_; }
    QLabel* marketLabel() const { return market_; }
    const std::vector<LegLabels>& legLabels() const { return legs_; }
    QLabel* ownerLabel() const { return owner_; }
    // Null without a risk estimate.
    OrderRiskMetrics* riskMetrics() const { return risk_; }
    QLabel* signatureNote() const { return signature_; }
    // Null unless the batch replaces orders.
    QLabel* modifyWarning() const { return modify_; }
    QLabel* sizingNote() const { return sizing_; }

    void applyWorkspaceTextScale(double scale) override;

private:
    ProtectionPreview preview_;
    Palette colors_;
    ScaledFonts fonts_;
    QLabel* mode_ = nullptr;
    QLabel* market_ = nullptr;
    std::vector<LegLabels> legs_;
    QLabel* owner_ = nullptr;
    OrderRiskMetrics* risk_ = nullptr;
    QLabel* signature_ = nullptr;
    QLabel* modify_ = nullptr;
    QLabel* sizing_ = nullptr;
};

} // namespace veltrane

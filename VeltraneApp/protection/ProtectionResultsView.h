#pragma once

// The outcome of the last submitted take-profit / stop-loss batch, one block per leg as the protection
// service keeps it: the leg's role, what the venue reported (amber where it failed or is not
// established), its client order id (selectable, to look it up elsewhere) and, for a replacement, where
// the replaced order stands (amber while it may still be active). Read-only: it changes nothing and
// starts nothing. Venue texts arrive bounded from the service and are shown as plain text. Main
// thread only.

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/protection/ProtectionResultRow.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/ticket/TicketParts.h"

class QLabel;

namespace veltrane {

class ProtectionResultsView : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    // The labels of one leg's block; `original` is null for a leg that replaces nothing.
    struct RowLabels {
        QLabel* role = nullptr;
        QLabel* status = nullptr;
        QLabel* client = nullptr;
        QLabel* original = nullptr;
    };

    ProtectionResultsView(std::vector<ProtectionResultRow> rows, std::string owner, ColorScheme scheme,
                          ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    // What the venue reported of a leg, and where an order stands, as the user reads them.
    static std::string status(const ProtectionLegStatus& status);
    static std::string lifecycle(const OrderLifecycle& lifecycle);
    // The role's label: "Entry", "Take profit" or "Stop loss".
    static std::string roleLabel(ProtectionRole role);
    // Whether a leg's status is shown in amber: it failed or is not established.
    static bool statusWarns(const ProtectionLegStatus& status);
    // Whether the line of a replaced order is shown in amber: it may still be active or its state is
    // not established (never checked included).
    static bool originalWarns(const std::optional<ProtectionLegStatus>& status);
    // "Review batch results" when some leg failed, else "Order results".
    static std::string title(const std::vector<ProtectionResultRow>& rows);

    const std::vector<ProtectionResultRow>& rows() const { return rows_; }
    const std::string& owner() const { return owner_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* ownerLabel() const { return ownerLabel_; }
    const std::vector<RowLabels>& rowLabels() const { return labels_; }

    void applyWorkspaceTextScale(double scale) override;

private:
    std::vector<ProtectionResultRow> rows_;
    std::string owner_;
    Palette colors_;
    ScaledFonts fonts_;
    QLabel* title_ = nullptr;
    QLabel* ownerLabel_ = nullptr;
    std::vector<RowLabels> labels_;
};

} // namespace veltrane

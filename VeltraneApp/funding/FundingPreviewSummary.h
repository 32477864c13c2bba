#pragma once

// What the funding sheet shows of a reviewed preview before anything is signed: how much moves along
// which route, what it costs, what arrives and who receives it, with the network, route and contract
// or sending account behind a collapsed details section. Read-only: it calls no service. The row and
// the details section serve the editors too. Main thread only.

#include <functional>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/support/Decimal.h"

class QLabel;

namespace veltrane {

class FundingSymbolButton;
struct FundingPreview;

// A decimal with every significant digit (1 to 38) in the user's style; "—" when not a number.
std::string fundingFigure(const Decimal& value, NumberFormattingStyle style);

// One title and value line: the muted title at the leading edge, the value at the trailing edge
// (semibold when emphasised), wrapping there; 12 points.
class FundingSummaryRow final : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    FundingSummaryRow(const QString& title, const QString& value, bool emphasized, ColorScheme scheme,
                      ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* valueLabel() const { return value_; }
    bool emphasized() const { return emphasized_; }
    void setValue(const QString& value);
    void applyWorkspaceTextScale(double scale) override;

private:
    QLabel* title_ = nullptr;
    QLabel* value_ = nullptr;
    bool emphasized_;
};

// A disclosure section: a compact button ("Details" with "chevron.down", "Hide details" with
// "chevron.up") and, while expanded, its lines below it. Starts collapsed.
class FundingDetails final : public QWidget {
    Q_OBJECT

public:
    FundingDetails(ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);
    void addLine(QWidget* line);
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    FundingSymbolButton* button() const { return button_; }
    const std::vector<QWidget*>& lines() const { return lines_; }

    // Told each time the user toggles the section.
    std::function<void(bool)> onToggle;

private:
    void refresh();

    FundingSymbolButton* button_ = nullptr;
    std::vector<QWidget*> lines_;
    bool expanded_ = false;
};

// The summary of one preview (a CCTP deposit, a withdrawal or a send).
class FundingPreviewSummary final : public QWidget {
    Q_OBJECT

public:
    FundingPreviewSummary(const FundingPreview& preview, NumberFormattingStyle style, ColorScheme scheme,
                          ColorSchemeContrast contrast, double scale, QWidget* parent = nullptr);

    QLabel* amountLabel() const { return amount_; }
    QLabel* routeLabel() const { return route_; }
    const std::vector<FundingSummaryRow*>& rows() const { return rows_; }
    FundingDetails* details() const { return details_; }
    // The texts of the expanded details' lines: a row as "title: value", an address block as
    // "title: address", for tests and accessibility tools.
    std::vector<std::string> detailTexts() const;

private:
    QLabel* amount_ = nullptr;
    QLabel* route_ = nullptr;
    std::vector<FundingSummaryRow*> rows_;
    FundingDetails* details_ = nullptr;
};

} // namespace veltrane

#pragma once

// The account block at the bottom of the ticket: the header (title and CONNECTED / WATCH ONLY badge),
// the Deposit / Withdraw / Send row for the connected wallet's own account, and either the unified
// account summary, the prompt to watch an address, or the perpetual account's figures with their
// status lines. Built once; refresh() follows the ticket's readouts. Main thread only.

#include <array>

#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/ticket/TicketParts.h"

namespace veltrane {

class NumberFormattingPreferences;
class OrderTicket;
class QuietButton;
class SectionCaption;
class UnifiedAccountSummary;

class TicketAccountSummary : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    TicketAccountSummary(OrderTicket& ticket, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                         QWidget* parent = nullptr);

    void refresh();

    // One label-value row of the perpetual account.
    using Row = LabelValueRow;

    QLabel* unifiedTitle() const { return unifiedTitle_; }
    SectionCaption* caption() const { return caption_; }
    QLabel* badge() const { return badge_; }
    QWidget* fundingRow() const { return fundingRow_; }
    const std::array<QuietButton*, 3>& fundingButtons() const { return funding_; }
    UnifiedAccountSummary* unified() const { return unified_; }
    QWidget* prompt() const { return prompt_; }
    QuietButton* watchButton() const { return watch_; }
    const Row& accountValue() const { return rows_[0]; }
    const Row& marginUsed() const { return rows_[1]; }
    const Row& withdrawable() const { return rows_[2]; }
    const Row& availableToTrade() const { return rows_[3]; }
    const Row& currentLeverage() const { return rows_[4]; }
    QLabel* capacityStatus() const { return capacity_; }
    QLabel* builderNote() const { return builderNote_; }
    QLabel* updated() const { return updated_; }
    QLabel* error() const { return error_; }

    // Disabled funding buttons are drawn at this opacity.
    static constexpr double kDisabledFundingOpacity = 0.45;
    // The opacity a funding button is drawn at now.
    static double opacityOf(const QWidget* button);

    void applyWorkspaceTextScale(double scale) override;

private:
    OrderTicket& ticket_;
    Palette colors_;
    double scale_;
    ScaledFonts fonts_;
    QLabel* unifiedTitle_;
    SectionCaption* caption_;
    QLabel* badge_;
    QWidget* fundingRow_;
    std::array<QuietButton*, 3> funding_{};
    UnifiedAccountSummary* unified_;
    QWidget* prompt_;
    QuietButton* watch_;
    std::array<Row, 5> rows_{};
    QLabel* capacity_;
    QLabel* builderNote_;
    QLabel* updated_;
    QLabel* error_;
};

} // namespace veltrane

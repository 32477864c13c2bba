#pragma once

// The five labelled figures of a unified account: ratio, portfolio value, unrealized profit and loss,
// perpetual maintenance margin and leverage, each label on the left (with a hover explanation where
// there is one) and its value on the right. Values are coloured only while the account data are
// fresh; stale data dim the whole summary. Figures follow the user's number style and are formatted
// again when it changes.

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/design/UnifiedAccountSummaryContent.h"

#include <QWidget>

#include <array>

class QLabel;

namespace veltrane {

class UnifiedAccountSummary : public QWidget, public WorkspaceTextScaled {
public:
    static constexpr double staleOpacity = 0.65;

    // The preferences must outlive the view.
    UnifiedAccountSummary(UnifiedAccountReadout readout, bool fresh, NumberFormattingPreferences& numberStyle,
                          Palette palette, double scale, QWidget* parent = nullptr);
    ~UnifiedAccountSummary() override;

    void setReadout(UnifiedAccountReadout readout, bool fresh);

    const UnifiedAccountSummaryContent& content() const { return content_; }
    // The title and value labels of a row (0 to 4, in the order shown).
    QLabel* titleLabel(int row) const { return titles_.at(row); }
    QLabel* valueLabel(int row) const { return values_.at(row); }
    // 1 while fresh, 0.65 otherwise.
    double opacity() const;

    void applyWorkspaceTextScale(double scale) override;

private:
    void present();

    UnifiedAccountReadout readout_;
    bool fresh_ = false;
    NumberFormattingPreferences& numberStyle_;
    NumberFormattingPreferences::Subscription subscription_ = 0;
    Palette palette_;
    UnifiedAccountSummaryContent content_;
    std::array<QLabel*, 5> titles_{};
    std::array<QLabel*, 5> values_{};
};

} // namespace veltrane

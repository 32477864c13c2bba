#pragma once

// The "Market" and "Limit" buttons of the positions table's close column. They only run the two
// actions they are given; the row's owner adds the tooltip and the disabled state around the pair.
// Side by side, 8 points apart, where the column is wide enough for both at their ideal size;
// otherwise stacked 4 points apart. Leading-aligned either way.

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

#include <QWidget>

#include <functional>

namespace veltrane {

class SecondaryButton;

// Both buttons are table-size secondary buttons in the given palette's scheme and contrast.
class PositionCloseButtons : public QWidget, public WorkspaceTextScaled {
public:
    static constexpr double sideBySideSpacing = 8;
    static constexpr double stackedSpacing = 4;

    PositionCloseButtons(std::function<void()> market, std::function<void()> limit, Palette palette, double scale,
                         QWidget* parent = nullptr);

    SecondaryButton* marketButton() const { return market_; }
    SecondaryButton* limitButton() const { return limit_; }
    // Whether the buttons are stacked at the given width.
    bool stackedAt(int width) const;

    void applyWorkspaceTextScale(double scale) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int sideBySideWidth() const;
    void place();

    SecondaryButton* market_;
    SecondaryButton* limit_;
    double scale_ = 1;
};

} // namespace veltrane

#pragma once

// Switches the L4 book column between the depth ladder and the list of individual orders. The mode is
// the owner's: a choice is reported through `onMode`, and the owner shows it back with setMode().

#include <functional>

#include <QWidget>

#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"

namespace veltrane {

class SegmentedPicker;

class L4BookModePicker : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    L4BookModePicker(L4BookDisplayMode mode, double scale, QWidget* parent = nullptr);

    L4BookDisplayMode mode() const { return mode_; }
    void setMode(L4BookDisplayMode mode);
    SegmentedPicker* picker() const { return picker_; }

    std::function<void(L4BookDisplayMode)> onMode;

    static constexpr double pickerHeight = 34;
    static constexpr double horizontalInset = 15;

    void applyWorkspaceTextScale(double scale) override;

private:
    L4BookDisplayMode mode_;
    SegmentedPicker* picker_ = nullptr;
};

} // namespace veltrane

#pragma once

// A check box whose box grows with the workspace text scale like its title (the toolkit's box is a fixed
// number of pixels), and which looks disabled when it is: the views colour their texts through the
// palette for every state, so the toolkit's own dimming of a disabled title does not happen on its own.
// Main thread only.

#include <QCheckBox>

#include "VeltraneApp/shell/WorkspaceTypography.h"

namespace veltrane {

class WorkspaceCheckBox : public QCheckBox, public WorkspaceTextScaled {
    Q_OBJECT
public:
    // The opacity of a disabled check box's box and title.
    static constexpr double kDisabledOpacity = 0.45;

    WorkspaceCheckBox(const QString& text, double scale, QWidget* parent = nullptr);

    double scale() const { return scale_; }
    void applyWorkspaceTextScale(double scale) override;

private:
    double scale_ = 1;
};

} // namespace veltrane

#pragma once

// A small segmented control: one checkable segment per choice, exactly one of them selected. Assistive
// technology sees each segment as a radio button, checked while it is the selected one. A click on a
// segment selects it and reports its index; so does the toggle action of assistive technology, right
// after it; setting the selection from outside reports nothing.
// Its accessible name names the control. The segments sit in a tinted track; the selected one has a
// solid tint and semibold text, and a disabled picker is faded, in either scheme.

#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

#include "VeltraneApp/shell/WorkspaceTypography.h"

class QButtonGroup;
class QPushButton;

namespace veltrane {

class SegmentedPicker : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    SegmentedPicker(const QString& name, const std::vector<QString>& segments, int selected, double scale,
                    QWidget* parent = nullptr);

    int selected() const;
    void setSelected(int index);
    QPushButton* segment(int index) const { return segments_.at(static_cast<std::size_t>(index)); }
    std::size_t count() const { return segments_.size(); }

    std::function<void(int)> onSelect;

    void applyWorkspaceTextScale(double scale) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double scale_ = 1;
    QButtonGroup* group_ = nullptr;
    bool settingSelection_ = false;
    // A segment checked by a toggle that no click has reported yet, else -1.
    int pendingToggle_ = -1;
    std::vector<QPushButton*> segments_;
};

} // namespace veltrane

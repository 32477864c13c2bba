#pragma once

// The wrapper of a window's whole content that keeps enlarged text usable: at text scale 1 the
// content fills the viewport unchanged; at any other scale it sits in a scroll view, at least
// minimum × scale wide (and high, when the height expands too), filling the viewport when that is
// larger. It switches form whenever the scale moves to or away from exactly 1. Main thread only.

#include <QSizeF>
#include <QWidget>

#include "VeltraneApp/shell/WorkspaceTypography.h"

class QScrollArea;

namespace veltrane {

class WorkspaceTextViewport : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    // Takes `content` (owned from here on).
    WorkspaceTextViewport(QWidget* content, QSizeF minimum, bool expandsHeight, double scale,
                          QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // The scroll view of the scaled form; null at scale 1.
    QScrollArea* scrollArea() const { return scroll_; }

    void applyWorkspaceTextScale(double scale) override;

private:
    QWidget* content_;
    QSizeF minimum_;
    bool expandsHeight_;
    QScrollArea* scroll_ = nullptr;
};

} // namespace veltrane

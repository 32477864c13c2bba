#pragma once

// The wrapper of every sheet, panel and the settings window at enlarged text. At the standard text
// size it shows its content as it is. At any other scale s the content is laid out `width` x s wide
// at its natural height, in a scroll area over both axes with visible scroll bars, and the scroll area
// is min(width x s, max(C.width - 48, 300)) wide and min(preferredHeight x s, max(C.height - 96, 240))
// high, C being the container size the window measured: the sheet grows with the text until it meets
// the window, never below 300 x 240, and its content scrolls from there. Main thread only.

#include <QSizeF>
#include <QWidget>

#include "VeltraneApp/shell/WorkspaceTypography.h"

class QScrollArea;

namespace veltrane {

class WorkspacePresentationViewport : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    // The container size of a window that has measured nothing yet.
    static constexpr QSizeF kDefaultContainerSize{1080, 700};

    // The scroll area's size at scale `scale` in a container of `container` (both in points).
    static QSizeF scrollSize(double width, double preferredHeight, double scale, QSizeF container);

    // `content` is taken over. `width` and `preferredHeight` are points at 100 %.
    WorkspacePresentationViewport(double width, double preferredHeight, QWidget* content, double scale,
                                  QSizeF container = kDefaultContainerSize, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }
    // The scroll area at scales other than 1; null at the standard size.
    QScrollArea* scrollArea() const { return scrollArea_; }
    double scale() const { return scale_; }
    QSizeF container() const { return container_; }

    void setContainer(QSizeF container);
    void applyWorkspaceTextScale(double scale) override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void arrange();

    double width_;
    double preferredHeight_;
    QWidget* content_;
    QScrollArea* scrollArea_ = nullptr;
    double scale_;
    QSizeF container_;
    // The content's own width bounds, given back when the scale returns to 1.
    int contentMinimumWidth_ = 0;
    int contentMaximumWidth_ = QWIDGETSIZE_MAX;
};

} // namespace veltrane

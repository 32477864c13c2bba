#pragma once

// The event ribbon: a capsule near the top of the window (70 points below the top of its content)
// showing the event engine's latest ribbon event (a warning symbol, the title in semibold, the detail
// in the muted colour) on the raised fill, in warning amber. A new event slides in from the top edge
// with a fade, a replaced one slides out as the new one slides in, and the ribbon slides out when the
// engine clears it; with reduced motion it comes and goes at once. It takes no clicks: they go to
// what lies beneath. Titles and details come from outside and are shown as plain text. Main thread
// only.

#include <optional>

#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/events/WorkspaceEvent.h"


namespace veltrane {

class EventEngine;

class WorkspaceEventRibbon : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT

public:
    // Covers `host` (whose size it follows) and shows the engine's ribbon.
    WorkspaceEventRibbon(EventEngine& events, QWidget* host, ColorScheme scheme,
                         ColorSchemeContrast contrast = ColorSchemeContrast::standard, double scale = 1);
    ~WorkspaceEventRibbon() override;

    // The desktop's reduce-motion preference (Qt has no reading of it: the window passes it on).
    void setReduceMotion(bool reduceMotion);
    bool reduceMotion() const { return reduceMotion_; }

    // The event on show (also while it slides in); none once the ribbon has gone.
    const std::optional<WorkspaceEvent>& shownEvent() const { return shown_; }
    // The capsule of the shown event, and one still sliding out (null when none).
    QWidget* capsule() const { return capsule_; }
    QWidget* leavingCapsule() const { return leaving_; }
    QString titleText() const;
    QString detailText() const;
    // The running slide, if any (tests finish it at once).
    QVariantAnimation* animation() const { return animation_.data(); }

    void applyWorkspaceTextScale(double scale) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    QWidget* makeCapsule(const WorkspaceEvent& event);
    void place(double progress);

    EventEngine& events_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    bool reduceMotion_ = false;
    std::optional<WorkspaceEvent> shown_;
    QPointer<QWidget> capsule_;
    QPointer<QWidget> leaving_;
    QPointer<QVariantAnimation> animation_;
};

} // namespace veltrane

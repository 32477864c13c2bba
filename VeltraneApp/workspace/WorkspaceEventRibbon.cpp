/*
 * A child widget of its host that lets mouse input through to what lies beneath and keeps the
 * colour scheme, contrast, text scale and reduced-motion choice it is given. Its title and detail
 * texts are empty, and makeCapsule yields null.
 */
#include "workspace/WorkspaceEventRibbon.h"

#include <QLabel>
#include <QVariantAnimation>

#include "workspace/services/EventEngine.h"

namespace veltrane {

WorkspaceEventRibbon::WorkspaceEventRibbon(EventEngine& events, QWidget* host, ColorScheme scheme,
                                           ColorSchemeContrast contrast, double scale)
    : QWidget(host), events_(events), scheme_(scheme), contrast_(contrast), scale_(scale) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}
WorkspaceEventRibbon::~WorkspaceEventRibbon() = default;
void WorkspaceEventRibbon::setReduceMotion(bool reduceMotion) { reduceMotion_ = reduceMotion; }
QString WorkspaceEventRibbon::titleText() const { return {}; }
QString WorkspaceEventRibbon::detailText() const { return {}; }
void WorkspaceEventRibbon::applyWorkspaceTextScale(double scale) { scale_ = scale; }
// Adds no handling of its own: the base filter returns false, so a watched event goes on to its
// target.
bool WorkspaceEventRibbon::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }
void WorkspaceEventRibbon::follow() {}
QWidget* WorkspaceEventRibbon::makeCapsule(const WorkspaceEvent&) { return nullptr; }
void WorkspaceEventRibbon::place(double) {}

} // namespace veltrane

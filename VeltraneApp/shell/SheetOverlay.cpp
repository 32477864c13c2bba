#include "shell/SheetOverlay.h"

namespace veltrane {

SheetOverlay::SheetOverlay(QWidget* host, QWidget* panel) : QWidget(host), panel_(panel) {
    if (panel) panel->setParent(this);
    hide();
}
SheetOverlay::~SheetOverlay() = default;
void SheetOverlay::present() { show(); }
void SheetOverlay::close() { hide(); }
QRect SheetOverlay::panelGeometry() const { return panel_ ? panel_->geometry() : QRect(); }
SheetOverlay* SheetOverlay::attachedSheet(const QWidget*) { return nullptr; }
SheetOverlay* SheetOverlay::enclosingSheet(const QWidget*) { return nullptr; }
bool SheetOverlay::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }
void SheetOverlay::paintEvent(QPaintEvent*) {}
void SheetOverlay::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }
void SheetOverlay::mousePressEvent(QMouseEvent*) {}
void SheetOverlay::mouseReleaseEvent(QMouseEvent*) {}
void SheetOverlay::resizeEvent(QResizeEvent*) {}
void SheetOverlay::placePanel() {}

} // namespace veltrane

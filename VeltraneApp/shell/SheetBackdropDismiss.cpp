#include "shell/SheetBackdropDismiss.h"

#include <QWidget>

namespace veltrane {

SheetBackdropDismissView::SheetBackdropDismissView(QWidget* view) : QObject(view), view_(view) {}
SheetBackdropDismissView::~SheetBackdropDismissView() = default;
void SheetBackdropDismissView::setDismiss(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }
void SheetBackdropDismissView::dismantle() { dismiss_ = {}; }
bool SheetBackdropDismissView::handle(QObject*, QMouseEvent*) { return false; }
bool SheetBackdropDismissView::eventFilter(QObject* watched, QEvent* event) { return QObject::eventFilter(watched, event); }
void SheetBackdropDismissView::followWindow() {}
void SheetBackdropDismissView::removeMonitor() {}

} // namespace veltrane

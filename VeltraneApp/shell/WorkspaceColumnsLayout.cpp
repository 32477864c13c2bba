#include "shell/WorkspaceColumnsLayout.h"

#include <QVBoxLayout>

namespace veltrane {

WorkspaceSplitController::WorkspaceSplitController(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    for (int i = 0; i < 3; ++i) addWidget(new QWidget(this));
}

bool WorkspaceSplitController::sidebarCollapsed() const { return sizes().value(0) == 0; }
bool WorkspaceSplitController::inspectorCollapsed() const { return sizes().value(2) == 0; }

WorkspaceColumnsLayout::WorkspaceColumnsLayout(double scale, QWidget* parent)
    : QWidget(parent), split_(new WorkspaceSplitController(this)), scale_(scale) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split_);
}

WorkspaceColumnsLayout::~WorkspaceColumnsLayout() = default;

QWidget* WorkspaceColumnsLayout::sidebar() const { return split_->widget(0); }
QWidget* WorkspaceColumnsLayout::content() const { return split_->widget(1); }
QWidget* WorkspaceColumnsLayout::inspector() const { return split_->widget(2); }

void WorkspaceColumnsLayout::setSidebar(QWidget* view) { delete split_->replaceWidget(0, view); }
void WorkspaceColumnsLayout::setContent(QWidget* view) { delete split_->replaceWidget(1, view); }
void WorkspaceColumnsLayout::setInspector(QWidget* view) { delete split_->replaceWidget(2, view); }

void WorkspaceColumnsLayout::setSidebarVisible(bool visible) { sidebarVisible_ = visible; }
void WorkspaceColumnsLayout::setInspectorVisible(bool visible) { inspectorVisible_ = visible; }

void WorkspaceColumnsLayout::applyWorkspaceTextScale(double scale) { scale_ = scale; }

} // namespace veltrane

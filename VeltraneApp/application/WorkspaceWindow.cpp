#include "application/WorkspaceWindow.h"

#include <QVBoxLayout>

#include "shell/WindowPersistence.h"
#include "support/Clock.h"
#include "workspace/Workspace.h"

namespace veltrane {

WorkspaceWindow::WorkspaceWindow(Workspace& workspace, SettingsStore& preferences, std::shared_ptr<Clock> clock,
                                 boost::asio::any_io_executor main, ColorScheme scheme, double scale)
    : SceneWindow(QStringLiteral("workspace"), scheme, scale), workspace_(workspace) {
    setWindowTitle(QStringLiteral("VeltraneX"));
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rebuildContent();
    persistence_ = new WindowPersistence(this, preferences, persistenceName(workspace), WorkspaceWindowRole::main,
                                         std::move(clock), std::move(main));
    persistence_->restore();
}

WorkspaceWindow::~WorkspaceWindow() = default;

std::string WorkspaceWindow::persistenceName(const Workspace& workspace) {
    return workspace.keyPrefix() + "window.v1.main";
}

void WorkspaceWindow::showEvent(QShowEvent* event) {
    SceneWindow::showEvent(event);
    Q_EMIT shown();
}

void WorkspaceWindow::rebuildContent() {
    delete content_;
    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("workspaceContent"));
    layout()->addWidget(content_);
}

} // namespace veltrane

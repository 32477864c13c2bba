#include "application/WorkspaceWindow.h"

#include <QPointer>
#include <QVBoxLayout>

#include "marketdata/MarketDataService.h"
#include "shell/AppCrashReporting.h"
#include "shell/SplitPersistence.h"
#include "shell/WindowPersistence.h"
#include "shell/WorkspaceColumnsLayout.h"
#include "support/Clock.h"
#include "workspace/Workspace.h"

namespace veltrane {

WorkspaceWindow::WorkspaceWindow(Workspace& workspace, SettingsStore& preferences, std::shared_ptr<Clock> clock,
                                 boost::asio::any_io_executor main, ColorScheme scheme, double scale)
    : SceneWindow(QStringLiteral("workspace"), scheme, scale), workspace_(workspace), preferences_(preferences),
      clock_(std::move(clock)), main_(std::move(main)) {
    setWindowTitle(QStringLiteral("VeltraneX"));
    setMinimumSize(kMinimumSize);
    resize(kDefaultSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rebuildContent();
    connect(&workspace_, &ChangeNotifier::changed, this, &WorkspaceWindow::followWorkspace);
    connect(&workspace_.market(), &ChangeNotifier::changed, this, &WorkspaceWindow::reportContext);
    reportContext();
    persistence_ = new WindowPersistence(this, preferences, persistenceName(workspace), WorkspaceWindowRole::main,
                                         clock_, main_);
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
    content_ = new WorkspaceColumnsLayout(textScale(), this);
    content_->setObjectName(QStringLiteral("workspaceContent"));
    layout()->addWidget(content_);
    QPointer<Workspace> workspace(&workspace_);
    // A drag that collapses or expands an outer column is the user's choice of panels.
    connect(content_, &WorkspaceColumnsLayout::sidebarVisibilityChanged, this, [workspace](bool visible) {
        if (workspace) workspace->setSidebarVisible(visible);
    });
    connect(content_, &WorkspaceColumnsLayout::inspectorVisibilityChanged, this, [workspace](bool visible) {
        if (workspace) workspace->setTradingPanelVisible(visible);
    });
    columnsPersistence_ = new SplitPersistence(content_->splitController(), preferences_,
                                               SplitPersistence::Options{clock_, main_});
    followWorkspace();
}

void WorkspaceWindow::scaleChanged() { followWorkspace(); }

void WorkspaceWindow::reportContext() {
    // The controller hands on only a context that differs from the last one.
    AppCrashReporting::update(CrashReportContext{workspace_.market().l4Profile().has_value(),
                                                 workspace_.market().connection(), workspace_.isChartExpanded()});
}

void WorkspaceWindow::followWorkspace() {
    reportContext();
    if (content_ == nullptr) return;
    content_->setSidebarVisible(workspace_.sidebarVisible());
    content_->setInspectorVisible(workspace_.tradingPanelVisible());
    // A reset of the layout gives the split a new name, which starts it from its preferred sizes.
    columnsPersistence_->bind(workspace_.layoutName(WorkspaceSplitRole::columns), WorkspaceSplitRole::columns, true,
                              textScale());
}

} // namespace veltrane

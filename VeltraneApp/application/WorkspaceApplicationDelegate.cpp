/*
 * Raises the application-wide terminating flag when a quit begins, whether the quit command calls
 * applicationShouldTerminate directly or the desktop session's commitDataRequest signal does, and
 * owns the menu-bar controller as its child.
 */
#include "VeltraneApp/application/WorkspaceApplicationDelegate.h"

#include <QGuiApplication>
#include <QSessionManager>

#include "VeltraneApp/application/WorkspaceMenuBarController.h"
#include "VeltraneApp/platform/TrayBackend.h"
#include "VeltraneApp/shell/PersistedWindowFrame.h"

namespace veltrane {

WorkspaceApplicationDelegate::WorkspaceApplicationDelegate(QObject* parent, std::shared_ptr<TrayBackend> tray,
                                                           std::function<ColorScheme()> systemScheme)
    : QObject(parent), menuBar_(new WorkspaceMenuBarController(std::move(tray), std::move(systemScheme), this)) {
    // The desktop session ending (logout, restart, shutdown) quits like the quit command.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The returned bool is dropped, since only the flag matters here. Under a plain
        // QCoreApplication the cast gives null and nothing is connected.
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { applicationShouldTerminate(); });
    }
}

bool WorkspaceApplicationDelegate::applicationShouldTerminate() {
    WorkspaceApplicationLifecycle::setTerminating(true);
    return true;
}

} // namespace veltrane

#include "application/WorkspaceApplicationDelegate.h"

#include <QGuiApplication>
#include <QSessionManager>

#include "shell/PersistedWindowFrame.h"

namespace veltrane {

WorkspaceApplicationDelegate::WorkspaceApplicationDelegate(QObject* parent) : QObject(parent) {
    // The desktop session ending (logout, restart, shutdown) quits like the quit command.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this,
                [this](QSessionManager&) { applicationShouldTerminate(); });
    }
}

bool WorkspaceApplicationDelegate::applicationShouldTerminate() {
    WorkspaceApplicationLifecycle::setTerminating(true);
    return true;
}

} // namespace veltrane

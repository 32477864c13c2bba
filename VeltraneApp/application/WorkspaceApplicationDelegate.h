#pragma once

// The application's one delegate: it marks the start of a quit, so that windows closed by the quit are
// not remembered as closed (the quick-execution window then reopens at the next launch). Every quit
// route of the program asks it first: the quit command, the end of the desktop session, and closing
// the workspace window. It never refuses or delays a quit. Main thread only.

#include <functional>
#include <memory>

#include <QObject>

#include "VeltraneApp/design/ColorScheme.h"

namespace veltrane {

class TrayBackend;
class WorkspaceMenuBarController;

class WorkspaceApplicationDelegate : public QObject {
    Q_OBJECT

public:
    // Creates the process's one menu-bar controller over `tray` (the desktop's tray when null), which
    // installs nothing by itself; `systemScheme` is the scheme a "system" appearance follows.
    explicit WorkspaceApplicationDelegate(QObject* parent = nullptr, std::shared_ptr<TrayBackend> tray = nullptr,
                                          std::function<ColorScheme()> systemScheme = {});

    WorkspaceMenuBarController& menuBar() const { return *menuBar_; }

    // Sets the application-wide terminating flag; always allows the quit (true).
    bool applicationShouldTerminate();

private:
    WorkspaceMenuBarController* menuBar_;
};

} // namespace veltrane

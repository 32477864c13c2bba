#pragma once

// The application's one delegate: it marks the start of a quit, so that windows closed by the quit are
// not remembered as closed (the quick-execution window then reopens at the next launch). Every quit
// route of the program asks it first: the quit command, the end of the desktop session, and closing
// the workspace window. It never refuses or delays a quit. Main thread only.

#include <QObject>

namespace veltrane {

class WorkspaceApplicationDelegate : public QObject {
    Q_OBJECT

public:
    explicit WorkspaceApplicationDelegate(QObject* parent = nullptr);

    // Sets the application-wide terminating flag; always allows the quit (true).
    bool applicationShouldTerminate();
};

} // namespace veltrane

// The application tests' entry: one QApplication on the offscreen platform for every test, so widgets,
// fonts and the event loop behave as in the program without needing a display.

#include <QApplication>
#include <QByteArray>

#include <gtest/gtest.h>

#include "VeltraneApp/shell/CrashReportingController.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"

int main(int argc, char** argv) {
    // A test run never reports crashes, whatever a test starts.
    veltrane::CrashReportingTestHost::mark();
    // Offscreen: the tests assert on sizes and screens, which must not depend on the desktop the suite
    // happens to run under. Only the screenshot run on a virtual display keeps the platform it is given.
    if (qEnvironmentVariableIsEmpty("VT_TEST_DISPLAY")) qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);
    // The program's own families, as it sets them at start-up.
    veltrane::applyWorkspaceApplicationFont();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

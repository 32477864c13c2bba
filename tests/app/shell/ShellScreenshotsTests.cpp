// The application's three windows as the user sees them, for review: the workspace, quick-execution
// and Settings windows in the light and dark schemes at 100 % and 200 % text, written as PNGs into
// build/<preset>/screenshots/shell/. The suite runs only where ctest's screenshot run asks for it
// (VT_SHELL_SCREENSHOTS), under a virtual X display when xvfb-run is installed, offscreen otherwise.

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include "VeltraneApp/application/ApplicationSettings.h"
#include "VeltraneApp/application/SceneWindow.h"
#include "tests/app/ApplicationFixture.h"
#include "tests/app/LayoutCheck.h"

namespace veltrane {
namespace {

TEST(ShellScreenshots, TheThreeWindowsInBothSchemesAtTwoTextSizes) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    const QByteArray root = qgetenv("VT_SCREENSHOTS_DIR");
    ASSERT_FALSE(root.isEmpty());
    const QDir folder(QString::fromLocal8Bit(root) + QStringLiteral("/shell"));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));

    for (const char* appearance : {"light", "dark"}) {
        for (const char* size : {"100", "200"}) {
            test::ApplicationFixture fixture;
            fixture.preferences->setString("appearance", appearance);
            fixture.preferences->setString("workspaceTextSize", size);
            auto app = fixture.make();
            for (const WindowID id : {WindowID::workspace, WindowID::execution, WindowID::settings}) {
                SceneWindow* window = app->openWindow(id);
                test::settleEvents();
                const QString name = QStringLiteral("%1-%2-%3.png")
                                         .arg(QString::fromUtf8(rawValue(id).data(), static_cast<qsizetype>(rawValue(id).size())),
                                              QString::fromLatin1(appearance), QString::fromLatin1(size));
                SCOPED_TRACE(name.toStdString());
                EXPECT_TRUE(test::saveChecked(*window, folder.filePath(name)));
            }
            app->quit();
            test::settleEvents();
        }
    }
}

} // namespace
} // namespace veltrane

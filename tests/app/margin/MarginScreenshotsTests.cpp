// The isolated-margin panel as the user sees it, for review: the form of a position's adjustment, the
// review surface of a prepared removal, and the result review of an unverified outcome, in the light
// and dark schemes at 100 % and 200 % text, written as PNGs into build/<preset>/screenshots/margin/.
// Runs in the screenshot run (VT_SHELL_SCREENSHOTS), under a virtual X display when xvfb-run is
// installed.

#include <functional>

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include "tests/app/LayoutCheck.h"

#include "tests/app/ContentWindow.h"
#include "tests/app/MarginPanelFixture.h"

namespace veltrane {
namespace {

using test::MarginPanelWorld;

// One situation in every scheme and text size: `arrange` prepares the service, the panel opens, then
// `drive` acts on it.
void photograph(const QString& name, const std::function<void(MarginPanelWorld&)>& arrange,
                const std::function<void(MarginPanelWorld&, IsolatedMarginPanel&)>& drive = {}) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            MarginPanelWorld f;
            f.scheme = scheme;
            f.scale = scale;
            arrange(f);
            IsolatedMarginPanel* panel = f.open();
            ASSERT_NE(panel, nullptr);
            if (drive) drive(f, *panel);
            f.settle();
            const QString folder = test::screenshotFolder(QStringLiteral("margin"));
            ASSERT_FALSE(folder.isEmpty());
            ASSERT_TRUE(test::saveChecked(*f.host->presentationView(), QDir(folder).filePath(name + test::screenshotSuffix(scheme, scale))));
        }
    }
}

TEST(MarginScreenshots, ThePanelsStates) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    photograph(QStringLiteral("form"), [](MarginPanelWorld& f) {
        f.m.open();
        f.s().setAmount("250");
    });
    photograph(
        QStringLiteral("review-surface"),
        [](MarginPanelWorld& f) {
            f.m.open();
            f.s().setAmount("12.5");
            f.s().setAdding(false);
        },
        [](MarginPanelWorld& f, IsolatedMarginPanel& panel) {
            f.click(panel.previewButton());
            ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
            ASSERT_TRUE(f.s().preview()) << f.s().detail().value_or("");
        });
    photograph(QStringLiteral("result-review"), [](MarginPanelWorld& f) {
        IsolatedMarginServiceTestAccess::setUnverified(f.s(), test::kOwner, "ETH");
        IsolatedMarginServiceTestAccess::setDetail(
            f.s(), "Result unverified. Review this account's position and balances before another adjustment.");
    });
}

} // namespace
} // namespace veltrane

// The transfer panel as the user sees it in the account panel, for review: the form with an amount, the
// reviewed transfer, and the unverified outcome, in the light and dark schemes at 100 % and 200 % text,
// written as PNGs into build/<preset>/screenshots/transfer/. Runs in the screenshot run
// (VT_SHELL_SCREENSHOTS), under a virtual X display when xvfb-run is installed.

#include <functional>

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include "tests/app/LayoutCheck.h"

#include "tests/app/BalanceTransferPanelFixture.h"
#include "tests/app/ContentWindow.h"

namespace veltrane {
namespace {

using test::TransferPanelWorld;
using test::HTTPTestReply;

void photograph(const QString& name, const std::function<void(TransferPanelWorld&, BalanceTransferPanel&)>& drive) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            TransferPanelWorld f;
            f.scheme = scheme;
            f.scale = scale;
            f.open();
            BalanceTransferPanel* panel = f.panel();
            ASSERT_NE(panel, nullptr);
            f.click(panel->header());
            drive(f, *panel);
            f.settle();
            f.account()->scrollArea()->ensureWidgetVisible(panel->detail()->isVisible() ? static_cast<QWidget*>(panel->detail()) : panel, 0, 0);
            f.settle();
            const QString folder = test::screenshotFolder(QStringLiteral("transfer"));
            ASSERT_FALSE(folder.isEmpty());
            ASSERT_TRUE(test::saveChecked(*f.host->presentationView(), QDir(folder).filePath(name + test::screenshotSuffix(scheme, scale))));
        }
    }
}

TEST(TransferScreenshots, ThePanelsStates) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    photograph(QStringLiteral("transfer-edit"), [](TransferPanelWorld& f, BalanceTransferPanel& panel) {
        f.s().setToPerp(false);
        f.s().setAmount("250.5");
        f.click(panel.previewButton());
        ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
        // Above the perpetual balance: the refusal shows under the form.
        EXPECT_TRUE(panel.detail()->isVisible());
    });
    photograph(QStringLiteral("transfer-review"), [](TransferPanelWorld& f, BalanceTransferPanel& panel) {
        f.s().setAmount("12.5");
        f.click(panel.previewButton());
        ASSERT_TRUE(f.runUntil([&] { return f.s().preview().has_value(); }));
    });
    photograph(QStringLiteral("transfer-unverified"), [](TransferPanelWorld& f, BalanceTransferPanel& panel) {
        f.s().setAmount("12.5");
        f.click(panel.previewButton());
        ASSERT_TRUE(f.runUntil([&] { return f.s().preview().has_value(); }));
        f.t.replyToPost(HTTPTestReply::json("down", 500));
        f.click(panel.confirmButton());
        ASSERT_TRUE(f.runUntil([&] { return f.s().unknown() && !f.s().busy(); }));
    });
}

} // namespace
} // namespace veltrane

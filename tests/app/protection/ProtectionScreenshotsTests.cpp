// The protection panel as the user sees it, for review: the editor of an entry's take profit and stop
// loss, a pair being modified with limit execution, a bracket's reviewed batch with its risk, the
// summary of a leg whose fee includes the builder fee, and results with a rejected and an unverified
// leg, in the light and dark schemes at 100 % and 200 % text, written as PNGs into
// build/<preset>/screenshots/protection/. Runs in the screenshot run (VT_SHELL_SCREENSHOTS), under a
// virtual X display when xvfb-run is installed.

#include <algorithm>
#include <functional>

#include <QComboBox>
#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "VeltraneApp/ticket/OrderRiskMetrics.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/ProtectionPanelFixture.h"

namespace veltrane {
namespace {

using test::ProtectionPanelWorld;
using test::ProtectionFixture;
using Status = ProtectionLegStatus;

std::vector<ProtectionResultRow> failedRows() {
    auto tp = ProtectionFixture::row(ProtectionRole::takeProfit, 1,
                                     Status::rejected("Order would immediately trigger a market order."), 7);
    auto sl = ProtectionFixture::row(ProtectionRole::stopLoss, 2,
                                     Status::unknown("Submission pending; check this order before retrying."), 8);
    sl.originalStatus = Status::observed(8, OrderLifecycle::open());
    return {tp, sl};
}

// One situation in every scheme and text size: `arrange` prepares the service, the panel opens, then
// `drive` acts on it.
void photograph(const QString& name, const std::function<void(ProtectionPanelWorld&)>& arrange,
                const std::function<void(ProtectionPanelWorld&, ProtectionPanel&)>& drive = {},
                std::optional<std::vector<ProtectionResultRow>> kept = std::nullopt) {
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            ProtectionPanelWorld f(kept);
            f.scheme = scheme;
            f.scale = scale;
            arrange(f);
            ProtectionPanel* panel = f.open();
            ASSERT_NE(panel, nullptr);
            if (drive) drive(f, *panel);
            f.settle();
            const QPixmap shot = test::checkLayout(*f.host->presentationView(), name + test::screenshotSuffix(scheme, scale));
            const QString folder = test::screenshotFolder(QStringLiteral("protection"));
            ASSERT_FALSE(folder.isEmpty());
            ASSERT_TRUE(test::saveScreenshot(shot.toImage(), QDir(folder).filePath(name + test::screenshotSuffix(scheme, scale))));
        }
    }
}

TEST(ProtectionScreenshots, ThePanelsStates) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    photograph(QStringLiteral("editor-entry"), [](ProtectionPanelWorld& f) {
        OrderIntent entry = f.p.world.intent();
        entry.size = "0.5";
        entry.price = "2990.5";
        ASSERT_TRUE(f.s().prepare(test::ethPerp(), entry, std::nullopt, std::nullopt));
        f.s().setTakeProfit("3300");
        f.s().setStopLoss("2700");
    });
    photograph(
        QStringLiteral("editor-modify-limit"),
        [](ProtectionPanelWorld& f) {
            f.p.openOrders({test::ethProtection(12, false, "2700"),
                            test::ethProtection(11, true, "3300", "Take Profit Limit")});
            f.preparePosition("", "");
            f.s().setModifying(true);
        },
        [](ProtectionPanelWorld& f, ProtectionPanel& panel) {
            panel.takeProfitOriginals()->setCurrentIndex(1);
            f.settle();
            f.s().setTakeProfit("3350");
            f.s().setTakeProfitLimit("3340");
        });
    photograph(
        QStringLiteral("preview-bracket"),
        [](ProtectionPanelWorld& f) {
            f.p.world.positions.clear();
            ASSERT_TRUE(f.s().prepare(test::ethPerp(), f.p.world.intent(), std::nullopt, std::nullopt));
            f.s().setTakeProfit("3300");
            f.s().setStopLoss("2700");
        },
        [](ProtectionPanelWorld& f, ProtectionPanel& panel) {
            f.click(panel.previewButton());
            ASSERT_TRUE(f.runUntil([&] { return !f.s().busy(); }));
            f.settle();
            ASSERT_TRUE(f.s().preview()) << f.s().detail().value_or("");
            ASSERT_NE(panel.summary(), nullptr);
            EXPECT_NE(panel.summary()->riskMetrics(), nullptr);
        });
    photograph(QStringLiteral("results-rejected-unverified"), [](ProtectionPanelWorld&) {}, {}, failedRows());
}

// The builder fee shows inside a leg's fee estimate only when the application charges one: the
// summary of a reviewed bracket with that fee added to each estimate, at the panel's width.
TEST(ProtectionScreenshots, ASummaryWithTheBuilderFeeCaption) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            ProtectionPanelWorld f;
            f.p.world.positions.clear();
            ASSERT_TRUE(f.s().prepare(test::ethPerp(), f.p.world.intent(), std::nullopt, std::nullopt));
            f.s().setTakeProfit("3300");
            f.s().setStopLoss("2700");
            f.p.run(f.s().makePreview());
            ASSERT_TRUE(f.s().preview()) << f.s().detail().value_or("");
            ProtectionPreview preview = *f.s().preview();
            for (auto& fee : preview.fees) {
                fee.builder = BuilderFee::make("0x1111111111111111111111111111111111111111", 50);
                fee.builderAmount = *Decimal::parse("1.5");
            }
            QWidget window;
            QPalette colors = window.palette();
            colors.setColor(QPalette::Window, WorkspacePresentationView::background(scheme));
            window.setPalette(colors);
            window.setAutoFillBackground(true);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(qRound(25 * scale), qRound(25 * scale), qRound(25 * scale), qRound(25 * scale));
            layout->addWidget(new ProtectionPreviewSummary(preview, f.numbers, scheme, ColorSchemeContrast::standard, scale));
            window.setFixedWidth(qRound(570 * scale));
            // As tall as the summary at that width: a window shown without a size is bounded by two
            // thirds of the screen, which the summary at 200 % is taller than.
            window.resize(window.width(), std::max(window.heightForWidth(window.width()), window.sizeHint().height()));
            window.show();
            test::settleEvents();
            const QString folder = test::screenshotFolder(QStringLiteral("protection"));
            ASSERT_FALSE(folder.isEmpty());
            ASSERT_TRUE(test::saveChecked(window, QDir(folder).filePath(QStringLiteral("summary-builder-fee") + test::screenshotSuffix(scheme, scale))));
        }
    }
}

} // namespace
} // namespace veltrane

/*
 * Drives the funding panel through five set-ups and saves six pictures of it for each colour
 * scheme and text size, 24 in all. Each set-up has its own fixture: it prepares the answers, opens
 * the sheet, operates the real controls and waits for the reads it depends on. The shared shoot
 * step then sizes the panel, runs the layout check and writes the picture that check returns.
 * Everything is skipped unless VT_SHELL_SCREENSHOTS has a value.
 */
#include <functional>
#include <string>

#include <QDir>
#include <QPixmap>

#include <gtest/gtest.h>

#include "VeltraneApp/window/WorkspacePresentationView.h"
#include "tests/app/FundingPanelFixture.h"
#include "tests/app/LayoutCheck.h"

namespace veltrane {
namespace {

using test::FundingPanelFixture;

// The funding sheet as the user sees it in each state worth reviewing, light and dark, at 100 % and
// 200 % text (build/<preset>/screenshots/funding/).
TEST(FundingScreenshots, EditorsPreviewsAndReviewInBothSchemesAtTwoTextSizes) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    const QByteArray root = qgetenv("VT_SCREENSHOTS_DIR");
    // Once the screenshot run is asked for, a missing target directory is a failure and not
    // another reason to skip.
    ASSERT_FALSE(root.isEmpty());
    const QDir folder(QString::fromLocal8Bit(root) + QStringLiteral("/funding"));
    // mkpath with "." creates the folder itself, parents included, and also succeeds when it is
    // already there.
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            // The scale becomes a percentage, so dark at 2.0 gives "-dark-200.png". The suffix
            // keeps the four variants of one state from overwriting each other.
            const QString suffix = QStringLiteral("-%1-%2.png")
                                       .arg(scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                       .arg(static_cast<int>(scale * 100));
            const auto shoot = [&](FundingPanelFixture& f, const QString& name) {
                SCOPED_TRACE(name.toStdString());
                f.settle();
                FundingPanel& panel = *f.panel;
                // The sheet's own size: its width, its height as its content asks within the limit.
                panel.setAutoFillBackground(true);
                QPalette colors = panel.palette();
                // Automatic filling paints the palette's Window colour. Without the scheme's own
                // background there, the panel would be drawn on whatever colour the palette
                // already had.
                colors.setColor(QPalette::Window, WorkspacePresentationView::background(scheme));
                panel.setPalette(colors);
                // The size is set in two passes. This one applies the final width, and after
                // settling the height hint is read again, since the content may ask for a
                // different height at that width. The second pass also caps the height at the
                // panel's maximum.
                panel.resize(static_cast<int>(FundingPanel::kWidth * scale), panel.sizeHint().height());
                f.settle();
                panel.resize(static_cast<int>(FundingPanel::kWidth * scale),
                             std::min(panel.maximumHeight(), panel.sizeHint().height()));
                f.settle();
                const QPixmap image = test::checkLayout(panel, name + suffix);
                EXPECT_FALSE(image.isNull());
                EXPECT_TRUE(test::saveScreenshot(image.toImage(), folder.filePath(name + suffix)));
            };
            const auto expandDetails = [](FundingPanelFixture& f) {
                // findChildren searches the whole tree below the body, nested sections included.
                // It finds what exists at that moment, so the preview has to be prepared before
                // this is called.
                for (FundingDetails* details : f.panel->body()->findChildren<FundingDetails*>()) details->setExpanded(true);
            };
            {
                FundingPanelFixture f;
                // Set before the sheet opens, so the first balance read already finds it.
                f.arbitrumBalance->value = *Decimal::parse("1250.5");
                f.openSheet(scheme, scale);
                // Without this wait the picture could show the balance still loading.
                ASSERT_TRUE(f.until([&] { return f.funds->depositBalance().has_value(); }));
                shoot(f, QStringLiteral("deposit-usdc"));
                // Typed into the field as key events, so the amount takes the same way through the
                // editor as a user's input. The same fixture goes on from the plain deposit to its
                // preview.
                QTest::keyClicks(f.editor().amount->input(), QStringLiteral("25"));
                f.settle();
                ASSERT_TRUE(f.prepare());
                expandDetails(f);
                shoot(f, QStringLiteral("preview-cctp"));
            }
            {
                FundingPanelFixture f;
                // Asset, owner and environment have to match the request, or the service reports
                // an error instead of showing the address.
                f.unit->address = UnitDepositAddress{DepositAsset::btc, test::kOwner, NetworkEnvironment::mainnet,
                                                     "bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq"};
                f.openSheet(scheme, scale);
                // The entry is found by its visible text. If none matched, the loop would do
                // nothing, and the wait for the deposit address below would be what fails.
                for (QAction* action : f.editor().assetPicker->entries()->actions()) {
                    if (action->text() == QStringLiteral("BTC")) action->trigger();
                }
                f.settle();
                f.advance(0.3);
                QTest::mouseClick(f.panel->addressButton(), Qt::LeftButton);
                ASSERT_TRUE(f.until([&] { return f.funds->depositAddress().has_value(); }));
                shoot(f, QStringLiteral("deposit-btc"));
            }
            {
                FundingPanelFixture f;
                f.openSheet(scheme, scale);
                f.panel->modePicker()->segment(1)->click();
                f.settle();
                // The withdrawal balance arrives from a read of its own after the mode changes, so
                // it is awaited before the amount is typed.
                ASSERT_TRUE(f.until([&] { return f.funds->withdrawBalance().has_value(); }));
                QTest::keyClicks(f.editor().amount->input(), QStringLiteral("10"));
                f.settle();
                ASSERT_TRUE(f.prepare());
                expandDetails(f);
                shoot(f, QStringLiteral("preview-withdrawal"));
            }
            {
                // What the shipped program shows: its configuration names no deposit contract yet.
                FundingPanelFixture f;
                f.shippedConfiguration = true;
                f.arbitrumBalance->value = *Decimal::parse("1250.5");
                f.openSheet(scheme, scale);
                f.settle();
                shoot(f, QStringLiteral("deposit-not-configured"));
            }
            {
                FundingPanelFixture f;
                FundingPendingRecord record =
                    test::FundingFixture::record(FundingPendingRecord::Kind::cctpApproval, test::kFundingHash);
                // The record is stored before the sheet's world is built, because a pending action
                // is restored while the service is constructed. Stored later, it would not appear
                // as an unverified result.
                f.preferences->setString("funding.pending.mainnet", *record.encoded());
                f.buildSheetWorld();
                f.openSheet(scheme, scale);
                shoot(f, QStringLiteral("review-unverified"));
            }
        }
    }
}

} // namespace
} // namespace veltrane

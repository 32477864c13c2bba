#include <cmath>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include "tests/app/ChartPaneFixture.h"
#include "tests/app/ContentWindow.h"
#include "tests/app/LayoutCheck.h"
#include "tests/app/PaintLog.h"
#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneApp/design/GlyphLine.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/chart/ChartFontMetrics.h"
#include "VeltraneApp/chart/ChartInputSurface.h"
#include "VeltraneApp/chart/ChartPlotPainter.h"
#include "VeltraneCore/chart/ChartPlotPlan.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneCore/support/SettingsStore.h"
#include "VeltraneApp/chart/ChartPlotView.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/ToastView.h"
#include "VeltraneCore/text/l10n/Common.h"

namespace veltrane {
namespace {

Candle plotCandle(std::int64_t k, const char* open, const char* close, const char* volume) {
    Candle c;
    c.t = 1'709'649'000'000 + k * 900'000;
    c.T = c.t + 899'999;
    c.s = "BTC";
    c.i = "15m";
    c.o = open;
    c.c = close;
    c.h = "110";
    c.l = "90";
    c.v = volume;
    c.n = 1;
    return c;
}

// What a plan is made with in these tests: English dates in UTC and the default number format.
struct PlanFixture {
    std::shared_ptr<const ChartDateFormat> dates = ChartDateFormat::shared("en_US", "UTC");
    ChartFontMetrics metrics;
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers{store};

    auto plan(const CandleChartSeries& series, ChartWindow window, int width, int height) {
        ChartPlotPlan::Inputs in;
        in.series = &series;
        in.window = window;
        in.width = width;
        in.height = height;
        in.dates = dates.get();
        in.metrics = &metrics;
        in.numbers = &numbers;
        return ChartPlotPlan::make(in);
    }
};

QColor blend(QColor over, QColor under) {
    const double a = over.alphaF();
    return QColor::fromRgbF(static_cast<float>(over.redF() * a + under.redF() * (1 - a)),
                            static_cast<float>(over.greenF() * a + under.greenF() * (1 - a)),
                            static_cast<float>(over.blueF() * a + under.blueF() * (1 - a)));
}

void expectNear(QColor actual, QColor expected) {
    EXPECT_NEAR(actual.red(), expected.red(), 3) << actual.name().toStdString() << " vs " << expected.name().toStdString();
    EXPECT_NEAR(actual.green(), expected.green(), 3);
    EXPECT_NEAR(actual.blue(), expected.blue(), 3);
}

// The axis and price labels come again at every redraw of a live chart: each is measured as Qt measures
// it, and a word (which the figures' direct road does not take) is shaped once per font, then kept.
TEST(ChartFontMetrics, ALabelIsMeasuredAsQtMeasuresItAndShapedOncePerFont) {
    ChartFontMetrics metrics;
    int round = 0;
    for (const bool monospaced : {false, true}) {
        for (const double scale : {1.0, 2.0}) {
            const QFontMetricsF qt(workspaceFont(10, WorkspaceFontWeight::regular,
                                                 monospaced ? WorkspaceFontDesign::monospaced : WorkspaceFontDesign::default_,
                                                 scale));
            // A text no other test measured, so that nothing kept it before.
            const std::string word = "Chart label " + std::to_string(++round) + " Qzx";
            for (const std::string& text : {word, std::string("97,001.5")}) {
                const auto before = GlyphLine::shapings();
                const auto first = metrics.width(text, scale, monospaced);
                const auto shaped = GlyphLine::shapings() - before;
                const auto again = metrics.width(text, scale, monospaced);
                ASSERT_TRUE(first && again);
                EXPECT_DOUBLE_EQ(*first, qt.horizontalAdvance(QString::fromStdString(text))) << text;
                EXPECT_EQ(*again, *first);
                EXPECT_EQ(shaped, text == word ? 1u : 0u) << text;
                EXPECT_EQ(GlyphLine::shapings() - before, shaped) << text << " was shaped again";
            }
        }
    }
}

TEST(ChartPlotPainter, PaintsWhatThePlanSaysAtBothPixelRatios) {
    // Three wide candles: up, down, up with volume 0.
    const CandleChartSeries series({plotCandle(0, "95", "105", "10"), plotCandle(1, "105", "95", "5"),
                                    plotCandle(2, "98", "102", "0")});
    PlanFixture fixture;
    const auto plan = fixture.plan(series, ChartWindow(15, 0, 3), 600, 400);
    ASSERT_TRUE(plan);
    const Palette palette{ColorScheme::light};
    const QColor background = palette.background();
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage image(QSize(600, 400) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(background);
        QPainter painter(&image);
        ChartPlotPainter::paint(painter, *plan, ColorScheme::light, ColorSchemeContrast::standard, ratio);
        painter.end();
        const auto at = [&](double x, double y) { return image.pixelColor(QPoint(int(x * ratio), int(y * ratio))); };
        const auto& up = plan->candles[0];
        const auto& down = plan->candles[1];
        const double w = plan->bodyWidth;
        // A down body is filled; an up body is hollow with its outline; wicks stand above the bodies.
        expectNear(at(down.x + w / 4, down.bodyTop + down.bodyHeight / 2), palette.negative());
        // (A quarter down, clear of the grid line through the middle of the band.)
        expectNear(at(up.x + w / 4, up.bodyTop + up.bodyHeight / 4),
                   blend(withOpacity(palette.positive(), 0.1), background));
        expectNear(at(up.x + w / 4, up.bodyTop), palette.positive());
        expectNear(at(up.x, (up.wickTop + up.bodyTop) / 2), palette.positive());
        // Volume bars grow from the bottom of their band; volume 0 draws none.
        const double bottom = plan->geometry.volumeBottom - 1;
        expectNear(at(up.x + w / 4, bottom), blend(withOpacity(palette.positive(), 0.24), background));
        expectNear(at(plan->candles[2].x + w / 4, bottom), background);
        // Nothing spills over the right edge of the plot into the axis but the labels.
        expectNear(at(plan->geometry.plotWidth + 2, (plan->geometry.priceTop + plan->geometry.priceBottom) / 2 + 3),
                   background);
    }
}

TEST(ChartPlotPainter, CrowdedVolumeBarsLookAsIfBlendedOneByOne) {
    // 400 candles in 150 points: several bars over every pixel, up and down mixed, heights varying.
    std::vector<Candle> candles;
    for (int k = 0; k < 400; ++k) {
        const bool up = (k * 7) % 3 != 0;
        const std::string volume = std::to_string(1 + (k * 37) % 50);
        candles.push_back(plotCandle(k, up ? "95" : "105", up ? "105" : "95", volume.c_str()));
    }
    const CandleChartSeries series(std::move(candles));
    PlanFixture fixture;
    const int width = 150 + 60;
    const int height = 300;
    const auto plan = fixture.plan(series, ChartWindow(400, 0, 400), width, height);
    ASSERT_TRUE(plan);
    const ChartGeometry& g = plan->geometry;
    const Palette palette{ColorScheme::dark};
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        QImage image(QSize(width, height) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(palette.background());
        QPainter painter(&image);
        ChartPlotPainter::paint(painter, *plan, ColorScheme::dark, ColorSchemeContrast::standard, ratio);
        painter.end();

        // The reference: each bar snapped to whole pixels and blended on its own, up bars first.
        QImage reference(image.size(), QImage::Format_ARGB32_Premultiplied);
        reference.fill(palette.background());
        QPainter bars(&reference);
        const double w = plan->bodyWidth;
        for (const bool up : {true, false}) {
            for (const auto& c : plan->candles) {
                if (c.up != up || c.volumeHeight <= 0) continue;
                const int left = int(std::lround((c.x - w / 2) * ratio));
                const int right = std::max(int(std::lround((c.x + w / 2) * ratio)), left + 1);
                const int top = int(std::lround((g.volumeBottom - c.volumeHeight) * ratio));
                const int bottom = std::max(int(std::lround(g.volumeBottom * ratio)), top + 1);
                bars.fillRect(QRect(left, top, right - left, bottom - top),
                              withOpacity(up ? palette.positive() : palette.negative(), 0.24));
            }
        }
        bars.end();
        int compared = 0;
        const int firstRow = int(std::ceil(g.volumeTop * ratio));
        const int lastRow = int(std::lround(g.volumeBottom * ratio)) - 1;
        for (int y = firstRow; y <= lastRow; ++y) {
            for (int x = 0; x < int(g.plotWidth * ratio) - 1; ++x) {
                const QColor a = image.pixelColor(x, y);
                const QColor b = reference.pixelColor(x, y);
                ASSERT_LE(std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()), 6)
                    << "at " << x << ", " << y << ": " << a.name().toStdString() << " vs " << b.name().toStdString();
                ++compared;
            }
        }
        EXPECT_GT(compared, 1000);
    }
}

// A live chart is drawn again only where its new plan draws differently: drawing that region of the
// new plan over the old picture gives exactly the picture a whole drawing of the new plan gives, for
// wide candles and for crowded ones sharing pixels, at both pixel ratios.
TEST(ChartPlotPainter, DrawingOnlyWhereTheNewPlanChangedEndsAsAWholeDrawingOfIt) {
    struct Change {
        const char* name;
        const char* close;
        const char* high;
        const char* volume;
        bool small;  // the region stays a small part of the view
    };
    const std::vector<Change> changes = {
        {"the live candle's close moves", "101.5", "110", "7", true},
        {"the live candle turns down", "97", "110", "7", true},
        {"its volume grows", "100.5", "110", "9", true},
        {"nothing changes", "100.5", "110", "7", true},
        {"a new high widens the range", "100.5", "130", "7", false},
        {"its volume becomes the largest", "100.5", "110", "900", false},
    };
    PlanFixture fixture;
    for (const int count : {60, 400}) {
        std::vector<Candle> candles;
        for (int k = 0; k < count; ++k) {
            const bool up = (k * 7) % 3 != 0;
            const std::string volume = std::to_string(1 + (k * 37) % 50);
            candles.push_back(plotCandle(k, up ? "95" : "105", up ? "105" : "95", volume.c_str()));
        }
        candles.back().o = "99";
        candles.back().c = "100.5";
        candles.back().v = "7";
        const CandleChartSeries before(candles);
        const int width = count == 60 ? 700 : 260;
        const int height = 360;
        const auto old = fixture.plan(before, ChartWindow(count, 0, count), width, height);
        ASSERT_TRUE(old);
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(change.name) + ", " + std::to_string(count) + " candles");
            std::vector<Candle> next = candles;
            next.back().c = change.close;
            next.back().h = change.high;
            next.back().v = change.volume;
            const CandleChartSeries after(std::move(next), &before);
            const auto plan = fixture.plan(after, ChartWindow(count, 0, count), width, height);
            ASSERT_TRUE(plan);
            const QRegion region = ChartPlotPainter::changedRegion(*old, *plan, QSize(width, height));
            long long area = 0;
            for (const QRect& r : region) area += static_cast<long long>(r.width()) * r.height();
            const double share = static_cast<double>(area) / (width * height);
            if (std::string(change.name) == "nothing changes") {
                EXPECT_TRUE(region.isEmpty());
            } else {
                EXPECT_FALSE(region.isEmpty());
            }
            if (change.small) {
                EXPECT_LT(share, 0.25) << "the region covers " << share << " of the view";
            } else {
                EXPECT_GT(share, 0.5) << "the region covers " << share << " of the view";
            }
            for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
                const QColor background = Palette{scheme}.background();
                for (const double ratio : {1.0, 2.0}) {
                    SCOPED_TRACE(ratio);
                    const auto drawn = [&](const ChartPlotPlan& p) {
                        QImage image(QSize(width, height) * ratio, QImage::Format_ARGB32_Premultiplied);
                        image.setDevicePixelRatio(ratio);
                        image.fill(background);
                        QPainter painter(&image);
                        ChartPlotPainter::paint(painter, p, scheme, ColorSchemeContrast::standard, ratio);
                        return image;
                    };
                    QImage partly = drawn(*old);
                    {
                        // As a widget's partial update does: the region's background first, then the plan.
                        QPainter painter(&partly);
                        painter.setClipRegion(region);
                        painter.fillRect(QRect(0, 0, width, height), background);
                        painter.setClipping(false);
                        ChartPlotPainter::paint(painter, *plan, scheme, ColorSchemeContrast::standard, ratio, region);
                    }
                    const QImage whole = drawn(*plan);
                    // Both pictures are drawn in one format: their pixels compare as the words of their lines.
                    ASSERT_EQ(partly.format(), whole.format());
                    int differing = 0;
                    for (int y = 0; y < whole.height(); ++y) {
                        const auto* was = reinterpret_cast<const QRgb*>(partly.constScanLine(y));
                        const auto* is = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
                        for (int x = 0; x < whole.width(); ++x) differing += was[x] != is[x];
                    }
                    EXPECT_EQ(differing, 0);
                }
            }
        }
    }
}

// The view's own state, given again at every change of the market, draws nothing when it is the same,
// and a live candle's trade draws only where the chart changed; what the window shows afterwards is
// what a whole drawing shows.
TEST(ChartPlotView, TheSameStateDrawsNothingAndATradeInTheLiveCandleDrawsOnlyWhatItChanged) {
    std::vector<Candle> candles;
    for (int k = 0; k < 80; ++k) candles.push_back(plotCandle(k, k % 3 ? "95" : "105", k % 3 ? "105" : "95", "5"));
    candles.back().c = "100.5";
    InMemorySettingsStore store;
    NumberFormattingPreferences numbers(store);
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette colours = host.palette();
    colours.setColor(QPalette::Window, Palette{ColorScheme::light}.background());
    host.setPalette(colours);
    auto* view = new ChartPlotView(&numbers, ColorScheme::light, ColorSchemeContrast::standard, 1, &host);
    host.resize(800, 420);
    view->resize(800, 420);
    ChartPlotView::State state;
    state.series = CandleChartSeries(candles);
    state.window = ChartWindow(80, 0, 80);
    state.timeframe = Timeframe::m15;
    view->setState(state);
    test::PaintLog log(view);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    log.settle();
    ASSERT_GT(log.ownPaints, 0);
    log.forget();

    // The same state again (a new book, a price elsewhere), also as a new copy of the same candles.
    view->setState(state);
    ChartPlotView::State copy = state;
    copy.series = CandleChartSeries(candles);
    view->setState(copy);
    log.settle();
    EXPECT_EQ(log.ownPaints, 0) << "drawn again for nothing";

    // A trade moves the live candle's close.
    candles.back().c = "102";
    ChartPlotView::State traded = state;
    traded.series = CandleChartSeries(candles, &state.series);
    view->setState(traded);
    log.settle();
    EXPECT_GT(log.ownPaints, 0);
    EXPECT_LT(log.ownShare(), 0.25) << "drew " << log.ownShare() << " of the chart";
    const QImage shown = host.screen()->grabWindow(host.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage whole = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (!shown.isNull()) {
        ASSERT_EQ(shown.size(), whole.size());
        EXPECT_TRUE(shown == whole) << "the window does not show what a whole drawing shows";
    }

    // A new appearance draws everything.
    log.forget();
    view->setAppearance(ColorScheme::dark, ColorSchemeContrast::standard, 1);
    log.settle();
    EXPECT_DOUBLE_EQ(log.ownShare(), 1.0);
}

// A change of the market that leaves the chart as it was (a book, a trade of another view) draws
// neither the pane nor its plot again, and sets no button's tooltip again.
TEST(ChartPane, AChangeOfTheMarketThatLeavesTheChartAsItWasDrawsNothing) {
    test::ChartPaneFixture fixture(120);
    ASSERT_TRUE(fixture.settle());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(fixture.pane.get()));
    test::PaintLog log(fixture.pane.get());
    struct TooltipChanges : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            count += event->type() == QEvent::ToolTipChange;
            return false;
        }
    } tooltips;
    fixture.pane->expandButton()->installEventFilter(&tooltips);
    log.settle();
    log.forget();
    for (int round = 0; round < 3; ++round) {
        fixture.market().markChanged();
        fixture.flush();
    }
    log.settle();
    EXPECT_TRUE(log.painted.empty()) << log.painted.size() << " widgets drawn again";
    EXPECT_EQ(tooltips.count, 0) << "the expand button's tooltip was set again";
    fixture.pane->expandButton()->removeEventFilter(&tooltips);
}

// Screenshots of the chart pane for review: candles, hover, inspection, loading, empty and expanded
// with its hint; light and dark at 100 % and 200 %.
TEST(WorkspaceScreenshots, TheChartPaneInItsStates) {
    if (qEnvironmentVariableIsEmpty("VT_SHELL_SCREENSHOTS")) GTEST_SKIP() << "only in the screenshot run";
    const QString path = test::screenshotFolder(QStringLiteral("chart"));
    ASSERT_FALSE(path.isEmpty());
    const QDir folder(path);
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        for (const double scale : {1.0, 2.0}) {
            const QString suffix = QStringLiteral("%1-%2.png")
                                       .arg(scheme == ColorScheme::dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                       .arg(qRound(scale * 100));
            test::ChartPaneFixture c(200, scheme, scale);
            c.pane->resize(QSize(900, 520) * scale);
            QApplication::processEvents();
            const auto save = [&](const QString& kind) {
                c.flush();
                EXPECT_TRUE(test::saveChecked(*c.pane, folder.filePath(kind + suffix)));
            };
            save(QStringLiteral("candles-"));
            const auto geometry = c.pane->plot()->geometry(c.pane->plot()->width(), c.pane->plot()->height());
            ASSERT_TRUE(geometry);
            c.pane->hoverAt(QPointF(geometry->plotWidth * 0.6, geometry->priceTop + 60 * scale));
            save(QStringLiteral("hover-"));
            c.pane->hoverAt(std::nullopt);
            c.pane->surface()->performAccessibilityAction(QString::fromStdString(L10n::Common::newestCandle()));
            c.pane->surface()->performAccessibilityAction(QString::fromStdString(L10n::Common::previousCandle()));
            save(QStringLiteral("inspection-"));
            c.workspace->panels().setIsChartExpanded(true);
            save(QStringLiteral("expanded-"));
            c.workspace->panels().exitChartExpansion();
            MarketDataServiceLoadsTestAccess::setChart(c.market(), {});
            MarketDataServiceLoadsTestAccess::setChartLoading(c.market(), true);
            save(QStringLiteral("loading-"));
            MarketDataServiceLoadsTestAccess::setChartLoading(c.market(), false);
            save(QStringLiteral("empty-"));
        }
    }
}

} // namespace
} // namespace veltrane

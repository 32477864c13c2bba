#pragma once

#include <memory>
#include <optional>
#include <string>

#include <QPointF>
#include <QPointer>
#include <QWidget>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/design/ColorScheme.h"
#include "VeltraneApp/shell/WorkspaceTypography.h"
#include "VeltraneApp/workspace/ChartPieces.h"
#include "VeltraneCore/chart/CandleInspection.h"
#include "VeltraneCore/chart/ChartAccessibilitySnapshot.h"
#include "VeltraneCore/chart/ChartGeometry.h"
#include "VeltraneCore/chart/ChartViewport.h"

class QHBoxLayout;
class QLabel;
class QShortcut;
class QToolButton;
class QVariantAnimation;

namespace veltrane {

class ChartInputSurface;
class ChartPlotView;
class Clock;
class EmptyState;
class MarketCrossfade;
class NumberFormattingPreferences;
class QuietButton;
class SecondaryButton;
class SymbolImage;
class TaskHandle;
class ToastView;

// The chart area of the workspace window: the timeframe picker and the expand / restore button, the
// plot with its input surface (or a placeholder while there are no candles), and a footer with the
// older-history status, the retry buttons and the watermark. It owns the zoom and pan, the pointer
// position and the inspected candle as view state, reads everything else from the workspace's market
// data service on each change, and asks for older history as the view nears the oldest candle.
// Main thread only.
class ChartPane : public QWidget, public WorkspaceTextScaled {
    Q_OBJECT
public:
    ChartPane(const ChartPieces& pieces, NumberFormattingPreferences& numbers, std::shared_ptr<Clock> clock,
              boost::asio::any_io_executor main, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
              QWidget* parent = nullptr);
    ~ChartPane() override;

    // View state, for tests and the window.
    const ChartViewport& viewport() const { return viewport_; }
    const ChartViewport& outgoingViewport() const { return outgoingViewport_; }
    const std::optional<QPointF>& hover() const { return hover_; }
    const std::optional<CandleInspection>& inspection() const { return inspection_; }
    bool showsExpansionHint() const { return showsExpansionHint_; }
    // The viewport with the inspected candle revealed.
    ChartViewport displayedViewport() const;

    ChartPlotView* plot() const { return plot_; }
    ChartPlotView* outgoingPlot() const { return outgoingPlot_; }
    QLabel* outgoingLabel() const { return outgoingLabel_; }
    ChartInputSurface* surface() const { return surface_; }
    EmptyState* emptyState() const { return emptyState_; }
    ToastView* hint() const { return hint_; }
    // The hint's running fade in or out, if any.
    QVariantAnimation* hintFade() const;
    QShortcut* escapeShortcut() const { return escape_; }
    SecondaryButton* expandButton() const { return expand_; }
    QWidget* timeframeButtons() const { return timeframeRow_; }
    QToolButton* timeframeMenu() const { return timeframeMenu_; }
    QuietButton* retryHistoryButton() const { return retryHistory_; }
    QuietButton* retryChartButton() const { return retryChart_; }
    QLabel* historyStatus() const { return historyStatus_; }
    QLabel* watermark() const { return watermark_; }

    // The surface's callbacks, as the pane performs them.
    std::optional<ChartAccessibilitySnapshot> inspect(const ChartInspectionCommand& command,
                                                      const std::optional<ChartGeometry>& geometry);
    bool zoomChart(double delta);
    void hoverAt(std::optional<QPointF> point);
    void panBy(double points);
    void zoomAt(double delta, QPointF location);

    void setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast);
    void setReduceMotion(bool reduceMotion);
    bool reduceMotion() const { return reduceMotion_; }
    void applyWorkspaceTextScale(double scale) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildHeader();
    void buildFooter();
    void styleWatermark();
    void follow();
    void layoutPlotArea();
    void fitTimeframePicker();
    void updateHint();
    void restartHintTask();
    void endInspection();
    ChartAccessibilitySnapshot accessibilitySnapshot(const std::optional<ChartGeometry>& geometry) const;
    std::string changeKey() const;
    std::int64_t candleCount() const;
    double plotWidth() const;
    bool stale() const;

    ChartPieces pieces_;
    NumberFormattingPreferences& numbers_;
    std::shared_ptr<Clock> clock_;
    boost::asio::any_io_executor main_;
    ColorScheme scheme_;
    ColorSchemeContrast contrast_;
    double scale_;
    bool reduceMotion_ = false;

    ChartViewport viewport_;
    ChartViewport outgoingViewport_;
    std::optional<QPointF> hover_;
    std::optional<CandleInspection> inspection_;
    bool showsExpansionHint_ = false;
    std::optional<bool> hintExpanded_;
    std::string key_;
    std::string surfaceKey_;
    std::optional<ChartGeometry> geometry_;
    std::unique_ptr<TaskHandle> hintTask_;

    QWidget* header_ = nullptr;
    QWidget* timeframeRow_ = nullptr;
    QToolButton* timeframeMenu_ = nullptr;
    SecondaryButton* expand_ = nullptr;
    SymbolImage* expandIcon_ = nullptr;
    QWidget* plotArea_ = nullptr;
    MarketCrossfade* crossfade_ = nullptr;
    ChartPlotView* plot_ = nullptr;
    ChartPlotView* outgoingPlot_ = nullptr;
    QLabel* outgoingLabel_ = nullptr;
    ChartInputSurface* surface_ = nullptr;
    EmptyState* emptyState_ = nullptr;
    QString emptyTitle_;
    QString emptyDetail_;
    QWidget* footer_ = nullptr;
    QLabel* historyStatus_ = nullptr;
    QuietButton* retryHistory_ = nullptr;
    QuietButton* retryChart_ = nullptr;
    QLabel* watermark_ = nullptr;
    ToastView* hint_ = nullptr;
    QPointer<QVariantAnimation> hintFade_;
    QShortcut* escape_ = nullptr;
    bool following_ = false;
    std::uint64_t numbersSubscription_ = 0;
};

} // namespace veltrane

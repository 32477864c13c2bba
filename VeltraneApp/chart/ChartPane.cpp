/*
 * Turns market data and user input into what the chart pane shows. Wheel, pointer, keyboard and
 * accessibility callbacks from the input surface change viewport_, hover_ or inspection_ and then
 * call follow(). That method also runs on market, directory and number format changes; it reads
 * the current data, pushes it into the child widgets and ends in layoutPlotArea(), which
 * recomputes geometry_ and surfaceKey_ for the next callbacks. Buttons, menu actions and drops
 * change no view state here: they send requests to the workspace objects in pieces_, and the
 * result comes back through follow().
 */
#include "VeltraneApp/chart/ChartPane.h"

#include <chrono>
#include <functional>
#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QDropEvent>
#include <QResizeEvent>
#include <QShortcut>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "VeltraneCore/design/ChartDateFormat.h"
#include "VeltraneApp/chart/ChartInputSurface.h"
#include "VeltraneApp/chart/ChartPlotView.h"
#include "VeltraneCore/design/TimeframeTitles.h"
#include "VeltraneApp/design/EmptyState.h"
#include "VeltraneApp/design/MarketCrossfade.h"
#include "VeltraneApp/design/MenuPickerButton.h"
#include "VeltraneApp/design/Motion.h"
#include "VeltraneCore/design/NumberFormattingPreferences.h"
#include "VeltraneApp/design/Palette.h"
#include "VeltraneApp/design/QuietButton.h"
#include "VeltraneApp/design/SchemeMenu.h"
#include "VeltraneApp/design/SecondaryButton.h"
#include "VeltraneApp/design/SymbolIcons.h"
#include "VeltraneApp/design/ToastView.h"
#include "VeltraneApp/marketdata/MarketCandles.h"
#include "VeltraneApp/marketdata/MarketDataRequests.h"
#include "VeltraneApp/marketdata/MarketDirectory.h"
#include "VeltraneApp/platform/Published.h"
#include "VeltraneApp/sidebar/MarketDragMime.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/TaskHandle.h"
#include "VeltraneCore/text/l10n/ChartView.h"
#include "VeltraneCore/text/l10n/Common.h"
#include "VeltraneApp/workspace/WorkspacePresentationRouter.h"

#include <QLocale>
#include <QTimeZone>

namespace veltrane {

namespace {

// QWidget::setToolTip sends a change event even when the text is the same, so the comparison keeps
// the frequent follow() calls quiet.
void setToolTipOnce(QWidget* widget, const QString& text) {
    if (widget->toolTip() != text) widget->setToolTip(text);
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Older history is asked for when the view comes within this many candles of the oldest one.
constexpr std::int64_t kHistoryMargin = 30;

// Runs `then` after the pause unless the task is cancelled first (the sleep then throws).
Task<void> afterPause(std::shared_ptr<Clock> clock, std::chrono::nanoseconds pause, std::function<void()> then) {
    // The clock and the callback are by-value parameters, so the coroutine frame keeps both alive
    // while it is suspended here.
    co_await clock->sleep(pause);
    then();
}

QColor paneBackground(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.067F, 0.073F, 0.078F)
                                       : QColor::fromRgbF(0.97F, 0.964F, 0.95F);
}

} // namespace

// The order of construction matters: header, plot area, footer and hint must all exist before the
// closing follow() call, which writes to each of them without null checks. The subscriptions are
// also made before that call.
ChartPane::ChartPane(const ChartPieces& pieces, NumberFormattingPreferences& numbers, std::shared_ptr<Clock> clock,
                     boost::asio::any_io_executor main, ColorScheme scheme, ColorSchemeContrast contrast, double scale,
                     QWidget* parent)
    : QWidget(parent), pieces_(pieces), numbers_(numbers), clock_(std::move(clock)), main_(std::move(main)),
      scheme_(scheme), contrast_(contrast), scale_(scale), hintTask_(std::make_unique<TaskHandle>()) {
    setObjectName(QStringLiteral("chartPane"));
    // A market dragged onto the chart opens there; the pane shows no highlight for it.
    setAcceptDrops(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader();
    layout->addWidget(header_);

    plotArea_ = new QWidget(this);
    plotArea_->setObjectName(QStringLiteral("chartPlotArea"));
    // The plot area gets its size from the layout, not from this class, so its resize events are
    // watched in eventFilter() to lay out the plot again.
    plotArea_->installEventFilter(this);
    layout->addWidget(plotArea_, 1);
    crossfade_ = new MarketCrossfade(plotArea_);
    // The crossfade only draws. Mouse events pass through it, and the input surface, a sibling
    // raised above it, receives them.
    crossfade_->setAttribute(Qt::WA_TransparentForMouseEvents);
    plot_ = new ChartPlotView(&numbers_, scheme_, contrast_, scale_);
    crossfade_->setIncoming(plot_);
    surface_ = new ChartInputSurface(plotArea_);
    surface_->setObjectName(QStringLiteral("chartInputSurface"));
    // Hidden until layoutPlotArea() has a geometry, since without one there are no plot bounds to
    // map pointer positions against.
    surface_->hide();
    // Set once: the callbacks read the latest geometry and refuse when the market or timeframe changed
    // since the surface was laid out.
    surface_->setCallbacks({
        .onInspect = [this](const ChartInspectionCommand& command) -> std::optional<ChartAccessibilitySnapshot> {
            if (stale()) return std::nullopt;
            return inspect(command, geometry_);
        },
        .onKeyboardZoom = [this](double delta) { return !stale() && zoomChart(delta); },
        .onHover = [this](std::optional<QPointF> point) { hoverAt(point); },
        .onPan = [this](double points) { panBy(points); },
        .onZoom = [this](double delta, QPointF location) { zoomAt(delta, location); },
        .onEscape = [this] { return pieces_.panels.exitChartExpansion(); },
    });

    buildFooter();
    layout->addWidget(footer_);

    hint_ = new ToastView(qt(L10n::ChartView::pressEscToExitExpandedView()), QStringLiteral("escape"), scheme_,
                          contrast_, scale_, this);
    hint_->setObjectName(QStringLiteral("chartExpansionHint"));
    hint_->hide();

    // Works wherever the focus is in the window. It starts disabled, and follow() turns it on only
    // while the chart is expanded and nothing is presented over the workspace.
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    escape_->setEnabled(false);
    connect(escape_, &QShortcut::activated, this, [this] { pieces_.panels.exitChartExpansion(); });

    connect(&pieces_.changes, &ChangeNotifier::changed, this, &ChartPane::follow);
    connect(&pieces_.marketDirectory.notifier(), &ChangeNotifier::changed, this, &ChartPane::follow);
    // The subscriber holds a QPointer instead of a bare this, so a call after the pane is gone
    // does nothing. The destructor also unsubscribes with the stored id.
    numbersSubscription_ = numbers_.subscribe([self = QPointer<ChartPane>(this)](NumberFormattingStyle) {
        if (self) self->follow();
    });
    follow();
}

// Ends each route by which outside code could call back into the pane: the number format
// subscription, the pending hint timer and the surface callbacks, which capture this.
ChartPane::~ChartPane() {
    numbers_.unsubscribe(numbersSubscription_);
    hintTask_->cancel();
    // The surface outlives this body (children go last): it must not call back into a pane being torn down.
    surface_->setCallbacks({});
}

// Builds two forms of the timeframe picker, a row of buttons and a drop-down menu, with one entry
// per timeframe in each. Both send the same command, and fitTimeframePicker() decides which one is
// shown.
void ChartPane::buildHeader() {
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("chartHeader"));
    auto* row = new QHBoxLayout(header_);
    row->setSpacing(1);
    timeframeRow_ = new QWidget(header_);
    auto* buttons = new QHBoxLayout(timeframeRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(1);
    // The shared picker: its chevron beside the title, not the toolkit's arrow in the lower corner.
    timeframeMenu_ = new MenuPickerButton(header_);
    timeframeMenu_->setObjectName(QStringLiteral("chartTimeframeMenu"));
    timeframeMenu_->setAccessibleName(qt(L10n::Common::chartTimeframe()));
    auto* menu = makeSchemeMenu(timeframeMenu_);
    for (const Timeframe timeframe : kAllTimeframes) {
        auto* button = new QuietButton(qt(localizedTitle(timeframe)), false, scheme_, contrast_, scale_, timeframeRow_);
        // follow() finds the button to select by this name, so the prefix and the raw value must
        // be written the same way in both places.
        button->setObjectName(QStringLiteral("timeframe_") + qt(std::string(rawValue(timeframe))));
        button->setAccessibleName(qt(L10n::ChartView::showCandles(accessibilityTitle(timeframe))));
        connect(button, &QAbstractButton::clicked, this, [this, timeframe] { pieces_.commands.setTimeframe(timeframe); });
        buttons->addWidget(button);
        QAction* action = menu->addAction(qt(localizedTitle(timeframe)));
        action->setData(static_cast<int>(timeframe));
        connect(action, &QAction::triggered, this, [this, timeframe] { pieces_.commands.setTimeframe(timeframe); });
    }
    timeframeMenu_->setMenu(menu);
    timeframeMenu_->hide();
    row->addWidget(timeframeRow_);
    row->addWidget(timeframeMenu_);
    row->addStretch(1);
    expand_ = new SecondaryButton(QString(), SecondaryButton::Size::compact, scheme_, contrast_, scale_, header_);
    expand_->setObjectName(QStringLiteral("chartExpandButton"));
    expandIcon_ = new SymbolImage(QStringLiteral("arrow.up.left.and.arrow.down.right"), 12,
                                  Palette{scheme_, contrast_}.text(), scale_, expand_);
    // The icon lies on top of the button as a child widget, so clicks have to pass through it to
    // reach the button.
    expandIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* iconRow = new QHBoxLayout(expand_);
    iconRow->setContentsMargins(0, 0, 0, 0);
    iconRow->addWidget(expandIcon_, 0, Qt::AlignCenter);
    // The state is read at the time of the click, so the one button both expands and restores. Its
    // icon and text are changed later, in follow().
    connect(expand_, &QAbstractButton::clicked, this, [this] {
        if (pieces_.panels.isChartExpanded()) {
            pieces_.panels.exitChartExpansion();
        } else {
            pieces_.panels.setIsChartExpanded(true);
        }
    });
    row->addWidget(expand_);
}

// Sets fonts and colours of the watermark and also of the history status label, so both labels
// must exist before the first call. It runs again whenever the scheme or the text scale changes.
void ChartPane::styleWatermark() {
    QFont font = workspaceFont(10, WorkspaceFontWeight::medium, WorkspaceFontDesign::default_, scale_);
    applyWorkspaceTracking(font, 1.4, scale_);
    watermark_->setFont(font);
    QPalette colours = watermark_->palette();
    colours.setColor(QPalette::WindowText, withOpacity(Palette{scheme_, contrast_}.muted(), 0.4));
    watermark_->setPalette(colours);
    QFont status = workspaceFont(10, WorkspaceFontWeight::regular, WorkspaceFontDesign::default_, scale_);
    historyStatus_->setFont(status);
    QPalette muted = historyStatus_->palette();
    muted.setColor(QPalette::WindowText, Palette{scheme_, contrast_}.muted());
    historyStatus_->setPalette(muted);
}

// Creates the footer widgets without deciding which are visible: follow() shows or hides the
// status, the progress bar and the two retry buttons from the loading and error state.
void ChartPane::buildFooter() {
    footer_ = new QWidget(this);
    footer_->setObjectName(QStringLiteral("chartFooter"));
    auto* row = new QHBoxLayout(footer_);
    historyStatus_ = new QLabel(qt(L10n::Common::loadingOlderCandles()), footer_);
    historyStatus_->setObjectName(QStringLiteral("chartHistoryStatus"));
    historyStatus_->setTextFormat(Qt::PlainText);
    auto* progress = new QProgressBar(footer_);
    // An equal minimum and maximum of zero makes Qt show a busy indicator, as no share of the work
    // done is known.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setObjectName(QStringLiteral("chartHistoryProgress"));
    retryHistory_ = new QuietButton(qt(L10n::Common::retryHistory()), false, scheme_, contrast_, scale_, footer_);
    retryHistory_->setObjectName(QStringLiteral("chartRetryHistory"));
    connect(retryHistory_, &QAbstractButton::clicked, this, [this] { pieces_.marketRequests.loadOlderCandles(); });
    retryChart_ = new QuietButton(qt(L10n::Common::retryChart()), false, scheme_, contrast_, scale_, footer_);
    retryChart_->setObjectName(QStringLiteral("chartRetryChart"));
    connect(retryChart_, &QAbstractButton::clicked, this, [this] { pieces_.marketRequests.retryChart(); });
    // The product word, shown as written unless a translation exists.
    watermark_ = new QLabel(QStringLiteral("VELTRANE"), footer_);
    watermark_->setObjectName(QStringLiteral("chartWatermark"));
    watermark_->setTextFormat(Qt::PlainText);
    watermark_->setAccessibleName(QString());
    styleWatermark();
    row->addWidget(progress);
    row->addWidget(historyStatus_);
    row->addWidget(retryHistory_);
    row->addWidget(retryChart_);
    row->addStretch(1);
    row->addWidget(watermark_);
}

std::int64_t ChartPane::candleCount() const {
    // Signed on purpose: panBy() subtracts the history margin from the count. With 20 candles, 20
    // - 30 gives -10, where an unsigned type would wrap to a huge number.
    return static_cast<std::int64_t>(pieces_.marketCandles.chartSeries().candles().size());
}

// Names the shown market and timeframe as one string. The colon is there even with no market
// selected, so a key is never empty, and follow() can take an empty key_ to mean that it has not
// run yet.
std::string ChartPane::changeKey() const {
    const auto& selected = pieces_.marketDirectory.selected();
    return (selected ? selected->coin : std::string()) + ":" + std::string(rawValue(pieces_.marketCandles.timeframe()));
}

// True when no market is selected, or when the market or timeframe differs from the one
// layoutPlotArea() last placed the surface for. The inspection and keyboard zoom callbacks then
// refuse, as geometry_ belongs to the earlier chart.
bool ChartPane::stale() const { return !pieces_.marketDirectory.selected() || changeKey() != surfaceKey_; }

// Zero stands for no geometry, so callers that divide by the width must check it first, as
// zoomAt() does.
double ChartPane::plotWidth() const { return geometry_ ? geometry_->plotWidth : 0; }

// Works on a copy, so that looking at an inspected candle does not move viewport_ itself. The
// candle is looked up in the current series each time, because its index can shift when the series
// changes; if it is not found, the plain viewport is returned.
ChartViewport ChartPane::displayedViewport() const {
    ChartViewport shown = viewport_;
    if (inspection_) {
        const auto count = candleCount();
        if (const auto index = inspection_->index(pieces_.marketCandles.chartSeries()); index && *index < count) {
            shown.reveal(*index, count);
        }
    }
    return shown;
}

// The displayed viewport is stored before the inspection is dropped. In the other order the reveal
// would be lost, and the chart would jump back to where it was before the inspected candle was
// brought into view.
void ChartPane::endInspection() {
    viewport_ = displayedViewport();
    inspection_.reset();
    hover_.reset();
}

// Describes the chart for assistive technology from the same window that the plot draws. A hovered
// candle is included only if a geometry is passed and the pointer lies inside its plot; callers
// that have just cleared the hover pass none.
ChartAccessibilitySnapshot ChartPane::accessibilitySnapshot(const std::optional<ChartGeometry>& geometry) const {
    const MarketCandles& candles = pieces_.marketCandles;
    const MarketDirectory& directory = pieces_.marketDirectory;
    const auto& series = candles.chartSeries();
    const ChartWindow window = displayedViewport().window(candleCount());
    std::optional<std::int64_t> hovered;
    if (geometry && hover_ && geometry->containsPlot(hover_->x(), hover_->y())) {
        hovered = window.index(hover_->x(), geometry->plotWidth);
    }
    const auto& selected = directory.selected();
    const std::string coin = selected ? selected->coin : std::string();
    const std::string title = selected ? selected->title() : L10n::Common::market();
    const auto dates = ChartDateFormat::shared(QLocale::system().name().toStdString(),
                                               QTimeZone::systemTimeZoneId().toStdString());
    return ChartAccessibilitySnapshot::make(series, window, inspection_, coin, title, candles.timeframe(), hovered,
                                            NumberDisplay{numbers_.selection()}, *dates);
}

// Carries out a keyboard or accessibility inspection command. Returns a new snapshot if something
// changed, and nullopt if nothing did, in which case no redraw or history request is made.
std::optional<ChartAccessibilitySnapshot> ChartPane::inspect(const ChartInspectionCommand& command,
                                                             const std::optional<ChartGeometry>& geometry) {
    const MarketCandles& candles = pieces_.marketCandles;
    const MarketDirectory& directory = pieces_.marketDirectory;
    const auto& series = candles.chartSeries();
    const auto count = candleCount();
    if (std::holds_alternative<ChartInspectionClear>(command)) {
        if (!inspection_ && !hover_) return std::nullopt;
        endInspection();
        follow();
        return accessibilitySnapshot(std::nullopt);
    }
    // A clear command has returned above. std::get throws for any alternative other than a move,
    // so a new kind of command needs its own branch before this line.
    const auto movement = std::get<ChartInspectionMove>(command).movement;
    const ChartWindow window = displayedViewport().window(count);
    // A move starts from the candle already inspected. Failing that it starts from the one under
    // the pointer, so going from mouse to keyboard continues at the same place; with neither, the
    // origin stays empty and CandleInspection::move gets no starting point.
    std::optional<CandleInspection> origin = inspection_;
    if (!origin && geometry && hover_ && geometry->containsPlot(hover_->x(), hover_->y())) {
        if (const auto i = window.index(hover_->x(), geometry->plotWidth);
            i && series.samples()[static_cast<std::size_t>(*i)]) {
            origin = CandleInspection::of(series.candles()[static_cast<std::size_t>(*i)]);
        }
    }
    const auto& selected = directory.selected();
    // Moving needs a selected market, whose coin is passed along, and candles in strict time
    // order, so that a step leads to one definite neighbour.
    if (!selected || !series.hasStrictTimeOrder()) return std::nullopt;
    const auto next =
        CandleInspection::move(movement, origin, series, window, selected->coin, rawValue(candles.timeframe()));
    // Catches a move that leads nowhere or back to the same candle, so that the view and the
    // snapshot are left alone.
    if (!next || next == inspection_) return std::nullopt;
    const auto index = next->index(series);
    if (!index) return std::nullopt;
    // The keyboard takes over from the pointer: the hover is dropped so that only one candle is
    // marked. The viewport itself is moved here too, so the view stays put once the inspection
    // ends.
    inspection_ = next;
    hover_.reset();
    if (*index < count) viewport_.reveal(*index, count);
    // Indices count from the oldest candle, so a small index means the inspection nears the start
    // of the loaded history. Index 29 asks for more, index 30 does not.
    if (*index < kHistoryMargin) pieces_.marketRequests.loadOlderCandles();
    follow();
    return accessibilitySnapshot(std::nullopt);
}

// Zooms from the keyboard around the inspected candle, or around the middle of the plot if there
// is none. The result tells the surface whether the view changed: it is false for a delta that is
// not finite, for an empty chart, and when the window comes out the same.
bool ChartPane::zoomChart(double delta) {
    const auto count = candleCount();
    if (!std::isfinite(delta) || count == 0) return false;
    const ChartWindow window = displayedViewport().window(count);
    double anchor = 0.5;
    std::optional<std::int64_t> reveal;
    if (inspection_) {
        if (const auto index = inspection_->index(pieces_.marketCandles.chartSeries())) {
            if (window.indices.contains(*index)) {
                // The anchor is the centre of the candle as a fraction of the window width. With
                // left 100, count 50 and index 124 it is (124 + 0.5 - 100) / 50 = 0.49, just left
                // of the middle.
                anchor = (static_cast<double>(*index) + 0.5 - window.left) / window.count;
            } else {
                reveal = index;
            }
        }
    }
    // Starts from the window on display, not from viewport_, which may differ from it while a
    // candle is inspected.
    ChartViewport zoomed{window.count, window.offset};
    zoomed.zoom(delta, anchor, count);
    if (reveal && *reveal < count) zoomed.reveal(*reveal, count);
    // Windows are compared, not viewports, because two viewports can give the same visible range.
    // Without a visible change, neither the stored state nor the hover is touched.
    if (zoomed.window(count) == window) return false;
    viewport_ = zoomed;
    hover_.reset();
    follow();
    return true;
}

// A pointer position ends the inspection but first keeps the view it had revealed, as
// endInspection() does. A pointer that leaves clears only the hover, so an inspection made by
// keyboard survives it.
void ChartPane::hoverAt(std::optional<QPointF> point) {
    if (point) {
        viewport_ = displayedViewport();
        inspection_.reset();
        hover_ = point;
    } else {
        hover_.reset();
    }
    follow();
}

// Dragging ends an inspection first, or displayedViewport() would keep pulling the inspected
// candle back into view against the pan.
void ChartPane::panBy(double points) {
    endInspection();
    const auto count = candleCount();
    viewport_.pan(points, plotWidth(), count);
    // The offset counts from the newest candle, so offset plus count is how far back the view
    // reaches. With 500 candles and 100 in view, older ones are requested from offset 370 on, as
    // 370 + 100 reaches 500 - 30. With 30 candles or fewer the right side is zero or negative, and
    // the test holds for any view that starts at offset zero or beyond.
    if (viewport_.offset + viewport_.count >= static_cast<double>(count - kHistoryMargin)) {
        pieces_.marketRequests.loadOlderCandles();
    }
    follow();
}

void ChartPane::zoomAt(double delta, QPointF location) {
    endInspection();
    const double width = plotWidth();
    // The pointer's share of the plot width is the anchor of the zoom: x 200 in a plot 800 wide
    // gives 0.25. Without a geometry the width is zero, and the zoom is skipped to avoid the
    // division.
    if (width > 0) viewport_.zoom(delta, location.x() / width, candleCount());
    follow();
}

// Brings the whole pane in line with the current data and view state. It can be called at any time
// on the main thread and as often as needed; repeated calls reuse the widgets and rebuild the
// placeholder only when it is missing or its text differs.
void ChartPane::follow() {
    // A step below may cause a notification that leads back here. The nested call returns at once,
    // so a half-finished pass is not entered a second time.
    if (following_) return;
    following_ = true;
    const MarketCandles& candles = pieces_.marketCandles;
    const std::string key = changeKey();
    // On the first pass key_ is still empty, so the initial viewport is kept and nothing is
    // treated as outgoing.
    if (!key_.empty() && key != key_) {
        // A new market or timeframe opens on its newest candles at the same zoom; the outgoing plot keeps
        // the old one where the user left it.
        outgoingViewport_ = viewport_;
        viewport_ = ChartViewport{viewport_.count, 0};
        hover_.reset();
        inspection_.reset();
    }
    key_ = key;

    const Timeframe timeframe = candles.timeframe();
    for (auto* button : timeframeRow_->findChildren<QuietButton*>()) {
        button->setSelected(button->objectName() == QStringLiteral("timeframe_") + qt(std::string(rawValue(timeframe))));
    }
    timeframeMenu_->setText(qt(localizedTitle(timeframe)));
    const bool expanded = pieces_.panels.isChartExpanded();
    expandIcon_->setName(expanded ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                  : QStringLiteral("arrow.up.left.and.arrow.down.right"));
    const QString expandText = qt(expanded ? L10n::ChartView::restoreLayout() : L10n::ChartView::expandChart());
    // Followed at every change of the market: a text set again would tell screen readers of a new
    // name each time.
    setToolTipOnce(expand_, expandText);
    if (expand_->accessibleName() != expandText) expand_->setAccessibleName(expandText);
    const bool presented = pieces_.router.presentation().has_value();
    escape_->setEnabled(expanded && !presented);
    // hintExpanded_ starts without a value and so differs from both states on the first pass. A
    // pane created while the chart is already expanded therefore shows its hint too; later passes
    // restart the timer only on a real change.
    if (hintExpanded_ != expanded) {
        hintExpanded_ = expanded;
        restartHintTask();
    }
    // Runs on each pass and not only when the expansion changes, because something presented over
    // the workspace hides the hint as well.
    updateHint();

    // Footer.
    historyStatus_->setVisible(candles.historyLoading());
    footer_->findChild<QProgressBar*>()->setVisible(candles.historyLoading());
    retryHistory_->setVisible(candles.historyError().has_value());
    // Qt shows a tooltip as rich text if it looks like markup. The conversion escapes the message,
    // so characters such as angle brackets appear as written.
    if (candles.historyError()) setToolTipOnce(retryHistory_, Qt::convertFromPlainText(qt(*candles.historyError())));
    retryChart_->setVisible(candles.chartError().has_value());
    if (candles.chartError()) setToolTipOnce(retryChart_, Qt::convertFromPlainText(qt(*candles.chartError())));

    // Plot, outgoing plot and crossfade.
    const auto& series = candles.chartSeries();
    // The plot receives one complete state at a time, with the window taken from
    // displayedViewport(), so an inspected candle is visible in the same frame that marks it.
    ChartPlotView::State state;
    state.series = series;
    state.window = displayedViewport().window(candleCount());
    state.timeframe = timeframe;
    if (hover_) state.hover = ChartPoint{hover_->x(), hover_->y()};
    state.inspection = inspection_;
    plot_->setState(std::move(state));

    const auto& previous = candles.previousPresentation();
    if (previous) {
        if (!outgoingPlot_) {
            // Built once when a transition begins and reused until the previous presentation goes
            // away. The plot and its label share one container, so the crossfade handles them as a
            // single outgoing widget.
            auto* outgoing = new QWidget;
            outgoingPlot_ = new ChartPlotView(&numbers_, scheme_, contrast_, scale_, outgoing);
            outgoingLabel_ = new QLabel(outgoing);
            outgoingLabel_->setObjectName(QStringLiteral("chartOutgoingLabel"));
            outgoingLabel_->setTextFormat(Qt::PlainText);
            outgoingLabel_->setAutoFillBackground(true);
            crossfade_->setOutgoing(outgoing);
        }
        ChartPlotView::State old;
        old.series = previous->series;
        // The window is worked out with the candle count of the previous series, since the new one
        // may have a different length. Hover and inspection are left unset: they belong to the
        // current chart.
        old.window = outgoingViewport_.window(static_cast<std::int64_t>(previous->series.candles().size()));
        old.timeframe = previous->timeframe;
        outgoingPlot_->setState(std::move(old));
        outgoingLabel_->setText(qt(previous->market.title()) + QStringLiteral(" \u00B7 ") +
                                qt(localizedTitle(previous->timeframe)));
    } else if (outgoingPlot_) {
        crossfade_->setOutgoing(nullptr);
        // Both pointers refer to children of the container just taken out of the crossfade, so
        // they are cleared together with it. A null outgoingPlot_ is what tells the other methods
        // that there is no outgoing chart.
        outgoingPlot_ = nullptr;
        outgoingLabel_ = nullptr;
    }
    const auto& transition = candles.visualTransition();
    crossfade_->setInputs({transition.outgoingProgress, transition.chartProgress, series.hasValidSamples(),
                           previous.has_value(), transition.chartStaged});

    // Placeholder while there are no candles.
    if (series.candles().empty()) {
        const QString title = qt(candles.chartLoading() ? L10n::Common::loadingMarketHistory()
                                                       : L10n::Common::noCandlesAvailable());
        const QString detail =
            candles.chartError() ? qt(*candles.chartError())
                                : qt(L10n::ChartView::liveCandlesWillAppearWhenThisMarketHasTradingActivity());
        // The title and detail are given at construction, so new text needs a new widget. An
        // unchanged placeholder is kept, along with any opacity effect it carries.
        if (!emptyState_ || title != emptyTitle_ || detail != emptyDetail_) {
            delete emptyState_;
            emptyState_ = new EmptyState(QStringLiteral("chart.xyaxis.line"), title, detail, scheme_, contrast_, scale_,
                                         plotArea_);
            emptyState_->setObjectName(QStringLiteral("chartEmptyState"));
            emptyTitle_ = title;
            emptyDetail_ = detail;
        }
        // The placeholder takes its opacity from the transition only while a previous chart is
        // present, motion is allowed and the window is active. Otherwise the effect is removed and
        // it shows at full strength.
        const bool fades = previous.has_value() && !reduceMotion_ && isActiveWindow();
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(emptyState_->graphicsEffect());
        if (fades) {
            if (!effect) {
                effect = new QGraphicsOpacityEffect(emptyState_);
                emptyState_->setGraphicsEffect(effect);
            }
            effect->setOpacity(transition.outgoingProgress);
        } else if (effect) {
            emptyState_->setGraphicsEffect(nullptr);
        }
        emptyState_->show();
    } else if (emptyState_) {
        delete emptyState_;
        emptyState_ = nullptr;
    }
    // The pane draws only its background: what changed draws itself (the plot only where it changed).
    layoutPlotArea();
    // Released only after the layout above, which is part of the same pass and must see the state
    // just given to the plot.
    following_ = false;
}

// Places the plot, the outgoing label, the input surface and the placeholder. It runs at the end
// of follow() and when the plot area is resized.
void ChartPane::layoutPlotArea() {
    const QRect area = plotArea_->rect();
    crossfade_->setGeometry(area);
    if (outgoingPlot_) {
        outgoingPlot_->setGeometry(QRect(QPoint(0, 0), area.size()));
        outgoingLabel_->adjustSize();
        const int inset = static_cast<int>(std::lround(8 * scale_));
        // Puts the label in the top right corner, inset by 8 scaled units. adjustSize() has to
        // come first, because the position depends on the width of the current text.
        outgoingLabel_->move(area.width() - outgoingLabel_->width() - inset, inset);
    }
    geometry_ = plot_->geometry(area.width(), area.height());
    if (geometry_) {
        surface_->setGeometry(area);
        // The bounds run from the top of the prices to the bottom of the volume and are as wide as
        // the plot, so the rest of the surface does not count as plot.
        surface_->setPlotBounds(QRectF(0, geometry_->priceTop, geometry_->plotWidth,
                                       geometry_->volumeBottom - geometry_->priceTop));
        // Recorded together with the new geometry. From here on stale() is false until the market
        // or timeframe changes again.
        surfaceKey_ = changeKey();
        surface_->applyAccessibility(accessibilitySnapshot(geometry_));
        surface_->show();
        surface_->raise();
    } else {
        surface_->hide();
    }
    if (emptyState_) {
        emptyState_->setGeometry(area);
        // Raised after the surface, so the placeholder lies on top when both are shown.
        emptyState_->raise();
    }
}

QVariantAnimation* ChartPane::hintFade() const { return hintFade_; }

// Starts the time for which the hint is shown, or ends it when the chart is restored. The old task
// is cancelled first, or a timer from an earlier expansion could hide the new hint too soon.
void ChartPane::restartHintTask() {
    hintTask_->cancel();
    if (!pieces_.panels.isChartExpanded()) {
        showsExpansionHint_ = false;
        return;
    }
    showsExpansionHint_ = true;
    // The timer may fire after the pane is destroyed, so it holds a QPointer and checks it. It
    // calls updateHint() itself, because no data change would do so at that moment.
    auto expire = [self = QPointer<ChartPane>(this)] {
        if (!self) return;
        self->showsExpansionHint_ = false;
        self->updateHint();
    };
    *hintTask_ = TaskHandle::spawn(main_, [clock = clock_, expire = std::move(expire)] {
        return afterPause(clock, std::chrono::seconds(3), expire);
    });
}

// Places the hint and moves it towards its wanted visibility, by a fade or at once. It is called
// from follow(), from the timer and on resizing, so it may run in the middle of a fade.
void ChartPane::updateHint() {
    const bool visible =
        pieces_.panels.isChartExpanded() && showsExpansionHint_ && !pieces_.router.presentation().has_value();
    if (visible) {
        const int side = static_cast<int>(std::lround(16 * scale_));
        // Leaves a scaled margin of 16 at each side and never goes below a width of 1. At scale 1,
        // a hint that wants 320 in a pane of 300 gets 268 and starts at x 16; its height is then
        // taken for that width, as the text may wrap.
        const int width = std::min(hint_->sizeHint().width(), std::max(this->width() - 2 * side, 1));
        const int height = hint_->heightForWidth(width);
        hint_->setGeometry((this->width() - width) / 2, static_cast<int>(std::lround(54 * scale_)), width, height);
        hint_->raise();
    }
    // Stopping a fade before its end does not emit finished, so the old fade cannot apply its own
    // visibility afterwards.
    if (hintFade_) hintFade_->stop();
    // The hint enters and leaves by its opacity, unless motion is reduced or nobody is looking.
    if (reduceMotion_ || !isActiveWindow() || visible == hint_->isVisible()) {
        hint_->setGraphicsEffect(nullptr);
        hint_->setVisible(visible);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(hint_->graphicsEffect());
    // A fade that replaces another goes on from the opacity reached: a fade-in cut off at 0.4
    // fades out from 0.4 and not from 1. Without an effect it starts at the far end, 0 for
    // entering and 1 for leaving.
    const double from = effect ? effect->opacity() : (visible ? 0.0 : 1.0);
    if (!effect) {
        effect = new QGraphicsOpacityEffect(hint_);
        hint_->setGraphicsEffect(effect);
    }
    effect->setOpacity(from);
    // Needed for both directions: the widget has to be visible while it fades, and is hidden only
    // when a fade-out has finished.
    hint_->show();
    const Animation& motion = Motion::fast();
    hintFade_ = new QVariantAnimation(this);
    hintFade_->setDuration(motion.durationMs);
    hintFade_->setEasingCurve(motion.curve);
    hintFade_->setStartValue(from);
    hintFade_->setEndValue(visible ? 1.0 : 0.0);
    // The effect is the context object of the connection, so the connection goes away when
    // setGraphicsEffect(nullptr) deletes the effect.
    connect(hintFade_, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant& value) { effect->setOpacity(value.toDouble()); });
    connect(hintFade_, &QVariantAnimation::finished, this, [this, visible] {
        hint_->setGraphicsEffect(nullptr);
        hint_->setVisible(visible);
    });
    // The animation deletes itself once stopped. hintFade_ is a QPointer and then becomes null, so
    // the check at the next call stays valid.
    hintFade_->start(QAbstractAnimation::DeleteWhenStopped);
}

// Shows the row of buttons if it fits beside the expand button, and the menu if not. With a header
// of 600, margins of 16 and an expand button of 28, the room is 600 - 32 - 28 - 8 = 532.
void ChartPane::fitTimeframePicker() {
    const int room = header_->width() - header_->layout()->contentsMargins().left() -
                     header_->layout()->contentsMargins().right() - expand_->sizeHint().width() - 8;
    const bool fits = timeframeRow_->sizeHint().width() <= room;
    timeframeRow_->setVisible(fits);
    timeframeMenu_->setVisible(!fits);
}

// The margins depend on the text scale and are set before fitTimeframePicker(), which subtracts
// them from the header width. At scale 1.5 the header is 63 high with side margins of 24.
void ChartPane::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int side = static_cast<int>(std::lround(16 * scale_));
    header_->layout()->setContentsMargins(side, 0, side, 0);
    header_->setFixedHeight(static_cast<int>(std::lround(42 * scale_)));
    const int footerSide = static_cast<int>(std::lround(18 * scale_));
    footer_->layout()->setContentsMargins(footerSide, 0, footerSide, static_cast<int>(std::lround(11 * scale_)));
    fitTimeframePicker();
    updateHint();
}

bool ChartPane::eventFilter(QObject* watched, QEvent* event) {
    // Only observes the event: the base class still decides the return value, so the plot area
    // handles its own resize as usual.
    if (watched == plotArea_ && event->type() == QEvent::Resize) layoutPlotArea();
    return QWidget::eventFilter(watched, event);
}

void ChartPane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), paneBackground(scheme_));
}

// Passes the new colours on to the plots, the icon and the footer labels. The placeholder takes
// its colours at construction, so it is deleted and follow() builds a new one if there are no
// candles. The final update() repaints the background, which paintEvent() fills by scheme.
void ChartPane::setColorScheme(ColorScheme scheme, ColorSchemeContrast contrast) {
    scheme_ = scheme;
    contrast_ = contrast;
    plot_->setAppearance(scheme_, contrast_, scale_);
    if (outgoingPlot_) outgoingPlot_->setAppearance(scheme_, contrast_, scale_);
    expandIcon_->setColor(Palette{scheme_, contrast_}.text());
    delete emptyState_;
    emptyState_ = nullptr;
    styleWatermark();
    follow();
    update();
}

void ChartPane::setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    crossfade_->setReduceMotion(reduceMotion);
    follow();
}

// The size of the pane stays the same, so Qt sends no resize event. One is made here with equal
// old and new sizes to run the scaled margins, header height and picker choice again.
void ChartPane::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    plot_->setAppearance(scheme_, contrast_, scale_);
    if (outgoingPlot_) outgoingPlot_->setAppearance(scheme_, contrast_, scale_);
    styleWatermark();
    QResizeEvent resize(size(), size());
    resizeEvent(&resize);
    follow();
}

void ChartPane::dragEnterEvent(QDragEnterEvent* event) {
    if (MarketDragMime::offers(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

// Qt asks again as the drag moves, so the answer repeats the test made on entry.
void ChartPane::dragMoveEvent(QDragMoveEvent* event) {
    if (MarketDragMime::offers(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void ChartPane::dropEvent(QDropEvent* event) {
    // Where the market lands does not matter; it opens only when exactly one market resolves.
    const auto references = MarketDragMime::references(event->mimeData());
    // The market is opened only if the data yields references. The drop is accepted only if the
    // command also succeeds; otherwise the drag source sees it as refused.
    if (references && pieces_.commands.openDroppedMarket(*references)) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

} // namespace veltrane

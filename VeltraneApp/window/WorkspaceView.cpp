#include "VeltraneApp/window/WorkspaceView.h"

#include <QFrame>
#include <QScrollArea>

#include <algorithm>

#include <QApplication>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

#include "VeltraneApp/design/ColumnScroll.h"
#include "VeltraneApp/shell/SheetOverlay.h"
#include "VeltraneApp/shell/SplitPersistence.h"
#include "VeltraneApp/shell/WorkspaceColumnsLayout.h"
#include "VeltraneApp/shell/WorkspaceTextViewport.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneApp/window/MarketHeaderView.h"
#include "VeltraneApp/book/BookView.h"
#include "VeltraneApp/book/TradeTapeView.h"
#include "VeltraneApp/workspace/Workspace.h"
#include "VeltraneApp/window/WorkspaceEventRibbon.h"
#include "VeltraneApp/window/WorkspaceSheetHost.h"
#include "VeltraneApp/events/EventEngine.h"
#include "VeltraneApp/window/WorkspaceStatusBar.h"
#include "VeltraneApp/window/WorkspaceToolbar.h"

namespace veltrane {

namespace {

constexpr double kTapeMinimum = 85;
constexpr double kTapeMaximum = 205;
constexpr double kTapeShare = 0.33;
constexpr double kHeaderHeight = 88;
constexpr double kUpperMinimumHeight = 355;
constexpr double kChartMinimumWidth = 350;
constexpr double kBookMinimumWidth = 230;
constexpr double kBookIdealWidth = 255;
constexpr double kBookMaximumWidth = 340;
constexpr double kActivityMinimumHeight = 155;
constexpr double kActivityIdealHeight = 230;
constexpr double kActivityMaximumHeight = 410;
constexpr double kCentreMinimumWidth = 581;
// Where the window is too short for the centre's panes at their minimums: the activity pane's tabs and
// one row of the chart's controls below the header.
constexpr double kActivityLeastHeight = 44;
constexpr double kChartBookLeastHeight = 44;

// Frames with only some bounds (the others stay absent).
WorkspaceFrame widthFrame(double minimum, std::optional<double> ideal = std::nullopt,
                          std::optional<double> maximum = std::nullopt) {
    WorkspaceFrame frame;
    frame.minWidth = minimum;
    frame.idealWidth = ideal;
    frame.maxWidth = maximum;
    return frame;
}

WorkspaceFrame heightFrame(double minimum, std::optional<double> ideal = std::nullopt,
                           std::optional<double> maximum = std::nullopt) {
    WorkspaceFrame frame;
    frame.minHeight = minimum;
    frame.idealHeight = ideal;
    frame.maxHeight = maximum;
    return frame;
}

// An empty place of a panel whose view comes later: it only fills its area with a colour.
QWidget* slot(QWidget* parent, const char* name, const QColor& fill) {
    auto* view = new QWidget(parent);
    view->setObjectName(QString::fromLatin1(name));
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, fill);
    view->setPalette(palette);
    view->setAutoFillBackground(true);
    return view;
}

void fill(QWidget* view, const QColor& colour) {
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, colour);
    view->setPalette(palette);
    view->setAutoFillBackground(true);
}

// Puts `view` where `old` was in its parent's layout or splitter, deleting `old`.
QWidget* replaceSlot(QWidget* old, QWidget* view) {
    QWidget* parent = old->parentWidget();
    // Read before the swap: a splitter's swap takes the old view out of the window, hiding it.
    const bool visible = old->isVisibleTo(parent);
    if (auto* split = qobject_cast<QSplitter*>(parent)) {
        const int index = split->indexOf(old);
        // A splitter keeps a pane's stretch in the pane's size policy: the new view takes it over, or
        // the split would hand every resize to the other panes.
        QSizePolicy policy = view->sizePolicy();
        policy.setHorizontalStretch(old->sizePolicy().horizontalStretch());
        policy.setVerticalStretch(old->sizePolicy().verticalStretch());
        view->setSizePolicy(policy);
        split->replaceWidget(index, view);
    } else if (parent != nullptr && parent->layout() != nullptr) {
        delete parent->layout()->replaceWidget(old, view);
    }
    view->setObjectName(old->objectName());
    view->setVisible(visible);
    delete old;
    return view;
}

} // namespace

BookTapeColumn::BookTapeColumn(ColorScheme scheme, ColorSchemeContrast contrast, double scale, QWidget* parent)
    : QWidget(parent), scale_(scale) {
    const Palette colors{scheme, contrast};
    book_ = slot(this, "book", colors.background());
    tape_ = slot(this, "tape", colors.background());
    hairline_ = slot(this, "hairline",
                     withOpacity(colors.text(), contrast == ColorSchemeContrast::increased ? 0.3 : 0.075));
    applyWorkspaceTextScale(scale);
}

double BookTapeColumn::tapeHeight(double columnHeight, double scale) {
    return std::min(std::max(kTapeMinimum * scale, kTapeShare * columnHeight), kTapeMaximum * scale);
}

void BookTapeColumn::setBook(QWidget* view) {
    view->setParent(this);
    view->setObjectName(book_->objectName());
    delete book_;
    book_ = view;
    book_->show();
    place();
}

void BookTapeColumn::setTape(QWidget* view) {
    view->setParent(this);
    view->setObjectName(tape_->objectName());
    delete tape_;
    tape_ = view;
    tape_->show();
    place();
}

QSize BookTapeColumn::sizeHint() const { return QSize(qRound(kBookIdealWidth * scale_), 400); }

void BookTapeColumn::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    applyWorkspaceFrame(this, widthFrame(kBookMinimumWidth, kBookIdealWidth, kBookMaximumWidth), scale);
    updateGeometry();
    place();
}

void BookTapeColumn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void BookTapeColumn::place() {
    const int width = this->width();
    const int height = this->height();
    const int tape = qRound(tapeHeight(height, scale_));
    const int line = std::max(1, qRound(workspaceLength(1, scale_)));
    const int book = std::max(0, height - tape - line);
    book_->setGeometry(0, 0, width, book);
    hairline_->setGeometry(0, book, width, line);
    tape_->setGeometry(0, book + line, width, tape);
}

WorkspaceView::WorkspaceView(Workspace& workspace, SettingsStore& preferences, std::shared_ptr<Clock> clock,
                             boost::asio::any_io_executor main, NumberFormattingPreferences& numbers,
                             ColorScheme scheme, ColorSchemeContrast contrast, double scale, Actions actions,
                             QWidget* parent)
    : QWidget(parent), workspace_(workspace), preferences_(preferences), colors_{scheme, contrast}, scale_(scale),
      actions_(std::move(actions)) {
    setObjectName(QStringLiteral("workspaceView"));
    fill(this, colors_.background());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    toolbar_ = new WorkspaceToolbar(workspace_, scheme, contrast, scale, this);
    layout->addWidget(toolbar_);

    // The body: the columns above the status bar, in the text viewport.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("workspaceBody"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    columns_ = new WorkspaceColumnsLayout(scale, body);
    columns_->setObjectName(QStringLiteral("workspaceContent"));
    bodyLayout->addWidget(columns_, 1);
    WorkspaceStatusBar::Actions barActions;
    barActions.openSettings = [this] {
        if (actions_.openWindow) actions_.openWindow("settings");
    };
    barActions.openURL = [this](const QUrl& url) {
        if (actions_.openURL) actions_.openURL(url);
    };
    statusBar_ = new WorkspaceStatusBar(workspace_, scheme, contrast, scale, std::move(barActions), body);
    bodyLayout->addWidget(statusBar_);
    viewport_ = new WorkspaceTextViewport(body, kMinimumContent, true, scale, this);
    layout->addWidget(viewport_, 1);

    // The columns' outer panels.
    columns_->setSidebar(slot(nullptr, "sidebar", colors_.background()));
    columns_->setInspector(slot(nullptr, "orderEntry", colors_.surface()));

    // The centre column: the upper pane (header above chart and book) and the activity pane below.
    centre_ = slot(nullptr, "centre", colors_.background());
    auto* centreLayout = new WorkspaceVStack({}, 0, scale, centre_);
    activitySplit_ = new QSplitter(Qt::Vertical, centre_);
    activitySplit_->setObjectName(QStringLiteral("activitySplit"));
    activitySplit_->setChildrenCollapsible(false);
    centreLayout->addWidget(activitySplit_);
    upper_ = slot(activitySplit_, "upperPane", colors_.background());
    auto* upperLayout = new WorkspaceVStack({}, 0, scale, upper_);
    header_ = new MarketHeaderView(workspace_, numbers, scheme, contrast, scale, upper_);
    header_->setObjectName(QStringLiteral("marketHeader"));
    upperLayout->addWidget(header_);
    chartBook_ = new QSplitter(Qt::Horizontal, upper_);
    chartBook_->setObjectName(QStringLiteral("chartBookSplit"));
    chartBook_->setChildrenCollapsible(false);
    upperLayout->addWidget(chartBook_, 1);
    chart_ = slot(chartBook_, "chart", colors_.background());
    bookTape_ = new BookTapeColumn(scheme, contrast, scale, chartBook_);
    bookTape_->setObjectName(QStringLiteral("bookAndTape"));
    chartBook_->addWidget(chart_);
    chartBook_->addWidget(bookTape_);
    chartBook_->setStretchFactor(0, 1);
    chartBook_->setStretchFactor(1, 0);
    activity_ = slot(activitySplit_, "activity", colors_.background());
    activitySplit_->addWidget(upper_);
    activitySplit_->addWidget(activity_);
    activitySplit_->setStretchFactor(0, 1);
    activitySplit_->setStretchFactor(1, 0);
    // Its column narrows below the centre's minimum when the window is too narrow for all columns; below
    // what the panes need side by side the centre scrolls sideways within its column, the ticket staying
    // whole beside it.
    centreScroll_ = new QScrollArea;
    centreScroll_->setObjectName(QStringLiteral("centreScroll"));
    centreScroll_->setFrameShape(QFrame::NoFrame);
    centreScroll_->setFocusPolicy(Qt::NoFocus);
    centreScroll_->setWidgetResizable(true);
    centreScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    centreScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    centreScroll_->setWidget(centre_);
    centreScroll_->viewport()->setAutoFillBackground(false);
    columns_->setContent(centreScroll_);
    centreScroll_->viewport()->installEventFilter(this);

    QPointer<Workspace> guarded(&workspace_);
    // A drag that collapses or expands an outer column is the user's choice of panels.
    connect(columns_, &WorkspaceColumnsLayout::sidebarVisibilityChanged, this, [guarded](bool visible) {
        if (guarded) guarded->panels().setSidebarVisible(visible);
    });
    connect(columns_, &WorkspaceColumnsLayout::inspectorVisibilityChanged, this, [guarded](bool visible) {
        if (guarded) guarded->panels().setTradingPanelVisible(visible);
    });
    // The toggles offer the sidebar only where the window has room for it.
    connect(columns_, &WorkspaceColumnsLayout::sidebarRoomChanged, this, [guarded](bool hasRoom) {
        if (guarded) guarded->panels().setSidebarHasRoom(hasRoom);
    });
    const SplitPersistence::Options options{std::move(clock), std::move(main)};
    columnsPersistence_ = new SplitPersistence(columns_->splitController(), preferences_, options);
    chartBookPersistence_ = new SplitPersistence(chartBook_, preferences_, options);
    activityPersistence_ = new SplitPersistence(activitySplit_, preferences_, options);

    // Over the content: the ribbon, and above it the sheet.
    ribbon_ = new WorkspaceEventRibbon(workspace_.events(), this, scheme, contrast, scale);
    ribbon_->setObjectName(QStringLiteral("eventRibbon"));
    sheetHost_ = new WorkspaceSheetHost(workspace_, this, scheme, contrast, scale);
    sheetHost_->setOpenWindow([this](const QString& id) {
        if (actions_.openWindow) actions_.openWindow(id.toStdString());
    });
    sheetHost_->setContainerSize(containerSize_);
    sheetHost_->setNumberPreferences(&numbers);

    connect(&workspace_, &ChangeNotifier::changed, this, &WorkspaceView::followWorkspace);
    applyWorkspaceTextScale(scale);
}

WorkspaceView::~WorkspaceView() = default;

void WorkspaceView::setChart(QWidget* view) {
    chart_ = replaceSlot(chart_, view);
    // The slot's minimum width goes with it: the split never squeezes the chart away.
    applyWorkspaceFrame(chart_, widthFrame(kChartMinimumWidth), scale_);
    fitCentreWidth();
}

bool WorkspaceView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && centreScroll_ != nullptr && watched == centreScroll_->viewport()) {
        fitCentreWidth();
        fitCentreHeight();
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceView::fitCentreWidth() {
    QWidget* column = centreScroll_ != nullptr ? centreScroll_->viewport() : nullptr;
    if (column == nullptr || centre_ == nullptr || !column->isVisible()) return;
    const int width = column->width();
    const int divider = chartBook_->handleWidth();
    // The book keeps its minimum while the chart gives its width up, down to what the chart's own
    // controls need. Narrower than both side by side, the chart folds away and the book and tape take
    // the whole column, narrowing their columns (their texts shrink, then elide) rather than reaching
    // under the ticket. Wide enough again, the chart comes back.
    const int book = qCeil(workspaceLength(kBookMinimumWidth, scale_));
    const int chartLeast = std::max(1, chart_->minimumSizeHint().width());
    const bool bookShown = bookTape_->isVisibleTo(chartBook_);
    const bool fold = bookShown && width < chartLeast + divider + book;
    if (fold != chartFolded_) {
        chartFolded_ = fold;
        chart_->setVisible(!fold);
    }
    const int chart =
        std::clamp(width - book - divider, chartLeast, std::max(chartLeast, qCeil(workspaceLength(kChartMinimumWidth, scale_))));
    const int bookLeast = fold ? std::min(book, width) : book;
    const int panes = fold ? bookLeast : (bookShown ? chartLeast + divider + book : chartLeast);
    const int least = std::max({panes, header_->minimumSizeHint().width(), activity_->minimumSizeHint().width(), 1});
    centre_->setMinimumWidth(std::max(least, std::min(width, qCeil(workspaceLength(kCentreMinimumWidth, scale_)))));
    bookTape_->setMinimumWidth(bookLeast);
    chart_->setMinimumWidth(chart);
    columns_->setContentLeastWidth(contentLeastWidth());
}

void WorkspaceView::fitCentreHeight() {
    QWidget* column = centreScroll_ != nullptr ? centreScroll_->viewport() : nullptr;
    if (column == nullptr || centre_ == nullptr) return;
    const int height = column->height();
    const bool activity = activity_->isVisibleTo(activitySplit_);
    const int handle = activity ? activitySplit_->handleWidth() : 0;
    int upper = qCeil(workspaceLength(kUpperMinimumHeight, scale_));
    int lower = activity ? qCeil(workspaceLength(kActivityMinimumHeight, scale_)) : 0;
    int over = upper + lower + handle - std::max(height, 0);
    const bool short_ = over > 0;
    if (short_ && activity) {
        // The tables scroll within their pane, which keeps its tabs' row.
        const int given = std::min(over, std::max(0, lower - qCeil(workspaceLength(kActivityLeastHeight, scale_))));
        lower -= given;
        over -= given;
    }
    if (over > 0) {
        // The header stays whole; below it the chart and book keep a row of their own controls.
        const int least = header_->minimumHeight() + qCeil(workspaceLength(kChartBookLeastHeight, scale_));
        upper -= std::min(over, std::max(0, upper - least));
    }
    upper_->setMinimumHeight(upper);
    if (!activity) return;
    activity_->setMinimumHeight(lower);
    // Short of height, the tables keep only what was left them and the chart and book the rest.
    activity_->setMaximumHeight(short_ ? lower : qFloor(workspaceLength(kActivityMaximumHeight, scale_)));
}

int WorkspaceView::contentLeastWidth() const {
    // The book and tape at their minimum with the chart folded away, and what the header and the
    // activity tables need.
    return std::max({qCeil(workspaceLength(kBookMinimumWidth, scale_)), header_->minimumSizeHint().width(),
                     activity_->minimumSizeHint().width()});
}
void WorkspaceView::setActivity(QWidget* view) {
    activity_ = replaceSlot(activity_, view);
    applyWorkspaceTextScale(scale_);
}

void WorkspaceView::setReduceMotion(bool reduceMotion) {
    header_->setReduceMotion(reduceMotion);
    ribbon_->setReduceMotion(reduceMotion);
    if (auto* book = qobject_cast<BookView*>(bookTape_->book())) {
        BookViewEnvironment environment = book->environment();
        environment.reduceMotion = reduceMotion;
        book->setEnvironment(environment);
    }
    if (auto* tape = qobject_cast<TradeTapeView*>(bookTape_->tape())) tape->setReduceMotion(reduceMotion);
    sheetHost_->setReduceMotion(reduceMotion);
}

void WorkspaceView::reportContainerSize(const QSizeF& size) {
    if (!(size.width() > 0 && size.height() > 0) || size == containerSize_) return;
    containerSize_ = size;
    if (sheetHost_ != nullptr) sheetHost_->setContainerSize(containerSize_);
    Q_EMIT containerSizeChanged(containerSize_);
}

std::vector<QWidget*> WorkspaceView::readingRegions() const {
    return {toolbar_, columns_->sidebar(), header_, chart_, bookTape_, activity_, columns_->inspector(), statusBar_,
            ribbon_};
}

bool WorkspaceView::focusNextPrevChild(bool next) {
    const std::vector<QWidget*> regions = readingRegions();
    const auto regionOf = [&regions](const QWidget* widget) {
        for (std::size_t i = 0; i < regions.size(); ++i) {
            if (regions[i] != nullptr && (regions[i] == widget || regions[i]->isAncestorOf(widget))) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };
    QWidget* current = QApplication::focusWidget();
    if (current == nullptr || !isAncestorOf(current) || regionOf(current) < 0) return QWidget::focusNextPrevChild(next);
    // The stops of the window's own chain that lie in a region, grouped by region.
    QWidget* top = window();
    std::vector<std::pair<int, QWidget*>> stops;
    for (QWidget* widget = top->nextInFocusChain(); widget != nullptr && widget != top;
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) != Qt::TabFocus || widget->focusProxy() != nullptr ||
            !widget->isEnabled() || !widget->isVisibleTo(top) || !isAncestorOf(widget)) {
            continue;
        }
        const int region = regionOf(widget);
        if (region >= 0) stops.emplace_back(region, widget);
    }
    std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const auto at = std::find_if(stops.begin(), stops.end(), [current](const auto& stop) { return stop.second == current; });
    if (at == stops.end() || stops.size() < 2) return QWidget::focusNextPrevChild(next);
    const auto index = static_cast<std::size_t>(at - stops.begin());
    const std::size_t target = next ? (index + 1) % stops.size() : (index + stops.size() - 1) % stops.size();
    QWidget* reached = stops[target].second;
    reached->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // The window's own Tab order passes by the scroll areas' own, which bring a control Tab reaches
    // into view: every scroll area it lies in does so here, the innermost first, before a screen
    // reader asks where the control now is. A control larger than the area's view (a wide table that
    // scrolls sideways in its pane) shows its top left corner, not its middle.
    for (QWidget* parent = reached->parentWidget(); parent != nullptr && parent != top; parent = parent->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(parent);
        if (scroll == nullptr || scroll->widget() == nullptr || !scroll->widget()->isAncestorOf(reached)) continue;
        const QRect inContent(reached->mapTo(scroll->widget(), QPoint(0, 0)), reached->size());
        const QSize view = scroll->viewport()->size();
        if (inContent.width() <= view.width() && inContent.height() <= view.height()) {
            // Whole, with as much of the focus mark's room as the view has.
            showWholeWidget(scroll, reached, std::min(kFocusMargin, (view.width() - inContent.width()) / 2),
                            std::min(kFocusMargin, (view.height() - inContent.height()) / 2));
        } else {
            scroll->ensureVisible(inContent.left(), inContent.top(), kFocusMargin, kFocusMargin);
        }
    }
    return true;
}

void WorkspaceView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    reportContainerSize(QSizeF(event->size()));
}

void WorkspaceView::followWorkspace() {
    const bool expanded = workspace_.panels().isChartExpanded();
    const bool activity = workspace_.panels().showActivity() && !expanded;
    columns_->setSidebarVisible(workspace_.panels().sidebarVisible());
    columns_->setInspectorVisible(workspace_.panels().tradingPanelVisible());
    const bool bookChanged = bookTape_->isVisibleTo(chartBook_) == expanded;
    bookTape_->setVisible(!expanded);
    activity_->setVisible(activity);
    // The chart takes the book's column alone when expanded, and may fold away again beside it.
    if (bookChanged) fitCentreWidth();
    fitCentreHeight();
    // A reset of the layout gives each split a new name, which starts it from its preferred sizes.
    columnsPersistence_->bind(workspace_.panels().layoutName(WorkspaceSplitRole::columns), WorkspaceSplitRole::columns, true,
                              scale_);
    chartBookPersistence_->bind(workspace_.panels().layoutName(WorkspaceSplitRole::chartBook), WorkspaceSplitRole::chartBook,
                                !expanded, scale_);
    activityPersistence_->bind(workspace_.panels().layoutName(WorkspaceSplitRole::activity), WorkspaceSplitRole::activity,
                               activity, scale_);
}

void WorkspaceView::applyWorkspaceTextScale(double scale) {
    scale_ = scale;
    if (sheetHost_ != nullptr) sheetHost_->setTextScale(scale);
    applyWorkspaceFrame(header_, WorkspaceFrame::fixed(std::nullopt, kHeaderHeight), scale);
    applyWorkspaceFrame(upper_, heightFrame(kUpperMinimumHeight), scale);
    applyWorkspaceFrame(chart_, widthFrame(kChartMinimumWidth), scale);
    applyWorkspaceFrame(activity_, heightFrame(kActivityMinimumHeight, kActivityIdealHeight, kActivityMaximumHeight),
                        scale);
    applyWorkspaceFrame(centre_, widthFrame(kCentreMinimumWidth), scale);
    columns_->setContentLeastWidth(contentLeastWidth());
    // After the book's own scale, which sets its minimum again.
    QTimer::singleShot(0, this, [this] {
        fitCentreWidth();
        fitCentreHeight();
    });
    followWorkspace();
}

} // namespace veltrane

#include "VeltraneApp/shell/WorkspaceColumnsLayout.h"

#include <QEvent>
#include <QResizeEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitterHandle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "VeltraneApp/shell/WorkspaceColumnLimits.h"

namespace veltrane {

namespace {

enum Column { sidebarColumn = 0, contentColumn = 1, inspectorColumn = 2 };

// The preferred widths of the outer columns at text scale 1, given back when a column is shown again
// and it has no earlier width to return to.
constexpr double kSidebarPreferred = 210;
constexpr double kInspectorPreferred = 310;

// A column's host: it reports no size of its own to the split (the split's limits are set on it), and
// its view fills it.
QWidget* makeHost(QWidget* parent) {
    auto* host = new QWidget(parent);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    layout->addWidget(new QWidget(host));
    host->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    return host;
}

// A divider that follows the mouse exactly. The thin divider's grab area is wider than the line it
// draws, and the split's own handle measures the drag from the grab area's edge, so the first move
// would make the divider jump by that margin.
class ColumnHandle final : public QSplitterHandle {
public:
    ColumnHandle(Qt::Orientation orientation, QSplitter* parent) : QSplitterHandle(orientation, parent) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton) {
            const int index = splitter()->indexOf(this);
            pressDivider_ = splitter()->widget(index)->x() - splitter()->handleWidth();
            pressMouse_ = splitter()->mapFromGlobal(event->globalPosition().toPoint()).x();
        }
        QSplitterHandle::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        moveSplitter(pressDivider_ + splitter()->mapFromGlobal(event->globalPosition().toPoint()).x() - pressMouse_);
    }

    // The thin divider: a one-point line, faint in either scheme, in the middle of the grab area.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.14f);
        painter.fillRect(contentsRect(), line);
    }

private:
    int pressDivider_ = 0;
    int pressMouse_ = 0;
};

QWidget* hostedView(QWidget* host) { return host->layout()->itemAt(0)->widget(); }

void replaceHostedView(QWidget* host, QWidget* view) {
    QWidget* previous = hostedView(host);
    if (view == previous) return;
    if (view == nullptr) view = new QWidget;
    view->setParent(host);
    delete host->layout()->replaceWidget(previous, view);
    delete previous;
    view->show();
}

} // namespace

// MARK: - WorkspaceSplitController

WorkspaceSplitController::WorkspaceSplitController(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setChildrenCollapsible(false);
    setHandleWidth(1);  // the thin divider
    for (int column = 0; column < 3; ++column) addWidget(makeHost(this));
    // Changes of the window's width go to the content first; the outer columns keep their widths.
    setStretchFactor(sidebarColumn, 0);
    setStretchFactor(contentColumn, 1);
    setStretchFactor(inspectorColumn, 0);
    // Only the outer columns can be collapsed, and only by the user (dragging) or their flags: a resize
    // of the window never collapses them, since the split's minimum keeps them at their own.
    setCollapsible(sidebarColumn, true);
    setCollapsible(contentColumn, false);
    setCollapsible(inspectorColumn, true);
}

QSplitterHandle* WorkspaceSplitController::createHandle() { return new ColumnHandle(orientation(), this); }

void WorkspaceSplitController::setNarrowestWidth(int width) {
    if (width == narrowest_) return;
    narrowest_ = width;
    updateGeometry();
}

QSize WorkspaceSplitController::minimumSizeHint() const {
    QSize hint = QSplitter::minimumSizeHint();
    if (narrowest_ >= 0) hint.setWidth(narrowest_);
    return hint;
}

bool WorkspaceSplitController::sidebarCollapsed() const { return sizes().value(sidebarColumn) == 0; }
bool WorkspaceSplitController::inspectorCollapsed() const { return sizes().value(inspectorColumn) == 0; }

// MARK: - WorkspaceColumnsLayout

WorkspaceColumnsLayout::WorkspaceColumnsLayout(double scale, QWidget* parent)
    : QWidget(parent), split_(new WorkspaceSplitController(this)), scale_(scale) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split_);
    sidebarWidth_ = kSidebarPreferred * scale;
    inspectorWidth_ = kInspectorPreferred * scale;
    applyWorkspaceTextScale(scale);
    QObject::connect(split_, &QSplitter::splitterMoved, this, [this] { collapseMayHaveChanged(); });
    // The split computes its sizes when it is laid out; collapsing before that would be undone.
    split_->installEventFilter(this);
    split_->widget(sidebarColumn)->installEventFilter(this);
    split_->widget(inspectorColumn)->installEventFilter(this);
}

WorkspaceColumnsLayout::~WorkspaceColumnsLayout() = default;

QWidget* WorkspaceColumnsLayout::sidebar() const { return hostedView(split_->widget(sidebarColumn)); }
QWidget* WorkspaceColumnsLayout::content() const { return hostedView(split_->widget(contentColumn)); }
QWidget* WorkspaceColumnsLayout::inspector() const { return hostedView(split_->widget(inspectorColumn)); }

void WorkspaceColumnsLayout::setSidebar(QWidget* view) { replaceHostedView(split_->widget(sidebarColumn), view); }
void WorkspaceColumnsLayout::setContent(QWidget* view) { replaceHostedView(split_->widget(contentColumn), view); }
void WorkspaceColumnsLayout::setInspector(QWidget* view) {
    replaceHostedView(split_->widget(inspectorColumn), view);
}

void WorkspaceColumnsLayout::setSidebarVisible(bool visible) {
    sidebarVisible_ = visible;
    if (split_->isVisible() && split_->width() > 0) fitWidth(split_->width());
    applyFlags();
}

void WorkspaceColumnsLayout::setInspectorVisible(bool visible) {
    inspectorVisible_ = visible;
    if (split_->isVisible() && split_->width() > 0) fitWidth(split_->width());
    applyFlags();
}

void WorkspaceColumnsLayout::setContentLeastWidth(int width) {
    if (width == contentLeast_) return;
    contentLeast_ = width;
    if (split_->isVisible() && split_->width() > 0) fitWidth(split_->width());
}

void WorkspaceColumnsLayout::applyWorkspaceTextScale(double scale) {
    const double ratio = scale / scale_;
    scale_ = scale;
    sidebarWidth_ *= ratio;
    inspectorWidth_ *= ratio;
    const WorkspaceColumnLimits limits = workspaceColumnLimits(scale);
    QWidget* sidebarHost = split_->widget(sidebarColumn);
    QWidget* contentHost = split_->widget(contentColumn);
    QWidget* inspectorHost = split_->widget(inspectorColumn);
    sidebarHost->setMinimumWidth(static_cast<int>(std::ceil(limits.sidebarMinimum)));
    sidebarHost->setMaximumWidth(static_cast<int>(std::floor(limits.sidebarMaximum)));
    contentHost->setMinimumWidth(static_cast<int>(std::ceil(limits.contentMinimum)));
    inspectorHost->setMinimumWidth(static_cast<int>(std::ceil(limits.inspectorMinimum)));
    inspectorHost->setMaximumWidth(static_cast<int>(std::floor(limits.inspectorMaximum)));
    // The split keeps each column's slot when its limits change: a column whose new maximum is below
    // its width would be drawn narrower than its slot, leaving a band of nothing beside it. The outer
    // columns take their width at the new scale within the new limits and the content the rest.
    const auto fitted = [](double width, double minimum, double maximum) {
        return std::clamp(width, std::ceil(minimum), std::floor(maximum));
    };
    sidebarWidth_ = fitted(sidebarWidth_, limits.sidebarMinimum, limits.sidebarMaximum);
    inspectorWidth_ = fitted(inspectorWidth_, limits.inspectorMinimum, limits.inspectorMaximum);
    QList<int> sizes = split_->sizes();
    if (sizes.size() == 3 && ratio != 1) {
        const int total = sizes[sidebarColumn] + sizes[contentColumn] + sizes[inspectorColumn];
        if (sizes[sidebarColumn] > 0) sizes[sidebarColumn] = static_cast<int>(std::lround(sidebarWidth_));
        if (sizes[inspectorColumn] > 0) sizes[inspectorColumn] = static_cast<int>(std::lround(inspectorWidth_));
        sizes[contentColumn] = std::max(0, total - sizes[sidebarColumn] - sizes[inspectorColumn]);
        if (total > 0) split_->setSizes(sizes);
    }
    // The split may be laid out as narrow as the inspector from the start, before it first fits itself.
    split_->setNarrowestWidth((inspectorVisible_ ? static_cast<int>(std::ceil(limits.inspectorMinimum)) : 0) +
                              2 * split_->handleWidth());
    if (split_->isVisible() && split_->width() > 0) fitWidth(split_->width());
    applyFlags();
}

bool WorkspaceColumnsLayout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == split_ && event->type() == QEvent::Resize) {
        // Before the split lays its columns out in the new width.
        windowResizing_ = true;
        fitWidth(static_cast<QResizeEvent*>(event)->size().width());
    }
    if (watched == split_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        // After the split has handled the event (filters run first).
        QTimer::singleShot(0, this, [this] {
            applyFlags();
            giveBackWidths();
            windowResizing_ = false;
        });
    }
    if (event->type() == QEvent::Resize && !windowResizing_ &&
        (watched == split_->widget(sidebarColumn) || watched == split_->widget(inspectorColumn))) {
        // A drag, the stored sizes or a column shown again: the widths the user chose.
        recordChosenWidths();
    }
    return QWidget::eventFilter(watched, event);
}

void WorkspaceColumnsLayout::fitWidth(int width) {
    const WorkspaceColumnLimits limits = workspaceColumnLimits(scale_);
    const int sidebarMinimum = static_cast<int>(std::ceil(limits.sidebarMinimum));
    const int contentMinimum = static_cast<int>(std::ceil(limits.contentMinimum));
    const int contentLeast = contentLeast_ < 0 ? contentMinimum : std::min(contentLeast_, contentMinimum);
    const int inspector = inspectorVisible_ ? static_cast<int>(std::ceil(limits.inspectorMinimum)) : 0;
    const int divider = split_->handleWidth();
    QWidget* contentHost = split_->widget(contentColumn);
    const bool room = width >= sidebarMinimum + contentLeast + inspector + 2 * divider;
    if (room != sidebarHasRoom_) {
        sidebarHasRoom_ = room;
        Q_EMIT sidebarRoomChanged(room);
    }
    // A shown sidebar without room is collapsed before the split lays the new width out, so that the
    // inspector is never squeezed by it; the collapse is reported like a drag's.
    QList<int> sizes = split_->sizes();
    if (!room && sizes.size() == 3 && sizes[sidebarColumn] > 0 && split_->isVisible()) {
        sidebarWidth_ = std::max(sidebarWidth_, static_cast<double>(sizes[sidebarColumn]));
        sizes[contentColumn] += sizes[sidebarColumn];
        sizes[sidebarColumn] = 0;
        const bool resizing = windowResizing_;
        windowResizing_ = true;
        split_->setSizes(sizes);
        windowResizing_ = resizing;
        collapseMayHaveChanged();
    }
    // Then the content's width, down to what the shown columns leave.
    // A collapsed column keeps its divider, where a drag can bring it out again.
    const int sidebar = sizes.value(sidebarColumn) > 0 ? sidebarMinimum : 0;
    contentHost->setMinimumWidth(std::clamp(width - sidebar - inspector - 2 * divider, 0, contentMinimum));
    split_->setNarrowestWidth(inspector + 2 * divider);
}

void WorkspaceColumnsLayout::applyFlags() {
    QList<int> sizes = split_->sizes();
    if (sizes.size() != 3 || !split_->isVisible() || split_->width() <= 0) return;
    const WorkspaceColumnLimits limits = workspaceColumnLimits(scale_);
    bool changed = false;
    bool refused = false;
    const auto apply = [&](int column, bool visible, double& kept) {
        const bool collapsed = sizes[column] == 0;
        if (collapsed == !visible) return;  // the split agrees with the flag
        if (visible) {
            // Without room the sidebar stays collapsed, and its flag is answered with what is drawn.
            if (column == sidebarColumn && !sidebarHasRoom_) {
                refused = true;
                return;
            }
            int width = static_cast<int>(std::lround(kept));
            // Room is made from the content's width down to its least, the shown columns narrowing
            // towards their minimums where it is not enough.
            const int contentLeast = contentLeast_ < 0 ? static_cast<int>(std::ceil(limits.contentMinimum))
                                                       : std::min(contentLeast_, static_cast<int>(std::ceil(limits.contentMinimum)));
            const int minimum = static_cast<int>(std::ceil(column == sidebarColumn ? limits.sidebarMinimum : limits.inspectorMinimum));
            const int other = column == sidebarColumn ? inspectorColumn : sidebarColumn;
            const int otherMinimum = static_cast<int>(std::ceil(other == sidebarColumn ? limits.sidebarMinimum : limits.inspectorMinimum));
            int shortfall = contentLeast - (sizes[contentColumn] - width);
            if (shortfall > 0) {
                const int fromSelf = std::min(shortfall, std::max(0, width - minimum));
                width -= fromSelf;
                shortfall -= fromSelf;
            }
            if (shortfall > 0 && sizes[other] > 0) {
                const int fromOther = std::min(shortfall, std::max(0, sizes[other] - otherMinimum));
                sizes[other] -= fromOther;
                sizes[contentColumn] += fromOther;
            }
            sizes[column] = width;
            sizes[contentColumn] -= width;
        } else {
            kept = sizes[column];
            sizes[contentColumn] += sizes[column];
            sizes[column] = 0;
        }
        changed = true;
    };
    // The inspector first: where both are asked for and only one fits, the sidebar gives way.
    apply(inspectorColumn, inspectorVisible_, inspectorWidth_);
    if (inspectorVisible_ && sizes[inspectorColumn] > 0) fitWidth(split_->width());
    apply(sidebarColumn, sidebarVisible_, sidebarWidth_);
    if (refused) QTimer::singleShot(0, this, [this] { reportVisibility(); });
    if (!changed) {
        showCollapsedViews();
        return;
    }
    sizes[contentColumn] = std::max(sizes[contentColumn], 0);
    split_->setSizes(sizes);
    if (split_->width() > 0) fitWidth(split_->width());
    collapseMayHaveChanged();
}

void WorkspaceColumnsLayout::giveBackWidths() {
    QList<int> sizes = split_->sizes();
    if (sizes.size() != 3 || !split_->isVisible()) return;
    const WorkspaceColumnLimits limits = workspaceColumnLimits(scale_);
    const int contentMinimum = static_cast<int>(std::ceil(limits.contentMinimum));
    bool changed = false;
    const auto giveBack = [&](int column, double chosen) {
        const int wanted = static_cast<int>(std::lround(chosen));
        if (sizes[column] == 0 || sizes[column] >= wanted) return;
        const int spare = sizes[contentColumn] - contentMinimum;
        if (spare <= 0) return;
        const int add = std::min(wanted - sizes[column], spare);
        sizes[column] += add;
        sizes[contentColumn] -= add;
        changed = true;
    };
    giveBack(inspectorColumn, inspectorWidth_);
    giveBack(sidebarColumn, sidebarWidth_);
    if (changed) split_->setSizes(sizes);
}

void WorkspaceColumnsLayout::recordChosenWidths() {
    const QList<int> sizes = split_->sizes();
    if (sizes.size() != 3) return;
    if (sizes[sidebarColumn] > 0) sidebarWidth_ = sizes[sidebarColumn];
    if (sizes[inspectorColumn] > 0) inspectorWidth_ = sizes[inspectorColumn];
}

void WorkspaceColumnsLayout::showCollapsedViews() {
    // A collapsed column is parked outside the split, still shown to the toolkit: its view is hidden so
    // that neither Tab nor a screen reader finds what is not drawn.
    const QList<int> sizes = split_->sizes();
    if (sizes.size() != 3 || !split_->isVisible()) return;
    for (const int column : {sidebarColumn, inspectorColumn}) {
        QWidget* view = hostedView(split_->widget(column));
        const bool shown = sizes[column] > 0;
        if (view->isVisibleTo(split_->widget(column)) != shown) view->setVisible(shown);
    }
}

void WorkspaceColumnsLayout::collapseMayHaveChanged() {
    const bool sidebarCollapsed = split_->sidebarCollapsed();
    const bool inspectorCollapsed = split_->inspectorCollapsed();
    showCollapsedViews();
    if (sidebarCollapsed == reportedSidebarCollapsed_ && inspectorCollapsed == reportedInspectorCollapsed_) return;
    reportedSidebarCollapsed_ = sidebarCollapsed;
    reportedInspectorCollapsed_ = inspectorCollapsed;
    // Reported once the split has finished the change, and to nobody once the layout is gone.
    QTimer::singleShot(0, this, [this] { reportVisibility(); });
}

void WorkspaceColumnsLayout::reportVisibility() {
    // Both columns on every change: the flag that already agrees is not written.
    const bool sidebarVisible = !split_->sidebarCollapsed();
    const bool inspectorVisible = !split_->inspectorCollapsed();
    if (sidebarVisible != sidebarVisible_) {
        sidebarVisible_ = sidebarVisible;
        Q_EMIT sidebarVisibilityChanged(sidebarVisible);
    }
    if (inspectorVisible != inspectorVisible_) {
        inspectorVisible_ = inspectorVisible;
        Q_EMIT inspectorVisibilityChanged(inspectorVisible);
    }
}

} // namespace veltrane

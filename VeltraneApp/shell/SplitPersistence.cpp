#include "VeltraneApp/shell/SplitPersistence.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <utility>

#include "VeltraneApp/platform/MainExecutor.h"
#include "VeltraneApp/shell/WorkspaceColumnsLayout.h"
#include "VeltraneCore/support/Clock.h"
#include "VeltraneCore/support/TaskHandle.h"

namespace veltrane {

SplitPersistence::SplitPersistence(QSplitter* split, SettingsStore& store, Options options)
    : QObject(split), split_(split), store_(store), options_(std::move(options)) {
    if (!options_.clock) options_.clock = Clock::system();
    if (!options_.main) options_.main = MainExecutor::main();
    split->installEventFilter(this);
    QObject::connect(split, &QSplitter::splitterMoved, this, [this] { scheduleRecord(); });
    // Quitting during the save delay stores the sizes at once.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, this, [this] { flush(); });
    }
}

SplitPersistence::~SplitPersistence() {
    flush();
    if (saveTask_) saveTask_->cancel();
}

void SplitPersistence::bind(std::string name, WorkspaceSplitRole role, bool enabled, double textScale) {
    const double scale = clampedSplitTextScale(textScale);
    if (name != name_ || role != role_ || enabled != enabled_ || scale != textScale_) {
        unbind();
        name_ = std::move(name);
        role_ = role;
        enabled_ = enabled;
        textScale_ = scale;
        watchPanes();
    }
    scheduleResolve();
}

void SplitPersistence::flush() {
    if (!pending_) return;
    // A text that cannot be written (it never happens with finite sizes) keeps the sizes pending.
    storeSplitSizes(store_, name_, *pending_);
    pending_.reset();
}

bool SplitPersistence::eventFilter(QObject* watched, QEvent* event) {
    if (split_ && watched == split_.data()) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::LayoutRequest:
        case QEvent::ChildAdded:
            scheduleResolve();
            break;
        default:
            break;
        }
    } else if (event->type() == QEvent::Resize) {
        // A pane resized: by a divider, by the window growing or shrinking, or by a column collapsing
        // or coming back.
        scheduleResolve();
        scheduleRecord();
    }
    return QObject::eventFilter(watched, event);
}

void SplitPersistence::watchPanes() {
    if (!split_) return;
    for (int i = 0; i < split_->count(); ++i) split_->widget(i)->installEventFilter(this);
}

void SplitPersistence::runSoonOnce(bool& scheduled, void (SplitPersistence::*step)()) {
    if (scheduled) return;
    scheduled = true;
    QTimer::singleShot(0, this, [this, &scheduled, step] {
        scheduled = false;
        (this->*step)();
    });
}

// After the split has laid its panes out for the change that asked.
void SplitPersistence::scheduleResolve() { runSoonOnce(resolveScheduled_, &SplitPersistence::resolve); }

// Once the split has placed every pane: midway, the panes' sizes do not add up.
void SplitPersistence::scheduleRecord() { runSoonOnce(recordScheduled_, &SplitPersistence::resized); }

bool SplitPersistence::collapsedColumn() const {
    const auto* columns = qobject_cast<const WorkspaceSplitController*>(split_.data());
    return columns != nullptr && columns->anyCollapsed();
}

bool SplitPersistence::fitsRole() const {
    const auto panes = veltrane::panes(role_, textScale_);
    const Qt::Orientation expected = measuredAlongWidth(role_) ? Qt::Horizontal : Qt::Vertical;
    return split_->orientation() == expected && split_->count() == static_cast<int>(panes.size());
}

void SplitPersistence::resolve() {
    if (!enabled_ || !split_ || !split_->isVisible() || !fitsRole()) return;
    watchPanes();
    if (collapsedColumn() || restored_) return;

    const auto panes = veltrane::panes(role_, textScale_);
    const double length = measuredAlongWidth(role_) ? split_->width() : split_->height();
    const double available = availableSplitLength(length, panes.size(), split_->handleWidth());
    // Too small yet: a later layout pass tries again.
    if (!fitsSplitMinimums(available, panes)) return;
    restored_ = true;
    const auto saved = storedSplitSizes(store_, name_, textScale_);
    std::optional<std::span<const double>> savedSpan;
    if (saved) savedSpan = std::span<const double>(*saved);
    const auto sizes = SplitLayoutSizing::restore(available, panes, savedSpan, flexiblePane(role_));
    if (!sizes) return;
    QList<int> whole;
    for (const double size : *sizes) whole.push_back(static_cast<int>(std::lround(size)));
    // The resizes this causes are recorded after the split has placed the panes, so the flag stays set
    // until then: restored sizes are not stored again.
    applying_ = true;
    split_->setSizes(whole);
    QTimer::singleShot(0, this, [this] { applying_ = false; });
}

void SplitPersistence::resized() {
    if (!restored_ || applying_ || !split_ || !fitsRole() || collapsedColumn()) return;
    std::vector<double> sizes;
    for (const int size : split_->sizes()) sizes.push_back(size);
    auto recorded = recordedSplitSizes(sizes, textScale_);
    if (!recorded) return;
    pending_ = std::move(recorded);
    if (saveTask_) saveTask_->cancel();
    // Stored once the user has stopped for the quiet period; a cancelled wait stores nothing.
    saveTask_ = std::make_unique<TaskHandle>(TaskHandle::spawn(
        options_.main, [self = QPointer<SplitPersistence>(this), clock = options_.clock]() -> Task<void> {
            co_await clock->sleep(std::chrono::milliseconds(180));
            if (self) self->flush();
        }));
}

void SplitPersistence::unbind() {
    flush();
    if (saveTask_) saveTask_->cancel();
    saveTask_.reset();
    restored_ = false;
}

} // namespace veltrane

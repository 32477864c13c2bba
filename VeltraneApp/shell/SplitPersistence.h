#pragma once

// Keeps the pane sizes of one split view of the workspace window across launches. Bound to a split
// with a name (the workspace's layout name of the role), the role and the text scale, it restores the
// stored sizes (or the preferred ones) once the split is large enough for the panes' minimums, and
// stores the sizes 0.18 s after the user stopped dragging a divider (at once when the application
// quits), writing nothing when the stored text is unchanged. Sizes are stored at text scale 1
// ("<name>.sizes"), so every text scale restores them within its own limits.
//
// While a column of the workspace's columns split is collapsed nothing is stored and nothing restored.
// A change of name, role, enabled or text scale starts over: a new layout revision starts from the
// preferred sizes. A disabled binding (a hidden split) touches nothing. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QSplitter>
#include <boost/asio/any_io_executor.hpp>

#include "VeltraneApp/shell/SplitLayoutSizing.h"

namespace veltrane {

class Clock;
class SettingsStore;
class TaskHandle;

class SplitPersistence : public QObject {
    Q_OBJECT
public:
    // The quiet period after the last divider move before the sizes are stored.
    static constexpr double saveDelaySeconds = 0.18;

    struct Options {
        // The clock of the save delay; the system clock when null.
        std::shared_ptr<Clock> clock;
        // Where the delayed save runs: the main thread's executor when empty.
        boost::asio::any_io_executor main;
    };

    // `store` must outlive the persistence; the split is watched, not owned (the persistence is its
    // child by default and goes with it).
    SplitPersistence(QSplitter* split, SettingsStore& store, Options options = {});
    ~SplitPersistence() override;

    // Takes the binding; the text scale is clamped (non-finite: 1; otherwise within 1 to 2). The same
    // values again only try to restore; others unbind (storing what is pending) and start over.
    void bind(std::string name, WorkspaceSplitRole role, bool enabled, double textScale);

    // Stores the pending sizes now (the end of the delay and the application's quit do this).
    void flush();

    const std::string& name() const { return name_; }
    WorkspaceSplitRole role() const { return role_; }
    bool enabled() const { return enabled_; }
    double textScale() const { return textScale_; }
    bool restored() const { return restored_; }
    const std::optional<std::vector<double>>& pending() const { return pending_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs the step once from the event loop, however often this is called before it runs.
    void runSoonOnce(bool& scheduled, void (SplitPersistence::*step)());
    void scheduleResolve();
    void scheduleRecord();
    void resolve();
    void resized();
    void unbind();
    void watchPanes();
    // The split's orientation and pane count are those of the role.
    bool fitsRole() const;
    // A column of the workspace's columns split is collapsed.
    bool collapsedColumn() const;

    QPointer<QSplitter> split_;
    SettingsStore& store_;
    Options options_;
    std::string name_;
    WorkspaceSplitRole role_ = WorkspaceSplitRole::columns;
    bool enabled_ = true;
    double textScale_ = 1;
    bool restored_ = false;
    bool applying_ = false;
    bool resolveScheduled_ = false;
    bool recordScheduled_ = false;
    std::optional<std::vector<double>> pending_;
    std::unique_ptr<TaskHandle> saveTask_;
};

} // namespace veltrane

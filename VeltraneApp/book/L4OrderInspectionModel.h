#pragma once

// Pages through the individual orders resting at one price level of the L4 book: the level given by
// a side and a price that the user may edit. Reads one page of at most 100 orders at a time through
// the loader it was given, remembers the cursors of the pages before the shown one so that the user
// can go back, counts pages, and turns every failure into one of four issues.
//
// Main thread only. Every read is tagged with a fresh operation id; a newer read, a change of
// context, an unreadable book or stop() replaces it, and the older read's result is then dropped.
// The loader is never cancelled by the model. Observed fields announce every write, apart from
// `issue`, which is written only when it changes.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "VeltraneApp/platform/Published.h"
#include "VeltraneCore/marketdata/L4OrderQueries.h"
#include "VeltraneCore/support/Task.h"

namespace veltrane {

class L4OrderInspectionModel : public ChangeNotifier {
    Q_OBJECT

public:
    using Side = L4OrderIdentity::Side;
    // Runs on the main thread; returns the page the request asks for or throws.
    using Loader = std::function<Task<L4OrderInspectionPage>(L4OrderInspectionRequest)>;

    enum class Issue { invalidPrice, changedContext, changedLevel, unavailable };

    static constexpr std::int64_t kPageSize = 100;
    static constexpr std::int64_t kMaximumHistory = 20'000;

    // Starts nothing: the side and price are the target's.
    L4OrderInspectionModel(L4OrderInspectionTarget target, Loader load, FrameChanges& frames = FrameChanges::main(),
                           QObject* parent = nullptr);

    const L4OrderInspectionTarget& context() const { return context_; }
    Side side() const { return *side_; }
    const std::string& price() const { return *price_; }
    // Editing starts nothing; paging waits for a refresh when side or price no longer match the page.
    void setSide(Side side) { side_.setChanged(side); }
    void setPrice(std::string price) { price_.setChanged(std::move(price)); }

    const std::optional<L4OrderInspectionPage>& page() const { return *page_; }
    std::int64_t pageNumber() const { return *pageNumber_; }
    bool busy() const { return *busy_; }
    const std::optional<Issue>& issue() const { return *issue_; }
    // Cursors of the pages before the shown one, oldest first; none stands for the first page.
    const std::vector<std::optional<L4OrderPageCursor>>& history() const { return history_; }
    const std::optional<L4OrderPageCursor>& currentCursor() const { return currentCursor_; }
    bool stopped() const { return stopped_; }

    bool canNavigate() const;
    bool canGoForward() const;

    // The first page of the level that side and price give.
    Task<void> refresh();
    // The page after, or before, the shown one.
    Task<void> next();
    Task<void> previous();

    // The live book no longer belongs to the inspected context, or cannot be read: a running read is
    // dropped and the last page stays shown.
    void contextChanged();
    void bookUnavailable();
    // The sheet has gone: no read starts or lands any more.
    void stop();

private:
    enum class Direction { reset, forward, backward };

    // Checks, when the task begins, whether the step may run, and runs its read.
    static Task<void> begin(QPointer<L4OrderInspectionModel> weak, Direction direction);
    static Task<void> read(QPointer<L4OrderInspectionModel> weak, L4OrderInspectionTarget target,
                           std::optional<L4OrderPageCursor> cursor, std::optional<L4LevelRevision> expected,
                           Direction direction);
    void fail(const std::exception_ptr& error);
    void setIssue(std::optional<Issue> issue) { issue_.set(issue); }

    const L4OrderInspectionTarget context_;
    const Loader load_;
    Published<Side> side_;
    Published<std::string> price_;
    Published<std::optional<L4OrderInspectionPage>> page_{*this, std::nullopt, Announce::always};
    Published<std::int64_t> pageNumber_{*this, 1, Announce::always};
    Published<bool> busy_{*this, false, Announce::always};
    Published<std::optional<Issue>> issue_{*this, std::nullopt};
    boost::uuids::uuid operation_;
    std::vector<std::optional<L4OrderPageCursor>> history_;
    std::optional<L4OrderPageCursor> currentCursor_;
    bool stopped_ = false;
};

} // namespace veltrane

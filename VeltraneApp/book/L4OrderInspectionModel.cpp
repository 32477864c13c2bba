/*
 * Runs the paging of one price level as coroutines. refresh(), next() and previous() all go
 * through begin(), which refuses a step that may not run and otherwise picks target, cursor and
 * expected revision for read(). read() marks the model busy, awaits the loader, and stores the
 * page, cursor history and page number only if its operation id is still the current one. fail()
 * turns an exception into the issue shown, and an issue blocks paging until another refresh clears
 * it.
 */
#include "VeltraneApp/book/L4OrderInspectionModel.h"

#include <utility>

#include "VeltraneCore/support/CoroutineFrameWarning.h"
#include "VeltraneCore/support/ReviewDecimal.h"
#include "VeltraneCore/support/UUIDText.h"

namespace veltrane {

// The side and price read context_, not the moved-from target, so context_ must stay declared
// before them.
L4OrderInspectionModel::L4OrderInspectionModel(L4OrderInspectionTarget target, Loader load, FrameChanges& frames,
                                               QObject* parent)
    : ChangeNotifier(frames, parent), context_(std::move(target)), load_(std::move(load)),
      side_(*this, context_.side(), Announce::always), price_(*this, context_.price().canonicalText(), Announce::always),
      operation_(randomUUID()) {}

bool L4OrderInspectionModel::canNavigate() const {
    if (*busy_ || stopped_ || *issue_ || !*page_) return false;
    const L4OrderInspectionTarget& shown = (*page_)->target;
    if (shown.side() != *side_) return false;
    // The edited price is compared as a parsed decimal, so text that does not parse blocks paging
    // too.
    const auto price = ReviewDecimal::parseIfValid(*price_);
    return price && *price == shown.price();
}

// history_ holds one cursor for each page before the shown one, so with a limit of 20,000 the last
// reachable page is 20,001.
bool L4OrderInspectionModel::canGoForward() const {
    return canNavigate() && (*page_)->page.nextCursor && static_cast<std::int64_t>(history_.size()) < kMaximumHistory;
}

// The task holds a QPointer instead of this, because the model may be destroyed before the task
// runs or resumes.
Task<void> L4OrderInspectionModel::refresh() { return begin(QPointer<L4OrderInspectionModel>(this), Direction::reset); }

Task<void> L4OrderInspectionModel::next() { return begin(QPointer<L4OrderInspectionModel>(this), Direction::forward); }

Task<void> L4OrderInspectionModel::previous() {
    return begin(QPointer<L4OrderInspectionModel>(this), Direction::backward);
}

// The new id makes a running read stale. A stale read leaves busy_ alone, so it has to be cleared
// here.
void L4OrderInspectionModel::contextChanged() {
    operation_ = randomUUID();
    busy_.set(false);
    setIssue(Issue::changedContext);
}

void L4OrderInspectionModel::bookUnavailable() {
    operation_ = randomUUID();
    busy_.set(false);
    setIssue(Issue::unavailable);
}

// stopped_ is never reset; the page and issue stay as they were.
void L4OrderInspectionModel::stop() {
    stopped_ = true;
    operation_ = randomUUID();
    busy_.set(false);
}

void L4OrderInspectionModel::fail(const std::exception_ptr& error) {
    using Case = L4OrderInspectionError::Case;
    Issue issue = Issue::unavailable;
    try {
        std::rethrow_exception(error);
    } catch (const L4OrderInspectionError& inspection) {
        switch (inspection.errorCase()) {
        case Case::changedContext: issue = Issue::changedContext; break;
        case Case::invalidTarget: issue = Issue::invalidPrice; break;
        case Case::changedLevel: issue = Issue::changedLevel; break;
        case Case::unsupportedSource:
        case Case::unavailable:
        case Case::invalidResponse: issue = Issue::unavailable; break;
        }
    } catch (...) {
        // Any other failure, a cancellation included, reads as unavailable.
    }
    setIssue(issue);
}

Task<void> L4OrderInspectionModel::begin(QPointer<L4OrderInspectionModel> weak, Direction direction) {
    L4OrderInspectionModel* model = weak.data();
    if (!model) co_return;
    switch (direction) {
    case Direction::reset: {
        if (*model->busy_ || model->stopped_) co_return;
        const auto price = ReviewDecimal::parseIfValid(*model->price_);
        if (!price || price->sign() <= 0) {
            model->setIssue(Issue::invalidPrice);
            co_return;
        }
        // Building the target may throw for this side and price; the optional lets the result
        // outlive the try block.
        std::optional<L4OrderInspectionTarget> target;
        try {
            target.emplace(model->context_.changing(*model->side_, *price));
        } catch (const L4OrderInspectionError&) {
            model->setIssue(Issue::invalidPrice);
            co_return;
        }
        co_await read(weak, std::move(*target), std::nullopt, std::nullopt, direction);
        break;
    }
    case Direction::forward: {
        if (!model->canGoForward()) co_return;
        const L4OrderInspectionPage& shown = **model->page_;
        // The arguments are passed by value, so read() keeps its own target and cursor when page_
        // is later replaced. The shown page's revision goes along as the one expected.
        co_await read(weak, shown.target, shown.page.nextCursor, shown.page.levelRevision, direction);
        break;
    }
    case Direction::backward: {
        if (!model->canNavigate() || model->history_.empty()) co_return;
        const L4OrderInspectionPage& shown = **model->page_;
        co_await read(weak, shown.target, model->history_.back(), shown.page.levelRevision, direction);
        break;
    }
    }
}

Task<void> L4OrderInspectionModel::read(QPointer<L4OrderInspectionModel> weak, L4OrderInspectionTarget target,
                                        std::optional<L4OrderPageCursor> cursor,
                                        std::optional<L4LevelRevision> expected, Direction direction) {
    L4OrderInspectionModel* model = weak.data();
    const boost::uuids::uuid token = randomUUID();
    model->operation_ = token;
    model->busy_.set(true);
    model->setIssue(std::nullopt);

    std::exception_ptr failure;
    std::optional<L4OrderInspectionRequest> request;
    std::optional<L4OrderInspectionPage> page;
    try {
        // The request stays outside the try block because validate() needs it after the wait. The
        // cursor is copied, not moved, since it becomes currentCursor_ on success.
        request.emplace(std::move(target), cursor, expected, kPageSize);
        auto loading = model->load_(*request);
        page = co_await std::move(loading);
    } catch (...) {
        // The exception is kept for later because co_await is not allowed inside a catch handler.
        failure = std::current_exception();
    }
    const bool cancelled = co_await isCancelled();

    // The model may have been destroyed during the waits, so the pointer is fetched again before
    // any use.
    model = weak.data();
    if (!model) co_return;
    const bool current = !model->stopped_ && model->operation_ == token;
    if (page && current && !cancelled) {
        try {
            // Validation comes before any change, so a rejected page leaves the shown page,
            // history and number untouched.
            page->validate(*request);
            switch (direction) {
            case Direction::reset:
                model->history_.clear();
                model->pageNumber_.set(1);
                break;
            case Direction::forward:
                // Pushes the cursor of the page being left. Going from page 1 through cursors A
                // and B to page 3 gives history {none, A} and current cursor B; going back reads
                // A, pops it, and leaves {none} with A current on page 2.
                model->history_.push_back(model->currentCursor_);
                model->pageNumber_.set(*model->pageNumber_ + 1);
                break;
            case Direction::backward:
                if (!model->history_.empty()) model->history_.pop_back();
                model->pageNumber_.set(*model->pageNumber_ - 1);
                break;
            }
            model->currentCursor_ = std::move(cursor);
            model->page_.setChanged(std::move(page));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure && current) model->fail(failure);
    // Only the read that still owns the id clears busy_; otherwise an older read could end the
    // busy state of a newer one. A cancelled read that did return a page ends here with no page
    // stored and no issue set.
    if (model->operation_ == token) model->busy_.set(false);
}

} // namespace veltrane

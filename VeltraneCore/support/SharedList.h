#pragma once

// A list held as a shared, immutable value: copying it costs a reference count, and two copies that
// still share their storage compare equal without looking at a single element. The owner changes it
// through edit(), which first takes a private copy when anyone else still holds the current one
// (copy on write), or through replace(), which keeps the held storage when the new list is equal.
//
// So a publisher that copies a list out once per frame pays for one copy per change of the list, and
// an unchanged list compares in constant time. Used on one thread, like the values that hold it.
//
// Single-element changes made through assign(), insert() and erase() are also written down, with the
// revision of the list each one started from, in a short log carried by the storage. A reader that
// still holds an earlier revision asks stepsSince() for what happened after it and follows those few
// steps instead of comparing every element; an edit() or replace(), which can change anything, clears
// the log, and a reader whose revision is no longer in it compares the lists as before. The log is
// ordered by revision, so a reader's place in it is found by bisection, not by walking it. Two
// revisions the log links by assignments alone compare at the assigned places only.
//
// Those logged changes also spare the writer its copies: when readers still hold the current storage,
// the list takes back the storage it held before, once no reader holds that one any more, and brings it
// up to date by replaying the few logged steps since its revision. A publisher that hands each new
// revision to its readers once per frame thus pays per change for the elements that changed (and an
// insertion's or erasure's move of the rest), not for a copy of every element, at the price of keeping
// two storages while the list is changed one element at a time. Copies of a list never carry that spare.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace veltrane {

template <class T>
class SharedList {
public:
    // One recorded change of one element, made on the list as it stood at revision `from`.
    struct Step {
        enum class Kind { assign, insert, erase };
        Kind kind = Kind::assign;
        std::size_t index = 0;
        std::uint64_t from = 0;
        // The element assigned or inserted, or the one an erase took out (so that a reader keyed by
        // something in the element knows which one left).
        std::optional<T> value;
    };

    // Steps kept in the log; a reader further behind compares the lists whole.
    static constexpr std::size_t kLoggedSteps = 64;

    SharedList() = default;
    explicit SharedList(std::vector<T> items)
        : storage_(items.empty() ? nullptr : std::make_shared<Storage>(std::move(items))) {}
    // A copy shares the storage, never the writer's spare.
    SharedList(const SharedList& other) : storage_(other.storage_) {}
    SharedList(SharedList&&) noexcept = default;
    SharedList& operator=(const SharedList& other) {
        storage_ = other.storage_;
        return *this;
    }
    SharedList& operator=(SharedList&& other) noexcept {
        storage_ = std::move(other.storage_);
        spare_ = std::move(other.spare_);
        return *this;
    }

    const std::vector<T>& operator*() const noexcept { return storage_ ? storage_->items : none(); }
    const std::vector<T>* operator->() const noexcept { return &**this; }
    std::size_t size() const noexcept { return storage_ ? storage_->items.size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    auto begin() const noexcept { return (**this).begin(); }
    auto end() const noexcept { return (**this).end(); }
    const T& operator[](std::size_t index) const { return (**this)[index]; }

    // Names the content: a list never holds another list's revision (0 for the absent storage of an
    // empty list that was never changed).
    std::uint64_t revision() const noexcept { return storage_ ? storage_->revision : 0; }

    // The list to change in place, no longer shared with any copy.
    std::vector<T>& edit() {
        spare_.reset();
        Storage& storage = own();
        storage.journal.clear();
        storage.revision = nextRevision();
        return storage.items;
    }

    // Holds `items` from now on, unless they equal the held list, whose storage is then kept.
    void replace(std::vector<T> items) {
        if (items == **this) return;
        spare_.reset();
        storage_ = items.empty() ? nullptr : std::make_shared<Storage>(std::move(items));
    }

    // Logged changes of one element.
    void assign(std::size_t index, T value) {
        Storage& storage = own(true);
        storage.items[index] = value;
        log(storage, {Step::Kind::assign, index, storage.revision, std::move(value)});
    }
    void insert(std::size_t index, T value) {
        Storage& storage = own(true);
        storage.items.insert(storage.items.begin() + static_cast<std::ptrdiff_t>(index), value);
        log(storage, {Step::Kind::insert, index, storage.revision, std::move(value)});
    }
    void erase(std::size_t index) {
        Storage& storage = own(true);
        const auto at = storage.items.begin() + static_cast<std::ptrdiff_t>(index);
        T removed = std::move(*at);
        storage.items.erase(at);
        log(storage, {Step::Kind::erase, index, storage.revision, std::move(removed)});
    }

    // The steps that lead from `earlier` to this list, in order: none when both share their storage;
    // no answer when `earlier` is not a revision this list's log starts from or passes through.
    std::optional<std::span<const Step>> stepsSince(const SharedList& earlier) const {
        if (sharesStorageWith(earlier)) return std::span<const Step>();
        return stepsFrom(earlier.revision());
    }

    // True when both hold the same storage (two empty lists always do).
    bool sharesStorageWith(const SharedList& other) const noexcept { return storage_ == other.storage_; }

    // Two revisions of one list that the log links by assignments alone are compared at the assigned
    // places only; other lists element by element.
    friend bool operator==(const SharedList& a, const SharedList& b) {
        if (a.sharesStorageWith(b)) return true;
        if (a.size() != b.size()) return false;
        if (const auto steps = b.stepsFrom(a.revision()); steps && onlyAssignments(*steps)) return sameAt(a, b, *steps);
        if (const auto steps = a.stepsFrom(b.revision()); steps && onlyAssignments(*steps)) return sameAt(a, b, *steps);
        return *a == *b;
    }
    friend bool operator==(const SharedList& a, const std::vector<T>& b) { return *a == b; }

private:
    struct Storage {
        Storage() : revision(nextRevision()) {}
        explicit Storage(std::vector<T> list) : items(std::move(list)), revision(nextRevision()) {}
        std::vector<T> items;
        std::uint64_t revision = 0;
        std::vector<Step> journal;
    };

    static std::uint64_t nextRevision() noexcept {
        // Lists of one type may live on several threads; a revision is never handed out twice.
        static std::atomic<std::uint64_t> last{0};
        return last.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    static bool onlyAssignments(std::span<const Step> steps) noexcept {
        return std::all_of(steps.begin(), steps.end(), [](const Step& step) { return step.kind == Step::Kind::assign; });
    }

    // Whether the lists agree at every place the steps assigned (they agree everywhere else).
    static bool sameAt(const SharedList& a, const SharedList& b, std::span<const Step> steps) {
        return std::all_of(steps.begin(), steps.end(),
                           [&](const Step& step) { return a[step.index] == b[step.index]; });
    }

    static const std::vector<T>& none() noexcept {
        static const std::vector<T> none;
        return none;
    }

    // The steps of this list's log from revision `from` on; none when the log does not pass through it.
    // Revisions only grow along a log, so the first step made at `from` is found by bisection.
    std::optional<std::span<const Step>> stepsFrom(std::uint64_t from) const {
        if (!storage_) return std::nullopt;
        const std::vector<Step>& journal = storage_->journal;
        const auto first = std::lower_bound(journal.begin(), journal.end(), from,
                                            [](const Step& step, std::uint64_t revision) { return step.from < revision; });
        if (first == journal.end() || first->from != from) return std::nullopt;
        return std::span<const Step>(&*first, static_cast<std::size_t>(journal.end() - first));
    }

    // The storage, made or copied (with its log and revision, which still describe it) so that no
    // other list holds it. For a logged change (`logged`) the storage this list held before is taken
    // back instead of a copy when no reader holds it any more and the log leads from it to now; the
    // one readers hold becomes the spare.
    Storage& own(bool logged = false) {
        if (!storage_) {
            auto made = std::make_shared<Storage>();
            // The absent storage counts as revision 0, so a reader holding it can follow the log.
            made->revision = 0;
            storage_ = std::move(made);
        } else if (storage_.use_count() > 1) {
            std::shared_ptr<Storage> held = std::move(storage_);
            if (logged && catchUp(*held)) {
                storage_ = std::exchange(spare_, std::move(held));
            } else {
                storage_ = std::make_shared<Storage>(*held);
                if (logged) spare_ = std::move(held);
            }
        }
        return *storage_;
    }

    // Brings the spare, which nobody else holds, to the content, revision and log of `current` by
    // replaying the steps made since the spare's revision; false, with the spare dropped when it can
    // never catch up, when it cannot.
    bool catchUp(const Storage& current) {
        if (!spare_ || spare_.use_count() != 1) return false;
        Storage& spare = *spare_;
        const std::vector<Step>& journal = current.journal;
        const auto first =
            std::lower_bound(journal.begin(), journal.end(), spare.revision,
                             [](const Step& step, std::uint64_t revision) { return step.from < revision; });
        if (first == journal.end() || first->from != spare.revision) {
            // The spare fell out of the log (or the log was cleared): it would only hold memory.
            spare_.reset();
            return false;
        }
        for (auto step = first; step != journal.end(); ++step) {
            const auto at = spare.items.begin() + static_cast<std::ptrdiff_t>(step->index);
            switch (step->kind) {
            case Step::Kind::assign: *at = *step->value; break;
            case Step::Kind::insert: spare.items.insert(at, *step->value); break;
            case Step::Kind::erase: spare.items.erase(at); break;
            }
            trimmed(spare.journal);
            spare.journal.push_back(*step);
        }
        spare.revision = current.revision;
        return true;
    }

    static void trimmed(std::vector<Step>& journal) {
        if (journal.size() >= kLoggedSteps) journal.erase(journal.begin());
    }

    static void log(Storage& storage, Step step) {
        trimmed(storage.journal);
        storage.journal.push_back(std::move(step));
        storage.revision = nextRevision();
    }

    // Null for an empty list, so that empty lists share their (absent) storage.
    std::shared_ptr<Storage> storage_;
    // The writer's earlier storage, taken back by the next logged change once no reader holds it.
    std::shared_ptr<Storage> spare_;
};

} // namespace veltrane

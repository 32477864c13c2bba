#pragma once

// Observable values of main-thread services. A service holds its observable fields as Published<T>
// and one ChangeNotifier; setting any field marks the service changed, and the service's `changed`
// signal is emitted once, at the next display frame, however many fields were set meanwhile. So
// views that repaint on `changed` repaint at most once per frame.
//
// The frame tick (the workspace's DataFrameClock callback) calls FrameChanges::flush(). The
// FrameChanges outlives every notifier that reports to it; the application's is FrameChanges::main().
// Everything here is used on the main thread only.

#include <cstdint>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>

namespace veltrane {

class ChangeNotifier;

// The notifiers marked since the last frame.
class FrameChanges {
public:
    FrameChanges() = default;
    FrameChanges(const FrameChanges&) = delete;
    FrameChanges& operator=(const FrameChanges&) = delete;

    // The application's, flushed by the workspace's frame tick.
    static FrameChanges& main();

    // Emits `changed` once on every notifier marked since the last flush, in the order they were
    // first marked. A field set by a slot during the flush is announced at the next one, unless its
    // notifier's turn in this flush is still to come.
    void flush();

    // Notifiers waiting for the next flush.
    std::size_t pendingCount() const { return pending_.size(); }

private:
    friend class ChangeNotifier;
    void enqueue(ChangeNotifier* notifier);

    std::vector<QPointer<ChangeNotifier>> pending_;
};

class ChangeNotifier : public QObject {
    Q_OBJECT

public:
    explicit ChangeNotifier(FrameChanges& frames = FrameChanges::main(), QObject* parent = nullptr);

    // Announces a change at the next frame (once, however often it is called before then).
    void markChanged();
    bool isPending() const { return pending_; }

Q_SIGNALS:
    void changed();

private:
    friend class FrameChanges;
    FrameChanges& frames_;
    bool pending_ = false;
};

// Whether setting a value equal to the current one is announced.
enum class Announce { changes, always };

template <class T>
class Published {
public:
    Published(ChangeNotifier& notifier, T initial, Announce announce = Announce::changes)
        : notifier_(notifier), value_(std::move(initial)), announce_(announce) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

    // Stores the value; announces it when it differs from the current one (or always, if so made).
    // Returns whether it announced.
    bool set(T value) {
        if (announce_ == Announce::changes && value == value_) {
            value_ = std::move(value);  // equal by value, perhaps not in storage: keep the newest
            return false;
        }
        value_ = std::move(value);
        announce();
        return true;
    }

    // Stores a value that the caller has found to differ from the current one, without comparing them
    // again, and announces it.
    void setChanged(T value) {
        value_ = std::move(value);
        announce();
    }

    // Stores and announces the value only when it differs from the current one; an equal value is
    // neither copied nor stored (the current storage stays). Returns whether it announced.
    bool setIfDifferent(const T& value) {
        if (value_ == value) return false;
        setChanged(value);
        return true;
    }

    // Changes the value in place and announces it, whatever the change was.
    template <class F>
    void modify(F&& change) {
        change(value_);
        announce();
    }

    // How many writes were announced since construction: a field's own change count, beside the
    // service's one signal per frame.
    std::uint64_t announcements() const noexcept { return announcements_; }

private:
    void announce() {
        ++announcements_;
        notifier_.markChanged();
    }

    ChangeNotifier& notifier_;
    T value_;
    Announce announce_;
    std::uint64_t announcements_ = 0;
};

} // namespace veltrane

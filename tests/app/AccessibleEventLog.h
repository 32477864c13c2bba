#pragma once

// Counts the accessibility events the views send, per object and event type, for as long as it lives.
// Qt hands an event to its update handlers only while a platform's accessibility bridge is active,
// which it never is on the offscreen platform (QAccessible::setActive cannot switch it on there). So
// the test program sees each event where every widget sends it, at QAccessible::updateAccessibility:
// AccessibleEventLogTests.cpp defines that entry in the program, records the event and hands it on to
// Qt's own, so nothing else changes.

#include <map>
#include <utility>

#include <QAccessible>
#include <QObject>

namespace veltrane::test {

class AccessibleEventLog {
public:
    AccessibleEventLog() : previous_(current()) { current() = this; }
    ~AccessibleEventLog() { current() = previous_; }
    AccessibleEventLog(const AccessibleEventLog&) = delete;
    AccessibleEventLog& operator=(const AccessibleEventLog&) = delete;

    int count(const QObject* object, QAccessible::Event type) const {
        const auto found = counts_.find({object, type});
        return found == counts_.end() ? 0 : found->second;
    }
    int names(const QObject* object) const { return count(object, QAccessible::NameChanged); }
    int descriptions(const QObject* object) const { return count(object, QAccessible::DescriptionChanged); }

    // Called for every event sent; each live log counts it.
    static void record(const QAccessibleEvent& event) {
        for (AccessibleEventLog* log = current(); log != nullptr; log = log->previous_) {
            ++log->counts_[{event.object(), event.type()}];
        }
    }

private:
    static AccessibleEventLog*& current() {
        static AccessibleEventLog* log = nullptr;
        return log;
    }

    AccessibleEventLog* previous_;
    std::map<std::pair<const QObject*, QAccessible::Event>, int> counts_;
};

} // namespace veltrane::test

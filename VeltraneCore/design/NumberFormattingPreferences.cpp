/*
 * Keeps the chosen number style in memory, writes a change to the settings store and tells the
 * subscribers. Two mutexes split the state: lock_ covers the style, observersLock_ covers the
 * observer list and its id counter, and no method holds both at once.
 */
#include "VeltraneCore/design/NumberFormattingPreferences.h"

#include <algorithm>
#include <string>

namespace veltrane {

NumberFormattingPreferences::NumberFormattingPreferences(SettingsStore& preferences)
    : preferences_(preferences), stored_(NumberFormattingStyle::commaDot) {
    if (auto raw = preferences_.string(key)) {
        stored_ = parseNumberFormattingStyle(*raw).value_or(NumberFormattingStyle::commaDot);
    }
}

NumberFormattingStyle NumberFormattingPreferences::selection() const {
    std::lock_guard guard(lock_);
    return stored_;
}

void NumberFormattingPreferences::select(NumberFormattingStyle style) {
    {
        std::lock_guard guard(lock_);
        if (stored_ == style) return;
        stored_ = style;
    }
    preferences_.setString(key, std::string(rawValue(style)));
    // The list is copied under the lock and called after its release: the mutex is not recursive,
    // so an observer that unsubscribes inside its own call would otherwise deadlock. One removed
    // during the round can still be called from the copy.
    std::vector<Observer> toNotify;
    {
        std::lock_guard guard(observersLock_);
        for (const auto& entry : observers_) toNotify.push_back(entry.second);
    }
    for (const auto& observer : toNotify) observer(style);
}

NumberFormattingPreferences::Subscription NumberFormattingPreferences::subscribe(Observer observer) {
    std::lock_guard guard(observersLock_);
    const Subscription id = nextSubscription_++;
    observers_.emplace_back(id, std::move(observer));
    return id;
}

void NumberFormattingPreferences::unsubscribe(Subscription subscription) {
    std::lock_guard guard(observersLock_);
    std::erase_if(observers_, [subscription](const auto& entry) { return entry.first == subscription; });
}

} // namespace veltrane

#pragma once

#include "VeltraneCore/design/NumberFormattingStyle.h"
#include "VeltraneCore/support/SettingsStore.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace veltrane {

// The user's chosen number style, one instance for the process, stored under "numberFormatting" as
// the style's raw value. Views read `selection()` when they format and subscribe to be drawn again
// when it changes.
class NumberFormattingPreferences {
public:
    static constexpr std::string_view key = "numberFormatting";

    using Observer = std::function<void(NumberFormattingStyle)>;
    using Subscription = std::uint64_t;

    // Loads the stored style once: a missing or unrecognised value (letter case counts) means
    // commaDot, and nothing is written back. The store must outlive this object.
    explicit NumberFormattingPreferences(SettingsStore& preferences);

    NumberFormattingPreferences(const NumberFormattingPreferences&) = delete;
    NumberFormattingPreferences& operator=(const NumberFormattingPreferences&) = delete;

    // The current style. Readable from any thread: it is either the old or the new style while
    // `select` runs, never anything else.
    NumberFormattingStyle selection() const;

    // Main thread only. The same style again does nothing. Another style is stored, its raw value
    // written to the store, and then every subscribed observer is told the new style; neither the
    // write nor the observers run under the lock, so an observer may read `selection()` again.
    void select(NumberFormattingStyle style);

    // The observer is called on the thread that calls `select`, after each change.
    Subscription subscribe(Observer observer);
    void unsubscribe(Subscription subscription);

private:
    SettingsStore& preferences_;
    mutable std::mutex lock_;
    NumberFormattingStyle stored_;

    std::mutex observersLock_;
    std::vector<std::pair<Subscription, Observer>> observers_;
    Subscription nextSubscription_ = 1;
};

} // namespace veltrane

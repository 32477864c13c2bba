/*
 * Keeps settings in a map behind one mutex, which each method holds for its whole body.
 */
#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane {

std::optional<std::string> InMemorySettingsStore::string(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // The transparent comparator finds a view without building a string; the result is copied
    // before the lock is released.
    if (auto found = values_.find(key); found != values_.end()) return found->second;
    return std::nullopt;
}

void InMemorySettingsStore::setString(std::string_view key, std::string value) {
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), std::move(value));
}

void InMemorySettingsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (auto found = values_.find(key); found != values_.end()) values_.erase(found);
}

} // namespace veltrane

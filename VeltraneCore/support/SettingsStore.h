#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veltrane {

// The user's stored preferences: text values under fixed keys. The application provides a store that
// persists them; tests and tools use the in-memory one.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // The value stored under the key; absent when nothing is.
    virtual std::optional<std::string> string(std::string_view key) const = 0;
    // Stores the value under the key, replacing any earlier one.
    virtual void setString(std::string_view key, std::string value) = 0;
    // Forgets the key's value; nothing happens when none is stored.
    virtual void remove(std::string_view key) = 0;
    // Stores the value for a caller that must know it survives a crash before it acts on it: true when
    // the value is kept for good. A store without a disk keeps it for its own lifetime and says true.
    // When false, the store holds the key's earlier value (or none) again.
    virtual bool setStringDurably(std::string_view key, std::string value) {
        setString(key, std::move(value));
        return true;
    }
};

// A store that keeps its values for its own lifetime only. Safe to use from any thread.
class InMemorySettingsStore final : public SettingsStore {
public:
    std::optional<std::string> string(std::string_view key) const override;
    void setString(std::string_view key, std::string value) override;
    void remove(std::string_view key) override;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> values_;
};

} // namespace veltrane

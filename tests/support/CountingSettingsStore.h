#pragma once

// A settings store that counts its writes, per key and in all, over another store: an in-memory one
// of its own, or the one the test shares with the code under test.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane::test {

class CountingSettingsStore final : public SettingsStore {
public:
    CountingSettingsStore() : inner_(std::make_shared<InMemorySettingsStore>()) {}
    explicit CountingSettingsStore(std::shared_ptr<SettingsStore> inner) : inner_(std::move(inner)) {}

    std::optional<std::string> string(std::string_view key) const override { return inner_->string(key); }
    void setString(std::string_view key, std::string value) override {
        ++writes[std::string(key)];
        ++totalWrites;
        inner_->setString(key, std::move(value));
    }
    void remove(std::string_view key) override { inner_->remove(key); }

    // The store underneath, written without counting (a value saved by an earlier run).
    SettingsStore& inner() { return *inner_; }

    std::map<std::string, int, std::less<>> writes;
    int totalWrites = 0;

private:
    std::shared_ptr<SettingsStore> inner_;
};

} // namespace veltrane::test

#pragma once

// A settings store over an in-memory one whose durable writes can be held, as a disk that is slow to
// flush holds them: the test decides when a held write ends. It tells on which thread each durable
// write ran, so a test sees whether the caller's thread waited for the disk. A durable write on the
// thread named "never hold here" (the test's loop) is not held but counted, so that code which writes
// there fails its test instead of hanging it.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "VeltraneCore/support/SettingsStore.h"

namespace veltrane::test {

class HeldDurableStore final : public SettingsStore {
public:
    explicit HeldDurableStore(std::thread::id neverHoldHere = std::this_thread::get_id())
        : neverHoldHere_(neverHoldHere) {}

    std::optional<std::string> string(std::string_view key) const override { return inner_.string(key); }
    void setString(std::string_view key, std::string value) override { inner_.setString(key, std::move(value)); }
    void remove(std::string_view key) override { inner_.remove(key); }

    bool setStringDurably(std::string_view key, std::string value) override {
        std::unique_lock lock(mutex_);
        if (std::this_thread::get_id() == neverHoldHere_) {
            ++writesOnTheHeldThread_;
        } else if (holding_) {
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !holding_; });
            --waiting_;
        }
        ++durableWrites_;
        lock.unlock();
        inner_.setString(key, std::move(value));
        return answer_;
    }

    // Lets every held write go when it goes: declared after the worker that may hold one, so that the
    // worker's end (a join) never waits for a test that already failed.
    struct Releasing {
        std::shared_ptr<HeldDurableStore> store;
        ~Releasing() {
            if (store) store->release();
        }
    };

    // Durable writes from now on wait until release() (but on the never-held thread).
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }
    // What later durable writes answer (true: kept for good).
    void answer(bool kept) {
        std::lock_guard lock(mutex_);
        answer_ = kept;
    }
    // Whether a durable write is held now.
    bool writeHeld() const {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }
    int durableWrites() const {
        std::lock_guard lock(mutex_);
        return durableWrites_;
    }
    // Durable writes made on the thread that must never wait for the disk.
    int writesOnTheHeldThread() const {
        std::lock_guard lock(mutex_);
        return writesOnTheHeldThread_;
    }

private:
    const std::thread::id neverHoldHere_;
    InMemorySettingsStore inner_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    bool answer_ = true;
    int waiting_ = 0;
    int durableWrites_ = 0;
    int writesOnTheHeldThread_ = 0;
};

} // namespace veltrane::test

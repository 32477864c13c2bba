#pragma once

// A value held shared and immutable: copying it costs a reference count, and two copies that still
// share their storage compare equal without looking inside. The owner changes it through edit(), which
// first takes a private copy when anyone else still holds the current one (copy on write). The list
// form is SharedList. Used on one thread, like the values that hold it.

#include <memory>
#include <utility>

namespace veltrane {

template <class T>
class SharedValue {
public:
    SharedValue() = default;
    explicit SharedValue(T value) : value_(std::make_shared<T>(std::move(value))) {}

    const T& operator*() const noexcept { return value_ ? *value_ : none(); }
    const T* operator->() const noexcept { return &**this; }

    // The value to change in place, no longer shared with any copy.
    T& edit() {
        if (!value_) {
            value_ = std::make_shared<T>();
        } else if (value_.use_count() > 1) {
            value_ = std::make_shared<T>(*value_);
        }
        return *value_;
    }

    bool sharesStorageWith(const SharedValue& other) const noexcept { return value_ == other.value_; }

    // True when another copy still holds this value's storage, so that edit() would copy it first. An
    // owner that finds it false may change the value in place rather than keep a second one up to date.
    // Exact because the value is used on one thread.
    bool isHeldElsewhere() const noexcept { return value_ && value_.use_count() > 1; }

    friend bool operator==(const SharedValue& a, const SharedValue& b) {
        return a.sharesStorageWith(b) || *a == *b;
    }
    friend bool operator==(const SharedValue& a, const T& b) { return *a == b; }

private:
    static const T& none() noexcept {
        static const T none{};
        return none;
    }

    // Null for the default value.
    std::shared_ptr<T> value_;
};

} // namespace veltrane
